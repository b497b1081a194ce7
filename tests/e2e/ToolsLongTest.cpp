// Tindle's whole run: ten minutes of printing against a scripted server on
// the fixed port in a network namespace of its own, then the clean-up that
// unsubscribes and closes, and exit status 0.
#include "ToolsTestSupport.h"

namespace {

using namespace toolstest;

TEST_F(ToolsTest, TindleRunsTenMinutesAndCleansUp)
{
    ScriptedPeer server(kPort, address("127.0.0.1"));
    ChildProcess child;
    ASSERT_TRUE(child.start(command(TINDLE_BINARY, {"HR"})));
    ASSERT_TRUE(server.accept());
    serveHandshake(server, scenarioList({{77, 11, 5, 1.0f}}));
    const Frame request = server.nextCommand();
    ASSERT_EQ(request.command(), 0x06u);
    server.write(serverMessage(2, 0x106, words({77, 1, 5, 0, 0}) + floatWord(1.0f) + text("HR") + Bytes(30, 0)));
    ASSERT_TRUE(child.waitForOut("Parameter HR: 1\n", 20));
    // Ten minutes and a margin for the start and the clean-up.
    ASSERT_TRUE(child.waitForOut("Cleanup and stopping....", 660));
    child.finish(30);
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.err, "");
    const std::string tail = "Cleanup and stopping....Unsubscribing from 1 inputs for SIM ID: 77\n";
    ASSERT_GE(child.out.size(), tail.size());
    EXPECT_EQ(child.out.substr(child.out.size() - tail.size()), tail);
    const Frame unsubscribe = server.nextCommand();
    EXPECT_EQ(unsubscribe.command(), 0x14u);
    EXPECT_EQ(unsubscribe.body(), words({77, 1, 5}));
}

} // namespace
