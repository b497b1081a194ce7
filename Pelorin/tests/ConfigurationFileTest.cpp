// service_config.xml: where it is taken from, what it fills, how a bad file
// is refused, and the dotted-quad reader.
#include "CaptureLog.h"
#include "ConfigurationFile.h"
#include "PSQLConfiguration.h"
#include "StartupSettings.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

using com_zir::psql::Configuration;

namespace {

// Builds a complete document around the values under test. The ip, port and extra texts are
// spliced in unescaped, so a bad value such as "5432x" reaches the loader exactly as written. A
// caller that passes its own extra replaces the rest_net_interface element instead of adding to
// it.
std::string config(const std::string& ip, const std::string& port = "5432",
                   const std::string& extra = "<rest_net_interface>lo</rest_net_interface>")
{
    std::string s = "<?xml version=\"1.0\"?>\n<simulator>\n"
                    "  <database_name>scenarios</database_name>\n"
                    "  <database_host>db.local</database_host>\n"
                    "  <database_port>" + port + "</database_port>\n"
                    "  <database_user>trainer</database_user>\n"
                    "  <database_password>p&amp;ss w&apos;rd</database_password>\n"
                    "  " + extra + "\n";
    // An empty ip leaves the whole element out, which is how the "no address" case is made.
    if (!ip.empty())
        s += "  <coreservice_ip>" + ip + "</coreservice_ip>\n";
    return s + "</simulator>\n";
}

// Each test writes a file through load() and then looks at three results: the return value, the
// process-wide settings (the Configuration singleton and seripint) and the captured log text.
class ConfigurationFile : public testing::Test {
protected:
    void SetUp() override
    {
        // The settings outlive a test, so both sets are put back first. Otherwise a value left by
        // an earlier test could satisfy an expectation here.
        setStartupDefaults();
        Configuration::getInstance() = Configuration();
    }
    void TearDown() override { Configuration::getInstance() = Configuration(); }

    bool load(const std::string& text)
    {
        std::string path = dir.write("service_config.xml", text);
        bool ok = false;
        // captureLog() hands back the log, so the loader's own result leaves the lambda through
        // ok. Both out and err are replaced on every call, so outHas() and errHas() see the latest
        // load only. The settings are not reset between two loads of one test.
        CapturedLog log = captureLog([&] { ok = loadConfigurationFile(path); });
        out = log.out;
        err = log.err;
        return ok;
    }
    bool outHas(const std::string& s) { return out.find(s) != std::string::npos; }
    bool errHas(const std::string& s) { return err.find(s) != std::string::npos; }

