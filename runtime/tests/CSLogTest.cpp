// Record layout, streams, colours and trace gating of the stream logger.
#include "CSLog.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

using com_zir::CSLog;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

class CSLogTest : public testing::Test {
protected:
    void TearDown() override
    {
        CSLog::useColours(false); // as every test program starts
        CSLog::showTimestamp(true);
        CSLog::showLevel(true);
        CSLog::showAdditionalInformation(true);
        CSLog::showFunction(false);
        CSLog::setTraceFilter(0);
        Debug_Level = 0;
    }

    // Writes one record and returns what reached {stdout, stderr}.
    static std::pair<std::string, std::string> write(int type, const char* file, const char* text,
                                                     uint64_t bits = 0, const char* function = nullptr)
    {
        CaptureStdout();
        CaptureStderr();
        CSLog((CSLog::Type)type, file, function, 42, bits).getStream() << text;
        std::string err = GetCapturedStderr();
        return {GetCapturedStdout(), err};
    }

    // The same, with standard output and standard error each a terminal
    // of its own (a pseudo-terminal in raw mode, so that what arrives is
    // what was written).
    static std::pair<std::string, std::string> writeToTerminals(int type, const char* text)
    {
        Terminal out, err;
        EXPECT_TRUE(out.open() && err.open());
        std::fflush(stdout);
        const int savedOut = dup(STDOUT_FILENO), savedErr = dup(STDERR_FILENO);
        dup2(out.user, STDOUT_FILENO);
        dup2(err.user, STDERR_FILENO);
        CSLog((CSLog::Type)type, "x.cpp", nullptr, 42, 0).getStream() << text;
        std::fflush(stdout);
        // A terminal passes on what it was given a moment later: the reads
        // go up to this mark.
        for (int fd : {STDOUT_FILENO, STDERR_FILENO})
            EXPECT_EQ(::write(fd, kEnd, sizeof(kEnd) - 1), (ssize_t)sizeof(kEnd) - 1);
        dup2(savedOut, STDOUT_FILENO);
        dup2(savedErr, STDERR_FILENO);
        close(savedOut);
        close(savedErr);
        return {out.read(), err.read()};
    }

    static constexpr char kEnd[] = "\x04end\n";

    struct Terminal {
        int master = -1, user = -1;
        ~Terminal()
        {
            if (user >= 0)
                close(user);
            if (master >= 0)
                close(master);
        }
        bool open()
        {
            master = posix_openpt(O_RDWR | O_NOCTTY);
            if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
                return false;
            user = ::open(ptsname(master), O_RDWR | O_NOCTTY);
            termios mode;
            if (user < 0 || tcgetattr(user, &mode) != 0)
                return false;
            cfmakeraw(&mode);
            return tcsetattr(user, TCSANOW, &mode) == 0;
        }
        // What the terminal got before the end mark, read for at most 5 s.
        std::string read() const
        {
            std::string got;
            pollfd p = {master, POLLIN, 0};
            char buffer[512];
            const std::string end = kEnd;
            while (master >= 0 && (got.size() < end.size() || got.compare(got.size() - end.size(), end.size(), end) != 0) &&
                   poll(&p, 1, 5000) == 1) {
                const ssize_t n = ::read(master, buffer, sizeof(buffer));
                if (n <= 0)
                    break;
                got.append(buffer, (size_t)n);
            }
            EXPECT_GE(got.size(), end.size()) << got;
            return got.substr(0, got.size() >= end.size() ? got.size() - end.size() : got.size());
        }
    };
};

const std::string RED = "\x1b[22;31m", YELLOW = "\x1b[22;33m", GREEN = "\x1b[22;32m", RESET = "\x1b[01;37m";

TEST_F(CSLogTest, DefaultRecordLayout)
{
    auto [out, err] = write(CSLog::INFO, "a/b/c.cpp", "hello");
    EXPECT_EQ(err, "");
    // seconds right-aligned in 12, microseconds in six digits and two
    // blanks, then the level, file and line padded on the right.
    std::regex layout(R"(^ *\d{1,12}\.\d{6}  \|INFO   \|c\.cpp {30}\|42   \|\d+\|hello\n$)");
    EXPECT_TRUE(std::regex_match(out, layout)) << out;
    EXPECT_EQ(out.find('|'), 21u); // 12 + "." + 8
}

// A record written in the first tenth of a second shows its
// microseconds zero-filled: the field reads as the time it was written,
// taken as a decimal fraction and taken as an integer alike.
TEST_F(CSLogTest, TheTimeReadsAsTheDecimalItLooksLike)
{
    for (int attempt = 0; attempt < 10; attempt++) {
        timeval before, after;
        gettimeofday(&before, nullptr);
        // To a few milliseconds into the next second.
        usleep((useconds_t)(1000000 - before.tv_usec + 3000));
        gettimeofday(&before, nullptr);
        auto [out, err] = write(CSLog::INFO, "x.cpp", "early");
        gettimeofday(&after, nullptr);
        if (before.tv_sec != after.tv_sec || after.tv_usec >= 100000)
            continue; // a slow moment took it past the tenth: again
        std::smatch m;
        ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(^ *(\d+)\.(\d+)( *)\|INFO)"))) << out;
        EXPECT_EQ(m[2].length(), 6) << out;
        EXPECT_EQ(m[3].str(), "  ") << out;
        EXPECT_EQ(std::stoll(m[1].str()), (long long)before.tv_sec) << out;
        const long long us = std::stoll(m[2].str());
        EXPECT_GE(us, (long long)before.tv_usec) << out;
        EXPECT_LE(us, (long long)after.tv_usec) << out;
        const double fraction = std::stod("0." + m[2].str());
        EXPECT_NEAR(fraction, us / 1e6, 1e-9) << out;
        return;
    }
    FAIL() << "no record fell in the first tenth of a second in ten tries";
}

