// The directory service's rendezvous tokens: the six operations through
// which a request sent to a neighbour server meets its reply, over the
// token centre the directory owns. The centre does the matching (a reply
// only for a waiting token, through the link its request went out on);
// these operations check the caller's words and hand on.
#include "VESOCoreDataGeneralService.h"

#include "CSLog.h"

// The directory, the requester word and, where one is named, the token id.
static bool refused(veso_core_general_service* service, int requester, int id = 0)
{
    if (service == nullptr || requester < 0 || id < 0) {
        VESO_WARN_INVALID();
        return true;
    }
    return false;
}

int acquireCoreServiceXToken(veso_core_general_service* service, int requester, int timeout, int32_t link)
{
    if (refused(service, requester))
        return -1;
    return acquireVESOXServiceToken(&service->tokens, timeout, link);
}

int releaseCoreServiceXToken(veso_core_general_service* service, int requester, int id)
{
    if (refused(service, requester, id))
        return -1;
    return releaseVESOXServiceToken(&service->tokens, id);
}

int setCoreServiceXTokenMessage(veso_core_general_service* service, int requester, int id,
                                proto_msg_txrxarg* message)
{
    if (refused(service, requester, id))
        return -1;
    VESO_REQUIRE(message != nullptr);
    return setVESOXServiceTokenMessage(&service->tokens, id, message);
}

int getCoreServiceXTokenMessage(veso_core_general_service* service, int requester, int id,
                                proto_msg_txrxarg* message)
{
    if (refused(service, requester, id))
        return -1;
    VESO_REQUIRE(message != nullptr);
    return getVESOXServiceTokenMessage(&service->tokens, id, message);
}

int signalCoreServiceXToken(veso_core_general_service* service, int requester, int id)
{
    if (refused(service, requester, id))
        return -1;
    return signalVESOXServiceToken(&service->tokens, id);
}

int waitCoreServiceXToken(veso_core_general_service* service, int requester, int id)
{
    if (refused(service, requester, id))
        return -1;
    return waitVESOXServiceToken(&service->tokens, id);
}
