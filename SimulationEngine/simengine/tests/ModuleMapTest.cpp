// The module map and the configure set on an initialised engine with every
// component kind registered: each module builds its components in its
// order into the engine's component array, missing kinds and duplicates
// fail the module without stopping the others, and the start-up set stops
// at its first failing step.
#include "CaptureLog.h"
#include "SeededEngine.h"
#include "VESOBrevianPassiveControl.h"
#include "VESOEventNotificationControl.h"
#include "VESOPulseControl.h"
#include "VESOSEControlComponentEntrance.h"
#include "VESOSEControlComponentKinds.h"
#include "VESOSEControlComponentRegistration.h"
#include "VESOSimulationEngine.h"
#include "Eventually.h"
#include "TavrinDriver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

const Names kStartupSet = {"Brevian Passive Controls", "Dorvane Needle & Chesttube Control", "Dorvane Pulse Control"};

const uint32_t kAllTypes[] = {0x001, 0x002, 0x003, 0x004, 0x005, 0x006, 0x007, 0x008, 0x009, 0x00a, 0x101, 0x105,
                              0x106, 0x109, 0x10b, 0x201, 0x202, 0x203, 0x205, 0x401, 0x402, 0x501, 0x502, 0x601};

// The engine is connected to the seeded patient, whose core service the
// components bind their patient variables at; its component array is
// stopped again so that the tests compile into it as a connect does,
// before the array runs.
struct ModuleMap : SeededEngine {
    varray set{};
    std::map<uint32_t, se_ctrl_component_create> kinds; // every registered kind, kept across a reset

    void SetUp() override
    {
        SeededEngine::SetUp();
        for (uint32_t type : kAllTypes) {
            kinds[type] = findSEControlComponentKind(type);
            ASSERT_NE(kinds[type], nullptr) << type;
        }
        startEngine({});
        ASSERT_GT(x_connectSimulator(engine, nullptr, &patient), 0);
        ASSERT_EQ(stopSEControlComponentArray(&engine->components), 0);
        ASSERT_EQ(initSEControlComponentConfigArray(&set), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(destroySEControlComponentConfigArray(&set), 0);
        SeededEngine::TearDown();
    }

    // Leaves only the given kinds registered.
    void onlyKinds(const std::vector<uint32_t>& types)
    {
        resetSEControlComponentKinds();
        for (uint32_t type : types)
            ASSERT_EQ(addSEControlComponentKind(type, kinds.at(type)), 0);
    }
    void configure(std::initializer_list<uint32_t> modules)
    {
        for (uint32_t id : modules) {
            se_ctrlcomp_cfgarr entry{id};
            ASSERT_EQ(addSEControlConfigureSetComponent(&set, &entry), 0) << id;
        }
    }
    se_ctrl_component* named(const std::string& name) { return component(name.c_str()); }
};

TEST(ModuleMapTable, HoldsTheSevenModulesInSearchOrder)
{
    ASSERT_EQ(VESO_SENGINE_MODULES, 7);
    const uint32_t ids[] = {0x0ff, 0x1ff, 0x2ff, 0x3ff, 0x4ff, 0x5ff, 0x6ff};
    for (int i = 0; i < VESO_SENGINE_MODULES; i++) {
        EXPECT_EQ(veso_sengine_module_map[i].moduleId, ids[i]);
        EXPECT_NE(veso_sengine_module_map[i].compile, nullptr);
    }
    EXPECT_STREQ(veso_sengine_module_map[0].name, "Dorvane Simulation Engine");
    EXPECT_STREQ(veso_sengine_module_map[5].name, "FOLAN Compatibility Simulation Engine");
    EXPECT_STREQ(veso_sengine_module_map[6].name, "Pemo Simulation Engine");
    EXPECT_EQ(veso_sengine_module_map[6].compile, compileBrevianControlComponents);
}

TEST_F(ModuleMap, ConfigureSetRefusesUnknownModulesAndHoldsRowCopies)
{
    EXPECT_EQ(compileSEControlComponentConfigureSet(&set, engine), 0);
    EXPECT_TRUE(componentNames().empty());

    se_ctrlcomp_cfgarr unknown{0x7ff};
    CapturedLog log = captureLog([&] { EXPECT_EQ(addSEControlConfigureSetComponent(&set, &unknown), -1); });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 1u);
    EXPECT_EQ(set.getSize(&set), 0);

