// The flow-control messages: request, confirm, removal and alive, built for
// a flow and sent straight to the next hop's tx/rx agent, and the handlers
// that the incoming thread runs by the body's kind. Bodies are 32-bit words
// in host order here; grouping mode 2 makes them big-endian on the wire.
//
// Every message must come from the node it names: a cross bar's message
// from the neighbour whose path it arrived on, a client's from the sub id
// whose flow it names. Every handler then checks that the message fits its
// flow: a peer's request names its own cross bar as the flow's remote
// node, and a client's messages only reach its own flow. A client flow may
// require the application service alone, and only once: a flow that has
// its service is answered with itself again, so that one connection takes
// one agent however many requests it sends.
#include "VESODataXBarFlowControl.h"

#include "CSLog.h"
#include "VESODataXBar.h"
#include "VESODataXBarAdmission.h"

#include <atomic>
#include <cstring>

namespace {

constexpr int kGroupingMode = 2;

int32_t word(const char* body, int index)
{
    int32_t w;
    std::memcpy(&w, body + 4 * index, sizeof(w));
    return w;
}

// The remote node of the flow's connection, or -1 (0 is never a node).
int remoteOf(dataxbarflowcontrol* fc, dataxbarflow* f)
{
    dataxbar_connection* c = getDataXBarConnection(fc, f->connection);
    return c == nullptr ? -1 : c->remote;
}

// Builds {data header, body} and sends it; 0 or -1.
int sendBody(dataxbarflowcontrol* fc, int flow, const int32_t* body, int words)
{
    char buffer[DATAXBAR_FC_BUFFER_SIZE];
    const dataxbar_data_header header = {flow, kGroupingMode, 0, {0, 0, 0}, DATAXBAR_FLOW_CONTROL};
    std::memcpy(buffer, &header, sizeof(header));
    std::memcpy(buffer + sizeof(header), body, sizeof(int32_t) * (size_t)words);
    vesocompathtxrxarg arg = {nullptr, buffer, (int)sizeof(header) + 4 * words};
    return sendDataXBarFlowControlMsg(fc, &arg) == -1 ? -1 : 0;
}

} // namespace

int sendDataXBarFlowControlMsg(dataxbarflowcontrol* fc, vesocompathtxrxarg* arg)
{
    if (fc == nullptr || arg == nullptr || arg->buffer == nullptr || arg->length < (int)sizeof(dataxbar_data_header)) {
        VESO_WARN_INVALID();
        return -1;
    }
    int32_t flow;
    std::memcpy(&flow, arg->buffer, sizeof(flow));
    if (flow < 0)
        return -1;
    {
        DataXBarFlowTableLock lock(fc);
        if (getDataXBarFlow(fc, flow) == nullptr) {
            VESO_WARN_INVALID();
            return -1;
        }
        arg->peer = nullptr;
        if (buildDataXBarFlowHeader(fc, arg, DATAXBAR_FC_BUFFER_SIZE) < 0)
            return -1;
    }
    dataxbar_flow_header h;
    std::memcpy(&h, arg->buffer, sizeof(h));
    h.destinationFlow = (uint32_t)-1;
    h.kind = DATAXBAR_FLOW_CONTROL;
    std::memcpy(arg->buffer, &h, sizeof(h));
    // A route without an agent for its next hop is a failed send: the
    // sender hears of it rather than taking it for success.
    return routeDataXBarFlowMessage(fc, flow, arg);
}

