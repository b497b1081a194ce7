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
// The same read by a caller that holds or shares the store's lock.
int readHeldVESOPatientBasicTypeDataArray(veso_basictype_data_arr* store, int id, float* value,
                                          veso_data_controller* control);
// The same read in place, for a caller that reads many values under one
// share of the store: no check beyond the slot's bounds. The store made
// its three arrays itself and never grows them, so a slot is where the
// array's data and element size put it.
inline int readHeldVESOPatientBasicTypeSlot(const veso_basictype_data_arr* store, int id, float* value,
                                            veso_data_controller* control)
{
    const varray& values = store->values;
    const varray& changed = store->control.changed;
    const varray& modes = store->control.modes;
    if (id < 0 || id >= values.count || id >= changed.count || id >= modes.count ||
        values.elementSize != (int32_t)sizeof(float))
        return -1;
    std::memcpy(value, values.data + (size_t)id * sizeof(float), sizeof(float));
    std::memcpy(&control->changed, changed.data + (size_t)id * (size_t)changed.elementSize, sizeof(int32_t));
    std::memcpy(&control->mode, modes.data + (size_t)id * (size_t)modes.elementSize, sizeof(int32_t));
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
