// The configure set and the module compile functions. Every component is
// built the same way: its kind's create operation from the table of
// component kinds, then its init with the engine, which registers it in
// the component array. A component that a step discards is taken out of
// the array first when it was registered; one whose init failed before it
// was registered is freed at once, since nothing else owns it.
#include "VESOSEControlComponentEntrance.h"

#include "CSLog.h"
#include "VESOBleedControl.h"
#include "VESOEventNotificationControl.h"
#include "VESOPulseControl.h"
#include "VESOSEControlComponentKinds.h"
#include "VESOSimulationEngine.h"
#include "VESOSoundControl.h"
#include "VESOTavrinSoundControl.h"

#include <cstdio>
#include <initializer_list>

namespace {

struct pulse_site {
    const char* name;
    int sides;
};

const pulse_site kAdultPulseSites[] = {
    {"POPLITEAL", 2}, {"TIBIAL", 2}, {"PEDAL", 2}, {"FEMORAL", 2}, {"RADIAL", 2}, {"BRACHIAL", 2}, {"CAROTID", 1},
};
const pulse_site kTavrinPulseSites[] = {
    {"PEDAL", 2}, {"FEMORAL", 2}, {"RADIAL", 2}, {"CAROTID", 1},
};

const char* const kAdultPulseDetectSites[] = {
    "POPLITEAL_L", "POPLITEAL_R", "TIBIAL_L", "TIBIAL_R", "PEDAL_L", "PEDAL_R", "FEMORAL_L",
    "FEMORAL_R", "RADIAL_L", "RADIAL_R", "BRACHIAL_L", "BRACHIAL_R", "CAROTID",
};
const char* const kYKDPulseDetectSites[] = {
    "PEDAL_L", "PEDAL_R", "FEMORAL_L", "FEMORAL_R", "RADIAL_L", "RADIAL_R", "BRACHIAL_L", "BRACHIAL_R", "CAROTID",
};

const char* const kDorvaneSoundUnits[] = {
    "HEART", "STRIDOR", "BOWELLU", "BOWELLL", "BOWELRU", "BOWELRL",
    "BREATHLU", "BREATHLL", "BREATHRU", "BREATHRL", "SPEECH", "VOICE",
};
const char* const kTavrinSoundUnits[] = {"BREATH", "SPEECH", "VOICE", "SCREAM", "TRAUMA"};

const se_ctrlcomp_module* findModule(uint32_t moduleId)
{
    for (const se_ctrlcomp_module& row : veso_sengine_module_map)
        if (row.moduleId == moduleId)
            return &row;
    return nullptr;
}

// Takes a component out of the array (when it is in it) and destroys it.
void discard(veso_simulation_engine* engine, se_ctrl_component* c)
{
    if (c->id >= 0)
        delSimulationEngineControlComponent(engine, c->id);
    destroySEControlComponent(c);
}

// A new component of the kind, or null with the warning (no engine, the
// kind missing or its create failing).
se_ctrl_component* create(veso_simulation_engine* engine, uint32_t type)
{
    se_ctrl_component_create make = engine != nullptr ? findSEControlComponentKind(type) : nullptr;
    se_ctrl_component* c = make != nullptr ? make() : nullptr;
    if (c == nullptr)
        VESO_WARN_INVALID();
    return c;
}

// Runs the component's init with the engine into *rc; a component whose
// init failed before registration is freed and null is returned.
se_ctrl_component* init(veso_simulation_engine* engine, se_ctrl_component* c, int* rc)
{
    *rc = c->init != nullptr ? c->init(c, engine) : -1;
    if (*rc < 0 && c->id < 0) {
        destroySEControlComponent(c);
        return nullptr;
    }
    return c;
}

// Create and init; the component or null, with the init result (-1 when
// there was nothing to initialise) in *rc.
se_ctrl_component* build(veso_simulation_engine* engine, uint32_t type, int* rc)
{
    *rc = -1;
    se_ctrl_component* c = create(engine, type);
    return c != nullptr ? init(engine, c, rc) : nullptr;
}

// Builds a component that is discarded again when its init fails; null then.
se_ctrl_component* buildOrDiscard(veso_simulation_engine* engine, uint32_t type, int* rc)
{
    se_ctrl_component* c = build(engine, type, rc);
    if (c != nullptr && *rc < 0) {
        discard(engine, c);
        return nullptr;
    }
    return c;
}

int stepResult(int rc) { return rc < 0 ? -1 : (rc == 0 ? 1 : rc); }

// A step that only creates and initialises, optionally setting the
// identity's type id afterwards (0: leave it).
int compileSingle(veso_simulation_engine* engine, uint32_t type, uint32_t identityType = 0)
{
    int rc;
    se_ctrl_component* c = build(engine, type, &rc);
    if (c != nullptr && rc >= 0 && identityType != 0)
        c->identity.type = identityType;
    return stepResult(rc);
}

// A component that takes named units after init; discarded when its init
// fails. The units' failures mark the step failed but keep the component.
template <size_t N>
int compileWithUnits(veso_simulation_engine* engine, uint32_t type, const char* const (&units)[N],
                     int (*addUnit)(se_ctrl_component*, const char*))
{
    int rc;
    se_ctrl_component* c = buildOrDiscard(engine, type, &rc);
    if (c == nullptr)
        return -1;
    for (const char* unit : units)
        rc |= addUnit(c, unit);
    return stepResult(rc);
}

template <size_t N> int _compilePulseControlComponent(veso_simulation_engine* engine, const pulse_site (&sites)[N])
{
    int rc;
    se_ctrl_component* c = buildOrDiscard(engine, 0x008, &rc);
    if (c == nullptr)
        return -1;
    for (const pulse_site& site : sites)
        if (site.sides > 0)
            rc |= addPulseControlUnit(c, site.name, site.sides);
    return stepResult(rc);
}

int addBleedUnits(veso_simulation_engine* engine)
{
    static const char* const kChannels[] = {"CH1", "CH2"};
    return compileWithUnits(engine, 0x002, kChannels, addBleedControlUnit);
}

template <size_t N> int addPulseDetectUnits(se_ctrl_component* c, const char* const (&sites)[N])
{
    int rc = 0;
    for (const char* site : sites)
        rc |= addAdditionalVariableControlUnit(c, site, EVENTNOTIFICATION_UNIT_PULSE_DETECTION);
    return rc;
}

// Runs the steps of a module in order; -1 when any failed, else 0.
int runSteps(std::initializer_list<int> results)
{
    for (int r : results)
        if (r < 0)
            return -1;
    return 0;
}

} // namespace

