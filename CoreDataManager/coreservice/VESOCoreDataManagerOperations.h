// What the core service calls of the core data manager (the patient
// manager): the per-patient action locks, the patient records and the x_
// lifecycle actions. The patient manager stands above the core service in
// the stack (it raises its events through the directory and the event
// center, and it reads the model engine), so the core service knows it only
// as an opaque record and this operation table, which the server's start-up
// installs with the manager (setCoreServiceDataManager).
#pragma once

#include "VESOAppPatientCommands.h"
#include "VESOCoreManagerPatientOperations.h"
#include "VESOCoreServiceActionSource.h"
#include "VESOMisc.h"

struct veso_coredatamanager;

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
    // Adds the local proxy of a patient of another server: its id, or -1.
    int (*addCoreDataManagerRemotePatient)(veso_coredatamanager* manager, int patientId);
    // What the patients' data services call of the manager's patients.
    const veso_coremanager_patient_ops* (*getCoreManagerPatientOperations)(veso_coredatamanager* manager);
};
