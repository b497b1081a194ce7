// What README.md shows a newcomer, taken from README.md itself and run
// against the real Pelorin in a network namespace of the test's own, so
// that the README cannot drift from what the programs do, in the order it
// gives: its instructor program, built with the command line it shows and
// run until it plays the demo scenario; beside it each command line it
// shows for Tindle and Marlock, run by bash with history expansion on as
// in a user's shell; an override given back as it says; then, once the
// program has played for over a minute, its Ctrl-C, which stops the
// scenario. The README's relative paths work from a scratch directory that
// links `build` to the build and `clientlib` to the source's.
#include "LibraryClient.h"
#include "RunningServer.h"
#include "TempDir.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace {

using namespace libraryclient;

constexpr double kTindleSeconds = 10;
constexpr double kRun = 60;
// How long the program plays before its Ctrl-C: longer than the about 40 s
// after which the server ends a flow that has sent it nothing, and over a
// minute.
constexpr double kPlaySeconds = 61;

std::string readme()
{
    std::ifstream in(PELORIN_README);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The README's indented command lines that begin with the text, without
// their indent.
std::vector<std::string> commandLines(const std::string& text, const std::string& begin)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("    " + begin, 0) == 0)
            lines.push_back(line.substr(4));
    return lines;
}

// The words of a command line as the shell hands them on: up to a comment,
// single quotes taken off.
std::vector<std::string> words(const std::string& line)
{
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string w; in >> w && w[0] != '#';) {
        if (w.size() >= 2 && w.front() == '\'' && w.back() == '\'')
            w = w.substr(1, w.size() - 2);
        out.push_back(w);
    }
    return out;
}

// The program's own arguments: the words after its name, options and the
// server's address left out.
std::vector<std::string> arguments(const std::string& line)
{
    std::vector<std::string> args = words(line);
    if (!args.empty())
        args.erase(args.begin());
    std::erase_if(args, [](const std::string& w) { return w[0] == '-' || std::count(w.begin(), w.end(), '.') == 3; });
    return args;
}

struct Readme : RunningServer {
    void SetUp() override
    {
        RunningServer::SetUp();
        if (setUpFailed())
            return;
        ASSERT_EQ(symlink(PELORIN_BUILD_DIR, dir.file("build").c_str()), 0);
        ASSERT_EQ(symlink(PELORIN_SOURCE_DIR "/clientlib", dir.file("clientlib").c_str()), 0);
    }
    // The command line run by bash in the scratch directory, as a user's
    // interactive shell would run it (with history expansion); the programs
    // of the build through the emulator in a cross build.
    bool startInShell(ChildProcess& child, const std::string& line)
    {
        const std::string launcher = PELORIN_LAUNCHER[0] != '\0' ? std::string(PELORIN_LAUNCHER) + " " : "";
        return child.start({"/bin/bash", "-c", "set -o history -H\nexec " + launcher + line + "\n"}, dir.path());
    }

    TempDir dir;
};

// The text of the README's one C++ block.
std::string programText(const std::string& text)
{
    const std::string open = "\n```cpp\n";
    const size_t from = text.find(open);
    if (from == std::string::npos || text.find(open, from + 1) != std::string::npos)
        return "";
    const size_t begin = from + open.size();
    const size_t end = text.find("\n```\n", begin);
    return end == std::string::npos ? "" : text.substr(begin, end + 1 - begin);
}

const std::string kPlaying =
    "open: done\nstart: done\npause: done\nplay at 4x: done\nplay: done\nPlaying; Ctrl-C stops the scenario.\n";

