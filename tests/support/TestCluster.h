// The connection details of the throwaway PostgreSQL cluster of the test
// run. ctest starts the cluster (the pgcluster fixture) and names the file
// that holds its details in PELORIN_TEST_PGENV.
#pragma once

#include <string>

struct TestCluster {
    std::string host;
    int port = 0;
    std::string dbname;
    std::string user;
    std::string password;
    // The directory of the cluster's Unix-domain socket, which libpq takes
    // as a host; empty when the cluster has none.
    std::string socketDirectory;
};

// Fills cluster; false with the reason in error when the run has no cluster.
bool loadTestCluster(TestCluster& cluster, std::string& error);
// The same from a cluster's connection file of the given path (as
// scripts/pgcluster.sh writes it).
bool loadClusterFile(const std::string& path, TestCluster& cluster, std::string& error);
