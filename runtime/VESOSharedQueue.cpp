// The shared message queue: one memory block, possibly in memory shared by
// several processes, holding fixed-width fields at fixed offsets, the slot
// headers and the item data, oldest first.
//
// The block holds no semaphore handles. The handles a process needs for a
// block live in a table of this process, filled when the process creates
// the queue or first uses one that another process created (the semaphores
// are opened by the queue's name). Everything read from the block is
// checked before it is used, since another process can write it.
#include "VESOIPC.h"

#include "CSLog.h"
#include "VESOThread.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>

// The layout is that of the 32-bit target; every field is a fixed-width
// word, so it is the same in every process whatever its pointer size.
static constexpr int32_t kQueueNameBytes = 480;
static constexpr int32_t kSemNameBytes = 512;
static constexpr int32_t kSemRecordBytes = kSemNameBytes + 4 + 4; // name, handle word, reserved word
static_assert(VESO_SHQ_NAME + kQueueNameBytes == VESO_SHQ_READER_MODE);
static_assert(VESO_SHQ_NO_LOCK + 1 + 2 == VESO_SHQ_DATA_CAPACITY);
static_assert(VESO_SHQ_SLOT_OFFSET + 4 == VESO_SHQ_PAIR_NAME);
static_assert(VESO_SHQ_ACCESS_NAME == VESO_SHQ_PAIR_NAME + kSemNameBytes);
static_assert(VESO_SHQ_RESOURCE_NAME == VESO_SHQ_ACCESS_NAME + kSemRecordBytes);
static_assert(VESO_SHQ_RESOURCE_NAME + kSemRecordBytes == VESO_SHQ_SLOTS);
static_assert(VESO_SHQ_SLOTS - VESO_SHQ_PAIR_NAME == 1552);
static_assert(VESO_SHQ_SLOTS - VESO_SHQ_DATA_CAPACITY == 1588);
static_assert(VESO_SHQ_SLOTS - VESO_SHQ_SLOT_COUNT == 1568);
static_assert(sizeof(vesosharedqueinitarg::name) == kQueueNameBytes);

static uint8_t* blockAt(veso_shared_queue* q, int32_t offset)
{
    return (uint8_t*)q + offset;
}

static int32_t readWord(veso_shared_queue* q, int32_t offset)
{
    int32_t v;
    std::memcpy(&v, blockAt(q, offset), sizeof(v));
    return v;
}

static void writeWord(veso_shared_queue* q, int32_t offset, int32_t v)
{
    std::memcpy(blockAt(q, offset), &v, sizeof(v));
}

// What this process keeps for a queue block: its semaphore handles, and
// whether it allocated the block itself.
struct veso_local_queue {
    char name[kQueueNameBytes];
    bool allocatedHere;
    bool hasPair;
    veso_shared_mtxcond pair;
};

static pthread_mutex_t sLocalQueuesMutex = PTHREAD_MUTEX_INITIALIZER;
static std::map<const veso_shared_queue*, veso_local_queue> sLocalQueues;

static void closePairQuietly(veso_local_queue* local)
{
    if (!local->hasPair)
        return;
    sem_close(local->pair.access.semaphore);
    sem_close(local->pair.resource.semaphore);
    local->hasPair = false;
}

static void rememberQueue(veso_shared_queue* q, const veso_local_queue& local)
{
    lockVESOMutex(&sLocalQueuesMutex);
    auto it = sLocalQueues.find(q);
    if (it != sLocalQueues.end())
        closePairQuietly(&it->second); // memory reused without a destroy
    sLocalQueues[q] = local;
    unlockVESOMutex(&sLocalQueuesMutex);
}

