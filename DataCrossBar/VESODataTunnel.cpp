// The data tunnel's queues, waits and wake-up.
//
// Each direction is a ring of heap copies guarded by its own pair, so the
// two directions never contend. A put copies the message before it takes
// the lock and wakes the takers only when it makes an empty queue
// non-empty; a take waits by the tunnel's blocking kind, then copies the
// oldest message out. A woken pair carries the mark 3 for good: a take of
// kind 1 then returns at once when its queue is empty, while messages still
// queued are delivered. A direction that holds its byte limit refuses
// further messages and keeps what it has; it says so itself unless its
// owner reports refusals.
#include "VESODataTunnel.h"

#include "CSLog.h"
#include "VESOTime.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

// A kind-1 taker looks again at least this often while it waits.
static constexpr int kWaitSlice = 2000000;
// The deadline of a kind-2 take whose time-out was set below 1 after init.
static constexpr int kFallbackTimeout = 2000000;
static constexpr int32_t kFirstRingSlots = 8;

static veso_tunnel_queue* queueAt(veso_data_tunnel* t, int q)
{
    return q == 0 ? &t->queue0 : &t->queue1;
}

static mtxcondpair* pairAt(veso_data_tunnel* t, int q)
{
    return q == 0 ? &t->pair0 : &t->pair1;
}

// Mode 0 has only queue 0, mode 1 only queue 1, every other mode both.
static bool hasQueue(const veso_data_tunnel* t, int q)
{
    return q == 0 ? t->directionMode != 1 : t->directionMode != 0;
}

static bool directionAllowed(const veso_data_tunnel* t, int direction)
{
    return t->directionMode == VESO_TUNNEL_BOTH_DIRECTIONS || t->directionMode == direction;
}

static void freeQueue(veso_tunnel_queue* q)
{
    for (int32_t i = 0; i < q->count; i++)
        std::free(q->ring[(q->head + i) % q->slots].bytes);
    std::free(q->ring);
    std::memset(q, 0, sizeof(*q));
}

// Doubles the ring, laying the queued messages out from slot 0.
static int growRing(veso_tunnel_queue* q)
{
    int32_t slots = q->slots == 0 ? kFirstRingSlots : q->slots * 2;
    QueuedMessage* ring = (QueuedMessage*)std::malloc(sizeof(QueuedMessage) * (size_t)slots);
    if (ring == nullptr)
        return -1;
    for (int32_t i = 0; i < q->count; i++)
        ring[i] = q->ring[(q->head + i) % q->slots];
    std::free(q->ring);
    q->ring = ring;
    q->slots = slots;
    q->head = 0;
    return 0;
}

