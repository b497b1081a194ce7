// Fuzz target: a stored model-data document as the database gives it back,
// the form of both a scenario's model data and a simulation snapshot's
// document, read into a database patient record by readModelData (the
// size and nesting pre-check, the JSON parse, the variables of "model" and
// "patient").
#include "FuzzSupport.h"
#include "PatientStorage.h"

#include <cstring>
#include <string>

using com_zir::databaseengine::veso_patient;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    silenceVESOLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static veso_patient patient; // large: kept off the stack
    std::memset(&patient, 0, sizeof(patient));
    if (com_zir::psql::initVESOPatient(&patient) != 0)
        return 0;
    com_zir::psql::readModelData(std::string((const char*)data, size), &patient);
    com_zir::databaseengine::db_deleteVESOPatient(&patient);
    return 0;
}
