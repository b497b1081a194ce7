// Connections that hold more of a real Pelorin than a real party needs, as
// the admission tests make them: a stranger that identifies itself on the
// peer port as another server and asks for flows, loops of connections
// that open and end at once, and a measure of how fast the server's log
// grows meanwhile. Every loop is bounded in count and in time, and talks
// to loopback only.
#pragma once

#include "PelorinProcess.h"
#include "PhyTestSupport.h"
#include "VESOCommunicationPath.h"
#include "VESODataXBarConnectionAgent.h"
#include "VESODataXBarIdentity.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace strangers {

using phytest::Bytes;
using phytest::Peer;
using Clock = std::chrono::steady_clock;

constexpr uint16_t kClientPort = 55557;
constexpr uint16_t kPeerPort = 55560;
constexpr uint16_t kBoardPort = 55580;
constexpr uint32_t kServer = 0x00010000;
constexpr uint32_t kNone = 0xFFFFFFFF;

// An identity or its confirm: five big-endian body words in mode 2.
inline Bytes identityFrame(int32_t kind, uint32_t id)
{
    Bytes b;
    for (uint32_t w : {36u, 16u, DATAXBAR_FRAME_CONNECTION_AGENT, 2u, (uint32_t)kind, id,
                       (uint32_t)VESO_XBAR_TYPE_CORE_SERVER, 0u, 0u})
        phytest::appendWord(b, w);
    return b;
}

// A flow request of cross bar `id` for its flow `flow` and the service of
// the server's cross bar, as a peer server's flow-control agent sends it.
inline Bytes peerFlowRequest(uint32_t id, uint32_t flow, uint32_t service, uint32_t server = kServer)
{
    Bytes b;
    for (uint32_t w : {52u, 32u, DATAXBAR_FRAME_FLOW_CONTROL, 2u, id, server, flow, kNone, 0u, id, flow, kNone,
                       service})
        phytest::appendWord(b, w);
    return b;
}

// How many flow confirms (flow-control frames of kind 1) come within the
// time, until `count` of them came.
inline size_t flowConfirms(const Peer& peer, size_t count, double seconds)
{
    size_t confirms = 0;
    const Clock::time_point start = Clock::now();
    while (confirms < count && phytest::secondsSince(start) < seconds) {
        const Bytes header = peer.read(16, seconds - phytest::secondsSince(start));
        if (header.size() < 16)
            break;
        const uint32_t total = phytest::bigEndianWord(header, 0);
        if (total < 16 || total > 10240)
            break;
        const Bytes rest = peer.read(total - 16, seconds - phytest::secondsSince(start));
        if (rest.size() < total - 16)
            break;
        if (phytest::bigEndianWord(header, 8) == DATAXBAR_FRAME_FLOW_CONTROL && rest.size() >= 20 &&
            phytest::bigEndianWord(rest, 16) == 1u)
            confirms++;
    }
    return confirms;
}

// A connection to the port that says it is server `id` and has its
// identity confirmed within the time from the start of its connect: null
// when the confirm did not come in time.
inline std::unique_ptr<Peer> identifiedPeer(uint16_t port, uint32_t id, double seconds)
{
    const Clock::time_point start = Clock::now();
    auto peer = std::make_unique<Peer>(port);
    peer->write(identityFrame(DATAXBAR_IDENTITY, id));
    const double left = seconds - phytest::secondsSince(start);
    if (left <= 0 || peer->read(36, left) != identityFrame(DATAXBAR_IDENTITY_CONFIRM, kServer))
        return nullptr;
    return peer;
}

// The address that stands for the attacking host, and the one for the
// real parties' host, in the tests' own network namespace.
constexpr uint32_t kStrangerHost = phytest::kLoopback; // 127.0.0.1
constexpr uint32_t kOtherHost = 0x7F000002;            // 127.0.0.2

// A loopback TCP connection to the port from the source address; -1 when
// it could not be made.
inline int connectTo(uint16_t port, uint32_t source = kStrangerHost)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in at = phytest::loopback(port);
    sockaddr_in from = phytest::loopback(0);
    from.sin_addr.s_addr = htonl(source);
    if (fd >= 0 && bind(fd, (const sockaddr*)&from, sizeof(from)) == 0 &&
        connect(fd, (const sockaddr*)&at, sizeof(at)) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

// Holds the connection without a word until the far end closes it (30 s
// at most); the caller ends it.
inline void holdSilently(int fd)
{
    Peer held(fd, 0);
    held.closedByFarEnd(30);
    held.fd = -1;
}

// Ends the connection: with a reset when abortive, else with an orderly end.
inline void endConnection(int fd, bool abortive)
{
    if (abortive) {
        const linger now = {1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof(now));
    }
    close(fd);
}

// Threads (four unless told) that each open a connection to the port, do
// `what` with it (null: nothing) and end it, again and again, until `count`
// connections were made in all, `seconds` passed or stop() is called.
// Paced, the threads connect one at a time and at most once a millisecond,
// so that the server's queue of connections waiting to be accepted never
// overflows: every connection reaches the server at once.
class ConnectionLoops {
public:
    ConnectionLoops(uint16_t port, int count, double seconds, std::function<void(int)> what = nullptr,
                    bool abortive = false, int threads = kThreads, bool paced = false,
                    uint32_t source = kStrangerHost)
    {
        for (int t = 0; t < threads; t++)
            mThreads.emplace_back([=, this] {
                const Clock::time_point start = Clock::now();
                while (!mStop.load() && mMade.load() < count && phytest::secondsSince(start) < seconds) {
                    const int fd = paced ? pacedConnectTo(port, source) : connectTo(port, source);
                    if (fd < 0)
                        continue;
                    mMade++;
                    if (what)
                        what(fd);
                    endConnection(fd, abortive);
                }
            });
    }
    ~ConnectionLoops() { stop(); }
    void stop()
    {
        mStop.store(true);
        join();
    }
    // Waits for the loops to reach their count or their time.
    void join()
    {
        for (std::thread& t : mThreads)
            if (t.joinable())
                t.join();
    }
    int made() const { return mMade.load(); }

    static constexpr int kThreads = 4;

private:
    int pacedConnectTo(uint16_t port, uint32_t source)
    {
        std::lock_guard<std::mutex> one(mPace);
        const int fd = connectTo(port, source);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return fd;
    }

    std::mutex mPace;
    std::atomic<bool> mStop{false};
    std::atomic<int> mMade{0};
    std::vector<std::thread> mThreads;
};

} // namespace strangers