// The queue's own pair in this process, opened by the queue's name when
// this process has none for the block yet; null when it cannot be opened.
// Lock order: the table's mutex, then the logger's.
static veso_shared_mtxcond* ownPair(veso_shared_queue* q)
{
    const char* name = (const char*)blockAt(q, VESO_SHQ_NAME);
    veso_shared_mtxcond* pair = nullptr;
    lockVESOMutex(&sLocalQueuesMutex);
    auto it = sLocalQueues.find(q);
    if (it != sLocalQueues.end() && it->second.hasPair &&
        std::memcmp(it->second.name, name, kQueueNameBytes) == 0) {
        pair = &it->second.pair;
    } else {
        veso_local_queue local{};
        std::memcpy(local.name, name, kQueueNameBytes);
        std::memcpy(local.pair.name, name, kQueueNameBytes);
        if (findVESOSharedCondMutexPair(&local.pair) == 0) {
            local.hasPair = true;
            if (it != sLocalQueues.end()) {
                closePairQuietly(&it->second);
                local.allocatedHere = it->second.allocatedHere;
            }
            sLocalQueues[q] = local;
            pair = &sLocalQueues[q].pair;
        }
    }
    unlockVESOMutex(&sLocalQueuesMutex);
    return pair;
}

// The header words agree with each other and with the formulas that made
// them; the caller holds the queue's lock when it has one.
static bool validQueue(veso_shared_queue* q)
{
    int64_t capacity = readWord(q, VESO_SHQ_DATA_CAPACITY);
    int64_t slots = readWord(q, VESO_SHQ_SLOT_COUNT);
    int64_t header = readWord(q, VESO_SHQ_SLOT_HEADER_SIZE);
    int64_t inUse = readWord(q, VESO_SHQ_SLOTS_USED);
    int64_t used = readWord(q, VESO_SHQ_DATA_USED);
    return capacity > 0 && slots > 0 && header >= 4 &&
           readWord(q, VESO_SHQ_SLOT_HEADER_SIZE_AGAIN) == header &&
           readWord(q, VESO_SHQ_TOTAL_SIZE) == VESO_SHQ_SLOTS + header * slots + capacity &&
           readWord(q, VESO_SHQ_DATA_OFFSET) == header * slots + (VESO_SHQ_SLOTS - VESO_SHQ_DATA_CAPACITY) &&
           readWord(q, VESO_SHQ_SLOT_OFFSET) == VESO_SHQ_SLOTS - VESO_SHQ_SLOT_COUNT &&
           inUse >= 0 && inUse <= slots && readWord(q, VESO_SHQ_ITEM_COUNT) == inUse && used >= 0 &&
           used <= capacity && *blockAt(q, VESO_SHQ_NAME + kQueueNameBytes - 1) == 0;
}

static int32_t dataArea(veso_shared_queue* q)
{
    return VESO_SHQ_SLOTS + readWord(q, VESO_SHQ_SLOT_HEADER_SIZE) * readWord(q, VESO_SHQ_SLOT_COUNT);
}

