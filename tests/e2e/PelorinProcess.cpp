// A run of the built Pelorin to its end, through the child-process runner.
#include "PelorinProcess.h"

#include "ChildProcess.h"

PelorinRun runPelorin(const std::vector<std::string>& args, const std::string& workingDirectory,
                      int limitSeconds)
{
    std::vector<std::string> argv = args;
    argv.insert(argv.begin(), PELORIN_BINARY);
    if (PELORIN_LAUNCHER[0] != '\0')
        argv.insert(argv.begin(), PELORIN_LAUNCHER);
    PelorinRun run;
    ChildProcess child;
    if (!child.start(argv, workingDirectory))
        return run;
    child.finish(limitSeconds);
    run.status = child.status;
    run.timedOut = child.timedOut;
    run.out = child.out;
    run.err = child.err;
    return run;
}
