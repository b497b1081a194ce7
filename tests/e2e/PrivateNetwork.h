// Moves the calling process into a network namespace of its own with only
// its loopback interface up, multicast on and the multicast range routed
// to it (the set-up of the cross bar's own namespace tests), so that a
// test may use fixed ports and servers that announce themselves, and
// nothing it sends can leave the machine. Programs the test starts
// afterwards run in the same namespace. Needs the right to create
// namespaces: as root, or else through a user namespace of its own, which
// the calling process, still single-threaded, can enter.
#pragma once

#include "NetNamespace.h"

#include <cerrno>
#include <cstring>
#include <string>

inline bool enterPrivateNetwork(std::string& error)
{
    netnstest::startedIn = netnstest::ownNetNamespace();
    const int failed = netnstest::leaveNetNamespace();
    if (failed != 0) {
        error = std::string("unshare(CLONE_NEWNET): ") + std::strerror(failed);
        return false;
    }
    return netnstest::setUpLoopback(true, &error);
}

// A running Pelorin opens multicast paths: on a system whose sockets do not
// take the option that names the interface of outgoing multicast (the
// user-mode ARM emulator) its start-up cannot go through, and a test that
// needs a running server is skipped, saying so.
#define SKIP_UNLESS_A_SERVER_CAN_RUN()                                                                   \
    do {                                                                                                 \
        std::string why_;                                                                                \
        if (!netnstest::multicastInterfaceOptionWorks(&why_))                                           \
            GTEST_SKIP() << "This system does not take the multicast socket options (" << why_           \
                         << "): a running server cannot be tested here";                                 \
    } while (0)
