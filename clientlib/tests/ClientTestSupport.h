// Helpers of the client library's tests: a scripted server on a free
// loopback port that accepts the client, reads its frames and writes,
// stalls or resets at will; deadlines; a callback that records state
// changes; and test subclasses of the protocols that record what they are
// given and can confirm parameters as the server's replies would.
#pragma once

#include "AppProtocol.h"
#include "CSClientProtocol.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace clienttest {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using com_zir::CSClient;

inline double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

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

inline uint32_t loopbackAddress()
{
    return htonl(INADDR_LOOPBACK);
}

inline void appendWord(Bytes& b, uint32_t w)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back((uint8_t)(w >> shift));
}

inline Bytes words(std::initializer_list<uint32_t> list)
{
    Bytes b;
    for (uint32_t w : list)
        appendWord(b, w);
    return b;
}

inline Bytes floatWord(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return words({bits});
}

inline Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

inline uint32_t wordAt(const Bytes& b, size_t at)
{
    return ((uint32_t)b[at] << 24) | ((uint32_t)b[at + 1] << 16) | ((uint32_t)b[at + 2] << 8) | b[at + 3];
}

// A frame as the server writes it: the 32-byte header and the payload.
inline Bytes serverFrame(uint32_t type, const Bytes& payload)
{
    return words({(uint32_t)(32 + payload.size()), 32, type, 0, 0, 0, 0, 0}) + payload;
}

// A data message as the server writes it: the application header
// (protocol 1, the sub-protocol, the length, the command), then the body.
inline Bytes serverMessage(uint8_t sub, uint16_t command, const Bytes& body)
{
    const uint32_t size = 12 + (uint32_t)body.size();
    const Bytes header = {1, sub, 0, 0, (uint8_t)(size >> 24), (uint8_t)(size >> 16), (uint8_t)(size >> 8),
                          (uint8_t)size, 0, 0, (uint8_t)(command >> 8), (uint8_t)command};
    return serverFrame(0, header + body);
}

// The server's confirm of the client's flow request.
inline Bytes flowConfirm()
{
    return serverFrame(3, words({1, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 3}));
}

// One entry of the list of running scenarios as the server sends it: the
// simulation id, the scenario id, the state (5 started), the speed and a
// 128-byte name.
struct ListEntry {
    uint32_t sim, sce, state;
    float speed;
};

inline Bytes scenarioList(const std::vector<ListEntry>& entries)
{
    Bytes body = words({(uint32_t)entries.size()});
    for (const ListEntry& e : entries)
        body = body + words({e.sim, e.sce, e.state}) + floatWord(e.speed) + Bytes(128, 0);
    return serverMessage(1, 0x02, body);
}

// A frame the client wrote.
struct Frame {
    Bytes header;
    Bytes payload;
    bool valid() const { return header.size() == 32; }
    uint32_t type() const { return wordAt(header, 8); }
    uint32_t command() const { return payload.size() >= 12 ? (uint32_t)(payload[10] << 8 | payload[11]) : 0xFFFF; }
    // The payload after the application header.
    Bytes body() const { return payload.size() >= 12 ? Bytes(payload.begin() + 12, payload.end()) : Bytes(); }
};

// A server on a free loopback port with one scripted connection.
class ScriptedPeer {
public:
    ScriptedPeer() { listenOn(0); }
    // On a given port and address (network byte order).
    ScriptedPeer(uint16_t port, uint32_t address) { listenOn(port, address); }
    ~ScriptedPeer()
    {
        drop();
        stopListening();
    }
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    uint16_t port() const { return mPort; }

