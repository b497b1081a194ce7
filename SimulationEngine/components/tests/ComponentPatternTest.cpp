// What every component shares, shown on the start-up set: the identities,
// init and its failures, notification only on change, the single-output
// write, and destroy with its cleared outputs.
#include "ComponentHarness.h"

#include "CaptureLog.h"
#include "VESOBrevianPassiveControl.h"
#include "VESONeedleChesttubeControl.h"
#include "VESOPulseControl.h"
#include "VESOStartupComponentKinds.h"

#include <cstring>
#include <set>

namespace {

TEST(ComponentIdentities, TableHoldsEveryKindByTypeId)
{
    // The set drops duplicates, so its size matches the table's length only when no two kinds
    // share a type id.
    std::set<uint32_t> types;
    for (const se_ctrl_component_identity& identity : veso_secomponent_identities)
        types.insert(identity.type);
    EXPECT_EQ(types.size(), (size_t)VESO_SECOMPONENT_IDENTITIES);
    struct Row {
        uint32_t type;
        const char* text;
    } rows[] = {{0x001, "Dorvane Airway Control"},
                {0x006, "Dorvane/YKD Lung & Chestwall Control"},
                {0x007, "Dorvane Needle & Chesttube Control"},
                {0x008, "Dorvane Pulse Control"},
                {0x10b, "Tavrin Data Exchange Control"},
                {0x203, "Neck Traction"},
                {0x502, "Patient Monitor Control"},
                {0x601, "Brevian Passive Controls"}};
    for (const Row& row : rows) {
        const se_ctrl_component_identity* found = findSEComponentIdentity(row.type);
        ASSERT_NE(found, nullptr) << row.type;
        EXPECT_STREQ(found->text, row.text);
    }
    // 0x103 lies between used ids, and an unlisted type must give null instead of a neighbouring
    // entry.
    EXPECT_EQ(findSEComponentIdentity(0x003 + 0x100), nullptr);
}

class ComponentPattern : public ComponentHarness {};

TEST_F(ComponentPattern, StartupSetRegistersInOrderAndDisconnectDestroysIt)
{
    // Written before the components exist, so the first cycle has a value to pass on that no later
    // change would announce.
    write("PATIENTGENDER", 1.0f);
    se_ctrl_component* brevian = build(createBrevianPassiveControlComponent);
    se_ctrl_component* needle = build(createNeedleChesttubeControlComponent);
    se_ctrl_component* pulse = build(createPulseControlComponent);
    ASSERT_TRUE(brevian && needle && pulse);
    // Ids follow the order of registration from 0 and are also the slots looked up in the array's
    // components below.
    EXPECT_EQ(brevian->id, 0);
    EXPECT_EQ(needle->id, 1);
    EXPECT_EQ(pulse->id, 2);
    EXPECT_STREQ(brevian->name, "Brevian Passive Controls");
    EXPECT_EQ(brevian->identity.type, 0x601u);
    EXPECT_STREQ(needle->identity.text, "Dorvane Needle & Chesttube Control");
    EXPECT_EQ(pulse->plugin.id, 2);

    // The boards' starting values, then the first cycle sends every input
    // that is not 0.
    EXPECT_EQ(read("HW_DELIVERY_MODE"), 6.0f);
    EXPECT_EQ(read("HW_CCDEPTH"), 0.0f);
    EXPECT_EQ(read("HW_PM"), 0.0f);
    start();
    // The harness timer is never ticked, so even with the array started this call is what runs the
    // cycle.
    cycle();
    EXPECT_EQ(read("HW_PATIENTGENDER"), 1.0f);

    disconnect();
    // The component pointers are no longer valid after disconnect(), so the check goes through the
    // array's slots.
    EXPECT_EQ(getVESOResource(&array.components, 0), nullptr);
    EXPECT_EQ(getVESOResource(&array.components, 2), nullptr);
    EXPECT_EQ(read("HW_PATIENTGENDER"), 0.0f); // the passive kind cleared its outputs
}

TEST_F(ComponentPattern, AnInputThatEndsWhereItWasNotifiesNothing)
{
    ASSERT_NE(build(createBrevianPassiveControlComponent), nullptr);
    write("PATIENTGENDER", 1.0f);
    cycle();
    // Uses up the notification for the first value, so what follows depends on changes alone.
    ASSERT_EQ(read("HW_PATIENTGENDER"), 1.0f);
    // The board's copy changes behind the component; only a notification
    // would write it again.
    write("HW_PATIENTGENDER", 7.0f);
    cycle();
    EXPECT_EQ(read("HW_PATIENTGENDER"), 7.0f);
    // Two writes between cycles end at the value last seen. The comparison is made once per cycle,
    // so the passing 2 goes unnoticed and the 7 survives.
    write("PATIENTGENDER", 2.0f);
    write("PATIENTGENDER", 1.0f);
    cycle();
    EXPECT_EQ(read("HW_PATIENTGENDER"), 7.0f);
    // A value that still differs when the cycle runs is passed on and replaces the 7.
    write("PATIENTGENDER", 2.0f);
    cycle();
    EXPECT_EQ(read("HW_PATIENTGENDER"), 2.0f);
}

TEST_F(ComponentPattern, UnchangedSingleOutputWritesNothing)
{
    se_ctrl_component* c = build(createBrevianPassiveControlComponent);
    ASSERT_NE(c, nullptr);
    // The first 3 differs from the output's starting value and is written. The same value again is
    // skipped but still reported as success, so the 9 stays in the store.
    ASSERT_EQ(doSEControlComponentPluginOutput(&c->plugin, 0, VESO_SEPID_NONE, 3.0f), 0);
    write("HW_PATIENTGENDER", 9.0f);
    EXPECT_EQ(doSEControlComponentPluginOutput(&c->plugin, 0, VESO_SEPID_NONE, 3.0f), 0);
    EXPECT_EQ(read("HW_PATIENTGENDER"), 9.0f);
    // Valid indexes run from 0 to VESO_BREVIAN_OUTPUTS - 1, so the count itself is the first one
    // refused.
    EXPECT_EQ(doSEControlComponentPluginOutput(&c->plugin, VESO_BREVIAN_OUTPUTS, VESO_SEPID_NONE, 1.0f), -1);
}

TEST_F(ComponentPattern, InitRefusesMissingArguments)
{
    // A filled-in kind with a known identity, so that the null argument is the only reason left
    // for the refusal.
    se_component_kind kind = {findSEComponentIdentity(0x008), 9, 6, nullptr, false};
    se_ctrl_component record = {};
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(initSEComponentPlugin(nullptr, engine(), &kind), -1);
        EXPECT_EQ(initSEComponentPlugin(&record, nullptr, &kind), -1);
        EXPECT_EQ(initPulseControlComponent(nullptr, engine()), -1);
    });
    // One message for each of the three refused calls.
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 3u);
}

