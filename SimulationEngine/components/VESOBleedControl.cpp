// The bleeding control component's computation (see the header). All of
// it runs in the input notification on the component-array thread, so it
// reads and writes the plugin's value arrays without a lock. A unit's
// previous location is the one it last sent to the board, its
// "HW_HEMLOC_" output; nothing else is kept between notifications.
#include "VESOBleedControl.h"

#include "CSLog.h"
#include "VESOSaturate.h"

#include <cstdio>
#include <cstring>

namespace {

// The order must match the BLEEDCTRL_IN_ positions, because the values are read by position and
// not by name.
const char* const kInputs[BLEEDCTRL_INPUTS] = {"MAP", "FLUSH"};
// The order must match the BLEEDCTRL_OUT_ positions. The four limb flags come last, in location
// code order: location 2 is written at BLEEDCTRL_OUT_LIMB + 2 = 7, "HEMCTRL_LEFTLEG".
const char* const kOutputs[BLEEDCTRL_OUTPUTS] = {"BL", "PAINLOC", "PAINTYPE", "PAINLEVEL", "TREATSTAGE",
                                                 "HEMCTRL_LEFTARM", "HEMCTRL_RIGHTARM", "HEMCTRL_LEFTLEG",
                                                 "HEMCTRL_RIGHTLEG"};

// The component's static identity record, copied whole into every component of this kind.
constexpr const se_ctrl_component_identity& myident = *findSEComponentIdentity(0x002);
const se_component_kind kBleedKind = {&myident, BLEEDCTRL_INPUTS, BLEEDCTRL_OUTPUTS, bleedControlInputNotification,
                                      false};

} // namespace

// The integer part of a location code; only 0 to 3 name a limb.
static int bleedControlLocation(float value)
{
    return vesoSaturate<int32_t>(value);
}

static bool isLimb(int location)
{
    // Guards every index into the limb flags; a code such as VESO_BLEEDCTRL_NOLOC fails here and
    // touches no flag.
    return location >= 0 && location < VESO_BLEEDCTRL_KINDS;
}

int bleedControlWoundIndex(float value)
{
    int index = vesoSaturate<int32_t>(value);
    // Falling back to 0 relies on type 0 and size 0 holding only zeros in both maps; keep them so
    // when editing the maps.
    return (index >= 0 && index < VESO_BLEEDCTRL_KINDS) ? index : 0;
}

// Recomputes one unit on the plugin's input and output values; nothing is
// written to the engine here. -1 for a null argument.
static int processBleedControlUnit(const float* inputs, float* outputs, const bleedctrl_unit* unit)
{
    if (!inputs || !outputs || !unit) {
        VESO_WARN_INVALID();
        return -1;
    }
    const float* in = inputs + unit->firstInput;
    float* out = outputs + unit->firstOutput;
    float* limbs = outputs + BLEEDCTRL_OUT_LIMB;

    // The old location has to be read before the unit's outputs are overwritten below. When a
    // wound has moved, the limb it left is cleared first, so its flag does not stay set.
    int oldLocation = bleedControlLocation(out[BLEEDUNIT_OUT_LOC]);
    if (in[BLEEDUNIT_IN_LOC] != out[BLEEDUNIT_OUT_LOC] && isLimb(oldLocation))
        limbs[oldLocation] = 0.0f;

    // The summary uses the same 0.8 limit: a unit at 0.8 or more is flagged as controlled and no
    // longer adds to the blood loss.
    float controlled = in[BLEEDUNIT_IN_CONTROL] >= 0.8f ? 1.0f : 0.0f;
    int location = bleedControlLocation(in[BLEEDUNIT_IN_LOC]);
    if (isLimb(location))
        limbs[location] = controlled;

    out[BLEEDUNIT_OUT_CONTROLLED] = controlled;
    out[BLEEDUNIT_OUT_TYPE] = in[BLEEDUNIT_IN_TYPE];
    out[BLEEDUNIT_OUT_LOC] = in[BLEEDUNIT_IN_LOC];

    // A disabled unit gets rate 0, but its control flag, type and location have already been
    // passed on above.
    if (in[BLEEDUNIT_IN_ENABLED] == 0.0f) {
        out[BLEEDUNIT_OUT_RATE] = 0.0f;
        return 0;
    }
    float map = inputs[BLEEDCTRL_IN_MAP];
    for (int band = 0; band < VESO_BLEEDCTRL_BANDS; band++) {
        const float* row = se_bleedctrl_ratemaps[band];
        // The bands are in ascending order, so the first bound not below the pressure wins. With a
        // MAP of 60 the bounds 3, 13 and 48 are passed and 68 matches; type 1 and size 2 then read
        // row[1 + 4 + 2], a rate of 150.
        if (map <= row[0]) {
            int type = bleedControlWoundIndex(in[BLEEDUNIT_IN_TYPE]);
            int size = bleedControlWoundIndex(in[BLEEDUNIT_IN_SIZE]);
            out[BLEEDUNIT_OUT_RATE] = row[1 + type * VESO_BLEEDCTRL_KINDS + size];
            return 0;
        }
    }
    // A pressure above the last band (or not a number) keeps the last rate.
    return 0;
}

