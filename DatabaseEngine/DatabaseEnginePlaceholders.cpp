// The fixed results of the database-engine operations that have no
// database behind them; their callers are written to work with these.
#include "DatabaseEnginePlaceholders.h"

namespace com_zir {
namespace databaseengine {

int db_loadPatientDeliveryConfiguration(int, varray*)
{
    return -1;
}

int db_loadPatientProfile(int, veso_patient*, pdparameters*, varray*)
{
    return -1;
}

int db_savePatientProfile(veso_patient*, varray*)
{
    return -1;
}

int db_saveasPatientProfile(veso_patient*, varray*)
{
    return -1;
}

int db_saveCTGHistory(int, int, int)
{
    return 0;
}

int db_loadPatientActiveDrugs(int, varray*)
{
    return 0;
}

int db_savePatientActiveDrugs(int, varray*)
{
    return 0;
}

int db_loadPatientPCA(int, pdparameters*)
{
    return 0;
}

int db_maxUsageLog(const char*, const char*, float, UsageLogCounterType)
{
    return 0;
}

int db_incrementUsageLog(const char*, const char*, float, UsageLogCounterType)
{
    return 0;
}

} // namespace databaseengine
} // namespace com_zir
