// The two patient value stores share one implementation: both hold a values
// array, the slot controller and a shared lock, and differ only in the
// size of a value and in what a remove leaves behind.
//
// Invariants: every array has capacity n and never grows, so pointers into
// the storage stay valid for the store's life. The changed and modes arrays
// hold one word per slot id ever handed out; the values array holds as many
// once an add has completed. A freed slot keeps its place in all three and
// is only marked free in the allocator. Every failing add leaves the store
// as it was. No operation calls out of the store while holding its lock.
#include "VESOPatientDataStorage.h"

#include "CSLog.h"
#include "VESOThread.h"

#include <cstring>

namespace {

// Holds borrowed pointers into one store, so it is cheap to pass by value and must not outlive
// that store. It lets the functions below serve both store types without knowing which they have.
struct store_parts {
    varray* values;
    veso_data_array_controller* control;
    veso_shared_lock* lock;
};

// Works for any type with members named values, control and lock; the value size is not carried
// here because the values array knows it.
template <typename Store>
store_parts partsOf(Store* store)
{
    return {&store->values, &store->control, &store->lock};
}

// These two words mark a slot without live data. New slots start with them and removal writes them
// back, so a reused slot needs no reset of its control words.
const int32_t kFreeChanged = 0;
const int32_t kFreeMode = -1;

// Each step that fails undoes the earlier ones in reverse order, so the caller has nothing to
// destroy after -1. A new member needs its cleanup added to every later failure branch and to
// destroyStore.
int buildStore(store_parts s, int n, int elementSize)
{
    if (initVESOArray(s.values, n, 0, (unsigned int)elementSize) != 0)
        return -1;
    if (initUniqueIDArray(&s.control->ids, n, 0, n, (int)sizeof(int32_t)) != 0) {
        deleteVESOArray(s.values);
        return -1;
    }
    if (initVESOArray(&s.control->changed, n, 0, sizeof(int32_t)) != 0) {
        destroyUniqueIDArray(&s.control->ids);
        deleteVESOArray(s.values);
        return -1;
    }
    if (initVESOArray(&s.control->modes, n, 0, sizeof(int32_t)) != 0) {
        deleteVESOArray(&s.control->changed);
        destroyUniqueIDArray(&s.control->ids);
        deleteVESOArray(s.values);
        return -1;
    }
    if (initVESOSharedLock(s.lock) != 0) {
        deleteVESOArray(&s.control->modes);
        deleteVESOArray(&s.control->changed);
        destroyUniqueIDArray(&s.control->ids);
        deleteVESOArray(s.values);
        return -1;
    }
    return 0;
}

// Runs every step even if one fails and returns nonzero if any did. It does not take the lock, so
// no other thread may still be using the store.
int destroyStore(store_parts s)
{
    int rc = deleteVESOArray(s.values);
    rc |= destroyUniqueIDArray(&s.control->ids);
    rc |= deleteVESOArray(&s.control->changed);
    rc |= deleteVESOArray(&s.control->modes);
    rc |= destroyVESOSharedLock(s.lock) == 0 ? 0 : -1;
    return rc;
}

// element null: a new slot is zero-filled, a reused one cleared.
int addToStore(store_parts s, const void* element)
{
    veso_data_array_controller* c = s.control;
    int v = s.values->count;
    int changedCount = c->changed.count;
    // One id indexes both control arrays, so they must have equal length before a slot can be
    // given out.
    if (changedCount != c->modes.count)
        return -1;
    int id = c->ids.create(&c->ids);
    if (id < 0)
        return -1;
    // An id past the next free position would leave a gap in the control arrays, so it is handed
    // back and the add fails.
    if (id > changedCount) {
        c->ids.recycle(&c->ids, id);
        return -1;
    }
    // The id is new, so both control arrays grow by one word. A reused id skips this, because its
    // words are already there.
    if (id == changedCount) {
        if (c->changed.add(&c->changed, -1, &kFreeChanged) < 0) {
            c->ids.recycle(&c->ids, id);
            return -1;
        }
        if (c->modes.add(&c->modes, -1, &kFreeMode) < 0) {
            // Takes the word just appended off again; otherwise the two control arrays would
            // differ in length and the check at the top would refuse every later add.
            c->changed.remove(&c->changed, -1);
            c->ids.recycle(&c->ids, id);
            return -1;
        }
    }
    // With three values held, id 3 is appended here, while a recycled id 1 is overwritten in place
    // further down.
    if (id == v) {
        if (s.values->add(s.values, -1, element) < 0) {
            // The id is freed but its control words stay, leaving the control arrays one longer
            // than the values. With 3 values and 4 control words, a later add that gets id 3 skips
            // the control append and just appends the value, which brings the lengths level again.
            delfromVESOPatientDataArrayControl(c, id);
            return -1;
        }
        return id;
    }
    // Appending would put the value at index v rather than at id, so the id is given back instead.
    if (id > v) {
        delfromVESOPatientDataArrayControl(c, id);
        return -1;
    }
    void* slot = s.values->get(s.values, id);
    if (slot == nullptr) {
        c->ids.recycle(&c->ids, id);
        return -1;
    }
    // The whole slot is overwritten, so nothing of a removed record's old bytes remains after
    // reuse.
    if (element != nullptr)
        std::memcpy(slot, element, (size_t)s.values->elementSize);
    else
        std::memset(slot, 0, (size_t)s.values->elementSize);
    return id;
}

// Writes by the skip rules; the first failing write ends it, earlier
// writes stay.
int updateStore(store_parts s, int id, const void* element, veso_data_controller control)
{
    veso_data_array_controller* c = s.control;
    if (id >= s.values->count)
        return -1;
    // A negative changed and a mode below -1 mean leave as is; a mode of -1 is written. With
    // changed -1 and mode -2, for example, the value alone is replaced.
    if (control.changed >= 0 && c->changed.set(&c->changed, id, &control.changed) != 0)
        return -1;
    if (control.mode >= -1 && c->modes.set(&c->modes, id, &control.mode) != 0)
        return -1;
    // The value goes last, so a failed control write leaves the old value in place.
    return s.values->set(s.values, id, element);
}

// A bad id fails before anything is copied out. If reading the control words fails instead, the
// element has already been filled although the result is -1.
int readStore(store_parts s, int id, void* element, veso_data_controller* control)
{
    const char* slot = slotOfVESOPatientDataArray(s.values, id);
    if (slot == nullptr)
        return -1;
    if (element != nullptr)
        std::memcpy(element, slot, (size_t)s.values->elementSize);
    if (control != nullptr && readVESOPatientDataControlWords(s.control, id, control) != 0)
        return -1;
    return 0;
}

// clear null: the value's bytes stay in place.
int removeFromStore(store_parts s, int id, const void* clear)
{
    veso_data_array_controller* c = s.control;
    int rc = 0;
    if (clear != nullptr)
        rc |= s.values->set(s.values, id, clear);
    // Every step runs whatever the others return. The arrays do not shrink, so the ids of other
    // slots keep their meaning.
    rc |= c->modes.set(&c->modes, id, &kFreeMode);
    rc |= c->changed.set(&c->changed, id, &kFreeChanged);
    rc |= c->ids.recycle(&c->ids, id);
    return rc;
}

// The store functions return early in many places; running them as a callable gives a single way
// out, so each of those returns still reaches the unlock.
template <typename Op>
int underLock(store_parts s, Op op)
{
    lockVESOSharedLock(s.lock);
    int rc = op(s);
    unlockVESOSharedLock(s.lock);
    return rc;
}

// For operations that just read the store: readers may overlap here, so the callable must not
// write to it.
template <typename Op>
int underShare(store_parts s, Op op)
{
    shareVESOSharedLock(s.lock);
    int rc = op(s);
    unshareVESOSharedLock(s.lock);
    return rc;
}

} // namespace

