// Helpers of the whole-program tests of Tindle and Marlock: each test runs
// in a network namespace of its own, where the programs' fixed port is
// free, with a scripted server playing Pelorin's client port on it.
#pragma once

#include "ChildProcess.h"
#include "ClientTestSupport.h"
#include "PrivateNetwork.h"

#include <gtest/gtest.h>

namespace toolstest {

using namespace clienttest;

constexpr uint16_t kPort = 55557;
const std::string kBanner = "SDK Version: 2-1-37-0\n";
const std::string kTindleUsage = "Syntax: [IP Address] [-help] [-?] [-wave] <parameter name> [parameter name]\n";
const std::string kMarlockUsage =
    "Syntax: [IP Address] [-help] [-?] <parameter name> [#]<parameter value> [<parameter name> [!]<parameter "
    "value>]\n";

// What the library prints on the way to ready.
const std::string kHandshake = "Sending flow control request...\nSending subscribe to all events...\n"
                               "Refreshing Active Sces...\n";
const std::string kRegisterNothing = "Registering input parameters (0)...\nRegistering output parameters (0)...\n";
const std::string kVersionRequest = "Sending server version request...\n";

// Tindle registers its parameters on its own thread, while the library's
// thread, hearing a scenario start, registers what it already holds: the
// start may come before Tindle's registration, after it, or between the
// library's count and its registration, each sound. For one parameter,
// what is printed after "Registering Parameters..." when Tindle registered
// first, and an output with either other order written that way.
const std::string kTindleRegistersFirst =
    "Registering input parameters (1)...\nRegistering 1 input parameters with server...\n";

inline std::string withTindleRegisteredFirst(std::string out)
{
    const std::string registering = "Registering Parameters...\n";
    const std::string outputs = "Registering output parameters (0)...\n";
    const std::string countedBefore = "Registering input parameters (0)...\n";
    for (const std::string& later : {countedBefore + "Registering 1 input parameters with server...\n" + outputs,
                                     countedBefore + outputs}) {
        const size_t at = out.find(registering + later);
        if (at != std::string::npos)
            return out.replace(at + registering.size(), later.size(), kTindleRegistersFirst + outputs);
    }
    return out;
}

inline uint32_t address(const char* text)
{
    return inet_addr(text);
}

struct ToolsTest : ::testing::Test {
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(enterPrivateNetwork(error)) << error;
    }
    static std::vector<std::string> command(const char* program, const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), args.begin(), args.end());
        if (PELORIN_LAUNCHER[0] != '\0')
            argv.insert(argv.begin(), PELORIN_LAUNCHER);
        return argv;
    }
};

} // namespace toolstest
