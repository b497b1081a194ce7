// Request to reply on the real server next to a plain loopback TCP echo:
// the built Pelorin in a private network namespace against the throwaway
// cluster of `make bench-server`, the seeded scenario running (started by
// a client that then stays idle), and one raw-frame client (WireClient,
// with its flow) that sends requests one at a time and times each until
// its reply has been read whole. Two requests: the simulator version of
// the application protocol's data sub-protocol (0x51, answered 0x151 with
// the version text) and the patient list of its control sub-protocol
// (0x01, answered 0x02). PELORIN_ROUNDTRIP_REQUESTS of each (10000 by
// default) a case; the case's argument is the library subscribers (50
// variables at 12 ms each) running meanwhile: none, then 32.
//
// The echo is a child process forked before any thread starts, in the same
// namespace: it reads each request frame whole, as the server does, and
// writes back the server's own reply to that request, byte for byte
// (recorded in the case), so the same client code reads the same byte
// counts. Requests alternate between the server and the echo, so that what
// else the machine does weighs on both alike. Reported: p50, p99 and max
// of each, and the server's p99 over the echo's.
#include "BenchReport.h"
#include "RealServer.h"
#include "WireClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace realserver;
using com_zir::RawMessage;

bool sFailed = false;

constexpr double kReplySeconds = 5;
// A case's requests stop here however many are left: the figures then
// say how many were made.
constexpr double kCaseSeconds = 600;
constexpr uint32_t kFrameHeader = 32;
constexpr uint32_t kMostFrame = 1 << 20;

struct Request {
    const char* name;
    const char* counter;
    uint8_t subProtocol;
    uint16_t command;
    std::vector<uint32_t> words;
    uint16_t reply;
    uint32_t key() const { return (uint32_t)subProtocol << 16 | command; }
};

const Request kRequests[] = {
    {"simulator version (data sub-protocol 0x51, reply 0x151)", "version", 2, 0x51, {0}, 0x151},
    {"patient list (control sub-protocol 0x01, reply 0x02)", "list", 1, 0x01, {}, 0x02},
};
constexpr size_t kKinds = sizeof(kRequests) / sizeof(kRequests[0]);

// ---- the echo (the forked child) ----