// Does not lock: the caller must hold the store's lock exclusively, as addToStore does when it
// backs out of an add. The words are marked free and the id recycled, but neither array gets
// shorter.
int delfromVESOPatientDataArrayControl(veso_data_array_controller* control, int id)
{
    VESO_REQUIRE(control != nullptr && id >= 0);
    int rc = control->changed.set(&control->changed, id, &kFreeChanged);
    rc |= control->modes.set(&control->modes, id, &kFreeMode);
    rc |= control->ids.recycle(&control->ids, id);
    return rc;
}

// ---- float store ----

int initVESOPatientBasicTypeDataArray(veso_basictype_data_arr* store, int n)
{
    VESO_REQUIRE(store != nullptr && n > 0);
    return buildStore(partsOf(store), n, (int)sizeof(float));
}

int destroyVESOPatientBasicTypeDataArray(veso_basictype_data_arr* store)
{
    VESO_REQUIRE(store != nullptr);
    return destroyStore(partsOf(store));
}

int addToVESOPatientBasicTypeDataArray(veso_basictype_data_arr* store, const float* value)
{
    VESO_REQUIRE(store != nullptr);
    // A null value is accepted and gives a slot holding 0.0.
    return underLock(partsOf(store), [&](store_parts s) { return addToStore(s, value); });
}

