// Set-up of the variable map and the lookups of the variable directories.
//
// The map is the static table of VariableMapTable.cpp, numbered in table
// order and then sorted by name in place, exactly once; afterwards it is
// only read. A directory's three indices (name, alias, index) are sorted
// arrays of {key, position} built at the first lookup that needs them.
// That first build runs under one process-wide mutex and is published with
// release order, so several threads may make their first lookups at once;
// lookups after it take no lock and never allocate.
#include "VESODataIdentifier.h"

#include "CSLog.h"
#include "VESOMisc.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

// Turns names, aliases and numeric indices into map rows or directory units by binary search, and
// hands back pointers into the tables themselves, not copies. A directory lookup checks its input,
// gets the fitting sorted array from indexOf, searches it with bsearchonly and follows the entry's
// position back to the unit, so the units array keeps its own order. The two converters between
// names, indices and aliases sit on top of these lookups. The sorted arrays are snapshots: after a
// directory's units or count change, recreateVESODataIdentifierIndices must run before the next
// lookup.
_VESOVariableIdentifier_t* veso_variable_map = nullptr;
// Stays 0, with the map pointer null, until createVESOVariableMap has run, so code that reads the
// two globals directly must call that first.
int veso_total_variablemap = 0;

// Guards the numbering and the sort together. A second run would number the rows by their sorted
// places and so change every identifier that was not already in name order.
static std::once_flag gMapOnce;
// Held while a directory index is built or rebuilt. It is not recursive, so a build function must
// not itself make a lookup that could need a missing index: the thread would wait for itself.
static std::mutex gIndexBuildMutex;

// May be called any number of times and from several threads: the first call does the work, calls
// made meanwhile wait for it to finish, and later ones pass straight through. The result is 0 in
// each case.
int createVESOVariableMap()
{
    // call_once also makes the sorted rows and both globals visible to each thread that returns
    // from it, so readers need no lock of their own afterwards.
    std::call_once(gMapOnce, [] {
        // Numbering comes before the sort, so an identifier tells the row's place in the source
        // table, counted from 1, and not its place in the sorted map. The first row written gets 1
        // and keeps it wherever the sort moves it; adding a row in the middle of the table shifts
        // the identifiers of those after it.
        for (int i = 0; i < VESO_VARIABLE_MAP_ROWS; i++)
            veso_variable_map_lork[i].identifier = i + 1;
        // The sort moves whole rows within the array. A pointer to a row taken before this point
        // may therefore point at a different variable afterwards.
        std::sort(veso_variable_map_lork, veso_variable_map_lork + VESO_VARIABLE_MAP_ROWS,
                  [](const _VESOVariableIdentifier_t& a, const _VESOVariableIdentifier_t& b) {
                      // The binary search compares with strcmp as well. The two orders must stay
                      // the same, or names that are in the map would not be found.
                      return std::strcmp(a.name, b.name) < 0;
                  });
        // The globals are set only after the sort, so they do not lead to a half-sorted map.
        veso_variable_map = veso_variable_map_lork;
        veso_total_variablemap = VESO_VARIABLE_MAP_ROWS;
    });
    return 0;
}

// A key of 32 characters or more can equal no stored name.
static bool fitsName(const char* key)
{
    // strnlen stops after VESO_VARIABLE_NAME_SIZE characters, so an overlong key is not read to
    // its end. With the size of 32 a key of 31 characters passes, since it leaves room for the
    // terminator, and one of 32 is refused.
    return strnlen(key, VESO_VARIABLE_NAME_SIZE) < VESO_VARIABLE_NAME_SIZE;
}

// The key comes first and the array element second, and the sign must follow that order: negative
// means the key sorts before the row. Swapping the two would send the search the wrong way.
static int compareNameWithRow(const void* key, const void* element)
{
    return std::strcmp((const char*)key, ((const _VESOVariableIdentifier_t*)element)->name);
}

