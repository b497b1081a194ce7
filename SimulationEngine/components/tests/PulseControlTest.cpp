// The pulse component with the seven adult sites: the Korotkoff sound,
// cuffs, deficits, haemorrhage controls and detection bits.
#include "ComponentHarness.h"

#include "VESOPulseControl.h"

#include <cmath>
#include <cstring>

namespace {

// Checks the pulse component from the Korotkoff lookup, called as a plain function, up to the
// whole component fed through the store. The fixture adds seven units in a fixed order and settles
// them at 120/80 with one cycle; the tests then write inputs, run cycle() and read the outputs.
// The order of the units matters, because their positions, their offsets into the id lists and the
// final detection bits follow from it. Outputs keep their last value until something makes their
// unit process again.
TEST(PulseKorotkoff, SoundByCuffPressure)
{
    struct Case {
        float cuff, sbp, dbp;
        // With r = (cuff - dbp) / (sbp - dbp), a cuff of 110 over 120/80 gives 30/40 = 0.75 and
        // sound 2, 112 gives 0.8 and sound 1, and 100 gives 0.5 and sound 3. Equal pressures would
        // divide by zero, and they yield silence, as NaN does.
        int sound;
    } cases[] = {
        {110, 120, 80, 2}, {120, 120, 80, 1}, {121, 120, 80, 0}, {112, 120, 80, 1}, // r 0.8 takes the lower number
        {80, 120, 80, 4},  {79, 120, 80, 5},  {60, 120, 80, 0},  {100, 120, 80, 3},
        {100, 100, 100, 0}, {90, 100, 100, 0}, {110, 100, 100, 0}, {NAN, 120, 80, 0}, {100, NAN, 80, 0},
    };
    for (const Case& k : cases)
        EXPECT_EQ(pulseControlKorotkoffSound(k.cuff, k.sbp, k.dbp), k.sound) << k.cuff << " " << k.sbp << " " << k.dbp;
}

class PulseControl : public ComponentHarness {
protected:
    se_ctrl_component* pulse = nullptr;
    // Units are added in this order, which puts RADIAL at position 4 and BRACHIAL at 5; the
    // carotid follows at 6.
    static constexpr const char* kSites[] = {"POPLITEAL", "TIBIAL", "PEDAL", "FEMORAL", "RADIAL", "BRACHIAL"};

