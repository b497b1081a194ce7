// Fuzz target: the system drug configuration document as the database
// gives it back, read into drug parameter records by readDrugParameters
// (the size and nesting pre-check, the JSON parse, every drug's members).
#include "DrugConfiguration.h"
#include "FuzzSupport.h"
#include "drug.h"

#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    silenceVESOLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    varray drugs;
    if (initVESOArray(&drugs, 8, 8, sizeof(drugparameters)) != 0)
        return 0;
    com_zir::psql::readDrugParameters(std::string((const char*)data, size), &drugs);
    deleteVESOArray(&drugs);
    return 0;
}