// The unit the pain outputs describe, with its rate, location and type.
struct bleedctrl_focus {
    // The zero start means that only a unit with a positive rate can take the focus;
    // VESO_BLEEDCTRL_NOLOC marks that none has.
    float rate = 0.0f;
    float location = VESO_BLEEDCTRL_NOLOC;
    float type = 0.0f;
};

// Reads the rates, types and locations from the units' outputs, so those must be recomputed first.
// The pointers are not checked here.
void bleedControlSummary(const float* inputs, float* outputs, const bleedctrl_unit* units, int count)
{
    float lost = 0.0f;
    float pain = 0.0f;
    float treatment = 0.0f;
    bleedctrl_focus treated;
    bleedctrl_focus largest;
    for (int u = 0; u < count; u++) {
        const float* in = inputs + units[u].firstInput;
        const float* out = outputs + units[u].firstOutput;
        float rate = out[BLEEDUNIT_OUT_RATE];
        float control = in[BLEEDUNIT_IN_CONTROL];
        if (in[BLEEDUNIT_IN_ENABLED] == 1.0f && control < 0.8f)
            lost += rate;
        // Among the units with a control signal above 0.2 the fastest bleeding one is kept, and on
        // equal rates the earlier one. The treatment stage is that unit's raw control signal.
        if (control > 0.2f && rate > treated.rate) {
            treated = {rate, out[BLEEDUNIT_OUT_LOC], out[BLEEDUNIT_OUT_TYPE]};
            treatment = control;
        }
        if (rate > 0.0f) {
            if (rate > largest.rate)
                largest = {rate, out[BLEEDUNIT_OUT_LOC], out[BLEEDUNIT_OUT_TYPE]};
            // Pain is added for every bleeding unit, whether or not its bleeding is controlled.
            pain += se_bleedctrl_painmaps[bleedControlWoundIndex(out[BLEEDUNIT_OUT_TYPE])]
                                         [bleedControlWoundIndex(in[BLEEDUNIT_IN_SIZE])];
        }
    }
    // Two uncontrolled units with rates 75 and 150 give 225 / 60 = 3.75.
    outputs[BLEEDCTRL_OUT_BL] = lost > 0.0f ? lost / 60.0f : 0.0f;
    // Wounds of type 1 with sizes 2 and 3 add 0.5 + 0.7 = 1.2, which is sent as 1.
    outputs[BLEEDCTRL_OUT_PAINLEVEL] = pain > 1.0f ? 1.0f : pain;
    outputs[BLEEDCTRL_OUT_TREATSTAGE] = treatment;

    bleedctrl_focus focus;
    // A unit under treatment is described in preference to a faster bleeding one that is not.
    if (treated.location != VESO_BLEEDCTRL_NOLOC)
        focus = treated;
    else if (largest.location != VESO_BLEEDCTRL_NOLOC)
        focus = largest;
    int type = vesoSaturate<int32_t>(focus.type);
    // Type 3 gives 1, types 1 and 2 give 0, and type 0 gives the no-location value.
    float painType = type == 3 ? 1.0f : type == 0 ? (float)VESO_BLEEDCTRL_NOLOC : 0.0f;
    int location = bleedControlLocation(focus.location);
    // 4 stands for a location that is neither a limb nor VESO_BLEEDCTRL_NOLOC.
    float painLocation = 4.0f;
    if (isLimb(location)) {
        painLocation = (float)location;
    } else if (location == VESO_BLEEDCTRL_NOLOC) {
        painLocation = VESO_BLEEDCTRL_NOLOC;
        painType = VESO_BLEEDCTRL_NOLOC;
    }
    outputs[BLEEDCTRL_OUT_PAINLOC] = painLocation;
    outputs[BLEEDCTRL_OUT_PAINTYPE] = painType;
}

