// What a patient data controller calls of the patient it serves and of the
// core service above it: variable records and units, reads and writes by
// variable id, model registration, ramps, patient time and state, the fluid
// administration and the set-patient chain action. The patient manager and
// the core service stand above the controller in the stack, so the
// controller knows them only as opaque records and this operation table,
// which the creator of the controller hands over in its init argument.
#pragma once

#include "VESOCoreDataGeneralServiceLists.h"
#include "VESOCoreServiceActionSource.h"
#include "VESOIds.h"
#include "VESOMisc.h"
#include "VESODataControlGroup.h"
#include "VESOPatientDataStorage.h"
#include "Scheduler.h"

#include <cstdint>

struct veso_coremanager_patient;

// Variable kinds of a patient's variable record.
#define VESO_CMVAR_KIND_CLIENT_WRITTEN 0
#define VESO_CMVAR_KIND_READ_ONLY 1
#define VESO_CMVAR_KIND_READ_WRITE 2
#define VESO_CMVAR_KIND_CORE_SERVICE 3

#define VESO_CMPATIENT_STATE_READY 3
#define VESO_CMPATIENT_STATE_STOPPED 9

// The fields of a patient's variable record that a controller reads.
struct cmpatient_datainfo {
    int32_t id;   // the variable id handed to every by-id operation
    int32_t kind; // VESO_CMVAR_KIND_*
};

// The fields of a variable's unit description that a controller reads.
#define VESO_UNIT_CANNOT_RAMP 0x1u
#define VESO_UNIT_HAS_DEADBAND (1u << 10)
struct cmpatient_basicunit {
    uint32_t flags;  // bit 0: the variable cannot ramp; else the ramp mode
    uint32_t flags2; // bit 10: the unit carries a dead-band
    float deadband;
};

// A patient's identity card.
#define VESO_CMPATIENT_LOCAL 1
#define VESO_CMPATIENT_REMOTE 2
struct cmpatient_ident {
    int32_t slot; // in the data manager's patient table
    int32_t patient_id;
    int32_t kind; // VESO_CMPATIENT_LOCAL or VESO_CMPATIENT_REMOTE
    schedtimer* timer;
    mtxcondpair* update_pair;
};

// Filled by kPatientOperations in
// CoreDataManager/patientmanager/VESOCoreDataManagerOperations.cpp, which
// the manager's getCoreManagerPatientOperations hands out; stand-ins of
// their own fill it in datacontroller/tests/CorePatientFixture.h,
// LogEngine/service/tests/LogEnginePatientManagerTest.cpp and
// bench/StandInPatient.h.
struct veso_coremanager_patient_ops {
    // Finds the patient's record of the variable, adding it when the patient
    // knows the name; null when it does not.
    const cmpatient_datainfo* (*getCoreManagerPatientDataInfo)(veso_coremanager_patient*, const char* name);
    const cmpatient_basicunit* (*getCoreManagerPatientDataBasicUnit)(veso_coremanager_patient*, const char* name);
    // Raise *period to the model's period for the patient; -1 on failure.
    int (*addCoreManagerPatientModelSubscription)(veso_coremanager_patient*, const char* name, int* period);
    int (*addCoreManagerPatientModelPublication)(veso_coremanager_patient*, const char* name, int* period);
    // modes and changed may be null; -1 when any id fails.
    int (*getCoreManagerPatientDataByCMPIDs)(veso_coremanager_patient*, int n, const int* ids, float* values,
                                             int* modes, int* changed);
    int (*setCoreManagerPatientDataByCMPIDs)(veso_coremanager_patient*, int n, const int* ids,
                                             const float* values, int mode);
    int (*setCoreManagerPatientInstantDataByCMPIDs)(veso_coremanager_patient*, int n, const int* ids,
                                                    const float* values, int mode);
    int (*overrideCoreManagerPatientDataByCMPIDs)(veso_coremanager_patient*, int n, const int* ids,
                                                  const float* values, int mode);
    int (*addCoreManagerPatientOnSetableVariableByCMPID)(veso_coremanager_patient*, int id, int rampMode);
    int (*resetCoreManagerPatientOnSetableVariableByCMPID)(veso_coremanager_patient*, int id);
    // Starts or restarts the ramp of a registered variable from its current
    // value; its steps are overrides when control->changed is 2.
    int (*setCoreManagerPatientOnSetableVariableByCMPID)(veso_coremanager_patient*, int id, float target,
                                                         int durationMs, veso_data_controller* control);
    // Appends one patdata_onset_item per active ramp; the count or -1.
    int (*getCoreManagerPatientOnSetableVariableList)(veso_coremanager_patient*, varray* items);
    float (*getCoreManagerPatientTime)(veso_coremanager_patient*);
    int (*getCoreManagerPatientReference)(veso_coremanager_patient*);
    int (*getCoreManagerPatientState)(veso_coremanager_patient*);

    int (*getCoreManagerPatientIDCard)(veso_coremanager_patient*, cmpatient_ident* card);
    // The speed factor of the patient's scheduler; -1 on failure.
    float (*getCoreManagerPatientSpeed)(veso_coremanager_patient*);
    // Bumps the patient's update pair and wakes every client waiting on it.
    int (*wakeCoreManagerPatientClients)(veso_coremanager_patient*);

    // Of the core service that hosts the controller's owner.
    int (*x_fluidPatient)(void* coreService, cs_action_src* source, int patientId, int fluidMode, varray* rows);
    // The core service's general service is gone: -1.
    int (*chainactSetPatient)(void* coreService, int patientId, cdgs_chainacion_arg* argument);
    // The core service's general service, null when it has none; the chain
    // actions below take it.
    void* (*getCoreServiceGeneralService)(void* coreService);
    int (*chainactOnsetPatient)(void* generalService, int patientId, cdgs_chainacion_arg* argument);
    int (*chainactDeliverBaby)(void* generalService, int patientId, cdgs_chainacion_arg* argument);
    int (*chainactLaborPaused)(void* generalService, int patientId, cdgs_chainacion_arg* argument);
    int (*chainactTransferPostpartum)(void* generalService, int patientId, cdgs_chainacion_arg* argument);

    // Holds a value from outside to what the patient's write of the
    // variable takes (its client range and the catalogue of the patient's
    // type): 0 with *value as the patient will hold it, -1 for a value it
    // refuses. Optional, and last so that a stand-in may leave it out:
    // without it a controller holds to the range alone.
    int (*gateCoreManagerPatientValueByCMPID)(veso_coremanager_patient*, int id, float* value);
};