veso_shared_queue* createVESOSharedQueue(vesosharedqueinitarg* arg)
{
    if (arg == nullptr || strnlen(arg->name, sizeof(arg->name)) == sizeof(arg->name)) {
        VESO_WARN_INVALID();
        return nullptr;
    }
    int32_t capacity = arg->dataCapacity <= 0 ? 64000 : arg->dataCapacity;
    int32_t slots = arg->slotCount <= 0 ? 64 : arg->slotCount;
    // Each header starts with the item's 32-bit length.
    int32_t header = arg->slotHeaderSize < 4 ? 4 : arg->slotHeaderSize;
    int32_t timeout = arg->timeout <= 0 ? 1000000 : arg->timeout;
    int64_t total = VESO_SHQ_SLOTS + (int64_t)header * slots + capacity;
    if (total > INT32_MAX) {
        VESO_WARN_INVALID();
        return nullptr;
    }
    veso_local_queue local{};
    local.allocatedHere = arg->memory == nullptr;
    veso_shared_queue* q;
    if (local.allocatedHere) {
        q = (veso_shared_queue*)std::calloc(1, (size_t)total);
        if (q == nullptr) {
            VESO_LOG(ERROR) << "Error while allocating memory";
            return nullptr;
        }
    } else {
        q = (veso_shared_queue*)arg->memory;
        std::memset(q, 0, (size_t)total);
    }
    writeWord(q, VESO_SHQ_TOTAL_SIZE, (int32_t)total);
    std::strcpy((char*)blockAt(q, VESO_SHQ_NAME), arg->name);
    writeWord(q, VESO_SHQ_READER_MODE, arg->readerMode);
    writeWord(q, VESO_SHQ_TIMEOUT, timeout);
    *blockAt(q, VESO_SHQ_ALLOCATED) = local.allocatedHere ? 1 : 0;
    *blockAt(q, VESO_SHQ_NO_LOCK) = arg->noLock;
    writeWord(q, VESO_SHQ_DATA_CAPACITY, capacity);
    writeWord(q, VESO_SHQ_DATA_OFFSET, header * slots + (VESO_SHQ_SLOTS - VESO_SHQ_DATA_CAPACITY));
    writeWord(q, VESO_SHQ_SLOT_HEADER_SIZE, header);
    writeWord(q, VESO_SHQ_SLOT_COUNT, slots);
    writeWord(q, VESO_SHQ_SLOT_HEADER_SIZE_AGAIN, header);
    writeWord(q, VESO_SHQ_SLOT_OFFSET, VESO_SHQ_SLOTS - VESO_SHQ_SLOT_COUNT);
    std::strcpy(local.name, arg->name);

    if (arg->noLock == 0) {
        if (initVESOSharedCondMutexPair(&local.pair, arg->name) != 0) {
            if (local.allocatedHere)
                std::free(q);
            return nullptr;
        }
        local.hasPair = true;
        std::strcpy((char*)blockAt(q, VESO_SHQ_PAIR_NAME), local.pair.name);
        std::strcpy((char*)blockAt(q, VESO_SHQ_ACCESS_NAME), local.pair.access.name);
        std::strcpy((char*)blockAt(q, VESO_SHQ_RESOURCE_NAME), local.pair.resource.name);
    }
    rememberQueue(q, local);
    return q;
}

// The pair an operation locks with: the given one; else the queue's own
// unless the queue runs without locks. False when the own pair is needed
// but cannot be had.
static bool choosePair(veso_shared_queue* q, veso_shared_mtxcond* given, veso_shared_mtxcond** pair)
{
    *pair = given;
    if (given == nullptr && *blockAt(q, VESO_SHQ_NO_LOCK) == 0) {
        *pair = ownPair(q);
        if (*pair == nullptr) {
            VESO_WARN_INVALID();
            return false;
        }
    }
    return true;
}

