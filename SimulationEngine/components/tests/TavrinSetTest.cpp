// The Tavrin sound component through the component harness, and the chain
// across the set: the airway's levels and the pain values reach the eye and
// sound components, the eye's "LOCONSC" picks the channel, and the chosen
// sound id lands in the driver's block bit for bit.
#include "ComponentHarness.h"
#include "TavrinDriver.h"
#include "TavrinThreads.h"

#include "VESOTavrinAirwayControl.h"
#include "VESOTavrinComponentKinds.h"
#include "VESOTavrinEyeControl.h"
#include "VESOTavrinLCWMControl.h"
#include "VESOTavrinSoundControl.h"
#include "VESOTavrinXControl.h"
#include "VESOThread.h"

#include <bit>

namespace {

class TavrinSet : public ComponentHarness {
protected:
    se_ctrl_component* sound = nullptr;

    se_ctrl_component* buildSound()
    {
        se_ctrl_component* c = build(createTavrinSoundControlComponent);
        if (c != nullptr) {
            for (const char* unit : {"BREATH", "SPEECH", "VOICE", "SCREAM", "TRAUMA"})
                EXPECT_EQ(addTavrinSoundControlUnit(c, unit), 0) << unit;
        }
        return c;
    }
    uint32_t bits(const char* alias) { return std::bit_cast<uint32_t>(read(alias)); }
    // Array cycles until the condition holds, within the harness deadline.
    bool settles(const std::function<bool()>& condition)
    {
        return eventually([&] {
            cycle();
            return condition();
        });
    }
};

TEST_F(TavrinSet, KindsCreateTheComponentOfTheirTypeIdAndName)
{
    resetSEControlComponentKinds();
    for (const se_ctrl_component_kind& kind : veso_tavrin_component_kinds)
        ASSERT_EQ(addSEControlComponentKind(kind.type, kind.create), 0);
    const struct {
        uint32_t type;
        const char* name;
    } kinds[] = {
        {0x101, "Tavrin Airway Control"}, {0x105, "Tavrin Eye Control"}, {0x106, "Tavrin Lung & Chestwall Control"},
        {0x109, "Tavrin Sound Control"}, {0x10b, "Tavrin Data Exchange Control"},
    };
    for (const auto& k : kinds) {
        se_ctrl_component_create create = findSEControlComponentKind(k.type);
        ASSERT_NE(create, nullptr) << k.type;
        se_ctrl_component* c = build(create);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->identity.type, k.type);
        EXPECT_STREQ(c->name, k.name);
    }
    resetSEControlComponentKinds();
}

TEST_F(TavrinSet, SoundUnitsTheirPositionsAndTheReadyReset)
{
    sound = buildSound();
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(addTavrinSoundControlUnit(nullptr, "BREATH"), -1);
    EXPECT_EQ(sound->plugin.inputSEPIDs.getSize(&sound->plugin.inputSEPIDs), 29);
    EXPECT_EQ(sound->plugin.outputSEPIDs.getSize(&sound->plugin.outputSEPIDs), 14);

    write("HW_SNDREADY", 1.0f);
    write("SNDID_VOICE", 6.0f);
    write("SNDID_SPEECH", 5.0f);
    write("FESBL", 0.3f);
    cycle();
    EXPECT_EQ(bits("HW_SNDID_SPEECH"), 0x20000005u);
    EXPECT_EQ(bits("HW_SNDID_VOICE"), 0x20000006u);
    EXPECT_EQ(bits("HW_SNDID_BREATH"), 1u);
    write("HW_SNDREADY", 0.0f);
    cycle();
    EXPECT_EQ(bits("HW_SNDID_SPEECH"), 0xFFFFFFFFu);
    EXPECT_EQ(bits("HW_SNDID_BREATH"), 0xFFFFFFFFu);
    EXPECT_EQ(bits("HW_SNDID_VOICE"), 0x20000006u);
}

TEST_F(TavrinSet, PainAndAirwayReachEyeAndSoundAndTheChosenIdReachesTheBlock)
{
    ASSERT_NE(build(createTavrinAirwayControlComponent), nullptr);
    ASSERT_NE(build(createTavrinLCWMControlComponent), nullptr);
    se_ctrl_component* eye = build(createTavrinEyeControlComponent);
    ASSERT_NE(eye, nullptr);
    ASSERT_NE(sound = buildSound(), nullptr);
    ASSERT_NE(build(createTavrinXControlComponent), nullptr);
    Driver driver;
    ASSERT_TRUE(driver.open());
    start();
    ASSERT_TRUE(eventually([&] { return tavrinEyeAndSoundStarted(eye, sound); }));

    driver.writeReal(68, 1.0f);
    ASSERT_TRUE(settles([&] { return read("HW_SNDREADY") == 1.0f; }));

    // Level 4: no sound, as the float -1.0, and the channel disabled.
    write("MAP", 40.0f);
    write("SAO2", 98.0f);
    EXPECT_TRUE(settles([&] { return driver.bits(48) == 0xBF800000u && driver.real(56) == 0.0f; }));

    // Level 3 with a clear airway: the scripted speech at the speech volume.
    write("SNDVOL_SPEECHVOICE", 0.4f);
    write("SNDID_SPEECH", 5.0f);
    write("MAP", 50.0f);
    EXPECT_TRUE(settles([&] { return driver.bits(48) == 0x20000005u; }));
    EXPECT_EQ(driver.real(52), 0.4f);
    EXPECT_EQ(driver.real(56), 1.0f);

    // A pain (as the bleeding component reports one) and a pneumothorax
    // from the airway, at level 2: the eyes turn, and the channel carries a
    // scream or trauma speech, the same bits in the store and in the block.
    write("UAOBST", 1.0f); // an open upper airway lets the voice through
    write("RESBREFFL", 1.85f);
    write("RESBREFFR", 1.85f);
    write("VIPLL", 1500.0f);
    EXPECT_TRUE(settles([&] { return read("PNEUMOLEVEL") == 1.0f && read("ANXIETY") == 1.0f; }));
    EXPECT_EQ(read("UAOBSTLEVEL"), 0.0f);
    write("SNDVOL_SCREAM", 0.7f);
    write("SNDVOL_TRAUMA", 0.7f);
    write("PAINTYPE", 1.0f);
    write("PAINLEVEL", 0.5f);
    write("MAP", 65.0f);
    write("PAINLOC", 2.0f);
    EXPECT_TRUE(settles([&] { return read("LOCONSC") == 2.0f; }));
    EXPECT_TRUE(settles([&] { return read("HW_EYEVPOSL") == 0.0f && read("HW_EYEHPOSL") == 3.0f; }));
    EXPECT_TRUE(settles([&] {
        uint32_t active = bits("HW_SNDID_ACTIVE");
        bool voiced = active >> 28 == 1 || active >> 28 == 8 || active >> 28 == 0xA;
        return voiced && driver.bits(48) == active;
    })) << std::hex << bits("HW_SNDID_ACTIVE") << " " << driver.bits(48);
    disconnect();
    EXPECT_LT(shm_open("tavrinXControlSHM", O_RDWR, 0), 0);
}

} // namespace
