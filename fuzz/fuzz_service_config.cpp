// Fuzz target: the configuration file service_config.xml, read by
// loadConfigurationFile as the server reads it at start-up (the regular
// file check, the size and nesting pre-check, the XML parse, the settings
// and the server's own address). Each input is written to a file of the
// process's own in a scratch directory first.
#include "ConfigurationFile.h"
#include "FuzzSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

std::string path;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    silenceVESOLogs();
    const char* scratch = std::getenv("TMPDIR");
    path = std::string(scratch != nullptr ? scratch : "/tmp") + "/pelorin-fuzz-config-" +
           std::to_string(getpid()) + ".xml";
    std::atexit([] { unlink(path.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        std::abort();
    size_t at = 0;
    while (at < size) {
        const ssize_t n = write(fd, data + at, size - at);
        if (n <= 0)
            std::abort();
        at += (size_t)n;
    }
    close(fd);
    loadConfigurationFile(path);
    return 0;
}
