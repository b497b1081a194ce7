// A throwaway PostgreSQL cluster of one test's own, made, started and
// stopped by scripts/pgcluster.sh (schema, seed and the tests' data loaded),
// so that a test may stop and start the database under a running server.
// Made from inside the test's private network namespace, it listens on that
// namespace's loopback, and a server there reaches it through its socket
// directory. The cluster is removed with the object.
#pragma once

#include "ChildProcess.h"
#include "ClusterQuery.h"
#include "TempDir.h"
#include "TestCluster.h"

#include <cstdlib>
#include <string>
#include <vector>

class OwnCluster {
public:
    ~OwnCluster()
    {
        if (mMade)
            script("remove");
    }
    // Makes and starts the cluster; false with the script's output in error.
    bool make(TestCluster& cluster, std::string& error)
    {
        mMade = true;
        if (!script("start", "--throwaway", &error) || !loadClusterFile(mDir.file("db/connection.env"), cluster, error))
            return false;
        if (cluster.socketDirectory.empty()) {
            error = "the cluster has no Unix-domain socket directory";
            return false;
        }
        cluster.host = cluster.socketDirectory;
        return true;
    }
    // Stops it, its data kept; starts it again on the same port and socket.
    bool stop(std::string* error = nullptr) { return script("stop", "", error); }
    bool start(std::string* error = nullptr) { return script("start", "", error); }
    // One query through psql (ClusterQuery.h).
    std::string query(const TestCluster& cluster, const std::string& sql, std::string* error = nullptr)
    {
        return queryCluster(cluster, sql, error);
    }
    bool startQuery(ChildProcess& run, const TestCluster& cluster, const std::string& sql)
    {
        return startClusterQuery(run, cluster, sql);
    }

private:
    bool script(const std::string& command, const std::string& option = "", std::string* error = nullptr)
    {
        ChildProcess run;
        std::vector<std::string> argv = {PELORIN_PGCLUSTER, command, mDir.file("db")};
        if (!option.empty())
            argv.push_back(option);
        if (!run.start(argv))
            return false;
        run.finish(240); // initdb and the seed on a slow machine
        if (run.status != 0 && error != nullptr)
            *error = "pgcluster.sh " + command + ": " + run.out + run.err;
        return run.status == 0;
    }

    TempDir mDir;
    bool mMade = false;
};
