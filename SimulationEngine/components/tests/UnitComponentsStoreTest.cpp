// The bleeding and sound components built as their set's builder builds
// them, on the component harness: inputs written into the real engine
// patient store, one component-array cycle at a time, outputs read back.
#include "ComponentHarness.h"
#include "VESOBleedControl.h"
#include "VESOSoundControl.h"

namespace {

// Inputs written to the store have no effect on the outputs until refresh() runs a cycle, so each
// test writes, refreshes and then reads.
class UnitComponentStore : public ComponentHarness {
protected:
    se_ctrl_component* c = nullptr;
    varray* units() { return getSEComponentUnits(c); }
    // Every input and output bound to an engine variable: no alias unknown.
    void expectAllBound()
    {
        // An alias missing from the engine leaves VESO_SEPID_NONE in its slot, and the failure
        // message gives that slot's index.
        for (varray* ids : {&c->plugin.inputSEPIDs, &c->plugin.outputSEPIDs})
            for (int i = 0; i < ids->getSize(ids); i++)
                EXPECT_NE(*(int32_t*)ids->get(ids, i), VESO_SEPID_NONE) << i;
    }
    // Goes from alias to engine name to id, so a test can check which variable a given position is
    // bound to.
    int32_t idOf(const char* alias) { return sepid(nameOf(alias)); }
    void refresh() { cycle(); }
};

} // namespace

TEST_F(UnitComponentStore, BleedingUnitsBindAtTheirPositionsAndComputeFromTheStore)
{
    c = build(createBleedControlComponent);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->name, "Dorvane Bleeding Control");
    EXPECT_EQ(c->identity.type, 0x002u);
    ASSERT_EQ(addBleedControlUnit(c, "CH1"), 0);
    ASSERT_EQ(addBleedControlUnit(c, "CH2"), 0);
    // This name has 32 characters and is refused. The counts below show that a refused unit leaves
    // no entry and no bound positions behind.
    EXPECT_EQ(addBleedControlUnit(c, "A_NAME_OF_THIRTY_TWO_CHARACTERS_"), -1);
    EXPECT_EQ(units()->getSize(units()), 2);
    auto* ch2 = static_cast<bleedctrl_unit*>(units()->get(units(), 1));
    EXPECT_STREQ(ch2->name, "CH2");
    // CH2 starts at input 7 of 12 and output 13 of 17, so it owns five inputs and four outputs.
    // Its last ones, 11 and 16, are checked by alias below.
    EXPECT_EQ(ch2->firstInput, 7);
    EXPECT_EQ(ch2->firstOutput, 13);
    EXPECT_EQ(c->plugin.inputSEPIDs.getSize(&c->plugin.inputSEPIDs), 12);
    EXPECT_EQ(c->plugin.outputSEPIDs.getSize(&c->plugin.outputSEPIDs), 17);
    expectAllBound();
    EXPECT_EQ(*(int32_t*)c->plugin.inputSEPIDs.get(&c->plugin.inputSEPIDs, 11), idOf("HW_HEMCTRL_CH2"));
    EXPECT_EQ(*(int32_t*)c->plugin.outputSEPIDs.get(&c->plugin.outputSEPIDs, 16), idOf("HW_HEMLOC_CH2"));

    // CH2 gets a location but is not enabled, so the PAINLOC of 0 below shows that it has no say
    // in the pain.
    write("HEMLOC_CH2", 3);
    write("MAP", 80);
    write("HEMEN_CH1", 1);
    write("HEMTYPE_CH1", 1);
    write("HEMSIZE_CH1", 3);
    refresh();
    EXPECT_EQ(read("HW_HEMRATE_CH1"), 240);
    EXPECT_FLOAT_EQ(read("BL"), 4);
    EXPECT_FLOAT_EQ(read("PAINLEVEL"), 0.7f);
    EXPECT_EQ(read("PAINLOC"), 0);
    EXPECT_EQ(read("PAINTYPE"), 0);

    // A control reading of 0.9 already counts as full control: HEMCTRL_CH1 becomes 1 and the blood
    // loss 0, while TREATSTAGE keeps the raw 0.9.
    write("HW_HEMCTRL_CH1", 0.9f);
    refresh();
    EXPECT_EQ(read("HEMCTRL_CH1"), 1);
    EXPECT_EQ(read("HEMCTRL_LEFTARM"), 1);
    EXPECT_EQ(read("BL"), 0);
    EXPECT_FLOAT_EQ(read("TREATSTAGE"), 0.9f);

    // An unknown type must come out as no bleeding and no pain.
    write("HEMTYPE_CH1", 9); // a client's value beyond the maps
    refresh();
    EXPECT_EQ(read("HW_HEMRATE_CH1"), 0);
    EXPECT_EQ(read("PAINLEVEL"), 0);
}

TEST_F(UnitComponentStore, SoundUnitsShareTheSpeechVolumeAndFollowTheLungs)
{
    c = build(createSoundControlComponent);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->name, "Dorvane/YKD Sound Control");
    EXPECT_EQ(c->identity.type, 0x009u);
    // The order fixes the positions. Two shared inputs and two for each of twelve units make 26,
    // so the volume of SPEECH, at index 10, sits at 2 + 2 * 10 + 1 = 23, and that of VOICE at 25.
    for (auto* name : {"HEART", "STRIDOR", "BOWELLU", "BOWELLL", "BOWELRU", "BOWELRL", "BREATHLU", "BREATHLL",
                       "BREATHRU", "BREATHRL", "SPEECH", "VOICE"})
        ASSERT_EQ(addSoundControlUnit(c, name), 0) << name;
    EXPECT_EQ(c->plugin.inputSEPIDs.getSize(&c->plugin.inputSEPIDs), 26);
    expectAllBound();
    EXPECT_EQ(*(int32_t*)c->plugin.inputSEPIDs.get(&c->plugin.inputSEPIDs, 23), idOf("SNDVOL_SPEECHVOICE"));
    EXPECT_EQ(*(int32_t*)c->plugin.inputSEPIDs.get(&c->plugin.inputSEPIDs, 25), idOf("SNDVOL_SPEECHVOICE"));

    write("SNDID_BREATHLU", 5);
    write("SNDVOL_BREATHLU", 40);
    write("SNDID_HEART", 2);
    write("SNDVOL_SPEECHVOICE", 60);
    write("VIPLL", 100);
    refresh();
    EXPECT_EQ(read("HW_SNDID_BREATHLU"), 5);
    EXPECT_EQ(read("HW_SNDID_HEART"), 2);
    EXPECT_EQ(read("HW_SNDVOL_SPEECHVOICE"), 60);

    // At 600 the left lung's breath sound is silenced by clearing its id; the volume stays at 40.
    write("VIPLL", 600);
    refresh();
    EXPECT_EQ(read("HW_VIPLL"), 600);
    EXPECT_EQ(read("HW_SNDID_BREATHLU"), 0);
    EXPECT_EQ(read("HW_SNDVOL_BREATHLU"), 40);

    // A new id requested while the lung is silent is held back, whereas the heart, which does not
    // depend on the lung, changes at once.
    write("SNDID_BREATHLU", 6);
    write("SNDID_HEART", 3);
    refresh();
    EXPECT_EQ(read("HW_SNDID_BREATHLU"), 0);
    EXPECT_EQ(read("HW_SNDID_HEART"), 3);
    // At 500 the sound returns without a new request, and with the latest id, 6, not the 5 that
    // played before.
    write("VIPLL", 500);
    refresh();
    EXPECT_EQ(read("HW_SNDID_BREATHLU"), 6);
}
