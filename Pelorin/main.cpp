// The server program's entry point: the command line, the banner of the
// effective settings (its two addresses once the configuration file, which
// may set the server's own, has been read), and the start order that
// builds the server's parts one after another. Every failure on that road logs one ERROR and ends the
// process with status 1; SIGINT and SIGTERM end it with status 0.
#include "BuildInfo.h"
#include "ConfigurationFile.h"
#include "EndSignals.h"
#include "ModelSets.h"
#include "PatientLifecycle.h"
#include "SimulationEngineStartup.h"
#include "StartupSettings.h"
#include "VESOCSAppProtoAction.h"
#include "VESOCSCompServiceAgent.h"
#include "VESOCoreDataManager.h"
#include "VESOCoreService.h"
#include "VESOCoreServiceActions.h"
#include "VESOCoreServicePlugin.h"
#include "VESOCoreServicePluginCoreService.h"
#include "VESODataXBar.h"
#include "VESOLogEngineStartup.h"
#include "VESONudeClientService.h"

#include <signal.h>
#include <unistd.h>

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
}

// a.b.c.d of a host-order address.
std::string dottedQuad(uint32_t address)
{
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// The banner's addresses as the daemons are given them: "ALL" for every
// address.
void logAddressesInForce()
{
    VESO_LOG_SETTING("Pelorin IP") << (seripint == 0 ? "ALL" : dottedQuad(seripint));
    VESO_LOG_SETTING("Pelorin RHM Service IP") << (rhmipint == 0 ? "ALL" : dottedQuad(rhmipint));
}

// The daemons' own copies of the addresses, which their set-up calls take
// by pointer; the hardware-board ones are the simulation engine's step's.
uint32_t serip, grpaddr, seradvip;

// One start-up failure: its ERROR record, then the end of the process.
[[noreturn]] void startupFailed(const char* text)
{
    VESO_LOG(ERROR) << text;
    std::exit(1);
}

// "a.b.c.d : port" of a host-order address.
std::string addressAndPort(uint32_t address, int port)
{
    return dottedQuad(address) + " : " + std::to_string(port);
}

// The core service, its plug-ins and its data cross bar with the daemons,
// up to the cross bar's start.
dataxbar* buildCoreService(veso_core_service* core)
{
    serip = seripint;
    grpaddr = grpipint;
    seradvip = seradvipint;
    rhmserip = rhmipint;
    rhmadvip = rhmadvipint;

    cs_core_initarg init{};
    init.coreServiceId = xbarid << 16;
    init.host = core;
    init.words[CS_INITARG_NEIGHBOURS] = 8;
    init.words[1] = 16; // service paths
    init.words[CS_INITARG_GROUP] = (int32_t)grpipint;
    init.words[CS_INITARG_GROUP_PORT] = csadvport;
    init.words[CS_INITARG_GROUP_INTERFACE] = (int32_t)seripint;
    init.words[CS_INITARG_DESK_ADDRESS] = (int32_t)seripint;
    init.words[CS_INITARG_DESK_PORT] = infoport;
    // The application protocol's commands run the core service's actions;
    // every tree built from the command tables copies their rows, the
    // directory's (the information desk's) at the core service's init and
    // the plug-ins' after it, so the actions go in first. Then all four
    // plug-ins are added whatever the others gave.
    bool added = setCoreServiceAppProtocolDefaultActions() != -1;
    if (initVESOCoreService(core, &init) != 0 || setCoreServiceName(core, hname) != 0)
        startupFailed("Initialization of Core Service Failed");
    added = addCoreServiceXBarAppServicePlugin(core) != -1 && added;
    added = addCoreServiceXBarCoreServicePlugin(core) != -1 && added;
    added = addCoreServiceComponentService(core) != -1 && added;
    added = addCoreServiceEventDistributionCenter(core, nullptr) != -1 && added;
    if (!added)
        startupFailed("Core Service Initialization failed");

    vesodataxbarinitarg xbarInit{};
    xbarInit.id = xbarid << 16;
    xbarInit.type = VESO_XBAR_TYPE_CORE_SERVER;
    std::snprintf(xbarInit.name, sizeof(xbarInit.name), "%s", hname);
    xbarInit.mcastBaseAddress = grpipint;
    xbarInit.mcastBasePort = xbargrpport;
    xbarInit.ownAddress = seripint;
    if (addCoreServiceDataXBar(core, &xbarInit) == -1)
        startupFailed("Data Cross Bar Initialization failed!");
    dataxbar* xbar = getCoreServiceDataXBar(core);

    VESO_LOG_SETTING("Multicast group IP address") << addressAndPort(grpaddr, grpport);
    if (setDataXBarUDPMCastDaemon(xbar, &grpaddr, grpport, &serip) == -1)
        startupFailed("Unable to start the UDP multicast daemon");
    VESO_LOG_SETTING("Server IP address") << addressAndPort(serip, serport);
    if (setDataXBarTCPDaemon(xbar, &serip, serport) == -1)
        startupFailed("Unable to start the TCP daemon");
    if (seradvipint != 0) {
        VESO_LOG_SETTING("Advertise Server IP address") << addressAndPort(seradvip, serport);
        if (advertiseDataXBarTCPDaemon(xbar, &seradvip, serport) == -1)
            startupFailed("Unable to advertise the TCP daemon");
    }
    // The client daemon's results are not examined: a server whose client
    // port cannot be had still serves its peers.
    VESO_LOG_SETTING("Nude Client Server IP address") << addressAndPort(serip, ncport);
    setDataXBarNCDaemon(xbar, &serip, (uint16_t)ncport);
    if (seradvipint != 0) {
        VESO_LOG_SETTING("Advertise Nude Client IP address") << addressAndPort(seradvip, ncport);
        advertiseDataXBarNCDaemon(xbar, &seradvip, (uint16_t)ncport);
    }
    if (startVESODataXBar(xbar) == -1)
        startupFailed("Start Data Cross Bar failed!");
    return xbar;
}

} // namespace

