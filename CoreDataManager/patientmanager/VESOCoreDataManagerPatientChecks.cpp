// The common checks of the patient manager's actions on one patient, and
// the chain argument they start from.
#include "VESOCoreDataManagerPatientChecks.h"

#include "CSLog.h"
#include "VESOCoreDataManager.h"
#include "VESOCoreService.h"
#include "VESOIds.h"

veso_core_general_service* getCDMPatientActionDirectory(veso_coredatamanager* m, int patientId, bool logForeign)
{
    // VESO_NO_PATIENT is 0x7FFFFFFF, a positive number, so the test for negative ids does not
    // catch it.
    if (m == nullptr || patientId < 0 || patientId == VESO_NO_PATIENT) {
        VESO_WARN_INVALID();
        return nullptr;
    }
    // The id itself tells which core service the patient belongs to, so no patient table is
    // searched.
    if (serverOfVESOId(patientId) != m->coreServiceId) {
        if (logForeign)
            VESO_WARN_INVALID();
        return nullptr;
    }
    veso_core_general_service* service =
        m->coreService == nullptr ? nullptr : getCoreServiceDataGeneralService(m->coreService);
    // This warning does not depend on logForeign.
    if (service == nullptr)
        VESO_WARN_INVALID();
    return service;
}

cdgs_chainacion_arg makeCDMChainArgument(const cs_action_src* source, bool success)
{
    // Without a source the argument's source stays zeroed.
    cdgs_chainacion_arg arg{};
    if (source != nullptr)
        arg.source = *source;
    arg.success = success ? 1 : 0;
    return arg;
}
