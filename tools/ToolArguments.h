// The command-line options the two test clients share: help, the server's
// address and the refusal of anything else that looks like an option. An
// argument is compared in lower case; the first one that is none of these
// begins the program's own arguments.
#pragma once

#include <string>

namespace tools {

// The client port of the server, fixed for both programs.
constexpr unsigned short SERVER_PORT = 55557;

enum ArgumentKind {
    ARG_HELP,    // -help or -?
    ARG_ADDRESS, // three dots and a dotted IPv4 address
    ARG_UNKNOWN, // begins with a dash, or three dots that are no address
    ARG_OTHER,   // ends the options
};

std::string lowered(const std::string& argument);
ArgumentKind classifyArgument(const std::string& lowered);

} // namespace tools
