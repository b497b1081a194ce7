// The patient manager's attach and detach of a simulator (a manikin the
// simulation engine drives) to one local patient, checked against the
// patient and the directory's simulator list and handed to the directory's
// chain action. The core service calls both under the patient's action
// lock for reading.
#pragma once

#include "VESOAppControlMessages.h"
#include "VESOCoreServiceActionSource.h"

struct veso_coredatamanager;

// 0 when handed to the chain action; -1 for an unknown simulator, one
// that is attached already, or a patient without model patient.
int x_attachSimulatorToPatient(veso_coredatamanager* m, cs_action_src* source, app_attach_sim_arg* request);
// 0 when handed to the chain action; -1 for an unknown simulator or one
// that is not attached to the request's patient.
int x_detachSimulatorToPatient(veso_coredatamanager* m, cs_action_src* source, app_attach_sim_arg* request);
