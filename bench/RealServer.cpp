// The real-server set-up of the soak and the server benchmarks: the
// clients that count periods, the server's run and output, and the main
// that enters the private network namespace.
#include "RealServer.h"

#include "BenchReport.h"
#include "CSClientProtocol.h"
#include "PelorinProcess.h"
#include "PrivateNetwork.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace realserver {

const char* const kPatientTime = "PATIENT_TIME";

// The bound is fixed at kVariablesPerClient: a name too many does not compile, and one too few
// leaves a null pointer at the end, from which subscribe would build a name. Change the constant
// and the list together.
const char* const kVariables[kVariablesPerClient] = {
    kPatientTime, "HR", "CAPNOGRAM", "EXT_SPO2", "BP_SYS", "BP_DIA", "SPA", "DPA", "CVP_NUM", "HEMATOCRIT",
    "HEMOGLOBIN", "EXT_SABP", "EXT_DABP", "EXT_SPAP", "EXT_DPAP", "BP_CV", "EXT_MAP", "PLETH", "ECG_LA", "ECG_RA",
    "ECG_LL", "ECG_C", "ECG_I", "ECG_II", "ECG_III", "ECG_V1", "ECG_V2", "ECG_V3", "ECG_V4", "ECG_V5",
    "ECG_V6", "ECG_AVL", "ECG_AVR", "ECG_AVF", "ECG_EGM", "RHYTHM_OVERRIDE", "ISCHEMIC_INDEX", "bloodTemp", "RR", "vt",
    "O2_FLOW", "CO2_FLOW", "N2_FLOW", "N2O_FLOW", "AASPR_FLOW", "ppO2lung", "ppCO2lung", "ppN2lung", "ppN2Olung",
    "ppISOlung",
};

constexpr int32_t kRate12Ms = 1;

// The whole text has to be a number: "30" gives 30, while "30s", "abc", "-1", "inf" and "nan" all
// give the fallback. The end pointer shows both that something was read and that nothing follows
// it.
double envNumber(const char* name, double fallback)
{
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0')
        return fallback;
    char* end = nullptr;
    const double d = std::strtod(v, &end);
    return end != v && *end == '\0' && std::isfinite(d) && d >= 0 ? d : fallback;
}

double secondsSince(SteadyClock::time_point t)
{
    return std::chrono::duration<double>(SteadyClock::now() - t).count();
}

// The condition is tried before the clock is looked at, so even a wait of 0 seconds tries it once.
// The time limit is checked between tries: a slow done() can overrun it.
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

// ---- the clients ----

PeriodClient::PeriodClient() : client(com_zir::CSClientProtocol::OPTION_QUIET) {}

PeriodClient::~PeriodClient()
{
    leave();
}

bool PeriodClient::open(std::string& why, bool starter)
{
    if (client.open("127.0.0.1", kClientPort) != CSClient::SUCCESS ||
        !waitUntil([&] { return client.getConnectionState() == CSClient::READY; }, kStepSeconds) ||
        client.startKeepAlive() != CSClient::SUCCESS) {
        why = "no connection to the client port";
        return false;
    }
    // Starter or not, the client then waits for its active scenario to be playing; what differs is
    // whether it asks for a start or for the list of those running.
    const CSClient::Result asked = starter ? client.startSce(kSeeded, 1) : client.refreshActiveSces();
    if (asked != CSClient::SUCCESS ||
        !waitUntil([&] { return client.getActiveSce().mode == AppClient::MODE_PLAYING; }, kStepSeconds)) {
        why = starter ? "the seeded scenario did not start" : "the running patient was not listed";
        return false;
    }
    return true;
}

bool PeriodClient::subscribe(std::string& why)
{
    // The callback is in place before the variables are asked for, so the first values find it.
    // They set the clock and the last arrival that counting later builds on.
    client.addCallbackInterface(this);
    std::vector<CSClient::InputDef> inputs;
    for (const char* name : kVariables)
        inputs.push_back({name, CSClient::TYPE_FLOAT, kRate12Ms});
    // Polled here rather than through the library's wait, which looks once
    // a second: a hundred clients would take minutes to join.
    if (client.registerInputParameters(inputs) != CSClient::SUCCESS ||
        !waitUntil(
            [&] {
                // An empty list of open requests is not enough by itself, so at least one granted
                // variable is asked for too. The exact count is compared after the wait: 49
                // granted of 50 is a failure.
                return client.getNumberOfUnregisteredInputParameters() == 0 &&
                       client.getNumberOfRegisteredInputParameters() > 0;
            },
            kStepSeconds) ||
        client.getNumberOfRegisteredInputParameters() != (size_t)kVariablesPerClient) {
        why = "the subscription was not granted in full";
        return false;
    }
    return true;
}

