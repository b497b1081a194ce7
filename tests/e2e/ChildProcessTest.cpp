// The child-process runner ends what its child started, however the child
// ends: a script killed at its deadline, a script that leaves a child of
// its own behind when it exits, and a child still running when its runner
// goes. Each script starts a sleeper and prints its process id.
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// Whether the process runs: a zombie, gone but not yet reaped by its new
// parent, does not.
bool runs(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    const size_t end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() && line[end + 2] != 'Z';
}

TEST(ChildProcessRunner, EndsWhatItsChildStartedHoweverTheChildEnds)
{
    enum Ending { AtTheDeadline, TheScriptExits, TheRunnerGoes };
    const struct {
        const char* name;
        Ending ending;
        const char* script;
    } cases[] = {
        {"killed at its deadline", AtTheDeadline, "sleep 300 & echo $!; wait"},
        {"a sleeper left behind", TheScriptExits, "sleep 300 >/dev/null 2>&1 & echo $!"},
        {"the runner goes first", TheRunnerGoes, "sleep 300 & echo $!; wait"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pid_t sleeper = -1;
        {
            ChildProcess child;
            ASSERT_TRUE(child.start({"/bin/bash", "-c", c.script}));
            ASSERT_TRUE(child.waitForOut("\n", 30)) << child.err;
            sleeper = (pid_t)std::stol(child.out);
            ASSERT_TRUE(runs(sleeper));
            if (c.ending == AtTheDeadline) {
                child.finish(0.2);
                EXPECT_TRUE(child.timedOut);
            } else if (c.ending == TheScriptExits) {
                child.finish(30);
                EXPECT_FALSE(child.timedOut);
                EXPECT_EQ(child.status, 0);
            }
        }
        EXPECT_FALSE(runs(sleeper)) << "sleeper " << sleeper << " still runs";
    }
}

} // namespace