    TempDir dir;
    std::string out, err;
};

TEST_F(ConfigurationFile, FillsTheDatabaseSettingsAndTheOwnAddress)
{
    ASSERT_TRUE(load(config("10.1.2.3"))) << err;
    const Configuration& db = Configuration::getInstance();
    EXPECT_EQ(db.dbname, "scenarios");
    EXPECT_EQ(db.hostname, "db.local");
    EXPECT_EQ(db.port, 5432);
    EXPECT_EQ(db.username, "trainer");
    // The file holds this password with XML entities for the ampersand and the apostrophe; the
    // setting must hold the decoded characters.
    EXPECT_EQ(db.password, "p&ss w'rd");
    EXPECT_EQ(seripint, (10u << 24) | (1u << 16) | (2u << 8) | 3u);
    EXPECT_TRUE(outHas("Using configuration file               : " + dir.file("service_config.xml"))) << out;
    EXPECT_TRUE(outHas("Database name set to                   : scenarios")) << out;
    EXPECT_TRUE(outHas("Database host set to                   : db.local")) << out;
    EXPECT_TRUE(outHas("Database port set to                   : 5432")) << out;
    // The user name and the password must appear in neither log, although the database name, host
    // and port are reported.
    EXPECT_FALSE(outHas("trainer") || errHas("trainer"));
    EXPECT_FALSE(outHas("w'rd") || errHas("w'rd"));
    EXPECT_EQ(err, "");
}

TEST_F(ConfigurationFile, OwnAddressFromTheInterfaceOrLoopback)
{
    seripint = 42;
    ASSERT_TRUE(load(config("auto", "5432", "<rest_net_interface>lo</rest_net_interface>")));
    EXPECT_EQ(seripint, 0x7f000001u);

    seripint = 42;
    // An interface that cannot be found falls back to loopback, and the load still succeeds.
    ASSERT_TRUE(load(config("auto", "5432", "<rest_net_interface>nosuchif0</rest_net_interface>")));
    EXPECT_EQ(seripint, 0x7f000001u);
}

TEST_F(ConfigurationFile, InvalidAddressOnlyWarnsAndKeepsTheCommandLine)
{
    // "AUTO" is here because the keyword is matched by case: only "auto" asks for the interface's
    // address. The other two fail as dotted quads, 300 being above 255.
    for (const char* ip : {"AUTO", "10.0.0.300", "nowhere"}) {
        seripint = 0x0a000001;
        ASSERT_TRUE(load(config(ip))) << ip;
        EXPECT_TRUE(errHas(std::string(ip) + " Invalid IP. Default to ALL")) << err;
        EXPECT_EQ(seripint, 0x0a000001u) << ip;
    }
}

TEST_F(ConfigurationFile, PortIsAnIntegerWithBlanksAllowedAround)
{
    ASSERT_TRUE(load(config("127.0.0.1", " 6432 ")));
    EXPECT_EQ(Configuration::getInstance().port, 6432);
    // Blanks around the number pass, but trailing letters make the whole file fail rather than
    // being cut off to give 5432.
    EXPECT_FALSE(load(config("127.0.0.1", "5432x")));
    EXPECT_TRUE(errHas("Could not load configuration file: " + dir.file("service_config.xml") + " error: ")) << err;

    for (const char* port : {"1", "65535"}) {
        ASSERT_TRUE(load(config("127.0.0.1", port))) << port;
        EXPECT_EQ(Configuration::getInstance().port, std::stoi(port));
    }
    // These lie just outside the accepted range or well beyond it; the loop above covers its two
    // ends, 1 and 65535.
    for (const char* port : {"-1", "0", "65536", "99999"}) {
        EXPECT_FALSE(load(config("127.0.0.1", port))) << port;
        EXPECT_TRUE(errHas(" error: database_port " + std::string(port) + " is not a port (1 to 65535)")) << err;
        // A refused port must not be announced as set. The check works because out holds this
        // load's text alone.
        EXPECT_FALSE(outHas("Database port set to")) << port;
    }
}

TEST_F(ConfigurationFile, ConnectTimeoutIsOptionalAndPositive)
{
    // The default of 5 is checked before any file names a timeout, while the Configuration is
    // still as SetUp() left it.
    ASSERT_TRUE(load(config("127.0.0.1")));
    EXPECT_EQ(Configuration::getInstance().connectTimeout, 5);
    ASSERT_TRUE(load(config("127.0.0.1", "5432", "<database_connect_timeout> 12 </database_connect_timeout>")));
    EXPECT_EQ(Configuration::getInstance().connectTimeout, 12);
    const std::string prefix = "Could not load configuration file: " + dir.file("service_config.xml") + " error: ";
    const char* const refused[][2] = {{"0", "database_connect_timeout 0 is not a positive number of seconds"},
                                      {"-3", "database_connect_timeout -3 is not a positive number of seconds"},
                                      {"2s", ""}};
    for (const auto& k : refused) {
        EXPECT_FALSE(load(config("127.0.0.1", "5432",
                                 std::string("<database_connect_timeout>") + k[0] + "</database_connect_timeout>")))
            << k[0];
        EXPECT_TRUE(errHas(prefix + k[1])) << err;
    }
}

TEST_F(ConfigurationFile, StatementTimeoutIsOptionalAndZeroMeansNoBound)
{
    ASSERT_TRUE(load(config("127.0.0.1")));
    EXPECT_EQ(Configuration::getInstance().statementTimeout, 10);
    // Only the first element spells out std::pair; the list's element type is deduced from it and
    // the other braces convert to that type. The largest accepted value is also the last whole
    // number of seconds whose milliseconds fit a signed 32-bit integer: 2147483000 is below
    // 2147483647, while 2147484000 is above it.
    for (const auto& [text, seconds] : {std::pair{" 3 ", 3}, {"0", 0}, {"2147483", 2147483}}) {
        ASSERT_TRUE(load(config("127.0.0.1", "5432",
                                std::string("<database_statement_timeout>") + text + "</database_statement_timeout>")))
            << text << err;
        EXPECT_EQ(Configuration::getInstance().statementTimeout, seconds) << text;
    }
    const std::string prefix = "Could not load configuration file: " + dir.file("service_config.xml") + " error: ";
    const char* const refused[][2] = {
        {"-1", "database_statement_timeout -1 is not a number of seconds from 0 to 2147483"},
        {"2147484", "database_statement_timeout 2147484 is not a number of seconds from 0 to 2147483"},
        {"10s", ""},
    };
    for (const auto& k : refused) {
        EXPECT_FALSE(load(config("127.0.0.1", "5432",
                                 std::string("<database_statement_timeout>") + k[0] + "</database_statement_timeout>")))
            << k[0];
        EXPECT_TRUE(errHas(prefix + k[1])) << err;
    }
}

TEST_F(ConfigurationFile, BrokenFilesAreRefusedWithTheError)
{
    const std::string prefix = "Could not load configuration file: " + dir.file("service_config.xml") + " error: ";
    // Each text must fail for its own reason. The "no password" document is written out by hand
    // because config() always adds a password; it keeps the other database fields and the address,
    // so the password is the only thing missing.
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"no address", config("")},
        {"no password", "<simulator><database_name>a</database_name><database_host>h</database_host>"
                        "<database_port>1</database_port><database_user>u</database_user>"
                        "<coreservice_ip>auto</coreservice_ip></simulator>"},
        {"not XML", "<simulator><database_name>"},
        {"empty", ""},
        {"other root", "<service><database_name>a</database_name></service>"},
    };
    for (const Case& k : cases) {
        EXPECT_FALSE(load(k.text)) << k.what;
        EXPECT_TRUE(errHas(prefix)) << k.what << ": " << err;
    }
    // This bypasses load(), which would create the file first.
    CapturedLog log = captureLog([&] { EXPECT_FALSE(loadConfigurationFile(dir.file("absent.xml"))); });
    EXPECT_NE(log.err.find("Could not load configuration file: " + dir.file("absent.xml") + " error: "),
              std::string::npos);
}

