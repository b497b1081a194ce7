// Tindle and Marlock run as a user runs them, each in a network namespace
// of its own: their command lines, usage texts and exit statuses (Marlock's
// refusal of a pair that is not a name with a number among them), the runs
// without a
// server, and runs against a scripted server on the fixed port that plays
// Pelorin's side (the handshake, a running scenario or none, confirmations,
// values, the loss of the server and its return). Standard output,
// standard error and the exit status are compared whole.
#include "ToolsTestSupport.h"

#include <signal.h>

namespace {

using namespace toolstest;

constexpr uint32_t kSim = 77;
constexpr uint32_t kSce = 11;
constexpr uint32_t kStarted = 5;
constexpr double kQuickRun = 20.0;

const std::string kNoParameter = "No parameter specified. At least one parameter name is required\n";

struct Expected {
    std::string out, err;
    int status;
};

void expectRun(ChildProcess& child, const Expected& e)
{
    child.finish(kQuickRun);
    EXPECT_FALSE(child.timedOut);
    EXPECT_EQ(child.out, e.out);
    EXPECT_EQ(child.err, e.err);
    EXPECT_EQ(child.status, e.status);
}

Bytes idField(const std::string& id)
{
    Bytes b = text(id);
    b.resize(32, 0);
    return b;
}

TEST_F(ToolsTest, CommandLinesThatEndBeforeConnecting)
{
    struct Case {
        const char* program;
        std::vector<std::string> args;
        Expected expected;
    };
    std::vector<Case> cases = {
        {TINDLE_BINARY, {}, {kBanner + kTindleUsage, kNoParameter, 1}},
        {TINDLE_BINARY, {"-wave"},
         {kBanner + "Wave mode enable, subscription at fixed 12ms\n" + kTindleUsage, kNoParameter, 1}},
        {TINDLE_BINARY, {"-HELP", "-?"}, {kBanner + kTindleUsage + kTindleUsage + kTindleUsage, kNoParameter, 1}},
        {TINDLE_BINARY, {"127.0.0.5"}, {kBanner + "IP specified to: 127.0.0.5\n" + kTindleUsage, kNoParameter, 1}},
        {TINDLE_BINARY, {"-x", "HR"}, {kBanner + kTindleUsage, "Unknown argument: -x\n", 1}},
        {TINDLE_BINARY, {"-wave", "-X"},
         {kBanner + "Wave mode enable, subscription at fixed 12ms\n" + kTindleUsage, "Unknown argument: -X\n", 1}},
        // Three dots that are no address are refused, not sent to.
        {TINDLE_BINARY, {"1.2.3.x", "HR"}, {kBanner + kTindleUsage, "Unknown argument: 1.2.3.x\n", 1}},
        {TINDLE_BINARY, {"127.0.0.256", "HR"}, {kBanner + kTindleUsage, "Unknown argument: 127.0.0.256\n", 1}},
        {MARLOCK_BINARY, {"-x"}, {kBanner + kMarlockUsage, "Unknown argument: -x\n", 1}},
        {MARLOCK_BINARY, {"-?", "-Help", "-q", "HR", "1"},
         {kBanner + kMarlockUsage + "(for parameter values ! means override)\n" + kMarlockUsage +
              "(for parameter values ! means override)\n" + kMarlockUsage,
          "Unknown argument: -q\n", 1}},
        {MARLOCK_BINARY, {"a.b.c.d", "HR", "1"}, {kBanner + kMarlockUsage, "Unknown argument: a.b.c.d\n", 1}},
    };
    // A value that is not a finite number, read whole after an optional
    // '!' or '#', ends the run before it connects, whichever pair it is in;
    // so does one in hexadecimal, which strtof would read.
    for (const char* bad : {"abc", "nan", "inf", "-inf", "12x", "1e39", "", "!", "#", "!#80", "#!80", "80 ", "0x10",
                            "!0X10", " -0x1p4", "#+0x8"}) {
        const std::string refused = std::string("Not a number for SAO2: '") + bad + "'. Nothing published.\n";
        cases.push_back({MARLOCK_BINARY, {"HR", "!72", "SAO2", bad}, {kBanner, refused, 1}});
    }
    cases.push_back(
        {MARLOCK_BINARY, {"SAO2", "abc", "HR"}, {kBanner, "Not a number for SAO2: 'abc'. Nothing published.\n", 1}});
    // So does a name left without a value, and a name the library cannot
    // carry (none, or past 31 characters), after any number of good pairs.
    cases.push_back({MARLOCK_BINARY, {"HR", "90", "SAO2"},
                     {kBanner + kMarlockUsage, "No value for SAO2. Nothing published.\n", 1}});
    cases.push_back({MARLOCK_BINARY, {"HR", "90", "", "1"}, {kBanner, "Not a parameter name: ''. Nothing published.\n", 1}});
    const std::string longest(31, 'N'), tooLong(32, 'N');
    cases.push_back({MARLOCK_BINARY, {longest, "1", tooLong, "2"},
                     {kBanner, "Not a parameter name: '" + tooLong + "'. Nothing published.\n", 1}});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + (c.args.empty() ? "" : c.args[0] + " ... " + c.args.back()));
        ChildProcess child;
        ASSERT_TRUE(child.start(command(c.program, c.args)));
        expectRun(child, c.expected);
    }
}

