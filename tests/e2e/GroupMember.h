// The whole-program tests as one more member of the servers' default
// multicast group on lo, inside the test's private network namespace, so
// that they read what the servers announce there.
#pragma once

#include "VESOCommunicationPath.h"
#include "VESODataXBarNetwork.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

inline constexpr uint32_t kDefaultGroup = 0xEF00007B; // 239.0.0.123

// A member of the group's port on lo; -1 with the reason when it cannot join.
inline int joinGroup(uint16_t port, std::string& error)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(kDefaultGroup);
    ip_mreq join = {};
    join.imr_multiaddr.s_addr = htonl(kDefaultGroup);
    join.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0 ||
        bind(fd, (sockaddr*)&a, sizeof(a)) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof(join)) != 0) {
        error = std::string("joining the group: ") + std::strerror(errno);
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

// Hands the body of each cross-bar routing announcement that arrives on
// the member fd (its frame header taken off) to take, until take returns
// true or the time passes; whether take did.
inline bool readRoutingAnnouncements(int fd, double seconds, const std::function<bool(const char*, int)>& take)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds((long)(seconds * 1000));
    char buffer[16384];
    for (;;) {
        const long left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p = {fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, (int)left) <= 0)
            return false;
        const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n < DATAXBAR_PHY_HEADER_SIZE)
            continue;
        uint32_t type;
        std::memcpy(&type, buffer + 8, 4);
        int mode = 0;
        const int length = msgDetachPhyHeader(buffer, (int)sizeof(buffer), (int)n, &mode);
        if (ntohl(type) == DATAXBAR_FRAME_ROUTING && length > 0 && take(buffer, length))
            return true;
    }
}
