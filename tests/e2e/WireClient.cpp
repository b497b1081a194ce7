// The wire client's frames: the header words total length, header length
// 32, type (0 data, 3 flow control), mode (0 data, 2 flow control) and four
// address words, all big-endian, as the client library writes them. The
// desk client sends the same frame of one application message as a
// datagram.
#include "WireClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;
using com_zir::RawMessage;

constexpr uint32_t kHeaderSize = 32;
constexpr uint32_t kFrameData = 0;
constexpr uint32_t kFrameFlowControl = 3;
constexpr uint32_t kMaxFrame = 1 << 20; // more than any reply of the server
constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr uint32_t kApplicationService = 3;
constexpr uint32_t kConfirm = 1;
constexpr uint32_t kAlive = 3;
constexpr auto kAlivePeriod = std::chrono::seconds(3);

// A flow-control message: its type, three unused words and the service.
RawMessage flowControl(uint32_t type, uint32_t service)
{
    RawMessage m(RawMessage::FLOW_CONTROL);
    for (uint32_t w : {type, kNone, kNone, kNone, service})
        m.write((unsigned int)w);
    return m;
}

// The client library's application header: the protocol, no first command
// (0x7FFF), the length, no next sub-protocol (0x7F), the command; then the
// words and after them the bytes.
RawMessage applicationMessage(uint8_t protocol, uint8_t subProtocol, uint16_t command,
                              const std::vector<uint32_t>& words, const std::string& bytes)
{
    // Bytes 0, 1, 10 and 11 and the length at 4 to 7 are placeholders, overwritten below; the
    // 0x7F, 0xFF and the later 0x7F stay as the "none" marks.
    static const unsigned char header[12] = {1, 0, 0x7F, 0xFF, 0, 0, 0, 0, 0, 0x7F, 0, 0};
    RawMessage m(RawMessage::DATA);
    m.write(header, sizeof(header));
    m.writeAt(0, protocol);
    m.writeAt(1, subProtocol);
    // High byte first, so command 0x118 is stored as 0x01, 0x18, the order in which receive()
    // reads it back with getWord(10).
    m.writeAt(10, (unsigned char)(command >> 8));
    m.writeAt(11, (unsigned char)(command & 0xFF));
    for (uint32_t w : words)
        m.write((unsigned int)w);
    m.write(bytes.data(), bytes.size());
    // The length can only be filled in once the words and bytes are appended. It counts the 12
    // header bytes too: four words and no bytes give 12 + 16 = 28.
    m.writeAt(4, (unsigned int)m.size());
    return m;
}

// The message behind its 32-byte frame header.
RawMessage framed(const RawMessage& message)
{
    const bool data = message.getType() == RawMessage::DATA;
    RawMessage frame(message.getType());
    // The total includes the frame header itself: a flow-control message of five words (20 bytes)
    // is announced as 52.
    frame.write((unsigned int)(kHeaderSize + message.size()));
    frame.write((unsigned int)kHeaderSize);
    frame.write((unsigned int)(data ? kFrameData : kFrameFlowControl));
    frame.write((unsigned int)(data ? 0 : 2));
    frame.write((unsigned int)kNone);
    frame.write((unsigned int)kNone);
    frame.write((unsigned int)kNone);
    frame.write((unsigned int)(data ? kNone : 0xFFFFFFFE));
    frame.insert(frame.end(), message.begin(), message.end());
    return frame;
}

} // namespace

WireClient::~WireClient()
{
    // The keeper thread uses this object, and destroying a std::thread that is still joinable ends
    // the process, so it has to be stopped and joined here.
    close();
}

bool WireClient::connect(const std::string& address, uint16_t port, std::string& error, const std::string& source)
{
    // Ends an earlier connection and its keeper first, so one client can connect again;
    // keepAlive() must then be called anew.
    close();
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    sockaddr_in from = {};
    from.sin_family = AF_INET;
    // Both addresses are parsed before a socket exists, so a bad one leaves nothing to close. Only
    // dotted IPv4 text passes, not host names.
    if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 ||
        (!source.empty() && inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1)) {
        error = "not an IPv4 address: " + address + " " + source;
        return false;
    }
    mFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // TCP_NODELAY sends small frames at once instead of holding them back to be merged. The source
    // port stays 0 in the bind, so the kernel picks a free one and only the address is fixed.
    if (mFd < 0 || setsockopt(mFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) != 0 ||
        (!source.empty() && bind(mFd, (sockaddr*)&from, sizeof(from)) != 0) ||
        ::connect(mFd, (sockaddr*)&a, sizeof(a)) != 0) {
        // The text is built before close(), whose calls could change errno.
        error = "connect to " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
        close();
        return false;
    }
    return true;
}