int initCommunicationDataTunnel(veso_data_tunnel* tunnel, veso_data_tunnel_initarg* arg)
{
    if (tunnel == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    std::memset(tunnel, 0, sizeof(*tunnel));
    tunnel->directionMode = VESO_TUNNEL_BOTH_DIRECTIONS;
    tunnel->blockingKind = VESO_TUNNEL_NO_WAIT;
    tunnel->timeout = VESO_TUNNEL_DEFAULT_TIMEOUT;
    tunnel->byteLimit = VESO_TUNNEL_DEFAULT_BYTE_LIMIT;
    if (arg != nullptr) {
        tunnel->directionMode = arg->directionMode;
        tunnel->blockingKind = arg->blockingKind;
        if (arg->timeout >= 1)
            tunnel->timeout = arg->timeout;
        if (arg->byteLimit >= 1)
            tunnel->byteLimit = arg->byteLimit;
    }
    for (int q = 0; q < 2; q++) {
        if (!hasQueue(tunnel, q))
            continue;
        mtxcondpair* pair = pairAt(tunnel, q);
        if (initVESOCondMutexPair(pair) != 0) {
            if (q == 1 && hasQueue(tunnel, 0))
                destroyVESOCondMutexPair(&tunnel->pair0);
            return -1;
        }
        markVESOCondMutexPair(pair, tunnel->blockingKind);
    }
    tunnel->receive = commDataTunnelRecvFunc;
    tunnel->send = commDataTunnelSendFunc;
    tunnel->wake = commDataTunnelWakeFunc;
    return 0;
}

veso_data_tunnel* createCommunicationDataTunnel(veso_data_tunnel_initarg* arg)
{
    veso_data_tunnel* tunnel = (veso_data_tunnel*)std::calloc(1, sizeof(veso_data_tunnel));
    if (tunnel == nullptr) {
        VESO_LOG(ERROR) << "Error while allocating memory";
        return nullptr;
    }
    // A failed initialisation has already undone its own steps.
    if (initCommunicationDataTunnel(tunnel, arg) != 0) {
        std::free(tunnel);
        return nullptr;
    }
    return tunnel;
}

int destroyCommunicationDataTunnel(veso_data_tunnel* tunnel)
{
    if (tunnel == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // Never initialised, or destroyed already: there is nothing to free.
    if (tunnel->receive == nullptr)
        return 0;
    int result = 0;
    for (int q = 0; q < 2; q++) {
        if (!hasQueue(tunnel, q))
            continue;
        freeQueue(queueAt(tunnel, q));
        result |= destroyVESOCondMutexPair(pairAt(tunnel, q));
    }
    tunnel->receive = nullptr;
    tunnel->send = nullptr;
    return result;
}

int commDataTunnelRecvFunc(veso_data_tunnel* tunnel, int direction, vesocompathtxrxarg* arg)
{
    if (tunnel == nullptr || arg == nullptr || arg->buffer == nullptr || arg->length < 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (!directionAllowed(tunnel, direction))
        return -1;
    const int q = direction == 0 ? 0 : 1;
    const int32_t length = arg->length;
    char* copy = (char*)std::malloc(length > 0 ? (size_t)length : 1);
    if (copy == nullptr) {
        VESO_LOG(ERROR) << "Error while allocating memory";
        return -1;
    }
    std::memcpy(copy, arg->buffer, (size_t)length);

    veso_tunnel_queue* queue = queueAt(tunnel, q);
    mtxcondpair* pair = pairAt(tunnel, q);
    const int64_t charge = (int64_t)length + VESO_TUNNEL_MESSAGE_CHARGE;
    lockVESOCondMutexPair(pair);
    if (queue->bytes + charge > tunnel->byteLimit) {
        uint32_t refused = ++queue->refused;
        unlockVESOCondMutexPair(pair);
        std::free(copy);
        if (tunnel->ownerReportsRefusals == 0)
            VESO_LOG(WARNING) << "Data tunnel direction " << direction << " holds its limit of " << tunnel->byteLimit
                              << " bytes: a message of " << length << " bytes is refused (" << refused
                              << " refused so far)";
        errno = ENOBUFS;
        return -1;
    }
    if (queue->count == queue->slots && growRing(queue) != 0) {
        unlockVESOCondMutexPair(pair);
        std::free(copy);
        VESO_LOG(ERROR) << "Error while allocating memory";
        return -1;
    }
    queue->ring[(queue->head + queue->count) % queue->slots] = {length, copy};
    queue->count++;
    queue->bytes += charge;
    if (tunnel->blockingKind != VESO_TUNNEL_NO_WAIT && queue->count == 1)
        broadcastVESOCondMutex(pair);
    unlockVESOCondMutexPair(pair);
    return length;
}

static bool deadlinePassed(const struct timespec* deadline)
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec > deadline->tv_sec || (now.tv_sec == deadline->tv_sec && now.tv_nsec >= deadline->tv_nsec);
}

// With the pair locked: waits by the tunnel's kind while the queue is empty.
static void waitForMessage(veso_data_tunnel* tunnel, veso_tunnel_queue* queue, mtxcondpair* pair)
{
    if (queue->count != 0)
        return;
    if (tunnel->blockingKind == VESO_TUNNEL_WAIT) {
        while (queue->count == 0 && checkVESOCondMutexPair(pair) != VESO_TUNNEL_WOKEN)
            waitVESOCondForDuration(pair, kWaitSlice);
    } else if (tunnel->blockingKind == VESO_TUNNEL_WAIT_TIMED) {
        struct timespec deadline;
        futurecondtime(&deadline, tunnel->timeout < 1 ? kFallbackTimeout : tunnel->timeout);
        // A wait that fails for another reason is repeated until the deadline.
        int rc;
        do
            rc = waitVESOCondTill(pair, &deadline);
        while (rc != 0 && rc != ETIMEDOUT && !deadlinePassed(&deadline));
    }
}

int commDataTunnelSendFunc(veso_data_tunnel* tunnel, int direction, vesocompathtxrxarg* arg)
{
    if (tunnel == nullptr || arg == nullptr || arg->buffer == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (!directionAllowed(tunnel, direction))
        return -1;
    const int q = direction == 1 ? 1 : 0;
    veso_tunnel_queue* queue = queueAt(tunnel, q);
    mtxcondpair* pair = pairAt(tunnel, q);
    const int32_t capacity = arg->length;

    lockVESOCondMutexPair(pair);
    waitForMessage(tunnel, queue, pair);
    if (queue->count == 0) {
        unlockVESOCondMutexPair(pair);
        arg->length = 0;
        return -1;
    }
    QueuedMessage message = queue->ring[queue->head];
    queue->head = (queue->head + 1) % queue->slots;
    queue->count--;
    queue->bytes -= (int64_t)message.length + VESO_TUNNEL_MESSAGE_CHARGE;
    unlockVESOCondMutexPair(pair);

    if (message.length > capacity) {
        std::free(message.bytes);
        arg->length = 0;
        VESO_LOG(ERROR) << "Trying to retrieve a message too big to fit";
        return -1;
    }
    std::memcpy(arg->buffer, message.bytes, (size_t)message.length);
    std::free(message.bytes);
    arg->length = message.length;
    return message.length;
}

// Sets the mark of every pair of the tunnel, waking the takers when asked.
static int markPairs(veso_data_tunnel* tunnel, int mark, bool wake)
{
    int result = 0;
    for (int q = 0; q < 2; q++) {
        if (!hasQueue(tunnel, q))
            continue;
        mtxcondpair* pair = pairAt(tunnel, q);
        result |= lockVESOCondMutexPair(pair);
        result |= markVESOCondMutexPair(pair, mark);
        if (wake)
            result |= broadcastVESOCondMutex(pair);
        result |= unlockVESOCondMutexPair(pair);
    }
    return result;
}

int commDataTunnelWakeFunc(veso_data_tunnel* tunnel)
{
    if (tunnel == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (tunnel->blockingKind != VESO_TUNNEL_WAIT)
        return 0;
    return markPairs(tunnel, VESO_TUNNEL_WOKEN, true);
}

int rearmCommunicationDataTunnel(veso_data_tunnel* tunnel)
{
    if (tunnel == nullptr || tunnel->receive == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return markPairs(tunnel, tunnel->blockingKind, false);
}
