// The circulation's structure and hemodynamic core: its variables and their
// order, synchronisation, the pressure law, the contraction durations and
// elastances, the aortic valve, the venous return bound, the parameters it
// refuses, and a beating heart that settles in physiological ranges.
#include "CirculationProbe.h"
#include "ECGBeatAmplitude.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace com_zir::model;
using pelorin_test::CirculationProbe;
using pelorin_test::registeredIds;
using pelorin_test::runTick;
using pelorin_test::runTicks;

namespace {

// A missing id yields ids.size(), not an error, so a caller that adds an offset first asserts that
// the sum is still a valid index. Of several equal ids the first one counts.
size_t indexOf(const std::vector<std::string>& ids, const char* id)
{
    return std::find(ids.begin(), ids.end(), id) - ids.begin();
}

} // namespace

// Pins the order as well as the names: fixed sizes, then both ends of each group and a few
// neighbours inside. A variable inserted, dropped or moved shows as a wrong size or a wrong
// neighbour.
TEST(Circulation, VariablesInRegistrationOrder)
{
    CirculationProbe m;
    EXPECT_EQ(m.getModelType(), MODEL_UCV);
    EXPECT_STREQ(m.getModelName(), "UCV");
    EXPECT_EQ(m.getRepetitionCount(), 24u);
    EXPECT_EQ(m.getIntegrationStep(), 12u);
    EXPECT_FALSE(m.seedBeatTrackersOnSync);

    std::vector<std::string> in = registeredIds(m.GetInputData());
    std::vector<std::string> out = registeredIds(m.GetOutputData());
    std::vector<std::string> st = registeredIds(m.GetStateData());
    std::vector<std::string> par = registeredIds(m.GetParameterData());
    // These are assertions, not expectations, because front(), back() and the indexing below would
    // read outside an empty or shorter list.
    ASSERT_EQ(in.size(), 66u);
    ASSERT_EQ(out.size(), 56u);
    ASSERT_EQ(st.size(), 49u);
    ASSERT_EQ(par.size(), 87u);

    EXPECT_EQ(in.front(), "FCT");
    EXPECT_EQ(in.back(), "CARDIAC_OUTPUT");
    size_t vlau = indexOf(in, "VLAU");
    // If VLAU were missing, vlau would equal in.size(), and this stops the test before the reads
    // at vlau + 1 to vlau + 3 leave the vector.
    ASSERT_LT(vlau + 3, in.size());
    EXPECT_EQ(in[vlau + 1], "VLVU");
    EXPECT_EQ(in[vlau + 2], "VRAU");
    EXPECT_EQ(in[vlau + 3], "VRVU");
    EXPECT_EQ(in[indexOf(in, "HRCLK") + 1], "CONT");

    EXPECT_EQ(out.front(), "CO");
    EXPECT_EQ(std::vector<std::string>(out.end() - 5, out.end()),
              (std::vector<std::string>{"PULSELESS", "CVPDBPMIN", "CVPDBPMAX", "CVPAMP", "EXT_UCVCLK"}));

    EXPECT_EQ(st.front(), "VLA");
    EXPECT_EQ(st.back(), "EXTAVGPCWP_S");
    // The twelve entries from VOLCRYSTALI to DURWBI form one run. Checking the neighbour before it
    // and the one after it catches a shift at either end.
    size_t events = indexOf(st, "VOLCRYSTALI");
    EXPECT_EQ(st[events - 1], "ADJUSTPL");
    EXPECT_EQ(st[events + 1], "DURCRYSTALI");
    EXPECT_EQ(st[events + 11], "DURWBI");
    EXPECT_EQ(st[events + 12], "HCT_S");

    EXPECT_EQ(par.front(), "RLAIN");
    size_t peaks = indexOf(par, "ELAMAX");
    ASSERT_LT(peaks + 3, par.size());
    EXPECT_EQ(par[peaks + 2], "ELVMAX");
    EXPECT_EQ(par[peaks + 3], "ERVMAX");
    EXPECT_EQ(par.back(), "EXTVAR_FILTERSIZE");

    // A few telling defaults.
    EXPECT_EQ(m.input.VBEAT.value, 7);
    EXPECT_EQ(m.input.VBEATTIME.value, -1.0f);
    // NaN compares unequal even to itself, so an unset input needs isnan; EXPECT_EQ with NAN would
    // fail every time.
    EXPECT_TRUE(std::isnan(m.input.CARDIAC_OUTPUT.value));
    EXPECT_FALSE(m.input.PEA.value);
    EXPECT_FALSE(m.output.PULSELESS.value);
    EXPECT_EQ(m.output.COPM.value, 5.76498f);
    EXPECT_EQ(m.state.VPLASMA.value, 2939.8413f);
    EXPECT_EQ(m.state.CVCLK.value, -1);
    EXPECT_EQ(m.parameter.MRVENTRICLE.value, 0.0355f);
    EXPECT_EQ(m.parameter.PULSE_COUNT_THRESH.value, 390);
    EXPECT_EQ(m.parameter.EXTVAR_FILTERSIZE.value, 3);
}