int enqueVESOSharedQueue(veso_shared_queue* q, int length, void* data, veso_shared_mtxcond* pair)
{
    if (q == nullptr || data == nullptr || length <= 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    veso_shared_mtxcond* p;
    if (!choosePair(q, pair, &p))
        return -1;
    if (p != nullptr && lockVESOSharedCondMutexPair(p) != 0)
        return -1;
    int result = -1;
    if (!validQueue(q)) {
        VESO_WARN_INVALID();
    } else {
        int32_t used = readWord(q, VESO_SHQ_DATA_USED);
        int32_t inUse = readWord(q, VESO_SHQ_SLOTS_USED);
        int32_t header = readWord(q, VESO_SHQ_SLOT_HEADER_SIZE);
        if ((int64_t)used + length < readWord(q, VESO_SHQ_DATA_CAPACITY) &&
            inUse < readWord(q, VESO_SHQ_SLOT_COUNT)) {
            uint8_t* slot = blockAt(q, VESO_SHQ_SLOTS + inUse * header);
            std::memset(slot, 0, (size_t)header);
            std::memcpy(slot, &length, sizeof(int32_t));
            std::memcpy(blockAt(q, dataArea(q) + used), data, (size_t)length);
            writeWord(q, VESO_SHQ_SLOTS_USED, inUse + 1);
            writeWord(q, VESO_SHQ_ITEM_COUNT, inUse + 1);
            writeWord(q, VESO_SHQ_DATA_USED, used + length);
            if (p != nullptr)
                signalVESOSharedCond(p);
            result = length;
        }
    }
    if (p != nullptr)
        unlockVESOSharedCondMutexPair(p);
    return result;
}

// Takes the oldest item when it fits into room bytes; its length, or -1.
static int takeOldest(veso_shared_queue* q, void* buffer, int room, bool* stays)
{
    *stays = false;
    if (!validQueue(q)) {
        VESO_WARN_INVALID();
        return -1;
    }
    int32_t inUse = readWord(q, VESO_SHQ_SLOTS_USED);
    if (inUse == 0)
        return -1;
    int32_t used = readWord(q, VESO_SHQ_DATA_USED);
    int32_t header = readWord(q, VESO_SHQ_SLOT_HEADER_SIZE);
    int32_t length = readWord(q, VESO_SHQ_SLOTS);
    if (length < 1 || length > used) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (length > room) {
        *stays = true;
        return -1;
    }
    uint8_t* data = blockAt(q, dataArea(q));
    std::memcpy(buffer, data, (size_t)length);
    std::memmove(data, data + length, (size_t)(used - length));
    uint8_t* slots = blockAt(q, VESO_SHQ_SLOTS);
    std::memmove(slots, slots + header, (size_t)(inUse - 1) * (size_t)header);
    std::memset(slots + (size_t)(inUse - 1) * (size_t)header, 0, (size_t)header);
    writeWord(q, VESO_SHQ_SLOTS_USED, inUse - 1);
    writeWord(q, VESO_SHQ_ITEM_COUNT, inUse - 1);
    writeWord(q, VESO_SHQ_DATA_USED, used - length);
    return length;
}

int dequeVESOSharedQueue(veso_shared_queue* q, int* length, void* buffer, veso_shared_mtxcond* pair)
{
    if (q == nullptr || length == nullptr || buffer == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    int room = *length;
    *length = 0;
    veso_shared_mtxcond* p;
    if (!choosePair(q, pair, &p))
        return -1;
    if (p != nullptr && lockVESOSharedCondMutexPair(p) != 0)
        return -1;
    int32_t mode = readWord(q, VESO_SHQ_READER_MODE);
    bool ready = mode != VESO_SHQ_READER_WRITER;
    bool waited = false;
    if (ready && mode == VESO_SHQ_READER_BLOCKING) {
        if (p == nullptr) {
            VESO_WARN_INVALID();
            ready = false;
        } else {
            ready = waited = waitVESOSharedCond(p) == 0;
        }
    }
    int result = -1;
    if (ready) {
        bool stays = false;
        result = takeOldest(q, buffer, room, &stays);
        // The wake-up belonged to an item that is still queued: hand it back
        // so the next blocking reader does not wait for ever.
        if (stays && waited)
            signalVESOSharedCond(p);
    }
    if (p != nullptr)
        unlockVESOSharedCondMutexPair(p);
    if (result > 0)
        *length = result;
    return result;
}

int destroyVESOSharedQueue(veso_shared_queue* q)
{
    if (q == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    veso_local_queue local{};
    bool known = false;
    lockVESOMutex(&sLocalQueuesMutex);
    auto it = sLocalQueues.find(q);
    if (it != sLocalQueues.end()) {
        local = it->second;
        known = true;
        sLocalQueues.erase(it);
    }
    unlockVESOMutex(&sLocalQueuesMutex);
    int result = destroyVESOSharedCondMutexPair(&local.pair);
    // Only a block this process allocated is freed, whatever the shared
    // flag says.
    if (known && local.allocatedHere && *blockAt(q, VESO_SHQ_ALLOCATED) == 1)
        std::free(q);
    return result;
}