// The result points into the shared map, so the caller must not free it or change its name, which
// would break the sort order for later searches. Null stands for a null name, an overlong one and
// an unknown one alike.
_VESOVariableIdentifier_t* findVariableIdentiferInVESOVariableMap(const char* name)
{
    if (name == nullptr)
        return nullptr;
    // Must come before the globals are read: on the first call the map pointer is still null and
    // the count 0.
    createVESOVariableMap();
    if (!fitsName(name))
        return nullptr;
    int position = -1;
    // A non-zero result is taken as not found; on zero, position holds the row's place in the
    // sorted map.
    if (bsearchonly(name, veso_variable_map, veso_total_variablemap, sizeof(_VESOVariableIdentifier_t),
                    &position, compareNameWithRow) != 0)
        return nullptr;
    return &veso_variable_map[position];
}

// A unit tied to a map row goes by that row's name, and a unit without one goes by its alias. Such
// a unit is therefore found under the same key by name and by alias.
static const char* unitName(const _VESOVariableBasicUnit_t* u)
{
    return u->row != nullptr ? u->row->name : u->alias;
}

// Copies each unit's key next to the unit's position and then sorts the copies, leaving d->units
// untouched. Units named B and A give {B, 0} and {A, 1}, sorted to {A, 1} and {B, 0}, so a hit on
// A still leads to units[1]. The caller must have made sure that count is at least 1 and units is
// not null, and it takes over the array.
static veso_dataidentifier_nameentry* buildNameIndex(const veso_dataidentifier* d, bool byAlias)
{
    // Allocated with malloc because recreateVESODataIdentifierIndices releases it with free; the
    // two must change together.
    auto* index = (veso_dataidentifier_nameentry*)std::malloc(sizeof(veso_dataidentifier_nameentry) *
                                                              (size_t)d->count);
    if (index == nullptr)
        return nullptr;
    for (int i = 0; i < d->count; i++) {
        const _VESOVariableBasicUnit_t* u = &d->units[i];
        // The key is a copy, so a later change to a row's name or a unit's alias does not reach
        // the index until it is rebuilt.
        copyVariableName(index[i].name, byAlias ? u->alias : unitName(u));
        // The position is recorded before the sort, as it is the only link from a sorted entry
        // back to its unit.
        index[i].position = i;
    }
    // std::sort does not keep equal keys in their first order, so when two units share a name or
    // an alias, nothing here fixes which of them a lookup returns.
    std::sort(index, index + d->count,
              [](const veso_dataidentifier_nameentry& a, const veso_dataidentifier_nameentry& b) {
                  return std::strcmp(a.name, b.name) < 0;
              });
    return index;
}

// Works as buildNameIndex does, with the units' numeric index as the key: units with index 7 and 3
// give {7, 0} and {3, 1}, sorted to {3, 1} and {7, 0}. The numbers may have gaps and need not
// follow the order of the units.
static veso_dataidentifier_indexentry* buildIndexIndex(const veso_dataidentifier* d)
{
    auto* index = (veso_dataidentifier_indexentry*)std::malloc(sizeof(veso_dataidentifier_indexentry) *
                                                               (size_t)d->count);
    if (index == nullptr)
        return nullptr;
    for (int i = 0; i < d->count; i++) {
        index[i].index = d->units[i].index;
        index[i].position = i;
    }
    // Must be the ascending order that compareKeyWithIndexEntry assumes.
    std::sort(index, index + d->count,
              [](const veso_dataidentifier_indexentry& a, const veso_dataidentifier_indexentry& b) {
                  return a.index < b.index;
              });
    return index;
}

