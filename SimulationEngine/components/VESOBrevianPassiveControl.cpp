// The Brevian passive component. Everything happens in its input
// notification on the component-array thread: a changed input runs the
// rules that name it, and every other input below the last output is
// copied to the output at its position. The rules find their positions by
// name in the alias tables once per process, under a once-guard.
//
// Two inputs are never copied although the tables pair them with an
// output: HW_FEATURE_EYES, whose position pairs it with PCC, which only the
// compression rule writes; and the pulse enables of every site the pulse
// component serves (all but plain FEMORAL), whose HW_PULEN_ outputs that
// component computes from cuffs, deficits and haemorrhage controls.
#include "VESOBrevianPassiveControl.h"

#include "CSLog.h"
#include "ModelExternalApi.h"

#include <cstring>
#include <mutex>

namespace {

struct brevian_positions {
    int pacing, unconscious, speech, convulsions, eyePanning, eyeBML, eyeBMR;
    int volHeart, heartMute, volStridor, throatMute, ccDepth, etco2, viplL, viplR;
    int outSpeech, outEyePanning, outEyeBML, outEyeBMR, outVolHeart, outVolStridor;
    int outPCC, outCO2, outDistentL, outDistentR;
    bool copied[VESO_BREVIAN_INPUTS];
};

brevian_positions sPositions;
std::once_flag sPositionsOnce;

int find(const char* const* table, int count, const char* name)
{
    for (int i = 0; i < count; i++)
        if (std::strcmp(table[i], name) == 0)
            return i;
    return -1;
}

int input(const char* name)
{
    return find(BrevianPassiveControlInputAliases, VESO_BREVIAN_INPUTS, name);
}

int output(const char* name)
{
    return find(BrevianPassiveControlOutputAliases, VESO_BREVIAN_OUTPUTS, name);
}

void findPositions()
{
    brevian_positions& p = sPositions;
    p.pacing = input("HW_PACING");
    p.unconscious = input("UNCONSCIOUS");
    p.speech = input("SNDID_SPEECH");
    p.convulsions = input("CONVULSIONS");
    p.eyePanning = input("EYE_PANNING");
    p.eyeBML = input("EYEBML");
    p.eyeBMR = input("EYEBMR");
    p.volHeart = input("SNDVOL_HEART");
    p.heartMute = input("HEART_SOUND_MUTE");
    p.volStridor = input("SNDVOL_STRIDOR");
    p.throatMute = input("THROAT_SOUND_MUTE");
    p.ccDepth = input("HW_CCDEPTH");
    p.etco2 = input("ETCO2");
    p.viplL = input("VIPLL");
    p.viplR = input("VIPLR");
    p.outSpeech = output("HW_SNDID_SPEECH");
    p.outEyePanning = output("HW_EYE_PANNING");
    p.outEyeBML = output("HW_EYEBML");
    p.outEyeBMR = output("HW_EYEBMR");
    p.outVolHeart = output("HW_SNDVOL_HEART");
    p.outVolStridor = output("HW_SNDVOL_STRIDOR");
    p.outPCC = output("PCC");
    p.outCO2 = output("HW_CO2EN");
    p.outDistentL = output("HW_CWDISTENTL");
    p.outDistentR = output("HW_CWDISTENTR");

    const int ruleOnly[] = {p.speech, p.unconscious, p.eyePanning, p.eyeBML, p.eyeBMR, p.volHeart,
                            p.volStridor, p.etco2, p.viplL, p.viplR, input("HW_FEATURE_EYES")};
    for (int i = 0; i < VESO_BREVIAN_INPUTS; i++) {
        const char* out = i < VESO_BREVIAN_OUTPUTS ? BrevianPassiveControlOutputAliases[i] : nullptr;
        p.copied[i] = out != nullptr && !(std::strncmp(out, "HW_PULEN_", 9) == 0 && std::strcmp(out, "HW_PULEN_FEMORAL") != 0);
    }
    for (int position : ruleOnly)
        if (position >= 0)
            p.copied[position] = false;
}

// The value of an input as the last refresh read it; 0 for a rule name
// that was not found.
float valueOf(se_ctrl_component_plugin* plugin, int position)
{
    float* inputs = getSEControlComponentPluginInputs(plugin);
    return position < 0 || inputs == nullptr ? 0.0f : seCtrlValue(inputs, position);
}

bool isSet(se_ctrl_component_plugin* plugin, int position)
{
    return isSEComponentValueSet(valueOf(plugin, position));
}

int write(se_ctrl_component_plugin* plugin, int position, float value)
{
    if (position < 0)
        return -1;
    return doSEControlComponentPluginOutput(plugin, position, VESO_SEPID_NONE, value);
}

// The output gated by a silencing input: 0 while it is set, else the value.
void gate(se_ctrl_component_plugin* plugin, int out, int silencer, int source)
{
    write(plugin, out, isSet(plugin, silencer) ? 0.0f : valueOf(plugin, source));
}

// The component's static identity record, copied whole into every component of this kind.
constexpr const se_ctrl_component_identity& myident = *findSEComponentIdentity(0x601);
const se_component_kind kBrevianKind = {&myident, VESO_BREVIAN_INPUTS, VESO_BREVIAN_OUTPUTS,
                                        BrevianPassiveControlInputNotification, true};

} // namespace

