// The peer core-service agent's own operations: its life under the names
// of service 2, the two address stamps and the send on its flow, and the
// plug-in row's send and controller lookup.
//
// The outgoing stamp works on a copy of the 32-byte header, so a header it
// cannot read or write leaves the message as it was.
#include "VESOCSCoreServiceAgent.h"

#include "CSLog.h"
#include "VESOCSServingAgent.h"
#include "VESOCommunicationPath.h"
#include "VESOInterServiceProtocol.h"

#include <cstring>

int initCSCoreServiceAgent(veso_corepatdataservice_agt* agent, veso_corepatdataservice_agt_initarg* arg)
{
    return initCorePatientDataServiceAgent(agent, arg);
}

int destroyCSCoreServiceAgent(veso_corepatdataservice_agt* agent)
{
    return destroyCorePatientDataServiceAgent(agent);
}

int runCSCoreServiceAgent(veso_corepatdataservice_agt* agent)
{
    return runCorePatientDataServiceAgent(agent);
}

int startCSCoreServiceAgent(veso_corepatdataservice_agt* agent, void* argument)
{
    return startCorePatientDataServiceAgent(agent, argument);
}

int stopCSCoreServiceAgent(veso_corepatdataservice_agt* agent, void* argument)
{
    return stopCorePatientDataServiceAgent(agent, argument);
}

veso_core_service* getCSCoreServiceAgentCoreService(veso_corepatdataservice_agt* agent)
{
    return getCorePDSAgentCoreService(agent);
}

int getCSCoreServiceAgentPatientReference(veso_corepatdataservice_agt* agent)
{
    return getCorePDSAgentPatientReference(agent);
}

int actCSCoreServiceAgentCheckIncomingMessageAddr(veso_corepatdataservice_agt* agent, proto_msg_txrxarg* message)
{
    VESO_REQUIRE(agent != nullptr && message != nullptr && message->buffer != nullptr);
    message->address.dst_link = getCSServiceAgentServiceHandle(&agent->base);
    return 0;
}

int actCSCoreServiceAgentCheckOutgoingMessageAddr(veso_corepatdataservice_agt* agent, int mode,
                                                  proto_msg_txrxarg* message, const interservice_msgaddr* address)
{
    VESO_REQUIRE(mode >= 0 && agent != nullptr && message != nullptr && message->buffer != nullptr);
    veso_protocol_agent* xservice = getCorePDSXServiceProtocolAgent(agent);
    VESO_REQUIRE(xservice != nullptr);
    if (message->length < VESO_XSERVICE_HEADER_SIZE)
        return -1;
    char header[VESO_XSERVICE_HEADER_SIZE];
    std::memcpy(header, message->buffer, sizeof(header));
    if (protoXServiceHeaderToHost(header, mode) != 0)
        return -1;
    if (address != nullptr && setXServiceMessageAddress(xservice, header, address) != 0)
        return -1;
    interservice_msgaddr stamped;
    if (getXServiceMessageAddress(xservice, header, &stamped) != 0)
        return -1;
    stamped.src_link = getCSServiceAgentServiceHandle(&agent->base);
    const int result = setXServiceMessageAddress(xservice, header, &stamped);
    if (result != 0 || protoXServiceHeaderToNetwork(header, mode) != 0)
        return -1;
    std::memcpy(message->buffer, header, sizeof(header));
    return result;
}

int sendCSCoreServiceAgentData(veso_corepatdataservice_agt* agent, int mode, proto_msg_txrxarg* message)
{
    VESO_REQUIRE(agent != nullptr && agent->send != nullptr && message != nullptr && message->buffer != nullptr);
    if (message->length <= 0)
        return 0;
    vesocompathtxrxarg out;
    if (msgArgToCommPathTxRxArg(&out, message) != 0)
        return -1;
    return agent->send(agent, 1, mode, &out);
}

// A decline on the time thread may end the agent at any moment: the send
// holds it, and only an agent that serves is sent to.
// Lock order: the agent's send lock, then the cross bar's locks the send
// takes; the agent table's mutex is not held across the send.
int sendCSCoreServicePluginData(veso_service_provider* provider, int slot, int mode, proto_msg_txrxarg* message)
{
    VESO_REQUIRE(provider != nullptr);
    auto* agent = holdServingCSAgent<veso_corepatdataservice_agt>(provider, slot);
    if (agent == nullptr)
        return -1;
    const int result = sendCSCoreServiceAgentData(agent, mode, message);
    unlockFromRead(&agent->sends);
    return result;
}

// Called under the patient's read lock, which keeps the agent's controller
// from its patient's removal; the agent is looked at only while it serves,
// under the agent table's mutex, so that a decline cannot be ending it
// meanwhile (the decline takes it out of service under that mutex first).
void* getCSCoreServicePluginPDC(veso_service_provider* provider, int slot, int patientId)
{
    if (provider == nullptr || provider->agents.get == nullptr || patientId == VESO_NO_PATIENT)
        return nullptr;
    lockVESOMutex(&provider->mutex);
    auto* agent = static_cast<veso_corepatdataservice_agt*>(getServiceProviderAgent(provider, slot));
    app_patdataservice_datacontroller* controller = nullptr;
    if (agent != nullptr && agent->serving == 1 && getCorePDSAgentPatientReference(agent) == patientId)
        controller = getCorePatientDataServiceAgentPDC(agent);
    unlockVESOMutex(&provider->mutex);
    return controller;
}
