// The connection protocol against a scripted loopback server: the state
// table on open, close, refusal and loss, with and without reconnection;
// the framing of received frames and the closes that bad ones cause; a
// close that ends a body the server never completes; a failed write that
// the main thread closes; a connect to a silent peer that holds up no
// other call and ends on a close; the callback set.
#include "ClientTestSupport.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

using namespace clienttest;
using com_zir::CSClientProtocol;
using com_zir::RawMessage;
using State = CSClient::State;

typedef std::vector<std::pair<State, State>> Changes;

TEST(ConnectionTest, OpenReadyAndForcedCloseWalkTheStateTable)
{
    ScriptedPeer peer;
    StateRecorder recorder;
    TestApp client;
    client.addCallbackInterface(&recorder);
    client.connectTo(peer);
    EXPECT_EQ(client.getServerIPAddress(), "127.0.0.1");
    EXPECT_EQ(client.getServerPort(), peer.port());
    EXPECT_EQ(client.openConnection(loopbackAddress(), peer.port()), CSClient::CONNECTION_FAILED);
    // The base protocol asks for the server's version once ready.
    Frame version = peer.next();
    EXPECT_EQ(version.command(), 0x51u);
    client.forceCloseConnection();
    ASSERT_TRUE(waitUntil([&] { return recorder.reached(CSClient::CLOSED); }));
    EXPECT_EQ(client.getServerIPAddress(), "0.0.0.0");
    EXPECT_EQ(recorder.seen(), (Changes{{CSClient::CLOSED, CSClient::CONNECTING},
                                        {CSClient::CONNECTING, CSClient::CONNECTED},
                                        {CSClient::CONNECTED, CSClient::READY},
                                        {CSClient::READY, CSClient::CLOSING},
                                        {CSClient::CLOSING, CSClient::CLOSED}}));
    // Closed again: a new connection starts a new main thread.
    client.connectTo(peer);
}

TEST(ConnectionTest, AFailedConnectWithoutReconnectionEndsClosed)
{
    ScriptedPeer peer;
    const uint16_t port = peer.port();
    peer.stopListening();
    StateRecorder recorder;
    TestApp client;
    client.addCallbackInterface(&recorder);
    ASSERT_EQ(client.openConnection(loopbackAddress(), port), CSClient::SUCCESS);
    ASSERT_TRUE(waitUntil([&] { return recorder.reached(CSClient::CLOSED); }));
    EXPECT_EQ(client.getServerIPAddress(), "0.0.0.0");
    EXPECT_EQ(client.getServerPort(), 0);
    EXPECT_EQ(recorder.seen(), (Changes{{CSClient::CLOSED, CSClient::CONNECTING},
                                        {CSClient::CONNECTING, CSClient::CLOSING},
                                        {CSClient::CLOSING, CSClient::CLOSED}}));
}

// A transport over a real one that notes when each connection attempt
// began.
class CountingTransport : public com_zir::CSCommsInterfaceTCP {
public:
    CountingTransport() : CSCommsInterfaceTCP(Options{0, 0, 0}) {}
    bool openConnection(uint32_t address, uint16_t port) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            attempts.push_back(Clock::now());
        }
        return CSCommsInterfaceTCP::openConnection(address, port);
    }
    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return attempts.size();
    }
    // The seconds between the attempts that followed the first `from`.
    std::vector<double> intervalsAfter(size_t from)
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<double> gaps;
        for (size_t i = from + 1; i < attempts.size(); i++)
            gaps.push_back(std::chrono::duration<double>(attempts[i] - attempts[i - 1]).count());
        return gaps;
    }

private:
    std::mutex mutex;
    std::vector<Clock::time_point> attempts;
};