// Runs again from the destructor for a client that leaveAll has already taken out, so each step
// here has to bear being repeated.
void PeriodClient::leave()
{
    client.stopKeepAlive();
    client.removeCallbackInterface(this);
    client.close();
}

void PeriodClient::startCounting(double lateMs)
{
    // The bound is stored before the flag, so a receiving thread that sees counting on also sees
    // the bound that goes with it.
    mLateMs.store(lateMs);
    mCounting.store(true);
}

void PeriodClient::stopCounting(SteadyClock::time_point start)
{
    mCounting.store(false);
    // The arrival is read from its atomic copy, because mLastArrival belongs to the receiving
    // thread, which may still be running.
    const auto last = SteadyClock::time_point(SteadyClock::duration(mLastArrivalTicks.load()));
    // Measured from the later of the two, so that a client that got nothing since the start is
    // charged from the start and not from an arrival during the set-up.
    const double silentMs =
        std::chrono::duration<double, std::milli>(SteadyClock::now() - std::max(last, start)).count();
    if (silentMs > mLateMs.load()) {
        // A gap of n periods between arrivals lacks n - 1 updates: 120 ms of silence is 10
        // periods, so 9 are added to missed.
        missed.fetch_add(std::lround(silentMs / kPeriodMs) - 1);
        late.fetch_add(1);
        maxGapMs.store(std::max(maxGapMs.load(), silentMs));
    }
}

// Updates come every period; the clock they carry moves in steps of
// several periods. When it steps, the periods of the step just ended are
// due: those without an update were missed. The step in which the count
// began is not judged, its start having passed unseen.
void PeriodClient::parametersUpdated(const std::vector<CSClient::Parameter>& parameters)
{
    const auto now = SteadyClock::now();
    const bool counting = mCounting.load();
    // Messages are counted here whether or not they carry the patient's clock; periods counts
    // those values of the clock that have an arrival before them to measure from.
    if (counting)
        updates.fetch_add(1);
    for (const CSClient::Parameter& p : parameters) {
        if (p.id != kPatientTime)
            continue;
        const float t = p.value.f;
        if (mHaveLast && counting) {
            periods.fetch_add(1);
            const double gapMs = std::chrono::duration<double, std::milli>(now - mLastArrival).count();
            if (gapMs > mLateMs.load())
                late.fetch_add(1);
            if (gapMs > maxGapMs.load())
                maxGapMs.store(gapMs);
        }
        // Only a clock that moved forward opens a new step. An equal or smaller value is counted
        // into the current one.
        if (!mHaveLast || t > mStepTime) {
            if (mHaveLast && mStepJudged) {
                // From 12000 to 12048 four updates were due; if three carried 12000, one was
                // missed. More updates than due give 0, not a negative count that would hide other
                // misses.
                const long due = std::lround((t - mStepTime) / kPeriodMs);
                const long short_ = std::max(0L, due - mInStep);
                missed.fetch_add(short_);
                std::lock_guard<std::mutex> hold(mStepsMutex);
                // Steps with no miss are recorded too: totalsOf needs to know that this client
                // judged the step before it can say what every client missed.
                mSteps.emplace_back(mStepTime, short_);
            }
            mStepTime = t;
            mInStep = 0;
            // Decided when the step opens: the first step ever seen may have been joined midway,
            // and one opened before counting has updates from the set-up.
            mStepJudged = mHaveLast && counting;
        }
        mInStep++;
        mLastArrival = now;
        // The copy that stopCounting reads from another thread.
        mLastArrivalTicks.store(now.time_since_epoch().count());
        mHaveLast = true;
    }
}

std::vector<std::pair<float, long>> PeriodClient::judgedSteps() const
{
    std::lock_guard<std::mutex> hold(mStepsMutex);
    return mSteps;
}