    void listenOn(uint16_t port, uint32_t address = loopbackAddress())
    {
        mListen = socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        setsockopt(mListen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = address;
        a.sin_port = htons(port);
        ASSERT_EQ(bind(mListen, (sockaddr*)&a, sizeof(a)), 0);
        ASSERT_EQ(listen(mListen, 4), 0);
        socklen_t n = sizeof(a);
        getsockname(mListen, (sockaddr*)&a, &n);
        mPort = ntohs(a.sin_port);
    }
    void stopListening()
    {
        if (mListen >= 0)
            close(mListen);
        mListen = -1;
    }
    // Waits for the client's connection.
    bool accept(double seconds = 5.0)
    {
        drop();
        pollfd p = {mListen, POLLIN, 0};
        if (poll(&p, 1, (int)(seconds * 1000)) <= 0)
            return false;
        mConn = ::accept(mListen, nullptr, nullptr);
        return mConn >= 0;
    }
    void write(const Bytes& b) const
    {
        ASSERT_EQ(send(mConn, b.data(), b.size(), MSG_NOSIGNAL), (ssize_t)b.size());
    }
    // Closes the connection with a reset.
    void reset()
    {
        const linger l = {1, 0};
        setsockopt(mConn, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
        drop();
    }
    void drop()
    {
        if (mConn >= 0)
            close(mConn);
        mConn = -1;
    }
    // Exactly n bytes, or fewer when the stream ends or the deadline passes.
    Bytes read(size_t n, double seconds = 5.0) const
    {
        Bytes out;
        const Clock::time_point start = Clock::now();
        while (out.size() < n) {
            const int left = (int)((seconds - secondsSince(start)) * 1000);
            pollfd p = {mConn, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, left) <= 0)
                break;
            uint8_t chunk[4096];
            const ssize_t got = recv(mConn, chunk, std::min(sizeof(chunk), n - out.size()), 0);
            if (got <= 0)
                break;
            out.insert(out.end(), chunk, chunk + got);
        }
        return out;
    }
    Frame next(double seconds = 5.0) const
    {
        Frame f;
        f.header = read(32, seconds);
        if (f.header.size() != 32)
            return Frame();
        f.payload = read(wordAt(f.header, 0) - 32, seconds);
        return f;
    }
    // The next data frame, skipping alive messages and the version request
    // that the base protocol sends on ready.
    Frame nextCommand(double seconds = 5.0) const
    {
        for (;;) {
            Frame f = next(seconds);
            if (!f.valid() || (f.type() == 0 && f.command() != 0x51))
                return f;
        }
    }
    // True when nothing arrives within the time.
    bool silent(double seconds = 0.3) const
    {
        pollfd p = {mConn, POLLIN, 0};
        return poll(&p, 1, (int)(seconds * 1000)) == 0;
    }

private:
    int mListen = -1;
    int mConn = -1;
    uint16_t mPort = 0;
};

// Plays the server's side of the application handshake on an accepted
// connection: takes the flow request and confirms it, takes the event
// subscription and the request for the running scenarios, and answers with
// the given list.
inline void serveHandshake(const ScriptedPeer& peer, const Bytes& list)
{
    const Frame request = peer.next();
    ASSERT_TRUE(request.valid());
    ASSERT_EQ(request.type(), 3u);
    ASSERT_EQ(wordAt(request.payload, 0), 0u);
    peer.write(flowConfirm());
    const Frame events = peer.next();
    ASSERT_EQ(events.command(), 0x20u);
    ASSERT_EQ(events.body(), words({0, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}));
    const Frame refresh = peer.next();
    ASSERT_EQ(refresh.command(), 0x01u);
    ASSERT_EQ(refresh.payload[1], 1u);
    peer.write(list);
}

// Records every state change it hears.
struct StateRecorder : CSClient::CallbackIface {
    std::mutex mutex;
    std::vector<std::pair<CSClient::State, CSClient::State>> changes;
    void connectionStateChanged(CSClient::State from, CSClient::State to) override
    {
        std::lock_guard<std::mutex> g(mutex);
        changes.push_back({from, to});
    }
    std::vector<std::pair<CSClient::State, CSClient::State>> seen()
    {
        std::lock_guard<std::mutex> g(mutex);
        return changes;
    }
    // Whether the last change heard went to the state. A change's callbacks
    // run after the state is stored: a test that waits on the state alone
    // may read the changes before the last one is in.
    bool reached(CSClient::State to)
    {
        std::lock_guard<std::mutex> g(mutex);
        return !changes.empty() && changes.back().second == to;
    }
};

// The application protocol with a receive side that only records, and the
// confirmations the server's replies would make.
class TestApp : public com_zir::AppProtocol {
public:
    explicit TestApp(uint32_t options = 0) : AppProtocol(options) {}
    ~TestApp() override { stopMainThread(); }

    // The connection protocol's own state handling, not the application
    // handshake: ready at once on connecting. The base protocol's work on
    // ready (the version request and the re-registration of what the
    // tables hold) done: a test that registers after it is not raced by the
    // re-registration.
    void handleConnectionStateChange(CSClient::State oldState, CSClient::State newState) override
    {
        CSClientProtocol::handleConnectionStateChange(oldState, newState);
        if (newState == CSClient::READY)
            mReadyDone = true;
        else if (newState == CSClient::CLOSED)
            mReadyDone = false;
    }
    void handleReceivedMessage(com_zir::RawMessage& message) override
    {
        std::lock_guard<std::mutex> g(mReceivedLock);
        mReceived.push_back(message);
    }
    std::vector<com_zir::RawMessage> received()
    {
        std::lock_guard<std::mutex> g(mReceivedLock);
        return mReceived;
    }
    void setScenario(uint32_t sce, uint32_t sim, uint32_t tag, uint32_t mode)
    {
        com_zir::CSMutexGuard guard(mParameterLock);
        setActiveSce({sce, sim, tag, mode});
    }
    void confirmInput(const std::string& id, uint32_t numericId)
    {
        com_zir::CSMutexGuard guard(mParameterLock);
        mInputs.at(id)->numericId = numericId;
        mConfirmedInputs[numericId] = id;
    }
    void confirmOutput(const std::string& id, uint32_t numericId)
    {
        com_zir::CSMutexGuard guard(mParameterLock);
        mOutputs.at(id)->numericId = numericId;
        mConfirmedOutputs[numericId] = mOutputs.at(id).get();
    }
    // Connects to the peer and waits until the connection is ready.
    void connectTo(ScriptedPeer& peer)
    {
        ASSERT_EQ(openConnection(loopbackAddress(), peer.port()), CSClient::SUCCESS);
        ASSERT_TRUE(peer.accept());
        ASSERT_TRUE(waitUntil([&] { return getState() == CSClient::READY && mReadyDone; }));
    }

private:
    std::atomic<bool> mReadyDone{false};
    std::mutex mReceivedLock;
    std::vector<com_zir::RawMessage> mReceived;
};

} // namespace clienttest
