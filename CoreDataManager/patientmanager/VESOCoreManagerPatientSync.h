// The synchronisation thread of a started local patient: once per tick of
// the model patient's external-data timer it moves ramp values, published
// and subscribed model values and, every tenth cycle, the drug
// concentrations, then wakes the patient's clients.
#pragma once

#define VESO_CMP_DRUG_REFRESH_CYCLES 10

// Thread body; the argument is the veso_coremanager_patient. Returns null.
void* processModelExternalSynchronization(void* patient);
