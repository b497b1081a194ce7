// Fuzz target: a patient snapshot document as a rewind reads it back from
// the database, taken apart by decodeVESOPatientSnapshot (the size and
// nesting pre-check, the JSON parse, the "model" and "patient" members and
// the drug elements), and every name it gives looked up as a model
// variable the way the rewind does.
#include "DataIdentifier.h"
#include "FuzzSupport.h"
#include "VESOCoreManagerPatientSnapshot.h"

#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    silenceVESOLogs();
    com_zir::model::setupModelVariableIdentifiers();
    com_zir::model::setupModelVariableBasicUnit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    cmp_snapshot_document doc;
    if (decodeVESOPatientSnapshot(std::string((const char*)data, size), &doc) != 0)
        return 0;
    for (int i = 0; i < doc.modelCount; i++) {
        auto* e = (const cmp_saved_variable*)getFromVArray(&doc.variables.variables, i);
        com_zir::model::meVariableNameToIndex(e->name);
    }
    return 0;
}
