// The Tavrin lung and chest-wall component's tables and rule. Inputs 0 to 2
// map straight onto outputs 0 to 2; each side's three inputs (3 to 5 left,
// 6 to 8 right) map onto that side's four outputs, the fourth being the
// chest-distension flag.
#include "VESOTavrinLCWMControl.h"

#include "CSLog.h"
#include "VESOTavrinValues.h"

const char* const TavrinLCWMControlInputAliases[VESO_TAVRIN_LCWM_INPUTS] = {
    "HW_PM",
    "HW_INTUBATION",
    "FRC",
    "VAL",
    "VIPLL",
    "FESBL",
    "VAR",
    "VIPLR",
    "FESBR",
};

const char* const TavrinLCWMControlOutputAliases[VESO_TAVRIN_LCWM_OUTPUTS] = {
    "PM",
    "INTUBATION",
    "HW_FRC",
    "HW_VAL",
    "HW_VIPLL",
    "HW_FESBL",
    "HW_CWDISTENTL",
    "HW_VAR",
    "HW_VIPLR",
    "HW_FESBR",
    "HW_CWDISTENTR",
};

// One side: lung volume, intrapleural volume, breathing signal from the
// side's first input; the same three and then the flag from its first output.
static void copySide(int firstInput, int firstOutput, const float* in, float* out)
{
    out[firstOutput] = in[firstInput];
    out[firstOutput + 1] = in[firstInput + 1];
    out[firstOutput + 2] = in[firstInput + 2];
    out[firstOutput + 3] = in[firstInput + 1] > VESO_TAVRIN_CWDISTENT_VOLUME ? 1.0f : 0.0f;
}

void computeTavrinLCWMOutputs(int position, const float* in, float* out)
{
    if (position >= 0 && position <= 2)
        out[position] = in[position];
    else if (position >= 3 && position <= 5)
        copySide(3, 3, in, out);
    else if (position >= 6 && position <= 8)
        copySide(6, 7, in, out);
}

// The Dorvane set's component of this kind has a notification of the same
// name; each stays local to its file, so that neither takes the other's place.
static int lcwmControlInputNotification(void* plugin, int index, int sepid, float value);

// The component's static identity record, copied whole into every component of this kind.
static constexpr const se_ctrl_component_identity& myident = *findSEComponentIdentity(0x106);
static const se_component_kind kLCWMKind = {&myident, VESO_TAVRIN_LCWM_INPUTS, VESO_TAVRIN_LCWM_OUTPUTS,
                                            lcwmControlInputNotification, false};

se_ctrl_component* createTavrinLCWMControlComponent()
{
    return createSEComponentRecord(initTavrinLCWMControlComponent, destroyTavrinLCWMControlComponent, nullptr);
}

int initTavrinLCWMControlComponent(se_ctrl_component* c, veso_simulation_engine* engine)
{
    if (initSEComponentPlugin(c, engine, &kLCWMKind) != 0)
        return -1;
    for (const char* alias : TavrinLCWMControlInputAliases)
        addSEControlComponentInputByAlias(c, alias);
    for (const char* alias : TavrinLCWMControlOutputAliases)
        addSEControlComponentOutputByAlias(c, alias);
    return 0;
}

static int lcwmControlInputNotification(void* plugin, int index, int, float)
{
    auto* p = static_cast<se_ctrl_component_plugin*>(plugin);
    VESO_REQUIRE(p != nullptr && p->component != nullptr);
    float *in, *out;
    if (!seValueArrays(p, VESO_TAVRIN_LCWM_INPUTS, VESO_TAVRIN_LCWM_OUTPUTS, &in, &out))
        return -1;
    float inputs[VESO_TAVRIN_LCWM_INPUTS], outputs[VESO_TAVRIN_LCWM_OUTPUTS];
    takeSEValues(in, inputs, VESO_TAVRIN_LCWM_INPUTS);
    takeSEValues(out, outputs, VESO_TAVRIN_LCWM_OUTPUTS);
    computeTavrinLCWMOutputs(index, inputs, outputs);
    putSEValues(out, outputs, VESO_TAVRIN_LCWM_OUTPUTS);
    return processSEControlComponentPluginOutputs(p);
}

int destroyTavrinLCWMControlComponent(se_ctrl_component* c)
{
    return destroySEComponentPlugin(c, false);
}