    configure({0x6ff});
    ASSERT_EQ(set.getSize(&set), 1);
    EXPECT_STREQ(((se_ctrlcomp_module*)set.get(&set, 0))->name, "Pemo Simulation Engine");
    for (int i = 1; i < VESO_SENGINE_CONFIGURE_SET_CAPACITY; i++)
        configure({0x3ff});
    se_ctrlcomp_cfgarr more{0x3ff};
    EXPECT_EQ(addSEControlConfigureSetComponent(&set, &more), -1); // room for 32, no growth
}

TEST_F(ModuleMap, StartupSetBuildsThePassiveNeedleAndAdultPulseComponents)
{
    configure({0x6ff});
    CapturedLog log = captureLog([&] { EXPECT_EQ(compileSEControlComponentConfigureSet(&set, engine), 0); });
    EXPECT_EQ(componentNames(), kStartupSet) << log.err;
    EXPECT_EQ(countOf(log.out, "Brevian Simulation Engine control component is being compiled"), 1u);
    EXPECT_EQ(countOf(log.out, "!!Brevian Passive control initialised!!"), 1u);

    auto* pulse = (pulsectrl_state*)named("Dorvane Pulse Control")->state;
    const char* sites[] = {"POPLITEAL", "TIBIAL", "PEDAL", "FEMORAL", "RADIAL", "BRACHIAL", "CAROTID"};
    ASSERT_EQ(pulse->units.getSize(&pulse->units), 7);
    for (int i = 0; i < 7; i++)
        EXPECT_STREQ(((pulsectrl_unit*)pulse->units.get(&pulse->units, i))->site, sites[i]);
}

TEST_F(ModuleMap, StartupSetStopsAtItsFirstFailingStep)
{
    struct Case {
        std::vector<uint32_t> kinds;
        Names built;
        const char* logged; // on standard error
    } cases[] = {
        {{0x007, 0x008}, {}, "Invalid or null argument/variable"},           // no passive kind
        {{0x601, 0x008}, {"Brevian Passive Controls"}, "Module compilation failed: Pemo Simulation Engine"},
        {{0x601, 0x007}, {"Brevian Passive Controls", "Dorvane Needle & Chesttube Control"}, "Pemo Simulation Engine"},
    };
    configure({0x6ff});
    for (const Case& c : cases) {
        onlyKinds(c.kinds);
        CapturedLog log = captureLog([&] { EXPECT_EQ(compileSEControlComponentConfigureSet(&set, engine), -1); });
        EXPECT_EQ(componentNames(), c.built) << c.kinds[0];
        EXPECT_EQ(countOf(log.err, c.logged), 1u) << log.err;
        EXPECT_EQ(countOf(log.out, "!!Brevian Passive control initialised!!"), c.built.empty() ? 0u : 1u);
        EXPECT_EQ(resetSEControlComponentArray(&engine->components), 0);
    }
}

const Names kDorvaneSet = {"Counter Active Controls", "Dorvane Airway Control", "Dorvane Bleeding Control",
                           "Dorvane/YKD ECG Control", "Dorvane Eye Control", "Dorvane/YKD Lung & Chestwall Control",
                           "Dorvane Needle & Chesttube Control", "Dorvane Pulse Control", "Dorvane/YKD Sound Control",
                           "Dorvane System Monitor Control", "Dorvane Event Notification", "CPR Controls"};