// Reads and discards whatever arrives until the stream ends or fails, a connection reset included.
// The discarded bytes may stop in the middle of a frame, so frames should not be read from this
// connection afterwards. Without a socket it returns false at once.
bool WireClient::endedByServer(double seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    unsigned char scratch[4096];
    while (mFd >= 0 && std::chrono::steady_clock::now() < until) {
        pollfd p = {mFd, POLLIN, 0};
        // Waits in slices of 50 ms, so the deadline is checked again even when nothing arrives.
        if (poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t n = recv(mFd, scratch, sizeof(scratch), 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            return true;
    }
    return false;
}

void WireClient::keepAlive()
{
    std::lock_guard<std::mutex> g(mKeeping);
    // A second call while the keeper runs does nothing; assigning over a joinable std::thread
    // would end the process.
    if (mKeep)
        return;
    mKeep = true;
    mKeeper = std::thread([this] {
        const RawMessage alive = flowControl(kAlive, kNone);
        std::unique_lock<std::mutex> lock(mKeeping);
        // A timeout with mKeep still set means another message is due, so the first goes out one
        // period after the start. The predicate is tested before each wait, so a stop signalled
        // during a send is not missed.
        while (!mKeeperWake.wait_for(lock, kAlivePeriod, [this] { return !mKeep; })) {
            // A send can block on a full socket; without the lock held, close() can still clear
            // mKeep meanwhile.
            lock.unlock();
            sendFrame(alive);
            lock.lock();
        }
    });
}

void WireClient::close()
{
    {
        // The lock is held only for the flag: the keeper needs the same mutex to wake up and
        // leave, so joining under it would deadlock.
        std::lock_guard<std::mutex> g(mKeeping);
        mKeep = false;
    }
    mKeeperWake.notify_all();
    // The keeper is joined before the descriptor is closed; otherwise it could send on a number
    // the system has already given to another socket.
    if (mKeeper.joinable())
        mKeeper.join();
    if (mFd >= 0)
        ::close(mFd);
    mFd = -1;
}

bool WireClient::sendFrame(const RawMessage& message)
{
    const RawMessage frame = framed(message);
    // mCutAt counts bytes of the whole frame, header included. A cut at 40 sends the 32 header
    // bytes and 8 of the message, while the length words still announce all of it.
    return sendBytes(frame.data(), std::min(frame.size(), mCutAt));
}

bool WireClient::sendBytes(const unsigned char* bytes, size_t size)
{
    // Held until the last byte is out, since send() may take only part of the buffer and the
    // keeper's frame must not land inside one from the test's thread.
    std::lock_guard<std::mutex> g(mSending);
    size_t at = 0;
    while (at < size) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return, where SIGPIPE
        // would end the test process.
        const ssize_t n = ::send(mFd, bytes + at, size - at, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        at += (size_t)n;
    }
    return true;
}

bool WireClient::sendCut(uint8_t subProtocol, uint16_t command, const std::vector<uint32_t>& words, size_t keep)
{
    mCutAt = keep;
    const bool sent = send(subProtocol, command, words);
    // Lifts the cut again, so later frames go out whole.
    mCutAt = SIZE_MAX;
    return sent;
}

void WireClient::reset()
{
    // Lingering with a zero timeout makes the close abort the connection with a reset instead of
    // an orderly end, dropping unsent data. It must be set before close() gives up the descriptor.
    const linger now = {1, 0};
    if (mFd >= 0)
        setsockopt(mFd, SOL_SOCKET, SO_LINGER, &now, sizeof(now));
    close();
}

// One deadline covers all n bytes, however many reads they take. On false some bytes may already
// be consumed, so the stream no longer stands at a frame's start. A count of 0 succeeds without
// reading; a time of 0 or less fails even if data is waiting.
bool WireClient::readExactly(unsigned char* into, size_t n, double seconds)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds((long)(seconds * 1000));
    size_t at = 0;
    while (at < n) {
        const long left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p = {mFd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, (int)left) <= 0)
            return false;
        const ssize_t got = ::recv(mFd, into + at, n - at, 0);
        if (got <= 0)
            return false;
        at += (size_t)got;
    }
    return true;
}

