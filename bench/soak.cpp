// The soak: a real Pelorin in a private network namespace with the
// throwaway PostgreSQL cluster scripts/soak.sh makes, serving for
// PELORIN_SOAK_SECONDS (120 by default) one running patient (the seeded
// scenario, started through the client library) to 32 library clients
// each subscribed to 50 of its variables at the 12 ms period, one board on
// the hardware-board port and one log subscriber. It reports, as counters
// and a short summary, the periods each client missed or got late, the
// server's CPU as a share of one core, its resident memory once every
// client is subscribed and at the end, and the ERROR records it wrote; it
// fails (the program's exit status) when a bound below is passed.
//
// Periods are counted from the patient's own clock, PATIENT_TIME (the
// milliseconds of ticks computed), which each client subscribes to among
// its 50: a step of the clock from T to T + d is due d / 12 ms updates
// carrying T, and each one short is a period whose values did not arrive.
// A period is late when its values arrive more than the late bound after
// the period before them.
#include "AppClient.h"
#include "BoardClient.h"
#include "CSClientProtocol.h"
#include "ChildProcess.h"
#include "PelorinProcess.h"
#include "PrivateNetwork.h"
#include "LogSubscriber.h"
#include "WireClient.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using com_zir::AppClient;
using com_zir::CSClient;
using com_zir::RawMessage;
using SteadyClock = std::chrono::steady_clock;

constexpr uint16_t kClientPort = 55557;
constexpr uint16_t kBoardPort = 55580;
constexpr uint32_t kSeeded = 0x00010001; // the demo scenario of db/seed
constexpr int kClients = 32;
constexpr float kPeriodMs = 12.0f;
constexpr int32_t kRate12Ms = 1;
constexpr double kStepSeconds = 60; // the most any one step of the set-up may take
constexpr double kPhysiologyEveryMs = 5000; // of patient time
const char* const kPatientTime = "PATIENT_TIME";

// Set when the run failed or a bound was passed: the program's exit status.
bool sFailed = false;

// The patient's clock and 49 of its variables under the names clients
// know them by (waveforms among them, which move every period): 50 a
// client.
const char* const kVariables[] = {
    kPatientTime, "HR", "CAPNOGRAM", "EXT_SPO2", "BP_SYS", "BP_DIA", "SPA", "DPA", "CVP_NUM", "HEMATOCRIT",
    "HEMOGLOBIN", "EXT_SABP", "EXT_DABP", "EXT_SPAP", "EXT_DPAP", "BP_CV", "EXT_MAP", "PLETH", "ECG_LA", "ECG_RA",
    "ECG_LL", "ECG_C", "ECG_I", "ECG_II", "ECG_III", "ECG_V1", "ECG_V2", "ECG_V3", "ECG_V4", "ECG_V5",
    "ECG_V6", "ECG_AVL", "ECG_AVR", "ECG_AVF", "ECG_EGM", "RHYTHM_OVERRIDE", "ISCHEMIC_INDEX", "bloodTemp", "RR", "vt",
    "O2_FLOW", "CO2_FLOW", "N2_FLOW", "N2O_FLOW", "AASPR_FLOW", "ppO2lung", "ppCO2lung", "ppN2lung", "ppN2Olung",
    "ppISOlung",
};
constexpr int kVariablesPerClient = (int)(sizeof(kVariables) / sizeof(kVariables[0]));
static_assert(kVariablesPerClient == 50);

// The board's few variables, at the 120 ms period (microseconds).
const char* const kBoardVariables[] = {"HW_SBP", "HW_PULEN_RADIAL_L", "HW_PATSPEED"};
constexpr int kBoardPeriodUs = 120000;

double envNumber(const char* name, double fallback)
{
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0')
        return fallback;
    char* end = nullptr;
    const double d = std::strtod(v, &end);
    return end != v && *end == '\0' && std::isfinite(d) && d >= 0 ? d : fallback;
}

