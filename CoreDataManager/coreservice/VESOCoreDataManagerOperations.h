// What the core service calls of the core data manager (the patient
// manager): the per-patient action locks, the patient records and the x_
// lifecycle actions; and of the general service's parts that come with it:
// the patient and simulator lists, the active patient type and the chain
// actions that turn an open or a save into an event. The patient manager stands above the core service in
// the stack (it raises its events through the directory and the event
// center, and it reads the model engine), so the core service knows it only
// as an opaque record and this operation table, which the server's start-up
// installs with the manager (setCoreServiceDataManager).
#pragma once

#include "VESOAppControlMessages.h"
#include "VESOAppPatientCommands.h"
#include "VESOCoreDataGeneralService.h"
#include "VESOCoreDataGeneralServiceLists.h"
#include "VESOCoreManagerPatientOperations.h"
#include "VESOCoreServiceActionSource.h"
#include "VESOMisc.h"

struct veso_coredatamanager;
struct veso_coremanager_patient;
struct patient;
struct veso_engine_reg_arg;

// Filled by kManagerOperations in
// CoreDataManager/patientmanager/VESOCoreDataManagerOperations.cpp, the
// only table of the server; the core service's tests use the double of
// coreservice/tests/PatientManagerDouble.h. The 17 entries marked
// "directory:" lead back down into the directory (pelorin_directory,
// which the core service links itself) and name the function they reach
// there; the double fills 13 of them (the lists, the list entries and
// hasCoreServiceRunningPatient) with those same functions.
struct veso_coredatamanager_ops {
    // Each blocks until the lock is held; -1 for an unknown patient.
    int (*lockCoreDataManagerPatientForRead)(veso_coredatamanager* manager, int patientId);
    int (*lockCoreDataManagerPatientForWrite)(veso_coredatamanager* manager, int patientId);
    int (*unlockCoreDataManagerPatientFromRead)(veso_coredatamanager* manager, int patientId);
    int (*unlockCoreDataManagerPatientFromWrite)(veso_coredatamanager* manager, int patientId);
    veso_coremanager_patient* (*getCoreDataManagerCMPatient)(veso_coredatamanager* manager, int patientId);

    // The new patient id, or 0x7FFFFFFF.
    int (*x_loadPatient)(veso_coredatamanager* manager, cs_action_src* source, varray* values);
    // 0 also for a patient that is not ready; -1 on failure.
    int (*x_startPatient)(veso_coredatamanager* manager, cs_action_src* source, int patientId);
    int (*x_stopPatient)(veso_coredatamanager* manager, cs_action_src* source, int patientId);
    int (*x_pausePatient)(veso_coredatamanager* manager, cs_action_src* source, int patientId);
    int (*x_resumePatient)(veso_coredatamanager* manager, cs_action_src* source, int patientId);
    int (*x_speedPatient)(veso_coredatamanager* manager, cs_action_src* source, int patientId, float speed);
    int (*x_resetPatient)(veso_coredatamanager* manager, cs_action_src* source, int patientId, int word);
    // The snapshot id, or 0x7FFFFFFF.
    int (*x_bookmarkPatient)(veso_coredatamanager* manager, cs_action_src* source, int patientId, const char* name);
    int (*x_rewindPatient)(veso_coredatamanager* manager, cs_action_src* source, int patientId, int snapshotId);
    int (*x_drugPatient)(veso_coredatamanager* manager, cs_action_src* source, int patientId,
                         app_drug_admin_para* parameters);
    int (*x_resetDrugPatient)(veso_coredatamanager* manager, cs_action_src* source, int patientId,
                              app_drug_admin_para* parameters);
    int (*x_getPatientBookmarkList)(veso_coredatamanager* manager, cs_action_src* source, int patientId,
                                    varray* list);
    // Drops the local proxy of another server's patient, without an event.
    int (*xL_stopPatient)(veso_coredatamanager* manager, cs_action_src* source, int patientId);
    // The same, only when the proxy is the one its relay was bound to under
    // that binding number (0: a proxy no relay was bound to); 0 when the
    // patient has another proxy by then, or none.
    int (*xL_stopRelayedPatient)(veso_coredatamanager* manager, int patientId, int32_t binding);

    // The open path: a local patient record around a model-engine patient
    // (the new id, or 0x7FFFFFFF when no slot is free), its model-engine
    // patient, the restore of stored values, the state, the drug variables.
    int (*addCoreDataManagerPatient)(veso_coredatamanager* manager, patient* modelPatient);
    patient* (*getCoreDataManagerMEPatient)(veso_coredatamanager* manager, int patientId);
    // origin names the list in the warnings (`scenario 3 "Name"`); may be null.
    int (*loadVESOCoreManagerPatientData)(veso_coremanager_patient* record, varray* values, const char* origin);
    int (*setCoreDataManagerPatientState)(veso_coredatamanager* manager, int patientId, int state);
    int (*addCSDrugVariableIdentifiers)(varray* names);
    int (*addCoreDataManagerDrugDataInfo)(veso_coredatamanager* manager, varray* names);
    // Stores the patient's snapshot document as the row's model data.
    bool (*saveSceData)(veso_coremanager_patient* record, uint32_t scenarioId);
    int (*x_attachSimulatorToPatient)(veso_coredatamanager* manager, cs_action_src* source, app_attach_sim_arg* arg);
    int (*x_detachSimulatorToPatient)(veso_coredatamanager* manager, cs_action_src* source, app_attach_sim_arg* arg);

