// The engine variables: the fixed table of the 636 variables the simulation
// engine knows (patient values it trades with the core service and the
// manikin's hardware values), the pairs that give an engine name its
// core-service name, the identifiers built from both, and the lookups by
// name and by alias. The engine patient gives every unit one store slot in
// table order; control components and board controllers find units here.
#pragma once

#include "VESODataIdentifier.h"

#include <cstdint>
#include <cstring>

#define VESO_SEVARIABLE_UNITS 636
#define VESO_SENAMEPAIR_ROWS 305

// A variable's kind comes from its number range: bit 0x2 lets the engine
// subscribe it at the core service, bit 0x1 publish it; 0x30 lives in the
// engine only.
#define VESO_SEVARIABLE_KIND_READ 2
#define VESO_SEVARIABLE_KIND_READWRITE 3
#define VESO_SEVARIABLE_KIND_ENGINE 0x30
#define VESO_SEVARIABLE_LAST_READ 243
#define VESO_SEVARIABLE_LAST_READWRITE 321

// {model name; engine name}: the core-service name of an engine variable.
struct veso_senamepair {
    char modelName[VESO_VARIABLE_NAME_SIZE];
    char engineName[VESO_VARIABLE_NAME_SIZE];
};

// Units: index is the variable number, alias the engine name, row null
// until set-up; every flag is 0 and the default value (kept as float bits
// in aux1) is 0.0 but for a few power and volume variables that start at 1.0.
extern _VESOVariableBasicUnit_t veso_sevariable_basicunit[VESO_SEVARIABLE_UNITS];
extern veso_senamepair veso_extra_senamepair[VESO_SENAMEPAIR_ROWS];

extern _VESOVariableIdentifier_t* veso_sevariable_identifier; // null until set up
extern veso_dataidentifier veso_sengine_dataidentifier;
extern int veso_total_sevariable; // 0 until set up, then 636

inline float getSEVariableUnitDefault(const _VESOVariableBasicUnit_t* u)
{
    float f;
    std::memcpy(&f, &u->aux1, sizeof f);
    return f;
}

inline int32_t kindOfSEVariableNumber(int32_t number)
{
    if (number > VESO_SEVARIABLE_LAST_READWRITE)
        return VESO_SEVARIABLE_KIND_ENGINE;
    return number > VESO_SEVARIABLE_LAST_READ ? VESO_SEVARIABLE_KIND_READWRITE : VESO_SEVARIABLE_KIND_READ;
}

// Builds the identifiers, identifiers first and units second; both run at
// engine init and are done once, later calls return 0 and change nothing.
int setupSEVariableIdentifiers();
int setupSEVariableBasicUnit();

// Null for a null text or when nothing matches; they never log.
_VESOVariableBasicUnit_t* getSEVariableBasicUnit(const char* name);
_VESOVariableBasicUnit_t* getSEVariableBasicUnitByAlias(const char* alias);

// strcmp of the engine names.
int sortSEVariableNameAliasPair(const void* a, const void* b);
