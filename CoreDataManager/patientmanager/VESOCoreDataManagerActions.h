// The patient manager's lifecycle actions, which the core service calls
// through the manager's operation table under the patient's action lock.
#pragma once

#include "VESOCoreServiceActionSource.h"
#include "VESOMisc.h"

struct veso_coredatamanager;

// A new local patient from the built-in template (no values) or from the
// values {name, value, flags}; its id, ready, or 0x7FFFFFFF.
int x_loadPatient(veso_coredatamanager* m, cs_action_src* source, varray* values);
// 0 also for a patient that is not ready; -1 on failure.
int x_startPatient(veso_coredatamanager* m, cs_action_src* source, int patientId);
// Only a running or paused patient; else -1 without an engine call.
int x_pausePatient(veso_coredatamanager* m, cs_action_src* source, int patientId);
int x_resumePatient(veso_coredatamanager* m, cs_action_src* source, int patientId);
int x_speedPatient(veso_coredatamanager* m, cs_action_src* source, int patientId, float speed);
// 0 also when already stopped; a failed stop keeps the patient.
int x_stopPatient(veso_coredatamanager* m, cs_action_src* source, int patientId);
// Drops the local proxy of another server's patient, without an event.
int xL_stopPatient(veso_coredatamanager* m, cs_action_src* source, int patientId);
// The same for the proxy of that binding number only (its relay's decline).
int xL_stopRelayedPatient(veso_coredatamanager* m, int patientId, int32_t binding);
int x_resetPatient(veso_coredatamanager* m, cs_action_src* source, int patientId, int word);
int x_getPatientBookmarkList(veso_coredatamanager* m, cs_action_src* source, int patientId, varray* list);
