// Fuzz target: the directory's announcements as its advertise daemon
// receives them: a transparent root with the core-service protocol (self-
// claim, list announcements, cloud computing) under it, the directory of
// server 2 as context, so that accepted lists reach its remote lists. The
// input is a mode byte and a message (FuzzProtocol.h). The remote lists are
// emptied after every input so that they stay small over a long run.
#include "FuzzProtocol.h"
#include "VESOCoreServiceProtocol.h"

namespace {

veso_core_general_service service;
veso_protocol_agent root;

int buildTree()
{
    cs_initarg arg{};
    arg.coreServiceId = 0x20000;
    if (initVESOCoreDataGeneralService(&service, &arg) != 0 || setCDGSXBarID(&service, 0x20000) != 0)
        return -1;
    veso_protoagt_initarg rootArg = {VESO_PROTOCOL_NONE, 4, -1, &service, 1};
    veso_protocol_agent cs{};
    if (initVESOProtocolAgent(&root, &rootArg) != 0 || initVESOCSProtocolAgent(&cs, &service) != 0)
        return -1;
    return addVESOProtocolAgentSubProtocol(&root, &cs);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    silenceVESOLogs();
    return buildTree();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    translateFuzzInput(&root, data, size);
    static const int capacities[CDGS_LIST_KINDS] = {64, 128, 8, 32};
    destroyCDGSAdvertiseInfo(&service.remoteInfo);
    initCDGSAdvertiseInfo(&service.remoteInfo, capacities);
    return 0;
}