TEST_F(Readme, TheInstructorProgramPlaysTheScenarioForTheTestClientsUntilCtrlCStopsIt)
{
    const std::string text = readme();
    const std::string program = programText(text);
    ASSERT_NE(program, "") << "README.md must hold exactly one ```cpp block";
    const std::vector<std::string> builds = commandLines(text, "g++ ");
    ASSERT_EQ(builds.size(), 1u);
    ASSERT_EQ(commandLines(text, "./instructor"), std::vector<std::string>{"./instructor"});
    const std::vector<std::string> tindles = commandLines(text, "build/tools/Tindle ");
    const std::vector<std::string> marlocks = commandLines(text, "build/tools/Marlock ");
    ASSERT_FALSE(tindles.empty()) << PELORIN_README;
    ASSERT_FALSE(marlocks.empty()) << PELORIN_README;
    dir.write("instructor.cpp", program);

    // With this build's compiler, and its sanitizer's flags when it has one.
    ChildProcess build;
    const std::string compile = std::string(PELORIN_CXX) + builds[0].substr(3) + " " + PELORIN_SANITIZE_FLAGS;
    ASSERT_TRUE(build.start({"/bin/bash", "-c", compile}, dir.path()));
    build.finish(kRun);
    ASSERT_EQ(build.status, 0) << compile << "\n" << build.out << build.err;

    ChildProcess instructor;
    ASSERT_TRUE(startInShell(instructor, "./instructor"));
    ASSERT_TRUE(instructor.waitForOut(kPlaying, kRun)) << instructor.out << instructor.err << server.output();
    const auto playing = std::chrono::steady_clock::now();

    LibraryClient observer;
    ASSERT_TRUE(observer.ready()) << server.output();

    // Tindle prints a value of each name it was given, then is stopped.
    for (const std::string& line : tindles) {
        SCOPED_TRACE(line);
        const std::vector<std::string> names = arguments(line);
        ChildProcess tindle;
        ASSERT_TRUE(startInShell(tindle, line));
        const auto printedAll = [&] {
            for (const std::string& name : names)
                if (!std::regex_search(tindle.out, std::regex("\nParameter " + name + ": -?[0-9][0-9.e+-]*\n")))
                    return false;
            return true;
        };
        for (int i = 0; i < (int)(kTindleSeconds * 10) && !printedAll(); i++) // 0.1 s each
            tindle.collectFor(0.1);
        EXPECT_TRUE(printedAll()) << tindle.out.substr(0, 3000) << tindle.err;
        tindle.signal(SIGINT);
        tindle.finish(kRun);
        EXPECT_EQ(tindle.err, "");
        EXPECT_EQ(tindle.termSignal, SIGINT) << tindle.status;
    }

    // Marlock publishes each value, an override as one, and a library
    // client sees the overrides arrive.
    std::set<std::string> names;
    for (const std::string& line : marlocks) {
        const std::vector<std::string> args = arguments(line);
        for (size_t i = 0; i < args.size(); i += 2)
            names.insert(args[i]);
    }
    std::vector<CSClient::InputDef> inputs;
    for (const std::string& name : names)
        inputs.push_back({name, CSClient::TYPE_FLOAT, 1});
    ASSERT_EQ(observer.client.registerInputParameters(inputs), CSClient::SUCCESS);
    ASSERT_TRUE(observer.client.waitForInputsToBeRegistered(10))
        << "a name the demo patient does not have?\n" << server.output();
    std::vector<CSClient::Parameter> overrides;
    for (const std::string& line : marlocks) {
        SCOPED_TRACE(line);
        const std::vector<std::string> args = arguments(line);
        ASSERT_EQ(args.size() % 2, 0u);
        const size_t skip = observer.values.all().size();
        ChildProcess marlock;
        ASSERT_TRUE(startInShell(marlock, line));
        marlock.finish(kRun);
        EXPECT_EQ(marlock.status, 0);
        EXPECT_EQ(marlock.err, "");
        for (size_t i = 0; i < args.size(); i += 2) {
            const bool override = args[i + 1][0] == '!';
            const bool marked = override || args[i + 1][0] == '#';
            const float value = std::strtof(args[i + 1].c_str() + (marked ? 1 : 0), nullptr);
            std::ostringstream published;
            published << "Published " << args[i] << (override ? " with override value " : " with value ") << value
                      << "\n";
            EXPECT_NE(marlock.out.find(published.str()), std::string::npos) << marlock.out;
            if (override) {
                EXPECT_TRUE(valueArrives(observer.values, skip, args[i], value, 0.01f)) << server.output();
                CSClient::Parameter p;
                p.id = args[i];
                p.value.f = value;
                p.type = CSClient::TYPE_FLOAT;
                overrides.push_back(p);
            }
        }
    }

    // Each override given back with resetOverrideParameter of a registered
    // output: the physiology's own values come again.
    ASSERT_FALSE(overrides.empty()) << "the README's Marlock lines give no override to give back";
    for (const CSClient::Parameter& p : overrides) {
        SCOPED_TRACE(p.id);
        ASSERT_EQ(observer.client.registerOutputParameter({p.id, CSClient::TYPE_FLOAT}), CSClient::SUCCESS);
        ASSERT_TRUE(observer.client.waitForOutputsToBeRegistered(10)) << server.output();
        const size_t skip = observer.values.all().size();
        ASSERT_EQ(observer.client.resetOverrideParameter(p), CSClient::SUCCESS);
        EXPECT_TRUE(observer.values.waitUntil([&](const std::vector<ValueLog::Batch>& b) {
            for (size_t i = skip; i < b.size(); i++) {
                auto v = b[i].values.find(p.id);
                if (v != b[i].values.end() && std::fabs(v->second - p.value.f) > 0.5f)
                    return true;
            }
            return false;
        })) << "still held at " << p.value.f << "\n" << server.output();
    }

    // The program plays on past the time after which the server ends a
    // flow it hears nothing on, and still holds its connection.
    const std::chrono::duration<double> played = std::chrono::steady_clock::now() - playing;
    instructor.collectFor(kPlaySeconds - played.count());
    EXPECT_EQ(instructor.out, kPlaying) << instructor.err;
    EXPECT_EQ(instructor.err, "");

    // Ctrl-C stops the scenario, which every client hears, and ends the
    // program with status 0.
    instructor.signal(SIGINT);
    instructor.finish(kRun);
    EXPECT_EQ(instructor.out, kPlaying + "stop: done\n") << server.output();
    EXPECT_EQ(instructor.err, "");
    EXPECT_EQ(instructor.status, 0);
    ScenarioEvents::Event stopped{};
    EXPECT_TRUE(observer.events.waitFor("stopped", stopped)) << server.output();
    EXPECT_EQ(stopped.result, CSClient::SUCCESS);
    EXPECT_EQ(observer.client.getActiveSce().simId, 0u);
}

} // namespace
