// The physiology engine's directory of its 1270 model variables: for each
// data-block index its alias (the models' name), its name towards the rest
// of the system (joined to the variable map), its limits and its stored
// mark; one directory for the whole engine and one per patient type, so a
// type can have limits of its own. Also the name pairs and the couple table
// that copies a patient's starting values between related variables.
#pragma once

#include "ModelTypes.h"
#include "VESODataIdentifier.h"

#include <cstdint>

namespace com_zir {
namespace model {

#define VESO_MODEL_VARIABLES 1270 // indices 1 .. 1270; index 0 is no variable
#define VESO_NAME_PAIRS 431
#define VESO_PEDIATRIC_PATCHES 2
#define VESO_BABY_PATCHES 4
#define VESO_VARIABLE_COUPLES 70

// Gives a variable its name where it differs from its alias, or joins it to
// the variable map under its own name.
struct veso_menamepair {
    char name[VESO_VARIABLE_NAME_SIZE];
    char alias[VESO_VARIABLE_NAME_SIZE];
};

struct veso_variablecouple {
    int32_t destination; // data-block index that takes the value
    int32_t source;
};

extern const int veso_total_modelvariable;

extern _VESOVariableBasicUnit_t veso_modelvariable_basicunit_generic[VESO_MODEL_VARIABLES];
extern veso_menamepair veso_extra_menamepair[VESO_NAME_PAIRS]; // sorted by alias at set-up
extern const _VESOVariableBasicUnit_t veso_modelvariable_basicunit_pedpatch[VESO_PEDIATRIC_PATCHES];
extern const _VESOVariableBasicUnit_t veso_modelvariable_basicunit_babypatch[VESO_BABY_PATCHES];
extern const veso_variablecouple veso_modelvariable_couple[VESO_VARIABLE_COUPLES];

// Built by the two set-up functions; row i belongs to generic unit i.
extern _VESOVariableIdentifier_t* veso_modelvariable_identifier;
extern veso_dataidentifier veso_modelengine_dataidentifier_generic;
extern _VESOVariableBasicUnit_t* veso_modelvariable_basicunit[VESO_PATIENT_TYPES];
extern veso_dataidentifier veso_modelengine_dataidentifier[VESO_PATIENT_TYPES];

// Server start-up calls these once, in this order; a repeated call finds
// the work done and returns 0.
int setupModelVariableIdentifiers();
int setupModelVariableBasicUnit();

const veso_menamepair* meVariableNameToAlias(const char* alias);
int meVariableNameToIndex(const char* name);
int meVariableIndexToAlias(int index, char* buffer, int* length);

_VESOVariableBasicUnit_t* getMEVariableBasicUnit(VESOPatientType type, const char* name);
_VESOVariableBasicUnit_t* getMEVariableBasicUnitByAlias(VESOPatientType type, const char* alias);
_VESOVariableBasicUnit_t* getMEVariableBasicUnitByIndex(VESOPatientType type, int index);

// The value clamped to the variable's limits for the patient type; NaN and
// variables without limits pass unchanged.
float validateMEVariableValue(VESOPatientType type, int index, float value);

// The outside-value gate (gateVESOOutsideValue) for the variable at a
// data-block index of a patient of the type: its row found by the
// variable's name, its catalogue unit by the type.
int gateMEOutsideValue(VESOPatientType type, int index, float* value);

} // namespace model
} // namespace com_zir