PeriodTotals totalsOf(const Clients& clients)
{
    PeriodTotals t;
    // Step clock -> the clients that judged it and the fewest periods of it
    // any of them missed.
    std::map<float, std::pair<size_t, long>> steps;
    for (const auto& c : clients)
        for (const auto& [at, short_] : c->judgedSteps()) {
            // A new entry starts with this client's misses as the minimum and a count of 0, which
            // the next line raises. Steps are matched by the exact float value of the clock.
            const auto it = steps.try_emplace(at, 0, short_).first;
            it->second.first++;
            it->second.second = std::min(it->second.second, short_);
        }
    // With three clients that missed 2, 3 and 2 periods of a step, 2 were missed by all. A step
    // judged by fewer than all the clients adds nothing.
    for (const auto& [at, judged] : steps)
        if (judged.first == clients.size())
            t.missedByAll += judged.second;
    for (const auto& c : clients) {
        t.worstMissed = std::max(t.worstMissed, c->missed.load());
        // Needs the finished missedByAll, hence the second pass over the clients. Misses added by
        // stopCounting belong to no judged step, so they stay among the client's own.
        t.worstOwnMissed = std::max(t.worstOwnMissed, c->missed.load() - t.missedByAll);
        t.worstLate = std::max(t.worstLate, c->late.load());
        t.totalMissed += c->missed.load();
        t.totalLate += c->late.load();
        t.updates += c->updates.load();
        t.worstGapMs = std::max(t.worstGapMs, c->maxGapMs.load());
        // The initial -1 means no client seen yet, and remains the result for an empty list.
        t.fewestPeriods = t.fewestPeriods < 0 ? c->periods.load() : std::min(t.fewestPeriods, c->periods.load());
    }
    return t;
}

void printEachClient(const Clients& clients)
{
    std::printf("  each client, periods/missed/late:");
    for (size_t i = 0; i < clients.size(); i++)
        std::printf("%s %ld/%ld/%ld", i % 8 == 0 ? "\n   " : "", clients[i]->periods.load(),
                    clients[i]->missed.load(), clients[i]->late.load());
    std::printf("\n");
}

void yieldToServer()
{
    // SCHED_BATCH takes no priority but 0, and process id 0 means the calling thread. Threads
    // started later inherit the policy and the nice value; those already running keep theirs.
    const sched_param none{};
    (void)sched_setscheduler(0, SCHED_BATCH, &none);
    // The thread's own nice value (PRIO_PROCESS with a thread id).
    (void)setpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid), 10);
}

// Every client connects before any subscribes: a server busy sending to
// a hundred subscribed clients is slow to take one more connection.
bool joinClients(Clients& clients, int count, bool firstStarts, std::string& why)
{
    // The count is a total, not an addition: with 4 clients present and a count of 10, six are
    // added, and just those six subscribe.
    const size_t from = clients.size();
    while ((int)clients.size() < count) {
        clients.push_back(std::make_unique<PeriodClient>());
        // The size already includes the new client, so 1 means the list was empty. A client that
        // fails stays in the list, which is why its number in the message is the size.
        if (!clients.back()->open(why, firstStarts && clients.size() == 1)) {
            why = "client " + std::to_string(clients.size()) + ": " + why;
            return false;
        }
    }
    for (size_t i = from; i < clients.size(); i++)
        if (!clients[i]->subscribe(why)) {
            why = "client " + std::to_string(i + 1) + ": " + why;
            return false;
        }
    return true;
}

void leaveAll(Clients& clients)
{
    std::vector<std::thread> leaving;
    // Each thread holds a reference to an element of the list, so the list must not change before
    // the joins. The clients stay in it, their counters still readable.
    for (auto& c : clients)
        leaving.emplace_back([&c] { c->leave(); });
    for (std::thread& t : leaving)
        t.join();
}

// ---- the server's output ----

void OutputWatch::take(std::string& stream, std::string& pending)
{
    // The text is moved out of the child's buffer, so it is looked at once and does not pile up
    // over a long run. Of "ab\ncd", "ab" goes to line() and "cd" waits for its end.
    pending += stream;
    stream.clear();
    size_t start = 0;
    for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
        line(pending.substr(start, end - start));
    pending.erase(0, start);
}

void OutputWatch::take(ChildProcess& child)
{
    // Each stream has its own remainder, so half a line of one is never joined to text of the
    // other.
    take(child.out, mOutPending);
    take(child.err, mErrPending);
}

