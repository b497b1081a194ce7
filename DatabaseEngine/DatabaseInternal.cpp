// One session per call with the two-clause error handler, and the cutting
// of names into fixed arrays. The connection string carries the password,
// so it is built here and never logged. What reaches the log are SOCI's and
// libpq's messages: they name the host and port, and since every value of
// the connection string is percent-encoded, libpq never has a malformed
// value to echo back.
#include "DatabaseInternal.h"

#include "CSLog.h"
#include "PSQLConfiguration.h"

#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>

#include <cstring>
#include <string>

namespace com_zir {
namespace psql {

namespace {

// libpq's messages end in a line break and may hold several lines; a log
// record is one line.
std::string oneLine(const char* text)
{
    std::string s(text);
    for (char& c : s)
        if (c == '\n' || c == '\r' || c == '\t')
            c = ' ';
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

} // namespace

bool runDatabaseCall(const std::function<bool(soci::session&)>& body)
{
    try {
        soci::session sql(*soci::factory_postgresql(), getConnectOptions());
        return body(sql);
    } catch (const soci::postgresql_soci_error& e) {
        VESO_LOG(ERROR) << "PostgreSQL error: " << e.sqlstate() << " " << oneLine(e.what());
    } catch (const std::exception& e) {
        VESO_LOG(ERROR) << "Error: " << oneLine(e.what());
    }
    return false;
}

void copyNameCut(char* dest, size_t size, const std::string& text, const char* what)
{
    size_t n = text.size();
    if (n >= size) {
        n = size - 1;
        VESO_LOG(WARNING) << what << " too long, cut to " << n << " characters: " << text.substr(0, n);
    }
    std::memcpy(dest, text.data(), n);
    dest[n] = '\0';
}

} // namespace psql
} // namespace com_zir