// The index in field, built under the guard when it is still missing. A
// failed allocation leaves it missing, to be tried at the next lookup.
template <typename E, typename Build>
static E* indexOf(E*& field, Build build)
{
    // The acquire load pairs with the release store of the finished index: a thread that sees the
    // pointer also sees the sorted entries behind it. With a weaker load it could search entries
    // not yet visible to it. The field is a plain pointer, so accesses that may meet other threads
    // go through atomic_ref.
    E* index = std::atomic_ref<E*>(field).load(std::memory_order_acquire);
    if (index != nullptr)
        return index;
    // From here on only one thread at a time can build, while threads that find an index already
    // there returned above without waiting.
    std::lock_guard<std::mutex> guard(gIndexBuildMutex);
    // Looks again, because another thread may have built the index while this one waited for the
    // mutex. Without this second look the array would be built twice and the first one lost,
    // though other threads may be using it. Relaxed order is enough, since the stores to the field
    // are made under the same mutex.
    index = std::atomic_ref<E*>(field).load(std::memory_order_relaxed);
    if (index == nullptr) {
        index = build();
        // Stored only when the build is complete. field is a reference to the directory's own
        // pointer, so the index stays with the directory for later lookups.
        std::atomic_ref<E*>(field).store(index, std::memory_order_release);
    }
    return index;
}

// Keeps a count below 1 away from the build functions: 0 would leave nothing to search, and a
// negative count cast to size_t would ask malloc for an enormous block.
static bool usable(const veso_dataidentifier* d)
{
    return d != nullptr && d->count >= 1 && d->units != nullptr;
}

// Must agree with the strcmp order in buildNameIndex, and serves the name and the alias index
// alike, as both have the same entry type.
static int compareKeyWithNameEntry(const void* key, const void* element)
{
    return std::strcmp((const char*)key, ((const veso_dataidentifier_nameentry*)element)->name);
}

static int compareKeyWithIndexEntry(const void* key, const void* element)
{
    int a = *(const int*)key;
    int b = ((const veso_dataidentifier_indexentry*)element)->index;
    // Compared rather than subtracted, because a - b can overflow an int when the two lie far
    // apart, such as 2000000000 and -2000000000, and the sign would then mean nothing.
    return a < b ? -1 : (a > b ? 1 : 0);
}

// position comes from an index entry, recorded when that index was built. If count has become
// smaller since, the entry may lie past the end of the units, and the lookup then ends in null
// rather than in a unit outside the directory.
static _VESOVariableBasicUnit_t* unitAt(veso_dataidentifier* d, int position)
{
    if (position < 0 || position >= d->count)
        return nullptr;
    return &d->units[position];
}

// The common path of the name and alias lookups; byAlias picks both the field and the keys it is
// filled with. The two choices must go together, or alias keys would be stored as the name index
// and stay there for later lookups.
static _VESOVariableBasicUnit_t* findByNameIndex(veso_dataidentifier* d, const char* key, bool byAlias)
{
    // Refusing bad input first means that a null or overlong key does not set off the building of
    // an index.
    if (!usable(d) || key == nullptr || !fitsName(key))
        return nullptr;
    // Both branches are pointer fields of the same type, so the expression stands for the field
    // itself and indexOf can store the new index in the directory.
    veso_dataidentifier_nameentry* index =
        indexOf(byAlias ? d->aliasIndex : d->nameIndex, [d, byAlias] { return buildNameIndex(d, byAlias); });
    // Null here means that the allocation failed. The caller gets the same null as for an unknown
    // key and cannot tell the two apart.
    if (index == nullptr)
        return nullptr;
    int found = -1;
    if (bsearchonly(key, index, d->count, sizeof(*index), &found, compareKeyWithNameEntry) != 0)
        return nullptr;
    // found is a place in the sorted index, not in the units; the entry's position must be
    // followed to reach the unit.
    return unitAt(d, index[found].position);
}

// Matches what unitName gives, the map row's name where the unit has a row, so an alias that
// differs from that name is not found here.
_VESOVariableBasicUnit_t* getVariableUnitByName(veso_dataidentifier* d, const char* name)
{
    return findByNameIndex(d, name, false);
}

// Compares with the alias alone, even for a unit that has a map row.
_VESOVariableBasicUnit_t* getVariableUnitByAlias(veso_dataidentifier* d, const char* alias)
{
    return findByNameIndex(d, alias, true);
}

