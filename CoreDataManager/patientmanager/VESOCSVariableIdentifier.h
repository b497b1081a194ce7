// The core service's variables: one identifier and unit record for every
// row of the variable map and for every drug of the system's drug
// configuration. The units carry what the core service adds to a map row:
// the class word, limits, the dead-band of publication on change, and the
// saved and keep flags read by patient saving and the snapshot writer.
#pragma once

#include "VESODataIdentifier.h"
#include "VESOMisc.h"

#include <cstdint>
#include <cstring>

#define VESO_LIMIT_DEADBAND 0x4
#define VESO_CSDRUG_CAPACITY 512

// The unit record's free words, as the core service uses them: aux0 is the
// class word, aux1 holds the dead-band's float32 bits, and aux2's first two
// bytes are the spare flag and the keep flag (its last two are reserved).
inline int32_t getVariableUnitClass(const _VESOVariableBasicUnit_t* u) { return u->aux0; }
inline void setVariableUnitClass(_VESOVariableBasicUnit_t* u, int32_t c) { u->aux0 = c; }

inline float getVariableUnitDeadband(const _VESOVariableBasicUnit_t* u)
{
    float f;
    std::memcpy(&f, &u->aux1, sizeof f);
    return f;
}
inline void setVariableUnitDeadband(_VESOVariableBasicUnit_t* u, float f) { std::memcpy(&u->aux1, &f, sizeof f); }

inline uint8_t getVariableUnitSpareFlag(const _VESOVariableBasicUnit_t* u) { return ((const uint8_t*)&u->aux2)[0]; }
inline uint8_t getVariableUnitKeepFlag(const _VESOVariableBasicUnit_t* u) { return ((const uint8_t*)&u->aux2)[1]; }
inline void setVariableUnitFlags(_VESOVariableBasicUnit_t* u, uint8_t spare, uint8_t keep)
{
    uint8_t bytes[4] = {spare, keep, 0, 0};
    std::memcpy(&u->aux2, bytes, sizeof bytes);
}

// One row of the built-in corrections of the default units. Rows set no
// minimum or maximum and clear the saved flag.
struct veso_csvariable_patch {
    const char* alias;
    int32_t variableClass;
    uint8_t limits;
    float deadband;
    uint8_t spare;
    uint8_t keep;
};

#define VESO_CSVARIABLE_EXACTPATCH_ROWS 58
#define VESO_CSVARIABLE_FUZZYPATCH_ROWS 3
extern const veso_csvariable_patch veso_csvariable_basicunit_exactpatch[VESO_CSVARIABLE_EXACTPATCH_ROWS];
extern const veso_csvariable_patch veso_csvariable_basicunit_fuzzypatch[VESO_CSVARIABLE_FUZZYPATCH_ROWS];

extern int veso_total_csvariable;
extern _VESOVariableIdentifier_t* veso_csvariable_identifier;
extern _VESOVariableBasicUnit_t* veso_csvariable_basicunit;
extern veso_dataidentifier veso_coreservice_dataidentifier;

extern varray veso_csdrug_identifer_arr;
extern _VESOVariableIdentifier_t* veso_csdrug_identifier;
extern int veso_total_csdrug;
extern varray veso_csdrug_basicunit_arr;
extern _VESOVariableBasicUnit_t* veso_csdrug_basicunit;
extern veso_dataidentifier veso_coreservice_drugidentifier;

// Both 0 or -1.
int setupCSVariableIdentifiers();
int setupCSVariableBasicUnit();

// Lookups never log; null for a null argument or when nothing matches. The
// core-service units are searched first, the drug units second.
_VESOVariableBasicUnit_t* getCSVariableBasicUnit(const char* name);
_VESOVariableBasicUnit_t* getCSVariableBasicUnitByAlias(const char* alias);

// Builds the drug identifiers and units on the first call, extends them by
// the names of drugNames (a varray of 32-byte names) not yet known on later
// calls.
int addCSDrugVariableIdentifiers(varray* drugNames);

// Builds (rebuild 0) or rebuilds (rebuild 1) the drug units from the drug
// identifiers; called with the tables' lock held.
int setupCSDrugVariableBasicUnit(int rebuild);
