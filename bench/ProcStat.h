// What the kernel says of a process, read from /proc for the benchmarks
// that measure a server or a patient by its own accounting rather than by
// the benchmark's: CPU time (utime + stime of /proc/<pid>/stat, every
// thread of the process, those ended included; and utime alone, the time
// in the process's own code), resident memory, threads, and the context
// switches summed over the threads now listed under
// /proc/<pid>/task (a thread that ends takes its own count with it, so a
// window over which threads come and go reads too few); and the machine's
// load average, which says how far a figure taken on a busy machine can be
// trusted.
#pragma once

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace pelorin_bench {

struct ProcessSample {
    double cpuSeconds = -1; // -1: the process is gone
    double userSeconds = -1; // of which in the process's own code (utime)
    long rssKb = -1;
    long threads = -1;
    long voluntarySwitches = 0; // the thread waited: a wake-up each
    long involuntarySwitches = 0;
};

inline std::string procText(const std::string& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The number after "key:" in a status file; -1 when the key is not there.
inline long statusField(const std::string& status, const std::string& key)
{
    const size_t at = status.find("\n" + key + ":");
    return at == std::string::npos ? -1 : std::strtol(status.c_str() + at + key.size() + 2, nullptr, 10);
}

inline ProcessSample sampleProcess(pid_t pid)
{
    ProcessSample s;
    const std::string base = "/proc/" + std::to_string(pid);
    const std::string stat = procText(base + "/stat");
    // The fields after the command's closing parenthesis, from the state
    // (field 3) on: utime and stime are fields 14 and 15, rss field 24.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return s;
    std::istringstream rest(stat.substr(close + 1));
    std::vector<std::string> f;
    for (std::string w; rest >> w;)
        f.push_back(w);
    if (f.size() < 22)
        return s;
    const double tick = (double)sysconf(_SC_CLK_TCK);
    s.cpuSeconds = (std::stod(f[11]) + std::stod(f[12])) / tick;
    s.userSeconds = std::stod(f[11]) / tick;
    s.rssKb = std::stol(f[21]) * (sysconf(_SC_PAGESIZE) / 1024);
    s.threads = statusField("\n" + procText(base + "/status"), "Threads");

    DIR* tasks = opendir((base + "/task").c_str());
    if (tasks == nullptr)
        return s;
    for (dirent* e; (e = readdir(tasks)) != nullptr;) {
        if (e->d_name[0] == '.')
            continue;
        const std::string status = "\n" + procText(base + "/task/" + e->d_name + "/status");
        const long voluntary = statusField(status, "voluntary_ctxt_switches");
        const long involuntary = statusField(status, "nonvoluntary_ctxt_switches");
        s.voluntarySwitches += voluntary > 0 ? voluntary : 0;
        s.involuntarySwitches += involuntary > 0 ? involuntary : 0;
    }
    closedir(tasks);
    return s;
}

// The machine's load average over 1, 5 and 15 minutes as /proc/loadavg
// gives it ("0.52 0.41 0.30"), or "unknown".
inline std::string loadAverage()
{
    std::istringstream in(procText("/proc/loadavg"));
    std::string one, five, fifteen;
    if (!(in >> one >> five >> fifteen))
        return "unknown";
    return one + " " + five + " " + fifteen;
}

} // namespace pelorin_bench