int initSEControlComponentConfigArray(varray* set)
{
    VESO_REQUIRE(set != nullptr);
    return initVESOArray(set, VESO_SENGINE_CONFIGURE_SET_CAPACITY, 0, sizeof(se_ctrlcomp_module));
}

int destroySEControlComponentConfigArray(varray* set)
{
    VESO_REQUIRE(set != nullptr);
    return deleteVESOArray(set);
}

int addSEControlConfigureSetComponent(varray* set, const se_ctrlcomp_cfgarr* entry)
{
    VESO_REQUIRE(set != nullptr && set->add != nullptr && entry != nullptr);
    const se_ctrlcomp_module* row = findModule(entry->moduleId);
    VESO_REQUIRE(row != nullptr);
    return set->add(set, -1, row);
}

int compileSEControlComponentConfigureSet(varray* set, veso_simulation_engine* engine)
{
    VESO_REQUIRE(set != nullptr && engine != nullptr && set->get != nullptr && set->getSize != nullptr);
    const int count = set->getSize(set);
    if (count < 0)
        return -1;
    int sum = 0;
    bool failed = false;
    for (int i = 0; i < count; i++) {
        const auto* entry = (const se_ctrlcomp_module*)set->get(set, i);
        const se_ctrlcomp_module* row = entry != nullptr ? findModule(entry->moduleId) : nullptr;
        if (row == nullptr || row->compile == nullptr)
            continue;
        const int rc = row->compile(engine, nullptr);
        if (rc < 0) {
            VESO_LOG(ERROR) << "Module compilation failed: " << row->name;
            failed = true;
        } else {
            sum += rc;
        }
    }
    return failed ? -1 : sum;
}

// ---- the shared steps ----

int compileCounterActiveControlComponent(veso_simulation_engine* engine) { return compileSingle(engine, 0x501); }
int compileCPRControlComponent(veso_simulation_engine* engine) { return compileSingle(engine, 0x205); }
int compileECGControlComponent(veso_simulation_engine* engine) { return compileSingle(engine, 0x003); }
int compileNeedleChestTubeControlComponent(veso_simulation_engine* engine) { return compileSingle(engine, 0x007); }
int compileYKDLCWMControlComponent(veso_simulation_engine* engine) { return compileSingle(engine, 0x006, 0x204); }

int compileDorvanePulseControlComponent(veso_simulation_engine* engine)
{
    return _compilePulseControlComponent(engine, kAdultPulseSites);
}