const Names kTavrinSet = {"Counter Active Controls", "Tavrin Airway Control", "Dorvane Bleeding Control",
                          "Tavrin Eye Control", "Tavrin Lung & Chestwall Control",
                          "Dorvane Needle & Chesttube Control", "Dorvane Pulse Control", "Tavrin Sound Control",
                          "Dorvane Event Notification", "Tavrin Data Exchange Control"};
const Names kYKDSet = {"Counter Active Controls", "CPR Controls", "YKD Controls", "YKD Delivery Controls",
                       "Neck Traction", "Dorvane/YKD Lung & Chestwall Control", "Dorvane/YKD ECG Control",
                       "Dorvane Event Notification"};
const Names kOrlenaSet = {"Counter Active Controls", "CPR Controls", "Orlena Passive Controls",
                          "Orlena Active Controls", "Dorvane/YKD Lung & Chestwall Control",
                          "Dorvane/YKD ECG Control", "Dorvane Event Notification"};

struct ModuleCase {
    uint32_t module;
    const Names* built;
    const char* info;
    uint32_t lungType;     // identity type of the lung & chest-wall component, 0 when not built
    int notificationUnits; // additional units of the event notification, -1 when not built
};

const ModuleCase kModuleCases[] = {
    {0x0ff, &kDorvaneSet, "Dorvane Simulation Engine control component is being compiled", 0x006, 2 + 13},
    {0x1ff, &kTavrinSet, "Tavrin Simulation Engine control component is being compiled", 0, 4 + 13},
    {0x2ff, &kYKDSet, "YKD Simulation Engine control component is being compiled", 0x204, 9},
    {0x4ff, &kOrlenaSet, "Orlena Simulation Engine control component is being compiled", 0x204, 9},
    {0x5ff, nullptr, "FOLAN Simulation Engine control component is being compiled", 0, -1},
};

void PrintTo(const ModuleCase& c, std::ostream* os) { *os << "module 0x" << std::hex << c.module; }

std::string moduleName(const ::testing::TestParamInfo<ModuleCase>& info)
{
    char name[16];
    std::snprintf(name, sizeof name, "Module%03x", info.param.module);
    return name;
}

// Each module on an empty array, whose ids then follow the build order.
struct EachModule : ModuleMap, ::testing::WithParamInterface<ModuleCase> {};