int sendDataXBarFlowControlFlowReq(dataxbarflowcontrol* fc, int flow)
{
    if (fc == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    vesocrosstable route;
    if (selDataXBarFlowRoute(fc, flow, &route) != 0)
        return -1;
    int32_t body[5];
    {
        DataXBarFlowTableLock lock(fc);
        dataxbarflow* f = getDataXBarFlow(fc, flow);
        if (f == nullptr) {
            VESO_WARN_INVALID();
            return -1;
        }
        const int32_t service = (f->flags & DATAXBAR_POLICY_SERVICE) != 0 ? f->service : -1;
        const int32_t words[5] = {DATAXBAR_FC_REQUEST, fc->id, flow, f->destination, service};
        std::memcpy(body, words, sizeof(body));
    }
    return sendBody(fc, flow, body, 5);
}

int sendDataXBarFlowControlReqConfirm(dataxbarflowcontrol* fc, int flow, int requesterFlow)
{
    if (fc == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    int32_t body[7];
    {
        DataXBarFlowTableLock lock(fc);
        dataxbarflow* f = getDataXBarFlow(fc, flow);
        if (f == nullptr) {
            VESO_WARN_INVALID();
            return -1;
        }
        const int32_t requester = requesterFlow == -1 ? f->remoteFlow : requesterFlow;
        const int32_t words[7] = {DATAXBAR_FC_CONFIRM, fc->id, flow, f->destination, remoteOf(fc, f), requester,
                                  f->peerDestination};
        std::memcpy(body, words, sizeof(body));
    }
    return sendBody(fc, flow, body, 7);
}

// The body of a removal or alive message: 5 words, 0 for an empty alive
// body, -1 when the flow cannot say it.
static int endBody(dataxbarflowcontrol* fc, int flow, int32_t kind, int32_t* body)
{
    vesocrosstable route;
    if (selDataXBarFlowRoute(fc, flow, &route) != 0)
        return -1;
    DataXBarFlowTableLock lock(fc);
    dataxbarflow* f = getDataXBarFlow(fc, flow);
    if (f == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    const int remote = remoteOf(fc, f);
    if (remote == -1)
        return -1;
    if (kind == DATAXBAR_FC_REMOVAL && f->remoteFlow == -1)
        return -1;
    if (kind == DATAXBAR_FC_ALIVE &&
        ((f->flags & DATAXBAR_POLICY_VALID) == 0 ||
         (f->remoteFlow == -1 && (f->flags & DATAXBAR_POLICY_CLIENT) == 0)))
        return 0;
    const int32_t words[5] = {kind, fc->id, flow, remote, f->remoteFlow};
    std::memcpy(body, words, sizeof(words));
    return 5;
}

int sendDataXBarFlowControlFlowRemovalReq(dataxbarflowcontrol* fc, int flow)
{
    if (fc == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    int32_t body[5];
    const int words = endBody(fc, flow, DATAXBAR_FC_REMOVAL, body);
    return words < 0 ? -1 : sendBody(fc, flow, body, words);
}

int sendDataXBarFlowControlFlowAliveAck(dataxbarflowcontrol* fc, int flow)
{
    if (fc == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    int32_t body[5];
    const int words = endBody(fc, flow, DATAXBAR_FC_ALIVE, body);
    return words < 0 ? -1 : sendBody(fc, flow, body, words);
}

// The remote address of the message the handling thread has in hand: the
// peer's request names no flow of ours, so its flow is made by the action.
static thread_local uint32_t arrivalAddress = 0;

// Requires the request's service for the flow and confirms it; mutex 1
// held. A client's flow passes the client port's admission first, which
// may make a place for it; a flow whose require finds the agents all taken
// by flows on their way out waits for one too. The time thread asks again
// for the service of a flow that waits.
static int serveFlowRequest(dataxbarflowcontrol* fc, int flow, int32_t sourceFlow, int32_t destination)
{
    dataxbarflow* f = getDataXBarFlow(fc, flow);
    const bool client = (f->flags & DATAXBAR_POLICY_CLIENT) != 0;
    const bool admitted = !client || admitDataXBarServedClient(fc, flow);
    if (!admitted || requireVESODataXBarService(fc->xbar, f->service, flow) == -1) {
        // A client's flow given a place, or one admitted while the agents
        // are on their way out, waits, its request kept for the confirm.
        f = getDataXBarFlow(fc, flow);
        if (f != nullptr && client && (admitted || f->placeGiven != 0)) {
            f->placeGiven = 1;
            setDataXBarFlowDestination(fc, flow, sourceFlow, destination);
        }
        return -1;
    }
    f->placeGiven = 0;
    const int sent = sendDataXBarFlowControlReqConfirm(fc, flow, sourceFlow);
    setDataXBarFlowDestination(fc, flow, sourceFlow, destination);
    return updateDataXBarFlowState(fc, flow, sent != -1 ? DATAXBAR_FLOW_CONFIRM_SENT : DATAXBAR_FLOW_CONFIRM_DUE);
}

int serveDataXBarGivenPlace(dataxbarflowcontrol* fc, int flow)
{
    DataXBarFlowTableLock lock(fc);
    const dataxbarflow* f = getDataXBarFlow(fc, flow);
    if (f == nullptr || f->placeGiven == 0 || f->uplink != -1)
        return -1;
    return serveFlowRequest(fc, flow, f->remoteFlow, f->peerDestination);
}

int actNegotiatingFlowGetReq(dataxbarflowcontrol* fc, int flow, char* body, int length)
{
    if (fc == nullptr || body == nullptr || length != DATAXBAR_FC_BODY_SIZE)
        return -1;
    const int32_t source = word(body, 1), sourceFlow = word(body, 2), destination = word(body, 3);
    const int32_t service = word(body, 4);
    DataXBarFlowTableLock lock(fc);
    if (flow == -1) {
        // A peer's request; the dispatch has checked that it came from the
        // neighbour it names.
        if (source <= 0 || !isDataXBarID(source) || !admitDataXBarPeerFlow(fc, source, arrivalAddress))
            return -1;
        flow = addDataXBarFlow(fc, source, -1, -1);
        if (flow < 0)
            return -1;
        dataxbarflow* made = getDataXBarFlow(fc, flow);
        made->askedByPeer = 1;
        made->remoteAddress = arrivalAddress;
    }
    dataxbarflow* f = getDataXBarFlow(fc, flow);
    if (f == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    const bool client = (f->flags & DATAXBAR_POLICY_CLIENT) != 0;
    // A client's flow belongs to its sub id and asks for the application
    // service only; a peer's names its own cross bar as the remote node.
    if (client ? (!isDataXBarSubIDOf(fc->id, remoteOf(fc, f)) || service != DATAXBAR_CLIENT_SERVICE)
               : remoteOf(fc, f) != source)
        return -1;
    if (f->uplink != -1) {
        if (f->repeatWarned == 0)
            VESO_LOG(WARNING) << "Flow " << flow << " of node 0x" << std::hex << remoteOf(fc, f) << std::dec
                              << " asked for its service again: answered with the flow it has";
        f->repeatWarned = 1;
        return sendDataXBarFlowControlReqConfirm(fc, flow, -1) == -1 ? -1 : 0;
    }
    if (f->placeGiven != 0)
        return 0; // its place is made; the time thread asks for its service
    f->flags |= DATAXBAR_POLICY_SERVICE;
    f->service = service;
    return serveFlowRequest(fc, flow, sourceFlow, destination);
}

int actNegotiatingFlowGetReqConfirm(dataxbarflowcontrol* fc, int, char* body, int length)
{
    if (fc == nullptr || body == nullptr || length != DATAXBAR_FC_CONFIRM_SIZE || word(body, 4) != fc->id)
        return -1;
    const int32_t flow = word(body, 5);
    DataXBarFlowTableLock lock(fc);
    if (getDataXBarFlowState(fc, flow) != DATAXBAR_FLOW_REQUEST_SENT) {
        VESO_WARN_INVALID();
        return -1;
    }
    dataxbarflow* f = getDataXBarFlow(fc, flow);
    if (f == nullptr || remoteOf(fc, f) == -1 || remoteOf(fc, f) != word(body, 1))
        return -1;
    setDataXBarFlowDestination(fc, flow, word(body, 2), word(body, 3));
    const int rc = updateDataXBarFlowState(fc, flow, DATAXBAR_FLOW_CONFIRMED);
    // Lock order: mutex 1, mutex 2, then the record's wake-up pair.
    lockVESOMutex(&fc->mutex2);
    const int id = locateDataXBarNegotiatingFlow(fc, flow, nullptr);
    DataXBarNegotiatingFlow* n = id < 0 ? nullptr : (DataXBarNegotiatingFlow*)fc->negotiating.get(&fc->negotiating, id);
    if (n != nullptr) {
        lockVESOCondMutexPair(&n->pair);
        n->pair.mark = DATAXBAR_FLOW_CONFIRMED;
        unlockVESOCondMutexPair(&n->pair);
        signalVESOCondMutex(&n->pair);
    }
    unlockVESOMutex(&fc->mutex2);
    return rc;
}

// The flow a removal or alive message is for, once it has matched it: the
// flow id, or -1. A client's message (header flow set) is for its own flow,
// whose remote node must be a sub id of this cross bar.
static int matchEndMessage(dataxbarflowcontrol* fc, int flow, const char* body)
{
    const int32_t target = word(body, 4) != -1 ? word(body, 4) : flow;
    if (target < 0)
        return -1;
    dataxbarflow* f = getDataXBarFlow(fc, target);
    dataxbar_connection* c = f == nullptr ? nullptr : getDataXBarConnection(fc, f->connection);
    if (c == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (flow != -1)
        return target == flow && isDataXBarSubIDOf(fc->id, c->remote) ? target : -1;
    if (c->local != word(body, 3) || c->remote != word(body, 1) || target != word(body, 4) ||
        f->remoteFlow != word(body, 2))
        return -1;
    return target;
}

int actFlowGetRemovalReq(dataxbarflowcontrol* fc, int flow, char* body, int length)
{
    if (fc == nullptr || body == nullptr || length != DATAXBAR_FC_BODY_SIZE)
        return -1;
    DataXBarFlowTableLock lock(fc);
    const int target = matchEndMessage(fc, flow, body);
    return target < 0 ? -1 : delDataXBarFlow(fc, target);
}

int actFlowGetAliveAck(dataxbarflowcontrol* fc, int flow, char* body, int length)
{
    if (fc == nullptr || body == nullptr || length != DATAXBAR_FC_BODY_SIZE)
        return -1;
    DataXBarFlowTableLock lock(fc);
    const int target = matchEndMessage(fc, flow, body);
    if (target < 0)
        return -1;
    std::atomic_ref<int32_t>(getDataXBarFlow(fc, target)->life).store(DATAXBAR_FLOW_LIFE, std::memory_order_relaxed);
    return 0;
}

typedef int (*veso_fc_agent_action)(dataxbarflowcontrol*, int, char*, int);
static const veso_fc_agent_action veso_fc_agent_actions[4] = {
    actNegotiatingFlowGetReq,
    actNegotiatingFlowGetReqConfirm,
    actFlowGetRemovalReq,
    actFlowGetAliveAck,
};

// A cross bar's message (no flow in its header) must have arrived on a path
// of the neighbour that its body names as the source; a client's message
// names the flow of the sub id it came from, which must be that flow's
// remote node.
static bool arrivedFromItsSource(dataxbarflowcontrol* fc, const dataxbar_fc_arrival* from, int flow,
                                 const char* body)
{
    if (flow == -1)
        return fc->xbar != nullptr && hasDataXBarNeighborPath(&fc->xbar->routing, word(body, 1), from->path) == 1;
    DataXBarFlowTableLock lock(fc);
    dataxbarflow* f = getDataXBarFlow(fc, flow);
    return f != nullptr && isDataXBarSubIDOf(fc->id, from->node) && remoteOf(fc, f) == from->node;
}

int handleDataXBarFlowControlMsg(dataxbarflowcontrol* fc, const dataxbar_fc_arrival* from, char* message,
                                 int length)
{
    if (fc == nullptr || from == nullptr || message == nullptr || length < (int)sizeof(dataxbar_data_header))
        return -1;
    dataxbar_data_header h;
    std::memcpy(&h, message, sizeof(h));
    if (h.kind != DATAXBAR_FLOW_CONTROL)
        return 0;
    const int bodyLength = length - (int)sizeof(h);
    if (bodyLength <= 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (bodyLength < 4)
        return -1;
    const int32_t kind = word(message + sizeof(h), 0);
    if (kind < 0 || kind > DATAXBAR_FC_ALIVE || bodyLength < 8 ||
        !arrivedFromItsSource(fc, from, h.flow, message + sizeof(h)))
        return -1;
    arrivalAddress = kind == DATAXBAR_FC_REQUEST && h.flow == -1 ? getDataXBarPathRemoteAddress(fc->xbar, from->path) : 0;
    return veso_fc_agent_actions[kind](fc, h.flow, message + sizeof(h), bodyLength);
}

int processFlowControlCtrlInfo(dataxbarflowcontrol* fc)
{
    if (fc == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    char buffer[DATAXBAR_FC_BUFFER_SIZE];
    for (;;) {
        // Taken in the flow-header form, whose source node and path tell
        // where the message came in, and converted here.
        vesocompathtxrxarg arg = {nullptr, buffer, DATAXBAR_FC_TAKE_CAPACITY};
        if (fc->tunnel.send(&fc->tunnel, 0, &arg) < 0 || arg.length < (int)sizeof(dataxbar_flow_header))
            return -1;
        dataxbar_flow_header h;
        std::memcpy(&h, buffer, sizeof(h));
        const dataxbar_fc_arrival from = {(int32_t)h.sourceNode, h.pathId};
        if (convertDataXBarFlowHeader(&arg) < 0 || handleDataXBarFlowControlMsg(fc, &from, buffer, arg.length) == -1)
            return -1;
        if (std::atomic_ref<uint8_t>(fc->running).load() == 0)
            return 0;
    }
}

int processDataXBarFlowAliveAcknowledge(dataxbarflowcontrol* fc)
{
    return forEachDataXBarSettledFlow(fc, sendDataXBarFlowControlFlowAliveAck);
}