int bleedControlRecompute(const float* inputs, float* outputs, const bleedctrl_unit* units, int count, int position)
{
    // A null unit table is accepted only with a count of 0.
    if (!inputs || !outputs || (!units && count > 0) || position < 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    int result = 0;
    if (position < BLEEDCTRL_INPUTS) {
        for (int u = 0; u < count; u++)
            result |= processBleedControlUnit(inputs, outputs, &units[u]);
    } else {
        // Undoes the layout of firstInput: position 9 gives (9 - 2) / 5 = unit 1, whose inputs
        // start at 7, so it is that unit's size.
        int u = (position - BLEEDCTRL_INPUTS) / BLEEDUNIT_INPUTS;
        result = u < count ? processBleedControlUnit(inputs, outputs, &units[u]) : -1;
        if (u >= count)
            VESO_WARN_INVALID();
    }
    bleedControlSummary(inputs, outputs, units, count);
    return result;
}

int addBleedControlUnit(se_ctrl_component* c, const char* name)
{
    varray* units = getSEComponentUnits(c);
    if (!units || !name || strlen(name) >= VESO_BLEEDCTRL_UNIT_NAME) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (units->add(units, -1, nullptr) != 0)
        return -1;
    auto* unit = static_cast<bleedctrl_unit*>(units->get(units, -1));
    memset(unit, 0, sizeof(*unit));
    // The record was just appended, so its index is the last one; the first unit gets 0.
    unit->index = units->getSize(units) - 1;
    memcpy(unit->name, name, strlen(name) + 1);

    // Both prefix lists must follow the BLEEDUNIT_IN_ and BLEEDUNIT_OUT_ orders, since the
    // position of each alias gives its meaning.
    static const char* const inputs[BLEEDUNIT_INPUTS] = {"HEMEN_", "HEMTYPE_", "HEMSIZE_", "HEMLOC_", "HW_HEMCTRL_"};
    static const char* const outputs[BLEEDUNIT_OUTPUTS] = {"HEMCTRL_", "HW_HEMRATE_", "HW_HEMTYPE_", "HW_HEMLOC_"};
    char alias[VESO_BLEEDCTRL_UNIT_NAME + 16]; // the longest prefix and the name
    bool added = true;
    for (int i = 0; added && i < BLEEDUNIT_INPUTS; i++) {
        snprintf(alias, sizeof(alias), "%s%s", inputs[i], name);
        added = addSEControlComponentInputByAlias(c, alias) >= 0;
    }
    for (int i = 0; added && i < BLEEDUNIT_OUTPUTS; i++) {
        snprintf(alias, sizeof(alias), "%s%s", outputs[i], name);
        added = addSEControlComponentOutputByAlias(c, alias) >= 0;
    }
    if (!added) {
        units->del(units);
        return -1;
    }
    // The positions are calculated, not taken from the calls above, so they hold only if the
    // component's own aliases and then each unit's were bound in order without gaps. Unit 1 gets
    // input 2 + 5 = 7 and output 9 + 4 = 13.
    unit->firstInput = BLEEDCTRL_INPUTS + BLEEDUNIT_INPUTS * unit->index;
    unit->firstOutput = BLEEDCTRL_OUTPUTS + BLEEDUNIT_OUTPUTS * unit->index;
    return 0;
}

// The value argument is not used: the recomputation reads the plugin's input array.
int bleedControlInputNotification(void* plugin, int position, int, float)
{
    auto* p = static_cast<se_ctrl_component_plugin*>(plugin);
    varray* units = p ? getSEComponentUnits(p->component) : nullptr;
    float* inputs = getSEControlComponentPluginInputs(p);
    float* outputs = getSEControlComponentPluginOutputs(p);
    if (!units || !inputs || !outputs || position < 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    auto* table = static_cast<const bleedctrl_unit*>(units->getAll(units));
    // A unit beyond the table is refused, yet the summary is still written.
    int result = bleedControlRecompute(inputs, outputs, table, units->getSize(units), position);
    // Both results are combined, so a failure of either the recomputation or the output write is
    // reported.
    return processSEControlComponentPluginOutputs(p) | result;
}

se_ctrl_component* createBleedControlComponent()
{
    return createSEComponentWithUnits(initBleedControlComponent, destroyBleedControlComponent, 4, 2,
                                      sizeof(bleedctrl_unit));
}

int initBleedControlComponent(se_ctrl_component* c, veso_simulation_engine* engine)
{
    if (initSEComponentPlugin(c, engine, &kBleedKind) != 0)
        return -1;
    // An unknown alias is logged by the framework and keeps its position.
    for (const char* alias : kInputs)
        addSEControlComponentInputByAlias(c, alias);
    // These nine must be bound before any unit is added, as the units' positions start right after
    // them.
    for (const char* alias : kOutputs)
        addSEControlComponentOutputByAlias(c, alias);
    return 0;
}

int destroyBleedControlComponent(se_ctrl_component* c)
{
    releaseSEComponentUnits(c);
    return destroySEComponentPlugin(c, false);
}