// index is the number the unit carries, not its place in the units array. Negative numbers are
// refused before the search, so a unit that carries one cannot be reached this way.
_VESOVariableBasicUnit_t* getVariableUnitByIndex(veso_dataidentifier* d, int index)
{
    if (!usable(d) || index < 0)
        return nullptr;
    // Built at the first call for this directory, separately from the name and alias indices, so a
    // directory asked only by number does not pay for those.
    veso_dataidentifier_indexentry* table = indexOf(d->indexIndex, [d] { return buildIndexIndex(d); });
    if (table == nullptr)
        return nullptr;
    int found = -1;
    // The key is passed by address, as compareKeyWithIndexEntry reads an int through it.
    if (bsearchonly(&index, table, d->count, sizeof(*table), &found, compareKeyWithIndexEntry) != 0)
        return nullptr;
    return unitAt(d, table[found].position);
}

// Returns -1 both for null arguments and for a name that is not in the directory; only the null
// arguments are logged, so a caller may probe for a name without filling the log.
int variableNameToIndex(veso_dataidentifier* d, const char* name)
{
    if (d == nullptr || name == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    _VESOVariableBasicUnit_t* u = getVariableUnitByName(d, name);
    return u != nullptr ? u->index : -1;
}

// length is read and written: it must come in as 1 or more, and on success it becomes the alias's
// length without the terminator, 2 for an alias "HR". A caller that uses one variable for several
// calls must set it anew each time. When the result is -1 it is left as it was.
int variableIndexToAlias(veso_dataidentifier* d, int index, char* buffer, int* length)
{
    if (d == nullptr || buffer == nullptr || length == nullptr || *length < 1) {
        VESO_WARN_INVALID();
        return -1;
    }
    _VESOVariableBasicUnit_t* u = getVariableUnitByIndex(d, index);
    if (u == nullptr) {
        VESO_LOG(WARNING) << "Unknown variable alias " << index;
        return -1;
    }
    // Bounded by the name size, so the count does not run past that many characters.
    int aliasLength = (int)strnlen(u->alias, VESO_VARIABLE_NAME_SIZE);
    if (aliasLength > *length) {
        std::memcpy(buffer, u->alias, (size_t)*length);
        return -1;
    }
    std::memcpy(buffer, u->alias, (size_t)aliasLength);
    buffer[aliasLength] = '\0';
    *length = aliasLength;
    return 0;
}

// Drops the three indices and builds them afresh from the current units, at once rather than at
// the next lookup. The lookups search without a lock, so none may run on this directory during the
// call. The three fields must each be null or hold an array from malloc.
int recreateVESODataIdentifierIndices(veso_dataidentifier* d)
{
    if (d == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // An empty directory is turned away before anything is freed, so its old indices stay
    // allocated, and the lookups refuse it through usable.
    if (d->count < 1)
        return -1;
    // The same mutex as in indexOf, so a rebuild and a first build cannot write the same field at
    // once.
    std::lock_guard<std::mutex> guard(gIndexBuildMutex);
    // free accepts null, so a directory that has not been searched yet, or has only some of its
    // indices, needs no special case.
    std::free(d->nameIndex);
    std::free(d->aliasIndex);
    std::free(d->indexIndex);
    // A null units array builds nothing; the lookups refuse it anyway.
    bool units = d->units != nullptr;
    // A build that runs out of memory stores null here, which is the state of an index not yet
    // built, so the next lookup that needs it tries again.
    std::atomic_ref(d->nameIndex).store(units ? buildNameIndex(d, false) : nullptr, std::memory_order_release);
    std::atomic_ref(d->aliasIndex).store(units ? buildNameIndex(d, true) : nullptr, std::memory_order_release);
    std::atomic_ref(d->indexIndex).store(units ? buildIndexIndex(d) : nullptr, std::memory_order_release);
    // Reached whether or not the three builds got their memory, so 0 says that the old indices are
    // gone and not that new ones exist.
    return 0;
}
