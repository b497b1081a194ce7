// The child's two output pipes are read with poll, bounded by each wait's
// deadline; a child that outlives its last deadline is killed with its
// process group and reaped, and what its group still holds after it is
// killed too.
#include "ChildProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

int millisecondsLeft(Clock::time_point deadline)
{
    return (int)std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
}

// Whether a process of the group runs (a zombie, which its new parent has
// yet to reap, runs no more).
bool groupRuns(pid_t group)
{
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return kill(-group, 0) == 0;
    bool runs = false;
    while (dirent* e = readdir(proc)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9')
            continue;
        char stat[512];
        const std::string path = std::string("/proc/") + e->d_name + "/stat";
        FILE* f = std::fopen(path.c_str(), "r");
        if (f == nullptr)
            continue;
        const size_t n = std::fread(stat, 1, sizeof(stat) - 1, f);
        std::fclose(f);
        stat[n] = '\0';
        // pid (name) state ppid pgrp ...: the name may hold anything but
        // ends at the last parenthesis.
        const char* end = std::strrchr(stat, ')');
        char state = 0;
        int parent = 0, pgrp = 0;
        if (end != nullptr && std::sscanf(end + 1, " %c %d %d", &state, &parent, &pgrp) == 3 && pgrp == group &&
            state != 'Z') {
            runs = true;
            break;
        }
    }
    closedir(proc);
    return runs;
}

} // namespace

ChildProcess::~ChildProcess()
{
    if (mPid > 0)
        finish(0);
}

bool ChildProcess::start(const std::vector<std::string>& argvText, const std::string& workingDirectory)
{
    int outPipe[2], errPipe[2];
    if (argvText.empty() || pipe2(outPipe, O_CLOEXEC) != 0)
        return false;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return false;
    }
    std::vector<std::string> copy = argvText;
    std::vector<char*> argv;
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    mPid = fork();
    if (mPid == 0) {
        setpgid(0, 0);
        if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent)
            _exit(125);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        if (chdir(workingDirectory.c_str()) != 0)
            _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // Here as well as in the child, so that the group is there before
    // either goes on.
    if (mPid > 0)
        setpgid(mPid, mPid);
    close(outPipe[1]);
    close(errPipe[1]);
    mFds[0] = outPipe[0];
    mFds[1] = errPipe[0];
    if (mPid < 0) {
        close(mFds[0]);
        close(mFds[1]);
        mFds[0] = mFds[1] = -1;
        return false;
    }
    return true;
}

bool ChildProcess::collect(int milliseconds)
{
    if (mFds[0] < 0 && mFds[1] < 0)
        return false;
    pollfd fds[2] = {{mFds[0], POLLIN, 0}, {mFds[1], POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    if (poll(fds, 2, milliseconds < 0 ? 0 : milliseconds) <= 0)
        return true;
    for (int i = 0; i < 2; i++) {
        if (fds[i].fd < 0 || fds[i].revents == 0)
            continue;
        char buffer[4096];
        const ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n > 0) {
            sinks[i]->append(buffer, (size_t)n);
        } else {
            close(mFds[i]);
            mFds[i] = -1;
        }
    }
    return true;
}

bool ChildProcess::waitForOut(const std::string& text, double seconds)
{
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds((long)(seconds * 1000));
    while (out.find(text) == std::string::npos) {
        const int left = millisecondsLeft(deadline);
        if (left <= 0 || !collect(left))
            return false;
    }
    return true;
}

void ChildProcess::collectFor(double seconds)
{
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds((long)(seconds * 1000));
    for (int left = millisecondsLeft(deadline); left > 0 && collect(left); left = millisecondsLeft(deadline)) {
    }
}

void ChildProcess::signal(int number)
{
    if (mPid > 0)
        kill(mPid, number);
}

void ChildProcess::finish(double seconds)
{
    if (mPid <= 0)
        return;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds((long)(seconds * 1000));
    while (mFds[0] >= 0 || mFds[1] >= 0) {
        const int left = millisecondsLeft(deadline);
        if (left <= 0) {
            timedOut = true;
            kill(-mPid, SIGKILL);
            break;
        }
        collect(left);
    }
    for (int& fd : mFds) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    int wstatus = 0;
    waitpid(mPid, &wstatus, 0);
    endGroup();
    mPid = -1;
    if (WIFEXITED(wstatus))
        status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus))
        termSignal = WTERMSIG(wstatus);
}

void ChildProcess::endGroup()
{
    // The group's id stays taken while a member runs, so no other process
    // can be met by it.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    while (groupRuns(mPid) && Clock::now() < deadline) {
        kill(-mPid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
