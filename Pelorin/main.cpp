// The server program's entry point: the command line, the banner of the
// effective settings, and the start order that builds the server's parts
// one after another. Every failure on that road logs one ERROR and ends the
// process with status 1.
#include "BuildInfo.h"
#include "ConfigurationFile.h"
#include "ModelSets.h"
#include "PatientLifecycle.h"
#include "StartupSettings.h"

#include <signal.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* const usage = " [-help] [-version] [-csname name] [-csid 1234] [-trace <filter> ] [-nocolour] "
                          "[-noefield] [-serip x.x.x.x] [-seradvip x.x.x.x] [-grpip x.x.x.x] [-rhmip x.x.x.x] "
                          "[-rhmadvip x.x.x.x] [-portbase 55500]";

void logBanner()
{
    char filter[19]; // "0x" and 16 digits
    std::snprintf(filter, sizeof(filter), "0x%016" PRIx64, com_zir::CSLog::getTraceFilter());
    VESO_LOG_SETTING("Core service ID") << "0x" << std::hex << xbarid << std::dec << " (" << xbarid << ")";
    VESO_LOG_SETTING("Core service Name") << hname;
    VESO_LOG_SETTING("Built") << getBuildDate() << " @ " << getBuildTime();
    VESO_LOG_SETTING("Version") << getPelorinVersion();
    VESO_LOG_SETTING("Branch") << "HEAD";
    VESO_LOG_SETTING("Commit") << getBuildCommit();
    VESO_LOG_SETTING("Compiler") << getCompilerName();
    VESO_LOG_SETTING("Trace Filter") << filter;
    VESO_LOG_SETTING("PORT-Core service info desk port (UDP)") << infoport;
    VESO_LOG_SETTING("PORT-Inter-Core service port") << serport;
    VESO_LOG_SETTING("PORT-Core service UI-client port") << ncport;
    VESO_LOG_SETTING("PORT-Simulation engine RHM-service port") << rhmport;
    if (seripint == 0)
        VESO_LOG_SETTING("Pelorin IP") << "ALL";
    if (rhmipint == 0)
        VESO_LOG_SETTING("Pelorin RHM Service IP") << "ALL";
}

} // namespace

// Builds and starts the server's parts in their fixed order. The core
// service, the data cross bar and the engines that follow the model engine
// are not part of this program yet, so there is nothing to wait on: the
// order ends after the model engine, as it would when the cross bar's wait
// returned.
void startCoreService(bool wait)
{
    (void)wait;
    if (!loadConfigurationFile(getConfigurationFilename()))
        std::exit(1);
    VESO_LOG_SETTING("Simulator Type") << "Brevian";
    setype = 8;
    // The model sets the engine runs are this program's to name. Neither
    // result is examined: a server without drug bank or variable tables
    // still starts, and every later use reports what is missing.
    com_zir::model::registerModelSets();
    initVESOModelEngine();
    VESO_LOG(INFO) << "Start-up ends after the model engine: the core service and data cross bar are not "
                      "built into this program yet";
}

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "-version") == 0) {
        std::printf("%s\n", getPelorinVersion());
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "-help") == 0) {
        std::printf("%s%s\n", argv[0], usage);
        return 0;
    }

    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof(ignore));
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (sigaction(SIGPIPE, &ignore, nullptr) != 0)
        VESO_LOG(WARNING) << "SIGPIPE ignore failed.";

    setStartupDefaults();
    VESO_LOG(INFO) << "Pelorin built " << getBuildDate() << " @ " << getBuildTime();
    parseStartupOptions(argc, argv);
    logBanner();
    startCoreService(true);
    return 0;
}
