// The pulse component. It works in its input notification on the
// component-array thread: a unit input re-processes its unit, a pressure
// every unit and both Korotkoff sounds, a cuff or a haemorrhage control the
// radial and brachial units and the sounds. A haemorrhage control removes
// the distal pulses of its own limb only.
//
// A one-sided site adds each of its names at both positions of the pair,
// so that every unit has the same layout.
#include "VESOPulseControl.h"

#include "CSLog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Decides for each pulse site and side whether its pulse is enabled, and grades a sound for each
// cuff from the cuff and blood pressures. Create allocates the private state, init registers the
// fixed names, and addPulseControlUnit then appends sites one by one. From then on the input
// notification drives the work: it recomputes the affected units from the plugin's input array
// into its output array and ends with one call that processes the outputs. The enum values double
// as array positions, so the fixed names have to be added before any unit and in enum order.
enum pulse_input { HW_CUFFL, HW_CUFFR, SBP, DBP, ABP_SYNC, HEMCTRL_LEFTARM, HEMCTRL_RIGHTARM, HEMCTRL_LEFTLEG,
                   HEMCTRL_RIGHTLEG };
enum pulse_output { HW_KSOUNDL, HW_KSOUNDR, CUFFL, CUFFR, HW_ABP_SYNC, PULDETECT };

const char* const kInputs[VESO_PULSE_FIXED_INPUTS] = {"HW_CUFFL", "HW_CUFFR", "SBP", "DBP", "ABP_SYNC",
                                                      "HEMCTRL_LEFTARM", "HEMCTRL_RIGHTARM", "HEMCTRL_LEFTLEG",
                                                      "HEMCTRL_RIGHTLEG"};
const char* const kOutputs[VESO_PULSE_FIXED_OUTPUTS] = {"HW_KSOUNDL", "HW_KSOUNDR", "CUFFL", "CUFFR", "HW_ABP_SYNC",
                                                        "PULDETECT"};
// The unit's names, with the site in place of %s, in position order.
const char* const kUnitInputs[VESO_PULSE_UNIT_INPUTS / 2] = {"PULEN_%s", "HW_PULDETECT_%s", "PULDEF_%s"};
// Positions within a unit follow from these tables, left before right: inputs +0/+1 PULEN, +2/+3
// HW_PULDETECT, +4/+5 PULDEF; outputs +0/+1 PULDETECT, +2/+3 HW_PULEN. processPulseControlUnit
// uses these offsets as plain numbers, so reordering a table means changing them too.
const char* const kUnitOutputs[VESO_PULSE_UNIT_OUTPUTS / 2] = {"PULDETECT_%s", "HW_PULEN_%s"};

// The component's static identity record, copied whole into every component of this kind.
constexpr const se_ctrl_component_identity& myident = *findSEComponentIdentity(0x008);
const se_component_kind kPulseKind = {&myident, VESO_PULSE_FIXED_INPUTS, VESO_PULSE_FIXED_OUTPUTS,
                                      pulseControlInputNotification, false};

pulsectrl_state* stateOf(se_ctrl_component* c)
{
    return c == nullptr ? nullptr : (pulsectrl_state*)c->state;
}

// Whether the plugin holds the positions below these counts; a refused add
// can leave it short, and nothing is read or written past its arrays.
bool holds(se_ctrl_component* c, int inputs, int outputs)
{
    se_ctrl_component_plugin* p = &c->plugin;
    return p->inputSEPIDs.getSize(&p->inputSEPIDs) >= inputs && p->outputSEPIDs.getSize(&p->outputSEPIDs) >= outputs;
}

float in(se_ctrl_component* c, int position)
{
    return seCtrlValue(getSEControlComponentPluginInputs(&c->plugin), position);
}

void set(se_ctrl_component* c, int position, float value)
{
    // The atomic store keeps a concurrent atomic reader from seeing a torn float. Relaxed order
    // gives no guarantee about when other outputs become visible relative to this one.
    std::atomic_ref<float>(getSEControlComponentPluginOutputs(&c->plugin)[position])
        .store(value, std::memory_order_relaxed);
}

