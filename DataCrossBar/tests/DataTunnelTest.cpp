// Data tunnels: directions and their refusals, messages between two
// threads in order, the waits of each blocking kind with the wake-up that
// stops them, a message too big for its taker, and the byte limit that
// refuses new messages without losing queued ones.
#include "CaptureLog.h"
#include "VESODataTunnel.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

veso_data_tunnel_initarg initArg(int mode, int kind, int timeout = 0, int byteLimit = 0)
{
    return {10240, 5120, 32, 16, mode, kind, timeout, byteLimit};
}

// A tunnel made with create and freed at the end of the test.
struct Tunnel {
    explicit Tunnel(veso_data_tunnel_initarg* arg) : t(createCommunicationDataTunnel(arg)) {}
    ~Tunnel()
    {
        EXPECT_EQ(destroyCommunicationDataTunnel(t), 0);
        std::free(t);
    }
    int put(int direction, const std::string& text)
    {
        vesocompathtxrxarg arg = {nullptr, (char*)text.data(), (int32_t)text.size()};
        return t->receive(t, direction, &arg);
    }
    // The next message of the direction, or "" with the result in *rc; the
    // argument's length field as the take left it in lastLength.
    std::string take(int direction, int capacity = 256, int* rc = nullptr)
    {
        std::vector<char> buffer(capacity);
        vesocompathtxrxarg arg = {nullptr, buffer.data(), capacity};
        int n = t->send(t, direction, &arg);
        if (rc != nullptr)
            *rc = n;
        lastLength = arg.length;
        return n < 0 ? std::string() : std::string(buffer.data(), (size_t)n);
    }
    veso_data_tunnel* t;
    int lastLength = -1;
};

// A thread that takes one message from direction 0 of a tunnel.
struct Taker {
    explicit Taker(Tunnel* t) : tunnel(t) {}
    Tunnel* tunnel;
    std::atomic<bool> done{false};
    int result = 0;
    std::string message;
    double seconds = 0;
    pthread_t thread = 0;

    static void* run(void* self)
    {
        auto* k = (Taker*)self;
        Clock::time_point start = Clock::now();
        k->message = k->tunnel->take(0, 256, &k->result);
        k->seconds = secondsSince(start);
        k->done = true;
        return nullptr;
    }
    void start() { ASSERT_EQ(createVESOThread(&thread, run, this), 0); }
    void join() { ASSERT_EQ(joinVESOThread(thread, nullptr), 0); }
};

TEST(DataTunnel, TheDefaultsTakeFromAnEmptyQueueAtOnce)
{
    Tunnel tunnel(nullptr);
    ASSERT_NE(tunnel.t, nullptr);
    EXPECT_EQ(tunnel.t->directionMode, 2);
    EXPECT_EQ(tunnel.t->blockingKind, 0);
    EXPECT_EQ(tunnel.t->timeout, 1000000);
    int rc = 0;
    Clock::time_point start = Clock::now();
    EXPECT_EQ(tunnel.take(0, 256, &rc), "");
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(tunnel.lastLength, 0);
    EXPECT_LT(secondsSince(start), 0.5);
    EXPECT_EQ(tunnel.put(1, "out"), 3);
    EXPECT_EQ(tunnel.put(0, "in"), 2);
    EXPECT_EQ(tunnel.take(1), "out"); // the directions are independent
    EXPECT_EQ(tunnel.take(0), "in");
}

TEST(DataTunnel, AOneDirectionTunnelRefusesTheOtherDirectionSilently)
{
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        veso_data_tunnel_initarg arg = initArg(mode, 0);
        Tunnel tunnel(&arg);
        const int other = 1 - mode;
        int rc = 0;
        CapturedLog log = captureLog([&] {
            EXPECT_EQ(tunnel.put(other, "x"), -1);
            tunnel.take(other, 256, &rc);
        });
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(tunnel.lastLength, 256); // left as it was
        EXPECT_EQ(log.err, "");
        EXPECT_EQ(tunnel.put(mode, "yes"), 3);
        EXPECT_EQ(tunnel.take(mode), "yes");
    }
}

// Producer and consumer threads: every message arrives once, in order.
struct Stream {
    Tunnel* tunnel;
    int count;
    std::vector<std::string> received;

