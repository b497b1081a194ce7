// The sound control component's computation (see the header). It runs in
// the input notification on the component-array thread and reads and
// writes the plugin's value arrays without a lock.
#include "VESOSoundControl.h"

#include "CSLog.h"

#include <cstdio>
#include <cstring>

namespace {

// Passes sound ids and volumes through to the board, except that breath sounds are silenced on a
// side whose VIPLL or VIPLR value is above the threshold. A notification hands the value arrays to
// soundControlRecompute, which may change several outputs and returns an action telling the caller
// to process all outputs or pass one. The two side values take the first positions and added units
// follow, so init must run before addSoundControlUnit.
const char* const kInputs[SOUNDCTRL_VARIABLES] = {"VIPLL", "VIPLR"};
const char* const kOutputs[SOUNDCTRL_VARIABLES] = {"HW_VIPLL", "HW_VIPLR"};

// The component's static identity record, copied whole into every component of this kind.
constexpr const se_ctrl_component_identity& myident = *findSEComponentIdentity(0x009);
const se_component_kind kSoundKind = {&myident, SOUNDCTRL_VARIABLES, SOUNDCTRL_VARIABLES, soundControlInputNotification,
                                      false};

} // namespace

// SPEECH and VOICE have their own ids but share one volume: both use SNDVOL_SPEECHVOICE, while the
// ids stay SNDID_SPEECH and SNDID_VOICE. Any other name is used for both variables.
int soundControlUnitAliases(const char* name, char inputs[SOUNDUNIT_VARIABLES][VESO_SOUNDCTRL_ALIAS],
                            char outputs[SOUNDUNIT_VARIABLES][VESO_SOUNDCTRL_ALIAS])
{
    if (!name || !inputs || !outputs || strlen(name) >= VESO_SOUNDCTRL_UNIT_NAME) {
        VESO_WARN_INVALID();
        return -1;
    }
    const char* volume = (!strcmp(name, "SPEECH") || !strcmp(name, "VOICE")) ? "SPEECHVOICE" : name;
    snprintf(inputs[SOUNDUNIT_ID], VESO_SOUNDCTRL_ALIAS, "SNDID_%s", name);
    snprintf(inputs[SOUNDUNIT_VOLUME], VESO_SOUNDCTRL_ALIAS, "SNDVOL_%s", volume);
    snprintf(outputs[SOUNDUNIT_ID], VESO_SOUNDCTRL_ALIAS, "HW_SNDID_%s", name);
    snprintf(outputs[SOUNDUNIT_VOLUME], VESO_SOUNDCTRL_ALIAS, "HW_SNDVOL_%s", volume);
    return 0;
}

// The result doubles as an offset: 0 for left and 1 for right match the positions of VIPLL and
// VIPLR, so BREATHRU gives 1 and is governed by VIPLR. Units that are not one of the four breath
// sounds give -1 and are never silenced.
int soundControlBreathSide(const soundctrl_unit* unit)
{
    static const char* const left[] = {"BREATHLU", "BREATHLL"};
    static const char* const right[] = {"BREATHRU", "BREATHRL"};
    for (int i = 0; i < 2; i++) {
        if (!strcmp(unit->name, left[i]))
            return 0;
        if (!strcmp(unit->name, right[i]))
            return 1;
    }
    return -1;
}

// Silencing zeroes only the sound id and leaves the volume output alone. Lifting it copies id and
// volume back from the inputs, so changes that arrived during the silence take effect then.
void soundControlSilenceSide(const soundctrl_unit* units, int count, const float* inputs, float* outputs,
                             int silence, int side)
{
    for (int u = 0; u < count; u++) {
        if (soundControlBreathSide(&units[u]) != side)
            continue;
        const float* in = inputs + units[u].firstInput;
        float* out = outputs + units[u].firstOutput;
        if (silence) {
            out[SOUNDUNIT_ID] = 0.0f;
        } else {
            out[SOUNDUNIT_ID] = in[SOUNDUNIT_ID];
            out[SOUNDUNIT_VOLUME] = in[SOUNDUNIT_VOLUME];
        }
    }
}