// Reads one frame and hands out its raw type for the caller to check. The time limit applies to
// the header and to the body separately.
bool WireClient::readFrame(RawMessage& payload, uint32_t& type, double seconds)
{
    unsigned char header[kHeaderSize];
    if (mFd < 0 || !readExactly(header, sizeof(header), seconds))
        return false;
    const RawMessage h(header, sizeof(header), RawMessage::UNKNOWN);
    const uint32_t total = h.getDoubleWord(0);
    const uint32_t headerSize = h.getDoubleWord(4);
    // Checked before the subtraction below, which would wrap around for a total under 32, and
    // before memory is reserved for a length the peer chose.
    if (headerSize != kHeaderSize || total < kHeaderSize || total > kMaxFrame)
        return false;
    type = h.getDoubleWord(8);
    std::vector<unsigned char> body(total - kHeaderSize);
    if (!readExactly(body.data(), body.size(), seconds))
        return false;
    payload = RawMessage(body.data(), body.size(), type == kFrameData ? RawMessage::DATA : RawMessage::FLOW_CONTROL);
    return true;
}

// Returns all words of the first confirmation, its type included as word 0, or nothing on failure
// or timeout. Other frames read on the way are dropped, so it belongs before any subscription
// whose replies matter.
std::vector<uint32_t> WireClient::requestFlow(double seconds)
{
    if (!sendFrame(flowControl(0, kApplicationService)))
        return {};
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds((long)(seconds * 1000));
    RawMessage m;
    uint32_t type = 0;
    // Each pass gets only the time left; once that is negative readFrame() fails and the loop
    // ends.
    while (readFrame(m, type, std::chrono::duration<double>(deadline - Clock::now()).count())) {
        if (type != kFrameFlowControl || m.getDoubleWord(0) != kConfirm)
            continue;
        std::vector<uint32_t> words;
        for (size_t at = 0; at + 4 <= m.size(); at += 4)
            words.push_back(m.getDoubleWord(at));
        return words;
    }
    return {};
}

bool WireClient::sendFlowRequests(size_t count)
{
    // The requests are joined into one buffer and sent back to back, without waiting for a
    // confirmation in between. They bypass sendFrame(), so mCutAt does not apply to them.
    const RawMessage one = framed(flowControl(0, kApplicationService));
    std::vector<unsigned char> all;
    for (size_t i = 0; i < count; i++)
        all.insert(all.end(), one.begin(), one.end());
    return mFd >= 0 && sendBytes(all.data(), all.size());
}

// Collects the third word of each confirmation, hence the minimum of 12 bytes. On a timeout the
// result is shorter than count, and other frames are dropped.
std::vector<uint32_t> WireClient::confirmedFlows(size_t count, double seconds)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds((long)(seconds * 1000));
    std::vector<uint32_t> flows;
    RawMessage m;
    uint32_t type = 0;
    while (flows.size() < count &&
           readFrame(m, type, std::chrono::duration<double>(deadline - Clock::now()).count()))
        if (type == kFrameFlowControl && m.size() >= 12 && m.getDoubleWord(0) == kConfirm)
            flows.push_back(m.getDoubleWord(8));
    return flows;
}

bool WireClient::send(uint8_t subProtocol, uint16_t command, const std::vector<uint32_t>& words,
                      const std::string& bytes)
{
    return sendProtocol(1, subProtocol, command, words, bytes);
}

bool WireClient::sendProtocol(uint8_t protocol, uint8_t subProtocol, uint16_t command,
                              const std::vector<uint32_t>& words, const std::string& bytes)
{
    return mFd >= 0 && sendFrame(applicationMessage(protocol, subProtocol, command, words, bytes));
}

bool WireClient::watchAllEvents()
{
    return send(1, 0x20, {0, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF});
}