// Replaces only the two detection bits and keeps the other 30 as they were. PULDETECT is a bit
// pattern carried in a float, so it goes through memcpy; a numeric conversion would change the
// bits. With both sides detected the low bits become 0x3.
void setDetectBits(se_ctrl_component* c, bool left, bool right)
{
    float value = seCtrlValue(getSEControlComponentPluginOutputs(&c->plugin), PULDETECT);
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    bits = (bits & ~(VESO_PULDETECT_LEFT | VESO_PULDETECT_RIGHT)) | (left ? VESO_PULDETECT_LEFT : 0u) |
           (right ? VESO_PULDETECT_RIGHT : 0u);
    std::memcpy(&value, &bits, sizeof value);
    set(c, PULDETECT, value);
}

// Adds one pair of names: "<name>_L" and "<name>_R" for a two-sided site,
// the bare name twice otherwise. The result of the second add.
int addPair(se_ctrl_component* c, const char* pattern, const char* site, bool twoSided, bool output)
{
    // The longest pattern, HW_PULDETECT_%s, adds 13 characters to a site of at most 31, so 64
    // bytes hold the base name and two more leave room for the side suffix.
    char base[VESO_PULSE_SITE_SIZE * 2];
    char name[VESO_PULSE_SITE_SIZE * 2 + 2];
    std::snprintf(base, sizeof base, pattern, site);
    int rc = 0;
    // Left goes first, which is what puts the left side at the even offset of every pair.
    for (const char* side : {"_L", "_R"}) {
        std::snprintf(name, sizeof name, "%s%s", base, twoSided ? side : "");
        rc = output ? addSEControlComponentOutputByAlias(c, name) : addSEControlComponentInputByAlias(c, name);
    }
    return rc;
}

bool isArmSite(const char* site)
{
    return std::strcmp(site, "BRACHIAL") == 0 || std::strcmp(site, "RADIAL") == 0;
}

bool isLegSite(const char* site)
{
    return std::strcmp(site, "POPLITEAL") == 0 || std::strcmp(site, "TIBIAL") == 0 || std::strcmp(site, "PEDAL") == 0;
}

} // namespace

int pulseControlKorotkoffSound(float cuff, float sbp, float dbp)
{
    const float r = (cuff - dbp) / (sbp - dbp);
    if (r >= 0.8f && r <= 1.0f)
        return 1;
    if (r >= 0.55f && r <= 0.8f)
        return 2;
    if (r >= 0.25f && r <= 0.55f)
        return 3;
    if (r >= 0.0f && r <= 0.25f)
        return 4;
    if (r >= -0.05f && r <= 0.0f)
        return 5;
    return 0;
}

se_ctrl_component* createPulseControlComponent()
{
    se_ctrl_component* c =
        createSEComponentRecord(initPulseControlComponent, destroyPulseControlComponent, nullptr);
    if (c == nullptr)
        return nullptr;
    auto* state = (pulsectrl_state*)std::calloc(1, sizeof(pulsectrl_state));
    // The array's own initialisation is part of the same test, so one branch undoes both failures;
    // freeing a null state does nothing.
    if (state == nullptr || initVESOArray(&state->units, 16, 8, sizeof(pulsectrl_unit)) != 0) {
        std::free(state);
        std::free(c);
        return nullptr;
    }
    // Zero is a valid unit index, so the zeroed state would wrongly name the first unit as radial
    // and brachial. With -1 no unit matches until its site is added.
    state->radial = -1;
    state->brachial = -1;
    state->brachialCuffThreshold = 10.0f;
    c->state = state;
    return c;
}

int initPulseControlComponent(se_ctrl_component* c, veso_simulation_engine* engine)
{
    if (initSEComponentPlugin(c, engine, &kPulseKind) != 0)
        return -1;
    // Each alias must land at the position of its enum value, so this order and that of the enum
    // have to change together.
    for (const char* alias : kInputs)
        addSEControlComponentInputByAlias(c, alias);
    for (const char* alias : kOutputs)
        addSEControlComponentOutputByAlias(c, alias);
    return 0;
}