// Works on plain arrays and sends nothing itself, which leaves the choice of how to write the
// outputs to the caller through the returned action.
int soundControlRecompute(const soundctrl_unit* units, int count, const float* inputs, float* outputs,
                          int position, float value)
{
    if (!inputs || !outputs || (!units && count > 0) || position < 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (position < SOUNDCTRL_VARIABLES) {
        // The side value is stored in the outputs first, because later unit inputs look it up
        // there to learn whether their side is silenced.
        outputs[position] = value;
        soundControlSilenceSide(units, count, inputs, outputs, value > VESO_SOUNDCTRL_THRESHOLD, position);
        return SOUNDCTRL_WRITE_ALL;
    }
    // Skips the side positions and divides by the block size, so a unit's id and volume both lead
    // to that unit. A position beyond the last unit is rejected below.
    int u = (position - SOUNDCTRL_VARIABLES) / SOUNDUNIT_VARIABLES;
    if (u >= count) {
        VESO_WARN_INVALID();
        return -1;
    }
    int side = soundControlBreathSide(&units[u]);
    // While the side is silenced a new id or volume must not be passed on. The side's ids are
    // zeroed again instead, and the new value waits in the inputs until the silence is lifted.
    if (side >= 0 && outputs[SOUNDCTRL_VIPLL + side] > VESO_SOUNDCTRL_THRESHOLD) {
        soundControlSilenceSide(units, count, inputs, outputs, 1, side);
        return SOUNDCTRL_WRITE_ALL;
    }
    return SOUNDCTRL_PASS;
}

int addSoundControlUnit(se_ctrl_component* c, const char* name)
{
    soundctrl_state* units = getSEComponentUnits(c);
    char inputs[SOUNDUNIT_VARIABLES][VESO_SOUNDCTRL_ALIAS];
    char outputs[SOUNDUNIT_VARIABLES][VESO_SOUNDCTRL_ALIAS];
    if (!units) {
        VESO_WARN_INVALID();
        return -1;
    }
    // The aliases are built first because that also checks the name: a null or overlong one is
    // refused before the table grows.
    if (soundControlUnitAliases(name, inputs, outputs) != 0 || units->add(units, -1, nullptr) != 0)
        return -1;
    // Position -1 means the last record, the one just added, which is then filled in place.
    auto* unit = static_cast<soundctrl_unit*>(units->get(units, -1));
    memset(unit, 0, sizeof(*unit));
    unit->index = units->getSize(units) - 1;
    // Copying one byte more than the length brings the terminator along.
    memcpy(unit->name, name, strlen(name) + 1);
    for (auto* alias : inputs)
        if (addSEControlComponentInputByAlias(c, alias) < 0)
            return -1;
    for (auto* alias : outputs)
        if (addSEControlComponentOutputByAlias(c, alias) < 0)
            return -1;
    // Inputs and outputs have the same counts here, so one position serves for both. This lets the
    // pass case below use the input position as the output position.
    unit->firstInput = unit->firstOutput = SOUNDCTRL_VARIABLES + SOUNDUNIT_VARIABLES * unit->index;
    return 0;
}

int soundControlInputNotification(void* plugin, int position, int, float value)
{
    auto* p = static_cast<se_ctrl_component_plugin*>(plugin);
    soundctrl_state* units = p ? getSEComponentUnits(p->component) : nullptr;
    float* inputs = getSEControlComponentPluginInputs(p);
    float* outputs = getSEControlComponentPluginOutputs(p);
    if (!units || !inputs || !outputs) {
        VESO_WARN_INVALID();
        return -1;
    }
    auto* table = static_cast<const soundctrl_unit*>(units->getAll(units));
    int action = soundControlRecompute(table, units->getSize(units), inputs, outputs, position, value);
    // Several outputs may have changed, so all of them are processed, not just the one paired with
    // this input.
    if (action == SOUNDCTRL_WRITE_ALL)
        return processSEControlComponentPluginOutputs(p);
    // Nothing but this variable is affected, so only the output at the same position is written.
    if (action == SOUNDCTRL_PASS)
        return doSEControlComponentPluginOutput(p, position, VESO_SEPID_NONE, value); // any id
    return -1;
}

se_ctrl_component* createSoundControlComponent()
{
    return createSEComponentWithUnits(initSoundControlComponent, destroySoundControlComponent, 16, 8,
                                      sizeof(soundctrl_unit));
}

int initSoundControlComponent(se_ctrl_component* c, veso_simulation_engine* engine)
{
    if (initSEComponentPlugin(c, engine, &kSoundKind) != 0)
        return -1;
    // The order fixes the positions: left at 0 and right at 1, as soundControlBreathSide expects.
    for (const char* alias : kInputs)
        addSEControlComponentInputByAlias(c, alias);
    for (const char* alias : kOutputs)
        addSEControlComponentOutputByAlias(c, alias);
    return 0;
}

// Releases the unit table before the plugin. The outputs are not cleared first, so this step sends
// no zeros to the boards.
int destroySoundControlComponent(se_ctrl_component* c)
{
    releaseSEComponentUnits(c);
    return destroySEComponentPlugin(c, false);
}
