// The variable map of exchanged variables and the variable directories.
// The map is the one list of variables that cross between the physiology
// engine, the core service, the simulation engine and the log engine: a
// name, an identifier shared by every subsystem, a kind and a preset. Each
// subsystem keeps its own directory (veso_dataidentifier) of units that tie
// a local index and alias to a map row, searchable by name, alias and index.
#pragma once

#include <cstdint>
#include <cstring>

#define VESO_VARIABLE_NAME_SIZE 32 // at most 31 characters and the terminator
#define VESO_VARIABLE_MAP_ROWS 724

struct _VESOVariableIdentifier_t {
    int32_t identifier; // -1 in the stored table, 1 .. 724 once the map is set up
    char name[VESO_VARIABLE_NAME_SIZE];
    int32_t kind; // 1, 2 or 3 in the map
    float preset;
};

struct _VESOVariableBasicUnit_t {
    int32_t index; // into the owning subsystem's value array; -1 for none
    char alias[VESO_VARIABLE_NAME_SIZE];
    _VESOVariableIdentifier_t* row; // null: the unit's name is its alias
    int32_t aux0;                   // free for the owning subsystem
    uint8_t stored;                 // 1: patient saving writes the variable out
    uint8_t limits;                 // bit 0 the minimum applies, bit 1 the maximum
    float minimum;
    float maximum;
    int32_t aux1; // free for the owning subsystem
    int32_t aux2;
};

#define VESO_LIMIT_MINIMUM 0x1
#define VESO_LIMIT_MAXIMUM 0x2

struct veso_dataidentifier_nameentry {
    char name[VESO_VARIABLE_NAME_SIZE];
    int32_t position; // the unit's place in the units array
};

struct veso_dataidentifier_indexentry {
    int32_t index;
    int32_t position;
};

// The indices are built once, at the first lookup that needs them, under a
// process-wide guard, so first lookups from several threads are safe. They
// are published with release order and read with acquire order.
struct veso_dataidentifier {
    int32_t count;
    _VESOVariableBasicUnit_t* units;              // not owned
    veso_dataidentifier_nameentry* nameIndex;     // owned; sorted by name
    veso_dataidentifier_nameentry* aliasIndex;    // owned; sorted by alias
    veso_dataidentifier_indexentry* indexIndex;   // owned; sorted by index
};

// Copies at most 31 characters of a name and always terminates it.
inline void copyVariableName(char* to, const char* from)
{
    size_t length = strnlen(from, VESO_VARIABLE_NAME_SIZE - 1);
    std::memcpy(to, from, length);
    to[length] = '\0';
}

extern _VESOVariableIdentifier_t veso_variable_map_lork[VESO_VARIABLE_MAP_ROWS];
extern _VESOVariableIdentifier_t* veso_variable_map;
extern int veso_total_variablemap; // 0 until the map is set up, then 724

// Numbers the rows 1 .. 724 in table order and sorts them by name, once;
// later calls change nothing. Always 0.
int createVESOVariableMap();

// The row with exactly that name, or null; sets the map up first.
_VESOVariableIdentifier_t* findVariableIdentiferInVESOVariableMap(const char* name);

// Lookups never log; null when nothing matches.
_VESOVariableBasicUnit_t* getVariableUnitByName(veso_dataidentifier* d, const char* name);
_VESOVariableBasicUnit_t* getVariableUnitByAlias(veso_dataidentifier* d, const char* alias);
_VESOVariableBasicUnit_t* getVariableUnitByIndex(veso_dataidentifier* d, int index);

int variableNameToIndex(veso_dataidentifier* d, const char* name);

// Copies the alias of the unit with that index into buffer and sets
// *length to its length. An alias longer than *length is cut to *length
// characters without terminator and the result is -1.
int variableIndexToAlias(veso_dataidentifier* d, int index, char* buffer, int* length);

// Rebuilds the three indices after the owner changed the units. It frees
// the indices that lookups read, so the owner calls it only while no other
// thread looks up in the directory.
int recreateVESODataIdentifierIndices(veso_dataidentifier* d);