    void SetUp() override
    {
        ComponentHarness::SetUp();
        pulse = build(createPulseControlComponent);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // pointer unchecked.
        ASSERT_NE(pulse, nullptr);
        for (const char* site : kSites)
            ASSERT_EQ(addPulseControlUnit(pulse, site, 2), 0) << site;
        ASSERT_EQ(addPulseControlUnit(pulse, "CAROTID", 1), 0);
        // Every pulse enabled, no deficit, pressure 120/80.
        for (const char* site : kSites)
            for (const char* side : {"_L", "_R"})
                write(("PULEN_" + std::string(site) + side).c_str(), 1.0f);
        write("PULEN_CAROTID", 1.0f);
        write("SBP", 120.0f);
        write("DBP", 80.0f);
        // Settles the outputs, so that a test sees only the effect of its own writes.
        cycle();
    }
    float pulseAt(const char* site, const char* side)
    {
        return read(("HW_PULEN_" + std::string(site) + side).c_str());
    }
    uint32_t detectBits()
    {
        float value = read("PULDETECT");
        uint32_t bits;
        // PULDETECT is a float that carries flags in its bit pattern. A cast would convert its
        // numeric value and lose them, so the bytes are copied.
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    }
};

TEST_F(PulseControl, UnitsTakeTheirPositionsAndTheOneSidedSiteNamesEachVariableTwice)
{
    auto* state = (pulsectrl_state*)pulse->state;
    EXPECT_EQ(state->units.getSize(&state->units), 7);
    EXPECT_EQ(state->radial, 4);
    EXPECT_EQ(state->brachial, 5);
    // Nine shared inputs and six for each of seven units make 51; the outputs come to 6 + 28 = 34.
    EXPECT_EQ(pulse->plugin.inputSEPIDs.getSize(&pulse->plugin.inputSEPIDs), 9 + 6 * 7);
    EXPECT_EQ(pulse->plugin.outputSEPIDs.getSize(&pulse->plugin.outputSEPIDs), 6 + 4 * 7);
    auto* carotid = (pulsectrl_unit*)state->units.get(&state->units, 6);
    auto* ids = (int32_t*)pulse->plugin.inputSEPIDs.getAll(&pulse->plugin.inputSEPIDs);
    // Six units lie before the carotid one: 9 + 6 * 6 = 45.
    EXPECT_EQ(carotid->firstInput, 45);
    // A one-sided unit still fills both places of a pair, with the same id, so units keep one size
    // and the offsets stay regular.
    EXPECT_EQ(ids[carotid->firstInput], ids[carotid->firstInput + 1]);
    EXPECT_EQ(ids[carotid->firstInput], sepid(nameOf("PULEN_CAROTID")));
    for (const char* site : kSites)
        EXPECT_EQ(pulseAt(site, "_L"), 1.0f) << site;
    EXPECT_EQ(read("HW_PULEN_CAROTID"), 1.0f);
}

TEST_F(PulseControl, ACuffAboveSystolicRemovesOnlyItsArmsRadialAndBrachialPulses)
{
    write("HW_CUFFL", 130.0f);
    cycle();
    EXPECT_EQ(read("CUFFL"), 130.0f);
    EXPECT_EQ(pulseAt("RADIAL", "_L"), 0.0f);
    EXPECT_EQ(pulseAt("BRACHIAL", "_L"), 0.0f);
    EXPECT_EQ(pulseAt("RADIAL", "_R"), 1.0f);
    EXPECT_EQ(pulseAt("BRACHIAL", "_R"), 1.0f);
    EXPECT_EQ(pulseAt("FEMORAL", "_L"), 1.0f);
    EXPECT_EQ(read("HW_KSOUNDL"), 0.0f);

    // Above the brachial threshold but below systolic: the radial pulse
    // returns, the brachial one stays away.
    write("HW_CUFFL", 110.0f);
    cycle();
    EXPECT_EQ(pulseAt("RADIAL", "_L"), 1.0f);
    EXPECT_EQ(pulseAt("BRACHIAL", "_L"), 0.0f);
    EXPECT_EQ(read("HW_KSOUNDL"), 2.0f);
}

TEST_F(PulseControl, ADeficitAboveSystolicRemovesThePulse)
{
    write("PULDEF_RADIAL_L", 90.0f);
    write("SBP", 85.0f);
    cycle();
    EXPECT_EQ(pulseAt("RADIAL", "_L"), 0.0f);
    EXPECT_EQ(pulseAt("RADIAL", "_R"), 1.0f);
    // A systolic pressure equal to the deficit is enough to bring the pulse back; only a lower one
    // removes it.
    write("SBP", 90.0f);
    cycle();
    EXPECT_EQ(pulseAt("RADIAL", "_L"), 1.0f);
}

TEST_F(PulseControl, HaemorrhageControlActsOnItsOwnSideAlone)
{
    write("HEMCTRL_LEFTARM", 1.0f);
    write("HEMCTRL_RIGHTARM", 1.0f);
    cycle();
    for (const char* site : {"RADIAL", "BRACHIAL"}) {
        EXPECT_EQ(pulseAt(site, "_L"), 0.0f) << site;
        EXPECT_EQ(pulseAt(site, "_R"), 0.0f) << site;
    }
    write("HEMCTRL_LEFTARM", 0.0f);
    cycle();
    EXPECT_EQ(pulseAt("RADIAL", "_L"), 1.0f);
    EXPECT_EQ(pulseAt("RADIAL", "_R"), 0.0f);

    // A leg control re-processes only the arm units; the leg pulses follow
    // at the next pressure change.
    write("HEMCTRL_RIGHTLEG", 1.0f);
    cycle();
    EXPECT_EQ(pulseAt("PEDAL", "_R"), 1.0f);
    // Any new pressure would do; 121 differs just enough from 120 to have the leg units processed.
    write("SBP", 121.0f);
    cycle();
    for (const char* site : {"POPLITEAL", "TIBIAL", "PEDAL"}) {
        EXPECT_EQ(pulseAt(site, "_R"), 0.0f) << site;
        EXPECT_EQ(pulseAt(site, "_L"), 1.0f) << site;
    }
    // The femoral pulse survives the leg control even after this pressure change.
    EXPECT_EQ(pulseAt("FEMORAL", "_R"), 1.0f);
}

TEST_F(PulseControl, DetectionIsPassedBackAndKeptInTheBitsOfPulDetect)
{
    write("HW_PULDETECT_CAROTID", 1.0f);
    cycle();
    EXPECT_EQ(read("PULDETECT_CAROTID"), 1.0f);
    EXPECT_EQ(detectBits() & 0x3u, 0x3u); // both positions of the pair name the carotid
    write("HW_PULDETECT_CAROTID", 0.0f);
    write("HW_PULDETECT_PEDAL_R", 1.0f);
    cycle();
    // The pedal unit comes before the carotid one and set bit 1; the
    // carotid unit, processed last, cleared both.
    EXPECT_EQ(read("PULDETECT_PEDAL_R"), 1.0f);
    EXPECT_EQ(detectBits() & 0x3u, 0x0u);
    write("HW_PULDETECT_RADIAL_L", 1.0f);
    cycle();
    // Left sites use bit 0 and right sites bit 1. Only the radial input changed, so the pedal unit
    // isn't processed again and bit 1 stays clear although its input is still 1.
    EXPECT_EQ(detectBits() & 0x3u, 0x1u);
}

TEST_F(PulseControl, ProcessingRefusesAUnitThatDoesNotExist)
{
    // Seven units occupy positions 0 to 6, so 7 is the first one refused.
    EXPECT_EQ(processPulseControlUnit(pulse, 7), -1);
    EXPECT_EQ(processPulseControlUnit(pulse, -1), -1);
    EXPECT_EQ(processPulseControlUnit(nullptr, 0), -1);
    EXPECT_EQ(processPulseControlKSound(nullptr), -1);
}

} // namespace
