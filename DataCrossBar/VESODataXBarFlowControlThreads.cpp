// The flow-control agent's three threads: the outgoing thread that carries
// the services' messages to the tx/rx agents, the incoming thread that runs
// the flow-control messages' handlers, and the time thread with its
// negotiation cycle and its alive and ageing cycles.
#include "VESODataXBarFlowControl.h"

#include "CSLog.h"
#include "VESODataXBar.h"
#include "VESOTime.h"

#include <atomic>
#include <cstring>
#include <vector>

namespace {

std::atomic_ref<uint8_t> runningOf(dataxbarflowcontrol* fc)
{
    return std::atomic_ref<uint8_t>(fc->running);
}

std::atomic_ref<int32_t> counter(int32_t& word)
{
    return std::atomic_ref<int32_t>(word);
}

} // namespace

// ---- threads ----

int processFlowControlOutgoingInfo(dataxbarflowcontrol* fc)
{
    char buffer[DATAXBAR_FC_BUFFER_SIZE];
    while (runningOf(fc).load() != 0) {
        // Rebuilt on every pass because the field that passes the capacity in also brings the
        // taken message's length back.
        vesocompathtxrxarg arg = {nullptr, buffer, DATAXBAR_FC_TAKE_CAPACITY};
        if (fc->recv(fc, 1, &arg) < 0)
            return -1;
        // A message too short to hold a flow header is skipped, while a failed take or route ends
        // the function; the outgoing thread's loop then calls it again as long as the running flag
        // is set.
        if (arg.length < (int)sizeof(dataxbar_flow_header))
            continue;
        dataxbar_flow_header h;
        std::memcpy(&h, buffer, sizeof(h));
        if (routeDataXBarFlowMessage(fc, (int32_t)h.sourceFlow, &arg) == -1)
            return -1;
    }
    return 0;
}

void* runDataXBarFlowControlAgentIn(void* arg)
{
    dataxbarflowcontrol* fc = (dataxbarflowcontrol*)arg;
    // A refused message makes the call return -1, so the loop ignores the result and goes back for
    // the next message.
    while (runningOf(fc).load() != 0)
        processFlowControlCtrlInfo(fc);
    return nullptr;
}

void* runDataXBarFlowControlAgentOut(void* arg)
{
    dataxbarflowcontrol* fc = (dataxbarflowcontrol*)arg;
    while (runningOf(fc).load() != 0)
        processFlowControlOutgoingInfo(fc);
    return nullptr;
}

static bool stale(dataxbarflowcontrol* fc, DataXBarNegotiatingFlow* n)
{
    int past = 0;
    timepast(&n->changed, &past);
    return past >= fc->timing.negotiationWait;
}

// The mark is written under the pair's own mutex, the last in the lock order, and the waiter is
// signalled once that mutex is free.
static void signalOutcome(DataXBarNegotiatingFlow* n, int mark)
{
    lockVESOCondMutexPair(&n->pair);
    n->pair.mark = mark;
    unlockVESOCondMutexPair(&n->pair);
    signalVESOCondMutex(&n->pair);
}

// Without withFlow only the negotiation goes: the flow stays in the table and from then on counts
// as settled, so the alive and ageing cycles take it up.
static void dropNegotiation(dataxbarflowcontrol* fc, int flow, bool withFlow)
{
    delDataXBarNegotiatingFlow(fc, flow);
    if (withFlow)
        delDataXBarFlow(fc, flow);
}

