// The patient snapshot document: a JSON text of every model variable with
// its hold mark, the patient's kept variables and the pharmacokinetic state
// of every drug, written from a running patient and read back to rewind
// it. The database layer's scenario reader reads the same text when a saved
// scenario is opened.
#pragma once

#include "PatientStorage.h"
#include "VESOCoreManagerPatientSavedData.h"
#include "pk.h"

#include <string>
#include <vector>

struct patient;

// Writes the document of a model patient into text: 1 when written, 0 when
// not (text is then unchanged). kept holds the "patient" members
// (cmp_saved_variable, as collectVESOCMPKeptVariables gives them); null
// stands for a patient without patient manager and gives 0 with an ERROR.
// A value that is not finite anywhere in the document gives 0 with a
// WARNING.
int serializeModelPatientData(patient* model, varray* kept, std::string& text);

// One element of "active_drugs" as it was read.
struct cmp_snapshot_drug {
    std::string name;
    drugpkstates states;
};

// A document taken apart before anything of the patient is touched.
struct cmp_snapshot_document {
    cmp_snapshot_document();
    ~cmp_snapshot_document();
    cmp_snapshot_document(const cmp_snapshot_document&) = delete;
    cmp_snapshot_document& operator=(const cmp_snapshot_document&) = delete;

    // The "model" members, then the "patient" members (cmp_saved_variable
    // layout).
    com_zir::databaseengine::veso_patient variables;
    int modelCount;
    // Without "patient" the model is still rewound, but the result is a
    // failure and neither the variables nor the drugs are restored.
    bool hasPatient;
    std::string patientFailure;
    std::vector<cmp_snapshot_drug> drugs; // read only when "patient" is there
};

// Takes a document apart: 0, or -1 with the ERROR "ERROR rewinding a
// bookmark: " when it is too large or deep, not JSON or without "model".
// Broken drug elements are left out with their ERROR.
int decodeVESOPatientSnapshot(const std::string& text, cmp_snapshot_document* doc);

// Rewinds a model patient and its variable records to a document's text:
// nonzero when rewound, 0 otherwise. The model patient's mutex is held for
// the restore of the model only; ops may be null (no patient manager: the
// variables are not loaded).
int rewindModelPatientWithDocument(patient* model, const cmp_saved_data_ops* ops, const std::string& text);

// Reads the simulation snapshot with that id and rewinds with it: nonzero
// when read and rewound, 0 otherwise. The database is read before the
// model patient is locked.
int readModelPatientBookmarkData(patient* model, const cmp_saved_data_ops* ops, unsigned int snapshotId);
