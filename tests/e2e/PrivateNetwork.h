// Moves the calling process into a network namespace of its own with only
// its loopback interface up, multicast on and the multicast range routed
// to it (the set-up of the cross bar's own namespace tests), so that a
// test may use fixed ports and servers that announce themselves, and
// nothing it sends can leave the machine. Programs the test starts
// afterwards run in the same namespace. Needs the right to create
// namespaces (root in the test environment).
#pragma once

#include "NetNamespace.h"

#include <sched.h>

#include <cerrno>
#include <cstring>
#include <string>

inline bool enterPrivateNetwork(std::string& error)
{
    netnstest::startedIn = netnstest::ownNetNamespace();
    if (unshare(CLONE_NEWNET) != 0) {
        error = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
        return false;
    }
    return netnstest::setUpLoopback(true, &error);
}
