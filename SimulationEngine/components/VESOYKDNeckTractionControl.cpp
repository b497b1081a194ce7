// The neck traction component's thread: it looks at its two inputs, which
// the component array refreshes each engine tick, once a second while idle
// and every 50 ms while a force is being pulled, and runs one tick of the
// rule (VESOYKDNeckTractionStep.cpp) on each new tenth of a second of
// patient time, writing what the rule asks for.
#include "VESOYKDNeckTractionControl.h"

#include "DatabaseEnginePlaceholders.h"
#include "VESOSEComponentPattern.h"
#include "VESOThread.h"

namespace {

// The component's static identity record, copied whole into every component of this kind.
constexpr const se_ctrl_component_identity& myident = *findSEComponentIdentity(0x203);
const se_component_kind kNeckTractionKind = {&myident, 2, VESO_NECKT_OUTPUTS, nullptr, false};

} // namespace

se_ctrl_component* createYKDNeckTractionControlComponent()
{
    return createSEComponentRecord(initYKDNeckTractionControlComponent, destroyYKDNeckTractionControlComponent,
                                   runYKDNeckTractionControlComponent);
}

// The additions' results are not checked: a missing variable keeps its
// position as a placeholder that reads 0.
int initYKDNeckTractionControlComponent(se_ctrl_component* c, veso_simulation_engine* engine)
{
    if (initSEComponentPlugin(c, engine, &kNeckTractionKind) != 0)
        return -1;
    addSEControlComponentInputByAlias(c, "PATIENT_TIME");
    addSEControlComponentInputByAlias(c, "HW_NECK_TRACTION");
    addSEControlComponentOutputByAlias(c, "NECKT_FORCE");
    addSEControlComponentOutputByAlias(c, "NECKT_CLOCK");
    addSEControlComponentOutputByAlias(c, "NECKT_AVERAGE");
    setControlComponentParameterValue(c, "HW_NECK_TRACTION", 0.0f);
    return 0;
}

int destroyYKDNeckTractionControlComponent(se_ctrl_component* c)
{
    return destroySEComponentPlugin(c, false);
}

void* runYKDNeckTractionControlComponent(void* component)
{
    se_ctrl_component* c = static_cast<se_ctrl_component*>(component);
    if (c == nullptr)
        return nullptr;
    float* in = getSEControlComponentPluginInputs(&c->plugin);
    float* out = getSEControlComponentPluginOutputs(&c->plugin);
    if (in == nullptr || out == nullptr || c->plugin.outputValues.count < VESO_NECKT_OUTPUTS ||
        c->plugin.inputValues.count <= NECKT_IN_HW_NECK_TRACTION)
        return nullptr;
    ykd_necktraction_state s;
    initYKDNeckTractionState(&s);
    float values[VESO_NECKT_OUTPUTS] = {};
    while (seCtrlComponentRunningOf(c).load(std::memory_order_relaxed) == 1) {
        ykd_necktraction_step step = stepYKDNeckTraction(&s, seCtrlValue(in, NECKT_IN_PATIENT_TIME),
                                                         seCtrlValue(in, NECKT_IN_HW_NECK_TRACTION), values);
        if (step.zeroEngine)
            setControlComponentParameterValue(c, "HW_NECK_TRACTION", 0.0f);
        if (step.write) {
            for (int i = 0; i < VESO_NECKT_OUTPUTS; i++)
                std::atomic_ref<float>(out[i]).store(values[i], std::memory_order_relaxed);
            processSEControlComponentPluginOutputs(&c->plugin);
        }
        if (step.offerMaximum)
            com_zir::databaseengine::db_maxUsageLog("BIRTHING", "MAX_NECKTRACTION", s.highest,
                                                    com_zir::databaseengine::UsageLogCounterType(0));
        vesoUSleep(int(ykdNeckTractionPollMicros(&s)));
    }
    return nullptr;
}
