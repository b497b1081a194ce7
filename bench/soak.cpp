// The soak: a real Pelorin in a private network namespace with the
// throwaway PostgreSQL cluster scripts/soak.sh makes, serving for
// PELORIN_SOAK_SECONDS (120 by default) one running patient (the seeded
// scenario, started through the client library) to PELORIN_SOAK_CLIENTS
// library clients (32 by default, at most 128) each subscribed to 50 of its
// variables at the 12 ms period, one board on the hardware-board port and
// one log subscriber. The log subscriber takes an agent of the application
// service as a client does: with 128 clients none is left for it, and the
// run goes without it, saying so. It reports, as counters and a short
// summary, the periods each client missed or got late (counted as
// RealServer.h says), the server's CPU as a share of one core, its
// resident memory once every client is subscribed and at the end, and the
// ERROR records it wrote; it fails (the program's exit status) when a bound
// below is passed.
#include "BoardClient.h"
#include "LogSubscriber.h"
#include "RealServer.h"
#include "WireClient.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace realserver;

constexpr double kPhysiologyEveryMs = 5000; // of patient time

// Set when the run failed or a bound was passed: the program's exit status.
bool sFailed = false;

// The board's few variables, at the 120 ms period (microseconds).
const char* const kBoardVariables[] = {"HW_SBP", "HW_PULEN_RADIAL_L", "HW_PATSPEED"};
constexpr int kBoardPeriodUs = 120000;

// The bounds the run checks and its clients; each may be set through the
// environment.
struct Bounds {
    double seconds = envNumber("PELORIN_SOAK_SECONDS", 120);
    // -1 when the environment names anything but a whole number of 1 to
    // 128.
    int clients = [] {
        const char* v = std::getenv("PELORIN_SOAK_CLIENTS");
        if (v == nullptr || *v == '\0')
            return 32;
        char* end = nullptr;
        const long n = std::strtol(v, &end, 10);
        return *end == '\0' && n >= 1 && n <= kMostClients ? (int)n : -1;
    }();
    // Late: more than this after the period before.
    double lateMs = envNumber("PELORIN_SOAK_LATE_MS", 100);
    // Missed and late periods of any one client, as a share of the periods
    // of the run: generous, so that a loaded 2-core machine passes.
    double missedShare = envNumber("PELORIN_SOAK_MAX_MISSED_SHARE", 0.05);
    // Growth of the server's resident memory from the start to the end.
    double rssGrowthKb = envNumber("PELORIN_SOAK_MAX_RSS_GROWTH_KB", 16384);
};

// The log subscriber: a data source registered with the log engine and
// subscribed to every log of the patient, read on a thread of its own.
class LogSubscriber {
public:
    ~LogSubscriber() { stop(); }

    bool join(uint32_t patient, std::string& why)
    {
        if (!mClient.connect("127.0.0.1", kClientPort, why) || mClient.requestFlow().size() < 5u) {
            why = "the log subscriber got no flow: " + why;
            return false;
        }
        mClient.keepAlive();
        mReference = logsubscriber::registerDataSource(mClient);
        if (mReference == 0) {
            why = "the log engine did not register the subscriber";
            return false;
        }
        if (logsubscriber::subscribeLogs(mClient, mReference, patient).size() < 24u) {
            why = "the log subscription was refused";
            return false;
        }
        mReader = std::thread([this] { read(); });
        return true;
    }

    void stop()
    {
        mRunning.store(false);
        if (mReader.joinable())
            mReader.join();
        mClient.close();
    }

    std::atomic<long> messages{0}, physiology{0};

private:
    // Reads, and renews the source's lease every ten seconds (a source is
    // dropped about 30 s after its last registration).
    void read()
    {
        auto renewed = SteadyClock::now();
        while (mRunning.load()) {
            if (secondsSince(renewed) >= 10.0) {
                logsubscriber::renewDataSource(mClient, mReference);
                renewed = SteadyClock::now();
            }
            const logsubscriber::LogMessage log{mClient.receiveProtocol(logsubscriber::kLog, 1.0)};
            if (!log.whole() || log.control())
                continue;
            messages.fetch_add(1);
            if (log.code() == logsubscriber::kPhysiology)
                physiology.fetch_add(1);
        }
    }

    WireClient mClient;
    std::thread mReader;
    uint32_t mReference = 0;
    std::atomic<bool> mRunning{true};
};

