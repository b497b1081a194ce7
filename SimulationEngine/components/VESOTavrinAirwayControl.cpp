// The Tavrin airway component's tables and rule. The bronchial terms weigh
// the upper-airway effect by the ratio of the two sides' effects; a side
// whose effect is 0 would make that ratio infinite (or 0/0), which would
// carry infinities and NaN into every output, so such a ratio counts as 0.
#include "VESOTavrinAirwayControl.h"

#include "CSLog.h"
#include "VESOTavrinValues.h"

#include <algorithm>

const char* const TavrinAirwayControlInputAliases[VESO_TAVRIN_AIRWAY_INPUTS] = {
    "RUAEFF",
    "RESBREFFL",
    "RESBREFFR",
    "VIPLL",
    "VIPLR",
    "UAOBST",
};

const char* const TavrinAirwayControlOutputAliases[VESO_TAVRIN_AIRWAY_OUTPUTS] = {
    "HW_AIRWAYOBSTL",
    "HW_AIRWAYOBSTR",
    "ANXIETY",
    "PNEUMOLEVEL",
    "UAOBSTLEVEL",
};

static const float kAirwayDivisor = 3.7f;
static const float kVolumeScale = 1000.0f;
static const float kPercent = 100.0f;
static const float kNegativePneumoLevel = 0.37333336f;
static const float kObstructionTolerance = 0.001f;

static float ratio(float numerator, float divisor)
{
    return divisor == 0.0f ? 0.0f : numerator / divisor;
}

// 100 x fraction up to a fraction of 1, else 100. A NaN fraction fails the
// comparison and so gives 100, never NaN.
static float percentUpToFull(float fraction)
{
    return fraction <= 1.0f ? kPercent * fraction : kPercent;
}

static float clampPercent(float value)
{
    return std::clamp(value, 0.0f, kPercent);
}

void computeTavrinAirwayOutputs(const float* in, float* out)
{
    float a = in[0], bL = in[1], bR = in[2];
    float L = percentUpToFull((bL + (ratio(bL, bR) + 1.0f) * a) / kAirwayDivisor);
    float R = percentUpToFull((bR + (ratio(bR, bL) + 1.0f) * a) / kAirwayDivisor);
    float pL = percentUpToFull(in[3] / kVolumeScale);
    float pR = percentUpToFull(in[4] / kVolumeScale);

    out[0] = clampPercent(L + pL);
    out[1] = clampPercent(R + pR);
    float pneumo = std::max(pL, pR) / kPercent;
    if (pneumo < 0.0f)
        pneumo = kNegativePneumoLevel;
    out[3] = pneumo;
    out[2] = std::max(std::max(L, R) / kPercent, pneumo);
    float uaobst = in[5];
    out[4] = uaobst <= kObstructionTolerance ? 1.0f : uaobst == 1.0f ? 0.0f : 0.5f;
}

// The component's static identity record, copied whole into every component of this kind.
static constexpr const se_ctrl_component_identity& myident = *findSEComponentIdentity(0x101);
static const se_component_kind kAirwayKind = {&myident, VESO_TAVRIN_AIRWAY_INPUTS, VESO_TAVRIN_AIRWAY_OUTPUTS,
                                              airwayControlInputNotification, false};

se_ctrl_component* createTavrinAirwayControlComponent()
{
    return createSEComponentRecord(initTavrinAirwayControlComponent, destroyTavrinAirwayControlComponent, nullptr);
}

int initTavrinAirwayControlComponent(se_ctrl_component* c, veso_simulation_engine* engine)
{
    if (initSEComponentPlugin(c, engine, &kAirwayKind) != 0)
        return -1;
    for (const char* alias : TavrinAirwayControlInputAliases)
        addSEControlComponentInputByAlias(c, alias);
    for (const char* alias : TavrinAirwayControlOutputAliases)
        addSEControlComponentOutputByAlias(c, alias);
    return 0;
}

int airwayControlInputNotification(void* plugin, int, int, float)
{
    auto* p = static_cast<se_ctrl_component_plugin*>(plugin);
    VESO_REQUIRE(p != nullptr && p->component != nullptr);
    float *in, *out;
    if (!seValueArrays(p, VESO_TAVRIN_AIRWAY_INPUTS, VESO_TAVRIN_AIRWAY_OUTPUTS, &in, &out))
        return -1;
    float inputs[VESO_TAVRIN_AIRWAY_INPUTS], outputs[VESO_TAVRIN_AIRWAY_OUTPUTS];
    takeSEValues(in, inputs, VESO_TAVRIN_AIRWAY_INPUTS);
    computeTavrinAirwayOutputs(inputs, outputs);
    putSEValues(out, outputs, VESO_TAVRIN_AIRWAY_OUTPUTS);
    return processSEControlComponentPluginOutputs(p);
}

int destroyTavrinAirwayControlComponent(se_ctrl_component* c)
{
    return destroySEComponentPlugin(c, false);
}
