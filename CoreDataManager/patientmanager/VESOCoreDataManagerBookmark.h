// The patient manager's bookmark and rewind of one local patient: its
// snapshot document stored as a simulation snapshot under a number the
// client chose, and a patient restored from one. The core service calls
// both under the patient's action lock for reading.
#pragma once

#include "VESOCoreServiceActionSource.h"

struct veso_coredatamanager;

// The snapshot id stored, 0x7FFFFFFF when storing failed (the bookmark
// event then reports the failure), -1 when a check failed. The name must
// be a whole decimal number from 0 to 0x7FFFFFFE, digits only.
int x_bookmarkPatient(veso_coredatamanager* m, cs_action_src* source, int patientId, const char* name);
// 0 restored, -1 otherwise.
int x_rewindPatient(veso_coredatamanager* m, cs_action_src* source, int patientId, int snapshotId);
