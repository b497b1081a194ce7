// A library that the whole-program tests preload into the Pelorin they run
// under the user-mode ARM emulator, and nowhere else. That emulator passes
// most socket options on to the kernel but refuses the one that names the
// interface of outgoing multicast (IP_MULTICAST_IF, with ENOPROTOOPT), and
// without it no multicast path of the server opens.
//
// The tests' private network namespace has lo as its only interface, with
// the multicast range routed to it. There the option, given the
// any-address or a loopback address, does two things: it picks lo, which
// the route picks anyway, and it makes the named address the source of
// the socket's outgoing multicast (peers tell servers on 127.0.0.2 and
// 127.0.0.3 apart by it). So the refusal is answered with success for
// those addresses only, the address is remembered for the socket, and a
// datagram it sends to a multicast group carries the address as its
// source through IP_PKTINFO, which the emulator does pass on. Every call
// goes to the C library first, and every other outcome is returned
// unchanged.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

// The interface address named for each descriptor, in network order; 0
// (the any-address) leaves the source to the kernel. Descriptors from
// this bound on are not answered: their option stays refused.
constexpr int kDescriptors = 4096;
std::atomic<uint32_t> gNamed[kDescriptors];

bool tracked(int fd)
{
    return fd >= 0 && fd < kDescriptors;
}

template <typename Function>
Function next(const char* name)
{
    return (Function)dlsym(RTLD_NEXT, name);
}

// The option as the server gives it: a bare interface address, the
// any-address or one of lo's.
bool namesAnyOrLoopback(const void* value, socklen_t size, uint32_t* address)
{
    if (value == nullptr || size != sizeof(struct in_addr))
        return false;
    struct in_addr a;
    std::memcpy(&a, value, sizeof(a));
    const uint32_t host = ntohl(a.s_addr);
    *address = a.s_addr;
    return host == INADDR_ANY || (host >> 24) == 127;
}

bool toMulticastGroup(const struct sockaddr* to, socklen_t size)
{
    if (to == nullptr || size < (socklen_t)sizeof(struct sockaddr_in) || to->sa_family != AF_INET)
        return false;
    struct sockaddr_in group;
    std::memcpy(&group, to, sizeof(group));
    return (ntohl(group.sin_addr.s_addr) >> 28) == 0xE;
}

} // namespace

// Each function looks up the C library's on every call: this keeps the
// library free of start-up order, and none of them is called often
// enough for the look-up to matter.
extern "C" {

int socket(int domain, int type, int protocol)
{
    const auto real = next<int (*)(int, int, int)>("socket");
    if (real == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    const int fd = real(domain, type, protocol);
    if (tracked(fd))
        gNamed[fd].store(0, std::memory_order_relaxed);
    return fd;
}

// A path reopened under its old number (dup2) keeps the fresh socket's
// address.
int dup2(int from, int to)
{
    const auto real = next<int (*)(int, int)>("dup2");
    if (real == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    const int rc = real(from, to);
    if (rc == to && tracked(to))
        gNamed[to].store(tracked(from) ? gNamed[from].load(std::memory_order_relaxed) : 0, std::memory_order_relaxed);
    return rc;
}

int setsockopt(int fd, int level, int name, const void* value, socklen_t size)
{
    const auto real = next<int (*)(int, int, int, const void*, socklen_t)>("setsockopt");
    if (real == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    const int rc = real(fd, level, name, value, size);
    uint32_t address = 0;
    if (rc != 0 && errno == ENOPROTOOPT && level == IPPROTO_IP && name == IP_MULTICAST_IF && tracked(fd) &&
        namesAnyOrLoopback(value, size, &address)) {
        gNamed[fd].store(address, std::memory_order_relaxed);
        return 0;
    }
    return rc;
}

ssize_t sendto(int fd, const void* buffer, size_t length, int flags, const struct sockaddr* to, socklen_t size)
{
    const uint32_t source = tracked(fd) ? gNamed[fd].load(std::memory_order_relaxed) : 0;
    if (source == 0 || !toMulticastGroup(to, size)) {
        const auto real = next<ssize_t (*)(int, const void*, size_t, int, const struct sockaddr*, socklen_t)>("sendto");
        if (real == nullptr) {
            errno = ENOSYS;
            return -1;
        }
        return real(fd, buffer, length, flags, to, size);
    }
    struct in_pktinfo info;
    std::memset(&info, 0, sizeof(info));
    info.ipi_spec_dst.s_addr = source;
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(info))];
    std::memset(control, 0, sizeof(control));
    struct iovec data = {const_cast<void*>(buffer), length};
    struct msghdr message;
    std::memset(&message, 0, sizeof(message));
    message.msg_name = const_cast<struct sockaddr*>(to);
    message.msg_namelen = size;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    struct cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(info));
    std::memcpy(CMSG_DATA(header), &info, sizeof(info));
    return sendmsg(fd, &message, flags);
}

} // extern "C"
