// The fixture of the whole-program tests with two servers: a private
// network namespace of the test's own, the tests' PostgreSQL reached from
// inside it, and servers A and B, which each test starts with the
// addresses it needs and which are ended after it (B first).
#pragma once

#include "PelorinProcess.h"
#include "PrivateNetwork.h"

#include <gtest/gtest.h>

#include <string>

struct TwoServers : testing::Test {
    void SetUp() override
    {
        SKIP_UNLESS_A_SERVER_CAN_RUN();
        std::string error;
        ASSERT_TRUE(enterPrivateNetwork(error)) << error;
        ASSERT_TRUE(loadPrivateNetworkCluster(cluster, error)) << error;
    }
    void TearDown() override
    {
        b.stop();
        a.stop();
    }
    std::string outputs() { return "--- A ---\n" + a.output() + "--- B ---\n" + b.output(); }

    TestCluster cluster;
    PelorinServer a, b;
};
