// The client library's console lines (see CSConsole.h).
#include "CSConsole.h"

#include <cstdio>

namespace com_zir {

void printClientInfo(bool quiet, const std::string& line)
{
    if (quiet)
        return;
    const std::string text = line + "\n";
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

void printClientError(const std::string& line)
{
    const std::string text = line + "\n";
    std::fputs(text.c_str(), stderr);
}

} // namespace com_zir
