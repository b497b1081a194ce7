// A program of the build run as a child process, as a user would run it
// from a shell: its standard output and standard error are collected while
// it runs, a test can wait for a text to appear, send a signal, and reap it
// with its exit status. Every wait has a deadline.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // argv[0] is the program; false when it could not be started.
    bool start(const std::vector<std::string>& argv, const std::string& workingDirectory = ".");
    // Collects output until the text is in standard output (or the output
    // closes, or the time passes); true when it is.
    bool waitForOut(const std::string& text, double seconds);
    // Collects output for the time given (or until both streams close).
    void collectFor(double seconds);
    void signal(int number);
    // Collects output until both streams close and reaps the child; kills
    // it when that takes longer than the time given.
    void finish(double seconds);
    // The running child's process id; -1 before the start and once reaped.
    pid_t pid() const { return mPid; }

    std::string out, err;
    int status = -1;       // the exit status; -1 when it did not exit normally
    int termSignal = 0;    // the signal that ended it, if one did
    bool timedOut = false;

private:
    // One round of poll and read, at most the given milliseconds; false
    // when both streams are closed.
    bool collect(int milliseconds);

    pid_t mPid = -1;
    int mFds[2] = {-1, -1};
};
