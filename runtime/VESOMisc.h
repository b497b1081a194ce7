// The runtime library's containers that carry their own operation tables:
// the growable array varray, the sorted array vsarray with unique keys, the
// binary-search helpers they rest on, the id allocator vesouniqueidarray
// and the resource array vesorcarray. A caller calls an operation through
// the record's slot, passing the record itself first.
//
// Locking: an array does no locking until a mutex is attached with its
// setLock slot; then its modifying operations hold it. The mutex must be
// recursive, because add takes it and then calls expand, which takes it
// again. Reads never lock.
#pragma once

#include <pthread.h>
#include <cstdint>

typedef int (*veso_compare_fn)(const void* key, const void* element);

struct varray {
    int32_t initialCapacity;
    int32_t growStep; // 0: the capacity is fixed
    int32_t capacity;
    int32_t count;
    int32_t elementSize;
    char* data; // capacity * elementSize bytes, null while capacity is 0
    pthread_mutex_t* mutex;

    int (*add)(varray*, int index, const void* element);
    int (*set)(varray*, int index, const void* element);
    int (*del)(varray*);
    void* (*get)(varray*, int index);
    int (*remove)(varray*, int index);
    int (*reset)(varray*);
    int (*expand)(varray*);
    int (*getSize)(varray*);
    int (*getElementSize)(varray*);
    int (*getCapacity)(varray*);
    void* (*getAll)(varray*);
    int (*setLock)(varray*, pthread_mutex_t*);
    int (*lock)(varray*);
    int (*unlock)(varray*);
};

struct vsarray {
    varray array; // its slots are the plain array operations; using them bypasses the order
    veso_compare_fn compare;

    int (*add)(vsarray*, const void* element);
    int (*set)(vsarray*, const void* element);
    int (*locate)(vsarray*, const void* key, int* position);
    int (*del)(vsarray*);
    int (*reset)(vsarray*);
    void* (*get)(vsarray*, const void* key);
    void* (*getAtIndex)(vsarray*, int index);
    int (*removeAtIndex)(vsarray*, int index);
    int (*remove)(vsarray*, const void* key);
    void* reserved;
    int (*getSize)(vsarray*);
    int (*getElementSize)(vsarray*);
    int (*getCapacity)(vsarray*);
    void* (*getAll)(vsarray*);
    int (*setLock)(vsarray*, pthread_mutex_t*);
    int (*lock)(vsarray*);
    int (*unlock)(vsarray*);
};

int initVESOArray(varray* a, int initialCapacity, int growStep, unsigned int elementSize);
int deleteVESOArray(varray* a);
int initVESOSortedArray(vsarray* a, int initialCapacity, int growStep, int elementSize,
                        veso_compare_fn compare);
int deleteVESOSortedArray(vsarray* a);

int addToVArray(varray* a, int index, const void* element);
int setToVArray(varray* a, int index, const void* element);
int deleteVArray(varray* a);
void* getFromVArray(varray* a, int index);
int removeFromVArray(varray* a, int index);
int resetVArray(varray* a);
int expandVArray(varray* a);
int getVArraySize(varray* a);
int getVArrayElementSize(varray* a);
int getVArrayCapacity(varray* a);
void* getAllFromVArray(varray* a);
int setVArrayLock(varray* a, pthread_mutex_t* m);
int lockVArray(varray* a);
int unlockVArray(varray* a);

int addToVSortedArray(vsarray* a, const void* element);
int setToVSortedArray(vsarray* a, const void* element);
int locateInVSortedArray(vsarray* a, const void* key, int* position);
int deleteVSortedArray(vsarray* a);
int resetVSortedArray(vsarray* a);
void* getFromVSortedArray(vsarray* a, const void* key);
void* getAtIndexVSortedArray(vsarray* a, int index);
int removeFromIndexVSortedArray(vsarray* a, int index);
int removeFromVSortedArray(vsarray* a, const void* key);
int getVSortedArraySize(vsarray* a);
int getVSortedArrayElementSize(vsarray* a);
int getVSortedArrayCapacity(vsarray* a);
void* getAllFromVSortedArray(vsarray* a);
int setVSortedArrayLock(vsarray* a, pthread_mutex_t* m);
int lockVSortedArray(vsarray* a);
int unlockVSortedArray(vsarray* a);

// Binary search over count elements of size bytes from base, ascending by
// compare(key, element).
int blocate(const void* key, void* base, int count, int size, veso_compare_fn compare);
int bsearchfind(const void* key, void* base, int count, int size, int* position, veso_compare_fn compare);
int bsearchonly(const void* key, void* base, int count, int size, int* position, veso_compare_fn compare);

// Id allocator: record i belongs to id i; its first int32 is the id while
// in use and -1 while free. New ids go up to the maximum, then the lowest
// freed id is reused.
struct vesouniqueidarray {
    int32_t maximum;
    varray records;

    int (*create)(vesouniqueidarray*);
    int (*recycle)(vesouniqueidarray*, int id);
    void* (*getInfo)(vesouniqueidarray*, int id);
    int (*setInfo)(vesouniqueidarray*, int id, void* record);
    int (*getSize)(vesouniqueidarray*);
};

int initUniqueIDArray(vesouniqueidarray* a, int initial, int step, int maximum, int recordSize);
int destroyUniqueIDArray(vesouniqueidarray* a);
int createUniqueID(vesouniqueidarray* a);
int recycleUniqueID(vesouniqueidarray* a, int id);
void* getUniqueIDInfo(vesouniqueidarray* a, int id);
int setUniqueIDInfo(vesouniqueidarray* a, int id, void* record);
int getUniqueIDArraySize(vesouniqueidarray* a);

// Resource array: fixed-size elements addressed by id, with an optional
// sorted key index. A key record's first int32 is the resource's id.
struct vesorcarray {
    int32_t initial;
    int32_t step; // 0: a fixed pool
    int32_t maximum;
    int32_t keySize;
    int32_t elementSize;
    varray elements;
    vesouniqueidarray ids;
    vsarray keys;
    pthread_mutex_t* mutex;

    int (*acquire)(vesorcarray*, void* key);
    int (*locate)(vesorcarray*, const void* key);
    int (*release)(vesorcarray*, int id);
    void* (*get)(vesorcarray*, int id);
    int (*set)(vesorcarray*, int id, const void* element);
    int (*setKey)(vesorcarray*, int id, void* key);
    int (*setLock)(vesorcarray*, pthread_mutex_t*);
    int (*lock)(vesorcarray*);
    int (*unlock)(vesorcarray*);
    int (*getSize)(vesorcarray*);
    int (*getInuseSize)(vesorcarray*);
    void* (*getAll)(vesorcarray*);

    veso_compare_fn compare;
};

int initVESOResourceArray(vesorcarray* a, int initial, int step, int maximum, int keySize,
                          int elementSize, veso_compare_fn compare);
int destroyVESOResourceArray(vesorcarray* a);
int acquireVESOResource(vesorcarray* a, void* key);
int locateVESOResource(vesorcarray* a, const void* key);
int releaseVESOResource(vesorcarray* a, int id);
void* getVESOResource(vesorcarray* a, int id);
int setVESOResource(vesorcarray* a, int id, const void* element);
int setVESOResourceKey(vesorcarray* a, int id, void* key);
int setVESOResourceArrayLock(vesorcarray* a, pthread_mutex_t* m);
int lockVESOResourceArray(vesorcarray* a);
int unlockVESOResourceArray(vesorcarray* a);
int getVESOResourceArraySize(vesorcarray* a);
int getVESOResourceArrayInuseSize(vesorcarray* a);
void* getAllVESOResource(vesorcarray* a);
