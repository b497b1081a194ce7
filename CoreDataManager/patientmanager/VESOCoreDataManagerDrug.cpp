// Drugs and fluids. A drug request is checked, mapped to the engine's
// administration mode and given; the drug's variable then gets a record in
// the patient (it was described when the patient was opened) through which
// its concentration is published, and the drug event follows. A refused or
// failed request changes nothing and sends no event. Fluid entries are
// resolved by name through the manager's model subscriptions and handed to
// the model engine, which refuses a volume that is negative or not a
// finite number; fluids send no event.
#include "VESOCoreDataManagerDrug.h"

#include "CSLog.h"
#include "PatientDrugs.h"
#include "PatientRewind.h"
#include "VESOCoreDataManager.h"
#include "VESOCoreDataManagerPatientChecks.h"
#include "VESOCoreServiceChainActionsDrug.h"
#include "VESOPatientDataController.h"

#include <cstring>

namespace {

// The common checks of drug and reset drug: the model patient, or null.
patient* drugPatientOf(veso_coredatamanager* m, int patientId, const app_drug_admin_para* request,
                       veso_core_general_service** service)
{
    if (request == nullptr) {
        VESO_WARN_INVALID();
        return nullptr;
    }
    *service = getCDMPatientActionDirectory(m, patientId, false);
    if (*service == nullptr)
        return nullptr;
    patient* model = getCoreDataManagerMEPatient(m, patientId);
    if (model == nullptr) {
        VESO_WARN_INVALID();
        return nullptr;
    }
    return request->kind == VESO_APP_DRUG_BY_ID ? nullptr : model;
}

// The client's mode to the engine's; false for a mode without one.
bool engineMode(int32_t requested, VESODrugAdministerMode* mode)
{
    switch (requested) {
    case 0: *mode = VESO_DRUG_BOLUS; return true;
    case 1: *mode = VESO_DRUG_INFUSION; return true;
    case 2: *mode = VESO_DRUG_INFUSION_PER_KG; return true;
    case 3: *mode = VESO_DRUG_BOLUS_PER_KG; return true;
    default: return false;
    }
}

cdgs_chainacion_arg chainArgument(const cs_action_src* source, app_drug_admin_para* request)
{
    cdgs_chainacion_arg arg{};
    if (source != nullptr)
        arg.source = *source;
    arg.argument = request;
    return arg;
}

// The entry's reference, resolved by its name when it is still -1.
int32_t fluidReference(veso_coredatamanager* m, patdata_fluid_row* entry)
{
    if (entry->minus_one != -1)
        return entry->minus_one;
    char name[sizeof(entry->name) + 1] = {};
    std::memcpy(name, entry->name, sizeof(entry->name));
    if (const veso_mdldata_subscription_enrty* s = getCoreDataManagerModelSubscriptionByName(m, name))
        entry->minus_one = s->model_reference;
    return entry->minus_one;
}

} // namespace

int x_drugPatient(veso_coredatamanager* m, cs_action_src* source, int patientId, app_drug_admin_para* request)
{
    veso_core_general_service* service = nullptr;
    patient* model = drugPatientOf(m, patientId, request, &service);
    if (model == nullptr)
        return -1;
    if (request->drugName == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    VESODrugAdministerMode mode = VESO_DRUG_BOLUS;
    if (!engineMode(request->administration, &mode))
        return -1;
    int result = administerPatientDrug(model, request->drugName, mode, request->amount);
    if (result == -1)
        return -1;
    if (veso_coremanager_patient* record = getCoreDataManagerCMPatient(m, patientId)) {
        result = addCoreManagerPatientDataInfo(record, request->drugName);
        if (result == -1)
            return -1;
    }
    cdgs_chainacion_arg arg = chainArgument(source, request);
    chainactDrugPatient(service, patientId, &arg);
    return result;
}

int x_resetDrugPatient(veso_coredatamanager* m, cs_action_src* source, int patientId, app_drug_admin_para* request)
{
    veso_core_general_service* service = nullptr;
    patient* model = drugPatientOf(m, patientId, request, &service);
    if (model == nullptr)
        return -1;
    int result = -1;
    if (request->kind == VESO_APP_RESETDRUG_NAMED)
        result = resetPatientDrug(model, request->drugName);
    else if (request->kind == VESO_APP_RESETDRUG_NONE)
        result = resetPatientAllDrugs(model);
    if (result == -1)
        return -1;
    cdgs_chainacion_arg arg = chainArgument(source, request);
    chainactResetDrugPatient(service, patientId, &arg);
    return result;
}

int x_fluidPatient(veso_coredatamanager* m, cs_action_src*, int patientId, int mode, varray* entries)
{
    if (mode < 0 || entries == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (getCDMPatientActionDirectory(m, patientId, false) == nullptr)
        return -1;
    patient* model = getCoreDataManagerMEPatient(m, patientId);
    if (model == nullptr || entries->getSize == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    const int n = entries->getSize(entries);
    if (n == 0 || mode > 1)
        return -1;
    char* storage = entries->getAll != nullptr ? (char*)entries->getAll(entries) : nullptr;
    if (storage == nullptr || n < 0 || getVArrayElementSize(entries) != (int)sizeof(patdata_fluid_row)) {
        VESO_WARN_INVALID();
        return -1;
    }
    int applied = 0;
    int last = 0;
    for (int i = 0; i < n; i++) {
        patdata_fluid_row entry;
        std::memcpy(&entry, storage + (size_t)i * sizeof(entry), sizeof(entry));
        const int32_t reference = fluidReference(m, &entry);
        std::memcpy(storage + (size_t)i * sizeof(entry), &entry, sizeof(entry));
        if (reference == -1)
            continue;
        last = fluidPatient(model, reference, entry.value, entry.duration_ms);
        if (last != -1)
            applied++;
    }
    return last == -1 ? -1 : applied;
}

int x_getPatientDrugParameter(veso_coredatamanager* m, int patientId, drugparameters* parameters)
{
    if (m == nullptr || parameters == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    patient* model = getCoreDataManagerMEPatient(m, patientId);
    if (model == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return getPatientDrugDetails(model, parameters->name, parameters);
}
