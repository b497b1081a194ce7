// The silenced log of the fuzz targets: records are still built, as the
// server builds them, but go nowhere.
#include "FuzzSupport.h"

#include "CSLog.h"

#include <cstdlib>
#include <cstring>
#include <iostream>

void silenceVESOLogs()
{
    const char* keep = std::getenv("PELORIN_FUZZ_LOG");
    if (keep != nullptr && std::strcmp(keep, "1") == 0)
        return;
    com_zir::CSLog::useColours(false);
    std::cout.setstate(std::ios_base::badbit);
    std::cerr.setstate(std::ios_base::badbit);
}