int addPulseControlUnit(se_ctrl_component* c, const char* site, int sides)
{
    pulsectrl_state* state = stateOf(c);
    // The bounded length test admits at most 31 characters, which is what lets the strcpy below
    // fit with its terminator.
    VESO_REQUIRE(state != nullptr && site != nullptr && strnlen(site, VESO_PULSE_SITE_SIZE) < VESO_PULSE_SITE_SIZE);
    pulsectrl_unit unit = {};
    unit.index = state->units.getSize(&state->units);
    std::strcpy(unit.site, site);
    // Units take consecutive blocks after the fixed positions. The third unit has index 2, so its
    // inputs start at 9 + 6 x 2 = 21 and its outputs at 6 + 4 x 2 = 14.
    unit.firstInput = VESO_PULSE_FIXED_INPUTS + VESO_PULSE_UNIT_INPUTS * unit.index;
    unit.firstOutput = VESO_PULSE_FIXED_OUTPUTS + VESO_PULSE_UNIT_OUTPUTS * unit.index;
    if (state->units.add(&state->units, -1, &unit) != 0)
        return -1;
    // The previous indexes are kept so that a failed add can put them back; otherwise they would
    // point at a unit that has been removed.
    const int32_t radial = state->radial, brachial = state->brachial;
    if (std::strcmp(site, "RADIAL") == 0)
        state->radial = unit.index;
    if (std::strcmp(site, "BRACHIAL") == 0)
        state->brachial = unit.index;
    const bool twoSided = sides == 2;
    int last = 0;
    for (const char* pattern : kUnitInputs)
        last = addPair(c, pattern, site, twoSided, false);
    bool failed = last < 0;
    for (const char* pattern : kUnitOutputs)
        failed |= addPair(c, pattern, site, twoSided, true) < 0;
    if (failed) {
        state->units.remove(&state->units, -1);
        state->radial = radial;
        state->brachial = brachial;
        return -1;
    }
    return 0;
}

// Copies the detection inputs to their outputs, then starts from the enable inputs and lets each
// blocking condition force a side to 0. No condition can switch a side back on, so their order
// does not matter. Everything is read afresh from the input array, which makes a repeated call
// harmless.
int processPulseControlUnit(se_ctrl_component* c, int index)
{
    pulsectrl_state* state = stateOf(c);
    auto* unit = state == nullptr || index < 0 ? nullptr : (pulsectrl_unit*)state->units.get(&state->units, index);
    VESO_REQUIRE(unit != nullptr && holds(c, unit->firstInput + VESO_PULSE_UNIT_INPUTS,
                                          unit->firstOutput + VESO_PULSE_UNIT_OUTPUTS));
    const int i0 = unit->firstInput, o0 = unit->firstOutput;
    const float detectL = in(c, i0 + 2), detectR = in(c, i0 + 3);
    set(c, o0, detectL);
    set(c, o0 + 1, detectR);
    setDetectBits(c, detectL == 1.0f, detectR == 1.0f);

    const float sbp = in(c, SBP);
    // A side keeps its enable value only while systolic pressure reaches its PULDEF threshold.
    // With a threshold of 80, a pressure of 80 passes the value on and 79 gives 0.
    float enableL = sbp >= in(c, i0 + 4) ? in(c, i0) : 0.0f;
    float enableR = sbp >= in(c, i0 + 5) ? in(c, i0 + 1) : 0.0f;
    // The radial pulse goes only when the cuff on the same side exceeds systolic pressure; at
    // equality it stays.
    if (index == state->radial) {
        if (in(c, HW_CUFFL) > sbp)
            enableL = 0.0f;
        if (in(c, HW_CUFFR) > sbp)
            enableR = 0.0f;
    }
    // The brachial pulse goes as soon as the cuff passes a fixed threshold, 10 from create,
    // whatever the systolic pressure is.
    if (index == state->brachial) {
        if (in(c, HW_CUFFL) > state->brachialCuffThreshold)
            enableL = 0.0f;
        if (in(c, HW_CUFFR) > state->brachialCuffThreshold)
            enableR = 0.0f;
    }
    const bool arm = isArmSite(unit->site), leg = isLegSite(unit->site);
    // Only an exact 1.0 counts as control applied. A site in neither the arm nor the leg list is
    // not affected by these inputs.
    if ((arm && in(c, HEMCTRL_LEFTARM) == 1.0f) || (leg && in(c, HEMCTRL_LEFTLEG) == 1.0f))
        enableL = 0.0f;
    if ((arm && in(c, HEMCTRL_RIGHTARM) == 1.0f) || (leg && in(c, HEMCTRL_RIGHTLEG) == 1.0f))
        enableR = 0.0f;
    set(c, o0 + 2, enableL);
    set(c, o0 + 3, enableR);
    return 0;
}

