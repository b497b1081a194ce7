// The cross bar's record and life cycle, the set-up of its daemons, and the
// glue between paths, neighbours and tx/rx agents. The id tables are in
// VESODataXBarIDs.cpp.
//
// Start and stop run every part's step whatever the others gave and report
// the OR of the results, so that one part that fails neither hides the
// others' failures nor keeps them running. After a stop the cross bar can
// be started again: every part sets its running flag at its own start.
#include "VESODataXBar.h"

#include "CSLog.h"
#include "VESOPhy_TCP.h"
#include "VESOPhy_UDP.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

// These four sizes are used only in the routing agent's init argument; changing them affects no
// other table here.
static constexpr int kNeighborCapacity = 32;
static constexpr int kRouteCapacity = 64;
static constexpr int kRoutingTunnelBytes = 81920;
static constexpr int kRoutingTunnelMessages = 64;

dataxbar* createVESODataXBar()
{
    // calloc leaves the record all zero, but it is usable only after initVESODataXBar. A failed
    // allocation gives null, which the init refuses, and discardVESODataXBar is the matching free.
    return (dataxbar*)std::calloc(1, sizeof(dataxbar));
}

// Takes index 0 of a new fixed id table, so that it is never handed out.
static int initIdTable(vesouniqueidarray* table, int size, int recordSize)
{
    // The table is given back if index 0 cannot be taken, so a failed call leaves nothing for the
    // caller to undo. With 256 entries and index 0 gone, 255 ids remain to be handed out.
    if (initUniqueIDArray(table, size, 0, size, recordSize) != 0)
        return -1;
    if (table->create(table) != 0) {
        destroyUniqueIDArray(table);
        return -1;
    }
    return 0;
}

