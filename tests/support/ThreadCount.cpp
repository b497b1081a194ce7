// The threads of the process, counted in /proc/self/task. ThreadSanitizer's
// runtime starts a thread of its own when the process creates its first
// thread, which a count taken before that would miss; so the first count
// creates and joins one thread first, and every count sees the same
// runtime threads.
#include "ThreadCount.h"

#include <dirent.h>

#include <mutex>
#include <thread>

int threadsOfProcess()
{
    static std::once_flag runtimeThreads;
    std::call_once(runtimeThreads, [] { std::thread([] {}).join(); });
    DIR* d = opendir("/proc/self/task");
    int n = 0;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.')
            n++;
    closedir(d);
    return n;
}
