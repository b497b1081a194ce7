// The onset ramps of a core-manager patient: variables registered by
// record id in the patient's onset array, ramps started, stopped, listed
// and restored, and the setter that writes each ramp value into the
// patient's records. The array exists from a local patient's start to its
// stop; before and after, every operation is refused. The patient's onset
// lock makes each operation see the array whole or not at all.
#pragma once

#include "VESOCoreManagerPatient.h"
#include "VESODataControlGroup.h"

#include <cstddef>
#include <cstdint>

#define VESO_CMP_ONSET_CAPACITY 256

struct cmp_onsetable_variable {
    onset_ramp_state ramp;
    int32_t record_id; // the key
    char name[VESO_VARIABLE_NAME_SIZE]; // may be empty
};
static_assert(sizeof(cmp_onsetable_variable) == 76 && offsetof(cmp_onsetable_variable, record_id) == 40,
              "an onset entry is 76 bytes: the ramp state, the record id, the name");

struct cmp_onset_listentry {
    char name[VESO_VARIABLE_NAME_SIZE];
    cs_onsetable_varsnapshot snapshot;
};
static_assert(sizeof(cmp_onset_listentry) == 56, "a listed ramp is 56 bytes");

int sortedCMPOnsetableVariable(const void* key, const void* element);

// Prepares the onset array for the patient's timer period unless it is
// prepared: 0 or -1.
int prepareCoreManagerPatientOnsets(veso_coremanager_patient* p);
// Frees a prepared onset array, its registrations and ramps: 0 or -1.
int discardCoreManagerPatientOnsets(veso_coremanager_patient* p);

// 1 registered, 0 already registered, -1.
int addCoreManagerPatientOnSetableVariableByCMPID(veso_coremanager_patient* p, int recordId, int rampMode);
int setCoreManagerPatientOnSetableVariableByCMPID(veso_coremanager_patient* p, int recordId, float target,
                                                  int durationMs, veso_data_controller* control);
int resetCoreManagerPatientOnSetableVariableByCMPID(veso_coremanager_patient* p, int recordId);
int delCoreManagerPatientOnSetableVariableByCMPID(veso_coremanager_patient* p, int recordId);
// Appends one cmp_onset_listentry per running ramp: the number appended,
// 0 without onset array, -1 for a null patient or unusable list.
int getCoreManagerPatientOnSetableVariableList(veso_coremanager_patient* p, varray* list);
// Stops every ramp and restarts the listed ones whose name has a record:
// the number of such list entries, 0 without onset array, -1 for a null
// patient or unusable list.
int restoreCoreManagerPatientOnSetableVariables(veso_coremanager_patient* p, varray* list);
int _processCoreManagerPatientOnsetVariables(veso_coremanager_patient* p, int unused);
int setvalCMPOnSetVariable(void* patient, void* entry, float value);
