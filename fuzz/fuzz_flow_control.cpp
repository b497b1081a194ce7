// Fuzz target: the flow-control messages as the cross bar's incoming
// thread applies them. A cross bar X, initialised but not started, knows a
// peer P and a second neighbour as neighbours, has an application service
// that takes every flow, a client flow and a flow to P waiting for its
// confirm. Each record of the input goes the incoming thread's way: the
// arrival read from its flow header, the header converted, the message
// handed to the dispatch. Afterwards every flow is deleted, so that each
// input starts from the same tables.
#include "FuzzFlowControl.h"
#include "FuzzSupport.h"
#include "VESODataXBar.h"
#include "VESOService.h"

#include <cstdlib>
#include <cstring>

namespace {

dataxbar xbar;
veso_service_provider provider;
veso_data_tunnel serviceTunnel;
int nextSlot = 1;

int require(veso_service_provider*, veso_service_applicant*, void* request)
{
    int32_t words[4];
    std::memcpy(words, request, sizeof(words));
    const int slot = nextSlot++ & 0x7FFF;
    xbar_flowuplink_arg link = {makeVESOServiceHandle(words[0], slot), &serviceTunnel};
    linkDataXBarFlowTerminal(&xbar, words[2], &link);
    return slot;
}

int decline(veso_service_provider*, veso_service_applicant*, void*)
{
    return 0;
}

int build()
{
    vesodataxbarinitarg arg;
    std::memset(&arg, 0, sizeof(arg));
    arg.id = kFuzzXBar;
    arg.type = VESO_XBAR_TYPE_CORE_SERVER;
    std::strcpy(arg.name, "Fuzzed cross bar");
    arg.ownAddress = 0x7F000001;
    if (initVESODataXBar(&xbar, &arg) != 0)
        return -1;
    veso_service_provider_initarg service;
    std::memset(&service, 0, sizeof(service));
    service.serviceId = DATAXBAR_CLIENT_SERVICE;
    service.secondWord = -1;
    std::strcpy(service.name, "Fuzz Application Service");
    service.agentRecordSize = 4;
    if (initServiceProvider(&provider, &service) != 0)
        return -1;
    provider.require = require;
    provider.decline = decline;
    veso_data_tunnel_initarg tunnel = {0, 0, 0, 0, VESO_TUNNEL_BOTH_DIRECTIONS, VESO_TUNNEL_NO_WAIT, 0, 0};
    if (initCommunicationDataTunnel(&serviceTunnel, &tunnel) != 0 ||
        registerVESODataXBarService(&xbar, DATAXBAR_CLIENT_SERVICE, &provider) != DATAXBAR_CLIENT_SERVICE)
        return -1;
    if (addDataXBarNeighbor(&xbar.routing, kFuzzPeer, VESO_XBAR_TYPE_CORE_SERVER, kFuzzPeerPath) != 1 ||
        addDataXBarNeighbor(&xbar.routing, kFuzzOtherPeer, VESO_XBAR_TYPE_CORE_SERVER, kFuzzOtherPeerPath) != 1)
        return -1;
    return 0;
}

// The client flow and the opener's flow, as each input finds them.
void setUpFlows()
{
    dataxbarflowcontrol* fc = &xbar.flowControl;
    const int client = addDataXBarFlow(fc, kFuzzClient, -1, -1);
    uint8_t on = 1;
    setDataXBarFlowPolicy(fc, client, DATAXBAR_POLICY_CLIENT, &on);
    const int opener = addDataXBarFlow(fc, kFuzzPeer, -1, -1);
    updateDataXBarFlowState(fc, opener, DATAXBAR_FLOW_REQUEST_SENT);
}

// Every flow goes with its connection, every negotiating record on its
// own; a flow, connection or record left over is a finding.
void deleteFlows()
{
    dataxbarflowcontrol* fc = &xbar.flowControl;
    DataXBarFlowTableLock lock(fc);
    for (int id = 0; id < fc->connections.getSize(&fc->connections); id++) {
        dataxbar_connection* c = getDataXBarConnection(fc, id);
        std::vector<int32_t> flows;
        for (int i = 0; c != nullptr && i < c->flows.getSize(&c->flows); i++) {
            int32_t flow;
            std::memcpy(&flow, c->flows.getAtIndex(&c->flows, i), sizeof(flow));
            flows.push_back(flow);
        }
        for (int32_t flow : flows)
            delDataXBarFlow(fc, flow);
    }
    for (int id = 0; id < fc->negotiating.getSize(&fc->negotiating); id++) {
        DataXBarNegotiatingFlow* n = (DataXBarNegotiatingFlow*)fc->negotiating.get(&fc->negotiating, id);
        if (n != nullptr)
            delDataXBarNegotiatingFlow(fc, n->flow);
    }
    // The key indexes hold one key for each record in use; counting them
    // is cheaper than walking the ids.
    for (vesorcarray* table : {&fc->flows, &fc->connections, &fc->negotiating})
        if (table->keys.getSize(&table->keys) != 0)
            std::abort();
}

void apply(const uint8_t* data, size_t size)
{
    if (size < sizeof(dataxbar_flow_header))
        return;
    // Taken into a buffer of the incoming thread's size, as the take does.
    std::vector<char> buffer(DATAXBAR_FC_BUFFER_SIZE);
    std::memcpy(buffer.data(), data, size);
    vesocompathtxrxarg arg = {nullptr, buffer.data(), (int32_t)size};
    dataxbar_flow_header h;
    std::memcpy(&h, buffer.data(), sizeof(h));
    const dataxbar_fc_arrival from = {(int32_t)h.sourceNode, h.pathId};
    if (convertDataXBarFlowHeader(&arg) < 0)
        return;
    // The converted message in a block of exactly its size.
    std::vector<char> converted = exactBlock((const uint8_t*)buffer.data(), (size_t)arg.length);
    handleDataXBarFlowControlMsg(&xbar.flowControl, &from, converted.data(), (int)converted.size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    silenceVESOLogs();
    return build() == 0 ? 0 : (std::abort(), 0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setUpFlows();
    size_t at = 0;
    while (at + 2 <= size) {
        const size_t length = (size_t)data[at] << 8 | data[at + 1];
        at += 2;
        if (length > size - at || length > (size_t)DATAXBAR_FC_TAKE_CAPACITY)
            break;
        apply(data + at, length);
        at += length;
    }
    deleteFlows();
    return 0;
}