// Matches on the command alone, whatever the protocol, and returns an empty message on timeout or
// failure, so callers check the size. It does not search mKept: a message passed over earlier can
// only be had from receiveProtocol().
RawMessage WireClient::receive(uint16_t command, double seconds, std::vector<uint16_t>* passedOver)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds((long)(seconds * 1000));
    RawMessage m;
    uint32_t type = 0;
    while (readFrame(m, type, std::chrono::duration<double>(deadline - Clock::now()).count())) {
        if (type != kFrameData || m.size() < 12)
            continue;
        if (m.getWord(10) == command)
            return m;
        if (passedOver != nullptr)
            passedOver->push_back(m.getWord(10));
        if (m.data()[0] == mKeptProtocol)
            mKept.push_back(m);
    }
    return RawMessage();
}

void WireClient::keepPassedOver(uint8_t protocol)
{
    // Holds one protocol at a time and affects only messages passed over from now on; those
    // already kept stay.
    mKeptProtocol = protocol;
}

RawMessage WireClient::receiveProtocol(uint8_t protocol, double seconds)
{
    // Kept messages arrived before anything still on the socket, so they are served first and
    // oldest first, which preserves the order of arrival.
    for (auto kept = mKept.begin(); kept != mKept.end(); ++kept)
        if (kept->data()[0] == protocol) {
            // Copied out first, because erase() destroys the element and invalidates the iterator.
            RawMessage m = *kept;
            mKept.erase(kept);
            return m;
        }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds((long)(seconds * 1000));
    RawMessage m;
    uint32_t type = 0;
    // Unlike in receive(), messages of other protocols read here are dropped, even those of
    // mKeptProtocol.
    while (readFrame(m, type, std::chrono::duration<double>(deadline - Clock::now()).count()))
        if (type == kFrameData && m.size() >= 12 && m.data()[0] == protocol)
            return m;
    return RawMessage();
}

DeskClient::DeskClient()
{
    mFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in own = {};
    own.sin_family = AF_INET;
    own.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose. If the bind fails, mFd goes back to -1, on which send() and
    // receive() report failure.
    if (mFd >= 0 && bind(mFd, (sockaddr*)&own, sizeof(own)) != 0) {
        ::close(mFd);
        mFd = -1;
    }
}

DeskClient::~DeskClient()
{
    if (mFd >= 0)
        ::close(mFd);
}

bool DeskClient::send(const std::string& address, uint16_t port, uint8_t subProtocol, uint16_t command,
                      const std::vector<uint32_t>& words)
{
    sockaddr_in desk = {};
    desk.sin_family = AF_INET;
    desk.sin_port = htons(port);
    if (mFd < 0 || inet_pton(AF_INET, address.c_str(), &desk.sin_addr) != 1)
        return false;
    const RawMessage datagram = framed(applicationMessage(1, subProtocol, command, words, ""));
    // A datagram goes out as a unit, so anything but its full size is a failure and there is no
    // loop as in sendBytes().
    return ::sendto(mFd, datagram.data(), datagram.size(), 0, (const sockaddr*)&desk, sizeof(desk)) ==
           (ssize_t)datagram.size();
}

RawMessage DeskClient::receive(double seconds)
{
    pollfd p = {mFd, POLLIN, 0};
    if (mFd < 0 || poll(&p, 1, (int)(seconds * 1000)) != 1)
        return RawMessage();
    std::vector<unsigned char> datagram(kMaxDatagram);
    const ssize_t got = ::recv(mFd, datagram.data(), datagram.size(), 0);
    // Also catches recv()'s -1, as the comparison is signed.
    if (got < (ssize_t)kHeaderSize)
        return RawMessage();
    const RawMessage header(datagram.data(), kHeaderSize, RawMessage::UNKNOWN);
    // One datagram must hold exactly one frame: the announced total has to equal the bytes
    // received, so a shortened datagram yields an empty message.
    if (header.getDoubleWord(0) != (uint32_t)got || header.getDoubleWord(4) != kHeaderSize)
        return RawMessage();
    return RawMessage(datagram.data() + kHeaderSize, (size_t)got - kHeaderSize, RawMessage::DATA);
}
