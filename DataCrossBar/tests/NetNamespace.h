// Tests that send multicast run inside a private network namespace of their
// own: the test re-executes its own binary, for itself alone, in a child
// that has left the machine's network namespace (as root, or else through
// a user namespace of its own), and passes or fails with it. Inside, lo is
// brought up with multicast on and, where the test wants it, the route of
// 224.0.0.0/4 goes to lo; nothing reaches the machine's own interfaces.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <net/route.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace netnstest {

// Set, to the namespace the test started in, for the re-executed test.
constexpr const char* kMarker = "PELORIN_PRIVATE_NETNS";
// The child's exit code when no namespace could be had.
constexpr int kUnavailable = 77;
constexpr int kDeadlineSeconds = 240;

inline std::string ownNetNamespace()
{
    char link[128] = "";
    const ssize_t n = readlink("/proc/self/ns/net", link, sizeof(link) - 1);
    return n > 0 ? std::string(link, (size_t)n) : std::string();
}

// In the re-executed test, and in another namespace than the one it left.
inline bool inPrivateNamespace()
{
    const char* started = std::getenv(kMarker);
    return started != nullptr && *started != '\0' && ownNetNamespace() != started;
}

// Async-signal-safe: the child of fork in a threaded process may only do this much.
inline bool writeFile(const char* path, const char* text)
{
    const int fd = open(path, O_WRONLY);
    if (fd < 0)
        return false;
    const bool ok = write(fd, text, strlen(text)) == (ssize_t)strlen(text);
    close(fd);
    return ok;
}

// A new network namespace for this process: directly as root, else inside
// a new user namespace in which this user is root. 0, or the errno.
inline int leaveNetNamespace(const char* uidMap, const char* gidMap)
{
    if (unshare(CLONE_NEWNET) == 0)
        return 0;
    const int direct = errno;
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return direct;
    if (!writeFile("/proc/self/setgroups", "deny") || !writeFile("/proc/self/uid_map", uidMap) ||
        !writeFile("/proc/self/gid_map", gidMap))
        return EPERM;
    return 0;
}

// Runs the current test again in a private network namespace: the child's
// exit code (0 passed), kUnavailable with *why set when no namespace could
// be had, or -1 when it outlived the deadline and was killed.
inline int runInPrivateNamespace(std::string* why)
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    const std::string marker = std::string(kMarker) + "=" + ownNetNamespace();
    const std::string uidMap = "0 " + std::to_string(getuid()) + " 1";
    const std::string gidMap = "0 " + std::to_string(getgid()) + " 1";
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; e++)
        if (std::strncmp(*e, kMarker, std::strlen(kMarker)) != 0)
            env.push_back(*e);
    env.push_back(const_cast<char*>(marker.c_str()));
    env.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, const_cast<char*>(filter.c_str()), nullptr};
    int report[2];
    if (pipe(report) != 0)
        return -1;
    fflush(stdout);
    fflush(stderr);
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        const int error = leaveNetNamespace(uidMap.c_str(), gidMap.c_str());
        if (error != 0) {
            (void)!write(report[1], &error, sizeof(error));
            _exit(kUnavailable);
        }
        execve(self, argv, env.data());
        _exit(127);
    }
    close(report[1]);
    if (child < 0) {
        close(report[0]);
        return -1;
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kDeadlineSeconds);
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            close(report[0]);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    int error = 0;
    if (read(report[0], &error, sizeof(error)) == (ssize_t)sizeof(error))
        *why = std::string("unshare: ") + std::strerror(error);
    close(report[0]);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Brings lo up with multicast on and, with route set, sends 224.0.0.0/4
// to lo. Only inside a private namespace. True, or false with *why.
inline bool setUpLoopback(bool route, std::string* why)
{
    if (!inPrivateNamespace()) {
        *why = "not in a private network namespace";
        return false;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    struct ifreq lo;
    std::memset(&lo, 0, sizeof(lo));
    std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ioctl(fd, SIOCGIFFLAGS, &lo) == 0;
    lo.ifr_flags |= IFF_UP | IFF_MULTICAST;
    ok = ok && ioctl(fd, SIOCSIFFLAGS, &lo) == 0;
    if (!ok)
        *why = std::string("lo up: ") + std::strerror(errno);
    if (ok && route) {
        struct rtentry r;
        std::memset(&r, 0, sizeof(r));
        sockaddr_in* dst = (sockaddr_in*)&r.rt_dst;
        sockaddr_in* mask = (sockaddr_in*)&r.rt_genmask;
        dst->sin_family = mask->sin_family = AF_INET;
        dst->sin_addr.s_addr = htonl(0xE0000000);
        mask->sin_addr.s_addr = htonl(0xF0000000);
        r.rt_flags = RTF_UP;
        char device[] = "lo";
        r.rt_dev = device;
        ok = ioctl(fd, SIOCADDRT, &r) == 0;
        if (!ok)
            *why = std::string("route 224.0.0.0/4: ") + std::strerror(errno);
    }
    close(fd);
    return ok;
}

} // namespace netnstest

// The first statement of a test that sends multicast: outside, it runs the
// test in its namespace and ends; inside, it lets the body go on.
#define RUN_IN_PRIVATE_NETWORK_NAMESPACE()                                                                   \
    do {                                                                                                     \
        if (!netnstest::inPrivateNamespace()) {                                                              \
            std::string why_;                                                                                \
            const int rc_ = netnstest::runInPrivateNamespace(&why_);                                         \
            if (rc_ == netnstest::kUnavailable && !why_.empty())                                             \
                GTEST_SKIP() << "No private network namespace can be made here (" << why_                    \
                             << "): the multicast test does not run";                                        \
            ASSERT_EQ(rc_, 0) << "The test failed in its private network namespace; its output is above";   \
            return;                                                                                          \
        }                                                                                                    \
    } while (0)
