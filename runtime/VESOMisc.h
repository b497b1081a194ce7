// The runtime library's containers that carry their own operation tables:
// the growable array varray, the sorted array vsarray with unique keys, the
// binary-search helpers they rest on, the id allocator vesouniqueidarray,
// the resource array vesorcarray, and for items of differing lengths the
// list, vqueue, vvector and vsortedvector; then the random and clamping
// helpers. A caller calls an operation through the record's slot, passing
// the record itself first.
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
// Adds n elements at the end in one step, growing the array as often as
// it must; -1 adds none of them.
int appendToVArray(varray* a, const void* elements, int n);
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
// The keyed locate of the sorted containers: the index of an equal element
// or -1; position (when given) receives that index or, on a miss, the
// insertion index (0 for an empty table).
int bsearchlocate(const void* key, void* base, int count, int size, int* position, veso_compare_fn compare);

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

// ---- containers of variable-length items ----
// None of them locks: a shared one is guarded by its owner's lock around
// every operation and every use of a returned pointer.

// A node of a list: one separately allocated zero-filled buffer.
struct vlistnode {
    int32_t length;
    char* buffer; // null when length is 0
    vlistnode* next;
};

// Singly linked list of byte buffers; it owns nodes and buffers.
struct list {
    int32_t count;
    vlistnode* head;

    int (*populate)(list*, int n);
    void* (*add)(list*, int index, int length);
    void* (*set)(list*, int index, int length);
    void* (*get)(list*, int index, int* length);
    int (*remove)(list*, int index);
    int (*del)(list*);
    int (*getSize)(list*);
};

int initVESOList(list* l);
int initVList(list* l);
int deleteVESOList(list* l);
int populateVList(list* l, int n);
void* addToVList(list* l, int index, int length);
void* setToVList(list* l, int index, int length);
void* getFromVList(list* l, int index, int* length);
int removeFromVList(list* l, int index);
int deleteVList(list* l);
int getVListSize(list* l);

// First-in first-out queue of variable-length items copied back to back
// into one byte buffer, oldest first. A dequeue moves the rest to the front;
// the buffer shrinks by halves down to its initial size.
struct vqueue {
    int32_t initialBytes; // also the floor of the shrinking
    int32_t growBytes;    // 0: a fixed buffer
    int32_t capacity;
    int32_t itemCount;
    int32_t usedBytes;
    char* buffer;
    int32_t headerSize; // at least 4; a header's first int32 is its item's length
    varray headers;     // in queue order

    int (*enque)(vqueue*, const void* item, int length);
    int (*deque)(vqueue*, void* out, int* length);
    int (*del)(vqueue*);
    int (*expand)(vqueue*);
    int (*reset)(vqueue*);
    int (*getSize)(vqueue*);
    int (*getTotalSize)(vqueue*);
    int (*getCapacity)(vqueue*);
};

int initVESOQueue(vqueue* q, int initialBytes, int growBytes, int initialItems, int itemGrow, int headerSize);
int deleteVESOQueue(vqueue* q);
int enqueVQueue(vqueue* q, const void* item, int length);
int dequeVQueue(vqueue* q, void* out, int* length);
int deleteVQueue(vqueue* q);
int expandVQueue(vqueue* q);
int resetVQueue(vqueue* q);
int getVQueueSize(vqueue* q);
int getVQueueTotalSize(vqueue* q);
int getVQueueCapacity(vqueue* q);

// The head of every vvector item header; a vsortedvector's caller places
// its key behind it.
struct vvectorheader {
    int32_t length; // fixed when the item is added
    int32_t offset; // where its bytes start in the buffer
};

// Indexed vector of variable-length items in one byte buffer. Item bytes do
// not move on insertion or removal; removal leaves a hole that the next
// compaction closes.
struct vvector {
    int32_t initialBytes;
    int32_t growBytes; // initial bytes / 2; 0: the buffer cannot grow
    int32_t capacity;
    int32_t count;
    int32_t usedBytes;    // sum of the lengths of the items present
    int32_t appendOffset; // never below usedBytes
    char* buffer;
    int32_t headerSize; // at least 8
    varray headers;     // item i's header is element i
    vsarray offsets;    // {length, offset} of each item ordered by offset, for compaction

    int (*add)(vvector*, int index, const void* data, int length);
    int (*expand)(vvector*);
    void* (*get)(vvector*, int index, int* length);
    int (*set)(vvector*, int index, const void* data, int length);
    int (*remove)(vvector*, int index);
    int (*getSize)(vvector*);
    int (*getCapacity)(vvector*);
    int (*destroy)(vvector*);
    int (*defrag)(vvector*);
};

int initVESOVector(vvector* v, int initialBytes, int initialItems, int headerSize);
int destroyVESOVector(vvector* v);
int sortVVectorElementHeader(const void* a, const void* b);
int addToVVector(vvector* v, int index, const void* data, int length);
int expandVVector(vvector* v);
void* getFromVVector(vvector* v, int index, int* length);
int setToVVector(vvector* v, int index, const void* data, int length);
int removeFromVVector(vvector* v, int index);
int getVVectorSize(vvector* v);
int getVVectorCapacity(vvector* v);
int destroyVVector(vvector* v);
int defragVVector(vvector* v);

// A vvector whose headers stay in the order of the caller's key, unique
// keys, so an item's index is its rank by key.
struct vsortedvector {
    vvector vector;
    veso_compare_fn compare; // (key header, item header)

    int (*locate)(vsortedvector*, const void* key, int* position);
    int (*add)(vsortedvector*, void* keyHeader, const void* data, int length);
    void* (*getAtIndex)(vsortedvector*, int index, int* length);
    void* (*get)(vsortedvector*, const void* key, int* length);
    int (*setAtIndex)(vsortedvector*, int index, const void* data, int length);
    int (*set)(vsortedvector*, const void* key, const void* data, int length);
    int (*removeAtIndex)(vsortedvector*, int index);
    int (*remove)(vsortedvector*, const void* key);
    int (*getSize)(vsortedvector*);
    int (*getCapacity)(vsortedvector*);
    int (*destroy)(vsortedvector*);
};

int initVESOSortedVector(vsortedvector* v, int initialBytes, int initialItems, int headerSize,
                         veso_compare_fn compare);
int destroyVESOSortedVector(vsortedvector* v);
int locateInVSortedVector(vsortedvector* v, const void* key, int* position);
int addToVSortedVector(vsortedvector* v, void* keyHeader, const void* data, int length);
void* getFromVSortedVectorAtIndex(vsortedvector* v, int index, int* length);
void* getFromVSortedVector(vsortedvector* v, const void* key, int* length);
int setToVSortedVectorAtIndex(vsortedvector* v, int index, const void* data, int length);
int setToVSortedVector(vsortedvector* v, const void* key, const void* data, int length);
int removeFromVSortedVectorAtIndex(vsortedvector* v, int index);
int removeFromVSortedVector(vsortedvector* v, const void* key);
int getVSortedVectorSize(vsortedvector* v);
int getVSortedVectorCapacity(vsortedvector* v);
int destroyVSortedVector(vsortedvector* v);

// ---- random and clamping helpers ----
// The draws use the C library's process-wide generator (rand), which a
// patient start re-seeds, so every started patient replays one sequence.

// x when x >= 0, else 0 (also for NaN).
float ufunc(float x);
// One rand value r as r / 2^31 rounded to float: in [0, 1], 1.0 for the 64
// largest r.
float nextFloat();
// 1 with the given probability in percent; no draw at or below 0 or at or
// above 100.
int inprob(float percent);