    // The general service's lists: each appends one converted entry per
    // list entry through the row; -1 on failure.
    // directory: x_getPatientList (VESOCoreDataGeneralServiceListAccess.cpp)
    int (*x_getPatientList)(veso_core_general_service* service, varray* out, cs_adinfo_procgrp* row);
    // directory: x_getRemotePatientList (VESOCoreDataGeneralServiceListAccess.cpp)
    int (*x_getRemotePatientList)(veso_core_general_service* service, varray* out, cs_adinfo_procgrp* row);
    // directory: x_getSimulatorList (VESOCoreDataGeneralServiceListAccess.cpp)
    int (*x_getSimulatorList)(veso_core_general_service* service, varray* out, cs_adinfo_procgrp* row);
    // directory: x_getRemoteSimulatorList (VESOCoreDataGeneralServiceListAccess.cpp)
    int (*x_getRemoteSimulatorList)(veso_core_general_service* service, varray* out, cs_adinfo_procgrp* row);
    // directory: getCoreServicePatientInfo (VESOCoreDataGeneralServiceListAccess.cpp)
    cdgs_patlist_elem* (*getCoreServicePatientInfo)(veso_core_general_service* service, int patientId);
    // directory: addCoreServicePatientInfo (VESOCoreDataGeneralServiceAdInfo.cpp)
    int (*addCoreServicePatientInfo)(veso_core_general_service* service, cdgs_patlist_elem* entry);
    // directory: refreshCoreServicePatientInfo (VESOCoreDataGeneralServiceAdInfo.cpp)
    int (*refreshCoreServicePatientInfo)(veso_core_general_service* service, cdgs_patlist_elem* entry);
    // directory: removeCoreServicePatientInfo (VESOCoreDataGeneralServiceAdInfo.cpp)
    int (*removeCoreServicePatientInfo)(veso_core_general_service* service, cdgs_patlist_elem* entry);
    // directory: getCoreServiceSimulatorInfo (VESOCoreDataGeneralServiceListAccess.cpp)
    cdgs_simlist_elem* (*getCoreServiceSimulatorInfo)(veso_core_general_service* service, int simulatorId);
    // directory: addCoreServiceSimulatorInfo (VESOCoreDataGeneralServiceAdInfo.cpp)
    int (*addCoreServiceSimulatorInfo)(veso_core_general_service* service, cdgs_simlist_elem* entry);
    // directory: refreshCoreServiceSimulatorInfo (VESOCoreDataGeneralServiceAdInfo.cpp)
    int (*refreshCoreServiceSimulatorInfo)(veso_core_general_service* service, cdgs_simlist_elem* entry);
    // directory: removeCoreServiceSimulatorInfo (VESOCoreDataGeneralServiceAdInfo.cpp)
    int (*removeCoreServiceSimulatorInfo)(veso_core_general_service* service, cdgs_simlist_elem* entry);
    // directory: hasCoreServiceRunningPatient (VESOCoreDataGeneralServiceListAccess.cpp)
    int (*hasCoreServiceRunningPatient)(veso_core_general_service* service);
    // directory: setCoreServiceActivePatientType (VESOCoreDataGeneralServiceRun.cpp)
    int (*setCoreServiceActivePatientType)(veso_core_general_service* service, uint32_t type);
    // directory: getCoreServiceActivePatientType (VESOCoreDataGeneralServiceRun.cpp)
    uint32_t (*getCoreServiceActivePatientType)(veso_core_general_service* service);
    int (*chainactOpenPatient)(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg);
    int (*chainactSavePatient)(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg);
    int (*chainactSaveAsPatient)(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg);
    // Adds the local proxy of a patient of another server: its id, or -1.
    int (*addCoreDataManagerRemotePatient)(veso_coredatamanager* manager, int patientId);
    // What the patients' data services call of the manager's patients.
    const veso_coremanager_patient_ops* (*getCoreManagerPatientOperations)(veso_coredatamanager* manager);
    // The type word of the known neighbour {cross-bar id part, core service
    // id} (4: a core service), or -1 when none is known.
    // directory: findCoreServiceNeighborType (VESOCoreServiceNeighbor.cpp)
    int (*findCoreServiceNeighbor)(veso_core_general_service* service, int xbarIdPart, int coreServiceId);
    // Frees what the manager holds, not the record; the core service calls
    // it for a manager it owns.
    int (*destroyVESOCoreDataManager)(veso_coredatamanager* manager);
    // The manager's own thread (the session watcher): the core service's
    // start starts it; stop ends and joins it.
    int (*startVESOCoreDataManager)(veso_coredatamanager* manager, void* argument);
    int (*stopVESOCoreDataManager)(veso_coredatamanager* manager, void* argument);
    // The directory's part in engine registration (an engine's events
    // subscribed and its simulator listed, then removed) and its handling
    // of an engine message addressed to it (its result; the message may be
    // replaced by a reply in place).
    int (*chainactEngineRegisterWithCoreService)(veso_core_general_service* service, veso_engine_reg_arg* arg);
    int (*chainactEngineUnRegisterWithCoreService)(veso_core_general_service* service, veso_engine_reg_arg* arg);
    // directory: translateCoreDataGeneralServiceData (VESOCoreDataGeneralServiceAgents.cpp)
    int (*translateCoreDataGeneralServiceData)(veso_core_general_service* service, int mode,
                                               proto_msg_txrxarg* message);
};
