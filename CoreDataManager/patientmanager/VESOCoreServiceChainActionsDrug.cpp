// The drug and reset-drug chain actions. The patient manager calls them
// only after its half succeeded, so they report without a success flag:
// the drug event carries the request as the client sent it (its mode, not
// the engine's), the reset-drug event the patient and the drug's name.
#include "VESOCoreServiceChainActionsDrug.h"

#include "VESOAppEventMessages.h"
#include "VESOAppPatientCommands.h"
#include "VESOIds.h"

namespace {

const app_drug_admin_para* requestOf(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg)
{
    if (service == nullptr || arg == nullptr || patientId == VESO_NO_PATIENT || arg->argument == nullptr)
        return nullptr;
    const app_drug_admin_para* request = (const app_drug_admin_para*)arg->argument;
    return request->drugName != nullptr ? request : nullptr;
}

} // namespace

int chainactDrugPatient(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg)
{
    const app_drug_admin_para* request = requestOf(service, patientId, arg);
    if (request == nullptr)
        return refuseCDGSChainAction();
    msg_evt_drugpat_arg event = {patientId, request->kind, request->administration, request->amount,
                                 request->drugName};
    return cdgsSendPatientEvent(service, &arg->source, patientId, VESO_APP_EVT_DRUG_PATIENT, &event);
}

int chainactResetDrugPatient(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg)
{
    const app_drug_admin_para* request = requestOf(service, patientId, arg);
    if (request == nullptr)
        return refuseCDGSChainAction();
    msg_evt_drugpat_arg event = {patientId, 0, 0, 0.0f, request->drugName};
    return cdgsSendPatientEvent(service, &arg->source, patientId, VESO_APP_EVT_RESETDRUG_PATIENT, &event);
}
