// A patient's user-interface variables as a flat list of named values: the
// list element, the names that loading never writes, and the loading and
// saving of such a list. Both reach the patient's variable records through
// an operation table that the core-manager patient fills, so this file
// holds the rules (what is skipped, held, released, saved) and the patient
// record only its storage.
#pragma once

#include "VESODataIdentifier.h"
#include "VESOMisc.h"

#include <cstddef>
#include <cstdint>

// One list element; the same layout as the variable entries of the
// database patient record, so that a list read from the database is loaded
// as it is.
struct cmp_saved_variable {
    char name[VESO_VARIABLE_NAME_SIZE]; // NUL-terminated
    float value;
    int32_t flag; // 2 held from outside; any other value is a plain value
};
static_assert(sizeof(cmp_saved_variable) == 40 && offsetof(cmp_saved_variable, value) == 32 &&
                  offsetof(cmp_saved_variable, flag) == 36,
              "saved variables are 40 bytes: name[32], value, flag");

// What loading, saving and the snapshot writer need of one core-manager
// patient. owner is handed back unchanged. A unit is the unit record of
// the patient manager's variable description, which the patient manager
// owns: loading sets its saved flag.
struct cmp_saved_data_ops {
    void* owner;
    // VESOPatientState of the patient.
    int (*state)(void* owner);
    // The description's unit of a name, or null when the patient manager
    // does not describe it.
    _VESOVariableBasicUnit_t* (*unitByName)(void* owner, const char* name);
    // Makes the patient's record of a described name unless it has one:
    // 0, or -1 when it cannot.
    int (*ensureRecord)(void* owner, const char* name);
    // The CMP id of the record of a name, or -1.
    int (*findRecord)(void* owner, const char* name);
    // The size of the record table: every CMP id is below it.
    int (*recordCount)(void* owner);
    // The description's unit of the record with that CMP id; null when the
    // id has no record, its description id is negative or the patient
    // manager has no such description.
    _VESOVariableBasicUnit_t* (*recordUnit)(void* owner, int cmpId);
    // The value and its two control words {flag, mode word}: 0 or -1.
    int (*read)(void* owner, int cmpId, float* value, int32_t control[2]);
    // Writes the value with the control words {flag, mode word}: 0 or -1.
    int (*write)(void* owner, int cmpId, float value, int32_t flag, int32_t mode);
    // Holds the value from outside (flag 2) with the mode word: 0 or -1.
    int (*hold)(void* owner, int cmpId, float value, int32_t mode);
    // What the list is of, for the warnings of a value refused or held (a
    // text such as `scenario 3 "Name"`); null: "a saved list".
    const char* origin;
};

// The names that loading never writes, in the order the system lists them.
extern const char* const veso_cmp_unloaded_names[];
extern const int veso_cmp_unloaded_name_count;

// 1 when loading must not write the name into a patient in the given
// state: a name of the table, but LABOR_PAUSED only once the patient was
// started (state above 3).
int isVESOCMPUnloadedName(const char* name, int patientState);

// Loads a list of cmp_saved_variable into the patient: 0, or -1 for a null
// or unusable argument and when a record cannot be made or found (the
// elements before stay loaded).
int _loadVESOCoreManagerPatientData(const cmp_saved_data_ops* ops, varray* list);

// Appends the patient's core-service variables whose saved flag is set:
// 0, or -1 for a null or unusable argument.
int _saveCoreManagerPatientData(const cmp_saved_data_ops* ops, varray* list);

struct patient;

// Appends the patient's kept variables, the "patient" member of the
// snapshot document, in CMP-id order; model is the patient's model patient,
// whose drugs are left out. 0, or -1 for a null or unusable argument.
int collectVESOCMPKeptVariables(const cmp_saved_data_ops* ops, patient* model, varray* list);
