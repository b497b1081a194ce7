// The fixture of the whole-program tests with two servers: a private
// network namespace of the test's own, the tests' PostgreSQL reached from
// inside it, and servers A and B, which each test starts with the
// addresses it needs and which are ended after it (B first).
#pragma once

#include "RunningServer.h"

#include <string>

struct TwoServers : ServerNetwork {
    void TearDown() override
    {
        b.stop();
        a.stop();
    }
    std::string outputs() { return "--- A ---\n" + a.output() + "--- B ---\n" + b.output(); }

    PelorinServer a, b;
};
