// Opening a patient from a stored scenario, saving it back, and the core
// service actions that lead there. An open reads the scenario row, builds
// a model-engine patient from its values and schema, hands it to the core
// data manager and lets the general service announce it; every failure
// after the records were made is still announced as a failed open.
//
// Saving writes only into the scenario the patient was opened from, and a
// save as only for a caller of this server (an application's agent or an
// in-process caller): a relayed peer or the information desk cannot
// overwrite stored scenarios through the directory's default actions. Both
// write into the row that the scenario id's low 16 bits name, as an open
// reads it.
#include "VESOCoreServiceActions.h"

#include "CSLog.h"
#include "PatientDrugs.h"
#include "PatientLifecycle.h"
#include "PatientStorage.h"
#include "VESOIds.h"

#include <cstring>
#include <sstream>
#include <string>

namespace {

constexpr int kScenarioRow = 0xFFFF;
constexpr int kReady = 3;
constexpr int kDrugNameSize = 32;

cdgs_chainacion_arg chainArgument(cs_action_src* source, void* own)
{
    cdgs_chainacion_arg arg{};
    if (source != nullptr) {
        arg.source = *source;
        arg.hasSource = 1;
    }
    arg.argument = own;
    return arg;
}

int reportOpen(veso_core_service* core, const veso_coredatamanager_ops* ops, int patientId, cdgs_chainacion_arg* arg)
{
    if (ops->chainactOpenPatient != nullptr)
        ops->chainactOpenPatient(getCoreServiceDataGeneralService(core), patientId, arg);
    return patientId;
}

// The drug variables of a newly added patient, each step only after the
// one before did not fail.
void describeDrugs(veso_coredatamanager* manager, const veso_coredatamanager_ops* ops, patient* modelPatient)
{
    varray names;
    if (initVESOArray(&names, 128, 64, kDrugNameSize) != 0)
        return;
    if (getPatientDrugList(modelPatient, &names) != -1 && ops->addCSDrugVariableIdentifiers(&names) != -1)
        ops->addCoreDataManagerDrugDataInfo(manager, &names);
    deleteVESOArray(&names);
}

// An application's agent (service 3), a component (22) or an engine
// gateway (0x10, 0x12) on this server: source and destination service the
// same handle and neither link set.
bool isLocalCaller(const cs_action_src* source)
{
    if (source == nullptr)
        return false;
    const interservice_msgaddr& a = source->address;
    if (a.src_link != -1 || a.dst_link != -1 || a.src_service < 0 || a.src_service != a.dst_service)
        return false;
    const int service = (int)((uint32_t)a.src_service >> 24);
    return service == 3 || service == 22 || service == 0x10 || service == 0x12;
}

// The patient's record, or null with the warning.
veso_coremanager_patient* savedRecord(veso_core_service* core, const veso_coredatamanager_ops* ops, int patientId)
{
    veso_coredatamanager* manager = getCoreServiceDataManager(core);
    veso_coremanager_patient* record = manager == nullptr || ops == nullptr || ops->getCoreDataManagerCMPatient == nullptr
                                           ? nullptr
                                           : ops->getCoreDataManagerCMPatient(manager, patientId);
    if (record == nullptr)
        VESO_WARN_INVALID();
    return record;
}

// How an opened scenario is named in the warnings of its held values.
std::string scenarioOrigin(int scenarioId, const char* name)
{
    std::ostringstream text;
    text << "scenario " << scenarioId << " \"" << std::string(name, strnlen(name, VESO_PATIENT_NAME_SIZE)) << "\"";
    return text.str();
}

bool store(const veso_coredatamanager_ops* ops, veso_coremanager_patient* record, int scenarioId)
{
    if (ops->saveSceData != nullptr && ops->saveSceData(record, (uint32_t)scenarioId))
        return true;
    VESO_LOG(WARNING) << "Unable to save the SCE patient data";
    return false;
}

} // namespace

int x_openPatient(veso_core_service* core, cs_action_src* source, int requestedId)
{
    const veso_coredatamanager_ops* ops = getCoreServiceDataManagerOperations(core);
    veso_coredatamanager* manager = getCoreServiceDataManager(core);
    if (core == nullptr || manager == nullptr || ops == nullptr)
        return VESO_NO_PATIENT;
    app_pat_temp own = {requestedId, nullptr, {0, 0, 0}};
    cdgs_chainacion_arg chain = chainArgument(source, &own);

    com_zir::databaseengine::veso_patient record{};
    if (com_zir::psql::initVESOPatient(&record) != 0)
        return VESO_NO_PATIENT;
    varray drugs;
    if (com_zir::psql::initVESOPatientActiveDrugs(&drugs) != 0) {
        com_zir::databaseengine::db_deleteVESOPatient(&record);
        return VESO_NO_PATIENT;
    }
    pdparameters parameters{};
    const int scenarioId = requestedId & kScenarioRow;
    int patientId = VESO_NO_PATIENT;
    patient* modelPatient = nullptr;
    std::string origin;
    if (com_zir::psql::loadPatientProfile((unsigned)scenarioId, &record, &parameters, &drugs) &&
        record.variables.getSize(&record.variables) > 0) {
        origin = scenarioOrigin(scenarioId, record.name);
        modelPatient = createPatientWithStoredData(record.schemaType, &record.variables, origin.c_str());
    }
    if (modelPatient != nullptr && initPatient(modelPatient, nullptr) == -1) {
        destroyPatient(modelPatient);
        modelPatient = nullptr;
    }
    if (modelPatient != nullptr) {
        std::string schema;
        if (!com_zir::psql::getSchemaName(schema, scenarioId))
            VESO_LOG(ERROR) << "Could not find thre schema name for sce ID: " << scenarioId;
        drugpath path{record.schemaType, 0, 0, std::string()};
        setPatientProfileDrug(modelPatient, &path, schema);
        patientId = ops->addCoreDataManagerPatient(manager, modelPatient);
        if (patientId == VESO_NO_PATIENT) {
            destroyPatient(modelPatient);
        } else {
            setPatientID(modelPatient, patientId & 0xFF);
            ops->loadVESOCoreManagerPatientData(ops->getCoreDataManagerCMPatient(manager, patientId), &record.variables,
                                                origin.c_str());
            ops->setCoreDataManagerPatientState(manager, patientId, kReady);
            describeDrugs(manager, ops, modelPatient);
            chain.success = 1;
        }
        own.name = record.name;
        own.words[0] = record.reserved0;
    }
    reportOpen(core, ops, patientId, &chain);
    com_zir::databaseengine::db_deleteVESOPatient(&record);
    com_zir::databaseengine::db_deleteVESOPatientActiveDrugs(&drugs);
    return patientId;
}

