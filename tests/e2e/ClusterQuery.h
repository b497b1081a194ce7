// One SQL query through psql against a test cluster, reached through its
// Unix-domain socket directory (as a test in a private network namespace
// reaches it): its rows, or a session started on it that the caller ends.
#pragma once

#include "ChildProcess.h"
#include "TestCluster.h"

#include <cstdlib>
#include <string>

// Starts psql on one query without waiting for it: a session that holds
// what its query takes for as long as the query runs.
inline bool startClusterQuery(ChildProcess& run, const TestCluster& cluster, const std::string& sql)
{
    // In the environment, not on the command line, where any user could
    // read it; only psql, which the test starts next, inherits it.
    setenv("PGPASSWORD", cluster.password.c_str(), 1);
    const bool started = run.start({"/usr/bin/env", "psql", "-X", "-A", "-t", "-h", cluster.socketDirectory, "-p",
                                    std::to_string(cluster.port), "-U", cluster.user, "-d", cluster.dbname, "-c", sql});
    unsetenv("PGPASSWORD");
    return started;
}

// The rows of one query, unaligned, one a line; empty when it failed (with
// psql's output in error).
inline std::string queryCluster(const TestCluster& cluster, const std::string& sql, std::string* error = nullptr)
{
    ChildProcess run;
    if (!startClusterQuery(run, cluster, sql))
        return "";
    run.finish(60);
    if (run.status != 0) {
        if (error != nullptr)
            *error = run.err;
        return "";
    }
    return run.out;
}