// The board: subscribed to a few variables; counts the updates it gets
// and the longest wait between two.
struct BoardWatch {
    explicit BoardWatch(boardtest::BoardClient& b) : board(b) {}

    bool join(std::string& why)
    {
        boardtest::BoardMessage reset;
        if (!board.nextCommand(VESO_SIM_CMD_UPDATE, &reset, 0, kStepSeconds)) {
            why = "the board got no first update";
            return false;
        }
        std::vector<sim_subscribe_row> rows;
        for (const char* name : kBoardVariables)
            rows.push_back(boardtest::subscribeRow(kBoardPeriodUs, 0, 0, name));
        if (boardtest::subscribeRequest(board, reset.word(0), rows, kStepSeconds).size() != rows.size()) {
            why = "the board's subscription was not granted";
            return false;
        }
        from = board.count();
        return true;
    }

    // Takes in what arrived since the last look.
    void look()
    {
        boardtest::BoardMessage m;
        size_t at = 0;
        while (board.next([](const boardtest::BoardMessage& x) { return x.command == VESO_SIM_CMD_UPDATE; }, &m,
                          from, 0, &at)) {
            if (updates > 0)
                maxGapMs = std::max(maxGapMs, std::chrono::duration<double, std::milli>(m.at - last).count());
            last = m.at;
            updates++;
            from = at + 1;
        }
    }

    boardtest::BoardClient& board;
    size_t from = 0;
    long updates = 0;
    double maxGapMs = 0;
    boardtest::Clock::time_point last;
};