TEST_F(ToolsTest, MarlockWithoutAServer)
{
    ChildProcess child;
    ASSERT_TRUE(child.start(command(MARLOCK_BINARY, {"127.0.0.5", "HR", "1"})));
    expectRun(child, {kBanner + "IP specified to: 127.0.0.5\n", "Failed to open connection. Exiting.\n", 1});
}

TEST_F(ToolsTest, TindleWithoutAServerWaitsQuietly)
{
    ChildProcess child;
    ASSERT_TRUE(child.start(command(TINDLE_BINARY, {"HR"})));
    ASSERT_TRUE(child.waitForOut("Registering Parameters...\n", kQuickRun));
    child.signal(SIGTERM);
    child.finish(kQuickRun);
    EXPECT_EQ(child.out, kBanner + "Subscribing for HR\nRegistering Parameters...\n");
    EXPECT_EQ(child.err, "");
    EXPECT_EQ(child.termSignal, SIGTERM);
}

TEST_F(ToolsTest, TindleRefusedSubscription)
{
    ChildProcess child;
    ASSERT_TRUE(child.start(command(TINDLE_BINARY, {"HR", "HR"})));
    // The display still hears the close on the way out.
    expectRun(child, {kBanner + "Subscribing for HR\nSubscribing for HR\nRegistering Parameters...\n"
                                "Disconnected from Core service.\n",
                      "Parameter 'HR' is requested more than once in the same subscription call.\n"
                      "Could not subscribe to the parameters. Exiting. 3\n",
                      1});
}

TEST_F(ToolsTest, MarlockWithoutARunningScenario)
{
    ScriptedPeer server(kPort, address("127.0.0.1"));
    ChildProcess child;
    ASSERT_TRUE(child.start(command(MARLOCK_BINARY, {"HR", "1"})));
    ASSERT_TRUE(server.accept());
    serveHandshake(server, scenarioList({}));
    EXPECT_EQ(server.next().command(), 0x51u);
    expectRun(child, {kBanner + kHandshake + kVersionRequest + "Connected.\n", "No SCEs running. Exiting.\n", 1});
    // Nothing was registered.
    EXPECT_FALSE(server.nextCommand(0.5).valid());
}

// Marlock against a started scenario on 127.0.0.5: each new name is
// subscribed as an output, confirmed, and its value published.
struct MarlockPublishing : ToolsTest {
    std::unique_ptr<ScriptedPeer> server;
    ChildProcess child;

    void run(const std::vector<std::string>& args)
    {
        server = std::make_unique<ScriptedPeer>(kPort, address("127.0.0.5"));
        ASSERT_TRUE(child.start(command(MARLOCK_BINARY, args)));
        ASSERT_TRUE(server->accept());
        serveHandshake(*server, scenarioList({{kSim, kSce, kStarted, 1.0f}}));
        EXPECT_EQ(server->next().command(), 0x51u);
    }
    // Takes the subscription of one output and confirms it as the number.
    void confirm(const std::string& id, uint32_t numericId)
    {
        const Frame request = server->nextCommand();
        ASSERT_EQ(request.command(), 0x07u);
        EXPECT_EQ(request.body(), words({kSim, 1, 1200}) + idField(id));
        server->write(serverMessage(2, 0x107, words({kSim, 1, numericId, 0, 0}) + idField(id)));
    }
    void expectPublication(uint32_t mode, uint32_t numericId, float value)
    {
        const Frame f = server->nextCommand();
        EXPECT_EQ(f.command(), 0x08u);
        EXPECT_EQ(f.body(), words({kSim, mode, 1, numericId}) + floatWord(value));
    }
};

const std::string kFound = "Connected.\nFound SCE 11 running. Using id: 77 (PLAY)\n";

TEST_F(MarlockPublishing, AnOverrideThenCleanUp)
{
    run({"127.0.0.5", "SPO2", "!95.5"});
    confirm("SPO2", 22);
    expectPublication(2, 22, 95.5f);
    const Frame unsubscribe = server->nextCommand();
    EXPECT_EQ(unsubscribe.command(), 0x15u);
    EXPECT_EQ(unsubscribe.body(), words({kSim, 1, 22}));
    expectRun(child, {kBanner + "IP specified to: 127.0.0.5\n" + kHandshake + kRegisterNothing + kVersionRequest +
                          kFound + "Subscribing for SPO2\nSuccessful registration of APP output SPO2 as ID 22\n"
                          "Published SPO2 with override value 95.5\n"
                          "Unsubscribing from 1 outputs for SCE ID: 77\n",
                      "", 0});
}

