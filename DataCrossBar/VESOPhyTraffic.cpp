// Path traffic: the receive and send threads of a started path, the TCP
// stream reader that cuts frames out of a byte stream, and the turning of
// wire frames into the cross bar's in-process messages and back.
//
// A received frame is refused unless its lengths add up: a header of at
// least 16 bytes (32 for data and flow-control frames) that ends inside a
// frame whose total length is exactly what was read, and an in-process form
// that fits the reader's buffer. A refused frame is dropped and the path
// reads on; a stream that announces an impossible length is closed, since
// nothing after it can be trusted. The stream reader gives up a frame that
// stalls for kMaxFailedReads receive time-outs, and any read once its path
// is closed or being stopped, so a stop never waits on a silent peer.
// Every peer can repeat these refusals at will: each is written at most
// once a second, with the count of those left out.
#include "VESOPhy.h"

#include "CSLog.h"
#include "VESONudeClientService.h"
#include "VESOPhyState.h"
#include "VESOPhy_TCP.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Consecutive failed reads (each a receive time-out of about a second)
// after which the stream reader gives up a partly read frame.
static constexpr int kMaxFailedReads = 10;

static uint32_t hostWordAt(const char* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

static bool readerMustEnd(commu_path* p)
{
    return pathStateOf(p).load() == VESO_PATH_CLOSED || pathRunningOf(p).load() == 0;
}

// Reads until `want` bytes are at `at`: 1 when they are, 0 when the path or
// the peer closed or the frame stalled, or the failed first read's result
// when `first` and nothing was read.
static int readFully(commu_path* path, vesocompathtxrxarg* arg, int at, int want, bool first, const char* retryText)
{
    int failures = 0;
    while (at < want) {
        if (readerMustEnd(path))
            return 0;
        vesocompathtxrxarg part = {arg->peer, arg->buffer + at, want - at};
        const int n = path->recv != nullptr ? path->recv(path, &part) : -1;
        arg->peer = part.peer;
        if (n == 0)
            return 0;
        if (n < 0) {
            if (first && at == 0)
                return n;
            const int error = errno;
            if (++failures > kMaxFailedReads) {
                VESO_LOG_PACED(ERROR, "No data for a partly read message after "
                                          << kMaxFailedReads << " tries // Forcing a disconnection of the client");
                return 0;
            }
            VESO_LOG_PACED(WARNING, retryText << error);
            continue;
        }
        at += n;
        failures = 0;
    }
    return 1;
}

int recvMsgFromCommunicationPath(commu_path* path, vesocompathtxrxarg* arg)
{
    if (path == nullptr || arg == nullptr || arg->buffer == nullptr || arg->length < VESOPHY_MIN_TCP_FRAME) {
        VESO_WARN_INVALID();
        return -1;
    }
    const int capacity = arg->length;
    std::memset(arg->buffer, 0, (size_t)capacity);
    int rc = readFully(path, arg, 0, DATAXBAR_PHY_SHORT_HEADER_SIZE, true,
                       "Failed reading header but already partially read, trying again. Error code: ");
    if (rc <= 0)
        return rc;
    if (std::memcmp(arg->buffer, "<policy", 7) == 0) {
        VESO_LOG_PACED(INFO, "Socket policy request. Disconnect that client.");
        return 0;
    }
    const uint32_t total = msgGetBigEndian32(arg->buffer);
    if (total < (uint32_t)VESOPHY_MIN_TCP_FRAME || total > (uint32_t)VESOPHY_MAX_TCP_FRAME) {
        VESO_LOG_PACED(ERROR, "Invalid header // Forcing a disconnection of the client");
        return 0;
    }
    if (total > (uint32_t)capacity) {
        VESO_LOG_PACED(ERROR, "Message that too big to fit in read buffer: "
                                  << capacity << " vs " << total << " // Forcing a disconnection of the client");
        return 0;
    }
    rc = readFully(path, arg, DATAXBAR_PHY_SHORT_HEADER_SIZE, (int)total, false,
                   "Failed reading a message body, trying again. Error code: ");
    if (rc <= 0)
        return rc;
    arg->length = (int32_t)total;
    return (int)total;
}

// Turns the wire frame of `received` bytes at the start of arg's buffer into
// its in-process form in place: its length, or -1 when the frame is refused.
static int toInProcessForm(commu_path* p, vesocompathtxrxarg* arg, int received, int capacity)
{
    char* b = arg->buffer;
    if (received < DATAXBAR_PHY_SHORT_HEADER_SIZE)
        return -1;
    const uint32_t total = msgGetBigEndian32(b);
    const uint32_t headerLength = msgGetBigEndian32(b + 4);
    const uint32_t type = msgGetBigEndian32(b + 8);
    const uint32_t mode = msgGetBigEndian32(b + 12);
    if (total != (uint32_t)received || headerLength < (uint32_t)DATAXBAR_PHY_SHORT_HEADER_SIZE || headerLength > total)
        return -1;
    const int extra = (int)headerLength - DATAXBAR_PHY_SHORT_HEADER_SIZE;
    if (extra > 0 && extra % 4 == 0)
        for (int at = DATAXBAR_PHY_SHORT_HEADER_SIZE; at < (int)headerLength; at += 4) {
            const uint32_t word = msgGetBigEndian32(b + at);
            std::memcpy(b + at, &word, sizeof(word));
        }
    const int payloadLength = (int)(total - headerLength);
    char* payload = b + headerLength;
    if (payloadLength > 0)
        msgSwapPhyPayload(payload, payloadLength, (int)mode);

    int length;
    if (type == DATAXBAR_FRAME_DATA || type == DATAXBAR_FRAME_FLOW_CONTROL) {
        if (headerLength < (uint32_t)DATAXBAR_PHY_HEADER_SIZE)
            return -1;
        const bool withAddress = arg->peer != nullptr;
        const int headerSize = (int)sizeof(dataxbar_txrx_header) + (withAddress ? DATAXBAR_TXRX_SOURCE_ADDRESS_SIZE : 0);
        if (headerSize + payloadLength > capacity)
            return -1;
        dataxbar_txrx_header h;
        std::memset(&h, 0, sizeof(h));
        h.frameType = type;
        h.groupingMode = mode;
        h.pathId = p->pathId;
        h.valid = 1;
        h.sourceNode = hostWordAt(b + 16);
        h.destinationNode = hostWordAt(b + 20);
        h.sourceFlow = hostWordAt(b + 24);
        h.destinationFlow = hostWordAt(b + 28);
        h.sourceAddress = withAddress ? 1 : 0;
        std::memmove(b + headerSize, payload, (size_t)payloadLength);
        std::memcpy(b, &h, sizeof(h));
        if (withAddress) {
            const uint32_t address = ntohl(arg->peer->sin_addr.s_addr);
            const uint16_t port = ntohs(arg->peer->sin_port);
            std::memcpy(b + sizeof(h), &address, sizeof(address));
            std::memcpy(b + sizeof(h) + sizeof(address), &port, sizeof(port));
        }
        length = headerSize + payloadLength;
    } else if (type == DATAXBAR_FRAME_CONNECTION_AGENT || type == DATAXBAR_FRAME_ROUTING) {
        const dataxbar_txrx_short_header h = {type, mode, p->pathId};
        std::memmove(b + sizeof(h), payload, (size_t)payloadLength);
        std::memcpy(b, &h, sizeof(h));
        length = (int)sizeof(h) + payloadLength;
    } else {
        return -1;
    }
    markPathActive(p);
    arg->length = length;
    return length;
}

static int recvFromHeldPath(commu_path* p, vesocompathtxrxarg* arg)
{
    const int32_t state = pathStateOf(p).load();
    if (state != VESO_PATH_OPEN && state != VESO_PATH_ACTIVE)
        return -1;
    const int capacity = arg->length < VESOPHY_BUFFER_SIZE ? arg->length : VESOPHY_BUFFER_SIZE;
    arg->length = capacity;
    const int n = p->recvmsg != nullptr ? p->recvmsg(p, arg) : -1;
    if (n < 0) {
        if (errno == EPIPE)
            markPathBroken(p);
        return -1;
    }
    if (n == 0) {
        markPathBroken(p);
        return 0;
    }
    return toInProcessForm(p, arg, n, capacity);
}

int recvFromCommunicationPath(vesophy* phy, int id, vesocompathtxrxarg* arg)
{
    if (phy == nullptr || arg == nullptr || arg->buffer == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return onHeldPath(phy, id, [arg](commu_path* p) { return recvFromHeldPath(p, arg); });
}

// The wire frame of the in-process message in arg: data and flow-control
// frames in place (their header is 4 bytes shorter), connection-agent and
// routing frames in `scratch` (theirs is 4 bytes longer than the message's,
// more than the caller's buffer may hold). Null when the message cannot be
// framed; *bare is set for a data message sent without a frame header.
static char* frameMessage(vesocompathtxrxarg* arg, char* scratch, int scratchSize, int* frameLength, int* namedPath,
                          bool* bare)
{
    char* b = arg->buffer;
    const int length = arg->length;
    if (length < 4)
        return nullptr;
    const uint32_t type = hostWordAt(b);
    *namedPath = -1;
    *bare = false;
    char* frame;
    int headerSize, payloadLength, mode;
    if (type == DATAXBAR_FRAME_DATA || type == DATAXBAR_FRAME_FLOW_CONTROL) {
        if (length < (int)sizeof(dataxbar_txrx_header))
            return nullptr;
        dataxbar_txrx_header h;
        std::memcpy(&h, b, sizeof(h));
        *namedPath = h.pathId;
        payloadLength = length - (int)sizeof(h);
        if (h.valid == 0) {
            std::memmove(b, b + sizeof(h), (size_t)payloadLength);
            *frameLength = payloadLength;
            *bare = true;
            return b;
        }
        frame = b;
        headerSize = DATAXBAR_PHY_HEADER_SIZE;
        mode = (int)h.groupingMode;
        std::memmove(b + headerSize, b + sizeof(h), (size_t)payloadLength);
        const uint32_t words[8] = {(uint32_t)(length - 4), DATAXBAR_PHY_HEADER_SIZE, type, h.groupingMode,
                                   h.sourceNode, h.destinationNode, h.sourceFlow, h.destinationFlow};
        for (int i = 0; i < 8; i++)
            msgPutBigEndian32(frame + 4 * i, words[i]);
    } else if (type == DATAXBAR_FRAME_CONNECTION_AGENT || type == DATAXBAR_FRAME_ROUTING) {
        if (length < (int)sizeof(dataxbar_txrx_short_header) || length + 4 > scratchSize)
            return nullptr;
        dataxbar_txrx_short_header h;
        std::memcpy(&h, b, sizeof(h));
        frame = scratch;
        headerSize = DATAXBAR_PHY_SHORT_HEADER_SIZE;
        mode = (int)h.groupingMode;
        payloadLength = length - (int)sizeof(h);
        std::memcpy(frame + headerSize, b + sizeof(h), (size_t)payloadLength);
        const uint32_t words[4] = {(uint32_t)(length + 4), DATAXBAR_PHY_SHORT_HEADER_SIZE, type, h.groupingMode};
        for (int i = 0; i < 4; i++)
            msgPutBigEndian32(frame + 4 * i, words[i]);
    } else {
        return nullptr;
    }
    if (payloadLength > 0)
        msgSwapPhyPayload(frame + headerSize, payloadLength, mode);
    else if ((unsigned)mode <= 4u)
        VESO_WARN_INVALID();
    *frameLength = headerSize + payloadLength;
    return frame;
}

// One of the path's writes (its send, or a sender's own write that may
// take none of the bytes) on an open path: the bytes written, or -1.
static int writeOnOpenPath(commu_path* p, commu_path_io write, vesocompathtxrxarg* wire)
{
    const int32_t state = pathStateOf(p).load();
    if ((state != VESO_PATH_OPEN && state != VESO_PATH_ACTIVE) || write == nullptr)
        return -1;
    // -> the path's send or sendNow, as the caller names: sendTCPCommunicationPath (VESOPhy.cpp) or
    // sendNowTCPCommunicationPath (VESOPhy.cpp) on a TCP path, from its table by transport
    const int n = write(p, wire);
    if (n < 0) {
        if (errno == EPIPE)
            markPathBroken(p);
        return -1;
    }
    if (n > 0)
        markPathActive(p);
    return n;
}

int sendOnOpenPath(commu_path* p, vesocompathtxrxarg* wire)
{
    // p->send -> sendTCPCommunicationPath (VESOPhy.cpp): sendToTCPPath, waiting for room
    return writeOnOpenPath(p, p->send, wire);
}

// The message's destination address, when it has one, goes with the frame:
// a UDP server path answers each sender at its own address.
static int sendFrameOnHeldPath(commu_path* p, char* frame, int length, struct sockaddr_in* peer)
{
    vesocompathtxrxarg wire = {peer, frame, length};
    return sendOnOpenPath(p, &wire);
}

// Frames and sends the message on `held` when given, else on path id (-1:
// the path the message names).
static int sendMessage(vesophy* phy, commu_path* held, int id, vesocompathtxrxarg* arg)
{
    char scratch[VESOPHY_BUFFER_SIZE + DATAXBAR_PHY_SHORT_HEADER_SIZE];
    int frameLength = 0, namedPath = -1;
    bool bare = false;
    char* frame = frameMessage(arg, scratch, (int)sizeof(scratch), &frameLength, &namedPath, &bare);
    if (frame == nullptr)
        return -1;
    if (held != nullptr)
        return sendFrameOnHeldPath(held, frame, frameLength, arg->peer);
    if (id == -1) {
        // Only a framed data or flow-control message names its path.
        if (bare || frame == scratch)
            return -1;
        id = namedPath;
    }
    struct sockaddr_in* peer = arg->peer;
    return onHeldPath(phy, id,
                      [frame, frameLength, peer](commu_path* p) { return sendFrameOnHeldPath(p, frame, frameLength, peer); });
}

int sendToCommunicationPath(vesophy* phy, int id, vesocompathtxrxarg* arg)
{
    if (phy == nullptr || arg == nullptr || arg->buffer == nullptr || arg->length < 1) {
        VESO_WARN_INVALID();
        return -1;
    }
    return sendMessage(phy, nullptr, id, arg);
}

// A TCP path without a send thread is written on each sender's own thread.
// A blocking send that waits for room in the socket lets another thread's
// send in between two parts of its frame, so such senders take the path's
// write lock in turn. A datagram leaves whole and takes no lock.
static int sendOnCallersThread(vesophy* phy, commu_path* p, int id, vesocompathtxrxarg* arg)
{
    pthread_mutex_t* lock = p->identity.transport == VESO_PATH_TCP ? p->writeLock : nullptr;
    if (lock != nullptr)
        lockVESOMutex(lock);
    const int rc = sendMessage(phy, p, id, arg);
    if (lock != nullptr)
        unlockVESOMutex(lock);
    return rc;
}

// ---- a sender's own write ----
//
// A message for a path with a send thread is written to the socket on the
// sender's own thread when nothing is ahead of it: no queued message the
// send thread has not written (unsent), no torn frame (tail), and no write
// under way (the write lock, tried, never waited for). Otherwise, or when
// the socket has no room for any of it, it is queued as before. All writes
// to the stream, the send thread's included, are made under the write
// lock, so that per path (and so per flow) the frames leave in the order
// their sends returned. A write that stops part-way leaves the rest of the
// frame in tail and wakes the send thread with an empty message; it writes
// the tail first, waiting for room as it does for its own frames, so that a
// sender never waits on a slow reader.

static std::atomic_ref<int32_t> unsentOf(commu_path* p)
{
    return std::atomic_ref<int32_t>(p->unsent);
}

static bool writesDirect(const commu_path* p)
{
    return p->sendNow != nullptr && p->writeLock != nullptr;
}

// Under the write lock: the unwritten end of a torn frame, written whole
// before anything else.
static void writeTail(commu_path* p)
{
    if (p->tail == nullptr)
        return;
    vesocompathtxrxarg wire = {nullptr, p->tail, p->tailLength};
    sendOnOpenPath(p, &wire);
    std::free(p->tail);
    p->tail = nullptr;
    p->tailLength = 0;
}

// The longest frame of a message the send thread would take, with room for
// the message copied in front of it.
constexpr int kLongestFrame = VESOPHY_BUFFER_SIZE + DATAXBAR_PHY_SHORT_HEADER_SIZE;

// Frames a copy of the message at `copy` (room for its length and 4 bytes
// more), so that one that finds no room can still be queued as it came: the
// frame's length there, or -1 when the message cannot be framed.
static int frameCopy(vesocompathtxrxarg* arg, char* copy)
{
    char scratch[kLongestFrame];
    std::memcpy(copy, arg->buffer, (size_t)arg->length);
    vesocompathtxrxarg message = {arg->peer, copy, arg->length};
    int frameLength = 0, namedPath = -1;
    bool bare = false;
    const char* frame = frameMessage(&message, scratch, (int)sizeof(scratch), &frameLength, &namedPath, &bare);
    if (frame == nullptr)
        return -1;
    if (frame == scratch)
        std::memcpy(copy, scratch, (size_t)frameLength);
    return frameLength;
}

// Under the write lock: the bytes of a write that stopped part-way (or took
// nothing of frames whose sends have returned) are left for the send
// thread, which is woken to write them before anything else.
static void leaveTail(commu_path* p, const char* rest, int length)
{
    p->tail = (char*)std::malloc((size_t)length);
    if (p->tail == nullptr) {
        // The peer is inside a frame that can never be finished.
        VESO_LOG(ERROR) << "Error while allocating memory";
        shutdownTCPPath(&p->identity);
        markPathBroken(p);
        return;
    }
    std::memcpy(p->tail, rest, (size_t)length);
    p->tailLength = length;
    char none = 0;
    vesocompathtxrxarg wake = {nullptr, &none, 0};
    unsentOf(p).fetch_add(1);
    if (p->outgoing->receive(p->outgoing, 1, &wake) < 0)
        unsentOf(p).fetch_sub(1); // the tail waits for the next queued message
}

// Under the write lock, nothing ahead: false when the message is to be
// queued (the socket had no room for any of it), true when it is written,
// handed to the send thread for the rest, or dropped as the send thread
// would drop it (a message that cannot be framed, a failed send).
static bool writeNow(commu_path* p, vesocompathtxrxarg* arg)
{
    char copy[kLongestFrame];
    const int frameLength = frameCopy(arg, copy);
    if (frameLength < 0)
        return true;
    vesocompathtxrxarg wire = {arg->peer, copy, frameLength};
    // p->sendNow -> sendNowTCPCommunicationPath (VESOPhy.cpp): sendNowToTCPPath, MSG_DONTWAIT
    const int n = writeOnOpenPath(p, p->sendNow, &wire);
    if (n == 0)
        return false;
    if (n > 0 && n < frameLength)
        leaveTail(p, copy + n, frameLength - n);
    return true;
}

// ---- a thread's write batch ----
//
// On loopback each write to a socket also runs the receiver's input and
// wakes its reader, so the messages a thread sends together (a data
// controller's updates of one cycle) are better written in one call. While
// a batch is open, a message the thread would write now is framed into the
// batch instead, and the thread keeps the path held and its write lock
// taken until the batch is written out. Other senders on the path then find
// the lock taken and queue for the send thread, which waits for the lock:
// the batch's frames leave first, in their order. A message for another
// path, one that does not fit, or one behind a message another sender
// queued meanwhile writes the batch out first and then goes its usual way.
// Whatever the socket does not take becomes the path's tail, as the rest of
// a torn frame does.
//
// While it keeps a write lock the thread may take any other lock: the send
// thread, the only one that waits for a write lock, holds nothing else as
// it waits.

// Two of the longest frames; a controller's cycle usually sends two short ones.
constexpr int kBatchBytes = 2 * kLongestFrame;

struct phy_write_batch {
    int depth;        // begins not yet ended
    commu_path* path; // held, its write lock ours; null while the batch is empty
    int length;
    char* bytes;      // kBatchBytes, kept for the thread's next batch
    void (*atEnd)(void*); // an upper layer's, called once the batch has ended
    void* atEndArg;
    ~phy_write_batch() { std::free(bytes); }
};

static thread_local phy_write_batch tBatchRecord = {0, nullptr, 0, nullptr, nullptr, nullptr};
// The open batch, or null: all a send outside a batch looks at.
static thread_local phy_write_batch* tBatch = nullptr;

// The batch's path, still held: the hold is the caller's now.
static commu_path* flushWriteBatch(phy_write_batch* b)
{
    commu_path* p = b->path;
    if (p == nullptr)
        return nullptr;
    if (b->length > 0) {
        vesocompathtxrxarg wire = {nullptr, b->bytes, b->length};
        // p->sendNow -> sendNowTCPCommunicationPath (VESOPhy.cpp): sendNowToTCPPath, MSG_DONTWAIT
        const int n = writeOnOpenPath(p, p->sendNow, &wire);
        if (n >= 0 && n < b->length)
            leaveTail(p, b->bytes + n, b->length - n);
    }
    b->path = nullptr;
    b->length = 0;
    unlockVESOMutex(p->writeLock);
    return p;
}

// The message goes into the batch that holds its path: nothing another
// sender queued is ahead of it, and its frame fits.
static bool joinsBatch(phy_write_batch* b, commu_path* p, const vesocompathtxrxarg* arg)
{
    return b->path == p && arg->length <= VESOPHY_MAX_SEND_MESSAGE && unsentOf(p).load() == 0 &&
           b->length + arg->length + 4 <= kBatchBytes;
}

// A message that cannot be framed is dropped, as the send thread would.
static int addToBatch(phy_write_batch* b, vesocompathtxrxarg* arg)
{
    const int n = frameCopy(arg, b->bytes + b->length);
    if (n > 0)
        b->length += n;
    return arg->length;
}

void beginVESOPhyWriteBatch()
{
    phy_write_batch* b = &tBatchRecord;
    if (b->depth++ > 0)
        return;
    if (b->bytes == nullptr)
        b->bytes = (char*)std::malloc(kBatchBytes);
    // Without its buffer the thread writes each message on its own.
    if (b->bytes != nullptr)
        tBatch = b;
}

void endVESOPhyWriteBatch()
{
    phy_write_batch* b = &tBatchRecord;
    if (b->depth == 0 || --b->depth > 0)
        return;
    releaseCommunicationPath(flushWriteBatch(b));
    tBatch = nullptr;
    void (*atEnd)(void*) = b->atEnd;
    b->atEnd = nullptr;
    if (atEnd != nullptr)
        atEnd(b->atEndArg);
}

int atVESOPhyWriteBatchEnd(void (*fn)(void*), void* arg)
{
    phy_write_batch* b = tBatch;
    if (b == nullptr)
        return -1;
    b->atEnd = fn;
    b->atEndArg = arg;
    return 0;
}

// The path is held and running, with a send thread's queue. A batch that
// starts on the path takes the caller's hold (*held is cleared).
static int writeOrQueue(commu_path* p, vesocompathtxrxarg* arg, bool* held)
{
    const bool counted = arg->length <= VESOPHY_MAX_SEND_MESSAGE;
    if (counted && arg->length >= 1 && pathCarriesTraffic(p)) {
        phy_write_batch* b = tBatch;
        if (b != nullptr && b->path == p)
            return addToBatch(b, arg);
        if (pthread_mutex_trylock(p->writeLock) == 0) {
            const bool nothingAhead = unsentOf(p).load() == 0 && p->tail == nullptr;
            if (nothingAhead && b != nullptr) {
                *held = false;
                b->path = p;
                return addToBatch(b, arg);
            }
            const bool written = nothingAhead && writeNow(p, arg);
            unlockVESOMutex(p->writeLock);
            if (written)
                return arg->length;
        }
    }
    // A message too long for the send thread's take is queued uncounted:
    // the take drops it, as it always has.
    if (counted)
        unsentOf(p).fetch_add(1);
    // -> commDataTunnelRecvFunc (VESODataTunnel.cpp): a put for the path's send thread
    const int rc = p->outgoing->receive(p->outgoing, 1, arg);
    if (rc < 0 && counted)
        unsentOf(p).fetch_sub(1);
    return rc;
}

int sendToVESOPhy(vesophy* phy, int id, vesocompathtxrxarg* arg)
{
    if (phy == nullptr || arg == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (id == -1) {
        if (arg->buffer == nullptr) {
            VESO_WARN_INVALID();
            return 0;
        }
        if (arg->length < (int)sizeof(dataxbar_txrx_header))
            return 0;
        dataxbar_txrx_header h;
        std::memcpy(&h, arg->buffer, sizeof(h));
        if (h.frameType != DATAXBAR_FRAME_DATA && h.frameType != DATAXBAR_FRAME_FLOW_CONTROL)
            return 0;
        id = h.pathId;
    }
    // A message for the path of the thread's batch goes on the batch's hold.
    phy_write_batch* b = tBatch;
    commu_path* p = b != nullptr && b->path != nullptr && b->path->owner == phy && b->path->pathId == id
                        ? b->path
                        : holdCommunicationPath(phy, id);
    if (p == nullptr)
        return 0;
    bool held = b == nullptr || p != b->path;
    if (b != nullptr && b->path != nullptr && !joinsBatch(b, p, arg)) {
        commu_path* written = flushWriteBatch(b);
        if (written == p)
            held = true;
        else
            releaseCommunicationPath(written);
    }
    int rc = 0;
    if (pathRunningOf(p).load() != 0) {
        if (p->outgoing != nullptr && writesDirect(p))
            rc = writeOrQueue(p, arg, &held);
        // -> commDataTunnelRecvFunc (VESODataTunnel.cpp): a put for the path's send thread
        else if (p->outgoing != nullptr)
            rc = p->outgoing->receive(p->outgoing, 1, arg);
        else if (arg->buffer != nullptr && arg->length >= 1)
            rc = sendOnCallersThread(phy, p, id, arg);
        else
            rc = -1;
    }
    if (held)
        releaseCommunicationPath(p);
    return rc;
}

// The uplink a path delivers to now; link may change it at any time.
static veso_data_tunnel* currentUplink(commu_path* p)
{
    lockVESOMutex(p->lock);
    veso_data_tunnel* uplink = p->uplink;
    unlockVESOMutex(p->lock);
    return uplink;
}

// The tunnel is taken from outside the path's lock: a take may wait, and
// the receive thread needs the lock to deliver.
int recvFromVESOPhy(vesophy* phy, int id, vesocompathtxrxarg* arg)
{
    commu_path* p = phy != nullptr && arg != nullptr ? holdCommunicationPath(phy, id) : nullptr;
    if (p == nullptr || pathRunningOf(p).load() == 0 || p->lock == nullptr) {
        releaseCommunicationPath(p);
        VESO_WARN_INVALID();
        return -1;
    }
    veso_data_tunnel* uplink = currentUplink(p);
    const int rc = uplink == nullptr ? recvFromHeldPath(p, arg) : uplink->send(uplink, 0, arg);
    releaseCommunicationPath(p);
    return rc;
}

// ---- the path threads ----

static void receiveFrames(commu_path* p)
{
    veso_data_tunnel* uplink = currentUplink(p);
    if (uplink == nullptr || uplink->receive == nullptr)
        return;
    vesocompathtxrxarg arg = {nullptr, nullptr, 0};
    uint32_t anyAddress = 0;
    if (setCommPathTxRxArgDestination(&arg, &anyAddress, 0) != 0)
        return;
    struct sockaddr_in* peer = arg.peer;
    char buffer[VESOPHY_BUFFER_SIZE];
    while (pathCarriesTraffic(p)) {
        std::memset(buffer, 0, sizeof(buffer));
        arg = {peer, buffer, VESOPHY_BUFFER_SIZE};
        if (recvFromHeldPath(p, &arg) <= 0)
            continue;
        // Under the lock, so that a link in between cannot change the uplink.
        // Lock order: the path's lock, then the tunnel's pair (in receive).
        lockVESOMutex(p->lock);
        uplink = p->uplink;
        // -> commDataTunnelRecvFunc (VESODataTunnel.cpp): a put into the tx/rx agent's tunnel
        if (uplink != nullptr)
            uplink->receive(uplink, 0, &arg);
        unlockVESOMutex(p->lock);
        if (uplink == nullptr)
            break;
    }
    std::free(peer);
}

static void sendQueuedMessages(commu_path* p)
{
    char buffer[VESOPHY_BUFFER_SIZE];
    const bool direct = writesDirect(p);
    while (pathCarriesTraffic(p)) {
        std::memset(buffer, 0, sizeof(buffer));
        vesocompathtxrxarg arg = {nullptr, buffer, VESOPHY_MAX_SEND_MESSAGE};
        // Waits until a message comes or the stop wakes the queue.
        // -> commDataTunnelSendFunc (VESODataTunnel.cpp): a take, waiting
        const int n = p->outgoing->send(p->outgoing, 1, &arg);
        if (!direct) {
            if (n > 0)
                sendMessage(p->owner, p, p->pathId, &arg);
            continue;
        }
        if (n < 0)
            continue;
        // Every counted message is taken whole (n >= 0), the empty one that
        // wakes the thread for a tail included.
        lockVESOMutex(p->writeLock);
        writeTail(p);
        if (n > 0)
            sendMessage(p->owner, p, p->pathId, &arg);
        unsentOf(p).fetch_sub(1);
        unlockVESOMutex(p->writeLock);
    }
}

enum { kReceiveVariant, kSendVariant };

// The thread holds the path from its start (startCommunicationPath took the
// hold for it) and lets go as its very last act.
static void _runCommunicationPath(commu_path* p, int variant)
{
    if (p->owner == nullptr || p->lock == nullptr) {
        releaseCommunicationPath(p);
        return;
    }
    if (variant == kReceiveVariant) {
        if (currentUplink(p) == nullptr || p->recvmsg == nullptr) {
            releaseCommunicationPath(p);
            return;
        }
        receiveFrames(p);
    } else {
        if (p->outgoing == nullptr) {
            releaseCommunicationPath(p);
            return;
        }
        sendQueuedMessages(p);
    }
    closeHeldPath(p, nullptr);
    stopHeldPath(p);
    // A client's connection that has ended takes the client with it now,
    // rather than leaving its flow and sub id to age out, and a peer's that
    // had not identified its record in the connection agent.
    dataxbar* xbar = p->owner->xbar;
    if (variant == kReceiveVariant && xbar != nullptr) {
        veso_data_tunnel* uplink = currentUplink(p);
        endDataXBarClientPath(xbar, p->pathId, uplink);
        if (uplink == getDataXBarConnectionAgentDataTunnel(&xbar->connectionAgent))
            leaveDataXBarConnectionAgentPath(&xbar->connectionAgent, p->pathId);
    }
    releaseCommunicationPath(p);
}

void* runCommunicationPathRecv(void* path)
{
    if (path != nullptr)
        _runCommunicationPath((commu_path*)path, kReceiveVariant);
    return nullptr;
}

void* runCommunicationPathSend(void* path)
{
    if (path != nullptr)
        _runCommunicationPath((commu_path*)path, kSendVariant);
    return nullptr;
}
