// A thin layer over POSIX shared memory and named semaphores for exchanging
// data with other processes on the simulator computer: shared-memory
// handles, named semaphores (counting, or binary as a shared mutex), the
// shared condition/mutex pair and the shared inter-process resource (two
// semaphores derived from one base name), and a message queue kept in one
// memory block that may lie in shared memory.
//
// Names are global on the machine. Objects are created with mode 0660 so
// that a peer process can open them, and only ever exclusively: an object
// that already exists is reused only when this process's user owns it.
#pragma once

#include <semaphore.h>
#include <cstdint>

struct veso_shm_info {
    char name[512];
    int32_t descriptor; // -1 when none
    int32_t size;       // bytes
    void* address;      // the mapping; also the hint for the next map
};

int createVESOSHM(char* name, long size, veso_shm_info* info);
int findVESOSHM(veso_shm_info* info);
void* attachVESOSHM(veso_shm_info* info);
int detachVESOSHM(veso_shm_info* info);
int destroyVESOSHM(veso_shm_info* info);

struct veso_sem_info {
    char name[512];
    sem_t* semaphore; // null when none; valid in this process only
    int32_t reserved;
};

// Counting use.
int initVESOSEM(char* name, veso_sem_info* info, int initial);
int findVESOSEM(veso_sem_info* info);
int tryLockVESOSEM(veso_sem_info* info);
int lockVESOSEM(veso_sem_info* info);
int unlockVESOSEM(veso_sem_info* info);
int detachVESOSEM(veso_sem_info* info);
int destroyVESOSEM(veso_sem_info* info);

// Binary use as a mutex between processes: unlock leaves the value at
// exactly 1, however often it is called.
int initVESOSharedMutex(veso_sem_info* info, char* name);
int findVESOSharedMutex(veso_sem_info* info);
int lockVESOSharedMutex(veso_sem_info* info);
int unlockVESOSharedMutex(veso_sem_info* info);
int detachVESOSharedMutex(veso_sem_info* info);
int destroyVESOSharedMutex(veso_sem_info* info);

// Base name + "Access" (value 1, mutual exclusion) and base name +
// "Resource" (value 0, counts signals or available items).
struct veso_shared_mtxcond {
    char name[512];
    veso_sem_info access;
    veso_sem_info resource;
};

int initVESOSharedCondMutexPair(veso_shared_mtxcond* pair, char* name);
int findVESOSharedCondMutexPair(veso_shared_mtxcond* pair);
int lockVESOSharedCondMutexPair(veso_shared_mtxcond* pair);
int unlockVESOSharedCondMutexPair(veso_shared_mtxcond* pair);
int waitVESOSharedCond(veso_shared_mtxcond* pair);
int signalVESOSharedCond(veso_shared_mtxcond* pair);
int detachVESOSharedCondMutexPair(veso_shared_mtxcond* pair);
int destroyVESOSharedCondMutexPair(veso_shared_mtxcond* pair);

int initVESOSharedIPResource(veso_shared_mtxcond* res, char* name);
int findVESOSharedIPResource(veso_shared_mtxcond* res);
int lockVESOSharedIPResource(veso_shared_mtxcond* res);
int unlockVESOSharedIPResource(veso_shared_mtxcond* res);
int acquireVESOSharedIPResource(veso_shared_mtxcond* res);
int postVESOSharedIPResource(veso_shared_mtxcond* res);
int detachVESOSharedIPResource(veso_shared_mtxcond* res);
int destroyVESOSharedIPResource(veso_shared_mtxcond* res);

// ---- shared message queue ----

struct vesosharedqueinitarg {
    int32_t dataCapacity;   // bytes; 0 or less: 64000
    int32_t slotCount;      // 0 or less: 64
    int32_t slotHeaderSize; // bytes; below 4: 4
    void* memory;           // null: the queue allocates its own block
    int32_t readerMode;     // VESO_SHQ_READER_*
    uint8_t noLock;         // non-zero: no semaphore pair
    int32_t timeout;        // microseconds; 0 or less: 1,000,000
    char name[480];         // at most 479 characters
};

// The queue is one memory block, laid out at the fixed byte offsets below
// in the machine's byte order, the same on the 32-bit target and here, so
// that every process that maps it reads the same fields. The block holds no
// semaphore handles: each process keeps its own, opened by the queue name.
struct veso_shared_queue;

enum : int32_t {
    VESO_SHQ_TOTAL_SIZE = 0,       // u32: 2084 + slot header size x slot count + data capacity
    VESO_SHQ_NAME = 4,             // char[480]; also the base name of the semaphores
    VESO_SHQ_READER_MODE = 484,    // i32
    VESO_SHQ_TIMEOUT = 488,        // i32 microseconds; kept for the users
    VESO_SHQ_ALLOCATED = 492,      // u8: 1 when create allocated the block
    VESO_SHQ_NO_LOCK = 493,        // u8
    VESO_SHQ_DATA_CAPACITY = 496,  // i32 bytes
    VESO_SHQ_ITEM_COUNT = 500,     // i32
    VESO_SHQ_DATA_USED = 504,      // i32 bytes
    VESO_SHQ_DATA_OFFSET = 508,    // i32: data area counted from byte 496
    VESO_SHQ_SLOT_HEADER_SIZE = 512, // i32
    VESO_SHQ_SLOT_COUNT = 516,     // i32
    VESO_SHQ_SLOTS_USED = 520,     // i32
    VESO_SHQ_SLOT_HEADER_SIZE_AGAIN = 524, // i32
    VESO_SHQ_SLOT_OFFSET = 528,    // i32: slot headers counted from byte 516
    VESO_SHQ_PAIR_NAME = 532,      // char[512]: the semaphore pair's base name
    VESO_SHQ_ACCESS_NAME = 1044,   // char[512], then two zero words
    VESO_SHQ_RESOURCE_NAME = 1564, // char[512], then two zero words
    VESO_SHQ_SLOTS = 2084,         // slot headers, oldest item first; then the data
};

enum : int32_t {
    VESO_SHQ_READER_NONBLOCKING = 0, // any value other than the two below
    VESO_SHQ_READER_BLOCKING = 1,
    VESO_SHQ_READER_WRITER = 2, // dequeue refused
};

veso_shared_queue* createVESOSharedQueue(vesosharedqueinitarg* arg);
// pair: null means the queue's own pair (opened by the queue name in a
// process that did not create the queue), or none for a no-lock queue.
int enqueVESOSharedQueue(veso_shared_queue* q, int length, void* data, veso_shared_mtxcond* pair);
int dequeVESOSharedQueue(veso_shared_queue* q, int* length, void* buffer, veso_shared_mtxcond* pair);
int destroyVESOSharedQueue(veso_shared_queue* q);
