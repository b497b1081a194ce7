// Connection settings of the scenario database and the libpq connection
// string built from them. The process has one Configuration: start-up fills
// it from the configuration file, and every database call builds its
// connection string anew from it, so later changes reach the next call.
#pragma once

#include <cstdint>
#include <string>

namespace com_zir {
namespace psql {

class Configuration {
public:
    std::string hostname = "localhost";
    int32_t port = 5432;
    std::string dbname = "service";
    std::string username = "postgres";
    std::string password; // empty: no password is sent
    // Seconds a connection may take to be made and answered: a server that
    // accepts and never answers fails the call instead of blocking it.
    int32_t connectTimeout = 5;
    // Seconds one statement may run before the database cancels it (a lock
    // held elsewhere, say); a call whose server stops answering altogether
    // is given up after twice this. 0: no bound of the server's own, the
    // database's setting applies and a call waits as long as it takes.
    int32_t statementTimeout = 10;

    virtual ~Configuration() = default;

    // The process-wide instance, built with the defaults on first use.
    static Configuration& getInstance();
};

// The libpq connection string of the current settings, as a connection URI
// whose parameters are, in order, dbname, host, port, user, connect_timeout,
// options (the statement timeout, in milliseconds, only when it is not 0)
// and, only when one is set, password. Every value is percent-encoded, so
// none can add options of its own. The result holds the password: never
// log or show it.
std::string getConnectOptions();

} // namespace psql
} // namespace com_zir