int compileEventNotificationControlComponent(veso_simulation_engine* engine, uint32_t moduleId, int channels)
{
    if (channels < 1)
        return -1;
    int rc;
    se_ctrl_component* c = buildOrDiscard(engine, 0x004, &rc);
    if (c == nullptr)
        return -1;
    char name[EVENTNOTIFICATION_NAME_SIZE];
    for (int n = 1; n <= channels; n++) {
        std::snprintf(name, sizeof name, "CH%d", n);
        int unit = addAdditionalVariableControlUnit(c, name, EVENTNOTIFICATION_UNIT_HEMORRHAGE_CONTROL);
        if (unit == 0 && moduleId == 0x1ff) {
            std::snprintf(name, sizeof name, "HEMLOC_CH%d", n);
            unit = addAdditionalVariableControlUnit(c, name, EVENTNOTIFICATION_UNIT_HEMORRHAGE_LOCATION);
        }
        if (unit != 0) {
            discard(engine, c);
            return -1;
        }
    }
    return rc | addPulseDetectUnits(c, kAdultPulseDetectSites);
}

int compileYKDEventNotificationControlComponent(veso_simulation_engine* engine)
{
    int rc;
    se_ctrl_component* c = buildOrDiscard(engine, 0x004, &rc);
    if (c == nullptr)
        return -1;
    addPulseDetectUnits(c, kYKDPulseDetectSites);
    return rc;
}

// ---- the module sets ----

int compileDorvaneControlComponents(veso_simulation_engine* engine, void*)
{
    VESO_LOG(INFO) << "Dorvane Simulation Engine control component is being compiled";
    return runSteps({
        compileCounterActiveControlComponent(engine),
        compileSingle(engine, 0x001),
        addBleedUnits(engine),
        compileECGControlComponent(engine),
        compileSingle(engine, 0x005),
        compileSingle(engine, 0x006, 0x006),
        compileNeedleChestTubeControlComponent(engine),
        compileDorvanePulseControlComponent(engine),
        compileWithUnits(engine, 0x009, kDorvaneSoundUnits, addSoundControlUnit),
        compileSingle(engine, 0x00a),
        compileEventNotificationControlComponent(engine, 0x0ff, 2),
        compileCPRControlComponent(engine),
    });
}

int compileTavrinControlComponents(veso_simulation_engine* engine, void*)
{
    VESO_LOG(INFO) << "Tavrin Simulation Engine control component is being compiled";
    return runSteps({
        compileCounterActiveControlComponent(engine),
        compileSingle(engine, 0x101),
        addBleedUnits(engine),
        compileSingle(engine, 0x105),
        compileSingle(engine, 0x106),
        compileNeedleChestTubeControlComponent(engine),
        _compilePulseControlComponent(engine, kTavrinPulseSites),
        compileWithUnits(engine, 0x109, kTavrinSoundUnits, addTavrinSoundControlUnit),
        compileEventNotificationControlComponent(engine, 0x1ff, 2),
        compileSingle(engine, 0x10b),
    });
}

int compileYKDControlComponents(veso_simulation_engine* engine, void*)
{
    VESO_LOG(INFO) << "YKD Simulation Engine control component is being compiled";
    return runSteps({
        compileCounterActiveControlComponent(engine),
        compileCPRControlComponent(engine),
        compileSingle(engine, 0x201),
        compileSingle(engine, 0x202),
        compileSingle(engine, 0x203),
        compileYKDLCWMControlComponent(engine),
        compileECGControlComponent(engine),
        compileYKDEventNotificationControlComponent(engine),
    });
}

int compileZEBControlComponents(veso_simulation_engine*, void*)
{
    VESO_LOG(WARNING)
        << "ZEB Simulation Engine control component CANNOT be compiled since the TRUVELO flag is not defined!";
    return -1;
}

int compileOrlenaControlComponents(veso_simulation_engine* engine, void*)
{
    VESO_LOG(INFO) << "Orlena Simulation Engine control component is being compiled";
    return runSteps({
        compileCounterActiveControlComponent(engine),
        compileCPRControlComponent(engine),
        compileSingle(engine, 0x402),
        compileSingle(engine, 0x401),
        compileYKDLCWMControlComponent(engine),
        compileECGControlComponent(engine),
        compileYKDEventNotificationControlComponent(engine),
    });
}

int compileFOLANControlComponents(veso_simulation_engine* engine, void*)
{
    VESO_LOG(INFO) << "FOLAN Simulation Engine control component is being compiled";
    return runSteps({compileSingle(engine, 0x502)});
}

// The start-up set stops at its first failing step.
int compileBrevianControlComponents(veso_simulation_engine* engine, void*)
{
    VESO_LOG(INFO) << "Brevian Simulation Engine control component is being compiled";
    se_ctrl_component* passive = create(engine, 0x601);
    if (passive == nullptr)
        return -1;
    int rc;
    init(engine, passive, &rc);
    if (rc < 0) {
        VESO_LOG(ERROR) << "Invalid or null argument/variable";
        return -1;
    }
    VESO_LOG(INFO) << "!!Brevian Passive control initialised!!";
    if (compileNeedleChestTubeControlComponent(engine) < 0 || compileDorvanePulseControlComponent(engine) < 0)
        return -1;
    return 0;
}
