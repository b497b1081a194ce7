// The bleeding and sound components' unit additions and notifications on
// the real engine patient store: inputs written as the patient writes
// them, one input refresh of the plugin per tick, outputs read back from
// the store. The component is bound with the framework's own calls.
#include "BleedControlComponent.h"
#include "ComponentFixture.h"
#include "SoundControlComponent.h"

#include <cstdlib>

namespace {

class UnitComponentStore : public ComponentTest {
protected:
    se_ctrl_component* c = nullptr;
    varray units = {};

    void bind(const char* name, int unitSize, se_ctrl_input_notification notify,
              std::initializer_list<const char*> inputs, std::initializer_list<const char*> outputs)
    {
        c = static_cast<se_ctrl_component*>(std::calloc(1, sizeof(se_ctrl_component)));
        ASSERT_EQ(initSEControlComponent(c), 0);
        c->engine = (veso_simulation_engine*)&engine;
        ASSERT_EQ(initVESOArray(&units, 4, 2, unitSize), 0);
        c->state = &units;
        se_ctrlcom_plugin_initarg arg = {name, 0, 0, notify, &patient, c};
        ASSERT_EQ(initSEControlComponentPlugin(&c->plugin, &arg), 0);
        for (auto* alias : inputs)
            ASSERT_GE(addSEControlComponentInputByAlias(c, alias), 0);
        for (auto* alias : outputs)
            ASSERT_GE(addSEControlComponentOutputByAlias(c, alias), 0);
    }
    void TearDown() override
    {
        if (c) {
            destroySEControlComponentPlugin(&c->plugin);
            std::free(c);
        }
        deleteVESOArray(&units);
        ComponentTest::TearDown();
    }
    int32_t idOf(const char* alias)
    {
        _VESOVariableBasicUnit_t* unit = getSEVariableBasicUnitByAlias(alias);
        EXPECT_TRUE(unit && unit->row) << alias;
        return unit && unit->row ? sepid(unit->row->name) : VESO_SEPID_NONE;
    }
    void write(const char* alias, float value)
    {
        int32_t id = idOf(alias);
        ASSERT_EQ(setSimulationEnginePatientDataBySEPIDs(&patient, 1, &id, &value, 0), 0);
    }
    float read(const char* alias)
    {
        int32_t id = idOf(alias);
        float value = -1;
        int32_t changed = 0;
        EXPECT_EQ(getSimulationEnginePatientDataBySEPIDs(&patient, 1, &id, &value, &changed), 0);
        return value;
    }
    void refresh() { ASSERT_EQ(c->plugin.process(&c->plugin), 0); }
};

} // namespace

TEST_F(UnitComponentStore, BleedingUnitsBindAtTheirPositionsAndComputeFromTheStore)
{
    bind("Dorvane Bleeding Control", sizeof(bleedctrl_unit), bleedControlInputNotification, {"MAP", "FLUSH"},
         {"BL", "PAINLOC", "PAINTYPE", "PAINLEVEL", "TREATSTAGE", "HEMCTRL_LEFTARM", "HEMCTRL_RIGHTARM",
          "HEMCTRL_LEFTLEG", "HEMCTRL_RIGHTLEG"});
    ASSERT_EQ(addBleedControlUnit(c, "CH1"), 0);
    ASSERT_EQ(addBleedControlUnit(c, "CH2"), 0);
    EXPECT_EQ(addBleedControlUnit(c, "A_NAME_OF_THIRTY_TWO_CHARACTERS_"), -1);
    EXPECT_EQ(units.getSize(&units), 2);
    auto* ch2 = static_cast<bleedctrl_unit*>(units.get(&units, 1));
    EXPECT_STREQ(ch2->name, "CH2");
    EXPECT_EQ(ch2->firstInput, 7);
    EXPECT_EQ(ch2->firstOutput, 13);
    EXPECT_EQ(c->plugin.inputSEPIDs.getSize(&c->plugin.inputSEPIDs), 12);
    EXPECT_EQ(c->plugin.outputSEPIDs.getSize(&c->plugin.outputSEPIDs), 17);
    EXPECT_EQ(*(int32_t*)c->plugin.inputSEPIDs.get(&c->plugin.inputSEPIDs, 11), idOf("HW_HEMCTRL_CH2"));
    EXPECT_EQ(*(int32_t*)c->plugin.outputSEPIDs.get(&c->plugin.outputSEPIDs, 16), idOf("HW_HEMLOC_CH2"));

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

    write("HW_HEMCTRL_CH1", 0.9f);
    refresh();
    EXPECT_EQ(read("HEMCTRL_CH1"), 1);
    EXPECT_EQ(read("HEMCTRL_LEFTARM"), 1);
    EXPECT_EQ(read("BL"), 0);
    EXPECT_FLOAT_EQ(read("TREATSTAGE"), 0.9f);

    write("HEMTYPE_CH1", 9); // a client's value beyond the maps
    refresh();
    EXPECT_EQ(read("HW_HEMRATE_CH1"), 0);
    EXPECT_EQ(read("PAINLEVEL"), 0);
}

TEST_F(UnitComponentStore, SoundUnitsShareTheSpeechVolumeAndFollowTheLungs)
{
    bind("Dorvane/YKD Sound Control", sizeof(soundctrl_unit), soundControlInputNotification, {"VIPLL", "VIPLR"},
         {"HW_VIPLL", "HW_VIPLR"});
    for (auto* name : {"HEART", "STRIDOR", "BOWELLU", "BOWELLL", "BOWELRU", "BOWELRL", "BREATHLU", "BREATHLL",
                       "BREATHRU", "BREATHRL", "SPEECH", "VOICE"})
        ASSERT_EQ(addSoundControlUnit(c, name), 0) << name;
    EXPECT_EQ(c->plugin.inputSEPIDs.getSize(&c->plugin.inputSEPIDs), 26);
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

    write("VIPLL", 600);
    refresh();
    EXPECT_EQ(read("HW_VIPLL"), 600);
    EXPECT_EQ(read("HW_SNDID_BREATHLU"), 0);
    EXPECT_EQ(read("HW_SNDVOL_BREATHLU"), 40);

    write("SNDID_BREATHLU", 6);
    write("SNDID_HEART", 3);
    refresh();
    EXPECT_EQ(read("HW_SNDID_BREATHLU"), 0);
    EXPECT_EQ(read("HW_SNDID_HEART"), 3);
    write("VIPLL", 500);
    refresh();
    EXPECT_EQ(read("HW_SNDID_BREATHLU"), 6);
}
