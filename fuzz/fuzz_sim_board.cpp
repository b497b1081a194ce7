// Fuzz target: a board's data commands as its simulator data controller
// takes them: a board's simulation tree whose subscribe, publish, update,
// unsubscribe and unpublish rows run the controller's actions on a
// controller of a real engine patient with every engine variable
// (reference 7), built once. After each message the controller runs one
// publication step and one subscription cycle, so that what the message
// left in the controller is read as the owner's thread reads it. The
// input is a mode byte and a message, as for the protocol targets.
#include "FuzzProtocol.h"
#include "VESOSimDataMessages.h"
#include "VESOSimulationEngineDataIdentifier.h"
#include "VESOSimulationProtocol.h"
#include "VESOSimulatorDataController.h"

#include <cstdlib>
#include <vector>

namespace {

constexpr int kReference = 7;

veso_protocol_agent tree;
veso_simulationengine_patient patient;
se_simdataservice_datacontroller controller;
int tick = 0;
int engineStandIn = 0; // the engine patient needs an owner; nothing reaches it

const veso_protocmd_action kActions[] = {
    {VESO_SIM_CMD_SUBSCRIBE, actSimulatorDataControllerSubscribeSimulator},
    {VESO_SIM_CMD_PUBLISH, actSimulatorDataControllerPublishSimulator},
    {VESO_SIM_CMD_UPDATE, actSimulatorDataControllerUpdateSimulator},
    {VESO_SIM_CMD_UNSUBSCRIBE, actSimulatorDataControllerUnsubscribeSimulator},
    {VESO_SIM_CMD_UNPUBLISH, actSimulatorDataControllerUnpublishSimulator},
};

int build()
{
    if (setupSEVariableIdentifiers() != 0 || setupSEVariableBasicUnit() != 0)
        return -1;
    sepatient_initarg arg{};
    arg.id[1] = kReference;
    arg.capacity = -1;
    arg.engine = reinterpret_cast<veso_simulation_engine*>(&engineStandIn);
    if (initVESOSimulationEnginePatient(&patient, &arg) != 0)
        return -1;
    for (int i = 0; i < VESO_SEVARIABLE_UNITS; i++)
        addSimulationEnginePatientDataInfo(&patient, &veso_sevariable_basicunit[i]);
    schedtimer* timer = getTimerByIndex(&patient.scheduler, VESO_SEP_DATACONTROLLER_TIMER);
    se_simdata_ctrl_initarg init = {1, kReference, timer->period, timer, &patient, nullptr, nullptr};
    if (initSimulatorDataController(&controller, &init) != 0)
        return -1;
    if (initVESOSimProtocolAgent(&tree, &controller) != 0)
        return -1;
    veso_protocol_agent* data = getProtocolAgentSubProtocol(&tree, VESO_SIM_SUBPROTOCOL_DATA);
    return data != nullptr ? setProtocolAgentCommandAction(data, (int)std::size(kActions), kActions) : -1;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    silenceVESOLogs();
    // A target that could not build its controller would fuzz nothing.
    if (build() != 0)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // As the board agent dispatches: from a buffer with room for a whole
    // reply behind the headers, which subscribe and publish write in place.
    // (The decoders' reads are held to the message by the sim_protocol
    // target, whose blocks are exactly the message.)
    std::vector<char> buffer(data + 1, data + size);
    const int32_t length = (int32_t)buffer.size();
    buffer.resize(buffer.size() + VESO_PROTOCOL_MESSAGE_BUFFER);
    proto_msg_txrxarg arg = {};
    arg.buffer = buffer.data();
    arg.length = length;
    translateProtocolAgent(&tree, &arg, data[0] % 8);
    tick += 10;
    processSEDataControllerPublication(&controller, tick);
    processSEDataControllerSubscription(&controller, tick);
    return 0;
}
