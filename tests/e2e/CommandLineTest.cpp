// The real Pelorin program: its command line, its banner and the reading of
// its configuration file, judged by what it prints and how it ends. Each
// run has a working directory of its own whose service_config.xml points at
// the test run's PostgreSQL cluster through its socket directory; each
// test runs in a private network namespace, where the fixed ports are free.
#include "CaptureLog.h"
#include "PelorinProcess.h"
#include "PrivateNetwork.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <signal.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <regex>
#include <string>

namespace {

// A banner or settings line: the label padded to 39 columns, ": ", the value.
std::string setting(const std::string& label, const std::string& value)
{
    // The label may have at most 39 characters: size() is unsigned, so a longer one would wrap the
    // subtraction to a huge count and std::string would throw. "Core service ID" has 15 and gets
    // 24 spaces; "PORT-Simulation engine RHM-service port" has exactly 39 and gets none. The
    // newline at the end makes a search for the line compare the whole value, not just its
    // beginning.
    return label + std::string(39 - label.size(), ' ') + ": " + value + "\n";
}

// GoogleTest builds a new fixture object for each test, so no test sees a configuration file that
// another one changed.
class Pelorin : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can rely on the
    // namespace, the cluster settings and a first configuration with 127.0.0.1.
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(enterPrivateNetwork(error)) << error;
        ASSERT_TRUE(loadPrivateNetworkCluster(cluster, error)) << error;
        writeConfig("127.0.0.1");
    }
    // The test cluster's settings, with another port when one is given.
    void writeConfig(const std::string& ip, const std::string& port = "")
    {
        // Tests call this again between runs to change the address or the port; the next program
        // started in the directory reads the new file.
        dir.write("service_config.xml", serviceConfigXml(cluster, ip, port));
    }
    // Callers look at running when the server should have come up and at status when it should
    // have ended by itself. The deadline check is an EXPECT because ASSERT cannot be used in a
    // function that returns a value; the result is handed back even after a timeout, so the
    // caller's messages still show the output.
    PelorinRun run(const std::vector<std::string>& args)
    {
        PelorinRun r = runPelorin(args, dir.path(), 60, true);
        EXPECT_FALSE(r.timedOut);
        return r;
    }

    TestCluster cluster;
    TempDir dir;
};

