// Runs the built Pelorin as a child process in a given working directory
// (through the emulator that runs the tests, in a cross build) and collects
// its standard output, standard error and exit status. A run that does not
// end within its time limit is killed and reported.
#pragma once

#include <string>
#include <vector>

struct PelorinRun {
    int status = -1; // the exit status; -1 when it did not exit normally
    bool timedOut = false;
    std::string out, err;
};

PelorinRun runPelorin(const std::vector<std::string>& args, const std::string& workingDirectory,
                      int limitSeconds = 60);