// Runs the same synchronisation with the flag off and on. The fluid accumulators and EXT_UCVCLK
// must be zero either way, while the pressure and output trackers take seeded values only with the
// flag on and otherwise keep their starting values.
TEST(Circulation, SynchronisationSeedsTrackersOnlyWhenAsked)
{
    for (bool seed : {false, true}) {
        CirculationProbe m;
        m.seedBeatTrackersOnSync = seed;
        // Non-zero values are planted before syncData() so that the zeros afterwards prove a reset
        // and not merely an untouched default.
        m.output.ACCU_FLUID_ADMIN.value = 12;
        m.output.ACCU_FLUID_LOST.value = 3;
        // With seeding, 60 has to arrive in both DCOPP and CPRCOPP; without it DCOPP stays at
        // 74.0495, so the copy cannot pass by coincidence.
        m.output.COPP.value = 60;
        m.syncData();
        EXPECT_EQ(m.output.ACCU_FLUID_ADMIN.value, 0.0f);
        EXPECT_EQ(m.output.ACCU_FLUID_LOST.value, 0.0f);
        EXPECT_EQ(m.output.EXT_UCVCLK.value, 0);
        if (seed) {
            EXPECT_EQ(m.state.SABP.value, 120.0f);
            EXPECT_EQ(m.state.DABP.value, 80.0f);
            EXPECT_EQ(m.state.DPABP.value, 0.0f);
            EXPECT_FLOAT_EQ(m.output.CARDIAC_OUTPUT.value, 5.04f);
            EXPECT_EQ(m.output.DCOPP.value, 60.0f);
            EXPECT_EQ(m.output.CPRCOPP.value, 60.0f);
        } else {
            EXPECT_EQ(m.state.SABP.value, 0.0f);
            EXPECT_EQ(m.state.DABP.value, 200.0f);
            EXPECT_EQ(m.output.CARDIAC_OUTPUT.value, 5.76498f);
            EXPECT_EQ(m.output.DCOPP.value, 74.0495f);
        }
        // The balance counts from the synchronised volumes.
        runTick(m);
        // After a single tick hardly any fluid can have moved. A larger balance would mean that
        // its reference volumes were not taken at the synchronisation.
        EXPECT_LT(std::fabs(m.output.ACCU_FLUID_BALANCE.value), 0.5f);
        EXPECT_LT(std::fabs(m.output.ACCU_PLASMA_BALANCE.value), 0.5f);
    }
}

