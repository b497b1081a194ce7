// The attach/detach chain action. The list change copies the simulator's
// entry, gives it the new state and the patient (detach keeps the patient
// in it) and replaces the local entry with the copy; the report switches
// the model patient's simulator-dependent mode and sends the event, both
// only for a simulator whose id has bit 0x80. The report runs outside the
// simulator lists' lock: it takes the model patient's mutex and hands the
// event to its receivers.
#include "VESOCoreServiceChainActionsSimulator.h"

#include "PatientRewind.h"
#include "VESOAppEventMessages.h"
#include "VESOCoreDataManager.h"
#include "VESOCoreService.h"

#include <cstring>

namespace {

constexpr int32_t kEventingSimulator = 0x80;
constexpr int32_t kAttached = 0x11;
constexpr int32_t kFree = 0x19;

} // namespace

int changeCDGSSimulatorAttachment(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg,
                                  cdgs_simlist_elem* changed)
{
    *changed = cdgs_simlist_elem{};
    if (arg->success != 1)
        return 0;
    const int simulatorId = arg->word2;
    lockCoreServiceSimulatorInfo(service, simulatorId);
    if (const cdgs_simlist_elem* entry = getCoreServiceSimulatorInfo(service, simulatorId))
        *changed = *entry;
    unlockCoreServiceSimulatorInfo(service, simulatorId);
    changed->state = arg->word1 == 1 ? kAttached : kFree;
    changed->simulatorId = simulatorId;
    changed->attachedPatient = patientId;
    return refreshCoreServiceSimulatorInfo(service, changed);
}

int reportCDGSSimulatorAttachment(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg,
                                  const cdgs_simlist_elem* changed, int changeResult)
{
    const int simulatorId = arg->word2;
    if (!(simulatorId & kEventingSimulator))
        return changeResult;
    veso_core_service* core = (veso_core_service*)getCDGSCoreService(service);
    veso_coredatamanager* manager = core == nullptr ? nullptr : getCoreServiceDataManager(core);
    if (arg->success == 1 && manager != nullptr && (arg->word1 == 0 || arg->word1 == 1)) {
        if (patient* model = getCoreDataManagerMEPatient(manager, patientId))
            simulatorXPatient(model, arg->word1, (simulatorId >> 12) & 0xF);
    }
    app_evt_attach_sim_arg event{};
    event.simulatorId = simulatorId;
    if (arg->success == 1)
        std::memcpy(event.simulatorName, changed->name, sizeof(event.simulatorName) - 1);
    event.patientId = patientId;
    event.attachFlag = arg->word1;
    event.result = arg->success;
    return cdgsSendPatientEvent(service, &arg->source, patientId, VESO_APP_EVT_ATTACHDETACH_SIMULATOR, &event);
}

int chainactAttachSimulatorToPatient(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg)
{
    if (service == nullptr || arg == nullptr)
        return refuseCDGSChainAction();
    cdgs_simlist_elem changed;
    const int result = changeCDGSSimulatorAttachment(service, patientId, arg, &changed);
    return reportCDGSSimulatorAttachment(service, patientId, arg, &changed, result);
}
