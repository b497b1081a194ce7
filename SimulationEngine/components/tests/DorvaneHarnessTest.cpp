// The Dorvane set's five small components built as the set's builder
// builds them, on the component harness: identities and bindings, one
// rule of each kind seen from the store, and the sets' kinds by type id.
#include "ComponentHarness.h"
#include "VESOComponentSetKinds.h"
#include "VESODorvaneControl.h"

// The type id, name and number of bound variables together pin down what each create function
// builds.
TEST_F(ComponentHarness, DorvaneComponentsBuildWithTheirIdentitiesAndBindings)
{
    // Input and output counts are listed apart because they differ for two kinds: the eye control
    // reads 10 and writes 6, and the lung control reads 11 and writes 10.
    const struct { se_ctrl_component* (*create)(); const char* name; uint32_t type; int inputs, outputs; } kinds[] = {
        {createAirwayControlComponent, "Dorvane Airway Control", 0x001, 5, 5},
        {createECGControlComponent, "Dorvane/YKD ECG Control", 0x003, 4, 4},
        {createEyeControlComponent, "Dorvane Eye Control", 0x005, 10, 6},
        {createLCWMControlComponent, "Dorvane/YKD Lung & Chestwall Control", 0x006, 11, 10},
        {createSysMonitorControlComponent, "Dorvane System Monitor Control", 0x00a, 8, 8},
    };
    for (auto& k : kinds) {
        se_ctrl_component* c = build(k.create);
        ASSERT_NE(c, nullptr) << k.name;
        EXPECT_STREQ(c->name, k.name);
        EXPECT_EQ(c->identity.type, k.type) << k.name;
        EXPECT_EQ(c->plugin.inputSEPIDs.getSize(&c->plugin.inputSEPIDs), k.inputs) << k.name;
        EXPECT_EQ(c->plugin.outputSEPIDs.getSize(&c->plugin.outputSEPIDs), k.outputs) << k.name;
        // The right number of entries does not prove that they are bound. An alias that could not
        // be resolved would leave the none marker in its slot, so each stored identifier is
        // checked as well.
        for (int i = 0; i < k.inputs; i++)
            EXPECT_NE(*(int32_t*)c->plugin.inputSEPIDs.get(&c->plugin.inputSEPIDs, i), VESO_SEPID_NONE) << k.name << i;
    }
}

TEST_F(ComponentHarness, DorvaneRulesSeenFromTheStore)
{
    // Written before the component exists, so the values checked after the build can only have
    // come from its initialisation; no cycle has run yet.
    write("HW_BATTERY", 70);
    write("PATIENTGENDER", 1);
    ASSERT_NE(build(createSysMonitorControlComponent), nullptr);
    EXPECT_EQ(read("BATTERY"), 70) << "agreed at init, before any change";
    EXPECT_EQ(read("HW_PATIENTGENDER"), 1);
    ASSERT_NE(build(createAirwayControlComponent), nullptr);
    ASSERT_NE(build(createLCWMControlComponent), nullptr);
    ASSERT_NE(build(createEyeControlComponent), nullptr);

    // All the changes are made before a single cycle, which must carry them through four
    // components at once. Several sit on or just beside a limit: 15 for carbon dioxide, 500.1 for
    // the left volume, and 75, 500 and 3 for blinking.
    write("HW_BATTERY", 60);
    write("PHAROCC", 1);
    write("HW_CCDEPTH", 1.5f);
    write("ETCO2", 15);
    write("VIPLL", 500.1f);
    write("EYEBML", 2);
    write("SAO2", 75);
    write("VTN", 500);
    write("RR", 3);
    cycle();
    EXPECT_EQ(read("BATTERY"), 60);
    EXPECT_EQ(read("HW_PHAROCC"), 1);
    EXPECT_EQ(read("PCC"), 60);
    EXPECT_EQ(read("HW_CO2EN"), 1);
    EXPECT_EQ(read("HW_CWDISTENTL"), 1);
    // The right volume was not written, so its distension stays off while the left one is on.
    EXPECT_EQ(read("HW_CWDISTENTR"), 0);
    EXPECT_EQ(read("HW_EYEBML"), 1);
    // The eye mode is still 2, but a rate just under 3 breaks the condition, and the blink output
    // must fall on the next cycle.
    write("RR", 2.9f);
    cycle();
    EXPECT_EQ(read("HW_EYEBML"), 0);
}

TEST_F(ComponentHarness, SetKindsCreateTheComponentOfTheirTypeId)
{
    // The registry is shared by the whole process, so it is emptied before use and again at the
    // end to leave nothing behind for other tests.
    resetSEControlComponentKinds();
    for (const se_ctrl_component_kind& kind : veso_component_set_kinds)
        ASSERT_EQ(addSEControlComponentKind(kind.type, kind.create), 0) << kind.type;
    // A second pass, begun after every kind is registered, so each lookup has to pick the right
    // one among all of them. Comparing the built component's own type with the id exposes a table
    // entry that pairs an id with the wrong create function.
    for (const se_ctrl_component_kind& kind : veso_component_set_kinds) {
        se_ctrl_component_create create = findSEControlComponentKind(kind.type);
        ASSERT_NE(create, nullptr) << kind.type;
        se_ctrl_component* c = build(create);
        ASSERT_NE(c, nullptr) << kind.type;
        EXPECT_EQ(c->identity.type, kind.type);
    }
    resetSEControlComponentKinds();
}