TEST_F(ComponentPattern, UnknownAliasStopsATableWithItsText)
{
    se_ctrl_component* c = build(createPulseControlComponent);
    ASSERT_NE(c, nullptr);
    // The unknown alias stands in the middle, to show both that the entry before it is kept and
    // that the one after it is never reached.
    const char* const table[] = {"SBP", "NOT_AN_ALIAS", "DBP"};
    // The component already has its own inputs from init, so the result is measured as a
    // difference.
    int before = c->plugin.inputSEPIDs.getSize(&c->plugin.inputSEPIDs);
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(addSEComponentAliasTable(c, table, 3, false, "Error adding an input for PulseTest: "), -1);
    });
    EXPECT_EQ(countOf(log.err, "Error adding an input for PulseTest: NOT_AN_ALIAS"), 1u);
    // SBP and the failed alias each take a slot: the id is added before the failure ends the loop.
    EXPECT_EQ(c->plugin.inputSEPIDs.getSize(&c->plugin.inputSEPIDs), before + 2); // DBP never added
}

TEST_F(ComponentPattern, ASecondComponentOfOneKindFailsRegistration)
{
    ASSERT_NE(build(createPulseControlComponent), nullptr);
    ASSERT_NE(build(createBrevianPassiveControlComponent), nullptr);
    // Passing rc lets build() accept a failed init. The refused component never got an id, so
    // build() destroys it and returns null.
    int rc = 0;
    CapturedLog quiet = captureLog([&] { EXPECT_EQ(build(createPulseControlComponent, &rc), nullptr); });
    EXPECT_EQ(rc, -1);
    // The pulse component fails without a "Failed" message while the passive one logs one, so the
    // two captures are kept apart.
    EXPECT_EQ(countOf(quiet.err, "Failed"), 0u);
    rc = 0;
    CapturedLog passive = captureLog([&] { EXPECT_EQ(build(createBrevianPassiveControlComponent, &rc), nullptr); });
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(countOf(passive.err, "Failed"), 1u);
}

TEST_F(ComponentPattern, StartupKindsCreateTheComponentOfTheirTypeId)
{
    // The table of kinds is shared by the whole process. Emptying it first keeps an earlier entry
    // from making these additions fail as duplicates, and emptying it at the end does the same for
    // later tests.
    resetSEControlComponentKinds();
    for (const se_ctrl_component_kind& kind : veso_startup_component_kinds)
        ASSERT_EQ(addSEControlComponentKind(kind.type, kind.create), 0);
    CapturedLog refused = captureLog([&] {
        // Type 0x008 is already taken by the loop above, and the second call has no create
        // function. Both are refused, and the lookup below shows that 0x009 left no entry.
        EXPECT_EQ(addSEControlComponentKind(0x008, createPulseControlComponent), -1);
        EXPECT_EQ(addSEControlComponentKind(0x009, nullptr), -1);
    });
    EXPECT_EQ(findSEControlComponentKind(0x009), nullptr);
    for (uint32_t type : {0x601u, 0x007u, 0x008u}) {
        se_ctrl_component_create create = findSEControlComponentKind(type);
        ASSERT_NE(create, nullptr) << type;
        se_ctrl_component* c = build(create);
        ASSERT_NE(c, nullptr);
        // Ties the registered number to what the create function really builds; a swapped pair in
        // the table would show here.
        EXPECT_EQ(c->identity.type, type);
    }
    resetSEControlComponentKinds();
}

} // namespace
