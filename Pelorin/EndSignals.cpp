// SIGINT and SIGTERM end the server the same way. They are taken by a
// thread of their own with sigwait, so the end runs as ordinary code, not
// in a handler: it logs one INFO record, flushes what the C library still
// holds of standard output (a pipe's is fully buffered) and ends the
// process with status 0. Nothing is torn down: the parts run until the
// process ends, as they do without the signals, and a database call cut
// off by the end commits nothing, since its session ends with the process.
#include "EndSignals.h"

#include "CSLog.h"
#include "VESOThread.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace {

// Written before the thread starts, then read only by it.
sigset_t ending;

// The end is bounded even when nothing reads the output any more (a full
// pipe blocks the record): SIGALRM's default action ends the process then.
constexpr unsigned kEndSeconds = 5;

void* endOnSignal(void*)
{
    int number = 0;
    while (sigwait(&ending, &number) != 0) {
    }
    signal(SIGALRM, SIG_DFL);
    alarm(kEndSeconds);
    VESO_LOG(INFO) << (number == SIGINT ? "SIGINT" : "SIGTERM") << " received, the server ends";
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    _exit(0);
}

bool ignoredAtStart(int number)
{
    struct sigaction action;
    return sigaction(number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

} // namespace

int startEndOnSignals()
{
    sigemptyset(&ending);
    int taken = 0;
    for (int number : {SIGINT, SIGTERM})
        if (!ignoredAtStart(number)) {
            sigaddset(&ending, number);
            taken++;
        }
    if (taken == 0)
        return 0;
    if (pthread_sigmask(SIG_BLOCK, &ending, nullptr) != 0)
        return -1;
    pthread_t thread;
    if (createVESOThread(&thread, endOnSignal, nullptr, "end-signals") != 0) {
        pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
        return -1;
    }
    detachVESOThread(thread, nullptr);
    return 0;
}
