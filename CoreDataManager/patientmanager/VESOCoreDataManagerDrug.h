// The patient manager's drug and fluid actions on one local patient:
// drugs given by name to the model patient's pharmacokinetic layer and
// stopped, fluid gains and losses applied to its circulation, and a drug's
// parameters read back. The core service calls the drug actions, the
// patient data controllers the fluid action, each under the patient's
// action lock for reading.
#pragma once

#include "VESOAppPatientCommands.h"
#include "VESOCoreServiceActionSource.h"

struct veso_coredatamanager;
struct drugparameters;

// 1 the drug's record was made, 0 it was there (or the engine's result for
// a patient without record), -1 on failure. Only drugs by name.
int x_drugPatient(veso_coredatamanager* m, cs_action_src* source, int patientId, app_drug_admin_para* request);
// Kind 0 stops the named drug, kind 0x7FFFFFFF every drug: the engine's
// result, or -1.
int x_resetDrugPatient(veso_coredatamanager* m, cs_action_src* source, int patientId, app_drug_admin_para* request);
// Applies a list of patdata_fluid_row (mode 0 at once, 1 onset; both
// alike): the number applied, or -1 when the last one tried failed or the
// list was refused. Entries whose name is no model variable are skipped.
int x_fluidPatient(veso_coredatamanager* m, cs_action_src* source, int patientId, int mode, varray* entries);
// The parameters of the drug named in parameters: the engine's result, or -1.
int x_getPatientDrugParameter(veso_coredatamanager* m, int patientId, drugparameters* parameters);