int processFlowControlPeriodicInfo(dataxbarflowcontrol* fc)
{
    std::vector<int> given; // flows whose service is asked again, outside mutex 2
    {
        // Lock order: mutex 1, then mutex 2.
        DataXBarFlowTableLock lock(fc);
        lockVESOMutex(&fc->mutex2);
        const int size = fc->negotiating.getSize(&fc->negotiating);
        for (int i = 0; i < size; i++) {
            DataXBarNegotiatingFlow* n = (DataXBarNegotiatingFlow*)fc->negotiating.get(&fc->negotiating, i);
            if (n == nullptr || n->flow < 0)
                continue;
            const int flow = n->flow;
            const DataXBarFCCTRLFlowState state = n->state;
            if (stale(fc, n)) {
                // A stale request only has its waiter told of the failure. Its state is untouched,
                // so the switch below still handles it, and a due request is sent once more.
                if (state == DATAXBAR_FLOW_REQUEST_DUE || state == DATAXBAR_FLOW_REQUEST_SENT) {
                    signalOutcome(n, DATAXBAR_FLOW_FAILED);
                } else if (state != DATAXBAR_FLOW_CONFIRM_SENT && state != DATAXBAR_FLOW_OPEN) {
                    // Other unfinished negotiations, such as a confirm still due, go together with
                    // their flow. The continue keeps the switch from working on a removed entry.
                    dropNegotiation(fc, flow, true);
                    continue;
                }
            }
            switch (state) {
            // The state moves on only after a successful send, so a failed one is tried again on
            // the next cycle.
            case DATAXBAR_FLOW_REQUEST_DUE:
                if (sendDataXBarFlowControlFlowReq(fc, flow) != -1)
                    updateDataXBarFlowState(fc, flow, DATAXBAR_FLOW_REQUEST_SENT);
                break;
            case DATAXBAR_FLOW_CONFIRM_DUE:
                // Passing -1 makes the confirm name the flow's own remoteFlow as the requester.
                if (sendDataXBarFlowControlReqConfirm(fc, flow, -1) != -1)
                    updateDataXBarFlowState(fc, flow, DATAXBAR_FLOW_CONFIRM_SENT);
                break;
            case DATAXBAR_FLOW_CONFIRM_SENT:
            case DATAXBAR_FLOW_OPEN:
                dropNegotiation(fc, flow, false);
                break;
            case DATAXBAR_FLOW_FAILED:
                dropNegotiation(fc, flow, true);
                break;
            case DATAXBAR_FLOW_CREATED:
                if (const dataxbarflow* f = getDataXBarFlow(fc, flow); f != nullptr && f->placeGiven != 0)
                    given.push_back(flow);
                break;
            default:
                break;
            }
        }
        unlockVESOMutex(&fc->mutex2);
    }
    // The table lock was released in between, so the callee takes it again and rechecks the flow,
    // its placeGiven and its uplink before serving.
    for (int flow : given)
        serveDataXBarGivenPlace(fc, flow);
    int past = 0;
    timepast(&fc->lastAliveCycle, &past);
    if (past >= fc->timing.aliveCycle) {
        processDataXBarFlowAliveAcknowledge(fc);
        gettimeofday(&fc->lastAliveCycle, nullptr);
        processDataXBarFlowTTL(fc);
    }
    return 0;
}

// Runs fn under the table lock on flows that have no negotiation entry. Results are or-ed, so one
// -1 makes the total -1 without stopping the walk. Each index is looked up afresh, which lets fn
// delete the flow it is given.
int forEachDataXBarSettledFlow(dataxbarflowcontrol* fc, int (*fn)(dataxbarflowcontrol*, int))
{
    if (fc == nullptr || fn == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    DataXBarFlowTableLock lock(fc);
    int rc = 0;
    const int size = fc->flows.getSize(&fc->flows);
    for (int i = 0; i < size; i++) {
        if (getDataXBarFlow(fc, i) != nullptr && locateDataXBarNegotiatingFlow(fc, i, nullptr) < 0)
            rc |= fn(fc, i);
    }
    return rc;
}

// A flow without DATAXBAR_POLICY_KEEP loses 1 life per cycle; one with it loses 4, and only while
// it has failed sends. From a life of 6, the first is deleted on the sixth cycle, the second on
// the next one after 6 - 4 = 2, at -2, hence the test for less than 1. An alive message sets life
// back to DATAXBAR_FLOW_LIFE.
static int ageFlow(dataxbarflowcontrol* fc, int flow)
{
    dataxbarflow* f = getDataXBarFlow(fc, flow);
    auto life = counter(f->life);
    if ((f->flags & DATAXBAR_POLICY_KEEP) == 0)
        life.fetch_sub(1, std::memory_order_relaxed);
    else if (counter(f->failedSends).load(std::memory_order_relaxed) > 0)
        life.fetch_sub(4, std::memory_order_relaxed);
    if (life.load(std::memory_order_relaxed) < 1)
        delDataXBarFlow(fc, flow);
    return 0;
}

int processDataXBarFlowTTL(dataxbarflowcontrol* fc)
{
    return forEachDataXBarSettledFlow(fc, ageFlow);
}

void* runDataXBarFlowControlAgentTime(void* arg)
{
    dataxbarflowcontrol* fc = (dataxbarflowcontrol*)arg;
    while (runningOf(fc).load() != 0) {
        processFlowControlPeriodicInfo(fc);
        lockVESOCondMutexPair(&fc->sleep);
        // The mark is tested under the pair's mutex, so a wake-up marked before this point is not
        // slept through.
        if (fc->sleep.mark != VESO_TUNNEL_WOKEN)
            waitVESOCondForDuration(&fc->sleep, fc->timing.negotiationCycle);
        unlockVESOCondMutexPair(&fc->sleep);
    }
    return nullptr;
}
