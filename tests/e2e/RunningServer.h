// The fixture of the whole-program tests that need a server with its
// default settings: a private network namespace of the test's own, the
// tests' PostgreSQL reached from inside it, and a real Pelorin started on
// 127.0.0.1 and ended after the test.
#pragma once

#include "PelorinProcess.h"
#include "PrivateNetwork.h"

#include <gtest/gtest.h>

#include <string>

struct RunningServer : testing::Test {
    void SetUp() override
    {
        SKIP_UNLESS_A_SERVER_CAN_RUN();
        std::string error;
        ASSERT_TRUE(enterPrivateNetwork(error)) << error;
        ASSERT_TRUE(loadPrivateNetworkCluster(cluster, error)) << error;
        ASSERT_TRUE(server.start(cluster, "127.0.0.1", {"-nocolour"})) << server.output();
    }
    void TearDown() override { server.stop(); }

    TestCluster cluster;
    PelorinServer server;
};