TEST_P(EachModule, BuildsItsComponentsInItsOrder)
{
    const ModuleCase& c = GetParam();
    const Names folan = {"Patient Monitor Control"};
    const se_ctrlcomp_module* row = nullptr;
    for (const se_ctrlcomp_module& r : veso_sengine_module_map)
        if (r.moduleId == c.module)
            row = &r;
    ASSERT_NE(row, nullptr);
    CapturedLog log = captureLog([&] { EXPECT_EQ(row->compile(engine, nullptr), 0); });
    EXPECT_EQ(componentNames(), c.built != nullptr ? *c.built : folan) << log.err;
    EXPECT_EQ(countOf(log.out, c.info), 1u);
    if (c.lungType != 0) {
        EXPECT_EQ(named("Dorvane/YKD Lung & Chestwall Control")->identity.type, c.lungType);
    }
    if (c.notificationUnits >= 0) {
        auto* s = (eventnotificationctrl_state*)named("Dorvane Event Notification")->state;
        EXPECT_EQ(s->additionalUnits.getSize(&s->additionalUnits), c.notificationUnits);
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, EachModule, ::testing::ValuesIn(kModuleCases), moduleName);

// Each module as the server runs it: configured on the engine, built at
// every connect against the patient's real variables, destroyed at every
// disconnect. The Tavrin block goes with its component and comes back.
struct ModuleOnPatient : SeededEngine, ::testing::WithParamInterface<ModuleCase> {};

bool tavrinBlockExists()
{
    const int fd = shm_open("tavrinXControlSHM", O_RDWR, 0);
    if (fd >= 0)
        close(fd);
    return fd >= 0;
}

TEST_P(ModuleOnPatient, EachConnectBuildsTheWholeSetAgain)
{
    const ModuleCase& c = GetParam();
    const Names folan = {"Patient Monitor Control"};
    startEngine({c.module});
    for (int round = 0; round < 2; round++) {
        CapturedLog log = captureLog([&] { ASSERT_GT(x_connectSimulator(engine, nullptr, &patient), 0); });
        EXPECT_EQ(countOf(log.err, "Module compilation failed"), 0u) << round << log.err;
        EXPECT_EQ(countOf(log.err, "Error adding"), 0u) << round << log.err;
        EXPECT_EQ(componentNames(), c.built != nullptr ? *c.built : folan) << round;
        if (c.module == 0x1ff) {
            Driver driver;
            ASSERT_TRUE(driver.open()) << round;
            EXPECT_EQ(driver.st.st_size, 76);
            const int32_t beat = driver.integer(64);
            EXPECT_TRUE(eventually([&] { return driver.integer(64) != beat; })) << "heartbeat, round " << round;
        }
        ASSERT_GT(x_disconnectSimulator(engine, nullptr, &patient), 0) << round;
        EXPECT_TRUE(componentNames().empty()) << round;
        if (c.module == 0x1ff) { // other modules leave the machine-wide name alone
            EXPECT_FALSE(tavrinBlockExists()) << round;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, ModuleOnPatient, ::testing::ValuesIn(kModuleCases), moduleName);

TEST_F(ModuleMap, FailingModulesAreLoggedAndTheRestStillCompile)
{
    // ZEB builds nothing; Tavrin after Dorvane finds the shared kinds'
    // names taken and fails, but its own kinds are built.
    configure({0x3ff, 0x0ff, 0x1ff});
    CapturedLog log = captureLog([&] { EXPECT_EQ(compileSEControlComponentConfigureSet(&set, engine), -1); });
    EXPECT_EQ(countOf(log.err, "ZEB Simulation Engine control component CANNOT be compiled since the TRUVELO flag "
                               "is not defined!"),
              1u);
    EXPECT_EQ(countOf(log.err, "Module compilation failed: ZEB Simulation Engine"), 1u);
    EXPECT_EQ(countOf(log.err, "Module compilation failed: Dorvane Simulation Engine"), 0u);
    EXPECT_EQ(countOf(log.err, "Module compilation failed: Tavrin Simulation Engine"), 1u);
    const Names built = componentNames();
    EXPECT_EQ(built.size(), 12u + 5u); // Dorvane's twelve and Tavrin's five of its own
    for (const char* own : {"Tavrin Airway Control", "Tavrin Eye Control", "Tavrin Lung & Chestwall Control",
                            "Tavrin Sound Control", "Tavrin Data Exchange Control"})
        EXPECT_NE(named(own), nullptr) << own;
}

TEST_F(ModuleMap, MissingKindsAndANullEngineFailTheirSteps)
{
    onlyKinds({0x004});
    CapturedLog log = captureLog([&] { EXPECT_EQ(compileDorvaneControlComponents(engine, nullptr), -1); });
    EXPECT_EQ(componentNames(), Names{"Dorvane Event Notification"});
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 11u); // one per missing kind
    EXPECT_EQ(resetSEControlComponentArray(&engine->components), 0);

    log = captureLog([&] {
        EXPECT_EQ(compileOrlenaControlComponents(nullptr, nullptr), -1);
        EXPECT_EQ(compileEventNotificationControlComponent(engine, 0x0ff, 0), -1);
    });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 7u); // one per step
    EXPECT_TRUE(componentNames().empty());
}

} // namespace

// The road the server takes: an engine configured for the start-up module
// builds and starts its components at each connect, they scan the patient's
// inputs and write their outputs, and each disconnect destroys them.
using StartupModuleOnPatient = SeededEngine;