int x_openPassivePatient(veso_core_service* core, cs_action_src* source, app_pat_temp* templ)
{
    const veso_coredatamanager_ops* ops = getCoreServiceDataManagerOperations(core);
    veso_coredatamanager* manager = getCoreServiceDataManager(core);
    if (core == nullptr || manager == nullptr || ops == nullptr)
        return VESO_NO_PATIENT;
    static const char defaultName[CDGS_LIST_NAME_SIZE] = "Lirae's First Passive Patient";
    app_pat_temp fallback = {VESO_NO_PATIENT, defaultName, {0, 0, 0}};
    cdgs_chainacion_arg chain = chainArgument(source, templ == nullptr ? &fallback : templ);
    const int patientId = ops->addCoreDataManagerPatient(manager, nullptr);
    if (patientId != VESO_NO_PATIENT)
        ops->setCoreDataManagerPatientState(manager, patientId, kReady);
    chain.success = patientId != VESO_NO_PATIENT ? 1 : 0;
    return reportOpen(core, ops, patientId, &chain);
}

int x_savePatient(veso_core_service* core, cs_action_src* source, int patientId, int scenarioId)
{
    if (core == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    const veso_coredatamanager_ops* ops = getCoreServiceDataManagerOperations(core);
    cdgs_chainacion_arg chain = chainArgument(source, nullptr);
    veso_coremanager_patient* record = savedRecord(core, ops, patientId);
    int result = -1;
    if (record != nullptr) {
        const cdgs_patlist_elem* entry = ops->getCoreServicePatientInfo == nullptr
                                             ? nullptr
                                             : ops->getCoreServicePatientInfo(getCoreServiceDataGeneralService(core), patientId);
        if (!isLocalCaller(source) || entry == nullptr || (entry->templateId & kScenarioRow) != (scenarioId & kScenarioRow))
            VESO_LOG(WARNING) << "Refused to save patient " << patientId << " into scenario " << scenarioId;
        else if (store(ops, record, entry->templateId & kScenarioRow))
            result = 0;
    }
    chain.success = result == 0 ? 1 : 0;
    if (ops != nullptr && ops->chainactSavePatient != nullptr)
        ops->chainactSavePatient(getCoreServiceDataGeneralService(core), patientId, &chain);
    return result;
}

int x_saveAsPatient(veso_core_service* core, cs_action_src* source, int patientId, int scenarioId, int nameLength,
                    const char* name)
{
    if (core == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    const veso_coredatamanager_ops* ops = getCoreServiceDataManagerOperations(core);
    app_pat_temp own = {VESO_NO_PATIENT, name, {0, 0, 0}};
    cdgs_chainacion_arg chain = chainArgument(source, &own);
    veso_coremanager_patient* record = savedRecord(core, ops, patientId);
    if (record != nullptr) {
        // A missing row is refused by the store itself: it updates, never inserts.
        if (!isLocalCaller(source))
            VESO_LOG(WARNING) << "Refused to save patient " << patientId << " as scenario " << scenarioId;
        else if (store(ops, record, scenarioId & kScenarioRow))
            own.templateId = serverOfVESOId(getCoreServiceID(core));
    }
    chain.success = own.templateId != VESO_NO_PATIENT ? 1 : 0;
    chain.word1 = nameLength;
    chain.word2 = 1;
    if (ops != nullptr && ops->chainactSaveAsPatient != nullptr)
        ops->chainactSaveAsPatient(getCoreServiceDataGeneralService(core), patientId, &chain);
    return own.templateId;
}

int x_saveCopyPatient(veso_core_service* core, cs_action_src* source, int patientId, int scenarioId, int nameLength,
                      const char* name)
{
    return x_saveAsPatient(core, source, patientId, scenarioId, nameLength, name);
}

int x_importPatient(veso_core_service*, cs_action_src*, const char*)
{
    return VESO_NO_PATIENT;
}

int x_exportPatient(veso_core_service*, cs_action_src*, int, const char*)
{
    return 0;
}