TEST(ConnectionTest, WithReconnectionTheClientRetriesAboutOnceASecondUntilThePeerIsBack)
{
    ScriptedPeer peer;
    const uint16_t port = peer.port();
    StateRecorder recorder;
    TestApp client(CSClientProtocol::OPTION_RECONNECT | CSClientProtocol::OPTION_QUIET);
    CountingTransport* transport = new CountingTransport;
    ASSERT_TRUE(client.changeCommsInterface(transport));
    client.addCallbackInterface(&recorder);
    client.connectTo(peer);

    // The server goes away: the client keeps trying.
    peer.stopListening();
    peer.drop();
    ASSERT_TRUE(waitUntil([&] { return client.getState() == CSClient::CONNECTING; }));
    // Each retry follows the one before after its second of waiting: never
    // sooner (a loop without the wait would make hundreds a second), and
    // on a loaded machine, where the wait and the refused connect take
    // longer, within 4 s all the same.
    const size_t before = transport->count();
    ASSERT_TRUE(waitUntil([&] { return transport->count() >= before + 4; }, 30.0)) << transport->count() - before;
    const std::vector<double> gaps = transport->intervalsAfter(before);
    ASSERT_GE(gaps.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        EXPECT_GE(gaps[i], 0.95) << i;
        EXPECT_LE(gaps[i], 4.0) << i;
    }
    // A message cannot go while the client is connecting.
    RawMessage m(RawMessage::DATA);
    m.write(1u);
    EXPECT_EQ(client.sendMessage(m), CSClient::NOT_CONNECTED);

    // The server is back on the same port.
    peer.listenOn(port);
    ASSERT_TRUE(peer.accept(5.0));
    ASSERT_TRUE(waitUntil([&] { return recorder.reached(CSClient::READY); }));
    Changes seen = recorder.seen();
    ASSERT_GE(seen.size(), 7u);
    EXPECT_EQ(Changes(seen.begin() + 3, seen.begin() + 7),
              (Changes{{CSClient::READY, CSClient::RECONNECT_WAIT},
                       {CSClient::RECONNECT_WAIT, CSClient::CONNECTING},
                       {CSClient::CONNECTING, CSClient::CONNECTED},
                       {CSClient::CONNECTED, CSClient::READY}}));
    // Only the user's close ends it.
    client.forceCloseConnection();
    EXPECT_TRUE(waitUntil([&] { return client.getState() == CSClient::CLOSED; }));
}

// A listener whose accept queue is full: the kernel drops a new
// connection's SYN, so a connect towards it waits for an answer that never
// comes, up to the send time-out.
class SilentListener {
public:
    SilentListener()
    {
        mListen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = loopbackAddress();
        socklen_t n = sizeof(a);
        EXPECT_EQ(bind(mListen, (sockaddr*)&a, sizeof(a)), 0);
        EXPECT_EQ(listen(mListen, 0), 0);
        getsockname(mListen, (sockaddr*)&a, &n);
        mPort = ntohs(a.sin_port);
        // The one connection a backlog of 0 takes, never accepted.
        mFiller = socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_EQ(connect(mFiller, (sockaddr*)&a, sizeof(a)), 0);
    }
    ~SilentListener()
    {
        close(mFiller);
        close(mListen);
    }
    uint16_t port() const { return mPort; }

private:
    int mListen = -1;
    int mFiller = -1;
    uint16_t mPort = 0;
};

TEST(ConnectionTest, AConnectThatWaitsForItsPeerHoldsUpNoOtherCall)
{
    SilentListener listener;
    for (uint32_t options : {0u, CSClientProtocol::OPTION_RECONNECT}) {
        SCOPED_TRACE(options);
        TestApp client(options | CSClientProtocol::OPTION_QUIET);
        CountingTransport* transport = new CountingTransport;
        ASSERT_TRUE(client.changeCommsInterface(transport));
        ASSERT_EQ(client.openConnection(loopbackAddress(), listener.port()), CSClient::SUCCESS);
        ASSERT_TRUE(waitUntil([&] { return transport->count() == 1; }));
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(client.openConnection(loopbackAddress(), listener.port()), CSClient::CONNECTION_FAILED);
        EXPECT_LT(secondsSince(start), 3.0) << "a second open waited for the connect";
        EXPECT_EQ(client.getState(), CSClient::CONNECTING);
        // A close ends the connect that waits.
        client.forceCloseConnection();
        EXPECT_TRUE(waitUntil([&] { return client.getState() == CSClient::CLOSED; }, 5.0));
        EXPECT_LT(secondsSince(start), 8.0) << "the close waited for the connect";
        EXPECT_EQ(transport->count(), 1u);
    }
}