int getFromVESOPatientBasicTypeDataArray(veso_basictype_data_arr* store, int id, float* value,
                                         veso_data_controller* control)
{
    // Unlike the record store, this one insists on a place for the value; the control words stay
    // optional.
    VESO_REQUIRE(store != nullptr && value != nullptr && id >= 0);
    return underShare(partsOf(store), [&](store_parts s) { return readStore(s, id, value, control); });
}

int updateVESOPatientBasicTypeDataArray(veso_basictype_data_arr* store, int id, float value,
                                        veso_data_controller control)
{
    VESO_REQUIRE(store != nullptr && id >= 0);
    return underLock(partsOf(store), [&](store_parts s) { return updateStore(s, id, &value, control); });
}

int removeFromVESOPatientBasicTypeDataArray(veso_basictype_data_arr* store, int id)
{
    VESO_REQUIRE(store != nullptr && id >= 0);
    // Overwrites the removed number, so the freed slot holds 0.0 until it is reused.
    const float zero = 0.0f;
    return underLock(partsOf(store), [&](store_parts s) { return removeFromStore(s, id, &zero); });
}

int lockVESOPatientBasicTypeDataArray(veso_basictype_data_arr* store)
{
    VESO_REQUIRE(store != nullptr);
    return lockVESOSharedLock(&store->lock);
}

int unlockVESOPatientBasicTypeDataArray(veso_basictype_data_arr* store)
{
    VESO_REQUIRE(store != nullptr);
    return unlockVESOSharedLock(&store->lock);
}

int shareVESOPatientBasicTypeDataArray(veso_basictype_data_arr* store)
{
    VESO_REQUIRE(store != nullptr);
    return shareVESOSharedLock(&store->lock);
}

int unshareVESOPatientBasicTypeDataArray(veso_basictype_data_arr* store)
{
    VESO_REQUIRE(store != nullptr);
    return unshareVESOSharedLock(&store->lock);
}

// ---- record store ----

int initVESOPatientStructureDataArray(veso_uniformsized_data_arr* store, int n, int recordSize)
{
    // The record size is fixed for the store's life, and every record passed in or out must have
    // room for that many bytes, since whole slots are copied.
    VESO_REQUIRE(store != nullptr && n > 0 && recordSize > 0);
    return buildStore(partsOf(store), n, recordSize);
}

int destroyVESOPatientStructureDataArray(veso_uniformsized_data_arr* store)
{
    VESO_REQUIRE(store != nullptr);
    return destroyStore(partsOf(store));
}

int addToVESOPatientStructureDataArray(veso_uniformsized_data_arr* store, const void* record)
{
    VESO_REQUIRE(store != nullptr);
    return underLock(partsOf(store), [&](store_parts s) { return addToStore(s, record); });
}

int getFromVESOPatientStructureDataArray(veso_uniformsized_data_arr* store, int id, void* record,
                                         veso_data_controller* control)
{
    VESO_REQUIRE(store != nullptr && id >= 0);
    // A null record is allowed, so a caller can fetch just the control words.
    return underShare(partsOf(store), [&](store_parts s) { return readStore(s, id, record, control); });
}

int updateVESOPatientStructureDataArray(veso_uniformsized_data_arr* store, int id, const void* record,
                                        veso_data_controller control)
{
    VESO_REQUIRE(store != nullptr && record != nullptr && id >= 0);
    return underLock(partsOf(store), [&](store_parts s) { return updateStore(s, id, record, control); });
}

int removeFromVESOPatientStructureDataArray(veso_uniformsized_data_arr* store, int id)
{
    VESO_REQUIRE(store != nullptr && id >= 0);
    // Null leaves the record's bytes where they are; the slot is marked free, and the next add
    // that reuses it overwrites them.
    return underLock(partsOf(store), [&](store_parts s) { return removeFromStore(s, id, nullptr); });
}

int lockVESOPatientStructureDataArray(veso_uniformsized_data_arr* store)
{
    VESO_REQUIRE(store != nullptr);
    // Takes the same lock as the add, update and remove calls, so the holder keeps those out until
    // it unlocks.
    return lockVESOSharedLock(&store->lock);
}

int unlockVESOPatientStructureDataArray(veso_uniformsized_data_arr* store)
{
    VESO_REQUIRE(store != nullptr);
    return unlockVESOSharedLock(&store->lock);
}
