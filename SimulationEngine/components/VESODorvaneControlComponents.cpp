// Create, init and destroy of the Dorvane set's five small components.
// None has private state or a thread. The ECG and eye components stop at
// the first alias that cannot be added; the others bind what they can.
#include "VESODorvaneControl.h"
#include "VESOSEComponentPassThrough.h"

#include <atomic>

namespace {

// Each component's static identity record, copied whole into every
// component of its kind.
namespace airway {
// The constexpr reference makes the identity lookup run at compile time, so a lookup that gave a
// null pointer would stop the build instead of failing at run time.
constexpr const se_ctrl_component_identity& myident = *findSEComponentIdentity(0x001);
}
namespace ecg {
constexpr const se_ctrl_component_identity& myident = *findSEComponentIdentity(0x003);
}
namespace eye {
constexpr const se_ctrl_component_identity& myident = *findSEComponentIdentity(0x005);
}
namespace lcwm {
constexpr const se_ctrl_component_identity& myident = *findSEComponentIdentity(0x006);
}
namespace sysmonitor {
constexpr const se_ctrl_component_identity& myident = *findSEComponentIdentity(0x00a);
}

// Input and output counts are equal because the pass-through notification copies by position: the
// input at 0, "TONGUE", goes to the output at 0, "HW_TONGUE".
const se_component_kind kAirwayKind = {&airway::myident, DORVANE_AIRWAY_VARIABLES, DORVANE_AIRWAY_VARIABLES,
                                       passThroughControlInputNotification, false};
const se_component_kind kECGKind = {&ecg::myident, DORVANE_ECG_VARIABLES, DORVANE_ECG_VARIABLES,
                                    passThroughControlInputNotification, false};
// Ten inputs feed six outputs, so plain copying by position cannot serve here. Inputs 6 to 9 have
// no output of their own; a change of "SAO2" at 6 makes the rule recompute the blink outputs at 1
// and 4 instead.
const se_component_kind kEyeKind = {&eye::myident, DORVANE_EYE_INPUTS, DORVANE_EYE_OUTPUTS,
                                    eyeControlInputNotification, false};
// Input and output positions differ in this component, so its own rule maps them: "HW_CCDEPTH" at
// input 2 becomes "PCC" at output 0 times 40, and a depth of 1.5 gives 60.
const se_component_kind kLCWMKind = {&lcwm::myident, DORVANE_LCWM_INPUTS, DORVANE_LCWM_OUTPUTS,
                                     lcwmControlInputNotification, false};
// One pass-through serves both directions, since the alias tables decide them: positions 0 to 4 go
// from board to patient, 5 to 7 from patient to board.
const se_component_kind kSysMonitorKind = {&sysmonitor::myident, DORVANE_SYSMON_VARIABLES, DORVANE_SYSMON_VARIABLES,
                                           passThroughControlInputNotification, false};

// The plugin, then every alias of both tables; the additions' results are
// not checked (the framework logs an unknown alias).
int initBindingAll(se_ctrl_component* c, veso_simulation_engine* engine, const se_component_kind* kind,
                   const char* const* inputs, int inputCount, const char* const* outputs, int outputCount)
{
    // If the plugin cannot be set up, no alias is added and init fails; this is the only failure
    // reported from here.
    if (initSEComponentPlugin(c, engine, kind) != 0)
        return -1;
    // Table order must be kept, because the notifications and their enums address the values by
    // position in these tables.
    for (int i = 0; i < inputCount; i++)
        addSEControlComponentInputByAlias(c, inputs[i]);
    for (int i = 0; i < outputCount; i++)
        addSEControlComponentOutputByAlias(c, outputs[i]);
    return 0;
}

// The plugin, then both tables, stopping at the first failure.
int initBindingTables(se_ctrl_component* c, veso_simulation_engine* engine, const se_component_kind* kind,
                      const char* const* inputs, int inputCount, const char* const* outputs, int outputCount,
                      const char* inputError, const char* outputError)
{
    // The chain short-circuits, so outputs are added only once every input was accepted. The bool
    // tells the input table (false) from the output table (true).
    if (initSEComponentPlugin(c, engine, kind) != 0 ||
        addSEComponentAliasTable(c, inputs, inputCount, false, inputError) != 0 ||
        addSEComponentAliasTable(c, outputs, outputCount, true, outputError) != 0)
        return -1;
    return 0;
}

// Shared by all five destroy functions. The flag is false here, while the Orlena components pass
// true to have their outputs cleared.
int destroyDorvaneComponent(se_ctrl_component* c)
{
    return destroySEComponentPlugin(c, false);
}

} // namespace

// The last argument is the place of a worker function; it is null because this component acts only
// when an input notification arrives.
se_ctrl_component* createAirwayControlComponent()
{
    return createSEComponentRecord(initAirwayControlComponent, destroyAirwayControlComponent, nullptr);
}

