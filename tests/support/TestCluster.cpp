// Reads the cluster's KEY=value file; a value runs to the end of its line,
// so a password with blanks and quotes arrives as it is.
#include "TestCluster.h"

#include <cstdlib>
#include <fstream>
#include <map>

// Finds the connection file through the environment and leaves the reading to loadClusterFile,
// which gathers the lines into a map, checks the required keys and only then fills cluster. A
// failed load therefore leaves the caller's cluster as it was.
bool loadTestCluster(TestCluster& cluster, std::string& error)
{
    const char* path = std::getenv("PELORIN_TEST_PGENV");
    if (path == nullptr || *path == '\0') {
        error = "PELORIN_TEST_PGENV is not set: run the tests through ctest, which starts the test cluster";
        return false;
    }
    return loadClusterFile(path, cluster, error);
}

bool loadClusterFile(const std::string& path, TestCluster& cluster, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "no test cluster: cannot read " + path;
        return false;
    }
    std::map<std::string, std::string> values;
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        // Splits at the first '=' only, so "PELORIN_DB_PASSWORD=a=b" yields the value "a=b". A
        // line without '=' is skipped, and a repeated key keeps its last value.
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    for (const char* key : {"PELORIN_DB_HOST", "PELORIN_DB_PORT", "PELORIN_DB_NAME", "PELORIN_DB_USER",
                            "PELORIN_DB_PASSWORD"}) {
        // The password may be empty, but its key must still be present.
        if (values.count(key) == 0 || (values[key].empty() && std::string(key) != "PELORIN_DB_PASSWORD")) {
            error = std::string("test cluster file ") + path + " lacks " + key;
            return false;
        }
    }
    cluster.host = values["PELORIN_DB_HOST"];
    cluster.port = std::atoi(values["PELORIN_DB_PORT"].c_str());
    cluster.dbname = values["PELORIN_DB_NAME"];
    cluster.user = values["PELORIN_DB_USER"];
    cluster.password = values["PELORIN_DB_PASSWORD"];
    // Not among the required keys: when it is absent, the map lookup yields an empty string.
    cluster.socketDirectory = values["PELORIN_DB_SOCKET_DIR"];
    return true;
}
