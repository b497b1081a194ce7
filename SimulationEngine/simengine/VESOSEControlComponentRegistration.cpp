// Registration of the component kinds and the engine links. The kinds are
// listed by the files that define them; the two defined on this floor or
// listed nowhere else (event notification, CPR) are listed here.
#include "VESOSEControlComponentRegistration.h"

#include "VESOCPRControl.h"
#include "VESOComponentSetKinds.h"
#include "VESOEventNotificationControl.h"
#include "VESOSEComponentEvents.h"
#include "VESOSEComponentPattern.h"
#include "VESOSEControlComponentKinds.h"
#include "VESOSimulationEngine.h"
#include "VESOSimulationProtocol.h"
#include "VESOStartupComponentKinds.h"
#include "VESOTavrinComponentKinds.h"
#include "VESOTavrinSoundControl.h"
#include "VESOYKDComponentKinds.h"

namespace {

// Rows pair a component type with its create operation; registerKinds reads them like the tables
// from the other files.
const se_ctrl_component_kind kEngineKinds[] = {
    {0x004, createEventNotificationControlComponent},
    {0x205, createCPRControlComponent},
};

// Both links give null for a null engine: the first through the getter's own check, the second
// here.
const se_component_engine_links kEngineLinks = {
    [](veso_simulation_engine* engine) { return getSimulationEnginePatient(engine); },
    [](veso_simulation_engine* engine) { return engine != nullptr ? &engine->components : nullptr; },
};

// A null engine is not stopped here: the getter turns it into a null general service, which the
// send receives.
int sendToCoreService(veso_simulation_engine* engine, proto_msg_txrxarg* message, int mode)
{
    return sendSimulationEngineCoreServiceData(getSimulationEngineGeneralService(engine), message, mode);
}

veso_protocol_agent* simulationAgentOf(veso_simulation_engine* engine)
{
    // Checked before the lookup, because the root's address must not be formed from a null
    // service.
    veso_se_general_service* gs = getSimulationEngineGeneralService(engine);
    return gs != nullptr ? getProtocolAgentSubProtocol(&gs->root, VESO_SIM_PROTOCOL_ID) : nullptr;
}

template <size_t N> int registerKinds(const se_ctrl_component_kind (&kinds)[N])
{
    int result = 0;
    // A type already holding the same create operation is skipped, so a repeated start-up adds
    // nothing. A failure does not end the loop, and -1 survives later ORs (-1 | 0 = -1).
    for (const se_ctrl_component_kind& kind : kinds)
        if (findSEControlComponentKind(kind.type) != kind.create)
            result |= addSEControlComponentKind(kind.type, kind.create);
    return result;
}

} // namespace

int registerSimulationEngineControlComponents()
{
    int result = registerKinds(veso_startup_component_kinds);
    result |= registerKinds(veso_component_set_kinds);
    result |= registerKinds(veso_ykd_component_kinds);
    result |= registerKinds(veso_tavrin_component_kinds);
    result |= registerKinds(kEngineKinds);
    // Reached even when a kind above failed, so a -1 result still leaves the links and both
    // core-service hooks installed.
    setSEComponentEngineLinks(&kEngineLinks);
    vesoSECoreServiceSend = sendToCoreService;
    vesoSECoreServiceAgent = simulationAgentOf;
    return result;
}

// Passes one flag to both reporters; another component that reports pulses needs its own call
// here.
void setSimulationEnginePulseDetectReport(bool on)
{
    setEventNotificationPulseDetectReport(on);
    setTavrinSoundPulseDetectReport(on);
}