se_ctrl_component* createBrevianPassiveControlComponent()
{
    return createSEComponentRecord(initBrevianPassiveControlComponent, destroyBrevianPassiveControlComponent,
                                   nullptr);
}

int initBrevianPassiveControlComponent(se_ctrl_component* c, veso_simulation_engine* engine)
{
    if (initSEComponentPlugin(c, engine, &kBrevianKind) != 0)
        return -1;
    if (addSEComponentAliasTable(c, BrevianPassiveControlInputAliases, VESO_BREVIAN_INPUTS, false,
                                 "Error adding an input for BrevianPassiveControl: ") != 0 ||
        addSEComponentAliasTable(c, BrevianPassiveControlOutputAliases, VESO_BREVIAN_OUTPUTS, true,
                                 "Error adding an output for BrevianPassiveControl: ") != 0)
        return -1;
    setControlComponentParameterValue(c, "HW_DELIVERY_MODE", 6.0f);
    setControlComponentParameterValue(c, "HW_CCDEPTH", 0.0f);
    setControlComponentParameterValue(c, "HW_PM", 0.0f);
    return 0;
}

int BrevianPassiveControlInputNotification(void* plugin, int index, int sepid, float value)
{
    (void)sepid;
    auto* pl = (se_ctrl_component_plugin*)plugin;
    if (pl == nullptr || index < 0 || index >= VESO_BREVIAN_INPUTS) {
        VESO_WARN_INVALID();
        return -1;
    }
    std::call_once(sPositionsOnce, findPositions);
    const brevian_positions& p = sPositions;

    if (index == p.pacing && value > 0.0f)
        com_zir::model::ModelExternalApi::pace(value);
    if (index == p.unconscious || index == p.speech || index == p.convulsions)
        write(pl, p.outSpeech,
              isSet(pl, p.unconscious) || isSet(pl, p.convulsions) ? 0.0f : valueOf(pl, p.speech));
    if (index == p.unconscious || index == p.eyePanning)
        gate(pl, p.outEyePanning, p.unconscious, p.eyePanning);
    if (index == p.unconscious || index == p.eyeBML)
        gate(pl, p.outEyeBML, p.unconscious, p.eyeBML);
    if (index == p.unconscious || index == p.eyeBMR)
        gate(pl, p.outEyeBMR, p.unconscious, p.eyeBMR);
    if (index == p.volHeart || index == p.heartMute)
        gate(pl, p.outVolHeart, p.heartMute, p.volHeart);
    if (index == p.volStridor || index == p.throatMute)
        gate(pl, p.outVolStridor, p.throatMute, p.volStridor);
    if (index == p.ccDepth)
        write(pl, p.outPCC, value * 40.0f);
    if (index == p.etco2)
        write(pl, p.outCO2, value >= 15.0f ? 1.0f : 0.0f);
    if (index == p.viplL)
        write(pl, p.outDistentL, value > 500.0f ? 1.0f : 0.0f);
    if (index == p.viplR)
        write(pl, p.outDistentR, value > 500.0f ? 1.0f : 0.0f);
    return p.copied[index] ? write(pl, index, value) : 0;
}

int destroyBrevianPassiveControlComponent(se_ctrl_component* c)
{
    return destroySEComponentPlugin(c, true);
}
