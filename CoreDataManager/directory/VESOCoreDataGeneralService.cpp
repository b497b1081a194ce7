// The directory service's record: init and delete of everything it holds,
// the name, the server's key and the host. Init builds the members in the
// order of the table below and, when one fails, tears down the ones before
// it in reverse, so that a failed init leaves nothing to release; delete
// tears down every member in the table's order.
#include "VESOCoreDataGeneralService.h"

#include "CSLog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

// One member of the record: its set-up from the init record, which cleans
// up after itself when it fails, and its tear-down.
struct member_step {
    // Returns 0 on success; any other value makes init stop and undo the rows before this one, but
    // not this row.
    int (*setUp)(veso_core_general_service* service, const cs_core_initarg* arg);
    int (*tearDown)(veso_core_general_service* service);
};

const member_step kMembers[] = {
    {[](veso_core_general_service* s, const cs_core_initarg*) { return initCDGSServiceArray(&s->services, nullptr); },
     [](veso_core_general_service* s) { return destroyCDGSServiceArray(&s->services); }},
    {[](veso_core_general_service* s, const cs_core_initarg*) { return initCDGSXBarServicePluginArray(&s->plugins); },
     [](veso_core_general_service* s) { return destroyCDGSXBarServicePluginArray(&s->plugins); }},
    {[](veso_core_general_service* s, const cs_core_initarg*) {
         return initCDGSXBarDeclineServiceRequestQueue(&s->declines);
     },
     [](veso_core_general_service* s) { return destroyCDGSXBarDeclineServiceRequestQueue(&s->declines); }},
    {[](veso_core_general_service* s, const cs_core_initarg*) { return initVESOXServiceTokenCenter(&s->tokens, -1); },
     [](veso_core_general_service* s) { return destroyVESOXServiceTokenCenter(&s->tokens); }},
    {[](veso_core_general_service* s, const cs_core_initarg*) { return initCoreServiceProtocolAgent(&s->root, s); },
     [](veso_core_general_service* s) { return destroyCoreServiceProtocolAgent(&s->root); }},
    {[](veso_core_general_service* s, const cs_core_initarg*) {
         veso_data_tunnel_initarg tunnel = {0, 0, 0, 0, 0, VESO_TUNNEL_WAIT, VESO_TUNNEL_DEFAULT_TIMEOUT, 0};
         return initCommunicationDataTunnel(&s->tunnel, &tunnel);
     },
     [](veso_core_general_service* s) { return destroyCommunicationDataTunnel(&s->tunnel); }},
    {[](veso_core_general_service* s, const cs_core_initarg*) {
         // The result is kept and returned only at the end, so the daemon records are initialised
         // even when the lists fail. They have no tear-down of their own, and they must be set up
         // in this table because configureDaemons fills them in after the last row.
         const int result = initCoreServiceAdvertiseInfo(s, nullptr);
         initCDGSDaemonServicePaths(s);
         return result;
     },
     destroyCoreServiceAdvertiseInfo},
    {[](veso_core_general_service* s, const cs_core_initarg* arg) {
         return initCoreServiceNeighborTable(s, arg->words[CS_INITARG_NEIGHBOURS]);
     },
     destroyCoreServiceNeighborTable},
    {[](veso_core_general_service* s, const cs_core_initarg*) { return initVESOCondMutexPair(&s->timeWake); },
     [](veso_core_general_service* s) { return destroyVESOCondMutexPair(&s->timeWake); }},
};
// Derived from the table, so a new row takes part in init, rollback and delete without further
// changes.
constexpr int kMemberCount = (int)std::size(kMembers);

// The two daemons from the init record: the advertise daemon only for a
// group that is not 0, the info desk always.
int configureDaemons(veso_core_general_service* service, const cs_core_initarg* arg)
{
    const int32_t* w = arg->words;
    // Group 0 short-circuits the condition, so the setter is not called and control goes straight
    // on to the info desk. A failure of either daemon makes init roll back the whole table.
    if (w[CS_INITARG_GROUP] != 0 &&
        setCDGSAdvertiseDaemonService(service, (uint32_t)w[CS_INITARG_GROUP], w[CS_INITARG_GROUP_PORT],
                                      (uint32_t)w[CS_INITARG_GROUP_INTERFACE]) != 0)
        return -1;
    return setCDGSInfoDeskDaemonService(service, (uint32_t)w[CS_INITARG_DESK_ADDRESS], w[CS_INITARG_DESK_PORT]);
}

} // namespace