bool readAll(int fd, void* into, size_t n)
{
    auto* p = (unsigned char*)into;
    for (size_t at = 0; at < n;) {
        const ssize_t got = read(fd, p + at, n - at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        at += (size_t)got;
    }
    return true;
}

bool writeAll(int fd, const void* from, size_t n)
{
    auto* p = (const unsigned char*)from;
    for (size_t at = 0; at < n;) {
        const ssize_t put = send(fd, p + at, n - at, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        at += (size_t)put;
    }
    return true;
}

uint32_t bigEndianAt(const unsigned char* p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// Serves one connection at a time until the parent closes its end of the
// table. Table records: key and length (host order), then the reply
// frame.
[[noreturn]] void echoMain(int table, int portOut)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(a);
    if (listener < 0 || bind(listener, (sockaddr*)&a, sizeof(a)) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, (sockaddr*)&a, &size) != 0)
        _exit(1);
    const uint16_t port = ntohs(a.sin_port);
    if (!writeAll(portOut, &port, sizeof(port)))
        _exit(1);
    close(portOut);

    std::map<uint32_t, std::vector<unsigned char>> replies;
    int connection = -1;
    for (;;) {
        pollfd fds[2] = {{table, POLLIN, 0}, {connection >= 0 ? connection : listener, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            _exit(1);
        // The table first: a reply is recorded before its request is sent.
        if (fds[0].revents != 0) {
            uint32_t head[2];
            if (!readAll(table, head, sizeof(head)) || head[1] > kMostFrame)
                _exit(0);
            std::vector<unsigned char> frame(head[1]);
            if (!readAll(table, frame.data(), frame.size()))
                _exit(0);
            replies[head[0]] = std::move(frame);
            continue;
        }
        if (fds[1].revents == 0)
            continue;
        if (connection < 0) {
            connection = accept(listener, nullptr, nullptr);
            const int on = 1;
            if (connection >= 0)
                setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
            continue;
        }
        unsigned char header[kFrameHeader];
        std::vector<unsigned char> body;
        bool whole = readAll(connection, header, sizeof(header));
        const uint32_t total = whole ? bigEndianAt(header) : 0;
        whole = whole && total >= kFrameHeader && total <= kMostFrame;
        if (whole) {
            body.resize(total - kFrameHeader);
            whole = readAll(connection, body.data(), body.size());
        }
        if (!whole) {
            close(connection);
            connection = -1;
            continue;
        }
        // Data frames only (type 0): the flow's alive messages get nothing.
        if (bigEndianAt(header + 8) != 0 || body.size() < 12)
            continue;
        const auto reply = replies.find((uint32_t)body[1] << 16 | (uint32_t)body[10] << 8 | body[11]);
        if (reply != replies.end() && !writeAll(connection, reply->second.data(), reply->second.size())) {
            close(connection);
            connection = -1;
        }
    }
}

struct Echo {
    pid_t pid = -1;
    uint16_t port = 0;
    int table = -1;
} sEcho;

// The table and the port go over socket pairs, written with MSG_NOSIGNAL:
// an end that has gone is then an error, not a signal.
bool startEcho()
{
    int table[2], portPipe[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, table) != 0 ||
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, portPipe) != 0)
        return false;
    sEcho.pid = fork();
    if (sEcho.pid == 0) {
        close(table[1]);
        close(portPipe[0]);
        echoMain(table[0], portPipe[1]);
    }
    close(table[0]);
    close(portPipe[1]);
    sEcho.table = table[1];
    pollfd p = {portPipe[0], POLLIN, 0};
    const bool told = sEcho.pid > 0 && poll(&p, 1, (int)(kStepSeconds * 1000)) == 1 &&
                      readAll(portPipe[0], &sEcho.port, sizeof(sEcho.port));
    close(portPipe[0]);
    if (!told)
        std::fprintf(stderr, "server_roundtrip: the echo process did not start\n");
    return told;
}

void endEcho()
{
    if (sEcho.table >= 0)
        close(sEcho.table);
    sEcho.table = -1;
    if (sEcho.pid > 0)
        waitpid(sEcho.pid, nullptr, 0);
    sEcho.pid = -1;
}

// The frame the server sent, rebuilt around its payload: the same bytes
// and byte count (the client reads the addresses of the header as nothing).
std::vector<unsigned char> frameOf(const RawMessage& payload)
{
    std::vector<unsigned char> frame;
    auto put = [&](uint32_t w) {
        for (int shift = 24; shift >= 0; shift -= 8)
            frame.push_back((unsigned char)(w >> shift));
    };
    for (uint32_t w : {(uint32_t)(kFrameHeader + payload.size()), kFrameHeader, 0u, 0u, 0xFFFFFFFFu, 0xFFFFFFFFu,
                       0xFFFFFFFFu, 0xFFFFFFFFu})
        put(w);
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

bool recordReply(const Request& r, const RawMessage& payload)
{
    const std::vector<unsigned char> frame = frameOf(payload);
    const uint32_t head[2] = {r.key(), (uint32_t)frame.size()};
    return writeAll(sEcho.table, head, sizeof(head)) && writeAll(sEcho.table, frame.data(), frame.size());
}

// ---- the measuring client ----

// One request and its reply read whole; the microseconds, -1 when no
// reply came in time.
double timeRequest(WireClient& client, const Request& r, RawMessage* reply = nullptr)
{
    const auto start = SteadyClock::now();
    if (!client.send(r.subProtocol, r.command, r.words))
        return -1;
    RawMessage m = client.receive(r.reply, kReplySeconds);
    const double us = std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count();
    if (m.empty())
        return -1;
    if (reply != nullptr)
        *reply = std::move(m);
    return us;
}

struct Spread {
    double p50 = 0, p99 = 0, max = 0;
};

Spread spreadOf(std::vector<double> us)
{
    Spread s;
    if (us.empty())
        return s;
    std::sort(us.begin(), us.end());
    s.p50 = us[us.size() / 2];
    s.p99 = us[std::min(us.size() - 1, (size_t)((double)us.size() * 0.99))];
    s.max = us.back();
    return s;
}

// The server, the client that started the scenario, the subscribers so
// far and the two measuring connections, kept from one case to the next.
struct Rig {
    Server server;
    PeriodClient starter;
    Clients subscribers;
    WireClient toServer, toEcho;
    std::string failure; // set when the set-up did not go through

    bool setUp(std::string& why)
    {
        if (!server.start("PELORIN_BENCH_SERVER", false, why))
            return false;
        return server.whilePumping(
            [&](std::string& w) {
                if (!starter.open(w, true) || !toServer.connect("127.0.0.1", kClientPort, w) ||
                    !toEcho.connect("127.0.0.1", sEcho.port, w))
                    return false;
                if (toServer.requestFlow(kStepSeconds).size() < 5u) {
                    w = "the measuring client got no flow";
                    return false;
                }
                toServer.keepAlive();
                toEcho.keepAlive();
                return true;
            },
            kStepSeconds * 4, why);
    }
};

std::unique_ptr<Rig> sRig;

void BM_ServerRoundtrip(benchmark::State& state)
{
    const int subscribers = (int)state.range(0);
    const long requests = std::lround(envNumber("PELORIN_ROUNDTRIP_REQUESTS", 10000));
    auto fail = [&](const std::string& what) {
        sFailed = true;
        state.SkipWithError(what.c_str());
    };
    if (!sRig) {
        sRig = std::make_unique<Rig>();
        if (!sRig->setUp(sRig->failure) && sRig->failure.empty())
            sRig->failure = "the set-up failed";
    }
    Rig& rig = *sRig;
    std::string why;
    if (requests < 1) {
        fail("PELORIN_ROUNDTRIP_REQUESTS must be at least 1");
        return;
    }
    if (!rig.failure.empty()) {
        fail(rig.failure);
        return;
    }
    if ((int)rig.subscribers.size() > subscribers) {
        fail("the cases must run with more subscribers each");
        return;
    }
    if (!rig.server.whilePumping(
            [&](std::string& w) { return joinClients(rig.subscribers, subscribers, false, w); },
            kStepSeconds * (subscribers + 2), why)) {
        fail(why);
        return;
    }

    std::vector<double> server[kKinds], echo[kKinds];
    size_t replyBytes[kKinds] = {};
    for (auto& c : rig.subscribers)
        c->startCounting(2 * kPeriodMs);
    const auto windowStart = SteadyClock::now();
    bool measured = false;
    for (auto _ : state) {
        measured = rig.server.whilePumping(
            [&](std::string& w) {
                // Each request once unmeasured, its reply recorded for the echo.
                for (size_t k = 0; k < kKinds; k++) {
                    RawMessage reply;
                    if (timeRequest(rig.toServer, kRequests[k], &reply) < 0 || !recordReply(kRequests[k], reply) ||
                        timeRequest(rig.toEcho, kRequests[k]) < 0) {
                        w = std::string("no reply to the first ") + kRequests[k].counter + " request";
                        return false;
                    }
                    replyBytes[k] = kFrameHeader + reply.size();
                }
                for (long i = 0; i < requests && secondsSince(windowStart) < kCaseSeconds; i++) {
                    for (size_t k = 0; k < kKinds; k++) {
                        const double s = timeRequest(rig.toServer, kRequests[k]);
                        const double e = timeRequest(rig.toEcho, kRequests[k]);
                        if (s < 0 || e < 0) {
                            w = std::string("no reply within 5 s to a ") + kRequests[k].counter + " request from " +
                                (s < 0 ? "the server" : "the echo");
                            return false;
                        }
                        server[k].push_back(s);
                        echo[k].push_back(e);
                    }
                }
                return true;
            },
            kCaseSeconds + kStepSeconds, why);
    }
    for (auto& c : rig.subscribers)
        c->stopCounting(windowStart);
    if (!measured) {
        fail(why);
        return;
    }

    const PeriodTotals t = totalsOf(rig.subscribers);
    state.counters["subscribers"] = subscribers;
    std::printf("server round trip: the real Pelorin, the seeded patient running (started by a library client"
                " that stays idle), %d library subscribers (50 variables at 12 ms each)\n",
                subscribers);
    for (size_t k = 0; k < kKinds; k++) {
        const Spread s = spreadOf(server[k]), e = spreadOf(echo[k]);
        const std::string c = kRequests[k].counter;
        const double ratio = e.p99 > 0 ? s.p99 / e.p99 : 0;
        state.counters[c + "_requests"] = (double)server[k].size();
        state.counters[c + "_p50_us"] = s.p50;
        state.counters[c + "_p99_us"] = s.p99;
        state.counters[c + "_max_us"] = s.max;
        state.counters["echo_" + c + "_p50_us"] = e.p50;
        state.counters["echo_" + c + "_p99_us"] = e.p99;
        state.counters["echo_" + c + "_max_us"] = e.max;
        state.counters[c + "_p99_over_echo_p99"] = ratio;
        if ((long)server[k].size() < requests)
            std::printf("  (the case stopped after %.0f s, before its %ld requests)\n", kCaseSeconds, requests);
        std::printf("  %s, %zu requests, reply %zu bytes:\n"
                    "    server p50 %.0f us, p99 %.0f us, max %.0f us; echo p50 %.0f us, p99 %.0f us, max %.0f us;"
                    " p99 %.2f x the echo's; goal <= 4: %s\n",
                    kRequests[k].name, server[k].size(), replyBytes[k], s.p50, s.p99, s.max, e.p50, e.p99, e.max,
                    ratio, pelorin_bench::goalVerdict(ratio > 0 && ratio <= 4));
    }
    if (subscribers > 0) {
        state.counters["subscriber_missed_worst"] = (double)t.worstMissed;
        std::printf("  subscribers meanwhile: missed periods mean %.1f, worst %ld; late (over 24 ms) mean %.1f\n",
                    (double)t.totalMissed / subscribers, t.worstMissed, (double)t.totalLate / subscribers);
    }
}

BENCHMARK(BM_ServerRoundtrip)
    ->ArgName("subscribers")
    ->Arg(0)
    ->Arg(32)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// Clients leave before the server ends; the echo ends once its table is closed.
void tearDown()
{
    if (sRig) {
        sRig->toServer.close();
        sRig->toEcho.close();
        leaveAll(sRig->subscribers);
        sRig->starter.leave();
        if (sRig->server.child.pid() > 0 && !sRig->server.stop()) {
            std::fprintf(stderr, "server_roundtrip: the server did not end cleanly on SIGTERM\n");
            sFailed = true;
        }
        sRig.reset();
    }
    endEcho();
}

} // namespace

int main(int argc, char** argv)
{
    return realserver::runInPrivateNetwork(argc, argv, "server_roundtrip", sFailed, startEcho, tearDown);
}