// The arguments are volume, unstressed volume and elastance. Above the unstressed volume the law
// is linear: 2 * (150 - 100) = 100. Below it a hyperbola gives a negative pressure, and both
// branches meet at 0 when the volume is 100.
TEST(Circulation, PressureLawCollapsesBelowUnstressedVolume)
{
    CirculationProbe m;
    EXPECT_FLOAT_EQ(m.bloodVolumeToPressure(150, 100, 2), 100.0f);
    EXPECT_FLOAT_EQ(m.bloodVolumeToPressure(100, 100, 2), 0.0f);
    // The branch for small volumes divides by the volume, so an empty vessel needs a result of its
    // own, which is 0.
    EXPECT_EQ(m.bloodVolumeToPressure(0, 100, 2), 0.0f);
    // 2 * 0.05 * 100 * (1 - 100 / 50)
    EXPECT_FLOAT_EQ(m.bloodVolumeToPressure(50, 100, 2), -10.0f);
    // At 10 ml the same formula gives 10 * (1 - 100 / 10) = -90, so the suction steepens as the
    // vessel empties.
    EXPECT_LT(m.bloodVolumeToPressure(10, 100, 2), m.bloodVolumeToPressure(50, 100, 2));
}

TEST(Circulation, ContractionDurations)
{
    CirculationProbe m;
    // Expected durations are whole 12 ms steps. Several kinds shorten abruptly at a rate limit,
    // and V_LONG_QT is tested on both sides of one: 348 ms at 165 and 216 ms at 166. Fibrillation,
    // asystole and oscillation last a single step, and the unknown kinds 60 and -1 give 0.
    struct Case {
        int kind;
        float hr, ms;
    } cases[] = {
        {V_SINUS, 40, 504},  {V_SINUS, 60, 408},        {V_SINUS, 72, 372},   {V_EMD, 187, 276},
        {V_SINUS, 188, 192}, {V_PVC, 72, 324},          {V_VTACH, 151, 372},  {V_FINE_VFIB, 72, 12},
        {V_COARSE_VFIB, 72, 12}, {V_ASYSTOLE, 72, 12},  {V_OSCILLATION, 72, 12}, {V_SEVERE_MI, 190, 300},
        {V_MILD_MI, 191, 180}, {V_ANTERIOR_MI, 141, 300}, {V_HYPOTHERMIA, 191, 216}, {V_WELLENS, 150, 372},
        {V_LATERAL_MI, 151, 300}, {V_INC_RBBB, 72, 348}, {V_TRI_BLOCK, 200, 348}, {V_RBBB, 72, 384},
        {V_HYPOCALCEMIA, 72, 420}, {V_WPW, 140, 396},   {V_LONG_QT, 90, 456}, {V_LONG_QT, 100, 396},
        {V_LONG_QT, 165, 348}, {V_LONG_QT, 166, 216},   {60, 72, 0},          {-1, 72, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m.compatibilityBeatDuration(c.kind, c.hr), c.ms) << c.kind << " at " << c.hr;
    // The paced and atrial kinds take the beat library's duration.
    EXPECT_EQ(m.compatibilityBeatDuration(V_SELECTIVE_PACING, 72), ECGBeatAmplitude::GetDuration(V_SELECTIVE_PACING, 72));
    EXPECT_EQ(m.compatibilityBeatDuration(A_SINUS, 72), ECGBeatAmplitude::GetDuration(A_SINUS, 72));
    // The equality above would also hold if both sides returned 0, so this makes sure that the
    // atrial kind has a real duration.
    EXPECT_GT(m.compatibilityBeatDuration(A_SINUS, 72), 0.0f);
}

// The calls build on each other in one model: the peaks set by the first call are still in place
// when the PEA part checks that they were not renewed.
TEST(Circulation, ChamberElastances)
{
    CirculationProbe m;
    m.input.HRCLK.value = 0; // a new heart period
    m.input.VBEAT.value = V_SINUS;
    m.input.VBEATTIME.value = 186; // half of 372 ms
    // A negative atrial beat time keeps both atria at rest, hence the plain 0.12 and 0.05 below.
    m.input.ABEATTIME.value = -1;
    m.outputCRCONTRACTModel();
    EXPECT_FLOAT_EQ(m.parameter.ELVMAX.value, 13.8f);
    EXPECT_FLOAT_EQ(m.parameter.ERVMAX.value, 0.4899f);
    EXPECT_EQ(m.elastance[m.LA], 0.12f);
    EXPECT_EQ(m.elastance[m.RA], 0.05f);
    EXPECT_FLOAT_EQ(m.elastance[m.RV], 0.057f + (0.4899f - 0.057f));
    // Halfway through the contraction the right ventricle is at its full peak, but the left has
    // covered only a quarter of its range: 0.09 + 0.25 * 13.71 = 3.5175.
    EXPECT_FLOAT_EQ(m.elastance[m.LV], 0.09f + 0.25f * (13.8f - 0.09f));

    // The repetition index refines the beat time; beyond the duration the
    // chamber rests, and a negative time gives its resting value.
    m.input.VBEATTIME.value = 400;
    m.outputCRCONTRACTModel();
    EXPECT_NEAR(m.elastance[m.LV], 0.09f, 1e-5f);
    m.input.VBEATTIME.value = -1;
    m.outputCRCONTRACTModel();
    EXPECT_EQ(m.elastance[m.LV], 0.09f);

    // PEA: resting elastances and no renewal of the peaks; compliance
    // factors divide the resting ventricular values.
    m.input.PEA.value = true;
    // HRCLK is still 0, so a renewal of the peaks would be due here. The changed CONT gives it
    // something to act on, yet ELVMAX has to stay at 13.8.
    m.input.CONT.value = 5;
    m.input.VBEATTIME.value = 186;
    m.input.LVCOMPF.value = 2;
    m.outputCRCONTRACTModel();
    EXPECT_FLOAT_EQ(m.parameter.ELVMAX.value, 13.8f);
    // 0.09 / 2 = 0.045. LVCOMPF acts on the left ventricle alone, so the right one keeps 0.057.
    EXPECT_EQ(m.elastance[m.LV], 0.045f);
    EXPECT_EQ(m.elastance[m.RV], 0.057f);
}

TEST(Circulation, AorticValveHysteresis)
{
    // An open valve tolerates a slightly negative drive (-0.5) and shuts by -1.5, whereas a closed
    // one stays shut at -0.5 and opens at 0.5. A state other than 0 or 1, here 7, ends closed
    // without flow even at a drive of 5.
    struct Case {
        int open;
        float drive;
        int openAfter;
        bool flows;
    } cases[] = {{1, -0.5f, 1, true}, {1, -1.5f, 0, false}, {0, -0.5f, 0, false}, {0, 0.5f, 1, true}, {7, 5, 0, false}};
    for (const Case& c : cases) {
        CirculationProbe m;
        m.input.PEA.value = true; // resting left ventricle, 0.09 mmHg/ml
        m.state.VITHA.value = 150;
        // Solves the resting pressure law backwards for the volume that yields the wanted drive:
        // 60 ml unstressed, plus the 14.3 mmHg to overcome and the drive, over 0.09. A drive of
        // 0.5 needs 60 + 14.8 / 0.09, about 224.4 ml.
        m.state.VLV.value = 60.0f + (1.43f * 10.0f + c.drive) / 0.09f;
        m.state.VOPEN.value = c.open;
        m.runModelOutput();
        // Confirms the prepared pressure difference first, so that a failure below points to the
        // valve and not to the setup.
        EXPECT_NEAR(m.P_LV + m.P_CT - m.P_ITHA, c.drive, 1e-3f);
        EXPECT_EQ(m.state.VOPEN.value, c.openAfter) << c.open << " " << c.drive;
        // An open valve passes drive / 0.008 in either direction, so -0.5 gives -62.5. The 0.2
        // tolerance leaves room for a pressure error of 1e-3, which the division enlarges to
        // 0.125.
        if (c.flows)
            EXPECT_NEAR(m.Q_AV, c.drive / 0.008f, 0.2f);
        else
            EXPECT_EQ(m.Q_AV, 0.0f);
    }
}

TEST(Circulation, PositionAndVenousReturnBound)
{
    CirculationProbe m;
    m.input.SUPINE_HYPO.value = 100; // far above the venous pressures
    // 7 is no accepted position and falls back to 0. There SUPINE_HYPO opposes the venous return,
    // which is held at 0 and not allowed to run backwards.
    m.input.PATIENT_POSITION_DETECTED.value = 7;
    m.runModelOutput();
    EXPECT_EQ(m.output.PATIENT_POSITION.value, 0);
    EXPECT_EQ(m.Q_VRET, 0.0f);

    // In position 2 the same SUPINE_HYPO of 100 no longer stops the return.
    m.input.PATIENT_POSITION_DETECTED.value = 2;
    m.runModelOutput();
    EXPECT_EQ(m.output.PATIENT_POSITION.value, 2);
    EXPECT_GT(m.Q_VRET, 0.0f);

    // The detected position is still 2, so an output of 3 can only come from this input.
    m.input.PATIENT_POSITION.value = 3.7f; // the input wins, truncated
    m.runModelOutput();
    EXPECT_EQ(m.output.PATIENT_POSITION.value, 3);
    EXPECT_EQ(m.Q_VRET, 0.0f);
}

TEST(Circulation, NonPositiveDivisorsAreReplacedByDefaults)
{
    CirculationProbe m;
    m.parameter.LETHA.value = 0;
    m.parameter.RETHV.value = -1;
    // NaN fails every ordered comparison, so a plain test for "<= 0" would let it through; it has
    // to be replaced like the zero and the negative value.
    m.parameter.TAUCO.value = NAN;
    m.parameter.EXTVAR_FILTERSIZE.value = 0;
    for (int t = 0; t < 50; t++) {
        m.input.HRCLK.value = t; // a beat boundary every tick
        runTick(m);
    }
    EXPECT_EQ(m.parameter.LETHA.value, 0.0007f);
    EXPECT_EQ(m.parameter.RETHV.value, 0.09f);
    EXPECT_EQ(m.parameter.TAUCO.value, 20.0f);
    EXPECT_TRUE(std::isfinite(m.state.FETHA.value));
    EXPECT_TRUE(std::isfinite(m.output.MAP.value));
    // A window of one beat publishes at every beat, also at counter 49.
    EXPECT_EQ(m.output.SBPPM.value, std::fmax(0.0f, std::ceil(100.0f * m.output.SBP.value)) / 100.0f);
    EXPECT_NE(m.output.SBPPM.value, 118.0f);
}

// Starts from seeded trackers and runs 2500 ticks of 12 ms. The beat is scheduled before each tick
// because the tick consumes the beat times. The limits are wide, as this checks the whole loop and
// not single formulas.
TEST(Circulation, BeatingHeartSettlesInPhysiologicalRanges)
{
    CirculationProbe m;
    m.seedBeatTrackersOnSync = true;
    m.syncData();
    for (int t = 0; t < 2500; t++) { // 30 s
        pelorin_test::scheduleSinusBeat(m, 12.0f * (float)t, 72);
        runTick(m);
    }
    EXPECT_GT(m.output.SBP.value, 100.0f);
    EXPECT_LT(m.output.SBP.value, 150.0f);
    EXPECT_GT(m.output.DBP.value, 60.0f);
    // Tied to the systolic value, so a pulse pressure of 20 mmHg or less fails even when both
    // pressures lie in their own ranges.
    EXPECT_LT(m.output.DBP.value, m.output.SBP.value - 20.0f);
    EXPECT_GT(m.output.MAP.value, 70.0f);
    EXPECT_LT(m.output.MAP.value, 110.0f);
    EXPECT_GT(m.output.CARDIAC_OUTPUT.value, 4.0f);
    EXPECT_LT(m.output.CARDIAC_OUTPUT.value, 7.0f);
    EXPECT_EQ(m.output.PULSE_INTENSITY.value, 2);
    EXPECT_NEAR(m.output.SNIBPPM.value, m.output.SBP.value, 2.0f);
    // Blood is neither made nor lost by the circuit.
    EXPECT_LT(std::fabs(m.output.ACCU_FLUID_BALANCE.value), 2.0f);
    // With no fluid given or lost, cells and plasma keep their proportion, so a drifting
    // haematocrit would reveal a leak in one of the two.
    EXPECT_NEAR(m.output.HCT.value, 42.3f, 0.1f);
}