// The text is searched literally, so dots, brackets and bars in the expected records need no
// escaping, unlike in the banner's regular expression.
bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST_F(Pelorin, VersionAndHelpAloneEndAtOnce)
{
    PelorinRun r = run({"-version"});
    // The streams are compared whole rather than searched, so one log record or banner line
    // printed before the version would fail the test.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "5.1.8\n");
    EXPECT_EQ(r.err, "");

    r = run({"-help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(PELORIN_BINARY) +
                         " [-help] [-version] [-csname name] [-csid 1234] [-trace <filter> ] [-nocolour] [-noefield] "
                         "[-serip x.x.x.x] [-seradvip x.x.x.x] [-grpip x.x.x.x] [-rhmip x.x.x.x] "
                         "[-rhmadvip x.x.x.x] [-portbase 55500]\n");

    // Anywhere else -version is an unknown option: the server starts.
    SKIP_UNLESS_A_SERVER_CAN_RUN();
    // The ID set before -version must show in the banner: the unknown option does not undo or cut
    // short what was read ahead of it.
    r = run({"-csid", "2", "-version"});
    EXPECT_TRUE(r.running) << r.err;
    EXPECT_TRUE(has(r.out, setting("Core service ID", "0x2 (2)"))) << r.out;
}

TEST_F(Pelorin, BannerShowsEverySettingAndNeverThePassword)
{
    SKIP_UNLESS_A_SERVER_CAN_RUN();
    PelorinRun r = run({"-csname", "Ward 3", "-trace", "0xffffffffffffffff"});
    ASSERT_TRUE(r.running) << r.err;
    // The start of one log record: a line break, a decimal number, the INFO level, two free fields
    // and a numeric one. As the break belongs to the pattern, a record matches from the beginning
    // of its line.
    const std::string record = R"(\n\s*\d+\.\d+\s*\|INFO\s*\|[^|]*\|[^|]*\|\d+\|)";
    // This accepts any amount of padding; the exact column is checked further down for three of
    // the labels.
    const std::string pad = R"(\s*: )";
    const std::string lines[] = {
        R"(Pelorin built [A-Z][a-z]{2} \d{1,2} \d{4} @ \d\d:\d\d:\d\d)",
        "Core service ID" + pad + R"(0x1 \(1\))",
        "Core service Name" + pad + "Ward 3",
        "Built" + pad + R"([A-Z][a-z]{2} \d{1,2} \d{4} @ \d\d:\d\d:\d\d)",
        "Version" + pad + R"(5\.1\.8)",
        "Branch" + pad + "HEAD",
        "Commit" + pad + "[0-9a-f]{40}(-dirty)?",
        "Compiler" + pad + R"(\S+ \S+)",
        "Trace Filter" + pad + "0xffffffffffffffff",
        R"(PORT-Core service info desk port \(UDP\))" + pad + "55570",
        "PORT-Inter-Core service port" + pad + "55560",
        "PORT-Core service UI-client port" + pad + "55557",
        "PORT-Simulation engine RHM-service port" + pad + "55580",
        "Using configuration file" + pad + "service_config.xml",
        "Database name set to" + pad + cluster.dbname,
        "Database host set to" + pad + cluster.host,
        "Database port set to" + pad + std::to_string(cluster.port),
        // The addresses in force, the file's coreservice_ip among them.
        "Pelorin IP" + pad + R"(127\.0\.0\.1)",
        "Pelorin RHM Service IP" + pad + "ALL",
        "Simulator Type" + pad + "Brevian",
    };
    std::string pattern;
    // The records are joined into one expression with nothing between them, so the banner lines
    // must come in this order and directly after one another. A record logged in between breaks
    // the match.
    for (const std::string& l : lines)
        pattern += record + l;
    // The added line break lets the first record match even when it is the very first thing in the
    // output.
    EXPECT_TRUE(std::regex_search("\n" + r.out, std::regex(pattern))) << r.out;

    // A short label, the one that fills all 39 columns and the last one of the banner stand for
    // the alignment of the others.
    for (const char* label : {"Core service ID", "PORT-Simulation engine RHM-service port", "Simulator Type"})
        EXPECT_TRUE(has(r.out, std::string(label) + std::string(39 - std::strlen(label), ' ') + ": ")) << label;
    EXPECT_FALSE(has(r.out + r.err, cluster.password));
    EXPECT_EQ(r.err, "");
}

TEST_F(Pelorin, InvalidOptionValuesWarnAndTheSettingsStay)
{
    SKIP_UNLESS_A_SERVER_CAN_RUN();
    PelorinRun r = run({"-nocolour", "-csid", "40000", "-serip", "10.0.0.300", "-rhmip", "x.y", "-portbase", "abc",
                        "-trace", "01010", "-console"});
    ASSERT_TRUE(r.running) << r.err;
    EXPECT_TRUE(has(r.err, "|Pelorin Invalid core service ID. Default to 1\n")) << r.err;
    EXPECT_TRUE(has(r.err, "|Pelorin Invalid IP. Default to ALL\n")) << r.err;
    EXPECT_TRUE(has(r.err, "|Pelorin Invalid RHM Server IP. Default to ALL\n")) << r.err;
    EXPECT_EQ((r.out + r.err).find('\x1b'), std::string::npos) << "-nocolour";
    EXPECT_TRUE(has(r.out, "|Port Setting: info (55570)  server (55560) client connection (55557) rhm (55580\n"));
    EXPECT_TRUE(has(r.out, setting("Core service ID", "0x1 (1)"))) << r.out;
    // 0x208 is 520, which is what 01010 gives when read as octal (512 + 8); it is shown padded to
    // 16 hexadecimal digits.
    EXPECT_TRUE(has(r.out, setting("Trace Filter", "0x0000000000000208"))) << r.out;
    EXPECT_TRUE(has(r.out, setting("Pelorin IP", "127.0.0.1"))) << r.out; // the file's
    EXPECT_TRUE(has(r.out, setting("Pelorin RHM Service IP", "ALL"))) << r.out;
    EXPECT_TRUE(has(r.out, setting("PORT-Core service UI-client port", "55557"))) << r.out;
    // The name of the unknown option must not turn up in either stream: it is passed over without
    // a message.
    EXPECT_FALSE(has(r.out + r.err, "console"));

    // Without -nocolour, into pipes as into a terminal: each WARNING in
    // yellow on standard error, followed by the bold-white reset; INFO
    // records plain.
    r = run({"-portbase", "40000", "-serip", "10.1.2.3", "-rhmip", "127.0.0.2", "-rhmadvip", "x.y", "-csid", "26",
             "-csname", ""});
    ASSERT_TRUE(r.running) << r.err;
    EXPECT_TRUE(has(r.err, "|Pelorin Invalid RHM Advertise Server IP.\x1b[01;37m\n")) << r.err;
    // Equal counts mean that no warning is left uncoloured and that yellow is not used for other
    // records on this stream.
    EXPECT_EQ(countOf(r.err, "\x1b[22;33m"), countOf(r.err, "|WARNING|")) << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    EXPECT_TRUE(has(r.out, "|Pelorin IP is set to 10.1.2.3\n")) << r.out;
    // The file's coreservice_ip overrides -serip.
    EXPECT_TRUE(has(r.out, setting("Pelorin IP", "127.0.0.1"))) << r.out;
    EXPECT_TRUE(has(r.out, setting("Pelorin RHM Service IP", "127.0.0.2"))) << r.out;
    // The name ends in the service ID in hexadecimal: 26 is 16 + 10, so 1A.
    EXPECT_TRUE(has(r.out, setting("Core service Name", "VESO CoreService 1A"))) << r.out;
    // The four ports are fixed offsets from -portbase: 70, 60, 57 and 80. Base 40000 gives 40070,
    // 40060, 40057 and 40080, as 55500 gives the 55570, 55560, 55557 and 55580 seen above.
    EXPECT_TRUE(has(r.out, setting("PORT-Core service info desk port (UDP)", "40070"))) << r.out;
    EXPECT_TRUE(has(r.out, setting("PORT-Inter-Core service port", "40060"))) << r.out;
    EXPECT_TRUE(has(r.out, setting("PORT-Core service UI-client port", "40057"))) << r.out;
    EXPECT_TRUE(has(r.out, setting("PORT-Simulation engine RHM-service port", "40080"))) << r.out;
}

TEST_F(Pelorin, BrokenConfigurationEndsStartUpWithStatusOne)
{
    const std::string error = "Could not load configuration file: service_config.xml error: ";
    struct Case {
        const char* what;
        // In the second case every other element is filled in, so the port alone is at fault.
        // 5432x begins with a valid number, so a parser that stops at the first non-digit would
        // let it through.
        std::string text;
    } cases[] = {
        {"not XML", "<simulator><database_name>"},
        {"port not a number", "<simulator><database_name>a</database_name><database_host>h</database_host>"
                              "<database_port>5432x</database_port><database_user>u</database_user>"
                              "<database_password>p</database_password><coreservice_ip>auto</coreservice_ip>"
                              "</simulator>"},
    };
    for (const Case& k : cases) {
        dir.write("service_config.xml", k.text);
        PelorinRun r = run({"-serip", "10.0.0.1"});
        EXPECT_EQ(r.status, 1) << k.what;
        EXPECT_TRUE(has(r.err, error)) << k.what << ": " << r.err;
        // "Simulator Type" is the last banner line and comes after the file's settings, so its
        // absence shows that start-up stopped at the file.
        EXPECT_FALSE(has(r.out, "Simulator Type")) << k.what;
    }

    writeConfig(""); // no simulator.coreservice_ip, although -serip is given
    PelorinRun r = run({"-serip", "10.0.0.1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, error)) << r.err;
    // This file, unlike those of the cases above, holds the cluster's real password, so here the
    // check can catch an error message that quotes the file.
    EXPECT_FALSE(has(r.out + r.err, cluster.password));

    // A directory of that name hides the file in /etc.
    unlink(dir.file("service_config.xml").c_str());
    ASSERT_EQ(mkdir(dir.file("service_config.xml").c_str(), 0700), 0);
    r = run({});
    EXPECT_EQ(r.status, 1);
    // The local name is chosen because something of that name exists; that it cannot be read does
    // not make the program fall back to /etc.
    EXPECT_TRUE(has(r.out, setting("Using configuration file", "service_config.xml"))) << r.out;
    EXPECT_TRUE(has(r.err, error)) << r.err;
}

TEST_F(Pelorin, OnlyASmallRegularConfigurationFileIsRead)
{
    // The file name comes twice: once from the start-up message and once at the head of the
    // reason, which each case appends.
    const std::string error = "Could not load configuration file: service_config.xml error: service_config.xml: ";
    const std::string file = dir.file("service_config.xml");
    std::string nested;
    // The nesting takes 30000 times 3 characters, about 90 KB, far less than the 2 MiB of the size
    // case, so it is the depth that gets refused.
    for (int i = 0; i < 30000; i++)
        nested += "<e>";
    struct Case {
        const char* what;
        // Called only after the old file is gone. An ASSERT inside returns from the lambda alone,
        // so the run below still takes place after such a failure.
        std::function<void()> make;
        // Only the beginning of the reason is compared; for the size case it stops before the
        // number of bytes.
        std::string reason;
    } cases[] = {
        {"FIFO", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }, "not a regular file"},
        {"link to /dev/zero", [&] { ASSERT_EQ(symlink("/dev/zero", file.c_str()), 0); }, "not a regular file"},
        {"30000 nested elements", [&] { dir.write("service_config.xml", "<simulator>" + nested); },
         "document nested deeper than 100 levels"},
        {"2 MiB", [&] { dir.write("service_config.xml", "<simulator>" + std::string(2u << 20, ' ') + "</simulator>"); },
         "document of "},
    };
    for (const Case& k : cases) {
        // mkfifo and symlink fail when the name exists, and writing through a leftover link would
        // go to /dev/zero instead of a new file. unlink removes the link itself, not what it
        // points to.
        unlink(file.c_str());
        k.make();
        // A program that simply opened the FIFO would wait for a writer, and one that read
        // /dev/zero would never reach its end; either would show up as a timeout in run().
        PelorinRun r = run({});
        EXPECT_EQ(r.status, 1) << k.what;
        EXPECT_TRUE(has(r.err, error + k.reason)) << k.what << ": " << r.err;
    }
}

TEST_F(Pelorin, AddressesAndPortsOutOfRangeAreRefused)
{
    SKIP_UNLESS_A_SERVER_CAN_RUN();
    // Octets that "%u" would wrap to 1 and 0.
    writeConfig("4294967296.0.0.1");
    // Both sources are refused separately, each with its own warning, and with no valid address
    // left the setting ends as ALL.
    PelorinRun r = run({"-nocolour", "-serip", "4294967297.0.0.1"});
    ASSERT_TRUE(r.running) << r.err;
    EXPECT_TRUE(has(r.err, "|Pelorin Invalid IP. Default to ALL\n")) << r.err;
    EXPECT_TRUE(has(r.err, "|4294967296.0.0.1 Invalid IP. Default to ALL\n")) << r.err;
    EXPECT_TRUE(has(r.out, setting("Pelorin IP", "ALL"))) << r.out;

    // 0 and 65536 lie just outside the valid range on either side; -1 checks that a sign is not
    // turned into a large unsigned number.
    for (const char* port : {"-1", "0", "65536", "99999"}) {
        writeConfig("127.0.0.1", port);
        r = run({});
        EXPECT_EQ(r.status, 1) << port;
        EXPECT_TRUE(has(r.err, std::string("Could not load configuration file: service_config.xml error: database_port ") +
                                   port + " is not a port (1 to 65535)"))
            << port << ": " << r.err;
        EXPECT_FALSE(has(r.out, "Simulator Type")) << port;
    }
}

TEST_F(Pelorin, WithoutAFileInTheWorkingDirectoryEtcIsUsed)
{
    unlink(dir.file("service_config.xml").c_str());
    PelorinRun r = run({});
    EXPECT_TRUE(has(r.out, setting("Using configuration file", "/etc/service_config.xml"))) << r.out;
    struct stat s;
    // When the machine has such a file its contents are unknown, and the server may start or fail,
    // so only the choice of path is checked then.
    if (stat("/etc/service_config.xml", &s) != 0) {
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(has(r.err, "Could not load configuration file: /etc/service_config.xml error: ")) << r.err;
    }
}

// Only daemons on all interfaces can be given an advertised address.
TEST_F(Pelorin, AdvertisedAddressNeedsDaemonsOnAllInterfaces)
{
    SKIP_UNLESS_A_SERVER_CAN_RUN();
    PelorinRun r = run({"-nocolour", "-seradvip", "127.0.0.5"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.running);
    EXPECT_TRUE(has(r.err, "|Unable to advertise the TCP daemon\n")) << r.err;

    writeConfig("0.0.0.0");
    r = run({"-nocolour", "-seradvip", "127.0.0.5", "-portbase", "40000"});
    ASSERT_TRUE(r.running) << r.err;
    EXPECT_TRUE(has(r.out, setting("Server IP address", "0.0.0.0 : 40060"))) << r.out;
    EXPECT_TRUE(has(r.out, setting("Advertise Server IP address", "127.0.0.5 : 40060"))) << r.out;
    EXPECT_TRUE(has(r.out, setting("Nude Client Server IP address", "0.0.0.0 : 40057"))) << r.out;
    EXPECT_TRUE(has(r.out, setting("Advertise Nude Client IP address", "127.0.0.5 : 40057"))) << r.out;
    // The multicast port stays at 55558 although the base is now 40000; it does not move with
    // -portbase as the TCP ports do.
    EXPECT_TRUE(has(r.out, setting("Multicast group IP address", "239.0.0.123 : 55558"))) << r.out;
}

// A start-up failure past the cross bar: the information desk's port is
// taken, so the core service cannot start.
TEST_F(Pelorin, ATakenInformationDeskPortEndsStartUp)
{
    SKIP_UNLESS_A_SERVER_CAN_RUN();
    const int taken = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in desk = {};
    desk.sin_family = AF_INET;
    // 40070 is the base 40000 given below plus the desk's offset of 70; the two must be changed
    // together. The socket is a datagram one because UDP and TCP ports do not collide.
    desk.sin_port = htons(40070);
    desk.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(taken, (sockaddr*)&desk, sizeof(desk)), 0) << std::strerror(errno);
    PelorinRun r = run({"-nocolour", "-portbase", "40000"});
    // The socket has to stay open for the whole run, since closing it frees the port.
    close(taken);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.running);
    EXPECT_TRUE(has(r.err, "|Port in use (40070). Cannot setup communications.\n")) << r.err;
    EXPECT_TRUE(has(r.err, "|Start Core Service failed!\n")) << r.err;
}

// SIGTERM, what a service manager sends, ends the server as Ctrl-C's SIGINT
// does, also while it is still starting: at once, with exit status 0 and
// its last record kept in the piped output. A SIGINT ignored by whatever
// started the server (a shell's background job) stays ignored.
TEST_F(Pelorin, SigtermAndSigintEndItWithStatusZeroAndItsLastRecord)
{
    SKIP_UNLESS_A_SERVER_CAN_RUN();
    struct Case {
        const char* what;
        const char* after; // the record after which the signals are sent
        std::vector<int> signals;
        bool startedIgnoringSigint;
        const char* record;
    } cases[] = {
        {"SIGTERM once running", kPelorinRunning, {SIGTERM}, false, "|SIGTERM received, the server ends\n"},
        {"SIGINT once running", kPelorinRunning, {SIGINT}, false, "|SIGINT received, the server ends\n"},
        {"SIGTERM while starting", "Simulator Type", {SIGTERM}, false, "|SIGTERM received, the server ends\n"},
        {"SIGINT ignored from the start", kPelorinRunning, {SIGINT, SIGTERM}, true,
         "|SIGTERM received, the server ends\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        PelorinServer server;
        // An ignored signal stays ignored across fork and exec, whereas a handler is reset, so
        // ignoring SIGINT here for the moment of the launch is enough to pass it on to the server.
        struct sigaction ignore = {}, before = {};
        ignore.sa_handler = SIG_IGN;
        if (k.startedIgnoringSigint)
            sigaction(SIGINT, &ignore, &before);
        const bool launched = server.launch(cluster, "127.0.0.1", {"-nocolour"});
        // Restored before the launch is judged, because a failed ASSERT leaves the test at once
        // and would leave the test process deaf to Ctrl-C.
        if (k.startedIgnoringSigint)
            sigaction(SIGINT, &before, nullptr);
        ASSERT_TRUE(launched);
        ASSERT_TRUE(server.child.waitForOut(k.after, 60)) << server.output();
        // In the last case SIGINT goes first: were it not ignored, its own record would appear and
        // fail the checks on the record or on the count.
        for (int number : k.signals)
            server.child.signal(number);
        server.child.finish(20);
        EXPECT_FALSE(server.child.timedOut);
        // Tells a handled signal from the default action: a process killed by SIGTERM would have
        // termSignal 15 and status -1, not 0 and 0.
        EXPECT_EQ(server.child.termSignal, 0);
        EXPECT_EQ(server.child.status, 0);
        EXPECT_TRUE(has(server.child.out, k.record)) << server.child.out;
        // The text leaves out the signal's name, so it counts the records of both signals
        // together.
        EXPECT_EQ(countOf(server.child.out, " received, the server ends\n"), 1u) << server.child.out;
        // Compared as strings, since comparing two const char pointers would compare addresses. A
        // server stopped during start-up must not go on to report that it is running.
        if (std::string(k.after) != kPelorinRunning) {
            EXPECT_FALSE(has(server.child.out, kPelorinRunning)) << server.child.out;
        }
    }
}

} // namespace