// The bounds the run checks; each may be set through the environment.
struct Bounds {
    double seconds = envNumber("PELORIN_SOAK_SECONDS", 120);
    // Late: more than this after the period before.
    double lateMs = envNumber("PELORIN_SOAK_LATE_MS", 100);
    // Missed and late periods of any one client, as a share of the periods
    // of the run: generous, so that a loaded 2-core machine passes.
    double missedShare = envNumber("PELORIN_SOAK_MAX_MISSED_SHARE", 0.05);
    // Growth of the server's resident memory from the start to the end.
    double rssGrowthKb = envNumber("PELORIN_SOAK_MAX_RSS_GROWTH_KB", 16384);
};

double secondsSince(SteadyClock::time_point t)
{
    return std::chrono::duration<double>(SteadyClock::now() - t).count();
}

bool waitUntil(const std::function<bool()>& done, double seconds)
{
    const auto start = SteadyClock::now();
    while (!done()) {
        if (secondsSince(start) >= seconds)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// One library client and what its values showed. The counters are written
// by the client's receiving thread and read by the main thread.
class SoakClient : public AppClient::Callback {
public:
    SoakClient() : client(com_zir::CSClientProtocol::OPTION_QUIET) {}
    ~SoakClient() override { leave(); }

    bool join(std::string& why, bool starter)
    {
        if (client.open("127.0.0.1", kClientPort) != CSClient::SUCCESS ||
            !waitUntil([&] { return client.getConnectionState() == CSClient::READY; }, kStepSeconds) ||
            client.startKeepAlive() != CSClient::SUCCESS) {
            why = "no connection to the client port";
            return false;
        }
        const CSClient::Result asked = starter ? client.startSce(kSeeded, 1) : client.refreshActiveSces();
        if (asked != CSClient::SUCCESS ||
            !waitUntil([&] { return client.getActiveSce().mode == AppClient::MODE_PLAYING; }, kStepSeconds)) {
            why = starter ? "the seeded scenario did not start" : "the running patient was not listed";
            return false;
        }
        client.addCallbackInterface(this);
        std::vector<CSClient::InputDef> inputs;
        for (const char* name : kVariables)
            inputs.push_back({name, CSClient::TYPE_FLOAT, kRate12Ms});
        if (client.registerInputParameters(inputs) != CSClient::SUCCESS ||
            !client.waitForInputsToBeRegistered((unsigned)kStepSeconds) ||
            client.getNumberOfRegisteredInputParameters() != (size_t)kVariablesPerClient) {
            why = "the subscription was not granted in full";
            return false;
        }
        return true;
    }

    void leave()
    {
        client.stopKeepAlive();
        client.removeCallbackInterface(this);
        client.close();
    }

    // From now on periods are counted; what came before is the set-up.
    void startCounting(double lateMs)
    {
        mLateMs.store(lateMs);
        mCounting.store(true);
    }
    // A silence up to the end is periods missed too, late once.
    void stopCounting(SteadyClock::time_point start)
    {
        mCounting.store(false);
        const auto last = SteadyClock::time_point(SteadyClock::duration(mLastArrivalTicks.load()));
        const double silentMs =
            std::chrono::duration<double, std::milli>(SteadyClock::now() - std::max(last, start)).count();
        if (silentMs > mLateMs.load()) {
            missed.fetch_add(std::lround(silentMs / kPeriodMs) - 1);
            late.fetch_add(1);
            maxGapMs.store(std::max(maxGapMs.load(), silentMs));
        }
    }

    // Updates come every period; the clock they carry moves in steps of
    // several periods. When it steps, the periods of the step just ended
    // are due: those without an update were missed. The step in which the
    // count began is not judged, its start having passed unseen.
    void parametersUpdated(const std::vector<CSClient::Parameter>& parameters) override
    {
        const auto now = SteadyClock::now();
        for (const CSClient::Parameter& p : parameters) {
            if (p.id != kPatientTime)
                continue;
            const float t = p.value.f;
            const bool counting = mCounting.load();
            if (mHaveLast && counting) {
                periods.fetch_add(1);
                const double gapMs = std::chrono::duration<double, std::milli>(now - mLastArrival).count();
                if (gapMs > mLateMs.load())
                    late.fetch_add(1);
                if (gapMs > maxGapMs.load())
                    maxGapMs.store(gapMs);
            }
            if (!mHaveLast || t > mStepTime) {
                if (mHaveLast && mStepJudged) {
                    const long due = std::lround((t - mStepTime) / kPeriodMs);
                    missed.fetch_add(std::max(0L, due - mInStep));
                }
                mStepTime = t;
                mInStep = 0;
                mStepJudged = mHaveLast && counting;
            }
            mInStep++;
            mLastArrival = now;
            mLastArrivalTicks.store(now.time_since_epoch().count());
            mHaveLast = true;
        }
    }

    uint32_t patient() const { return client.getActiveSce().simId; }

    std::atomic<long> periods{0}, missed{0}, late{0};
    std::atomic<double> maxGapMs{0};

private:
    AppClient client;
    std::atomic<bool> mCounting{false};
    std::atomic<double> mLateMs{0};
    std::atomic<SteadyClock::rep> mLastArrivalTicks{0};
    // The receiving thread's own: the clock of the current step, the
    // updates that carried it, and the last update's arrival.
    bool mHaveLast = false;
    bool mStepJudged = false;
    float mStepTime = 0;
    long mInStep = 0;
    SteadyClock::time_point mLastArrival;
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

// The server's CPU time (seconds) and resident memory (KiB) from /proc.
struct ProcessSample {
    double cpuSeconds = -1;
    long rssKb = -1;
};

ProcessSample sampleProcess(pid_t pid)
{
    ProcessSample s;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command's closing parenthesis, from the state
    // (field 3) on: utime and stime are fields 14 and 15, rss field 24.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return s;
    std::istringstream rest(text.substr(close + 1));
    std::vector<std::string> f;
    for (std::string w; rest >> w;)
        f.push_back(w);
    if (f.size() < 22)
        return s;
    const double tick = (double)sysconf(_SC_CLK_TCK);
    s.cpuSeconds = (std::stod(f[11]) + std::stod(f[12])) / tick;
    s.rssKb = std::stol(f[21]) * (sysconf(_SC_PAGESIZE) / 1024);
    return s;
}

// The server's output as it comes: ERROR records are kept, the rest is
// dropped once looked at, but for a tail kept for failure messages.
struct OutputWatch {
    void take(std::string& stream, std::string& pending)
    {
        pending += stream;
        stream.clear();
        size_t start = 0;
        for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
            line(pending.substr(start, end - start));
        pending.erase(0, start);
    }
    void take(ChildProcess& child)
    {
        take(child.out, mOutPending);
        take(child.err, mErrPending);
    }
    void finish()
    {
        for (std::string* p : {&mOutPending, &mErrPending})
            if (!p->empty())
                line(*p);
    }
    void line(const std::string& l)
    {
        static const std::regex record(R"(^\s*\d+\.\d+\s*\|\s*ERROR\s*\|)");
        if (std::regex_search(l, record)) {
            errors++;
            if (errorLines.size() < 20)
                errorLines.push_back(l);
        }
        tail.push_back(l);
        if (tail.size() > 40)
            tail.erase(tail.begin());
    }
    std::string tailText() const
    {
        std::string t;
        for (const std::string& l : tail)
            t += l + "\n";
        return t;
    }

    long errors = 0;
    std::vector<std::string> errorLines, tail;

private:
    std::string mOutPending, mErrPending;
};

std::string serverBinary()
{
    const char* v = std::getenv("PELORIN_SOAK_SERVER");
    return v != nullptr && *v != '\0' ? v : PELORIN_BINARY;
}

void BM_Soak(benchmark::State& state)
{
    const Bounds bounds;
    TestCluster cluster;
    std::string why;
    if (!loadPrivateNetworkCluster(cluster, why)) {
        sFailed = true;
        state.SkipWithError(why.c_str());
        return;
    }
    TempDir dir;
    dir.write("service_config.xml", serviceConfigXml(cluster, "127.0.0.1"));
    ChildProcess server;
    OutputWatch output;
    std::vector<std::string> failures;
    auto fail = [&](const std::string& what) {
        server.collectFor(0.2);
        output.take(server);
        sFailed = true;
        state.SkipWithError((what + "\n" + output.tailText()).c_str());
    };

    if (!server.start(pelorinCommand(serverBinary(), {"-nocolour"}), dir.path()) || !server.waitForOut(kPelorinRunning, kStepSeconds) ||
        !server.waitForOut("TCP server bound to 0.0.0.0:55580\n", kStepSeconds)) {
        fail("the server did not start");
        return;
    }

    // The clients join on a thread of their own, the server's output read
    // meanwhile so that it never blocks on a full pipe.
    boardtest::BoardClient board(kBoardPort);
    BoardWatch boardWatch(board);
    std::vector<std::unique_ptr<SoakClient>> clients;
    for (int i = 0; i < kClients; i++)
        clients.push_back(std::make_unique<SoakClient>());
    LogSubscriber logs;
    std::atomic<bool> joined{false};
    std::string joinFailure;
    std::thread joining([&] {
        std::string w;
        bool ok = boardWatch.join(w) && clients[0]->join(w, true);
        for (int i = 1; ok && i < kClients; i++)
            ok = clients[(size_t)i]->join(w, false);
        ok = ok && logs.join(clients[0]->patient(), w);
        joinFailure = ok ? "" : w;
        joined.store(true);
    });
    const auto setUp = SteadyClock::now();
    while (!joined.load() && secondsSince(setUp) < kStepSeconds * (kClients + 4)) {
        server.collectFor(0.2);
        output.take(server);
    }
    joining.join();
    if (!joinFailure.empty()) {
        fail(joinFailure);
        return;
    }

    // The measured window: from every client subscribed to the end.
    for (auto& c : clients)
        c->startCounting(bounds.lateMs);
    const ProcessSample atStart = sampleProcess(server.pid());
    const auto windowStart = SteadyClock::now();
    ProcessSample atEnd = atStart;
    bool serverGone = false;
    for (auto _ : state) {
        while (secondsSince(windowStart) < bounds.seconds) {
            server.collectFor(0.5);
            output.take(server);
            boardWatch.look();
            const ProcessSample s = sampleProcess(server.pid());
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
    for (auto& c : clients)
        c->leave();
    board.leave();
    server.signal(SIGTERM);
    server.finish(kStepSeconds);
    output.take(server);
    output.finish();

    const double expected = window * 1000.0 / kPeriodMs;
    long worstMissed = 0, worstLate = 0, totalMissed = 0, totalLate = 0;
    long fewestPeriods = -1;
    double worstGapMs = 0;
    for (auto& c : clients) {
        worstMissed = std::max(worstMissed, c->missed.load());
        worstLate = std::max(worstLate, c->late.load());
        totalMissed += c->missed.load();
        totalLate += c->late.load();
        worstGapMs = std::max(worstGapMs, c->maxGapMs.load());
        fewestPeriods = fewestPeriods < 0 ? c->periods.load() : std::min(fewestPeriods, c->periods.load());
    }
    const double cpuShare = window > 0 ? (atEnd.cpuSeconds - atStart.cpuSeconds) / window : 0;
    const long growthKb = atEnd.rssKb - atStart.rssKb;
    const long allowedMisses = std::lround(bounds.missedShare * expected);

    state.counters["periods_expected_per_client"] = expected;
    state.counters["fewest_periods_of_a_client"] = (double)fewestPeriods;
    state.counters["missed_mean_per_client"] = (double)totalMissed / kClients;
    state.counters["missed_worst_client"] = (double)worstMissed;
    state.counters["late_mean_per_client"] = (double)totalLate / kClients;
    state.counters["late_worst_client"] = (double)worstLate;
    state.counters["longest_wait_ms"] = worstGapMs;
    state.counters["server_cpu_core_share"] = cpuShare;
    state.counters["server_rss_start_kb"] = (double)atStart.rssKb;
    state.counters["server_rss_end_kb"] = (double)atEnd.rssKb;
    state.counters["board_updates"] = (double)boardWatch.updates;
    state.counters["board_longest_wait_ms"] = boardWatch.maxGapMs;
    state.counters["log_messages"] = (double)logs.messages.load();
    state.counters["log_physiology"] = (double)logs.physiology.load();
    state.counters["log_physiology_due"] = window * 1000 / kPhysiologyEveryMs;
    state.counters["server_error_records"] = (double)output.errors;

    std::printf("soak: %.0f s, %d clients x %d variables at 12 ms, 1 board, 1 log subscriber\n"
                "  periods a client: %.0f expected, fewest received %ld\n"
                "  missed periods a client: mean %.1f, worst %ld; late (over %.0f ms): mean %.1f, worst %ld;"
                " longest wait %.0f ms (bound: %ld missed + late a client)\n"
                "  server CPU: %.1f %% of one core\n"
                "  server RSS: %ld KiB at the start, %ld KiB at the end, growth %ld KiB (bound %.0f KiB)\n"
                "  board: %ld updates, longest wait %.0f ms; log subscriber: %ld messages, %ld physiology"
                " (one due every %.0f s of patient time: about %.0f in the window)\n"
                "  server ERROR records: %ld\n",
                window, kClients, kVariablesPerClient, expected, fewestPeriods, (double)totalMissed / kClients,
                worstMissed, bounds.lateMs, (double)totalLate / kClients, worstLate, worstGapMs, allowedMisses,
                cpuShare * 100, atStart.rssKb, atEnd.rssKb, growthKb, bounds.rssGrowthKb, boardWatch.updates,
                boardWatch.maxGapMs, logs.messages.load(), logs.physiology.load(), kPhysiologyEveryMs / 1000,
                window * 1000 / kPhysiologyEveryMs, output.errors);
    std::printf("  each client, periods/missed/late:");
    for (size_t i = 0; i < clients.size(); i++)
        std::printf("%s %ld/%ld/%ld", i % 8 == 0 ? "\n   " : "", clients[i]->periods.load(), clients[i]->missed.load(),
                    clients[i]->late.load());
    std::printf("\n");
    for (const std::string& l : output.errorLines)
        std::printf("  %s\n", l.c_str());

    if (serverGone)
        failures.push_back("the server ended during the run");
    if (server.timedOut || (server.status != 0 && server.termSignal != SIGTERM))
        failures.push_back("the server did not end cleanly on SIGTERM (status " + std::to_string(server.status) +
                           ", signal " + std::to_string(server.termSignal) + ")");
    if (output.errors > 0)
        failures.push_back("the server wrote ERROR records");
    if (worstMissed + worstLate > allowedMisses)
        failures.push_back("a client missed or got late more periods than the bound");
    if (fewestPeriods < std::lround(expected / 2))
        failures.push_back("a client received fewer than half the periods of the run");
    if ((double)growthKb > bounds.rssGrowthKb)
        failures.push_back("the server's resident memory grew more than the bound");
    if (boardWatch.updates == 0)
        failures.push_back("the board received nothing");
    if ((double)logs.physiology.load() < window * 1000 / kPhysiologyEveryMs / 2)
        failures.push_back("the log subscriber received fewer than half the physiology logs due");
    if (!failures.empty()) {
        std::string all;
        for (const std::string& f : failures)
            all += (all.empty() ? "" : "; ") + f;
        sFailed = true;
        state.SkipWithError(all.c_str());
    }
}

BENCHMARK(BM_Soak)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

// The namespace is entered before any thread starts: a user namespace can
// be entered only by a single-threaded process.
int main(int argc, char** argv)
{
    std::string why;
    if (!aServerCanRun(&why) || !enterPrivateNetwork(why)) {
        std::fprintf(stderr, "soak: no private network namespace: %s\n", why.c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    return benchmark::RunSpecifiedBenchmarks() == 1 && !sFailed ? 0 : 1;
}