    static std::string message(int i) { return "message " + std::to_string(i) + std::string((size_t)(i % 37), '.'); }
    static void* produce(void* self)
    {
        auto* s = (Stream*)self;
        for (int i = 0; i < s->count; i++)
            EXPECT_GT(s->tunnel->put(0, message(i)), 0);
        return nullptr;
    }
    static void* consume(void* self)
    {
        auto* s = (Stream*)self;
        while ((int)s->received.size() < s->count) {
            int rc = 0;
            std::string m = s->tunnel->take(0, 256, &rc);
            if (rc < 0)
                break;
            s->received.push_back(m);
        }
        return nullptr;
    }
};

TEST(DataTunnel, MessagesCrossBetweenTwoThreadsInOrder)
{
    for (int kind : {1, 2}) {
        SCOPED_TRACE(kind);
        veso_data_tunnel_initarg arg = initArg(2, kind, 5000000);
        Tunnel tunnel(&arg);
        Stream stream = {&tunnel, 2000, {}};
        pthread_t consumer = 0, producer = 0;
        ASSERT_EQ(createVESOThread(&consumer, Stream::consume, &stream), 0);
        ASSERT_EQ(createVESOThread(&producer, Stream::produce, &stream), 0);
        joinVESOThread(producer, nullptr);
        joinVESOThread(consumer, nullptr);
        ASSERT_EQ((int)stream.received.size(), stream.count);
        for (int i = 0; i < stream.count; i++)
            ASSERT_EQ(stream.received[i], Stream::message(i));
    }
}

TEST(DataTunnel, AWaitingTakerWakesAtOnceWhenTheTunnelIsWoken)
{
    veso_data_tunnel_initarg arg = initArg(2, 1);
    Tunnel tunnel(&arg);
    Taker taker(&tunnel);
    taker.start();
    // It is waiting once it holds on past a moment; the wake must end that
    // wait well before the taker's own two-second look-again.
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(200);
    while (Clock::now() < deadline) {
        ASSERT_FALSE(taker.done);
        sched_yield();
    }
    Clock::time_point woken = Clock::now();
    EXPECT_EQ(tunnel.t->wake(tunnel.t), 0);
    taker.join();
    EXPECT_LT(secondsSince(woken), 1.5);
    EXPECT_EQ(taker.result, -1);

    // Woken for good: an empty queue answers at once, queued messages still come.
    int rc = 0;
    Clock::time_point start = Clock::now();
    tunnel.take(0, 256, &rc);
    EXPECT_EQ(rc, -1);
    EXPECT_LT(secondsSince(start), 1.5);
    EXPECT_EQ(tunnel.put(0, "after"), 5);
    EXPECT_EQ(tunnel.take(0), "after");
}

TEST(DataTunnel, AWaitingTakerGetsAMessagePutByAnotherThread)
{
    for (int kind : {1, 2}) {
        SCOPED_TRACE(kind);
        veso_data_tunnel_initarg arg = initArg(2, kind, 10000000);
        Tunnel tunnel(&arg);
        Taker taker(&tunnel);
        taker.start();
        EXPECT_EQ(tunnel.put(0, "hello"), 5);
        taker.join();
        EXPECT_EQ(taker.message, "hello");
        EXPECT_LT(taker.seconds, 5.0); // woken by the put, not by the time-out
    }
}

TEST(DataTunnel, ATimedTakeEndsAtItsTimeOut)
{
    struct Case {
        int timeout;
        double seconds;
    } cases[] = {{0, 1.0}, {300000, 0.3}}; // 0: the default second
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeout);
        veso_data_tunnel_initarg arg = initArg(2, 2, c.timeout);
        Tunnel tunnel(&arg);
        // The wake-up does nothing for this kind: the take still waits.
        EXPECT_EQ(tunnel.t->wake(tunnel.t), 0);
        int rc = 0;
        Clock::time_point start = Clock::now();
        tunnel.take(0, 256, &rc);
        double waited = secondsSince(start);
        EXPECT_EQ(rc, -1);
        EXPECT_GE(waited, c.seconds - 0.02);
        EXPECT_LT(waited, c.seconds + 2.0);
    }
}