TEST_F(StartupModuleOnPatient, EachConnectBuildsAndStartsTheComponentsAndEachDisconnectDestroysThem)
{
    startEngine({0x6ff});
    const int32_t gender = sepidOf("PATIENTGENDER");
    for (int round = 0; round < 2; round++) {
        ASSERT_GT(x_connectSimulator(engine, nullptr, &patient), 0) << round;
        EXPECT_EQ(componentNames(), kStartupSet) << round;
        EXPECT_EQ(seCtrlArrayRunningOf(&engine->components).load(), 1);
        se_ctrl_component* needle = component("Dorvane Needle & Chesttube Control");
        ASSERT_NE(needle, nullptr);
        EXPECT_EQ(seCtrlComponentRunningOf(needle).load(), 1); // its own worker
        EXPECT_EQ(read("HW_DELIVERY_MODE"), 6.0f);             // written by the passive init

        // The patient input is subscribed at the core service; the array
        // thread scans it and the passive component writes it out.
        bool subscribed = false;
        for (int32_t& id : engine->dataBlock.sepids)
            subscribed |= std::atomic_ref<int32_t>(id).load(std::memory_order_relaxed) == gender;
        EXPECT_TRUE(subscribed) << round;
        write("PATIENTGENDER", 1.0f + round);
        EXPECT_TRUE(eventually([&] { return read("HW_PATIENTGENDER") == 1.0f + round; })) << round;

        ASSERT_GT(x_disconnectSimulator(engine, nullptr, &patient), 0) << round;
        EXPECT_TRUE(componentNames().empty()) << round;
        EXPECT_EQ(seCtrlArrayRunningOf(&engine->components).load(), 0);
        for (const char* alias : BrevianPassiveControlOutputAliases) // cleared by the passive destroy
            EXPECT_EQ(read(alias), 0.0f) << alias << ", round " << round;
    }
}

namespace {

TEST_F(ModuleMap, AnEventUnitThatCannotBindIsTakenOffWithItsInput)
{
    ASSERT_EQ(compileYKDEventNotificationControlComponent(engine), 0);
    se_ctrl_component* c = named("Dorvane Event Notification");
    ASSERT_NE(c, nullptr);
    auto* s = (eventnotificationctrl_state*)c->state;
    auto inputs = [&] { return c->plugin.inputSEPIDs.getSize(&c->plugin.inputSEPIDs); };
    const int units = s->additionalUnits.getSize(&s->additionalUnits);
    ASSERT_EQ(inputs(), EVENTNOTIFICATION_FIXED_INPUTS + units);

    CapturedLog log = captureLog([&] {
        EXPECT_EQ(addAdditionalVariableControlUnit(c, "NOSUCHSITE", EVENTNOTIFICATION_UNIT_PULSE_DETECTION), -1);
        EXPECT_EQ(addAdditionalVariableControlUnit(c, "CH1", 3), -1); // no such kind
    });
    EXPECT_EQ(s->additionalUnits.getSize(&s->additionalUnits), units);
    EXPECT_EQ(inputs(), EVENTNOTIFICATION_FIXED_INPUTS + units);

    // The next unit still lands at 14 + its index.
    ASSERT_EQ(addAdditionalVariableControlUnit(c, "CH1", EVENTNOTIFICATION_UNIT_HEMORRHAGE_CONTROL), 0);
    auto* unit = (additionalvariablectrl_unit*)s->additionalUnits.get(&s->additionalUnits, units);
    EXPECT_EQ(unit->index, units);
    EXPECT_STREQ(unit->name, "CH1");
    EXPECT_EQ(inputs(), EVENTNOTIFICATION_FIXED_INPUTS + units + 1);
    const int32_t bound = ((int32_t*)c->plugin.inputSEPIDs.getAll(&c->plugin.inputSEPIDs))[inputs() - 1];
    EXPECT_EQ(bound, sepidOf("HEMCTRL_CH1"));
}

} // namespace
