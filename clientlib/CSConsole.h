// The client library's own console lines: it never uses the server's
// logger. Informational lines go to standard output and are dropped by the
// quiet option; errors go to standard error. Each line is written with one
// stdio call, so lines of different threads never mix.
#pragma once

#include <string>

namespace com_zir {

void printClientInfo(bool quiet, const std::string& line);
void printClientError(const std::string& line);

} // namespace com_zir
