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
#include <set>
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

// The sender of a cross-bar node list and the nodes it names; false when
// the body is no node list or its count does not fit it.
inline bool decodeNodeList(const char* body, int length, int32_t& sender, std::set<int32_t>& named)
{
    int32_t words[3]; // kind, sender, count
    if (length < 12)
        return false;
    std::memcpy(words, body, sizeof(words));
    if (words[0] != DATAXBAR_ROUTING_NODELIST || words[2] < 0 || words[2] > (length - 12) / 4)
        return false;
    sender = words[1];
    named.clear();
    for (int32_t i = 0; i < words[2]; i++) {
        int32_t id;
        std::memcpy(&id, body + 12 + 4 * i, 4);
        named.insert(id);
    }
    return true;
}
