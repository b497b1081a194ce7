// What the database operations of this library share and nothing outside
// uses: the session-per-call and error rules, and the cutting of names into
// fixed arrays.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace soci {
class session;
}

namespace com_zir {
namespace psql {

// Opens a session with the current settings and runs body on it; body's
// result is the call's result, and the session is closed on return. A
// server error logs "PostgreSQL error: " with its SQLSTATE and the server's
// message, any other std::exception "Error: " with its text; both give
// false. Each record ends with what, in parentheses: the call and its row
// (such as "storing SCE patient data 2"), never the statement's bound
// values, which may be a whole document. A server that stops answering
// mid-call (stopped, or gone without a word) is given up after twice the
// statement timeout: "Error: the database did not answer within N s".
// Exceptions of other types pass to the caller.
bool runDatabaseCall(const std::string& what, const std::function<bool(soci::session&)>& body);

// Copies text into a fixed array of size bytes, cut to size - 1 characters
// with a WARNING that names what (such as "Patient name") was cut.
void copyNameCut(char* dest, size_t size, const std::string& text, const char* what);

} // namespace psql
} // namespace com_zir