void BM_Soak(benchmark::State& state)
{
    const Bounds bounds;
    std::string why;
    auto fail = [&](const std::string& what) {
        sFailed = true;
        state.SkipWithError(what.c_str());
    };
    if (bounds.clients < 0) {
        fail("PELORIN_SOAK_CLIENTS must be a whole number of 1 to " + std::to_string(kMostClients));
        return;
    }
    const int clientCount = bounds.clients;
    // The log subscriber's flow takes an agent as a client's does.
    const bool withLogs = clientCount < kMostClients;
    Server server;
    if (!server.start("PELORIN_SOAK_SERVER", true, why)) {
        fail(why);
        return;
    }

    boardtest::BoardClient board(kBoardPort);
    BoardWatch boardWatch(board);
    Clients clients;
    LogSubscriber logs;
    const bool joined = server.whilePumping(
        [&](std::string& w) {
            yieldToServer();
            return boardWatch.join(w) && joinClients(clients, clientCount, true, w) &&
                   (!withLogs || logs.join(clients[0]->patient(), w));
        },
        kStepSeconds * (clientCount + 4), why);
    if (!joined) {
        fail(why);
        return;
    }

    // The measured window: from every client subscribed to the end.
    for (auto& c : clients)
        c->startCounting(bounds.lateMs);
    const ProcessSample atStart = server.sample();
    const auto windowStart = SteadyClock::now();
    ProcessSample atEnd = atStart;
    bool serverGone = false;
    for (auto _ : state) {
        while (secondsSince(windowStart) < bounds.seconds) {
            server.pump(0.5);
            boardWatch.look();
            const ProcessSample s = server.sample();
            if (s.rssKb < 0) {
                serverGone = true;
                break;
            }
            atEnd = s;
        }
    }
    const double window = secondsSince(windowStart);
    for (auto& c : clients)
        c->stopCounting(windowStart);
    boardWatch.look();

    // Clients leave before the server is ended, so that its own ERROR
    // records are all that is counted.
    logs.stop();
    leaveAll(clients);
    board.leave();
    const bool endedCleanly = server.stop();
    const OutputWatch& output = server.output;

    const double expected = window * 1000.0 / kPeriodMs;
    const PeriodTotals t = totalsOf(clients);
    const double cpuShare = window > 0 ? (atEnd.cpuSeconds - atStart.cpuSeconds) / window : 0;
    const long growthKb = atEnd.rssKb - atStart.rssKb;
    const long allowedMisses = std::lround(bounds.missedShare * expected);
    const double physiologyDue = window * 1000 / kPhysiologyEveryMs;

    state.counters["clients"] = clientCount;
    state.counters["periods_expected_per_client"] = expected;
    state.counters["fewest_periods_of_a_client"] = (double)t.fewestPeriods;
    state.counters["missed_mean_per_client"] = (double)t.totalMissed / clientCount;
    state.counters["missed_worst_client"] = (double)t.worstMissed;
    state.counters["missed_by_every_client"] = (double)t.missedByAll;
    state.counters["own_missed_worst_client"] = (double)t.worstOwnMissed;
    state.counters["late_mean_per_client"] = (double)t.totalLate / clientCount;
    state.counters["late_worst_client"] = (double)t.worstLate;
    state.counters["longest_wait_ms"] = t.worstGapMs;
    state.counters["server_cpu_core_share"] = cpuShare;
    state.counters["server_rss_start_kb"] = (double)atStart.rssKb;
    state.counters["server_rss_end_kb"] = (double)atEnd.rssKb;
    state.counters["board_updates"] = (double)boardWatch.updates;
    state.counters["board_longest_wait_ms"] = boardWatch.maxGapMs;
    state.counters["log_messages"] = (double)logs.messages.load();
    state.counters["log_physiology"] = (double)logs.physiology.load();
    state.counters["log_physiology_due"] = withLogs ? physiologyDue : 0;
    state.counters["server_error_records"] = (double)output.errors;
    state.counters["server_warning_records"] = (double)output.warnings;

    std::printf("soak: %.0f s, %d clients x %d variables at 12 ms, 1 board, %s\n"
                "  periods a client: %.0f expected, fewest received %ld\n"
                "  missed periods a client: mean %.1f, worst %ld; late (over %.0f ms): mean %.1f, worst %ld;"
                " longest wait %.0f ms (bound: %ld missed + late a client)\n"
                "  server CPU: %.1f %% of one core\n"
                "  server RSS: %ld KiB at the start, %ld KiB at the end, growth %ld KiB (bound %.0f KiB)\n",
                window, clientCount, kVariablesPerClient,
                withLogs ? "1 log subscriber" : "no log subscriber (the clients take every agent)", expected,
                t.fewestPeriods, (double)t.totalMissed / clientCount, t.worstMissed, bounds.lateMs,
                (double)t.totalLate / clientCount, t.worstLate, t.worstGapMs, allowedMisses, cpuShare * 100,
                atStart.rssKb, atEnd.rssKb, growthKb, bounds.rssGrowthKb);
    std::printf("  missed periods that no client got (the patient's clock stepped past them before any cycle"
                " served them): %ld; a client's own missed periods, worst: %ld\n",
                t.missedByAll, t.worstOwnMissed);
    std::printf("  board: %ld updates, longest wait %.0f ms", boardWatch.updates, boardWatch.maxGapMs);
    if (withLogs)
        std::printf("; log subscriber: %ld messages, %ld physiology (one due every %.0f s of patient time:"
                    " about %.0f in the window)",
                    logs.messages.load(), logs.physiology.load(), kPhysiologyEveryMs / 1000, physiologyDue);
    std::printf("\n  server ERROR records: %ld, WARNING records: %ld\n", output.errors, output.warnings);
    printEachClient(clients);
    for (const std::string& l : output.errorLines)
        std::printf("  %s\n", l.c_str());

    std::vector<std::string> failures;
    if (serverGone)
        failures.push_back("the server ended during the run");
    if (!endedCleanly)
        failures.push_back("the server did not end cleanly on SIGTERM (status " +
                           std::to_string(server.child.status) + ", signal " +
                           std::to_string(server.child.termSignal) + ")");
    if (output.errors > 0)
        failures.push_back("the server wrote ERROR records");
    if (t.worstMissed + t.worstLate > allowedMisses)
        failures.push_back("a client missed or got late more periods than the bound");
    if (t.fewestPeriods < std::lround(expected / 2))
        failures.push_back("a client received fewer than half the periods of the run");
    if ((double)growthKb > bounds.rssGrowthKb)
        failures.push_back("the server's resident memory grew more than the bound");
    if (boardWatch.updates == 0)
        failures.push_back("the board received nothing");
    if (withLogs && (double)logs.physiology.load() < physiologyDue / 2)
        failures.push_back("the log subscriber received fewer than half the physiology logs due");
    if (!failures.empty()) {
        std::string all;
        for (const std::string& f : failures)
            all += (all.empty() ? "" : "; ") + f;
        fail(all);
    }
}

BENCHMARK(BM_Soak)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return realserver::runInPrivateNetwork(argc, argv, "soak", sFailed);
}
