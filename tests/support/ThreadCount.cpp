// The threads of the process, counted in /proc/self/task (another
// process's in its own task list). ThreadSanitizer's
// runtime starts a thread of its own when the process creates its first
// thread, which a count taken before that would miss; so under it the
// first count creates and joins one thread first and waits until that
// thread has left the task list, and every count sees the same runtime
// threads.
#include "ThreadCount.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#if defined(__SANITIZE_THREAD__)
#define VESO_TEST_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VESO_TEST_UNDER_TSAN 1
#endif
#endif

namespace {

[[maybe_unused]] void startRuntimeThreads()
{
    long tid = 0;
    std::thread([&] { tid = syscall(SYS_gettid); }).join();
    // A joined thread may stay listed for a moment while the kernel reaps it.
    const std::string entry = "/proc/self/task/" + std::to_string(tid);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (access(entry.c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace

// The entries of a task list such as /proc/self/task; -1 when it cannot be read.
static int tasksIn(const std::string& list)
{
    DIR* d = opendir(list.c_str());
    if (d == nullptr)
        return -1;
    int n = 0;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.')
            n++;
    closedir(d);
    return n;
}

int threadsOfProcess()
{
#ifdef VESO_TEST_UNDER_TSAN
    static std::once_flag runtimeThreads;
    std::call_once(runtimeThreads, startRuntimeThreads);
#endif
    return tasksIn("/proc/self/task");
}

int threadsOfProcess(int pid)
{
    return tasksIn("/proc/" + std::to_string(pid) + "/task");
}

int threadsOfProcessOnceAt(int n, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int count = threadsOfProcess();
    while (count != n && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        count = threadsOfProcess();
    }
    return count;
}
