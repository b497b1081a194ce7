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
