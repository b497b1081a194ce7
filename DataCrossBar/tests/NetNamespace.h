// Tests that send multicast run inside a private network namespace of their
// own: the test forks, the child leaves the machine's network namespace (as
// root, or else through a user namespace of its own) and runs the body
// there, and the test passes or fails with the child. Inside, lo is brought
// up with multicast on and, where the test wants it, the route of
// 224.0.0.0/4 goes to lo; nothing reaches the machine's own interfaces.
// The child is not a new program, so the same binary works under an
// emulator; each test runs in a process of its own under ctest, which has
// no other thread when the test forks. A system without the socket option
// that picks the interface of outgoing multicast (the user-mode ARM
// emulator) skips the tests, saying so.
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


namespace netnstest {

// The child's exit code when no namespace could be had.
constexpr int kUnavailable = 77;
constexpr int kDeadlineSeconds = 240;

inline std::string ownNetNamespace()
{
    char link[128] = "";
    const ssize_t n = readlink("/proc/self/ns/net", link, sizeof(link) - 1);
    return n > 0 ? std::string(link, (size_t)n) : std::string();
}

// The namespace the test started in; empty outside a forked child.
inline std::string startedIn;

inline bool inPrivateNamespace()
{
    return !startedIn.empty() && ownNetNamespace() != startedIn;
}

inline bool writeFile(const char* path, const std::string& text)
{
    const int fd = open(path, O_WRONLY);
    if (fd < 0)
        return false;
    const bool ok = write(fd, text.data(), text.size()) == (ssize_t)text.size();
    close(fd);
    return ok;
}

// A new network namespace for this process: directly as root, else inside
// a new user namespace in which this user is root. 0, or the errno.
inline int leaveNetNamespace()
{
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWNET) == 0)
        return 0;
    const int direct = errno;
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return direct;
    if (!writeFile("/proc/self/setgroups", "deny") || !writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return EPERM;
    return 0;
}

// Whether this system takes the socket option that names the interface of
// outgoing multicast (an emulator may not pass it on); nothing is sent.
inline bool multicastInterfaceOptionWorks(std::string* why)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    struct in_addr any;
    any.s_addr = htonl(INADDR_ANY);
    const bool ok = fd >= 0 && setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &any, sizeof(any)) == 0;
    if (!ok)
        *why = std::string("IP_MULTICAST_IF: ") + std::strerror(errno);
    if (fd >= 0)
        close(fd);
    return ok;
}

// Runs body in a forked child in a private network namespace: the child's
// exit code (0 passed), kUnavailable with *why set when no namespace could
// be had, or -1 when it could not run or outlived the deadline.
inline int runInPrivateNamespace(void (*body)(), std::string* why)
{
    int report[2];
    if (pipe(report) != 0)
        return -1;
    const std::string parent = ownNetNamespace();
    fflush(stdout);
    fflush(stderr);
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        const int error = leaveNetNamespace();
        if (error != 0) {
            (void)!write(report[1], &error, sizeof(error));
            _exit(kUnavailable);
        }
        close(report[1]);
        startedIn = parent;
        body();
        // exit, not _exit: a sanitizer's report then fails the child too.
        std::exit(testing::Test::HasFailure() ? 1 : 0);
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

// A test whose body runs in a private network namespace; the body follows
// the macro as a test's does.
#define PRIVATE_NETWORK_NAMESPACE_TEST(suite, name)                                                       \
    static void suite##_##name##_InItsNamespace();                                                        \
    TEST(suite, name)                                                                                     \
    {                                                                                                     \
        std::string why;                                                                                  \
        if (!netnstest::multicastInterfaceOptionWorks(&why))                                              \
            GTEST_SKIP() << "This system does not take the multicast socket options (" << why             \
                         << "): the multicast test does not run";                                         \
        const int rc = netnstest::runInPrivateNamespace(suite##_##name##_InItsNamespace, &why);           \
        if (rc == netnstest::kUnavailable && !why.empty())                                                \
            GTEST_SKIP() << "No private network namespace can be made here (" << why                      \
                         << "): the multicast test does not run";                                         \
        EXPECT_EQ(rc, 0) << "The test failed in its private network namespace; its output is above";    \
    }                                                                                                     \
    static void suite##_##name##_InItsNamespace()
