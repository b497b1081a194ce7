// The pass-through component "YKD Controls": created and registered by the
// shared pattern with its two alias tables; its notification writes a
// changed input at once to the output of the same position, whatever engine
// variable it is. No private state and no thread.
#include "VESOYKDControl.h"

#include "VESOSEComponentPattern.h"

namespace {

// The component's static identity record, copied whole into every component of this kind.
constexpr const se_ctrl_component_identity& myident = *findSEComponentIdentity(0x201);
const se_component_kind kYKDControlKind = {&myident, VESO_YKDCONTROL_INPUTS, VESO_YKDCONTROL_OUTPUTS,
                                           YKDControlInputNotification, false};

} // namespace

se_ctrl_component* createYKDControlComponent()
{
    return createSEComponentRecord(initYKDControlComponent, destroyYKDControlComponent, nullptr);
}

int initYKDControlComponent(se_ctrl_component* c, veso_simulation_engine* engine)
{
    if (initSEComponentPlugin(c, engine, &kYKDControlKind) != 0)
        return -1;
    if (addSEComponentAliasTable(c, YKDControlInputAliases, VESO_YKDCONTROL_INPUTS, false,
                                 "Error adding an input for YKDControl: ") != 0 ||
        addSEComponentAliasTable(c, YKDControlOutputAliases, VESO_YKDCONTROL_OUTPUTS, true,
                                 "Error adding an output for YKDControl: ") != 0)
        return -1;
    setControlComponentParameterValue(c, "HW_SNDID_HR_FETAL", 1.0f);
    return 0;
}

int destroyYKDControlComponent(se_ctrl_component* c)
{
    return destroySEComponentPlugin(c, true);
}

int YKDControlInputNotification(void* plugin, int index, int sepid, float value)
{
    (void)sepid;
    // An index beyond the outputs is refused by the output write (-1).
    return doSEControlComponentPluginOutput(static_cast<se_ctrl_component_plugin*>(plugin), index, VESO_SEPID_NONE,
                                            value);
}