// For use once the output has ended: earlier, it would cut a line still arriving into two.
void OutputWatch::finish()
{
    for (std::string* p : {&mOutPending, &mErrPending})
        if (!p->empty())
            line(*p);
    mOutPending.clear();
    mErrPending.clear();
}

void OutputWatch::line(const std::string& l)
{
    static const std::regex record(R"(^\s*\d+\.\d+\s*\|\s*(ERROR|WARNING)\s*\|)");
    std::smatch level;
    if (std::regex_search(l, level, record) && level[1] == "WARNING") {
        // A match that is not a WARNING can only be an ERROR. A line that does not match leaves
        // level empty and counts as neither.
        warnings++;
    } else if (!level.empty()) {
        errors++;
        // The first 20 are kept for the reader; errors goes on counting beyond them.
        if (errorLines.size() < 20)
            errorLines.push_back(l);
    }
    mTail.push_back(l);
    if (mTail.size() > 40)
        mTail.erase(mTail.begin());
}

std::string OutputWatch::tailText() const
{
    std::string t;
    for (const std::string& l : mTail)
        t += l + "\n";
    return t;
}

// ---- the server ----

bool Server::start(const char* binaryVariable, bool boardPort, std::string& why)
{
    if (!loadPrivateNetworkCluster(mCluster, why))
        return false;
    mDir = std::make_unique<TempDir>();
    mDir->write("service_config.xml", serviceConfigXml(mCluster, "127.0.0.1"));
    const char* named = std::getenv(binaryVariable);
    const std::vector<std::string> command =
        pelorinCommand(named != nullptr && *named != '\0' ? named : PELORIN_BINARY, {"-nocolour"});
    // The newline is part of the text awaited, so a longer number beginning with the same digits
    // does not match.
    const std::string boardBound = "TCP server bound to 0.0.0.0:" + std::to_string(kBoardPort) + "\n";
    if (!child.start(command, mDir->path()) || !child.waitForOut(kPelorinRunning, kStepSeconds) ||
        (boardPort && !child.waitForOut(boardBound, kStepSeconds))) {
        why = failure("the server did not start");
        return false;
    }
    return true;
}

void Server::pump(double seconds)
{
    child.collectFor(seconds);
    output.take(child);
}

bool Server::whilePumping(const std::function<bool(std::string&)>& work, double limit, std::string& why)
{
    std::atomic<bool> done{false};
    std::string failed;
    std::thread worker([&] {
        std::string w;
        // An empty string stands for success, so work that returns false has to give a reason. It
        // is written before done is set and read after the join.
        failed = work(w) ? "" : w;
        done.store(true);
    });
    const auto start = SteadyClock::now();
    // The limit ends the reading, not the work: the join below still waits for it.
    while (!done.load() && secondsSince(start) < limit)
        pump(0.2);
    // Every step of the work has a deadline of its own, so the join ends.
    worker.join();
    if (failed.empty())
        return true;
    why = failure(failed);
    return false;
}

bool Server::stop()
{
    child.signal(SIGTERM);
    child.finish(kStepSeconds);
    output.take(child);
    output.finish();
    // Ending with status 0 and dying of the SIGTERM sent here both count as clean; a child that
    // outlasted the wait does not.
    return !child.timedOut && (child.status == 0 || child.termSignal == SIGTERM);
}

std::string Server::failure(const std::string& what)
{
    if (child.pid() > 0)
        pump(0.2);
    return what + "\n" + output.tailText();
}

// failed is taken by reference and read after the benchmarks and after(), so either can still set
// it.
int runInPrivateNetwork(int argc, char** argv, const char* program, const bool& failed,
                        const std::function<bool()>& before, const std::function<void()>& after)
{
    std::string why;
    if (!aServerCanRun(&why) || !enterPrivateNetwork(why)) {
        std::fprintf(stderr, "%s: no private network namespace: %s\n", program, why.c_str());
        return 1;
    }
    if (before && !before())
        return 1;
    // No case run, as with a filter that matches none, is a failed run, like a command line not
    // understood; after() is called even then.
    const bool ran = pelorin_bench::runBenchmarks(argc, argv) >= 1;
    if (after)
        after();
    return ran && !failed ? 0 : 1;
}

} // namespace realserver
