// The one database configuration of the process and its connection string.
#include "PSQLConfiguration.h"

#include <cctype>

namespace com_zir {
namespace psql {

Configuration& Configuration::getInstance()
{
    static Configuration instance;
    return instance;
}

namespace {

// Percent-encodes every byte outside the URI's unreserved characters, so
// no value can end its parameter or add one of its own.
void appendValue(std::string& out, const std::string& value)
{
    static const char hex[] = "0123456789ABCDEF";
    for (unsigned char c : value) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += (char)c;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
}

} // namespace

// The settings go into libpq's URI form, every one as a query parameter.
// The key=value form cannot carry a value with a blank: SOCI's PostgreSQL
// backend splits that form at blanks and joins the pieces again, breaking
// even a properly quoted value, while a URI has no blank in it at all.
std::string getConnectOptions()
{
    const Configuration& c = Configuration::getInstance();
    std::string s = "postgresql://?dbname=";
    appendValue(s, c.dbname);
    s += "&host=";
    appendValue(s, c.hostname);
    s += "&port=" + std::to_string(c.port);
    s += "&user=";
    appendValue(s, c.username);
    s += "&connect_timeout=" + std::to_string(c.connectTimeout);
    // Set at the session's start, so that it bounds every statement of the
    // call without a statement of its own.
    if (c.statementTimeout > 0) {
        s += "&options=";
        appendValue(s, "-c statement_timeout=" + std::to_string((int64_t)c.statementTimeout * 1000));
    }
    if (!c.password.empty()) {
        s += "&password=";
        appendValue(s, c.password);
    }
    return s;
}

} // namespace psql
} // namespace com_zir
