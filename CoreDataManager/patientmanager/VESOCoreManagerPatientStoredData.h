// What a stored scenario or snapshot exchanges with one core-manager
// patient: its saved-variable list loaded and saved, its snapshot document
// written and a stored snapshot rewound into it. Each works through the
// saved-data operation table filled from the patient's variable records.
#pragma once

#include "VESOCoreManagerPatientSavedData.h"

#include <cstdint>
#include <string>

struct veso_coremanager_patient;

// Fills ops from the patient's variable records and its data manager.
void fillVESOCMPSavedDataOps(veso_coremanager_patient* p, cmp_saved_data_ops* ops);

// Loads a list of cmp_saved_variable into the patient: 0, or -1 for a null
// argument, a patient without data manager and a load that stopped on an
// error.
// origin names the list in the warnings of a value refused or held (a text
// such as `scenario 3 "Name"`); null: "a saved list".
int loadVESOCoreManagerPatientData(veso_coremanager_patient* p, varray* list, const char* origin);
// Appends the patient's core-service variables marked saved: 0 or -1.
int saveVESOCoreManagerPatientData(veso_coremanager_patient* p, varray* list);

// Writes the patient's snapshot document into text: 1 when written, 0 when
// not (text is then unchanged), among others when the patient holds a value
// that is not finite.
int serializePatientData(veso_coremanager_patient* p, std::string& text);
// Reads the simulation snapshot with that id and rewinds the patient with
// it: nonzero when read and rewound, 0 otherwise.
int readBookmarkData(veso_coremanager_patient* p, unsigned int snapshotId);

// Writes the patient's snapshot document and stores it as the model data of
// the scenario row with that id: true when written and stored.
bool saveSceData(veso_coremanager_patient* p, uint32_t scenarioId);
// The same, stored as the document of the simulation snapshot row with
// that id (a bookmark).
bool saveBookmarkData(veso_coremanager_patient* p, uint32_t snapshotId);
