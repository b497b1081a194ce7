// Runs the built Pelorin as a child process in a given working directory
// (through the emulator that runs the tests, in a cross build) and collects
// its standard output, standard error and exit status. A run that does not
// end within its time limit is killed and reported. A server that starts
// runs until it is ended: a run may stop it once its start-up is through.
//
// PelorinServer is the whole-program tests' server: a directory of its own
// whose service_config.xml reaches the test cluster through the cluster's
// Unix-domain socket directory, so that it works inside a private network
// namespace (PrivateNetwork.h), where the cluster's TCP port is out of
// reach.
#pragma once

#include "ChildProcess.h"
#include "TempDir.h"
#include "TestCluster.h"

#include <string>
#include <vector>

// The last record of a start-up that went through.
inline const char* const kPelorinRunning = "Core Service started and running...";

struct PelorinRun {
    int status = -1; // the exit status; -1 when it did not exit normally
    bool timedOut = false;
    bool running = false; // start-up went through; the server was then ended
    std::string out, err;
};

// With untilRunning, a server whose start-up goes through is ended with
// SIGTERM then.
PelorinRun runPelorin(const std::vector<std::string>& args, const std::string& workingDirectory,
                      int limitSeconds = 60, bool untilRunning = false);

// The command line that starts a Pelorin binary with args: through the
// emulator in a cross build, with the tests' multicast library preloaded.
std::vector<std::string> pelorinCommand(const std::string& binary, const std::vector<std::string>& args);

// Whether a Pelorin started by pelorinCommand can open its multicast paths
// here: the system takes the option that names the interface of outgoing
// multicast, or the emulator's server gets the library that answers it.
// False with the reason in why.
bool aServerCanRun(std::string* why);

// A test that needs a running server is skipped where none can run, saying
// so.
#define SKIP_UNLESS_A_SERVER_CAN_RUN()                                                                   \
    do {                                                                                                 \
        std::string why_;                                                                                \
        if (!aServerCanRun(&why_))                                                                       \
            GTEST_SKIP() << "This system does not take the multicast socket options (" << why_           \
                         << "): a running server cannot be tested here";                                 \
    } while (0)

std::string xmlEscaped(const std::string& s);

// The configuration file for the cluster; the server's own address is left
// out when ip is empty, port replaces the cluster's when given, and
// settings (elements of <simulator>) are added as they are.
std::string serviceConfigXml(const TestCluster& cluster, const std::string& ip, const std::string& port = "",
                             const std::string& settings = "");

// The test cluster as a server in a private network namespace reaches it:
// its host is the socket directory. False with the reason in error.
bool loadPrivateNetworkCluster(TestCluster& cluster, std::string& error);

class PelorinServer {
public:
    // Writes the configuration (the server's address ip) and starts the
    // server with args; false when it could not be started.
    bool launch(const TestCluster& cluster, const std::string& ip, const std::vector<std::string>& args);
    // True once its start-up is through, within the time given.
    bool waitRunning(double seconds = 60);
    // Both; on false, output() tells why.
    bool start(const TestCluster& cluster, const std::string& ip, const std::vector<std::string>& args,
               double seconds = 60);
    // What the server wrote so far (collected for a moment first), for
    // failure messages.
    std::string output();
    // Ends the server (SIGTERM, then SIGKILL after the time).
    void stop(double seconds = 10);

    TempDir dir;
    ChildProcess child;
    // Further settings of its configuration file, such as a statement
    // timeout, as XML elements.
    std::string settings;
};