// Builds and starts the server's parts in their fixed order; every failure
// ends the process with status 1. With wait, returns only when the cross
// bar's supervisor ends.
void startCoreService(bool wait)
{
    if (!loadConfigurationFile(getConfigurationFilename()))
        std::exit(1);
    logAddressesInForce();
    VESO_LOG_SETTING("Simulator Type") << "Brevian";
    setype = 8;
    // The model sets the engine runs are this program's to name. Neither
    // result is examined: a server without drug bank or variable tables
    // still starts, and every later use reports what is missing.
    com_zir::model::registerModelSets();
    initVESOModelEngine();

    veso_core_service* core = createVESOCoreService();
    if (core == nullptr)
        startupFailed("Creation of Core Service Failed");
    dataxbar* xbar = buildCoreService(core);

    // The cross bar's daemons and paths settle before the patients' manager
    // joins.
    sleep(5);
    cs_cdm_initarg managerInit = {0, xbarid << 16, 0, 1, 1, 0, 0, core};
    if (addCoreServiceDataManager(core, &managerInit) == -1)
        startupFailed("Core Data Manager Initialization failed!");
    if (startVESOCoreService(core, nullptr) == -1)
        startupFailed("Start Core Service failed!");

    if (!startSimulationEngine(core))
        startupFailed("Failed to start Simulation engine");
    // The log engine reports its own failure ("Failed to start the log
    // engine") and leaves nothing running.
    if (com_zir::logengine::startServerLogEngine(core) == nullptr)
        std::exit(1);
    VESO_LOG(INFO) << "Core Service started and running...";
    if (wait)
        waitVESODataXBar(xbar);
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
    // Before any other thread exists, so that every thread leaves both
    // signals to the one that ends the server.
    if (startEndOnSignals() != 0)
        VESO_LOG(WARNING) << "SIGINT and SIGTERM end the server without its last record";

    setStartupDefaults();
    VESO_LOG(INFO) << "Pelorin built " << getBuildDate() << " @ " << getBuildTime();
    parseStartupOptions(argc, argv);
    logBanner();
    startCoreService(true);
    return 0;
}
