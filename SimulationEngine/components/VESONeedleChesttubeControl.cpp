// The needle-decompression and chest-tube component. Its worker owns its
// inputs: it clears the plugin's process operation so that the
// component-array thread no longer refreshes them, refreshes them once
// before its first cycle (so that the first cycle never writes the
// volumes from unread zeros) and then at the end of every cycle, so each
// cycle computes from the values of the previous cycle's refresh.
#include "VESONeedleChesttubeControl.h"


#include <algorithm>

namespace {

enum needle_input { VIPLL, VIPLR, NEEDLEENL, HW_NEEDLESTATEL, NEEDLEENR, HW_NEEDLESTATER, CTFLL, HW_CHESTTUBEL, CTFLR,
                    HW_CHESTTUBER, NEEDLE_INPUTS };
enum needle_output { OUT_VIPLL, OUT_VIPLR, NEEDLESTATEL, HW_NEEDLEENL, NEEDLESTATER, HW_NEEDLEENR, CHESTTUBEL, CHESTTUBER,
                     NEEDLE_OUTPUTS };

const char* const kInputs[NEEDLE_INPUTS] = {"VIPLL", "VIPLR", "NEEDLEENL", "HW_NEEDLESTATEL", "NEEDLEENR",
                                            "HW_NEEDLESTATER", "CTFLL", "HW_CHESTTUBEL", "CTFLR", "HW_CHESTTUBER"};
const char* const kOutputs[NEEDLE_OUTPUTS] = {"VIPLL", "VIPLR", "NEEDLESTATEL", "HW_NEEDLEENL",
                                              "NEEDLESTATER", "HW_NEEDLEENR", "CHESTTUBEL", "CHESTTUBER"};

// The component's static identity record, copied whole into every component of this kind.
constexpr const se_ctrl_component_identity& myident = *findSEComponentIdentity(0x007);
const se_component_kind kNeedleKind = {&myident, NEEDLE_INPUTS, NEEDLE_OUTPUTS, nullptr, false};

// The positions of one side.
struct needle_side {
    int volume, enabled, needle, flow, tube;
    int outVolume, outState, outEnable, outTube;
};

const needle_side kLeft = {VIPLL, NEEDLEENL, HW_NEEDLESTATEL, CTFLL, HW_CHESTTUBEL,
                           OUT_VIPLL, NEEDLESTATEL, HW_NEEDLEENL, CHESTTUBEL};
const needle_side kRight = {VIPLR, NEEDLEENR, HW_NEEDLESTATER, CTFLR, HW_CHESTTUBER,
                            OUT_VIPLR, NEEDLESTATER, HW_NEEDLEENR, CHESTTUBER};

void set(float* outputs, int position, float value)
{
    std::atomic_ref<float>(outputs[position]).store(value, std::memory_order_relaxed);
}

// One side of one cycle: the needle takes its fixed release first, then
// the tube drains from what remains; neither goes below 0.
void runSide(const float* in, float* out, const needle_side& s)
{
    const float volume = in[s.volume];
    const bool enabled = in[s.enabled] == 1.0f && volume > 0.0f;
    float remaining = volume;
    set(out, s.outEnable, enabled ? 1.0f : 0.0f);
    set(out, s.outState, 0.0f);
    if (enabled && in[s.needle] == 1.0f) {
        set(out, s.outState, 1.0f);
        remaining = std::max(0.0f, volume - VESO_NEEDLE_RELEASE);
    }
    set(out, s.outTube, in[s.tube]);
    if (in[s.tube] == 1.0f && volume > 0.0f)
        remaining = std::max(0.0f, remaining - in[s.flow] * (float)VESO_NEEDLE_CYCLE_US / 60000000.0f);
    set(out, s.outVolume, remaining);
}

} // namespace

se_ctrl_component* createNeedleChesttubeControlComponent()
{
    return createSEComponentRecord(initNeedleChesttubeControlComponent, destroyNeedleChesttubeControlComponent,
                                   runNeedleChesttubeControlComponent);
}

int initNeedleChesttubeControlComponent(se_ctrl_component* c, veso_simulation_engine* engine)
{
    if (initSEComponentPlugin(c, engine, &kNeedleKind) != 0)
        return -1;
    // The worker refreshes its own inputs. Taken away here, before the
    // component array starts, so that no cycle of the array thread reads
    // the operation while it changes.
    c->plugin.process = nullptr;
    for (const char* alias : kInputs)
        addSEControlComponentInputByAlias(c, alias);
    for (const char* alias : kOutputs)
        addSEControlComponentOutputByAlias(c, alias);
    return 0;
}

void* runNeedleChesttubeControlComponent(void* component)
{
    auto* c = (se_ctrl_component*)component;
    if (c == nullptr)
        return nullptr;
    se_ctrl_component_plugin* p = &c->plugin;
    if (seCtrlComponentRunningOf(c).load(std::memory_order_relaxed) != 1)
        return nullptr;
    processSEControlComponentPluginInputs(p);
    float* in = getSEControlComponentPluginInputs(p);
    float* out = getSEControlComponentPluginOutputs(p);
    if (in == nullptr || out == nullptr || p->inputSEPIDs.getSize(&p->inputSEPIDs) < NEEDLE_INPUTS ||
        p->outputSEPIDs.getSize(&p->outputSEPIDs) < NEEDLE_OUTPUTS)
        return nullptr;
    while (seCtrlComponentRunningOf(c).load(std::memory_order_relaxed) == 1) {
        runSide(in, out, kLeft);
        runSide(in, out, kRight);
        processSEControlComponentPluginOutputs(p);
        vesoUSleep(VESO_NEEDLE_CYCLE_US);
        processSEControlComponentPluginInputs(p);
    }
    return nullptr;
}

int destroyNeedleChesttubeControlComponent(se_ctrl_component* c)
{
    return destroySEComponentPlugin(c, false);
}
