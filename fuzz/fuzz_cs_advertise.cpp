// Fuzz target: what the directory's advertise thread hands its protocol
// tree from the network: the announcements (self-claim, lists, cloud
// computing), the info desk's application requests and the simulation
// events, through the directory's own tree with the directory of server 2
// as context, so that accepted lists reach its remote lists. The input is
// a mode byte and a message (FuzzProtocol.h). The remote lists are emptied
// after every input so that they stay small over a long run.
#include "FuzzProtocol.h"
#include "VESOCoreServiceProtocol.h"

namespace {

veso_core_general_service service;

int buildTree()
{
    cs_core_initarg arg{};
    arg.coreServiceId = 0x20000;
    if (initVESOCoreDataGeneralService(&service, &arg) != 0)
        return -1;
    return setCDGSXBarID(&service, 0x20000);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    silenceVESOLogs();
    return buildTree();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    translateFuzzInput(&service.root, data, size);
    static const int capacities[CDGS_LIST_KINDS] = {64, 128, 8, 32};
    destroyCDGSAdvertiseInfo(&service.remoteInfo);
    initCDGSAdvertiseInfo(&service.remoteInfo, capacities);
    return 0;
}
