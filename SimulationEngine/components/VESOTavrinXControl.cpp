// The Tavrin data-exchange component. The block is made when the component
// is created, so a module that cannot reach its driver fails to build, and
// is removed when it is destroyed. The notification (component-array
// thread) writes offsets 0 to 59; the thread writes 60 to 72 and reads 68;
// each field has one writer, so no lock guards the block.
#include "VESOTavrinXControl.h"

#include "CSLog.h"
#include "VESOThread.h"

#include <cstdlib>

// Ties the driver's memory block to the life cycle of an engine component. Creation allocates the
// state and the block before the component record exists, and init then binds the aliases below,
// whose order fixes both the input positions and the block offsets. After that two paths run side
// by side: a notification pushes the inputs out to the block, and the thread polls the block and
// publishes the one output. Both reach the block through the state pointer, so they must have
// stopped before destruction.
const char* const TavrinXControlInputAliases[VESO_TAVRIN_XCTRL_INPUTS] = {
    "HW_EYELIDPOSL",
    "HW_EYEHPOSL",
    "HW_EYEVPOSL",
    "HW_EYEWIDTHL",
    "HW_EYEREDNESSL",
    "HW_EYESBRIGHT",
    "HW_EYELIDPOSR",
    "HW_EYEHPOSR",
    "HW_EYEVPOSR",
    "HW_EYEWIDTHR",
    "HW_EYEREDNESSR",
    "HW_EYESBRIGHT",
    "HW_SNDID_ACTIVE",
    "HW_SNDVOL_ACTIVE",
    "HW_SNDEN_ACTIVE",
};

// The component's static identity record, copied whole into every component of this kind.
static constexpr const se_ctrl_component_identity& myident = *findSEComponentIdentity(0x10b);
static const se_component_kind kXControlKind = {&myident, VESO_TAVRIN_XCTRL_INPUTS, 0, xControlInputNotification,
                                                false};

static tavrinxctrl_state* stateOf(se_ctrl_component* c)
{
    return static_cast<tavrinxctrl_state*>(c->state);
}

se_ctrl_component* createTavrinXControlComponent()
{
    auto* s = static_cast<tavrinxctrl_state*>(std::calloc(1, sizeof(tavrinxctrl_state)));
    if (s == nullptr)
        return nullptr;
    // A failed block creation has already cleaned up after itself, so only the state is left to
    // free.
    if (createTavrinXControlBlock(s) != 0) {
        std::free(s);
        return nullptr;
    }
    se_ctrl_component* c = createSEComponentRecord(initTavrinXControlComponent, destroyTavrinXControlComponent,
                                                   runTavrinXControlComponent);
    if (c == nullptr) {
        // The handle needed to remove the block lives inside the state, so the block goes first.
        destroyTavrinXControlBlock(s);
        std::free(s);
        return nullptr;
    }
    c->state = s;
    return c;
}

int initTavrinXControlComponent(se_ctrl_component* c, veso_simulation_engine* engine)
{
    if (initSEComponentPlugin(c, engine, &kXControlKind) != 0)
        return -1;
    for (const char* alias : TavrinXControlInputAliases)
        addSEControlComponentInputByAlias(c, alias);
    addSEControlComponentOutputByAlias(c, "HW_SNDREADY");
    return 0;
}

// Which input changed does not matter: the position, id and value are ignored and the whole input
// array is copied again.
int xControlInputNotification(void* plugin, int, int, float)
{
    auto* p = static_cast<se_ctrl_component_plugin*>(plugin);
    VESO_REQUIRE(p != nullptr && p->component != nullptr);
    tavrinxctrl_state* s = stateOf(p->component);
    float* inputs = getSEControlComponentPluginInputs(p);
    // The copy reads 15 floats without a count of its own, so a shorter input list must be stopped
    // here.
    if (s != nullptr && inputs != nullptr && p->inputSEPIDs.getSize(&p->inputSEPIDs) >= VESO_TAVRIN_XCTRL_INPUTS)
        copyTavrinXControlInputs(s, inputs);
    return 0;
}

void* runTavrinXControlComponent(void* component)
{
    auto* c = static_cast<se_ctrl_component*>(component);
    if (c == nullptr || stateOf(c) == nullptr)
        return nullptr;
    tavrinxctrl_state* s = stateOf(c);
    se_ctrl_component_plugin* p = &c->plugin;
    float* outputs = getSEControlComponentPluginOutputs(p);
    if (outputs == nullptr || p->outputSEPIDs.getSize(&p->outputSEPIDs) < 1)
        return nullptr;
    // The flag is tested once per cycle, so a stop is noticed only after the current 100 ms sleep.
    while (seCtrlComponentRunningOf(c).load(std::memory_order_relaxed) == 1) {
        if (s->block != nullptr) {
            bool paused = p->patient != nullptr && getSEPatientState(p->patient) == VESO_SIMSTATE_PAUSED;
            // A pause lowers the running flag but the heartbeat is still stamped, so the two
            // signals stay independent.
            float ready = cycleTavrinXControlBlock(s, paused);
            // Only a change is published: 0, 1, 1 gives one update, at the first 1. A NaN would
            // differ from itself in every cycle, but the read has already turned it into 0.
            if (ready != seCtrlValue(outputs, 0)) {
                std::atomic_ref<float>(outputs[0]).store(ready, std::memory_order_relaxed);
                processSEControlComponentPluginOutputs(p);
            }
        }
        vesoUSleep(VESO_TAVRIN_XCTRL_CYCLE_US);
    }
    return nullptr;
}

int destroyTavrinXControlComponent(se_ctrl_component* c)
{
    VESO_REQUIRE(c != nullptr);
    int rc = 0;
    if (tavrinxctrl_state* s = stateOf(c)) {
        rc = destroyTavrinXControlBlock(s);
        // The state is freed even when removing the block failed; rc keeps that result for the
        // caller.
        std::free(s);
        c->state = nullptr;
    }
    return rc | destroySEComponentPlugin(c, false);
}