TEST_F(MarlockPublishing, APlainValueAndAHashValueOfOneName)
{
    run({"127.0.0.5", "HR", "72", "HR", "#7.5"});
    confirm("HR", 21);
    expectPublication(0, 21, 72.0f);
    // Registered already: no second subscription; '#' marks a plain value.
    expectPublication(0, 21, 7.5f);
    EXPECT_EQ(server->nextCommand().command(), 0x15u);
    expectRun(child, {kBanner + "IP specified to: 127.0.0.5\n" + kHandshake + kRegisterNothing + kVersionRequest +
                          kFound + "Subscribing for HR\nSuccessful registration of APP output HR as ID 21\n"
                          "Published HR with value 72\nPublished HR with value 7.5\n"
                          "Unsubscribing from 1 outputs for SCE ID: 77\n",
                      "", 0});
    EXPECT_FALSE(server->nextCommand(0.5).valid());
}

TEST_F(MarlockPublishing, AnOutputTheServerNeverConfirms)
{
    run({"127.0.0.5", "HR", "72"});
    EXPECT_EQ(server->nextCommand().command(), 0x07u);
    // Nothing was confirmed, so there is nothing to unsubscribe.
    expectRun(child, {kBanner + "IP specified to: 127.0.0.5\n" + kHandshake + kRegisterNothing + kVersionRequest +
                          kFound + "Subscribing for HR\n",
                      "Fail to register: HR\n", 1});
    EXPECT_FALSE(server->nextCommand(0.5).valid());
}

Bytes update(uint32_t mode, uint32_t numericId, float value)
{
    return serverMessage(2, 0x08, words({kSim, mode, 1, numericId}) + floatWord(value));
}

// Confirms Tindle's subscription of HR as 5 with the current value.
void confirmHR(const ScriptedPeer& server, float value)
{
    const Frame request = server.nextCommand();
    ASSERT_EQ(request.command(), 0x06u);
    EXPECT_EQ(request.body(), words({kSim, 1, 0, 0}) + idField("HR"));
    server.write(serverMessage(2, 0x106, words({kSim, 1, 5, 0, 0}) + floatWord(value) + idField("HR")));
}

TEST_F(ToolsTest, TindleSubscribesWhenTheScenarioStartsAndComesBackAfterTheServer)
{
    ScriptedPeer server(kPort, address("127.0.0.1"));
    ChildProcess child;
    ASSERT_TRUE(child.start(command(TINDLE_BINARY, {"HR"})));
    ASSERT_TRUE(server.accept(kQuickRun));
    serveHandshake(server, scenarioList({}));
    ASSERT_TRUE(child.waitForOut("Registering Parameters...\n", kQuickRun));

    // The scenario starts: the library subscribes by itself.
    server.write(serverMessage(3, 0x112, words({kSim, 1})));
    confirmHR(server, 60.0f);
    server.write(update(0, 5, 72.25f));
    server.write(update(2, 5, 80.0f));
    ASSERT_TRUE(child.waitForOut("Parameter HR: 80\n", kQuickRun));

    // The server goes away and comes back with the scenario running.
    server.drop();
    ASSERT_TRUE(server.accept(kQuickRun));
    serveHandshake(server, scenarioList({{kSim, kSce, kStarted, 1.0f}}));
    confirmHR(server, 61.5f);
    server.write(update(0, 5, 73.0f));
    ASSERT_TRUE(child.waitForOut("Parameter HR: 73\n", kQuickRun));
    child.signal(SIGINT);
    child.finish(kQuickRun);
    EXPECT_EQ(child.termSignal, SIGINT);
    // Written as when Tindle registered HR before the start came.
    const std::string out = withTindleRegisteredFirst(child.out);
    EXPECT_EQ(out, kBanner + "Subscribing for HR\n" + kHandshake + kVersionRequest +
                             "Registering Parameters...\n" + kTindleRegistersFirst +
                             "Registering output parameters (0)...\n"
                             "SCE started, sceId: 0, simId: 77\n"
                             "Successful registration of APP input HR as ID 5\n"
                             "Input registration complete: HR\nParameter HR: 60\n"
                             "Parameter HR: 72.25\nParameter HR: 80\n"
                             "Attempting to reconnect...\n"
                             "Disconnected from Core service. Retrying connection...\n"
                             "Connecting to Core service...\n" +
                             kHandshake + "SCE started, sceId: 11, simId: 77\n"
                             // HR waits for the number the server gives it anew.
                             "Registering input parameters (1)...\nRegistering 1 input parameters with server...\n"
                             "Registering output parameters (0)...\n"
                             "Connected to Core service.\n" + kVersionRequest +
                             "Successful registration of APP input HR as ID 5\n"
                             "Input registration complete: HR\nParameter HR: 61.5\nParameter HR: 73\n");
    EXPECT_EQ(child.err, "Connection closed by server.\n");
}

} // namespace