TEST(ConnectionTest, ReceivedFramesAreTypedByTheirFrameType)
{
    ScriptedPeer peer;
    TestApp client(CSClientProtocol::OPTION_QUIET);
    client.connectTo(peer);
    const Bytes body = {1, 2, 0x7F, 0xFF, 0, 0, 0, 16, 0, 0x7F, 0, 0x99, 0xA, 0xB, 0xC, 0xD};
    const std::pair<uint32_t, RawMessage::Type> cases[] = {
        {0, RawMessage::DATA}, {3, RawMessage::FLOW_CONTROL}, {1, RawMessage::UNKNOWN}, {2, RawMessage::UNKNOWN}};
    for (const auto& [frameType, type] : cases)
        peer.write(serverFrame(frameType, body));
    ASSERT_TRUE(waitUntil([&] { return client.received().size() == 4; }));
    const std::vector<RawMessage> received = client.received();
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(received[i].getType(), cases[i].second) << "frame type " << cases[i].first;
        EXPECT_EQ(Bytes(received[i].begin(), received[i].end()), body);
    }
    EXPECT_EQ(client.getState(), CSClient::READY);
}

TEST(ConnectionTest, TheLongestFrameGoesBothWays)
{
    ScriptedPeer peer;
    TestApp client(CSClientProtocol::OPTION_QUIET);
    client.connectTo(peer);
    ASSERT_EQ(peer.next().command(), 0x51u);
    const size_t longest = CSClientProtocol::MAX_FRAME_SIZE - CSClientProtocol::FRAME_HEADER_SIZE;
    peer.write(serverFrame(0, Bytes(longest, 7)));
    ASSERT_TRUE(waitUntil([&] { return client.received().size() == 1; }));
    EXPECT_EQ(client.received()[0].size(), longest);
    RawMessage out(RawMessage::FLOW_CONTROL);
    out.resize(longest, 9);
    EXPECT_EQ(client.sendMessage(out), CSClient::SUCCESS);
    EXPECT_EQ(peer.next().payload, Bytes(longest, 9));
    EXPECT_EQ(client.getState(), CSClient::READY);
}

TEST(ConnectionTest, BadOrCutFramesCloseTheConnection)
{
    struct Case {
        const char* what;
        Bytes bytes;
        bool thenClose;
        const char* message; // on standard error
    };
    const Case cases[] = {
        {"total of exactly 32", words({32, 32, 0, 0, 0, 0, 0, 0}), false,
         "Invalid message data received (32). Closing connection."},
        {"total below the header", words({16, 32, 0, 0, 0, 0, 0, 0}), false,
         "Invalid message data received (16). Closing connection."},
        {"total above the longest frame", words({10219, 32, 0, 0, 0, 0, 0, 0}), false,
         "Invalid message data received (10219). Closing connection."},
        {"a header cut short", Bytes(20, 0), true, "Couldn't read a complete header. Closing connection."},
        {"a body cut short", words({48, 32, 0, 0, 0, 0, 0, 0}) + Bytes(5, 1), true, nullptr},
        {"a closed connection", Bytes(), true, "Connection closed by server."},
    };
    for (const Case& c : cases) {
        ScriptedPeer peer;
        TestApp client;
        client.connectTo(peer);
        testing::internal::CaptureStderr();
        if (!c.bytes.empty())
            peer.write(c.bytes);
        if (c.thenClose)
            peer.drop();
        const bool closed = waitUntil([&] { return client.getState() == CSClient::CLOSED; });
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(closed) << c.what;
        if (c.message != nullptr) {
            EXPECT_NE(err.find(std::string(c.message) + "\n"), std::string::npos) << c.what << ": " << err;
        }
        EXPECT_TRUE(client.received().empty()) << c.what;
    }
}

