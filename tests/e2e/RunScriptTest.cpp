// `make run` as a user meets it: scripts/run.sh with a run directory of the
// test's own, the built Pelorin and the cluster the script makes there. Its
// server takes boards on 127.0.0.1 alone and its banner says so; a second
// run while it serves is refused in one line and leaves its database
// running; a Ctrl-C is recorded as one; and a run while another program
// holds the client port is refused before it starts anything. In a private
// network namespace, where the fixed ports are free and the cluster listens
// on the namespace's own loopback.
#include "CaptureLog.h"
#include "ChildProcess.h"
#include "LibraryClient.h"
#include "PelorinProcess.h"
#include "PrivateNetwork.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <string>
#include <vector>

namespace {

const std::string kRunScript = PELORIN_SOURCE_DIR "/scripts/run.sh";
const std::string kClusterScript = PELORIN_SOURCE_DIR "/scripts/pgcluster.sh";
constexpr uint32_t kSeeded = 0x00010001; // the demo scenario of db/seed on core service 1
constexpr uint16_t kBoardPort = 55580;

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::string setting(const std::string& label, const std::string& value)
{
    return label + std::string(39 - label.size(), ' ') + ": " + value + "\n";
}

// The exit status of one run of the cluster script on the run directory's
// cluster.
int clusterScript(const std::string& command, const std::string& runDirectory)
{
    ChildProcess script;
    if (!script.start({kClusterScript, command, runDirectory + "/postgres"}))
        return -1;
    script.finish(120);
    return script.status;
}

// A run directory whose cluster goes with it.
struct RunDirectory : TempDir {
    ~RunDirectory() { clusterScript("remove", path()); }
};

sockaddr_in addressOf(const char* ip, uint16_t port)
{
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

bool accepts(const char* ip, uint16_t port)
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = addressOf(ip, port);
    const bool connected = connect(s, (const sockaddr*)&a, sizeof(a)) == 0;
    close(s);
    return connected;
}

TEST(MakeRun, ServesOneRunAtATimeOnItsOwnMachineAndTakesACtrlCAsOne)
{
    SKIP_UNLESS_A_SERVER_CAN_RUN();
    std::string error;
    ASSERT_TRUE(enterPrivateNetwork(error)) << error;
    RunDirectory dir;
    const std::vector<std::string> run = {kRunScript, PELORIN_BUILD_DIR, dir.path()};

    ChildProcess first;
    // A test cut short still ends the run as a user would, so that no
    // server outlives it.
    struct EndOnLeaving {
        ChildProcess& run;
        ~EndOnLeaving()
        {
            run.signal(SIGTERM);
            run.finish(60);
        }
    } endOnLeaving{first};
    ASSERT_TRUE(first.start(run));
    ASSERT_TRUE(first.waitForOut(kPelorinRunning, 240)) << first.out << first.err;
    // The addresses in force, and boards taken on 127.0.0.1 alone.
    EXPECT_TRUE(has(first.out, setting("Pelorin IP", "127.0.0.1"))) << first.out;
    EXPECT_TRUE(has(first.out, setting("Pelorin RHM Service IP", "127.0.0.1"))) << first.out;
    // (The board daemon binds once the start-up is through; it is not
    // probed where it listens, as a probe would be a board of its own.)
    EXPECT_TRUE(first.waitForOut("|TCP server bound to 127.0.0.1:" + std::to_string(kBoardPort) + "\n", 30))
        << first.out;
    EXPECT_FALSE(accepts("127.0.0.2", kBoardPort));

    struct stat config = {}, configAfter = {};
    ASSERT_EQ(stat(dir.file("service_config.xml").c_str(), &config), 0);
    ChildProcess second;
    ASSERT_TRUE(second.start(run));
    second.finish(60);
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(countOf(second.err, "\n"), 1u) << second.err;
    EXPECT_TRUE(has(second.err, "runs already")) << second.err;
    EXPECT_TRUE(has(second.err, "kill -TERM " + std::to_string(first.pid()))) << second.err;
    ASSERT_EQ(stat(dir.file("service_config.xml").c_str(), &configAfter), 0);
    EXPECT_EQ(configAfter.st_mtim.tv_sec, config.st_mtim.tv_sec);
    EXPECT_EQ(configAfter.st_mtim.tv_nsec, config.st_mtim.tv_nsec);
    {
        // The first server's database still answers.
        libraryclient::LibraryClient library;
        ASSERT_TRUE(library.ready()) << first.out << first.err;
        EXPECT_NE(library.load(kSeeded), 0u) << first.out << first.err;
    }

    // Ctrl-C: the script passes the SIGINT on as it came, and stops the
    // cluster it started once the server has ended.
    first.signal(SIGINT);
    first.finish(60);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_TRUE(has(first.out, "|SIGINT received, the server ends\n")) << first.out;
    EXPECT_EQ(clusterScript("status", dir.path()), 1);

    // Another program on the client port.
    const int taken = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in client = addressOf("127.0.0.1", libraryclient::kClientPort);
    ASSERT_EQ(bind(taken, (const sockaddr*)&client, sizeof(client)), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    ChildProcess third;
    ASSERT_TRUE(third.start(run));
    third.finish(60);
    close(taken);
    EXPECT_EQ(third.status, 1);
    EXPECT_EQ(third.out, "");
    EXPECT_EQ(countOf(third.err, "\n"), 1u) << third.err;
    EXPECT_TRUE(has(third.err, "TCP port 55557, the server's client port, is in use already")) << third.err;
    EXPECT_EQ(clusterScript("status", dir.path()), 1);
}

} // namespace