// Coloured by level while the colours are on, into a terminal and into a
// file alike; with them off, no escape sequence anywhere.
TEST_F(CSLogTest, LevelsStreamsAndColours)
{
    struct Case {
        int type;
        bool toErr;
        std::string before, after, name;
    } cases[] = {
        {CSLog::ERROR, true, RED, RESET, "ERROR  "},
        {CSLog::WARNING, true, YELLOW, RESET, "WARNING"},
        {CSLog::INFO, false, "", "", "INFO   "},
        {CSLog::TRACE, false, GREEN, RESET, "TRACE  "},
        {7, false, GREEN, RESET, "UNKNOWN"},
    };
    for (bool terminal : {true, false})
        for (bool colours : {true, false}) {
            CSLog::useColours(colours);
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.name) + (terminal ? " to a terminal" : " to a file") +
                             (colours ? ", colours on" : ", colours off"));
                auto [out, err] = terminal ? writeToTerminals(c.type, "msg") : write(c.type, "x.cpp", "msg");
                const std::string& got = c.toErr ? err : out;
                EXPECT_EQ(c.toErr ? out : err, "");
                std::string before = colours ? c.before : "", after = colours ? c.after : "";
                ASSERT_GE(got.size(), before.size() + after.size() + 4);
                EXPECT_EQ(got.substr(0, before.size()), before);
                EXPECT_EQ(got.substr(got.size() - after.size() - 4), "msg" + after + "\n");
                EXPECT_NE(got.find("|" + c.name + "|"), std::string::npos);
                if (!colours) {
                    EXPECT_EQ(got.find('\x1b'), std::string::npos);
                }
            }
        }
}

TEST_F(CSLogTest, PrefixSwitchesAndAlignment)
{
    CSLog::showTimestamp(false);
    auto [out, err] = write(CSLog::INFO, "plain.cpp", "t");
    // Without the timestamp the fields are padded on the left.
    EXPECT_EQ(out.substr(0, 8), "   INFO|");
    EXPECT_EQ(out.substr(8, 36), std::string(26, ' ') + "plain.cpp|");
    EXPECT_EQ(out.substr(44, 6), "   42|");

    CSLog::showLevel(false);
    CSLog::showAdditionalInformation(false);
    EXPECT_EQ(write(CSLog::INFO, "plain.cpp", "bare").first, "bare\n");
    EXPECT_EQ(write(CSLog::INFO, "plain.cpp", "").first, "\n");

    CSLog::showAdditionalInformation(true);
    EXPECT_NE(write(CSLog::INFO, nullptr, "n").first.find("UNKNOWN|"), std::string::npos);
    CSLog::showFunction(true);
    std::string withFn = write(CSLog::INFO, "f.cpp", "x", 0, "fn").first;
    EXPECT_NE(withFn.find("|" + std::string(33, ' ') + "fn|"), std::string::npos) << withFn;
}

TEST_F(CSLogTest, TraceBitsField)
{
    CSLog::useColours(false);
    auto [out, err] = write(CSLog::TRACE, "t.cpp", "traced", 0x208);
    EXPECT_NE(out.find("|TRACE:0x0000000000000208|traced\n"), std::string::npos) << out;
}

TEST_F(CSLogTest, TraceMacroHonoursFilter)
{
    CSLog::setTraceFilter(0x8);
    CaptureStdout();
    VESO_TRACE(0x1) << "subscriptions";
    VESO_TRACE(0x8) << "model event";
    std::string out = GetCapturedStdout();
    EXPECT_EQ(out.find("subscriptions"), std::string::npos);
    EXPECT_NE(out.find("TRACE:0x0000000000000008|model event"), std::string::npos);
}

TEST_F(CSLogTest, LogPrintfMask)
{
    CSLog::useColours(false);
    Debug_Level = 0x1;
    CaptureStdout();
    LOGprintf(0x3, "p.cpp", 7, "hidden %d", 1);
    LOGprintf(0, "p.cpp", 7, "shown %d", 2);
    LOGprintf(0x1, "p.cpp", 7, "%s", std::string(600, 'z').c_str());
    std::string out = GetCapturedStdout();
    EXPECT_EQ(out.find("hidden"), std::string::npos);
    EXPECT_NE(out.find("|TRACE  |"), std::string::npos);
    EXPECT_NE(out.find("shown 2\n"), std::string::npos);
    EXPECT_NE(out.find(std::string(511, 'z') + "\n"), std::string::npos);
    EXPECT_EQ(out.find(std::string(512, 'z')), std::string::npos);
}

} // namespace