// Builds the parts one after another and, at the first that fails, jumps to the label that undoes
// just those already built. Nothing is started here; that is startVESODataXBar's work.
int initVESODataXBar(dataxbar* xbar, vesodataxbarinitarg* arg)
{
    if (xbar == nullptr || arg == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // Checked before the record is touched, so a refused id leaves its contents as they were.
    if (!isDataXBarID(arg->id))
        return -1;
    // Wipes the whole record, so this must not run on a cross bar that is still set up: its mutex,
    // tables and parts would be overwritten without being destroyed.
    std::memset(xbar, 0, sizeof(*xbar));
    xbar->id = arg->id;
    xbar->type = arg->type;
    std::memcpy(xbar->name, arg->name, sizeof(xbar->name));
    // The copy takes all 128 bytes whether or not they hold a terminator, so a longer name is cut
    // to 127 characters.
    xbar->name[sizeof(xbar->name) - 1] = '\0';
    if (initVESORecursiveMutex(&xbar->idsMutex) != 0)
        return -1;
    // A base address of 0 skips the block; the memset has then already left mcastEnabled and the
    // group tables at zero.
    if (arg->mcastBaseAddress != 0) {
        xbar->mcastEnabled = 1;
        // Keeps the low 16 bits: a port given as 70000 is stored as 4464.
        xbar->mcastBasePort = (uint16_t)arg->mcastBasePort;
        xbar->mcastBaseAddress = arg->mcastBaseAddress;
        xbar->ownAddress = arg->ownAddress;
        if (initVESODataXBarMCastIDGroup(xbar, nullptr) != 0)
            goto undoMutex;
    }
    {
        // The init arguments live in a block of their own because C++ forbids a goto that jumps
        // forward past an initialisation into its scope. The labels lie outside the block, so the
        // earlier jump to undoMutex is legal as well.
        dataxbarflowcontrol_initarg fc = {xbar->id, 0, 0, 0, 0, xbar};
        dataxbarconnagent_initarg conn = {xbar->id, xbar->type, 0, 0, xbar};
        // The routing agent is handed the address of the physical layer inside this record, which
        // is why that layer is initialised before it.
        dataxbar_mac_network_initarg net = {xbar->id,       xbar->type,         &xbar->phy,
                                            kNeighborCapacity, kRouteCapacity, kRoutingTunnelBytes,
                                            kRoutingTunnelMessages};
        if (initIdTable(&xbar->subIds, DATAXBAR_MAX_SUBIDS, sizeof(dataxbar_subidinfo)) != 0)
            goto undoMCast;
        if (initIdTable(&xbar->anyCasts, DATAXBAR_MAX_ANYCASTS, sizeof(dataxbar_acastidinfo)) != 0)
            goto undoSubIds;
        if (initVESOServiceArray(&xbar->services, nullptr) != 0)
            goto undoAnyCasts;
        if (initDataXBarFlowControlAgent(&xbar->flowControl, &fc) != 0)
            goto undoServices;
        if (initDataXBarConnectionAgent(&xbar->connectionAgent, &conn) != 0)
            goto undoFlowControl;
        if (initDataXBarTRAgentArray(&xbar->agents) != 0)
            goto undoConnectionAgent;
        if (initVESOPhy(&xbar->phy) != 0)
            goto undoAgents;
        // From here on the record contains its own address, so it must not be copied or moved in
        // memory.
        xbar->phy.xbar = xbar;
        if (initDataXBarRoutingAgent(&xbar->routing, &net) != 0)
            goto undoPhy;
    }
    return 0;

// The labels fall through in the reverse order of the set-up, each undoing one part. If
// initVESOPhy fails, for example, control enters at undoAgents: the physical layer is skipped, and
// the agent array and everything built before it are destroyed. A part added to the set-up needs
// its label at the mirrored place.
undoPhy:
    destroyVESOPhy(&xbar->phy);
undoAgents:
    destroyDataXBarTRAgentArray(&xbar->agents);
undoConnectionAgent:
    destroyDataXBarConnectionAgent(&xbar->connectionAgent);
undoFlowControl:
    destroyDataXBarFlowControlAgent(&xbar->flowControl);
undoServices:
    destroyVESOServiceArray(&xbar->services);
undoAnyCasts:
    destroyUniqueIDArray(&xbar->anyCasts);
undoSubIds:
    destroyUniqueIDArray(&xbar->subIds);
// Also reached with multicast off, when the group tables are still all zero.
undoMCast:
    destroyVESODataXBarMCastIDGroup(xbar);
undoMutex:
    destroyVESOMutex(&xbar->idsMutex);
    return -1;
}

dataxbarflowcontrol* getDataXBarFlowControlAgent(dataxbar* xbar)
{
    // The getters of parts return addresses inside the record, good only as long as the record
    // itself.
    return xbar == nullptr ? nullptr : &xbar->flowControl;
}

dataxbar_mac_network* getDataXBarRoutingAgent(dataxbar* xbar)
{
    return xbar == nullptr ? nullptr : &xbar->routing;
}

vesophy* getDataXBarPhy(dataxbar* xbar)
{
    return xbar == nullptr ? nullptr : &xbar->phy;
}

const char* getDataXBarName(dataxbar* xbar)
{
    // Points at the record's own buffer, not at a copy.
    return xbar == nullptr ? nullptr : xbar->name;
}

int getDataXBarID(dataxbar* xbar)
{
    return xbar == nullptr ? -1 : xbar->id;
}

VESODataXBarType getDataXBarType(dataxbar* xbar)
{
    return xbar == nullptr ? VESO_XBAR_TYPE_NONE : xbar->type;
}

VESODataXBarType getDataXBarTypeByID(dataxbar* xbar, int node)
{
    // The answer comes from what the routing agent knows of its neighbours, not from this cross
    // bar's own type field.
    return xbar == nullptr ? VESO_XBAR_TYPE_NONE : getDataXBarNeighborType(&xbar->routing, node);
}

int startVESODataXBar(dataxbar* xbar)
{
    if (xbar == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // The results are ORed, so a single -1 survives later zeros: 0 | -1 | 0 is -1. Nothing is
    // rolled back on failure, so after -1 some parts may be running and stopVESODataXBar is still
    // needed to end them.
    int rc = startVESOPhy(&xbar->phy);
    rc |= startDataXBarRoutingAgent(&xbar->routing, nullptr);
    rc |= startDataXBarConnectionAgent(&xbar->connectionAgent, nullptr);
    rc |= startDataXBarFlowControlAgent(&xbar->flowControl, nullptr);
    rc |= startDataXBarTxRxAgentArray(&xbar->agents, nullptr);
    return rc == 0 ? 0 : -1;
}

int stopVESODataXBar(dataxbar* xbar)
{
    if (xbar == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // The paths stop before the tx/rx agents: a path's receive thread
    // delivers into its agent's tunnel, which the agents' stop destroys.
    int rc = stopDataXBarFlowControlAgent(&xbar->flowControl, nullptr);
    rc |= stopVESOPhy(&xbar->phy);
    rc |= stopDataXBarTxRxAgentArray(&xbar->agents, nullptr);
    rc |= stopDataXBarConnectionAgent(&xbar->connectionAgent, nullptr);
    rc |= stopDataXBarRoutingAgent(&xbar->routing, nullptr);
    return rc == 0 ? 0 : -1;
}

int waitVESODataXBar(dataxbar* xbar)
{
    if (xbar == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // Only joins; it does not ask anything to stop, so the stop has to come from elsewhere.
    return joinVESOPhy(&xbar->phy);
}

int destroyVESODataXBar(dataxbar* xbar)
{
    if (xbar == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // The connection agent closes the paths it still has, so it goes
    // while the physical layer is there; the layer's deletion of its paths
    // unregisters them from the routing agent, which goes after it.
    int rc = destroyDataXBarConnectionAgent(&xbar->connectionAgent);
    rc |= destroyVESOPhy(&xbar->phy);
    rc |= destroyDataXBarRoutingAgent(&xbar->routing);
    rc |= destroyDataXBarFlowControlAgent(&xbar->flowControl);
    rc |= destroyDataXBarTRAgentArray(&xbar->agents);
    rc |= destroyUniqueIDArray(&xbar->subIds);
    rc |= destroyVESOServiceArray(&xbar->services);
    rc |= destroyUniqueIDArray(&xbar->anyCasts);
    rc |= destroyVESODataXBarMCastIDGroup(xbar);
    // The mutex goes last because it guards the id and group tables destroyed above it.
    rc |= destroyVESOMutex(&xbar->idsMutex);
    return rc == 0 ? 0 : -1;
}

int discardVESODataXBar(dataxbar* xbar)
{
    // Frees the record's memory alone. destroyVESODataXBar must have run on an initialised record
    // before, or what its parts hold is lost; null does nothing.
    std::free(xbar);
    return 0;
}

// ---- daemons ----

int setDataXBarTCPDaemon(dataxbar* xbar, uint32_t* address, uint16_t port)
{
    if (xbar == nullptr || address == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return setupTCPDaemon(&xbar->phy, VESOPHY_TCP_DAEMON, "TCP Daemon Process", address, port);
}

// The port is left unnamed because only the slot and the address are passed on.
int advertiseDataXBarTCPDaemon(dataxbar* xbar, uint32_t* address, uint16_t)
{
    if (xbar == nullptr || address == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return advertiseTCPDaemon(&xbar->phy, VESOPHY_TCP_DAEMON, address);
}

int setDataXBarUDPMCastDaemon(dataxbar* xbar, uint32_t* group, uint16_t port, uint32_t* interfaceAddress)
{
    if (xbar == nullptr || group == nullptr || interfaceAddress == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return setupUDPMCastDaemon(&xbar->phy, VESOPHY_UDP_MCAST_DAEMON, "UDP Signalling Daemon", group, port,
                               interfaceAddress);
}

// Accepts only the server side of TCP and a slot from 0 up to, but not including,
// VESOPHY_DAEMON_SLOTS. Neither pointer is checked here, so callers test them for null first.
static bool isTCPServerSlot(const vesocommident* ident, const xbar_daemon_arg* arg)
{
    return ident->transport == VESO_PATH_TCP && ident->role == VESO_TCP_SERVER && arg->slot >= 0 &&
           arg->slot < VESOPHY_DAEMON_SLOTS;
}

int setDataXBarDaemon(dataxbar* xbar, vesocommident* ident, xbar_daemon_arg* arg)
{
    if (xbar == nullptr || ident == nullptr || arg == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (!isTCPServerSlot(ident, arg))
        return -1;
    if (arg->task == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // A local copy, because the set-up takes a pointer to a modifiable address; the caller's ident
    // stays unchanged.
    uint32_t address = ident->localAddress;
    const int rc = setupTCPDaemon(&xbar->phy, arg->slot, arg->name, &address, ident->localPort);
    if (rc == -1)
        return -1;
    comm_daemon* d = getCommunicationDaemon(&xbar->phy, arg->slot);
    if (d == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // The task and context can be stored only now, since the daemon of the slot is looked up after
    // its set-up has succeeded.
    d->threadFunction = arg->task;
    // A daemon without a listening path gets the task but has nowhere to keep the context.
    if (d->path != nullptr)
        d->path->context = arg->context;
    return rc;
}

int advertiseDataXBarDaemon(dataxbar* xbar, vesocommident* ident, xbar_daemon_arg* arg)
{
    if (xbar == nullptr || ident == nullptr || arg == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (!isTCPServerSlot(ident, arg))
        return -1;
    uint32_t address = ident->localAddress;
    return advertiseTCPDaemon(&xbar->phy, arg->slot, &address);
}

veso_data_tunnel* registerDataXBarRoutingDaemon(dataxbar* xbar, int path)
{
    // Unlike most functions here, a bad argument gives null without a logged warning, so the
    // caller has to test the result.
    if (xbar == nullptr || path < 0)
        return nullptr;
    return registerDataXBarRoutingAgentPath(&xbar->routing, path);
}

int unregisterDataXBarRoutingDaemon(dataxbar* xbar, int path)
{
    if (xbar == nullptr || path < 0)
        return -1;
    return unregisterDataXBarRoutingAgentPath(&xbar->routing, path);
}

int bindDataXBarSource(dataxbar* xbar, uint32_t* address)
{
    if (xbar == nullptr || address == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    struct sockaddr_in source;
    std::memset(&source, 0, sizeof(source));
    // The address arrives in host order and is turned to network order here; passing one already
    // converted would swap it on little-endian machines. The other fields stay zero.
    source.sin_addr.s_addr = htonl(*address);
    return setVESOPhyServicePolicy(&xbar->phy, VESOPHY_POLICY_SOURCE, &source);
}

// ---- glue ----

// The agent is looked up and its tunnel linked under the array's lock, so
// that the agent cannot be destroyed in between; its destruction unlinks
// every path from its tunnel under the same lock. Lock order: the array's
// lock, then the physical layer's.
int linkCommunicationPathToTxRxAgent(dataxbar* xbar, int node, int path)
{
    if (xbar == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // Asked before the array's lock is taken, so the routing agent's lookup does not run under it.
    if (!hasDataXBarNeighborPath(&xbar->routing, node, path))
        return -1;
    dataxbar_tragent_array* array = &xbar->agents;
    array->agents.lock(&array->agents);
    dataxbar_txrxagent* agent = findDataXBarTxRxArrayAgentLocked(array, xbar->id, node);
    // Starts as a failure so that a missing agent and a failed link both leave through the one
    // unlock below.
    int rc = -1;
    if (agent == nullptr) {
        VESO_WARN_INVALID();
    } else {
        vesocompathlinkarg link = {&agent->tunnel, 1};
        rc = linkCommunicationPath(&xbar->phy, path, &link);
    }
    array->agents.unlock(&array->agents);
    return rc;
}

int linkCommunicationPathToConnectionAgent(dataxbar* xbar, int path)
{
    if (xbar == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // The connection agent is embedded in the record and its tunnel serves every path linked here,
    // so no agent lookup or array lock is needed, unlike the tx/rx case.
    vesocompathlinkarg link = {getDataXBarConnectionAgentDataTunnel(&xbar->connectionAgent), 0};
    return linkCommunicationPath(&xbar->phy, path, &link);
}

int addDataXBarPrematurePath(dataxbar* xbar, dataxbarprematurepath* record)
{
    if (xbar == nullptr || record == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // The record is added before the path is linked, so the agent already knows the path when
    // messages from it can reach the tunnel. A refused record leaves the path unlinked.
    const int rc = addDataXBarConnectionAgentPath(&xbar->connectionAgent, record);
    if (rc == 0)
        linkCommunicationPathToConnectionAgent(xbar, record->pathId);
    return rc;
}

int addDataXBarTxRxAgent(dataxbar* xbar, int own, int node)
{
    if (xbar == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (!hasDataXBarNeighbor(&xbar->routing, node))
        return -1;
    dataxbar_tragent_array* array = &xbar->agents;
    // Held from the lookup to the start of the new agent, so that two threads adding the same pair
    // cannot both find it absent and create it twice.
    array->agents.lock(&array->agents);
    int rc = 0;
    if (locateDataXBarTxRxArrayAgent(array, own, node) < 0) {
        dataxbar_txrxagent* agent = createDataXBarTxRxArrayAgent(array, own, node);
        dataxbar_txrxagent_initarg init = {xbar->id, node, xbar};
        if (agent == nullptr) {
            rc = -1;
        } else if (initDataXBarTxRxAgent(agent, &init) != 0) {
            // Gives the slot back, so that a half-made agent is not found under this pair and a
            // later call can try again.
            array->agents.release(&array->agents, agent->id);
            rc = -1;
        } else {
            startDataXBarTxRxAgent(agent, nullptr);
            rc = 1;
        }
    }
    array->agents.unlock(&array->agents);
    return rc;
}

bool dataXBarKeepsTxRxAgent(dataxbar* xbar, int node)
{
    // findDataXBarRoute gives 0 when it finds a route, and it is asked only if the node is a
    // neighbour. A neighbour that has lost its last route therefore no longer keeps its agent.
    return hasDataXBarNeighbor(&xbar->routing, node) && findDataXBarRoute(&xbar->routing, node, nullptr) == 0;
}

int delDataXBarTxRxAgent(dataxbar* xbar, int own, int node)
{
    if (xbar == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    const int id = locateDataXBarTxRxArrayAgent(&xbar->agents, own, node);
    // An agent that does not exist and one that must stay both give -1, so the caller cannot tell
    // them apart by the result.
    if (id < 0 || dataXBarKeepsTxRxAgent(xbar, node))
        return -1;
    return delDataXBarArrayTxRxAgent(&xbar->agents, id);
}

dataxbar_txrxagent* findDataXBarTxRxAgent(dataxbar* xbar, int own, int node)
{
    if (xbar == nullptr)
        return nullptr;
    dataxbar_tragent_array* array = &xbar->agents;
    // The lock covers only the search and is released before the return. A caller that goes on to
    // use the agent must hold the array's lock around both this call and that use.
    array->agents.lock(&array->agents);
    dataxbar_txrxagent* agent = findDataXBarTxRxArrayAgentLocked(array, own, node);
    array->agents.unlock(&array->agents);
    return agent;
}
