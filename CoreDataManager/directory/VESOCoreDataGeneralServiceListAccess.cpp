// How the core service and the chain actions read the directory's lists:
// the list copies through a caller's conversion row, under the list's lock,
// and the lookups of one patient or simulator entry, which take no lock and
// rely on the caller's lockCoreServicePatientInfo / ...SimulatorInfo bracket.
#include "VESOCoreDataGeneralService.h"

#include "CSLog.h"
#include "VESOIds.h"

namespace {

constexpr int32_t kNoId = 0x7FFFFFFF;

int copyList(veso_core_general_service* service, varray* out, cs_adinfo_procgrp* row, bool remote, int kind)
{
    VESO_REQUIRE(service != nullptr && out != nullptr && out->add != nullptr);
    return x_getCoreServiceInfoList(getCDGSAdInfoList(remote ? &service->remoteInfo : &service->localInfo, kind),
                                    out, row);
}

// Local entries carry the service's key {cross-bar id, core service id};
// remote ones the id's upper half twice.
void* findEntry(veso_core_general_service* service, int id, cs_info_list* local, cs_info_list* remote)
{
    if (service == nullptr || id == kNoId)
        return nullptr;
    cdgs_adinfo_head key[sizeof(cdgs_patproflist_elem) / sizeof(cdgs_adinfo_head) + 1] = {};
    const int32_t server = serverOfVESOId(id);
    const bool own = server == service->coreServiceId;
    key[0].key[0] = own ? service->xbarId : server;
    key[0].key[1] = own ? service->coreServiceId : server;
    key[0].id = id;
    cs_info_list* list = own ? local : remote;
    return list->get(list, key);
}

} // namespace

int x_getPatientList(veso_core_general_service* service, varray* out, cs_adinfo_procgrp* row)
{
    return copyList(service, out, row, false, CDGS_LIST_PATIENTS);
}

int x_getRemotePatientList(veso_core_general_service* service, varray* out, cs_adinfo_procgrp* row)
{
    return copyList(service, out, row, true, CDGS_LIST_PATIENTS);
}

int x_getPatientProfileList(veso_core_general_service* service, varray* out, cs_adinfo_procgrp* row)
{
    return copyList(service, out, row, false, CDGS_LIST_PROFILES);
}

int x_getRemotePatientProfileList(veso_core_general_service* service, varray* out, cs_adinfo_procgrp* row)
{
    return copyList(service, out, row, true, CDGS_LIST_PROFILES);
}

int x_getSimulatorList(veso_core_general_service* service, varray* out, cs_adinfo_procgrp* row)
{
    return copyList(service, out, row, false, CDGS_LIST_SIMULATORS);
}

int x_getRemoteSimulatorList(veso_core_general_service* service, varray* out, cs_adinfo_procgrp* row)
{
    return copyList(service, out, row, true, CDGS_LIST_SIMULATORS);
}

cdgs_patlist_elem* getCoreServicePatientInfo(veso_core_general_service* service, int patientId)
{
    if (service == nullptr)
        return nullptr;
    return (cdgs_patlist_elem*)findEntry(service, patientId, &service->localInfo.patients,
                                         &service->remoteInfo.patients);
}

cdgs_simlist_elem* getCoreServiceSimulatorInfo(veso_core_general_service* service, int simulatorId)
{
    if (service == nullptr)
        return nullptr;
    return (cdgs_simlist_elem*)findEntry(service, simulatorId, &service->localInfo.simulators,
                                         &service->remoteInfo.simulators);
}

cdgs_patproflist_elem* getCoreServicePatientProfileInfo(veso_core_general_service*, int)
{
    return nullptr;
}

int hasCoreServiceRunningPatient(veso_core_general_service* service)
{
    if (service == nullptr)
        return 0;
    return service->localInfo.patients.size(&service->localInfo.patients) > 0 ? 1 : 0;
}
