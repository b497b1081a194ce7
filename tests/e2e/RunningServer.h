// The fixtures of the whole-program tests that run servers: a private
// network namespace of the test's own with the tests' PostgreSQL reached
// from inside it, and, for the tests that need a server with its default
// settings, a real Pelorin started on 127.0.0.1 and ended after the test.
#pragma once

#include "PelorinProcess.h"
#include "PrivateNetwork.h"

#include <gtest/gtest.h>

#include <string>

// Skipped where a running server cannot be tested; a fixture built on it
// starts its servers only when this set-up went through.
struct ServerNetwork : testing::Test {
    void SetUp() override
    {
        SKIP_UNLESS_A_SERVER_CAN_RUN();
        std::string error;
        ASSERT_TRUE(enterPrivateNetwork(error)) << error;
        ASSERT_TRUE(loadPrivateNetworkCluster(cluster, error)) << error;
    }
    static bool setUpFailed() { return IsSkipped() || HasFatalFailure(); }

    TestCluster cluster;
};

struct RunningServer : ServerNetwork {
    void SetUp() override
    {
        ServerNetwork::SetUp();
        if (setUpFailed())
            return;
        ASSERT_TRUE(server.start(cluster, "127.0.0.1", {"-nocolour"})) << server.output();
    }
    void TearDown() override { server.stop(); }

    PelorinServer server;
};
