// Helpers of the physical layer's tests: free loopback ports, a raw TCP
// peer, wire frames built byte by byte, deadlines, and a layer whose test daemon links every accepted path to one
// tunnel and starts it.
#pragma once

#include "ThreadCount.h"
#include "VESOPhy.h"
#include "VESOPhy_TCP.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace phytest {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kLoopback = 0x7F000001; // 127.0.0.1, host order

inline double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Polls the condition until it holds or the deadline passes.
inline bool waitUntil(const std::function<bool()>& condition, double seconds = 5.0)
{
    const Clock::time_point start = Clock::now();
    while (!condition()) {
        if (secondsSince(start) > seconds)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A path's state as its threads leave it, read while the path is held so
// that the supervisor cannot delete it meanwhile; -1 for no path.
inline int32_t stateOf(vesophy* phy, int id)
{
    commu_path* p = holdCommunicationPath(phy, id);
    if (p == nullptr)
        return -1;
    const int32_t state = std::atomic_ref<int32_t>(p->state).load();
    releaseCommunicationPath(p);
    return state;
}

// Waits until the daemon of the slot has opened its listening path.
inline bool listening(vesophy* phy, int slot)
{
    return waitUntil([&] { return stateOf(phy, slot) == VESO_PATH_OPEN; });
}

inline sockaddr_in loopback(uint16_t port)
{
    sockaddr_in a;
    std::memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(kLoopback);
    return a;
}

// A port that was free a moment ago (bound to port 0, read, released) and
// that this process was not given before. The kernel hands a port it just
// took back out again now and then, and two daemons of one test given the
// same port both bind it (both reuse addresses): the second then cannot
// listen.
inline uint16_t freePort()
{
    static std::mutex lock;
    static std::set<uint16_t> given;
    constexpr int kAttempts = 64;
    for (int attempt = 0; attempt < kAttempts; attempt++) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = loopback(0);
        EXPECT_EQ(bind(fd, (sockaddr*)&a, sizeof(a)), 0);
        socklen_t n = sizeof(a);
        getsockname(fd, (sockaddr*)&a, &n);
        close(fd);
        std::lock_guard<std::mutex> hold(lock);
        if (given.insert(ntohs(a.sin_port)).second)
            return ntohs(a.sin_port);
    }
    ADD_FAILURE() << "every free port the kernel offered was handed out before";
    return 0;
}

// The far end of a path: a plain TCP socket on loopback.
struct Peer {
    int fd = -1;
    bool resetWhileConnecting = false;

    explicit Peer(uint16_t port) : Peer(socket(AF_INET, SOCK_STREAM, 0), port) {}
    // Connects from another loopback address (127.0.0.2 stands for another
    // host in the tests' own network namespace).
    Peer(uint16_t port, uint32_t source) : Peer(socketFrom(source), port) {}
    // Takes the socket, and connects it to the loopback port unless that is 0.
    Peer(int socketFd, uint16_t port) : fd(socketFd)
    {
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        if (port == 0)
            return;
        sockaddr_in a = loopback(port);
        if (connect(fd, (sockaddr*)&a, sizeof(a)) == 0)
            return;
        // The daemons close abortively: a far end that accepts and closes at
        // once may reset the connection before a busy connecting thread
        // sees it established (EPIPE when its FIN came first).
        resetWhileConnecting = errno == ECONNRESET || errno == EPIPE;
        EXPECT_TRUE(resetWhileConnecting) << "connect: " << std::strerror(errno);
    }
    ~Peer() { shut(); }
    // A TCP socket bound to the source address (host order) on any port.
    static int socketFrom(uint32_t source)
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = loopback(0);
        a.sin_addr.s_addr = htonl(source);
        if (fd >= 0 && bind(fd, (sockaddr*)&a, sizeof(a)) != 0)
            ADD_FAILURE() << "bind to the source address: " << std::strerror(errno);
        return fd;
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    void shut()
    {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    uint16_t localPort() const
    {
        sockaddr_in a;
        socklen_t n = sizeof(a);
        getsockname(fd, (sockaddr*)&a, &n);
        return ntohs(a.sin_port);
    }
    void write(const Bytes& bytes) const
    {
        size_t at = 0;
        while (at < bytes.size()) {
            ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            ASSERT_GT(n, 0);
            at += (size_t)n;
        }
    }
    // Exactly n bytes, or fewer when the stream ends or the deadline passes.
    Bytes read(size_t n, double seconds = 5.0) const
    {
        Bytes out;
        const Clock::time_point start = Clock::now();
        while (out.size() < n) {
            const int left = (int)((seconds - secondsSince(start)) * 1000);
            pollfd p = {fd, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, left) <= 0)
                break;
            uint8_t chunk[4096];
            ssize_t got = recv(fd, chunk, std::min(sizeof(chunk), n - out.size()), 0);
            if (got <= 0)
                break;
            out.insert(out.end(), chunk, chunk + got);
        }
        return out;
    }
    // True once the other side has closed the connection.
    bool closedByFarEnd(double seconds = 5.0) const
    {
        if (resetWhileConnecting)
            return true;
        const Clock::time_point start = Clock::now();
        while (secondsSince(start) < seconds) {
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            uint8_t byte;
            ssize_t got = recv(fd, &byte, 1, 0);
            if (got <= 0)
                return true;
        }
        return false;
    }
};

inline void appendWord(Bytes& b, uint32_t w)
{
    b.insert(b.end(), {(uint8_t)(w >> 24), (uint8_t)(w >> 16), (uint8_t)(w >> 8), (uint8_t)w});
}

inline void appendHostWord(Bytes& b, uint32_t w)
{
    uint8_t raw[4];
    std::memcpy(raw, &w, 4);
    b.insert(b.end(), raw, raw + 4);
}

inline uint32_t hostWord(const Bytes& b, size_t at)
{
    uint32_t w;
    std::memcpy(&w, b.data() + at, 4);
    return w;
}

inline uint32_t bigEndianWord(const Bytes& b, size_t at)
{
    return (uint32_t)b[at] << 24 | (uint32_t)b[at + 1] << 16 | (uint32_t)b[at + 2] << 8 | (uint32_t)b[at + 3];
}

inline Bytes counting(size_t n, uint8_t first = 1)
{
    Bytes b;
    for (size_t i = 0; i < n; i++)
        b.push_back((uint8_t)(first + i));
    return b;
}

// A wire frame: the four header words big-endian (the total is the bytes
// built, unless given), the routing words of a long header, then the
// payload as it is.
struct WireFrame {
    uint32_t type = 0;
    uint32_t headerLength = 32; // of the layout
    int64_t declaredHeaderLength = -1; // -1: headerLength
    uint32_t mode = 0;
    uint32_t routing[4] = {11, 22, 33, 44};
    Bytes payload;
    int64_t total = -1;

    Bytes bytes() const
    {
        Bytes b;
        appendWord(b, 0);
        appendWord(b, declaredHeaderLength >= 0 ? (uint32_t)declaredHeaderLength : headerLength);
        appendWord(b, type);
        appendWord(b, mode);
        for (uint32_t at = 16; at + 4 <= headerLength; at += 4) // headerLength >= 16
            appendWord(b, at / 4 - 4 < 4 ? routing[at / 4 - 4] : 0);
        b.insert(b.end(), payload.begin(), payload.end());
        const uint32_t t = total >= 0 ? (uint32_t)total : (uint32_t)b.size();
        b[0] = (uint8_t)(t >> 24), b[1] = (uint8_t)(t >> 16), b[2] = (uint8_t)(t >> 8), b[3] = (uint8_t)t;
        return b;
    }
};

// A layer with a test daemon on a free loopback port: every accepted path
// is linked for good to one tunnel and started.
class PhyWithDaemon : public testing::Test {
protected:
    static constexpr int kSlot = VESOPHY_CLIENT_DAEMON;

    void SetUp() override
    {
        current = this;
        ASSERT_EQ(initVESOPhy(&phy), 0);
        veso_data_tunnel_initarg arg = {10240, 5120, 32, 16, 0, VESO_TUNNEL_WAIT_TIMED, 5000000, 0};
        uplink = createCommunicationDataTunnel(&arg);
        ASSERT_NE(uplink, nullptr);
        port = freePort();
        uint32_t address = kLoopback;
        ASSERT_EQ(setupTCPDaemon(&phy, kSlot, "Test TCP Daemon", &address, port), kSlot);
        phy.daemons[kSlot].threadFunction = runTestDaemon;
    }

    void TearDown() override
    {
        stopVESOPhy(&phy);
        destroyVESOPhy(&phy);
        destroyCommunicationDataTunnel(uplink);
        std::free(uplink);
        current = nullptr;
    }

    // Starts the layer and waits until the daemon listens.
    void start()
    {
        ASSERT_EQ(startVESOPhy(&phy), 0);
        ASSERT_TRUE(listening(&phy, kSlot));
    }

    // The id of the next path the daemon hands to its task, or -1.
    int nextAccepted(double seconds = 5.0)
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!accepted.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return taken < ids.size(); }))
            return -1;
        return ids[taken++];
    }

    // The next message the paths delivered, or empty after the tunnel's
    // time-out.
    Bytes take()
    {
        Bytes buffer(VESOPHY_BUFFER_SIZE);
        vesocompathtxrxarg arg = {nullptr, (char*)buffer.data(), (int32_t)buffer.size()};
        int n = uplink->send(uplink, 0, &arg);
        buffer.resize(n > 0 ? (size_t)n : 0);
        return buffer;
    }

    vesophy phy;
    veso_data_tunnel* uplink = nullptr;
    uint16_t port = 0;

    // When set, the accepted paths' own write, put in before they start.
    std::atomic<commu_path_io> sendNow{nullptr};
    // When set, how the accepted paths' send threads take from their queues.
    using QueueTake = int (*)(veso_data_tunnel*, int, vesocompathtxrxarg*);
    std::atomic<QueueTake> takeQueued{nullptr};

private:
    static void* runTestDaemon(void* daemon)
    {
        vesotcpdaemonarg pair = {(comm_daemon*)daemon, linkAndStart};
        _runTCPDaemon(&pair);
        return nullptr;
    }

    static int linkAndStart(comm_daemon*, int id, void*)
    {
        PhyWithDaemon* self = current;
        vesocompathlinkarg link = {self->uplink, 1};
        int rc = linkCommunicationPath(&self->phy, id, &link);
        if (commu_path* p = getCommunicationPath(&self->phy, id)) {
            if (self->sendNow != nullptr)
                p->sendNow = self->sendNow;
            if (self->takeQueued != nullptr && p->outgoing != nullptr)
                p->outgoing->send = self->takeQueued;
        }
        rc |= startCommunicationPath(&self->phy, id, nullptr);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->ids.push_back(id);
        self->accepted.notify_all();
        return rc;
    }

    static inline PhyWithDaemon* current = nullptr;
    std::mutex mutex;
    std::condition_variable accepted;
    std::vector<int> ids;
    size_t taken = 0;
};

} // namespace phytest
