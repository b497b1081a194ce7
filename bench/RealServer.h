// What the programs that measure the real server share (the soak, the
// fan-out and the request round trip): the built Pelorin started in the
// program's private network namespace against the throwaway cluster its
// script made, its output read as it comes (its ERROR records counted),
// and library clients that start or find the seeded scenario and subscribe
// to 50 of its variables at 12 ms, each counting the periods it got, missed
// or got late.
//
// Periods are counted from the patient's own clock, PATIENT_TIME (the
// milliseconds of ticks computed), which each client subscribes to among
// its 50: a step of the clock from T to T + d is due d / 12 ms updates
// carrying T, and each one short is a period whose values did not arrive.
// A period is late when its values arrive more than the late bound after
// the period before them.
#pragma once

#include "AppClient.h"
#include "ChildProcess.h"
#include "ProcStat.h"
#include "TempDir.h"
#include "TestCluster.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace realserver {

using com_zir::AppClient;
using com_zir::CSClient;
using pelorin_bench::ProcessSample;
using SteadyClock = std::chrono::steady_clock;

constexpr uint16_t kClientPort = 55557;
constexpr uint16_t kBoardPort = 55580;
constexpr uint32_t kSeeded = 0x00010001; // the demo scenario of db/seed
constexpr float kPeriodMs = 12.0f;
constexpr double kStepSeconds = 60; // the most any one step of a set-up may take
// The application service's agents, one a connected client: the most
// clients one server takes.
constexpr int kMostClients = 128;
constexpr int kVariablesPerClient = 50;
extern const char* const kPatientTime;
// The patient's clock and 49 of its variables under the names clients
// know them by (waveforms among them, which move every period).
extern const char* const kVariables[kVariablesPerClient];

// A number from the environment; the fallback when unset or not a finite
// number of at least 0.
double envNumber(const char* name, double fallback);
double secondsSince(SteadyClock::time_point t);
bool waitUntil(const std::function<bool()>& done, double seconds);

// One library client and what its values showed. The counters are written
// by the client's receiving thread and read by the main thread.
class PeriodClient : public AppClient::Callback {
public:
    PeriodClient();
    ~PeriodClient() override;

    // Connects and starts the seeded scenario (the starter) or waits for it
    // to be listed as running; false with the reason.
    bool open(std::string& why, bool starter);
    // Subscribes to the 50 variables at 12 ms; false unless all are granted.
    bool subscribe(std::string& why);
    void leave();

    // From now on periods and update messages are counted; what came
    // before is the set-up.
    void startCounting(double lateMs);
    // A silence up to the end is periods missed too, late once.
    void stopCounting(SteadyClock::time_point start);

    void parametersUpdated(const std::vector<CSClient::Parameter>& parameters) override;

    uint32_t patient() const { return client.getActiveSce().simId; }
    // Each step judged while counting: the clock it carried and the
    // periods of it this client missed.
    std::vector<std::pair<float, long>> judgedSteps() const;

    std::atomic<long> periods{0}, missed{0}, late{0}, updates{0};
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
    mutable std::mutex mStepsMutex;
    std::vector<std::pair<float, long>> mSteps;
};

using Clients = std::vector<std::unique_ptr<PeriodClient>>;

// The clients' counts taken together.
struct PeriodTotals {
    long worstMissed = 0, worstLate = 0, totalMissed = 0, totalLate = 0, updates = 0;
    // Periods that no client got: of the steps every client judged, those
    // each of them missed. The patient's clock stepped past them before any
    // cycle served them, as when the whole machine stalls or is short of
    // cores; a data path that loses a client's periods shows in that
    // client's own misses, which are its misses less these.
    long missedByAll = 0, worstOwnMissed = 0;
    long fewestPeriods = -1;
    double worstGapMs = 0;
};
PeriodTotals totalsOf(const Clients& clients);
// Each client's periods/missed/late, eight to a line.
void printEachClient(const Clients& clients);

// The server's output as it comes: ERROR records are kept and WARNING
// records counted, the rest is dropped once looked at, but for a tail kept
// for failure messages.
class OutputWatch {
public:
    void take(ChildProcess& child);
    void finish();
    std::string tailText() const;

    long errors = 0, warnings = 0;
    std::vector<std::string> errorLines;

private:
    void take(std::string& stream, std::string& pending);
    void line(const std::string& l);

    std::vector<std::string> mTail;
    std::string mOutPending, mErrPending;
};

// The built Pelorin (or the binary the environment variable names) with a
// configuration that reaches the cluster through its socket directory.
class Server {
public:
    // Starts it and waits for its start-up (and, with boardPort, for the
    // board daemon's port); false with the reason and the output's tail.
    bool start(const char* binaryVariable, bool boardPort, std::string& why);
    // Reads its output for the time given.
    void pump(double seconds);
    // Runs work on a thread of its own (it may take up to limit seconds)
    // while the output is read, so that the server never blocks on a full
    // pipe; false with work's reason.
    bool whilePumping(const std::function<bool(std::string&)>& work, double limit, std::string& why);
    ProcessSample sample() const { return pelorin_bench::sampleProcess(child.pid()); }
    // SIGTERM, then the rest of its output; true when it ended cleanly.
    bool stop();
    // The reason followed by the output's tail.
    std::string failure(const std::string& what);

    ChildProcess child;
    OutputWatch output;

private:
    TestCluster mCluster;
    std::unique_ptr<TempDir> mDir;
};

// Adds clients up to the count: the first of all starts the seeded
// scenario (with firstStarts), the others find it; then each subscribes.
bool joinClients(Clients& clients, int count, bool firstStarts, std::string& why);
// All leave at once: the library's close may take a second each.
void leaveAll(Clients& clients);
// The clients stand in for instructor applications, which run on machines
// of their own. Here they share the server's cores, and at the server's
// priority a client busy with its values takes the turn of a server thread
// due to serve a period: on two cores that is a missed period the server
// would not miss beside remote clients. Called on the thread that then
// starts the clients (and the board and the log subscriber), so that every
// thread it starts from then on runs below the server: SCHED_BATCH (no
// preempting on wake-up) at nice 10. The server, already started, keeps its
// own. Where the system refuses either, the clients run as they would.
void yieldToServer();

// The program's main: enters a private network namespace while the
// process is single-threaded (a user namespace can be entered only so),
// runs before() there (a fork that must see no thread), then the
// benchmarks, then after(); the exit status, 1 when the run failed or
// failed says so.
int runInPrivateNetwork(int argc, char** argv, const char* program, const bool& failed,
                        const std::function<bool()>& before = {}, const std::function<void()>& after = {});

} // namespace realserver
