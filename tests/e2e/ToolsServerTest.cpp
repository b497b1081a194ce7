// Tindle and Marlock run as a user runs them against the real Pelorin with
// the test cluster's database, each test in a network namespace of its
// own where their fixed port is free: values Marlock publishes reach a
// Tindle beside it and a library client (with the override flag), the
// scenario Marlock finds is the one the server lists, a Tindle started
// before any scenario subscribes once an instructor starts one, and the
// server's loss is reported by each program, Tindle printing values again
// once a new server runs the scenario. Pauses and plays at each speed
// reach every client, Tindle among them, as successes. A value that is no
// number, or a name without a value, is refused by Marlock and leaves the
// patient as it was; a name the patient does not have ends Marlock's run
// with status 1.
#include "AppClient.h"
#include "LibraryClient.h"
#include "PelorinProcess.h"
#include "ToolsTestSupport.h"
#include "WireClient.h"

#include <signal.h>

#include <chrono>
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using namespace toolstest;
using com_zir::AppClient;
using com_zir::CSClient;

constexpr uint32_t kSeeded = 0x00010001; // the demo scenario of db/seed, on core service 1
constexpr double kRun = 30.0;

// The heart rates a library client receives, with their override flags.
struct HeartRates : AppClient::Callback {
    void parametersUpdated(const std::vector<CSClient::Parameter>& parameters) override
    {
        std::lock_guard<std::mutex> g(mutex);
        for (const CSClient::Parameter& p : parameters)
            if (p.id == "HR")
                seen.push_back({p.value.f, p.override != 0});
        changed.notify_all();
    }
    bool waitFor(float value, bool override)
    {
        std::unique_lock<std::mutex> g(mutex);
        return changed.wait_for(g, std::chrono::duration<double>(kRun), [&] {
            for (const auto& [v, o] : seen)
                if (v > value - 0.5f && v < value + 0.5f && o == override)
                    return true;
            return false;
        });
    }

    // The values that come after the first `from`, once there are n of
    // them; fewer when they do not come within the time.
    std::vector<std::pair<float, bool>> next(size_t from, size_t n)
    {
        std::unique_lock<std::mutex> g(mutex);
        changed.wait_for(g, std::chrono::duration<double>(kRun), [&] { return seen.size() >= from + n; });
        return std::vector<std::pair<float, bool>>(seen.begin() + std::min(from, seen.size()), seen.end());
    }
    size_t count()
    {
        std::lock_guard<std::mutex> g(mutex);
        return seen.size();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<float, bool>> seen;
};

struct ToolsAgainstPelorin : ToolsTest {
    void SetUp() override
    {
        SKIP_UNLESS_A_SERVER_CAN_RUN();
        ToolsTest::SetUp();
        if (HasFatalFailure())
            return;
        std::string error;
        ASSERT_TRUE(loadPrivateNetworkCluster(cluster, error)) << error;
        ASSERT_TRUE(server->start(cluster, "127.0.0.1", {"-nocolour"})) << server->output();
    }
    void TearDown() override { server->stop(); }

    // The library client, ready, with the seeded scenario started and its
    // heart rate subscribed.
    void startScenario(AppClient& client)
    {
        ASSERT_EQ(client.open("127.0.0.1", kPort), CSClient::SUCCESS);
        ASSERT_TRUE(client.waitForConnectionState(CSClient::READY, 20)) << server->output();
        ASSERT_EQ(client.startSce(kSeeded, 1), CSClient::SUCCESS);
        for (int i = 0; i < 200 && client.getActiveSce().mode != AppClient::MODE_PLAYING; i++) // 0.1 s each
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(client.getActiveSce().mode, AppClient::MODE_PLAYING) << server->output();
    }
    // The running patient as the server lists it: its id and its scenario.
    std::pair<uint32_t, uint32_t> listedPatient()
    {
        WireClient wire;
        std::string error;
        EXPECT_TRUE(wire.connect("127.0.0.1", kPort, error)) << error;
        EXPECT_GE(wire.requestFlow().size(), 5u);
        EXPECT_TRUE(wire.send(1, 0x01, {}));
        const com_zir::RawMessage list = wire.receive(0x02);
        EXPECT_GE(list.size(), 16u + 144u);
        if (list.size() < 16u + 144u)
            return {0, 0};
        EXPECT_EQ(list.getDoubleWord(12), 1u);
        return {list.getDoubleWord(16), list.getDoubleWord(20)};
    }
    static std::string runMarlock(const std::vector<std::string>& args, int& status, std::string& err)
    {
        ChildProcess marlock;
        EXPECT_TRUE(marlock.start(command(MARLOCK_BINARY, args)));
        marlock.finish(kRun);
        EXPECT_FALSE(marlock.timedOut);
        status = marlock.status;
        err = marlock.err;
        return marlock.out;
    }

