// Labour control of a childbirth patient: deliver the baby, pause or resume
// labour, move the mother to the postpartum phase. Each writes one patient
// variable at once from the request thread (not through the client's
// publications) and then sends its chain event. The event goes out only
// when the write took place, so subscribers never hear of a change the
// patient did not make.
#include "CSLog.h"
#include "VESOPatientDataControllerInternal.h"
#include "VESOPatientDataService.h"
#include "VESOSaturate.h"

#include <cmath>

namespace {

// Registers the variable as a model publication and writes it; -1 when the
// patient has no such variable or the write fails.
int writeLaborVariable(app_patdataservice_datacontroller* c, const char* name, float value)
{
    int period = 0;
    c->ops->addCoreManagerPatientModelPublication(c->patient, name, &period);
    const cmpatient_datainfo* info = c->ops->getCoreManagerPatientDataInfo(c->patient, name);
    if (info == nullptr)
        return -1;
    int id = info->id;
    return c->ops->setCoreManagerPatientDataByCMPIDs(c->patient, 1, &id, &value, 0) == 0 ? 0 : -1;
}

// An Apgar score rounded half away from zero; -1 when it cannot be read.
int apgarScore(app_patdataservice_datacontroller* c, const char* name)
{
    int period = 0;
    c->ops->addCoreManagerPatientModelSubscription(c->patient, name, &period);
    float score = -1.0f;
    const cmpatient_datainfo* info = c->ops->getCoreManagerPatientDataInfo(c->patient, name);
    if (info != nullptr) {
        int id = info->id;
        float value;
        if (c->ops->getCoreManagerPatientDataByCMPIDs(c->patient, 1, &id, &value, nullptr, nullptr) == 0)
            score = value;
    }
    return vesoSaturate<int32_t>(std::round(score));
}

using chain_fn = int (*)(void*, int, cdgs_chainacion_arg*);

int laborAction(app_patdataservice_datacontroller* c, cs_action_src* source, int patientId, int action,
                int value)
{
    VESO_REQUIRE(c != nullptr && patientId == c->patient_id);
    void* core = getPatientDataServiceAgentCoreService(c->owner);
    VESO_REQUIRE(core != nullptr);
    const char* name;
    float written = 1.0f;
    chain_fn chain;
    switch (action) {
    case VESO_LABOR_DELIVER_BABY:
        name = "BABY_DELIVERED";
        chain = c->ops->chainactDeliverBaby;
        break;
    case VESO_LABOR_PAUSED:
        name = "LABOR_PAUSED";
        written = (float)value;
        chain = c->ops->chainactLaborPaused;
        break;
    case VESO_LABOR_POSTPARTUM:
        name = "PATIENT_IN_POSTPARTUM";
        chain = c->ops->chainactTransferPostpartum;
        break;
    default:
        return -1;
    }
    if (writeLaborVariable(c, name, written) != 0) {
        VESO_LOG(WARNING) << "Labour control: '" << name << "' could not be written, no event";
        return -1;
    }
    cdgs_chainacion_arg arg{};
    if (action == VESO_LABOR_DELIVER_BABY) {
        arg.word1 = apgarScore(c, "APGAR_1");
        arg.word2 = apgarScore(c, "APGAR_5");
    } else if (action == VESO_LABOR_PAUSED) {
        arg.word1 = value;
    }
    void* general = c->ops->getCoreServiceGeneralService(core);
    if (general == nullptr)
        return 0;
    if (source != nullptr)
        arg.source = *source;
    return chain(general, patientId, &arg);
}

} // namespace

int x_controlLabor(app_patdataservice_datacontroller* c, cs_action_src* source, int patientId, int action,
                   int value)
{
    return laborAction(c, source, patientId, action, value);
}

int _laborControlDeliverBaby(app_patdataservice_datacontroller* c, cs_action_src* source, int patientId)
{
    return laborAction(c, source, patientId, VESO_LABOR_DELIVER_BABY, 0);
}

int _laborControlPauseLabor(app_patdataservice_datacontroller* c, cs_action_src* source, int patientId,
                            int value)
{
    return laborAction(c, source, patientId, VESO_LABOR_PAUSED, value);
}

int _laborControlTransferPostpartum(app_patdataservice_datacontroller* c, cs_action_src* source,
                                    int patientId)
{
    return laborAction(c, source, patientId, VESO_LABOR_POSTPARTUM, 0);
}