// The record comes back zeroed, or null when memory runs out, and is not usable before init.
// Delete tears down the members but does not free this block.
veso_core_general_service* createVESOCoreDataGeneralService(void*)
{
    return (veso_core_general_service*)std::calloc(1, sizeof(veso_core_general_service));
}

int initVESOCoreDataGeneralService(veso_core_general_service* service, cs_core_initarg* arg)
{
    VESO_REQUIRE(service != nullptr && arg != nullptr);
    service->coreServiceId = arg->coreServiceId;
    service->xbarId = -1;
    // Set before any thread exists; the two thread handles at 0 are what show that none runs yet.
    service->running = 1;
    service->deskRefusalLogged = 0;
    service->advertiseThread = 0;
    service->timeThread = 0;
    // In hexadecimal without leading zeros: id 0x00010000 gives "CoreService_10000". The longest
    // result is 12 + 8 characters and the terminator, well within the 128 bytes.
    std::snprintf(service->name, sizeof(service->name), "CoreService_%X", (unsigned)arg->coreServiceId);
    service->host = arg->host;
    service->removeSubscriber = nullptr;
    service->stopEveryPatient = nullptr;
    service->xbar = nullptr;
    // Counts the rows set up so far, and so is also the index of the next one. If the fourth row
    // fails, done is 3 and rows 2, 1 and 0 are torn down; if only the daemons fail, done equals
    // kMemberCount and every row is.
    int done = 0;
    while (done < kMemberCount && kMembers[done].setUp(service, arg) == 0)
        ++done;
    if (done == kMemberCount && configureDaemons(service, arg) == 0)
        return 0;
    while (done > 0)
        kMembers[--done].tearDown(service);
    return -1;
}

// The results are OR-ed so that one failing tear-down does not keep the others from running; 0
// means that all succeeded. No thread is stopped here, so the service must be stopped first: its
// threads use these members.
int deleteVESOCoreDataGeneralService(veso_core_general_service* service)
{
    VESO_REQUIRE(service != nullptr);
    int result = 0;
    for (const member_step& member : kMembers)
        result |= member.tearDown(service);
    return result;
}

int setCDGSName(veso_core_general_service* service, const char* name)
{
    // At most 127 characters, which leaves room for the terminator; a longer name is refused, not
    // cut.
    VESO_REQUIRE(service != nullptr && name != nullptr && std::strlen(name) < CDGS_NAME_SIZE);
    // Clearing the whole field removes the rest of a longer old name and supplies the terminator,
    // which the copy below leaves out. The new name must therefore not point into this field.
    std::memset(service->name, 0, sizeof(service->name));
    std::memcpy(service->name, name, std::strlen(name));
    return 0;
}

// The pointer leads into the record itself: it lasts as long as the record, and a later
// setCDGSName changes the text behind it.
const char* getCDGSName(veso_core_general_service* service)
{
    return service == nullptr ? nullptr : service->name;
}

int setCDGSXBarID(veso_core_general_service* service, int id)
{
    VESO_REQUIRE(service != nullptr);
    service->xbarId = id;
    return 0;
}

// Gives -1 until setCDGSXBarID has been called, since init stores that value.
int getCDGSXBarID(veso_core_general_service* service)
{
    VESO_REQUIRE(service != nullptr);
    return service->xbarId;
}

int getCDGSCoreServiceID(veso_core_general_service* service)
{
    VESO_REQUIRE(service != nullptr);
    return service->coreServiceId;
}

void* getCDGSCoreService(veso_core_general_service* service)
{
    return service == nullptr ? nullptr : service->host;
}

void* getCoreDataGeneralServiceHost(veso_core_general_service* service)
{
    return getCDGSCoreService(service);
}

// Null has two meanings here: no service was given, or the service has no cross bar yet, as after
// init.
dataxbar* getCoreDataGeneralServiceDataXBar(veso_core_general_service* service)
{
    return service == nullptr ? nullptr : service->xbar;
}
