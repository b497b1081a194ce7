// A program of the build run as a child process, as a user would run it
// from a shell: its standard output and standard error are collected while
// it runs, a test can wait for a text to appear, send a signal, and reap it
// with its exit status. Every wait has a deadline.
//
// The child leads a process group of its own, so that whatever it starts (a
// script's server, a shell's pipeline) goes with it: a child that outlives
// its deadline is killed with its whole group, and once it has been reaped
// any member of its group still running is killed too. A child whose test
// process dies first is sent SIGTERM (start it from a thread that outlives
// it: the signal comes when the starting thread ends).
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
    // To the child alone, as a user's kill of that process.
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
    // Kills what is left of the child's process group, and waits a moment
    // for it to go.
    void endGroup();

    pid_t mPid = -1;
    int mFds[2] = {-1, -1};
};
