// The shared options of the test clients (see ToolArguments.h).
#include "ToolArguments.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

namespace tools {

std::string lowered(const std::string& argument)
{
    std::string s = argument;
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return (char)std::tolower(c); });
    return s;
}

ArgumentKind classifyArgument(const std::string& lowered)
{
    if (lowered == "-help" || lowered == "-?")
        return ARG_HELP;
    if (std::count(lowered.begin(), lowered.end(), '.') == 3) {
        // Only what the resolver takes as an address is one: any other text
        // would become an address nobody asked for.
        in_addr a;
        return inet_pton(AF_INET, lowered.c_str(), &a) == 1 ? ARG_ADDRESS : ARG_UNKNOWN;
    }
    if (!lowered.empty() && lowered[0] == '-')
        return ARG_UNKNOWN;
    return ARG_OTHER;
}

} // namespace tools
