// The fan-out of the real server: the built Pelorin in a private network
// namespace against the throwaway cluster of `make bench-server`, the
// seeded scenario running, and 1, 8, 32 or 128 library clients (the
// benchmark's argument; 128 is every agent the application service has),
// each subscribed to 50 of the patient's variables at 12 ms, for
// PELORIN_SERVER_FANOUT_SECONDS of wall time a case (60 by default). A
// fresh server serves each case.
//
// Each case first measures its floor on the machine at hand, for as long:
// a plain thread of this process writes kPlainBytes (what the server
// writes to each client a period here) every 12 ms to each of as many
// loopback TCP connections as the case has clients, whose readers sleep in
// recv at the clients' priority, as the clients' readers do. Each write
// wakes a reader, and on a virtual machine waking a thread on an idle
// processor is most of a write's cost. The server's CPU is then given as a
// ratio to that floor: per client-period (what one client's period costs
// the server against one write of the floor) and per update message. At
// the goals' counts a second floor follows: as many plain threads as the
// server has runner threads for the case's clients, each writing to its
// share of the readers in the same instant, as the runners do; it says what
// concurrent writes cost on this machine, beside the one writer's.
//
// Reported per case, beside the ratios: periods missed and late per client
// (counted as RealServer.h says; late: more than
// PELORIN_SERVER_FANOUT_LATE_MS, 24 by default, after the period before;
// of the missed, those no client got, as a stall of the whole machine
// gives, and the most any client missed beyond them), the server's own CPU
// time (from /proc, every thread of it) per client-period and per update
// message, with the part of it spent in its own code rather than in the
// kernel, and as a share of one core, its threads and resident memory at
// the end, its context switches per second summed over its threads (a
// voluntary one is a thread that waited, so that count is its wake-ups),
// and the load average at the case's start and end. The goals, at 32
// clients and at every agent: no missed period, and the server's CPU a
// client-period at most kFloorRatioGoal times the floor's a write.
#include "CpuClock.h"
#include "BenchReport.h"
#include "RealServer.h"
#include "VESOPatientDataServiceRunner.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace realserver;

bool sFailed = false;

constexpr size_t kPlainBytes = 512;

