// A component's events to the core service, built by the simulation
// protocol and sent through the engine's gateway, which the engine installs
// in vesoSECoreServiceSend.
#include "VESOSEComponentEvents.h"

#include "CSLog.h"
#include "VESOSimEventMessages.h"

// Carries component events to the core service through two function pointers that start out null.
// sendSEComponentGenericEvent builds a message in a local buffer and hands it to
// sendSEComponentCoreServiceEvent, which addresses it and calls the send pointer. Components with
// a message already built can enter at that second step.
int (*vesoSECoreServiceSend)(veso_simulation_engine* engine, proto_msg_txrxarg* message, int mode) = nullptr;
veso_protocol_agent* (*vesoSECoreServiceAgent)(veso_simulation_engine* engine) = nullptr;

veso_protocol_agent* getSEComponentEventAgent(se_ctrl_component* component)
{
    return vesoSECoreServiceAgent == nullptr || component == nullptr ? nullptr
                                                                     : vesoSECoreServiceAgent(component->engine);
}

int sendSEComponentGenericEvent(se_ctrl_component* component, int command, int a, int b)
{
    // The patient supplies both references in the payload, so a component without one is turned
    // away before anything is built, and without a log line.
    if (component == nullptr || component->plugin.patient == nullptr)
        return -1;
    veso_simulationengine_patient* patient = component->plugin.patient;
    int32_t words[2] = {a, b};
    sim_evt_arg arg = {getSEPatientReference(patient), getSEPatientCoreServicePatient(patient), words};
    char buffer[VESO_PROTOCOL_MESSAGE_BUFFER];
    int size = sizeof buffer;
    int mode = 0;
    int length = m_g_evt_genericsimulatorevent(getSEComponentEventAgent(component), &mode, &arg, buffer, &size,
                                               static_cast<VESOSimulationEventCommand>(command));
    // A negative length is the builder's error code; it is logged here and the caller sees only
    // -1.
    if (length < 0) {
        VESO_LOG(ERROR) << "Error m_g_evt_genericsimulatorevent: " << length;
        return -1;
    }
    return sendSEComponentCoreServiceEvent(component, buffer, length);
}

int sendSEComponentCoreServiceEvent(se_ctrl_component* component, char* buffer, int length)
{
    // The message points at the caller's buffer instead of copying it, so the buffer must stay
    // valid throughout the send.
    proto_msg_txrxarg message = {};
    message.buffer = buffer;
    message.length = length;
    message.address = {0x10000000, -1, -1, 0x10000000, -1, -1};
    // A send pointer that is not installed counts as a failed send, so it is logged like any
    // other. Results of 0 or more are all reported as 0.
    int rc = vesoSECoreServiceSend == nullptr ? -1 : vesoSECoreServiceSend(component->engine, &message, 0);
    if (rc < 0) {
        VESO_LOG(ERROR) << "Error sendSimulationEngineCoreServiceData: " << rc;
        return -1;
    }
    return 0;
}
