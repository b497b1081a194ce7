// The Orlena passive component: each of its 99 inputs is copied to the
// output at the same position; the last output, the delivery mode, gets
// its starting value at init and is never written again. Destroy clears
// every output, so the boards see zeros.
#include "VESOOrlenaControl.h"
#include "VESOSEComponentPassThrough.h"

namespace {

// The component's static identity record, copied whole into every component of this kind.
constexpr const se_ctrl_component_identity& myident = *findSEComponentIdentity(0x402);
const se_component_kind kOrlenaPassiveKind = {&myident, ORLENA_PASSIVE_INPUTS, ORLENA_PASSIVE_OUTPUTS,
                                              OrlenaPassiveControlInputNotification, true};

} // namespace

se_ctrl_component* createOrlenaPassiveControlComponent()
{
    return createSEComponentRecord(initOrlenaPassiveControlComponent, destroyOrlenaPassiveControlComponent, nullptr);
}

int initOrlenaPassiveControlComponent(se_ctrl_component* c, veso_simulation_engine* engine)
{
    if (initSEComponentPlugin(c, engine, &kOrlenaPassiveKind) != 0)
        return -1;
    if (addSEComponentAliasTable(c, OrlenaPassiveControlInputAliases, ORLENA_PASSIVE_INPUTS, false,
                                 "Error adding an input for OrlenaPassiveControl: ") != 0 ||
        addSEComponentAliasTable(c, OrlenaPassiveControlOutputAliases, ORLENA_PASSIVE_OUTPUTS, true,
                                 "Error adding an output for OrlenaPassiveControl: ") != 0)
        return -1;
    setControlComponentParameterValue(c, "HW_DELIVERY_MODE", 6.0f);
    return 0;
}

int OrlenaPassiveControlInputNotification(void* plugin, int position, int sepid, float value)
{
    return passThroughControlInputNotification(plugin, position, sepid, value);
}

int destroyOrlenaPassiveControlComponent(se_ctrl_component* c)
{
    return destroySEComponentPlugin(c, true);
}