TEST_F(ConfigurationFile, WorkingDirectoryFileWinsOverEtc)
{
    char previous[PATH_MAX];
    // The relative name is looked up in the process's working directory, which other tests share,
    // so the test moves into its own directory and returns at the end.
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    EXPECT_EQ(getConfigurationFilename(), "/etc/service_config.xml");
    dir.write("service_config.xml", config("127.0.0.1"));
    EXPECT_EQ(getConfigurationFilename(), "service_config.xml");
    // The file has to go first, since mkdir() fails when the name is already taken.
    unlink("service_config.xml");
    ASSERT_EQ(mkdir("service_config.xml", 0700), 0); // anything of that name counts
    EXPECT_EQ(getConfigurationFilename(), "service_config.xml");
    // The directory is chosen by name but cannot be read as a file, so the error comes from
    // loading and there is no fallback to /etc.
    CapturedLog log = captureLog([] { EXPECT_FALSE(loadConfigurationFile("service_config.xml")); });
    EXPECT_NE(log.err.find("Could not load configuration file: service_config.xml error: "), std::string::npos);
    ASSERT_EQ(chdir(previous), 0);
}

TEST(ObtainIPAddress, AcceptsDottedQuadsOnly)
{
    struct Case {
        const char* text;
        int result;
        unsigned address;
    } cases[] = {
        {"255.255.255.255", 0, 0xffffffffu},
        {"10.0.0.1", 0, 0x0a000001u},
        {"10.0.0.1:5432 and more", 0, 0x0a000001u},
        {"  192.168.1.20", 0, 0xc0a80114u},
        {"0.0.0.0", 0, 0},
        {"10.0.0", -1, 0x11111111u},
        {"10.0.0.256", -1, 0x11111111u},
        {"256.1.1.1", -1, 0x11111111u},
        {"4294967297.0.0.1", -1, 0x11111111u}, // not wrapped to 1.0.0.1
        {"1.2.3.4294967296", -1, 0x11111111u},
        {"99999999999999999999.0.0.1", -1, 0x11111111u},
        {"-1.0.0.1", -1, 0x11111111u},
        {"0010.0.0.01", 0, 0x0a000001u},
        {"1 .2.3.4", -1, 0x11111111u},
        {"1. 2.3.4", 0, 0x01020304u},
        {"abc", -1, 0x11111111u},
        {"", -1, 0x11111111u},
    };
    for (const Case& k : cases) {
        // The preset pattern shows whether the address was written: a refused text must leave it
        // untouched.
        unsigned address = 0x11111111u, n[4] = {};
        EXPECT_EQ(obtainIPAddress(k.text, &address, n), k.result) << k.text;
        EXPECT_EQ(address, k.address) << k.text;
    }
    unsigned address = 5, n[4];
    ASSERT_EQ(obtainIPAddress("1.22.133.4", &address, n), 0);
    EXPECT_EQ(n[1], 22u); // the numbers as read, for the callers' messages
    EXPECT_EQ(n[2], 133u);

    // A null text and a null result pointer are both refused, with one message each. Only the
    // first call has an address it could change, and it must still be 5.
    address = 5;
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(obtainIPAddress(nullptr, &address, n), -1);
        EXPECT_EQ(obtainIPAddress("1.2.3.4", nullptr, n), -1);
    });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 2u);
    EXPECT_EQ(address, 5u);
}

} // namespace