int processPulseControlKSound(se_ctrl_component* c)
{
    VESO_REQUIRE(stateOf(c) != nullptr && holds(c, VESO_PULSE_FIXED_INPUTS, VESO_PULSE_FIXED_OUTPUTS));
    const float sbp = in(c, SBP), dbp = in(c, DBP);
    set(c, HW_KSOUNDL, (float)pulseControlKorotkoffSound(in(c, HW_CUFFL), sbp, dbp));
    set(c, HW_KSOUNDR, (float)pulseControlKorotkoffSound(in(c, HW_CUFFR), sbp, dbp));
    return 0;
}

int pulseControlInputNotification(void* plugin, int index, int sepid, float value)
{
    (void)sepid;
    auto* p = (se_ctrl_component_plugin*)plugin;
    se_ctrl_component* c = p == nullptr ? nullptr : p->component;
    pulsectrl_state* state = stateOf(c);
    // Checking the fixed positions once here covers the direct writes below; each unit's own block
    // is checked when that unit is processed.
    VESO_REQUIRE(state != nullptr && index >= 0 && holds(c, VESO_PULSE_FIXED_INPUTS, VESO_PULSE_FIXED_OUTPUTS));
    int rc = 0;
    if (index >= VESO_PULSE_FIXED_INPUTS) {
        // Integer division maps all six positions of a block to one unit: index 17 gives (17 - 9)
        // / 6 = 1, the second unit.
        rc = processPulseControlUnit(c, (index - VESO_PULSE_FIXED_INPUTS) / VESO_PULSE_UNIT_INPUTS);
        processSEControlComponentPluginOutputs(p);
        return rc;
    }
    if (index == SBP || index == DBP) {
        int units = state->units.getSize(&state->units);
        // Results are combined with OR, so one failing unit neither stops the others nor gets lost
        // from the return value.
        for (int u = 0; u < units; u++)
            rc |= processPulseControlUnit(c, u);
        rc |= processPulseControlKSound(c);
    } else if (index == ABP_SYNC) {
        set(c, HW_ABP_SYNC, value);
        processSEControlComponentPluginOutputs(p);
        return 0;
    } else {
        // The cuff value is echoed from the argument, while the units and sounds below read it
        // from the input array.
        if (index == HW_CUFFL || index == HW_CUFFR)
            set(c, index == HW_CUFFL ? CUFFL : CUFFR, value);
        rc |= processPulseControlUnit(c, state->radial);
        rc |= processPulseControlUnit(c, state->brachial);
        rc |= processPulseControlKSound(c);
    }
    processSEControlComponentPluginOutputs(p);
    return rc;
}

int destroyPulseControlComponent(se_ctrl_component* c)
{
    pulsectrl_state* state = stateOf(c);
    if (state != nullptr) {
        // The array's storage goes before the state that holds it, and the cleared pointer keeps a
        // second destroy from freeing either again. The component record itself is not freed here.
        deleteVESOArray(&state->units);
        std::free(state);
        c->state = nullptr;
    }
    return destroySEComponentPlugin(c, false);
}