// count connected loopback pairs: the writer's ends in writers, the
// readers' in readers. False, with what failed, when one could not be made.
bool connectPairs(int count, std::vector<int>& writers, std::vector<int>& readers, std::string& why)
{
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(a);
    if (listener < 0 || bind(listener, (const sockaddr*)&a, sizeof(a)) != 0 || listen(listener, count) != 0 ||
        getsockname(listener, (sockaddr*)&a, &length) != 0) {
        why = "no loopback listener";
        if (listener >= 0)
            close(listener);
        return false;
    }
    const int one = 1;
    while ((int)readers.size() < count) {
        const int r = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (r < 0 || connect(r, (const sockaddr*)&a, sizeof(a)) != 0) {
            if (r >= 0)
                close(r);
            why = "a loopback connection failed";
            break;
        }
        readers.push_back(r);
        const int w = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (w < 0) {
            why = "a loopback connection was not accepted";
            break;
        }
        // A reader that stopped reading fails the run rather than hanging it.
        const timeval sendLimit{2, 0};
        (void)setsockopt(w, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        (void)setsockopt(w, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof(sendLimit));
        writers.push_back(w);
    }
    close(listener);
    return (int)writers.size() == count;
}

// What the floor's writers took, all of them together.
struct PlainFigures {
    long writes = 0;
    double cpuSeconds = 0;
    double window = 0;
    double perWriteUs() const { return writes > 0 ? cpuSeconds * 1e6 / (double)writes : 0; }
    double corePercent() const { return window > 0 ? cpuSeconds / window * 100 : 0; }
};

// One floor writer's share of the connections, every period for the
// periods given, from the due time given on; its CPU time and writes are
// added to f under the mutex, and a failed write is noted in failed.
void writeShare(const std::vector<int>& writers, int first, int step, long periods, timespec due,
                std::mutex& m, PlainFigures& f, bool& failed)
{
    const std::vector<char> frame(kPlainBytes, 'x');
    const double cpuStart = pelorin_bench::threadCpuSeconds();
    long writes = 0;
    bool writeFailed = false;
    for (long p = 0; p < periods && !writeFailed; p++) {
        pelorin_bench::sleepToNextPeriod(due, (long)(kPeriodMs * 1e6));
        for (size_t i = (size_t)first; i < writers.size(); i += (size_t)step) {
            writeFailed = send(writers[i], frame.data(), frame.size(), MSG_NOSIGNAL) != (ssize_t)frame.size();
            if (writeFailed)
                break;
            writes++;
        }
    }
    const double cpu = pelorin_bench::threadCpuSeconds() - cpuStart;
    std::lock_guard<std::mutex> lock(m);
    f.writes += writes;
    f.cpuSeconds += cpu;
    failed = failed || writeFailed;
}

// The floor: writerCount plain threads, each writing kPlainBytes every
// period to its share of count loopback readers, all in the same instant,
// for the time given. False, with what failed, when the connections could
// not be made or a write failed.
bool measurePlainFanout(int count, int writerCount, double seconds, PlainFigures& f, std::string& why)
{
    std::vector<int> writers, readers;
    const bool connected = connectPairs(count, writers, readers, why);
    // The readers start from a thread that yields, as the clients do; each
    // ends when its connection is shut down.
    std::vector<std::thread> readerThreads;
    if (connected) {
        std::thread starter([&] {
            yieldToServer();
            for (int r : readers)
                readerThreads.emplace_back([r] {
                    char buffer[4096];
                    for (;;) {
                        const ssize_t n = recv(r, buffer, sizeof(buffer), 0);
                        if (n == 0 || (n < 0 && errno != EINTR))
                            break;
                    }
                });
        });
        starter.join();
    }

    bool writeFailed = false;
    if (connected) {
        const long periods = (long)(seconds * 1000.0 / kPeriodMs);
        std::mutex m;
        const auto windowStart = SteadyClock::now();
        timespec due;
        clock_gettime(CLOCK_MONOTONIC, &due);
        std::vector<std::thread> writerThreads;
        for (int w = 1; w < writerCount; w++)
            writerThreads.emplace_back(
                [&, w] { writeShare(writers, w, writerCount, periods, due, m, f, writeFailed); });
        writeShare(writers, 0, writerCount, periods, due, m, f, writeFailed);
        for (std::thread& t : writerThreads)
            t.join();
        f.window = secondsSince(windowStart);
    }
    for (int w : writers)
        shutdown(w, SHUT_RDWR);
    for (std::thread& t : readerThreads)
        t.join();
    for (int fd : writers)
        close(fd);
    for (int fd : readers)
        close(fd);
    if (connected && (writeFailed || f.writes == 0))
        why = "a write to a floor reader failed";
    return connected && !writeFailed && f.writes > 0;
}

// The goal on the server's CPU: at most this many times the floor's.
constexpr double kFloorRatioGoal = 1.5;

void BM_ServerFanout(benchmark::State& state)
{
    const int clientCount = (int)state.range(0);
    const double seconds = envNumber("PELORIN_SERVER_FANOUT_SECONDS", 60);
    const double lateMs = envNumber("PELORIN_SERVER_FANOUT_LATE_MS", 2 * kPeriodMs);
    const std::string loadAtStart = pelorin_bench::loadAverage();
    std::string why;
    auto fail = [&](const std::string& what) {
        sFailed = true;
        state.SkipWithError(what.c_str());
    };
    // The goals are those of 32 clients and of a server with every agent
    // taken; at the other counts the figures are given without one.
    const bool goals = clientCount == 32 || clientCount == kMostClients;
    PlainFigures plain;
    if (!measurePlainFanout(clientCount, 1, seconds, plain, why)) {
        fail("the floor: " + why);
        return;
    }
    // Beside the goals, the floor again with as many writers as the server
    // has runners for the clients, all writing in the same instant, as the
    // runners do: what concurrent writes cost on the machine at hand.
    const int runners = (clientCount + VESO_PDSAGT_RUNNER_SERVICES - 1) / VESO_PDSAGT_RUNNER_SERVICES;
    PlainFigures side;
    if (goals && runners > 1 && !measurePlainFanout(clientCount, runners, seconds, side, why)) {
        fail("the floor of " + std::to_string(runners) + " writers: " + why);
        return;
    }
    Server server;
    if (!server.start("PELORIN_BENCH_SERVER", false, why)) {
        fail(why);
        return;
    }
    Clients clients;
    if (!server.whilePumping(
            [&](std::string& w) {
                yieldToServer();
                return joinClients(clients, clientCount, true, w);
            },
            kStepSeconds * (clientCount + 2), why)) {
        fail(why);
        return;
    }

    for (auto& c : clients)
        c->startCounting(lateMs);
    const ProcessSample atStart = server.sample();
    const ProcessSample clientsAtStart = pelorin_bench::sampleProcess(getpid());
    const auto windowStart = SteadyClock::now();
    ProcessSample atEnd = atStart;
    bool serverGone = false;
    for (auto _ : state) {
        while (!serverGone && secondsSince(windowStart) < seconds) {
            server.pump(0.5);
            const ProcessSample s = server.sample();
            serverGone = s.rssKb < 0;
            if (!serverGone)
                atEnd = s;
        }
    }
    const double window = secondsSince(windowStart);
    const ProcessSample clientsAtEnd = pelorin_bench::sampleProcess(getpid());
    for (auto& c : clients)
        c->stopCounting(windowStart);
    leaveAll(clients);
    const bool endedCleanly = server.stop();
    const std::string loadAtEnd = pelorin_bench::loadAverage();

    const PeriodTotals t = totalsOf(clients);
    const double n = clientCount;
    const double periods = window * 1000.0 / kPeriodMs;
    const double cpu = atEnd.cpuSeconds - atStart.cpuSeconds;
    const double user = atEnd.userSeconds - atStart.userSeconds;
    const double cpuPerUpdateUs = t.updates > 0 ? cpu * 1e6 / (double)t.updates : 0;
    const double userPerUpdateUs = t.updates > 0 ? user * 1e6 / (double)t.updates : 0;
    // A client-period is one client's due period, served or not: a server
    // that skips periods does not look cheaper for it.
    const double cpuPerClientPeriodUs = periods > 0 ? cpu * 1e6 / (n * periods) : 0;
    const double userPerClientPeriodUs = periods > 0 ? user * 1e6 / (n * periods) : 0;
    const double floorUs = plain.perWriteUs();
    const double ratioPerClientPeriod = floorUs > 0 ? cpuPerClientPeriodUs / floorUs : 0;
    const double ratioPerUpdate = floorUs > 0 ? cpuPerUpdateUs / floorUs : 0;
    const double corePercent = window > 0 ? cpu / window * 100 : 0;
    // The clients run in this process: what they take is not the server's
    // to have, on a machine that is short of cores.
    const double clientsPercent = (clientsAtEnd.cpuSeconds - clientsAtStart.cpuSeconds) / window * 100;
    const double voluntary = (double)(atEnd.voluntarySwitches - atStart.voluntarySwitches) / window;
    const double involuntary = (double)(atEnd.involuntarySwitches - atStart.involuntarySwitches) / window;

    state.counters["clients"] = n;
    state.counters["periods_expected_per_client"] = periods;
    state.counters["missed_mean_per_client"] = (double)t.totalMissed / n;
    state.counters["missed_worst_client"] = (double)t.worstMissed;
    state.counters["missed_by_every_client"] = (double)t.missedByAll;
    state.counters["own_missed_worst_client"] = (double)t.worstOwnMissed;
    state.counters["late_mean_per_client"] = (double)t.totalLate / n;
    state.counters["late_worst_client"] = (double)t.worstLate;
    state.counters["longest_wait_ms"] = t.worstGapMs;
    state.counters["update_messages"] = (double)t.updates;
    state.counters["update_messages_per_client_period"] = (double)t.updates / n / periods;
    state.counters["server_cpu_us_per_client_period"] = cpuPerClientPeriodUs;
    state.counters["server_cpu_us_per_update"] = cpuPerUpdateUs;
    state.counters["server_user_cpu_us_per_update"] = userPerUpdateUs;
    state.counters["server_cpu_core_percent"] = corePercent;
    state.counters["floor_cpu_us_per_write"] = floorUs;
    state.counters["floor_cpu_core_percent"] = plain.corePercent();
    state.counters["server_to_floor_per_client_period"] = ratioPerClientPeriod;
    state.counters["server_to_floor_per_update"] = ratioPerUpdate;
    state.counters["server_threads"] = (double)atEnd.threads;
    state.counters["server_rss_kb"] = (double)atEnd.rssKb;
    state.counters["server_context_switches_per_s"] = voluntary + involuntary;
    state.counters["server_voluntary_switches_per_s"] = voluntary;
    state.counters["server_involuntary_switches_per_s"] = involuntary;
    state.counters["server_error_records"] = (double)server.output.errors;
    state.counters["server_warning_records"] = (double)server.output.warnings;
    state.counters["clients_cpu_core_percent"] = clientsPercent;

    std::printf("server fan-out: the real Pelorin, %d clients x %d variables at 12 ms, %.0f s;"
                " load average %s at the start, %s at the end\n"
                "  floor: one thread writing %zu bytes every 12 ms to each of %d loopback readers, %.0f s:"
                " %.1f us of CPU a write, %.1f %% of one core\n"
                "  periods a client: %.0f expected; late (over %.0f ms): mean %.1f, worst %ld; longest wait %.0f ms\n"
                "  missed periods that no client got (the patient's clock stepped past them before any cycle"
                " served them): %ld; a client's own missed periods, worst: %ld\n"
                "  missed periods a client: mean %.1f, worst %ld\n"
                "  update messages received: %ld (%.2f a client a period)\n"
                "  server CPU: %.1f us a client-period (%.1f us of it in its own code), %.2fx the floor's write\n"
                "  server CPU: %.1f us an update message (%.1f us of it in its own code, the rest in the kernel),"
                " %.2fx the floor's write\n"
                "  server CPU: %.1f %% of one core (the floor %.1f %%)\n"
                "  server: %ld threads, %ld KiB resident, %.0f voluntary + %.0f involuntary context switches a"
                " second, %ld ERROR and %ld WARNING records\n"
                "  the clients (this process): %.1f %% of one core\n",
                clientCount, kVariablesPerClient, window, loadAtStart.c_str(), loadAtEnd.c_str(), kPlainBytes,
                clientCount, plain.window, floorUs, plain.corePercent(), periods, lateMs, (double)t.totalLate / n,
                t.worstLate, t.worstGapMs, t.missedByAll, t.worstOwnMissed, (double)t.totalMissed / n, t.worstMissed,
                t.updates, (double)t.updates / n / periods, cpuPerClientPeriodUs, userPerClientPeriodUs,
                ratioPerClientPeriod, cpuPerUpdateUs, userPerUpdateUs, ratioPerUpdate, corePercent,
                plain.corePercent(), atEnd.threads, atEnd.rssKb, voluntary, involuntary, server.output.errors,
                server.output.warnings, clientsPercent);
    if (side.writes > 0) {
        const double sideUs = side.perWriteUs();
        state.counters["floor_side_writers"] = runners;
        state.counters["floor_side_cpu_us_per_write"] = sideUs;
        std::printf("  floor of %d writers, one a server runner's %d clients, writing in the same instant, %.0f s:"
                    " %.1f us of CPU a write (%.2fx the one writer's); the server's client-period: %.2fx it\n",
                    runners, VESO_PDSAGT_RUNNER_SERVICES, side.window, sideUs, floorUs > 0 ? sideUs / floorUs : 0,
                    sideUs > 0 ? cpuPerClientPeriodUs / sideUs : 0);
    }
    if (goals) {
        std::printf("  goal at %d clients, no missed period: %s\n", clientCount,
                    pelorin_bench::goalVerdict(t.worstMissed == 0));
        std::printf("  goal at %d clients, server CPU a client-period <= %.1fx the floor's write (%.2fx): %s\n",
                    clientCount, kFloorRatioGoal, ratioPerClientPeriod,
                    pelorin_bench::goalVerdict(ratioPerClientPeriod <= kFloorRatioGoal));
    }
    printEachClient(clients);
    for (const std::string& l : server.output.errorLines)
        std::printf("  %s\n", l.c_str());

    if (serverGone)
        fail("the server ended during the run");
    else if (!endedCleanly)
        fail("the server did not end cleanly on SIGTERM");
    else if (t.updates == 0)
        fail("no client received an update");
}

// At 1, 8, 32 clients and every agent, one run a case.
void clientCases(benchmark::internal::Benchmark* b)
{
    b->ArgName("clients")->Arg(1)->Arg(8)->Arg(32)->Arg(kMostClients);
    b->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
}

BENCHMARK(BM_ServerFanout)->Apply(clientCases);

} // namespace

int main(int argc, char** argv)
{
    std::printf("server_fanout: load average %s at the start\n", pelorin_bench::loadAverage().c_str());
    std::fflush(stdout);
    return realserver::runInPrivateNetwork(argc, argv, "server_fanout", sFailed, {}, [] {
        std::printf("server_fanout: load average %s at the end\n", pelorin_bench::loadAverage().c_str());
    });
}
