// The bookmark and rewind chain actions. Both send their event whatever
// the success flag says; the patient manager names a failed rewind with an
// empty name, which the event's builder refuses, so that a failed rewind
// sends no event while a failed bookmark does.
#include "VESOCoreServiceChainActionsSnapshot.h"

#include "VESOAppEventMessages.h"
#include "VESOIds.h"

#include <cstring>

namespace {

int sendBookmarkEvent(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg, int code)
{
    if (service == nullptr || arg == nullptr || patientId == VESO_NO_PATIENT || arg->argument == nullptr)
        return refuseCDGSChainAction();
    const cdm_bookmark_record* record = (const cdm_bookmark_record*)arg->argument;
    app_evt_bookmark_pat_arg event = {patientId, arg->success,
                                      (int32_t)strnlen(record->name, sizeof(record->name) - 1), record->name};
    return cdgsSendPatientEvent(service, &arg->source, patientId, code, &event);
}

} // namespace

int chainactBookmarkPatient(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg)
{
    return sendBookmarkEvent(service, patientId, arg, VESO_APP_EVT_BOOKMARK_PATIENT);
}

int chainactRewindPatient(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg)
{
    return sendBookmarkEvent(service, patientId, arg, VESO_APP_EVT_REWIND_PATIENT);
}