    TestCluster cluster;
    std::unique_ptr<PelorinServer> server = std::make_unique<PelorinServer>();
};

// Collects the child's output until the text appears in it after the
// offset; true when it does within the time.
bool waitForOutAfter(ChildProcess& child, const std::string& text, size_t from)
{
    for (int i = 0; i < (int)(kRun * 10) && child.out.find(text, from) == std::string::npos; i++) // 0.1 s each
        child.collectFor(0.1);
    return child.out.find(text, from) != std::string::npos;
}

// The number the output names for the parameter registered as "input" or
// "output"; empty when none.
std::string registeredNumber(const std::string& out, const std::string& kind, const std::string& id)
{
    const std::string before = "Successful registration of APP " + kind + " " + id + " as ID ";
    const size_t at = out.find(before);
    if (at == std::string::npos)
        return "";
    const size_t from = at + before.size();
    return out.substr(from, out.find('\n', from) - from);
}

// The server's answer to the version request comes while the program goes
// on, so its line has no fixed place: the output without it.
std::string withoutVersionLine(std::string out)
{
    const std::string version = "Found server version: 5.1.8\n";
    const size_t at = out.find(version);
    EXPECT_NE(at, std::string::npos) << out;
    if (at != std::string::npos)
        out.erase(at, version.size());
    return out;
}

// The mode events the client has heard so far, as "<mode>,<result>".
std::vector<std::string> modesHeard(libraryclient::ScenarioEvents& events, uint32_t patient)
{
    std::lock_guard<std::mutex> lock(events.mutex);
    std::vector<std::string> modes;
    for (const auto& e : events.events)
        if (e.what.rfind("mode ", 0) == 0)
            modes.push_back(e.what.substr(5) + "," + std::to_string(e.result) +
                            (e.sim == patient ? "" : " of " + std::to_string(e.sim)));
    return modes;
}

// Tindle's lines about the scenario's mode, in order.
std::vector<std::string> tindleModes(const std::string& out)
{
    std::vector<std::string> lines;
    const std::string changed = "SCE mode changed";
    for (size_t at = out.find(changed); at != std::string::npos; at = out.find(changed, at + 1))
        lines.push_back(out.substr(at, out.find('\n', at) - at));
    return lines;
}

TEST_F(ToolsAgainstPelorin, PausesAndPlaysAtEachSpeedReachEveryClientAsSuccessesAndTindlePrintsNoFailure)
{
    libraryclient::LibraryClient instructor, watcher;
    ASSERT_TRUE(instructor.ready()) << server->output();
    const uint32_t patient = instructor.start(kSeeded);
    ASSERT_NE(patient, 0u) << server->output();
    ASSERT_TRUE(watcher.ready()) << server->output();
    ChildProcess tindle;
    ASSERT_TRUE(tindle.start(command(TINDLE_BINARY, {"HR"})));
    ASSERT_TRUE(tindle.waitForOut("Input registration complete: HR\n", kRun)) << tindle.out << server->output();

    const std::string sim = "SCE mode changed, simId: " + std::to_string(patient) + ", mode: ";
    struct Play {
        AppClient::SimulationMode mode;
        const char* tindleName;
    };
    const Play plays[] = {{AppClient::MODE_PLAYING, "playing"},
                          {AppClient::MODE_PLAYING_4X, "fast forward 4x"},
                          {AppClient::MODE_PLAYING_8X, "fast forward 8x"}};
    std::vector<std::string> expected, tindleExpected;
    for (const Play& play : plays) {
        SCOPED_TRACE(play.tindleName);
        for (const auto mode : {AppClient::MODE_PAUSED, play.mode}) {
            ASSERT_EQ(instructor.client.setSimulationMode(mode), CSClient::SUCCESS);
            expected.push_back(std::to_string(mode) + ",0");
            tindleExpected.push_back(sim + (mode == AppClient::MODE_PAUSED ? "paused" : play.tindleName));
            for (libraryclient::LibraryClient* c : {&instructor, &watcher}) {
                ASSERT_TRUE(c->events.waitForModeChanges(expected.size(), kRun)) << server->output();
                EXPECT_EQ(c->client.getActiveSce().mode, mode);
            }
            ASSERT_TRUE(tindle.waitForOut(tindleExpected.back() + "\n", kRun)) << tindle.out.substr(0, 3000);
        }
    }
    // Each heard every change once, as a success, and nothing else.
    for (libraryclient::LibraryClient* c : {&instructor, &watcher})
        EXPECT_EQ(modesHeard(c->events, patient), expected);
    tindle.signal(SIGINT);
    tindle.finish(kRun);
    EXPECT_EQ(tindleModes(tindle.out), tindleExpected);
    EXPECT_EQ(tindle.err, "");
}

TEST_F(ToolsAgainstPelorin, MarlocksValuesReachTindleAndALibraryClientWithTheOverrideFlagAndBadPairsNothing)
{
    HeartRates rates;
    AppClient library(0);
    library.addCallbackInterface(&rates);
    ASSERT_NO_FATAL_FAILURE(startScenario(library));
    ASSERT_EQ(library.registerInputParameter({"HR", CSClient::TYPE_FLOAT, 1}), CSClient::SUCCESS);
    ASSERT_TRUE(library.waitForInputsToBeRegistered(10)) << server->output();

    ChildProcess tindle;
    ASSERT_TRUE(tindle.start(command(TINDLE_BINARY, {"HR"})));
    ASSERT_TRUE(tindle.waitForOut("Input registration complete: HR\n", kRun)) << tindle.out << server->output();

    // A value that is no number, or a name left without a value, publishes
    // nothing, not even the pairs before it: the heart rate goes on as the
    // patient makes it.
    struct Refused {
        std::vector<std::string> args;
        std::string out, err;
    };
    const Refused refused[] = {
        {{"HR", "!150", "SAO2", "abc"}, kBanner, "Not a number for SAO2: 'abc'. Nothing published.\n"},
        {{"HR", "!150", "SAO2"}, kBanner + kMarlockUsage, "No value for SAO2. Nothing published.\n"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.args.back());
        int status = -1;
        std::string err;
        EXPECT_EQ(runMarlock(r.args, status, err), r.out);
        EXPECT_EQ(err, r.err);
        EXPECT_EQ(status, 1);
        const std::vector<std::pair<float, bool>> after = rates.next(rates.count(), 100); // 1.2 s
        ASSERT_EQ(after.size(), 100u) << server->output();
        for (const auto& [value, override] : after) {
            EXPECT_FALSE(override) << value;
            EXPECT_LT(value, 120.0f);
        }
    }

    // A name the patient does not have is not confirmed: the run says so
    // and ends with status 1.
    {
        int status = -1;
        std::string err;
        const std::string out = runMarlock({"NOSUCH", "5"}, status, err);
        EXPECT_NE(out.find("Subscribing for NOSUCH\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("Published"), std::string::npos) << out;
        EXPECT_EQ(err, "Fail to register: NOSUCH\n");
        EXPECT_EQ(status, 1);
    }

    // The scenario Marlock finds is the patient the server lists.
    const auto [patient, scenario] = listedPatient();
    EXPECT_EQ(scenario, kSeeded);
    const std::string found = "Connected.\nFound SCE " + std::to_string(scenario) +
                              " running. Using id: " + std::to_string(patient) + " (PLAY)\n";
    struct Case {
        std::string value, published;
        float shown;
        bool override;
    };
    const Case cases[] = {
        {"72", "Published HR with value 72\n", 72.0f, false},
        {"!150", "Published HR with override value 150\n", 150.0f, true},
        // The blanks before a number, which the conversion skips, and an
        // exponent are decimal still.
        {" 7.5e1", "Published HR with value 75\n", 75.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        int status = -1;
        std::string err;
        const std::string out = withoutVersionLine(runMarlock({"HR", c.value}, status, err));
        const std::string number = registeredNumber(out, "output", "HR");
        EXPECT_FALSE(number.empty()) << out;
        EXPECT_EQ(out, kBanner + kHandshake + kRegisterNothing + kVersionRequest + found +
                           "Subscribing for HR\nSuccessful registration of APP output HR as ID " + number + "\n" +
                           c.published + "Unsubscribing from 1 outputs for SCE ID: " + std::to_string(patient) +
                           "\n");
        EXPECT_EQ(err, "");
        EXPECT_EQ(status, 0);
        if (c.override) {
            EXPECT_TRUE(tindle.waitForOut("Parameter HR: 150\n", kRun)) << tindle.out.substr(0, 2000);
            EXPECT_TRUE(rates.waitFor(c.shown, true)) << server->output();
        }
    }
    tindle.signal(SIGINT);
    tindle.finish(kRun);
    EXPECT_EQ(tindle.termSignal, SIGINT);
    EXPECT_EQ(tindle.err, "");
    library.close();
    library.removeCallbackInterface(&rates);
}

TEST_F(ToolsAgainstPelorin, TheServersLossAsEachProgramReportsItAndTindleBackWithANewServer)
{
    {
        AppClient starter(0);
        ASSERT_NO_FATAL_FAILURE(startScenario(starter));
        starter.close();
    }
    ChildProcess tindle;
    ASSERT_TRUE(tindle.start(command(TINDLE_BINARY, {"HR"})));
    ASSERT_TRUE(tindle.waitForOut("Input registration complete: HR\n", kRun)) << tindle.out << server->output();
    ASSERT_TRUE(tindle.waitForOut("Parameter HR: ", kRun)) << tindle.out;

    // Ended by its process id, the server is gone at once.
    server->child.signal(SIGKILL);
    server->stop();
    ASSERT_TRUE(tindle.waitForOut("Disconnected from Core service. Retrying connection...\n", kRun)) << tindle.out;
    int status = -1;
    std::string err;
    EXPECT_EQ(runMarlock({"HR", "1"}, status, err), kBanner);
    EXPECT_EQ(err, "Failed to open connection. Exiting.\n");
    EXPECT_EQ(status, 1);

    // A new server with the scenario started: Tindle subscribes again and
    // prints values.
    server = std::make_unique<PelorinServer>();
    ASSERT_TRUE(server->start(cluster, "127.0.0.1", {"-nocolour"})) << server->output();
    const size_t lost = tindle.out.size();
    AppClient starter(0);
    ASSERT_NO_FATAL_FAILURE(startScenario(starter));
    ASSERT_TRUE(waitForOutAfter(tindle, "Connected to Core service.\n", lost)) << tindle.out.substr(lost);
    EXPECT_TRUE(waitForOutAfter(tindle, "Parameter HR: ", tindle.out.find("Connected to Core service.\n", lost)))
        << tindle.out.substr(lost);
    tindle.signal(SIGINT);
    tindle.finish(kRun);
    EXPECT_EQ(tindle.termSignal, SIGINT);
    // Each close is reported: the loss, and any connection a new server
    // takes while it is still starting and then closes.
    const std::string closed = "Connection closed by server.\n";
    ASSERT_FALSE(tindle.err.empty());
    for (size_t at = 0; at < tindle.err.size(); at += closed.size())
        ASSERT_EQ(tindle.err.substr(at, closed.size()), closed) << tindle.err;
}

TEST_F(ToolsAgainstPelorin, TindleStartedBeforeTheScenarioSubscribesWhenAnInstructorStartsIt)
{
    ChildProcess tindle;
    ASSERT_TRUE(tindle.start(command(TINDLE_BINARY, {"HR"})));
    ASSERT_TRUE(tindle.waitForOut("Registering Parameters...\n", kRun)) << tindle.out << server->output();
    EXPECT_EQ(tindle.out.find("Parameter HR: "), std::string::npos) << tindle.out;

    AppClient starter(0);
    ASSERT_NO_FATAL_FAILURE(startScenario(starter));
    ASSERT_TRUE(tindle.waitForOut("Parameter HR: ", kRun)) << tindle.out << server->output();
    const auto [patient, scenario] = listedPatient();
    EXPECT_EQ(scenario, kSeeded);
    tindle.signal(SIGINT);
    tindle.finish(kRun);
    starter.close();
    EXPECT_EQ(tindle.termSignal, SIGINT);
    EXPECT_EQ(tindle.err, "");

    const std::string out = withTindleRegisteredFirst(withoutVersionLine(tindle.out));
    const std::string number = registeredNumber(out, "input", "HR");
    EXPECT_FALSE(number.empty()) << out;
    const std::string subscribed = kBanner + "Subscribing for HR\n" + kHandshake + kVersionRequest +
                                   "Registering Parameters...\n" + kTindleRegistersFirst +
                                   "Registering output parameters (0)...\n"
                                   "SCE started, sceId: " + std::to_string(scenario) +
                                   ", simId: " + std::to_string(patient) +
                                   "\nSuccessful registration of APP input HR as ID " + number +
                                   "\nInput registration complete: HR\n";
    ASSERT_EQ(out.substr(0, subscribed.size()), subscribed);
    // Then values, and nothing else, until the signal.
    const std::string value = "Parameter HR: ";
    size_t values = 0;
    for (size_t at = subscribed.size(); at < out.size(); values++) {
        const size_t end = out.find('\n', at);
        ASSERT_NE(end, std::string::npos) << out.substr(at);
        ASSERT_EQ(out.substr(at, value.size()), value) << out.substr(at);
        EXPECT_GT(std::stof(out.substr(at + value.size(), end - at - value.size())), 0.0f) << out.substr(at);
        at = end + 1;
    }
    EXPECT_GE(values, 1u);
}

} // namespace
