// The Orlena active component's computation (see VESOOrlenaControl.h).
// Its worker is the only thread that refreshes its inputs, so these run
// on values nothing else writes meanwhile.
#include "VESOOrlenaControl.h"

#include "VESOThread.h"

#include <atomic>

// The order must match the ORLENA_ACTIVE_ enum, which indexes the refreshed values.
const char* const OrlenaActiveControlInputAliases[ORLENA_ACTIVE_INPUTS] = {
    "PATIENT_TIME",
    "SNDID_BREATH_HEAD",
    "MSEIZURES",
    "VTN",
    "INTUBATION",
    "PM",
    "TIN",
};

namespace {

// The component's static identity record, copied whole into every component of this kind.
constexpr const se_ctrl_component_identity& myident = *findSEComponentIdentity(0x401);
// There is no notification function: the worker polls its inputs each cycle instead of reacting to
// changes.
const se_component_kind kOrlenaActiveKind = {&myident, ORLENA_ACTIVE_INPUTS, 1, nullptr, false};

// Relaxed order is enough because the flag only tells the worker to stop and publishes no other
// data.
bool running(se_ctrl_component* c)
{
    return seCtrlComponentRunningOf(c).load(std::memory_order_relaxed) == 1;
}

void setOutput(float* outputs, float value)
{
    std::atomic_ref<float>(outputs[0]).store(value, std::memory_order_relaxed);
}

} // namespace

// Equal times make the elapsed time of the first step 0.
void orlenaActiveStart(orlena_active_state* s, const float* inputs)
{
    s->previousTime = s->currentTime = inputs[ORLENA_ACTIVE_PATIENT_TIME];
    s->holdOff = 0.0f;
}

// While "PM" is 3 or more, every cycle sets the hold-off back to 10, so it counts from the last
// such cycle. After that, patient times of 5000 and 5250 ms take off 0.25 s, leaving 9.75. The
// last subtraction may end below 0, hence the test for 0 or less. The result is the sound input's
// own value, not a flag, and 0 when the sound must not play.
float orlenaActiveStep(orlena_active_state* s, const float* inputs)
{
    if (inputs[ORLENA_ACTIVE_PM] >= 3.0f)
        s->holdOff = ORLENA_ACTIVE_HOLDOFF;
    else if (s->holdOff > 0.0f)
        s->holdOff -= (s->currentTime - s->previousTime) / 1000.0f;

    bool breathes = inputs[ORLENA_ACTIVE_VTN] > 1.0f && inputs[ORLENA_ACTIVE_TIN] > 0.0f;
    bool free = inputs[ORLENA_ACTIVE_INTUBATION] == 0.0f && inputs[ORLENA_ACTIVE_MSEIZURES] == 0.0f;
    return (breathes && free && s->holdOff <= 0.0f) ? inputs[ORLENA_ACTIVE_SNDID_BREATH_HEAD] : 0.0f;
}

// Call it once between steps, after the refresh; a step without it would subtract the same
// interval again.
void orlenaActiveAdvance(orlena_active_state* s, const float* inputs)
{
    s->previousTime = s->currentTime;
    s->currentTime = inputs[ORLENA_ACTIVE_PATIENT_TIME];
}

se_ctrl_component* createOrlenaActiveControlComponent()
{
    return createSEComponentRecord(initOrlenaActiveControlComponent, destroyOrlenaActiveControlComponent,
                                   runOrlenaActiveControlComponent);
}

int initOrlenaActiveControlComponent(se_ctrl_component* c, veso_simulation_engine* engine)
{
    static const char* const outputs[] = {"HW_SNDID_BREATH_HEAD"};
    if (initSEComponentPlugin(c, engine, &kOrlenaActiveKind) != 0)
        return -1;
    // The worker refreshes its own inputs; taken away before the component
    // array starts, so no cycle of the array thread sees it change.
    c->plugin.process = nullptr;
    if (addSEComponentAliasTable(c, OrlenaActiveControlInputAliases, ORLENA_ACTIVE_INPUTS, false,
                                 "Error adding an input for OrlenaActiveControl: ") != 0 ||
        addSEComponentAliasTable(c, outputs, 1, true, "Error adding an output for OrlenaActiveControl: ") != 0)
        return -1;
    return 0;
}

void* runOrlenaActiveControlComponent(void* component)
{
    auto* c = static_cast<se_ctrl_component*>(component);
    if (c == nullptr)
        return nullptr;
    se_ctrl_component_plugin* p = &c->plugin;
    float* in = getSEControlComponentPluginInputs(p);
    float* out = getSEControlComponentPluginOutputs(p);
    // All seven inputs must be bound, as the step reads up to index 6.
    if (in == nullptr || out == nullptr || p->inputSEPIDs.getSize(&p->inputSEPIDs) < ORLENA_ACTIVE_INPUTS)
        return nullptr;
    setOutput(out, 0.0f);
    processSEControlComponentPluginInputs(p);
    // A worker stopped before its first cycle still writes the 0 set above.
    if (!running(c)) {
        processSEControlComponentPluginOutputs(p);
        return nullptr;
    }
    orlena_active_state s;
    orlenaActiveStart(&s, in);
    for (;;) {
        setOutput(out, orlenaActiveStep(&s, in));
        processSEControlComponentPluginOutputs(p);
        vesoUSleep(ORLENA_ACTIVE_CYCLE_US);
        processSEControlComponentPluginInputs(p);
        // Checked after the sleep and refresh, so a stop request takes effect after up to one
        // cycle, without another step.
        if (!running(c))
            break;
        orlenaActiveAdvance(&s, in);
    }
    // Writes the last step's value once more; the loop's exit does not reset it.
    processSEControlComponentPluginOutputs(p);
    return nullptr;
}

int destroyOrlenaActiveControlComponent(se_ctrl_component* c)
{
    return destroySEComponentPlugin(c, true);
}
