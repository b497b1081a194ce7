// The operation tables through which the core service and the patient
// data controllers, which stand below the patient manager, call the real
// manager and its patients, and the core service's creation of its
// manager. Every slot of both tables is filled; the core service still
// checks its optional slots, which a stand-in manager may leave empty.
#include "VESOCoreDataManagerOperations.h"

#include "CSLog.h"
#include "VESOCoreDataManager.h"
#include "VESOCoreDataManagerActions.h"
#include "VESOCoreDataManagerBookmark.h"
#include "VESOCoreDataManagerDrug.h"
#include "VESOCoreDataManagerSimulator.h"
#include "VESOCoreManagerPatientModelLinks.h"
#include "VESOCoreManagerPatientOnset.h"
#include "VESOCoreManagerPatientStoredData.h"
#include "VESOCoreService.h"
#include "VESOCoreServiceChainActions.h"

#include <cstdlib>

namespace {

// The record of a variable, made first when the patient knows the name.
const cmpatient_datainfo* patientDataInfo(veso_coremanager_patient* p, const char* name)
{
    // The add gives 1 for a new record and 0 for one that was there, so only a negative result is
    // a failure. It also means that this lookup can change the patient: asking for a known name
    // without a record creates the record.
    if (addCoreManagerPatientDataInfo(p, name) < 0)
        return nullptr;
    // The add returns only a status, so the record itself has to be fetched by a second lookup.
    coremanager_patientdata_entry* e = getCoreManagerPatientDataInfo(p, name);
    // The pointer leads into the patient's own record: the caller must not free it, nor use it
    // once the patient's records are destroyed.
    return e != nullptr ? &e->view : nullptr;
}

// Unlike patientDataInfo this creates nothing. It reads the description held by the patient's
// manager, so it can answer for a variable of which the patient has no record yet. A null patient
// or an unknown name gives null.
const cmpatient_basicunit* patientBasicUnit(veso_coremanager_patient* p, const char* name)
{
    cdm_data_description* d = p != nullptr ? getCoreDataManagerDataInfoByName(p->manager, name) : nullptr;
    return d != nullptr ? &d->view : nullptr;
}

// The slot passes the core service as void* and the cast cannot be checked, so a caller must hand
// in a veso_core_service and nothing else.
void* coreServiceGeneralService(void* core)
{
    return core == nullptr ? nullptr : getCoreServiceDataGeneralService((veso_core_service*)core);
}

// The data controllers' fluids reach the manager of their core service;
// their callers, the core service's update and onset actions, hold the
// patient's action lock for reading around them.
int fluidsOfCoreService(void* core, cs_action_src* source, int patientId, int mode, varray* entries)
{
    // A null core service becomes a null manager, which needs no check here: x_fluidPatient passes
    // it to getCDMPatientActionDirectory, which warns and returns null, and the call ends with -1.
    veso_coredatamanager* m = core == nullptr ? nullptr : getCoreServiceDataManager((veso_core_service*)core);
    return x_fluidPatient(m, source, patientId, mode, entries);
}

// Four slots go through the adapters above, because they need another signature or an extra step;
// the others point straight at the function of the same name. The initialisers must stay in the
// order in which the struct declares its members, and a slot left out here would silently be null.
const veso_coremanager_patient_ops kPatientOperations = {
    .getCoreManagerPatientDataInfo = patientDataInfo,
    .getCoreManagerPatientDataBasicUnit = patientBasicUnit,
    .addCoreManagerPatientModelSubscription = addCoreManagerPatientModelSubscription,
    .addCoreManagerPatientModelPublication = addCoreManagerPatientModelPublication,
    .getCoreManagerPatientDataByCMPIDs = getCoreManagerPatientDataByCMPIDs,
    .setCoreManagerPatientDataByCMPIDs = setCoreManagerPatientDataByCMPIDs,
    .setCoreManagerPatientInstantDataByCMPIDs = setCoreManagerPatientInstantDataByCMPIDs,
    .overrideCoreManagerPatientDataByCMPIDs = overrideCoreManagerPatientDataByCMPIDs,
    .addCoreManagerPatientOnSetableVariableByCMPID = addCoreManagerPatientOnSetableVariableByCMPID,
    .resetCoreManagerPatientOnSetableVariableByCMPID = resetCoreManagerPatientOnSetableVariableByCMPID,
    .setCoreManagerPatientOnSetableVariableByCMPID = setCoreManagerPatientOnSetableVariableByCMPID,
    .getCoreManagerPatientOnSetableVariableList = getCoreManagerPatientOnSetableVariableList,
    .getCoreManagerPatientTime = getCoreManagerPatientTime,
    .getCoreManagerPatientReference = getCoreManagerPatientReference,
    .getCoreManagerPatientState = getCoreManagerPatientState,
    .getCoreManagerPatientIDCard = getCoreManagerPatientIDCard,
    .getCoreManagerPatientSpeed = getCoreManagerPatientSpeed,
    .wakeCoreManagerPatientClients = wakeCoreManagerPatientClients,
    .x_fluidPatient = fluidsOfCoreService,
    .chainactSetPatient = chainactSetPatient,
    .getCoreServiceGeneralService = coreServiceGeneralService,
    .chainactOnsetPatient = chainactOnsetPatient,
    .chainactDeliverBaby = chainactDeliverBaby,
    .chainactLaborPaused = chainactLaborPaused,
    .chainactTransferPostpartum = chainactTransferPostpartum,
    .gateCoreManagerPatientValueByCMPID = gateCoreManagerPatientValueByCMPID,
};

// The manager argument is there only to fit the slot's signature: the table holds no state, so
// every manager gets the same one.
const veso_coremanager_patient_ops* patientOperations(veso_coredatamanager*)
{
    return &kPatientOperations;
}

// The patient table is reached from this one through getCoreManagerPatientOperations. Drug actions
// have their slots here, while the fluid action has its slot in the patient table, since the data
// controllers call it with a core service and not with a manager. A new slot must be entered at
// the place where the struct declares it.
const veso_coredatamanager_ops kManagerOperations = {
    .lockCoreDataManagerPatientForRead = lockCoreDataManagerPatientForRead,
    .lockCoreDataManagerPatientForWrite = lockCoreDataManagerPatientForWrite,
    .unlockCoreDataManagerPatientFromRead = unlockCoreDataManagerPatientFromRead,
    .unlockCoreDataManagerPatientFromWrite = unlockCoreDataManagerPatientFromWrite,
    .getCoreDataManagerCMPatient = getCoreDataManagerCMPatient,
    .x_loadPatient = x_loadPatient,
    .x_startPatient = x_startPatient,
    .x_stopPatient = x_stopPatient,
    .x_pausePatient = x_pausePatient,
    .x_resumePatient = x_resumePatient,
    .x_speedPatient = x_speedPatient,
    .x_resetPatient = x_resetPatient,
    .x_bookmarkPatient = x_bookmarkPatient,
    .x_rewindPatient = x_rewindPatient,
    .x_drugPatient = x_drugPatient,
    .x_resetDrugPatient = x_resetDrugPatient,
    .x_getPatientBookmarkList = x_getPatientBookmarkList,
    .xL_stopPatient = xL_stopPatient,
    .xL_stopRelayedPatient = xL_stopRelayedPatient,
    .addCoreDataManagerPatient = addCoreDataManagerPatient,
    .getCoreDataManagerMEPatient = getCoreDataManagerMEPatient,
    .loadVESOCoreManagerPatientData = loadVESOCoreManagerPatientData,
    .setCoreDataManagerPatientState = setCoreDataManagerPatientState,
    .addCSDrugVariableIdentifiers = addCSDrugVariableIdentifiers,
    .addCoreDataManagerDrugDataInfo = addCoreDataManagerDrugDataInfo,
    .saveSceData = saveSceData,
    .x_attachSimulatorToPatient = x_attachSimulatorToPatient,
    .x_detachSimulatorToPatient = x_detachSimulatorToPatient,
    .x_getPatientList = x_getPatientList,
    .x_getRemotePatientList = x_getRemotePatientList,
    .x_getSimulatorList = x_getSimulatorList,
    .x_getRemoteSimulatorList = x_getRemoteSimulatorList,
    .getCoreServicePatientInfo = getCoreServicePatientInfo,
    .addCoreServicePatientInfo = addCoreServicePatientInfo,
    .refreshCoreServicePatientInfo = refreshCoreServicePatientInfo,
    .removeCoreServicePatientInfo = removeCoreServicePatientInfo,
    .getCoreServiceSimulatorInfo = getCoreServiceSimulatorInfo,
    .addCoreServiceSimulatorInfo = addCoreServiceSimulatorInfo,
    .refreshCoreServiceSimulatorInfo = refreshCoreServiceSimulatorInfo,
    .removeCoreServiceSimulatorInfo = removeCoreServiceSimulatorInfo,
    .hasCoreServiceRunningPatient = hasCoreServiceRunningPatient,
    .setCoreServiceActivePatientType = setCoreServiceActivePatientType,
    .getCoreServiceActivePatientType = getCoreServiceActivePatientType,
    .chainactOpenPatient = chainactOpenPatient,
    .chainactSavePatient = chainactSavePatient,
    .chainactSaveAsPatient = chainactSaveAsPatient,
    .addCoreDataManagerRemotePatient = addCoreDataManagerRemotePatient,
    .getCoreManagerPatientOperations = patientOperations,
    .findCoreServiceNeighbor = findCoreServiceNeighborType,
    .destroyVESOCoreDataManager = destroyVESOCoreDataManager,
    .startVESOCoreDataManager = startVESOCoreDataManager,
    .stopVESOCoreDataManager = stopVESOCoreDataManager,
    .chainactEngineRegisterWithCoreService = chainactEngineRegisterWithCoreService,
    .chainactEngineUnRegisterWithCoreService = chainactEngineUnRegisterWithCoreService,
    .translateCoreDataGeneralServiceData = translateCoreDataGeneralServiceData,
};

} // namespace

