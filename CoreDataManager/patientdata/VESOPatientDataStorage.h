// The patient value stores: slot-addressed, thread-safe stores of one float
// (veso_basictype_data_arr) or one fixed-size record (its twin
// veso_uniformsized_data_arr) per slot, each value carrying the two control
// words of its last writer. Patient records keep their model and non-model
// values here and address them by the slot id the store hands out. A
// store's readers share its lock and its writers hold it alone, since all
// of a patient's clients read its values at the same instant each tick.
#pragma once

#include "VESOMisc.h"
#include "VESOThread.h"

#include <pthread.h>
#include <cstdint>
#include <cstring>

// The words a writer stores with a value. In an update a negative `changed`
// and a `mode` below -1 keep the stored word.
struct veso_data_controller {
    int32_t changed; // 0 untouched since taken or freed; 1 plain set, 2 override
    int32_t mode;    // writer's tag; -1 none, 0x7fffffff the core service
};

// Slot bookkeeping: the id allocator and one control word pair per slot id
// ever handed out, in two arrays that never grow.
struct veso_data_array_controller {
    vesouniqueidarray ids;
    varray changed; // int32 per slot id
    varray modes;   // int32 per slot id
};

struct veso_basictype_data_arr {
    varray values; // float per slot id
    veso_data_array_controller control;
    veso_shared_lock lock; // guards all three arrays
};

struct veso_uniformsized_data_arr {
    varray values; // one record of the element size per slot id
    veso_data_array_controller control;
    veso_shared_lock lock;
};

int initVESOPatientBasicTypeDataArray(veso_basictype_data_arr* store, int n);
int destroyVESOPatientBasicTypeDataArray(veso_basictype_data_arr* store);
int addToVESOPatientBasicTypeDataArray(veso_basictype_data_arr* store, const float* value);
int getFromVESOPatientBasicTypeDataArray(veso_basictype_data_arr* store, int id, float* value,
                                         veso_data_controller* control);
// A slot's bytes in one of a store's own arrays, or null past its count.
// The store made its arrays itself and never grows them, so a slot is where
// the array's data and element size put it, and is read in place.
inline const char* slotOfVESOPatientDataArray(const varray* a, int id)
{
    return id >= 0 && id < a->count ? a->data + (size_t)id * (size_t)a->elementSize : nullptr;
}
// The slot's two control words; -1 past the arrays.
inline int readVESOPatientDataControlWords(const veso_data_array_controller* c, int id,
                                           veso_data_controller* control)
{
    const char* changed = slotOfVESOPatientDataArray(&c->changed, id);
    const char* mode = slotOfVESOPatientDataArray(&c->modes, id);
    if (changed == nullptr || mode == nullptr)
        return -1;
    std::memcpy(&control->changed, changed, sizeof(int32_t));
    std::memcpy(&control->mode, mode, sizeof(int32_t));
    return 0;
}
// A store's three arrays as a caller that holds or shares the store's lock
// sees them: no writer changes an array's data, count or element size while
// the lock is shared, so a data controller reading many values a cycle under
// one share of the stores takes them once (the reads' own stores to the
// caller's arrays would otherwise have the compiler load them again for
// every value).
struct veso_held_basictype_view {
    const char* values;
    const char* changed;
    const char* modes;
    // The slots all three arrays hold, 0 when the values are not floats: a
    // read past it fails, as a read of any one array past its count does.
    int32_t count;
    int32_t changedSize;
    int32_t modeSize;
};
inline veso_held_basictype_view viewHeldVESOPatientBasicTypeDataArray(const veso_basictype_data_arr* store)
{
    const veso_data_array_controller& c = store->control;
    int32_t count = store->values.elementSize == (int32_t)sizeof(float) ? store->values.count : 0;
    if (c.changed.count < count)
        count = c.changed.count;
    if (c.modes.count < count)
        count = c.modes.count;
    return {store->values.data, c.changed.data, c.modes.data, count, c.changed.elementSize, c.modes.elementSize};
}
// The slot's value and control words through the view; -1 past it.
inline int readHeldVESOPatientBasicTypeView(const veso_held_basictype_view& v, int id, float* value,
                                            veso_data_controller* control)
{
    if (id < 0 || id >= v.count)
        return -1;
    std::memcpy(&control->changed, v.changed + (size_t)id * (size_t)v.changedSize, sizeof(int32_t));
    std::memcpy(&control->mode, v.modes + (size_t)id * (size_t)v.modeSize, sizeof(int32_t));
    std::memcpy(value, v.values + (size_t)id * sizeof(float), sizeof(float));
    return 0;
}
int updateVESOPatientBasicTypeDataArray(veso_basictype_data_arr* store, int id, float value,
                                        veso_data_controller control);
int removeFromVESOPatientBasicTypeDataArray(veso_basictype_data_arr* store, int id);
// A writer's hold of the store, and a reader's: several reads under one
// hold see the store as one writer left it.
int lockVESOPatientBasicTypeDataArray(veso_basictype_data_arr* store);
int unlockVESOPatientBasicTypeDataArray(veso_basictype_data_arr* store);
int shareVESOPatientBasicTypeDataArray(veso_basictype_data_arr* store);
int unshareVESOPatientBasicTypeDataArray(veso_basictype_data_arr* store);

int initVESOPatientStructureDataArray(veso_uniformsized_data_arr* store, int n, int recordSize);
int destroyVESOPatientStructureDataArray(veso_uniformsized_data_arr* store);
int addToVESOPatientStructureDataArray(veso_uniformsized_data_arr* store, const void* record);
int getFromVESOPatientStructureDataArray(veso_uniformsized_data_arr* store, int id, void* record,
                                         veso_data_controller* control);
int updateVESOPatientStructureDataArray(veso_uniformsized_data_arr* store, int id, const void* record,
                                        veso_data_controller control);
int removeFromVESOPatientStructureDataArray(veso_uniformsized_data_arr* store, int id);
int lockVESOPatientStructureDataArray(veso_uniformsized_data_arr* store);
int unlockVESOPatientStructureDataArray(veso_uniformsized_data_arr* store);

// The undo step of an add: control words back to {0, -1} and the id freed.
int delfromVESOPatientDataArrayControl(veso_data_array_controller* control, int id);
