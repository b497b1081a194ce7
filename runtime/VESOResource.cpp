// The id allocator vesouniqueidarray and the resource array vesorcarray,
// the server's standard registry: elements addressed by small dense ids,
// found by key through an optional sorted index of key records.
//
// Invariants: an id is in use exactly when its record's first int32 equals
// the id; every id in use has an element slot; with a comparator every
// keyed resource has exactly one key record in the index.
#include "VESOMisc.h"

#include "CSLog.h"
#include "VESOThread.h"

#include <cstdlib>
#include <cstring>

// Records lie back to back in a byte buffer at whatever size the caller chose, so an id may start
// at an unaligned address. Copying its bytes avoids a misaligned int32 read.
static inline int32_t recordId(const void* record)
{
    int32_t id;
    std::memcpy(&id, record, sizeof(id));
    return id;
}

static inline void setRecordId(void* record, int32_t id)
{
    std::memcpy(record, &id, sizeof(id));
}

// Sets up an allocator whose ids are positions in the records array. It starts with initial
// records, grows by step and never hands out more than maximum ids.
int initUniqueIDArray(vesouniqueidarray* a, int initial, int step, int maximum, int recordSize)
{
    if (a == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (maximum < initial)
        return -1;
    // The first four bytes of a record hold its id, so a smaller record could not carry one.
    if (recordSize < 4)
        recordSize = 4;
    // A fixed pool must be exactly as large as its maximum.
    if (maximum != initial && step == 0)
        return -1;
    a->maximum = maximum;
    if (initVESOArray(&a->records, initial, step, (unsigned int)recordSize) != 0)
        return -1;
    a->create = createUniqueID;
    a->recycle = recycleUniqueID;
    a->getInfo = getUniqueIDInfo;
    a->setInfo = setUniqueIDInfo;
    a->getSize = getUniqueIDArraySize;
    return 0;
}

int destroyUniqueIDArray(vesouniqueidarray* a)
{
    if (a == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    deleteVArray(&a->records);
    a->create = nullptr;
    a->recycle = nullptr;
    a->getInfo = nullptr;
    a->setInfo = nullptr;
    return 0;
}

// Hands out unused positions first and reuses recycled ids only once the count has reached
// maximum. With maximum 4 and ids 0, 1, 2 handed out, recycling 1 still makes the next call return
// 3; the call after that scans and returns 1. When no id is free the result is -1.
int createUniqueID(vesouniqueidarray* a)
{
    if (a == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    varray* r = &a->records;
    int n = r->count;
    if (n < a->maximum) {
        void* fresh = std::calloc(1, (size_t)r->elementSize);
        if (fresh == nullptr) {
            VESO_LOG(ERROR) << "Error while allocating memory";
            return -1;
        }
        setRecordId(fresh, n);
        int rc = r->add(r, -1, fresh);
        std::free(fresh);
        if (rc != 0) {
            VESO_LOG(ERROR) << "Error while allocating memory";
            return -1;
        }
        return n;
    }
    for (int id = 0; id < n; id++) {
        char* record = r->data + (size_t)id * r->elementSize;
        if (recordId(record) < 0) {
            // Only the id is rewritten. The rest of the record keeps the bytes of its earlier use,
            // which removeOwnKey has to allow for.
            setRecordId(record, id);
            return id;
        }
    }
    return -1;
}

// Marks the record free by storing -1 as its id. The look-up accepts ids in use only, so recycling
// the same id twice fails the second time.
int recycleUniqueID(vesouniqueidarray* a, int id)
{
    void* record = getUniqueIDInfo(a, id);
    if (record == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    setRecordId(record, -1);
    return 0;
}

void* getUniqueIDInfo(vesouniqueidarray* a, int id)
{
    // Negative ids are turned away before the comparison below, because a recycled record holds -1
    // and would equal an id of -1.
    if (a == nullptr || id < 0)
        return nullptr;
    void* record = getFromVArray(&a->records, id);
    if (record == nullptr || recordId(record) != id)
        return nullptr;
    return record;
}

// The new record must already carry the same id as the stored one, so a caller cannot change an id
// through this call. The full record size is read from the caller's buffer, which must be at least
// that large.
int setUniqueIDInfo(vesouniqueidarray* a, int id, void* record)
{
    if (a == nullptr || record == nullptr || id < 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    void* current = getFromVArray(&a->records, id);
    if (current == nullptr || recordId(current) != recordId(record)) {
        VESO_WARN_INVALID();
        return -1;
    }
    std::memmove(current, record, (size_t)a->records.elementSize);
    return 0;
}

// Counts recycled records too, so this is the bound for walking ids, not the number in use.
int getUniqueIDArraySize(vesouniqueidarray* a)
{
    return a == nullptr ? -1 : a->records.count;
}

// ---- resource array ----

int initVESOResourceArray(vesorcarray* a, int initial, int step, int maximum, int keySize,
                          int elementSize, veso_compare_fn compare)
{
    if (a == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (initial < 1 || step < 0 || maximum < 1 || keySize < 4 || elementSize < 1)
        return -1;
    // Arguments are checked before this point, so a refused call leaves the structure untouched.
    std::memset(a, 0, sizeof(*a));
    a->initial = initial;
    a->step = step;
    a->maximum = maximum;
    a->keySize = keySize;
    a->elementSize = elementSize;
    // A pool either grows by step from initial up to maximum, or is fixed
    // at initial ids.
    if (step == 0)
        a->maximum = initial;
    // Both adjustments give initUniqueIDArray sizes it accepts. Step 0 with initial 256 and
    // maximum 1000 becomes a fixed pool of 256; initial 10 with step 5 and maximum 8 becomes a
    // fixed pool of 10.
    if (initial > a->maximum) {
        a->step = 0;
        a->maximum = initial;
    }
    if (initUniqueIDArray(&a->ids, a->initial, a->step, a->maximum, keySize) != 0)
        return -1;
    if (initVESOArray(&a->elements, a->initial, a->step, (unsigned int)elementSize) != 0) {
        destroyUniqueIDArray(&a->ids);
        return -1;
    }
    // Without a comparator the index is still initialised, with no room, so that its count can be
    // read and it can be deleted like a used one.
    int rc = compare != nullptr ? initVESOSortedArray(&a->keys, a->initial, a->step, keySize, compare)
                                : initVESOSortedArray(&a->keys, 0, 0, keySize, nullptr);
    if (rc != 0) {
        destroyUniqueIDArray(&a->ids);
        deleteVArray(&a->elements);
        return -1;
    }
    a->mutex = nullptr;
    a->acquire = acquireVESOResource;
    a->locate = locateVESOResource;
    a->release = releaseVESOResource;
    a->get = getVESOResource;
    a->set = setVESOResource;
    a->setKey = setVESOResourceKey;
    a->setLock = setVESOResourceArrayLock;
    a->lock = lockVESOResourceArray;
    a->unlock = unlockVESOResourceArray;
    a->getSize = getVESOResourceArraySize;
    a->getInuseSize = getVESOResourceArrayInuseSize;
    a->getAll = getAllVESOResource;
    a->compare = compare;
    return 0;
}

// The mutex is only detached here; its owner destroys it afterwards, as destroyServiceProvider
// does. No lock is taken, so no other thread may still be using the array. Clearing the method
// pointers lets callers test acquire to see whether the array is set up.
int destroyVESOResourceArray(vesorcarray* a)
{
    if (a == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    a->initial = a->step = a->maximum = a->keySize = a->elementSize = 0;
    deleteVArray(&a->elements);
    destroyUniqueIDArray(&a->ids);
    deleteVSortedArray(&a->keys);
    a->mutex = nullptr;
    a->compare = nullptr;
    a->acquire = nullptr;
    a->locate = nullptr;
    a->release = nullptr;
    a->get = nullptr;
    a->set = nullptr;
    a->setKey = nullptr;
    a->setLock = nullptr;
    a->lock = nullptr;
    a->unlock = nullptr;
    a->getSize = nullptr;
    a->getInuseSize = nullptr;
    a->getAll = nullptr;
    return 0;
}

int lockVESOResourceArray(vesorcarray* a)
{
    if (a == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // An array without a mutex reports success, so the same code path serves locked and unlocked
    // arrays.
    return a->mutex == nullptr ? 0 : lockVESOMutex(a->mutex);
}

int unlockVESOResourceArray(vesorcarray* a)
{
    if (a == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return a->mutex == nullptr ? 0 : unlockVESOMutex(a->mutex);
}

// The mutex must be recursive: setVESOResourceKey calls locateVESOResource while already holding
// it, and callers also wrap several operations in one lock.
int setVESOResourceArrayLock(vesorcarray* a, pthread_mutex_t* m)
{
    if (a == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    a->mutex = m;
    return 0;
}

// Takes an id, makes sure it has an element slot, then stores and indexes the key. Each failing
// step recycles the id. The caller's key buffer is written to, since its first int32 receives the
// id, and it must span keySize bytes. A null key gives an id that is absent from the index until
// setVESOResourceKey names it.
int acquireVESOResource(vesorcarray* a, void* key)
{
    if (a == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (key != nullptr && a->compare == nullptr) {
        VESO_LOG(WARNING) << "!!!!!!!!!!! acquireVESOResource just didn't do anything!";
        return -1;
    }
    lockVESOResourceArray(a);
    int id = createUniqueID(&a->ids);
    if (id < 0) {
        unlockVESOResourceArray(a);
        return -1;
    }
    // A recycled id below the element count already has its slot, so nothing is added for it.
    if (id >= a->elements.count && a->elements.add(&a->elements, -1, nullptr) != 0) {
        recycleUniqueID(&a->ids, id);
        unlockVESOResourceArray(a);
        return -1;
    }
    if (key != nullptr) {
        setRecordId(key, id);
        if (setUniqueIDInfo(&a->ids, id, key) != 0 || a->keys.add(&a->keys, key) != 0) {
            recycleUniqueID(&a->ids, id);
            unlockVESOResourceArray(a);
            return -1;
        }
    }
    unlockVESOResourceArray(a);
    return id;
}

int locateVESOResource(vesorcarray* a, const void* key)
{
    if (a == nullptr || key == nullptr || a->compare == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    lockVESOResourceArray(a);
    int id = -1;
    // The id comes from the index record that was found, not from the key passed in. A caller may
    // leave the key's id field at 0 when the comparator ignores it.
    void* record = getFromVSortedArray(&a->keys, key);
    if (record != nullptr)
        id = recordId(record);
    unlockVESOResourceArray(a);
    return id;
}

// Removes the id's key from the index. An id acquired without a key keeps
// the key fields of its earlier use, which may now be another id's key, so
// only a key record that carries this id is removed.
static void removeOwnKey(vesorcarray* a, const void* record)
{
    if (a->keys.array.count == 0)
        return;
    // Example: id 3 had key 7 and was released, id 5 then took key 7, and id 3 came back without a
    // key. Record 3 still reads 7, but the index entry carries 5, so it stays.
    const void* keyed = getFromVSortedArray(&a->keys, record);
    if (keyed != nullptr && recordId(keyed) == recordId(record))
        removeFromVSortedArray(&a->keys, record);
}

int releaseVESOResource(vesorcarray* a, int id)
{
    if (a == nullptr || id < 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    lockVESOResourceArray(a);
    if (a->keys.array.count > 0 && a->compare == nullptr) {
        unlockVESOResourceArray(a);
        VESO_LOG(WARNING) << "!!!!!!!!!!! releaseVESOResource just didn't do anything!";
        return -1;
    }
    void* record = getUniqueIDInfo(&a->ids, id);
    if (record == nullptr) {
        unlockVESOResourceArray(a);
        return -1;
    }
    // This must precede the recycling below, which overwrites the id that removeOwnKey compares.
    removeOwnKey(a, record);
    void* element = getFromVArray(&a->elements, id);
    // Zeroing the slot keeps the next holder of a reused id from seeing this one's data.
    if (element != nullptr)
        std::memset(element, 0, (size_t)a->elementSize);
    int recycled = recycleUniqueID(&a->ids, id);
    unlockVESOResourceArray(a);
    return (element != nullptr && recycled == 0) ? 0 : -1;
}

// A released id gives null although its slot still exists. No lock is taken, so callers sharing
// the array between threads hold it around this call and their use of the pointer.
void* getVESOResource(vesorcarray* a, int id)
{
    if (a == nullptr || id < 0 || getUniqueIDInfo(&a->ids, id) == nullptr)
        return nullptr;
    return getFromVArray(&a->elements, id);
}

int setVESOResource(vesorcarray* a, int id, const void* element)
{
    void* slot = getVESOResource(a, id);
    if (slot == nullptr || element == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // Copies elementSize bytes from the address given. For an array of pointers the caller
    // therefore passes the address of the pointer, as addVESOServiceArrayService does.
    std::memmove(slot, element, (size_t)a->elementSize);
    return 0;
}

int setVESOResourceKey(vesorcarray* a, int id, void* key)
{
    if (a == nullptr || key == nullptr || id < 0 || a->compare == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    lockVESOResourceArray(a);
    // A key held by another id is refused, while setting an id's own key again is allowed.
    int holder = locateVESOResource(a, key);
    if (holder >= 0 && holder != id) {
        unlockVESOResourceArray(a);
        return -1;
    }
    void* record = getUniqueIDInfo(&a->ids, id);
    if (record == nullptr) {
        unlockVESOResourceArray(a);
        VESO_WARN_INVALID();
        return -1;
    }
    // The old index entry is found through the key still in the record, so it must go before the
    // new key overwrites it.
    removeOwnKey(a, record);
    std::memmove(record, key, (size_t)a->keySize);
    // The copy also brought over the caller's first int32, which need not be this id. It is
    // restored before the record enters the index, because look-ups return that field.
    setRecordId(record, id);
    int rc = a->keys.add(&a->keys, record);
    unlockVESOResourceArray(a);
    return rc;
}

int getVESOResourceArraySize(vesorcarray* a)
{
    if (a == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return a->ids.records.count;
}

// Checks every record on each call, so the cost grows with the ids handed out. With five handed
// out and two released it returns 3.
int getVESOResourceArrayInuseSize(vesorcarray* a)
{
    if (a == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    lockVESOResourceArray(a);
    int inUse = 0;
    for (int id = 0; id < a->ids.records.count; id++)
        if (getUniqueIDInfo(&a->ids, id) != nullptr)
            inUse++;
    unlockVESOResourceArray(a);
    return inUse;
}

// Elements lie in id order and released slots are included, so a caller walking them needs
// getVESOResource to tell which ids are in use.
void* getAllVESOResource(vesorcarray* a)
{
    return a == nullptr ? nullptr : a->elements.data;
}