TEST(DataTunnel, AMessageTooBigForItsTakerIsLostAndTheNextOneComes)
{
    Tunnel tunnel(nullptr);
    ASSERT_EQ(tunnel.put(0, std::string(100, 'x')), 100);
    ASSERT_EQ(tunnel.put(0, "next"), 4);
    int rc = 0;
    CapturedLog log = captureLog([&] { tunnel.take(0, 99, &rc); });
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(tunnel.lastLength, 0);
    EXPECT_EQ(countOf(log.err, "Trying to retrieve a message too big to fit"), 1u);
    EXPECT_EQ(tunnel.take(0, 99), "next");
    // A message that fills the capacity exactly fits.
    ASSERT_EQ(tunnel.put(0, std::string(99, 'y')), 99);
    EXPECT_EQ(tunnel.take(0, 99), std::string(99, 'y'));
}

TEST(DataTunnel, TheByteLimitRefusesNewMessagesAndKeepsTheQueuedOnes)
{
    // Room for exactly three 100-byte messages in each direction.
    veso_data_tunnel_initarg arg = initArg(2, 0, 0, 3 * (100 + VESO_TUNNEL_MESSAGE_CHARGE));
    Tunnel tunnel(&arg);
    std::vector<std::string> messages = {std::string(100, 'a'), std::string(100, 'b'), std::string(100, 'c')};
    for (const std::string& m : messages)
        ASSERT_EQ(tunnel.put(0, m), 100);
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(tunnel.put(0, std::string(100, 'd')), -1);
        EXPECT_EQ(tunnel.put(0, std::string(1, 'e')), -1);
    });
    EXPECT_EQ(countOf(log.err, "WARNING"), 2u);
    EXPECT_EQ(countOf(log.err, "2 refused so far"), 1u);
    EXPECT_EQ(tunnel.t->queue0.refused, 2u);
    EXPECT_EQ(tunnel.put(1, messages[0]), 100); // the other direction has its own limit

    EXPECT_EQ(tunnel.take(0), messages[0]);
    EXPECT_EQ(tunnel.put(0, std::string(100, 'f')), 100); // room again
    EXPECT_EQ(tunnel.take(0), messages[1]);
    EXPECT_EQ(tunnel.take(0), messages[2]);
    EXPECT_EQ(tunnel.take(0), std::string(100, 'f'));
    EXPECT_EQ(tunnel.t->queue0.bytes, 0);
    // The default limit, when the record asks for none, is a few MiB.
    veso_data_tunnel_initarg plain = initArg(2, 0);
    Tunnel defaults(&plain);
    EXPECT_EQ(defaults.t->byteLimit, 4 * 1024 * 1024);
}

// An owner that reports refusals itself, knowing whose message it was,
// hears of one by ENOBUFS; the tunnel only counts it.
TEST(DataTunnel, ARefusalLeftToTheOwnerIsCountedAndSignalledButNotLogged)
{
    veso_data_tunnel_initarg arg = initArg(2, 0, 0, 100 + VESO_TUNNEL_MESSAGE_CHARGE);
    Tunnel tunnel(&arg);
    tunnel.t->ownerReportsRefusals = 1;
    ASSERT_EQ(tunnel.put(1, std::string(100, 'a')), 100);
    CapturedLog log = captureLog([&] {
        errno = 0;
        EXPECT_EQ(tunnel.put(1, std::string(1, 'b')), -1);
        EXPECT_EQ(errno, ENOBUFS);
    });
    EXPECT_EQ(countOf(log.err, "holds its limit"), 0u);
    EXPECT_EQ(tunnel.t->queue1.refused, 1u);
}

TEST(DataTunnel, DestroyingFreesWhatIsStillQueued)
{
    veso_data_tunnel* t = createCommunicationDataTunnel(nullptr);
    ASSERT_NE(t, nullptr);
    vesocompathtxrxarg arg = {nullptr, (char*)"left behind", 11};
    for (int i = 0; i < 20; i++) // past the ring's first size
        ASSERT_EQ(t->receive(t, i % 2, &arg), 11);
    EXPECT_EQ(destroyCommunicationDataTunnel(t), 0);
    EXPECT_EQ(t->receive, nullptr);
    EXPECT_EQ(destroyCommunicationDataTunnel(t), 0); // once destroyed, nothing more to free
    std::free(t);
    CapturedLog log = captureLog([] { EXPECT_EQ(destroyCommunicationDataTunnel(nullptr), -1); });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 1u);
}

} // namespace