int initAirwayControlComponent(se_ctrl_component* c, veso_simulation_engine* engine)
{
    return initBindingAll(c, engine, &kAirwayKind, AirwayControlInputAliases, DORVANE_AIRWAY_VARIABLES,
                          AirwayControlOutputAliases, DORVANE_AIRWAY_VARIABLES);
}

int destroyAirwayControlComponent(se_ctrl_component* c)
{
    return destroyDorvaneComponent(c);
}

se_ctrl_component* createECGControlComponent()
{
    return createSEComponentRecord(initECGControlComponent, destroyECGControlComponent, nullptr);
}

int initECGControlComponent(se_ctrl_component* c, veso_simulation_engine* engine)
{
    return initBindingTables(c, engine, &kECGKind, ECGControlInputAliases, DORVANE_ECG_VARIABLES,
                             ECGControlOutputAliases, DORVANE_ECG_VARIABLES, "Error adding an input for ECGControl: ",
                             "Error adding an output for ECGControl: ");
}

int destroyECGControlComponent(se_ctrl_component* c)
{
    return destroyDorvaneComponent(c);
}

se_ctrl_component* createEyeControlComponent()
{
    return createSEComponentRecord(initEyeControlComponent, destroyEyeControlComponent, nullptr);
}

// "EYESBSPD" stands in the table twice on purpose, at positions 2 and 5, so that each copy reaches
// its own output. A failure on any alias, even one of the four used only for the blink decision,
// fails the whole init.
int initEyeControlComponent(se_ctrl_component* c, veso_simulation_engine* engine)
{
    return initBindingTables(c, engine, &kEyeKind, MMControlInputAliases, DORVANE_EYE_INPUTS, MMControlOutputAliases,
                             DORVANE_EYE_OUTPUTS, "Error adding an input for EyeControl: ",
                             "Error adding an output for EyeControl: ");
}

int destroyEyeControlComponent(se_ctrl_component* c)
{
    return destroyDorvaneComponent(c);
}

se_ctrl_component* createLCWMControlComponent()
{
    return createSEComponentRecord(initLCWMControlComponent, destroyLCWMControlComponent, nullptr);
}

int initLCWMControlComponent(se_ctrl_component* c, veso_simulation_engine* engine)
{
    if (initBindingAll(c, engine, &kLCWMKind, LCWMControlInputAliases, DORVANE_LCWM_INPUTS, LCWMControlOutputAliases,
                       DORVANE_LCWM_OUTPUTS) != 0)
        return -1;
    // The two board inputs get a starting value of 0 by alias, after binding. A depth of 0 also
    // means 0 for "PCC", as the rule only multiplies.
    setControlComponentParameterValue(c, "HW_CCDEPTH", 0.0f);
    setControlComponentParameterValue(c, "HW_PM", 0.0f);
    return 0;
}

int destroyLCWMControlComponent(se_ctrl_component* c)
{
    return destroyDorvaneComponent(c);
}

se_ctrl_component* createSysMonitorControlComponent()
{
    return createSEComponentRecord(initSysMonitorControlComponent, destroySysMonitorControlComponent, nullptr);
}

int initSysMonitorControlComponent(se_ctrl_component* c, veso_simulation_engine* engine)
{
    if (initBindingAll(c, engine, &kSysMonitorKind, SysMonitorControlInputAliases, DORVANE_SYSMON_VARIABLES,
                       SysMonitorControlOutputAliases, DORVANE_SYSMON_VARIABLES) != 0)
        return -1;
    // Both sides agree from the start, before any input changes.
    se_ctrl_component_plugin* p = &c->plugin;
    // The refresh has to come before the copy below, which would otherwise pass on values not yet
    // read from the engine.
    processSEControlComponentPluginInputs(p);
    float* in = getSEControlComponentPluginInputs(p);
    float* out = getSEControlComponentPluginOutputs(p);
    // Missing arrays skip only the starting copy; init still reports success.
    if (in == nullptr || out == nullptr)
        return 0;
    // Copying index to index relies on both tables pairing their aliases, such as "SPHINCTER" and
    // "HW_SPHINCTER" at 5. Relaxed atomic access keeps each float whole if another thread touches
    // it; no order between the values is needed.
    for (int i = 0; i < DORVANE_SYSMON_VARIABLES; i++)
        std::atomic_ref<float>(out[i]).store(seCtrlValue(in, i), std::memory_order_relaxed);
    // Until this call the copied values exist only in the plugin's output array.
    processSEControlComponentPluginOutputs(p);
    return 0;
}

int destroySysMonitorControlComponent(se_ctrl_component* c)
{
    return destroyDorvaneComponent(c);
}