TEST(ConnectionTest, ACloseEndsABodyTheServerNeverCompletes)
{
    for (uint32_t options : {0u, CSClientProtocol::OPTION_RECONNECT}) {
        ScriptedPeer peer;
        TestApp client(options | CSClientProtocol::OPTION_QUIET);
        client.connectTo(peer);
        peer.write(words({132, 32, 0, 0, 0, 0, 0, 0}) + Bytes(10, 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(1200)); // past a receive time-out
        client.forceCloseConnection();
        EXPECT_TRUE(waitUntil([&] { return client.getState() == CSClient::CLOSED; }, 3.0)) << options;
        EXPECT_TRUE(client.received().empty());
    }
}

// A transport whose reads only time out (each after 1 s, or at once when
// woken) and whose writes fail on demand: the main thread can learn of the
// failed write only from the protocol.
class FailingTransport : public com_zir::CSCommsInterface {
public:
    int readMessage(int, RawMessage&) override
    {
        std::unique_lock<std::mutex> l(mutex);
        if (cv.wait_for(l, std::chrono::seconds(1), [this] { return woken; })) {
            woken = false;
            return 0;
        }
        return -2;
    }
    int writeMessage(const RawMessage& m) override { return failing ? -1 : (int)m.size(); }
    void close() override {}
    bool openConnection(uint32_t, uint16_t) override
    {
        opened++;
        return true;
    }
    void wake() override
    {
        std::lock_guard<std::mutex> g(mutex);
        woken = true;
        cv.notify_all();
    }
    std::atomic<bool> failing{false};
    std::atomic<int> opened{0};
    std::mutex mutex;
    std::condition_variable cv;
    bool woken = false;
};

TEST(ConnectionTest, AFailedWriteIsClosedByTheMainThread)
{
    for (uint32_t options : {0u, CSClientProtocol::OPTION_RECONNECT}) {
        TestApp client(options | CSClientProtocol::OPTION_QUIET);
        FailingTransport* transport = new FailingTransport;
        ASSERT_TRUE(client.changeCommsInterface(transport));
        ASSERT_EQ(client.openConnection(loopbackAddress(), 1), CSClient::SUCCESS);
        ASSERT_TRUE(waitUntil([&] { return client.getState() == CSClient::READY; }));
        RawMessage m(RawMessage::FLOW_CONTROL);
        m.write(3u);
        // The client's own threads write too (its flow's keep-alive): on a
        // slow machine one of their writes may be the first to fail, and
        // then this send finds the connection down already. Either way the
        // failure is reported once and the main thread closes.
        testing::internal::CaptureStderr();
        transport->failing = true;
        const CSClient::Result sent = client.sendMessage(m);
        EXPECT_TRUE(sent == CSClient::CONNECTION_FAILED || sent == CSClient::NOT_CONNECTED) << sent;
        if (options == 0) {
            EXPECT_TRUE(waitUntil([&] { return client.getState() == CSClient::CLOSED; }, 2.0));
        } else {
            EXPECT_TRUE(waitUntil([&] { return transport->opened.load() == 2; }, 3.0));
            client.forceCloseConnection();
            EXPECT_TRUE(waitUntil([&] { return client.getState() == CSClient::CLOSED; }, 3.0));
        }
        EXPECT_NE(testing::internal::GetCapturedStderr().find("Error writing to server ("), std::string::npos);
    }
}

TEST(ConnectionTest, SendRefusesUnknownTypesAndOverlongFramesAndNeedsAConnection)
{
    TestApp client;
    RawMessage unknown;
    unknown.write(1u);
    EXPECT_EQ(client.sendMessage(unknown), CSClient::INVALID_ARGUMENT);
    RawMessage data(RawMessage::DATA);
    EXPECT_EQ(client.sendMessage(data), CSClient::NOT_CONNECTED);
    // One byte more than the longest frame holds.
    RawMessage tooLong(RawMessage::DATA);
    tooLong.resize(CSClientProtocol::MAX_FRAME_SIZE - CSClientProtocol::FRAME_HEADER_SIZE + 1);
    EXPECT_EQ(client.sendMessage(tooLong), CSClient::INVALID_ARGUMENT);
    EXPECT_FALSE(client.changeCommsInterface(nullptr));
}

TEST(ConnectionTest, EachCallbackIsHeldOnceAndCalledOncePerChange)
{
    ScriptedPeer peer;
    StateRecorder a, b;
    TestApp client;
    EXPECT_TRUE(client.addCallbackInterface(&a));
    EXPECT_FALSE(client.addCallbackInterface(&a));
    EXPECT_TRUE(client.addCallbackInterface(&b));
    EXPECT_EQ(client.getNumCallbackInterfaces(), 2u);
    EXPECT_TRUE(client.removeCallbackInterface(&b));
    EXPECT_FALSE(client.hasCallbackInterface(&b));
    client.connectTo(peer);
    EXPECT_EQ(a.seen().size(), 3u);
    EXPECT_TRUE(b.seen().empty());
}

} // namespace