// The table is constant and lives as long as the program, so callers may keep the pointer and must
// not free it.
const veso_coredatamanager_ops* getVESOCoreDataManagerOperations()
{
    return &kManagerOperations;
}

// Gives the same table as the manager's getCoreManagerPatientOperations slot, for callers that
// have no manager at hand.
const veso_coremanager_patient_ops* getVESOCoreManagerPatientOperations()
{
    return &kPatientOperations;
}

// The manager is created, attached to the core service, marked as owned, made known as patient
// stopper and only then initialised. Who frees it after a failure depends on how far this got:
// this function before the attachment, the core service afterwards.
int addCoreServiceDataManager(veso_core_service* core, cs_cdm_initarg* init)
{
    // A core service takes one manager: a second call is refused before anything is created, so
    // the attached manager is not replaced.
    VESO_REQUIRE(core != nullptr && init != nullptr && getCoreServiceDataManager(core) == nullptr);
    veso_coredatamanager* m = createVESOCoreDataManager();
    VESO_REQUIRE(m != nullptr);
    // The table is attached together with the manager, since the core service reaches the
    // manager's functions through it. While this has not succeeded nobody else knows the manager,
    // so it is freed here, and as plain memory because its init has not run.
    if (setCoreServiceDataManager(core, m, &kManagerOperations) != 0) {
        std::free(m);
        return -1;
    }
    // Owned from here on, so that the core service's destroy frees it also
    // when its init fails.
    core->ownerFlags |= CS_OWNS_DATAMANAGER;
    // From here on a failure returns without freeing: the manager is attached and flagged as
    // owned, and freeing it here as well would leave the core service with a dangling pointer to
    // free again.
    if (setCDGSPatientStopper(getCoreServiceDataGeneralService(core), stopEveryCoreDataManagerPatient) != 0)
        return -1;
    // Init comes last, when the attachment, the ownership and the stopper are in place, and its
    // result is passed on unchanged.
    return initVESOCoreDataManager(m, init);
}
