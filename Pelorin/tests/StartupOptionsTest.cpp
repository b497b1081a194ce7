// The command line: values read into the settings, invalid values reported
// with the previous setting kept, and the rule that an option followed by
// another option is dropped.
#include "CSLog.h"
#include "CaptureLog.h"
#include "StartupSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using com_zir::CSLog;

namespace {

// parse() runs one command line and keeps its log text. It does not reset the settings, so a
// second parse() in a test starts from what the first left, unless setStartupDefaults() is called
// in between.
class StartupOptions : public testing::Test {
protected:
    void SetUp() override { setStartupDefaults(); }
    void TearDown() override
    {
        // The trace filter and the colour switch are static state of CSLog, so they would carry
        // over into later tests.
        CSLog::setTraceFilter(0);
        CSLog::useColours(false); // as every test program starts
    }
    void parse(std::vector<std::string> args)
    {
        // The program name takes the place of argv[0]. It must be inserted before any pointer is
        // taken, because the insertion moves the strings and would leave pointers into them
        // dangling.
        args.insert(args.begin(), "Pelorin");
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        CapturedLog log = captureLog([&] { parseStartupOptions((int)argv.size(), argv.data()); });
        out = log.out;
        err = log.err;
    }
    std::string out, err;
};

TEST_F(StartupOptions, Defaults)
{
    // With no options the ports are the base of 55500 plus a fixed offset each, such as 57 for
    // ncport and 60 for serport. The default group address 0xef00007b is 239.0.0.123.
    parse({});
    EXPECT_EQ(xbarid, 1);
    EXPECT_EQ(grpipint, 0xef00007bu);
    EXPECT_EQ(seripint, 0u);
    EXPECT_EQ(portbase, 55500);
    EXPECT_EQ(ncport, 55557);
    EXPECT_EQ(serport, 55560);
    EXPECT_EQ(infoport, 55570);
    EXPECT_EQ(rhmport, 55580);
    EXPECT_EQ(grpport, 55558);
    EXPECT_EQ(xbargrpport, 55549);
    EXPECT_EQ(csadvport, 55590);
    EXPECT_TRUE(sePulseDetectReport);
    EXPECT_NE(hname[0], '\0');
    EXPECT_EQ(out + err, "");
}

TEST_F(StartupOptions, CoreServiceIdRange)
{
    // Accepted ids include 2 and 32767, while 0 and 40000 are refused. Leading digits are enough:
    // "26xyz" gives 26 without a warning, whereas "abc" has none and is reported.
    struct Case {
        const char* value;
        int id;
        bool warned;
    } cases[] = {{"2", 2, false}, {"32767", 32767, false}, {"0", 1, true},
                 {"40000", 1, true}, {"abc", 1, true},   {"26xyz", 26, false}};
    for (const Case& k : cases) {
        // Without this reset the id of the case before, 32767 ahead of "0", could be mistaken for
        // the result of a refused value.
        setStartupDefaults();
        parse({"-csid", k.value});
        EXPECT_EQ(xbarid, k.id) << k.value;
        EXPECT_EQ(err.find("Pelorin Invalid core service ID. Default to 1") != std::string::npos, k.warned) << k.value;
    }
}

TEST_F(StartupOptions, OptionFollowedByAnOptionIsDropped)
{
    // "-csid" loses its turn because "-trace" follows it, yet "-trace" is still read as an option
    // and takes 0x8.
    parse({"-csid", "-trace", "0x8"});
    EXPECT_EQ(xbarid, 1);
    EXPECT_EQ(CSLog::getTraceFilter(), 0x8u);
    EXPECT_EQ(err, "");

    setStartupDefaults();
    // "-noefield" takes effect although an option follows it: it needs no value, so the dropping
    // rule does not apply.
    parse({"-noefield", "-console", "-csid"}); // unknown options and a last option without value
    EXPECT_FALSE(sePulseDetectReport);
    EXPECT_EQ(xbarid, 1);
    EXPECT_EQ(out + err, "");
}

TEST_F(StartupOptions, TraceFilterInCNotation)
{
    // The three texts are one number in hexadecimal, decimal and octal: 2 * 256 + 8 = 520. The
    // filter is cleared each time so that every notation has to set it by itself.
    for (const char* v : {"0x208", "520", "01010"}) {
        CSLog::setTraceFilter(0);
        parse({"-trace", v});
        EXPECT_EQ(CSLog::getTraceFilter(), 0x208u) << v;
    }
    // All 64 bits must survive the conversion.
    parse({"-trace", "0xffffffffffffffff"});
    EXPECT_EQ(CSLog::getTraceFilter(), ~0ull);
}

TEST_F(StartupOptions, AddressesAndTheirMessages)
{
    parse({"-serip", "10.0.0.1", "-seradvip", "10.0.0.2", "-grpip", "239.1.2.3", "-rhmip", "10.0.0.4", "-rhmadvip",
           "192.168.1.20"});
    EXPECT_EQ(seripint, 0x0a000001u);
    EXPECT_EQ(seradvipint, 0x0a000002u);
    EXPECT_EQ(grpipint, 0xef010203u);
    EXPECT_EQ(rhmipint, 0x0a000004u);
    EXPECT_EQ(rhmadvipint, 0xc0a80114u);
    for (const char* line : {"Pelorin IP is set to 10.0.0.1", "Pelorin Advertise IP is set to 10.0.0.2",
                             "Pelorin Group Multicast IP is set to 239.1.2.3", "Pelorin RHM Server IP is set to 10.0.0.4",
                             "Pelorin RHM Server Advertise IP is set to 192.168.1.20"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;

    // The valid addresses above have to be cleared first, or the values expected below could not
    // hold after refused input.
    setStartupDefaults();
    parse({"-serip", "10.0.0.300", "-seradvip", "x", "-grpip", "1.2.3", "-rhmip", "a.b.c.d", "-rhmadvip", "300.1.1.1"});
    EXPECT_EQ(seripint, 0u);
    EXPECT_EQ(seradvipint, 0u);
    EXPECT_EQ(grpipint, 0xef00007bu);
    EXPECT_EQ(rhmipint, 0u);
    EXPECT_EQ(rhmadvipint, 0u);
    for (const char* line : {"Pelorin Invalid IP. Default to ALL", "Pelorin Invalid RHM Server IP. Default to ALL",
                             "Pelorin Invalid RHM Advertise Server IP."})
        EXPECT_NE(err.find(line), std::string::npos) << line << "\n" << err;
    // Five bad values give four warnings.
    EXPECT_EQ(countOf(err, "|WARNING|"), 4u) << "-seradvip reports nothing\n" << err;
    EXPECT_EQ(out, "");
}

TEST_F(StartupOptions, PortBase)
{
    // The ports follow the base by fixed offsets: 40000 + 57, + 60, + 70 and + 80.
    parse({"-portbase", "40000"});
    EXPECT_EQ(ncport, 40057);
    EXPECT_EQ(serport, 40060);
    EXPECT_EQ(infoport, 40070);
    EXPECT_EQ(rhmport, 40080);
    EXPECT_NE(out.find("Port Setting: info (40070)  server (40060) client connection (40057) rhm (40080\n"),
              std::string::npos) << out;

    setStartupDefaults();
    parse({"-portbase", "abc"}); // the base is still a multiple of 100: the ports are derived again
    EXPECT_EQ(ncport, 55557);
    EXPECT_NE(out.find("Port Setting: info (55570)  server (55560) client connection (55557) rhm (55580"),
              std::string::npos) << out;

    // The first value sets the base to 55550, so ncport is 55607. When "abc" is then refused, the
    // base is no multiple of 100, so nothing is derived again. The search starting just past the
    // first "Port Setting" proves there is no second line.
    parse({"-portbase", "55550", "-portbase", "abc"});
    EXPECT_EQ(ncport, 55607);
    EXPECT_EQ(out.find("Port Setting", out.find("Port Setting") + 1), std::string::npos) << out;

    parse({"-portbase", "65500"}); // peer and desk ports wrap at 16 bits; the others are cut later
    // 65500 + 60 = 65560 wraps to 24 and 65570 wraps to 34, while ncport keeps its full 65557.
    EXPECT_EQ(serport, (65560 % 65536));
    EXPECT_EQ(infoport, (65570 % 65536));
    EXPECT_EQ(ncport, 65557);
}

TEST_F(StartupOptions, ServiceName)
{
    std::string longName(200, 'n');
    parse({"-csname", longName});
    // A long name is cut to 127 characters and still ends in a null, since building the string
    // from hname reads up to it.
    EXPECT_EQ(std::string(hname), longName.substr(0, 127));

    parse({"-csid", "26", "-csname", ""});
    // The derived name ends in the service id written in hexadecimal: 26 is 1A.
    EXPECT_STREQ(hname, "VESO CoreService 1A");
}

TEST_F(StartupOptions, NoColours)
{
    parse({"-nocolor"});
    EXPECT_FALSE(CSLog::sUseColours);
    // Colours are switched on again so that the second spelling has to switch them off itself.
    CSLog::useColours(true);
    parse({"-nocolour"});
    EXPECT_FALSE(CSLog::sUseColours);
}

// The one module the server configures, whichever simulator type is set.
TEST(SimulatorModule, SameModuleForEveryType)
{
    for (SESimulatorType type : {0, 8, 16, -1})
        EXPECT_EQ(getSimulatorModuleId(type), 0x6ffu) << type;
}

} // namespace
