// The waveform engine on hand-built objects: sampling, the P-wave bumps,
// component segments and joining lines, alignment, the lead-vector
// arithmetic and the small per-object operations.
#include "ECGBeatAmplitude.h"
#include "ECGBeatTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace com_zir::model;
using QRSRTobject = ECGVBeatAmplitude::QRSRTobject;

namespace {

// readNext takes a bare float pointer, so each sample buffer needs one slot per lead.
const int N = ECGBeatAmplitude::LEAD_COUNT;

TEST(ECGAlignTime, NearestTwelveHalvesAwayFromZero)
{
    // 6 and -6 are the telling cases. They are half a tick from zero, where rounding half to even
    // would give 0 for both, and floor(x + 0.5) would give 0 for -6. 478.5 is 39.875 ticks, so it
    // goes to 40 ticks, 480.
    const float cases[][2] = {{6, 12}, {18, 24}, {-6, -12}, {5.9f, 0}, {0, 0}, {397.998f, 396}, {478.5f, 480}};
    for (const auto& c : cases)
        EXPECT_EQ(ECGBeatAmplitude::AlignTime(c[0]), c[1]) << c[0];
}

// One bump of 0 to 80 ms along the lead-II axis.
std::unique_ptr<ECGABeatAmplitude> singleBump()
{
    auto a = std::make_unique<ECGABeatAmplitude>(A_SINUS);
    // The last three numbers are the bump's vector. With (1, 0, 0) lead II takes the bump with
    // weight 1, so its values can be read off directly.
    a->pWave1.Set(0, 80, 1, 1, 0, 0);
    return a;
}

TEST(ECGAtrial, BumpIsOpenAtBothEnds)
{
    auto a = singleBump();
    EXPECT_EQ(a->read(0, ECGBeatAmplitude::LEAD_II), 0);
    EXPECT_EQ(a->read(80, ECGBeatAmplitude::LEAD_II), 0);
    for (float t = 12; t <= 72; t += 12)
        EXPECT_GT(a->read(t, ECGBeatAmplitude::LEAD_II), 0) << t;
    // The bump is a raised sine scaled by 5: it reaches 1 halfway, at 40 ms, and one half at a
    // quarter of its length, at 20 ms.
    EXPECT_FLOAT_EQ(a->read(40, ECGBeatAmplitude::LEAD_II), 5.0f);
    EXPECT_FLOAT_EQ(a->read(20, ECGBeatAmplitude::LEAD_II), 2.5f);
}

TEST(ECGAtrial, ReadNextAddsAndAdvances)
{
    auto a = singleBump();
    float s[N];
    // Starting from 1 instead of 0 tells adding from overwriting. Atrial and ventricular objects
    // write into the same buffer, so readNext must keep what is already there.
    for (float& v : s)
        v = 1.0f;
    // The sample is taken at the current time and the clock moves afterwards, so the first call
    // reads 0 ms, where the bump is still closed.
    a->readNext(s); // t = 0: nothing
    for (float v : s)
        EXPECT_EQ(v, 1.0f);
    EXPECT_EQ(a->time, 12);
    a->readNext(s); // t = 12
    EXPECT_FLOAT_EQ(s[ECGBeatAmplitude::LEAD_II], 1.0f + a->read(12, ECGBeatAmplitude::LEAD_II));
    EXPECT_EQ(a->time, 24);
}

TEST(ECGAtrial, LeadValueIsTheDotProductOfVectors)
{
    auto a = singleBump();
    a->pWave1.Set(0, 80, 1, 2, 3, 4);
    // V1 (-0.3, -0.4, 0.4): -0.6 - 1.2 + 1.6 at the top of the bump, times 5.
    EXPECT_NEAR(a->read(40, ECGBeatAmplitude::LEAD_V1), 5 * (-0.3f * 2 - 0.4f * 3 + 0.4f * 4), 1e-5);
    // The new vector replaces the preset one for this lead. (0, 0, 1) picks out the bump's z
    // weight, so the top becomes 5 * 4 = 20.
    a->SetAmplitudeVector(ECGBeatAmplitude::LEAD_V1, 0, 0, 1);
    EXPECT_FLOAT_EQ(a->read(40, ECGBeatAmplitude::LEAD_V1), 20.0f);
}

TEST(ECGAtrial, DrawEGMWaveShowsTheXWeight)
{
    auto a = singleBump();
    a->pWave1.Set(0, 80, 1, 2, 3, 4);
    EXPECT_EQ(a->read(40, ECGBeatAmplitude::LEAD_EGM), 0);
    // 10 is 5 * 2, so the y weight 3 and the z weight 4 do not enter. Switching off again has to
    // bring the lead back to zero.
    a->drawEGMWave(true);
    EXPECT_FLOAT_EQ(a->read(40, ECGBeatAmplitude::LEAD_EGM), 10.0f);
    a->drawEGMWave(false);
    EXPECT_EQ(a->read(40, ECGBeatAmplitude::LEAD_EGM), 0);
}

// A component of plain knots, finished as a factory finishes it.
QRSRTobject plainComponent()
{
    QRSRTobject c;
    // Each row is time, exponent, amplitude. NAN marks a value that must not enter the result: a
    // read at 480 that used knot 8's amplitude would give NaN and fail the comparison with 0.
    const ECGKnotRow k[9] = {{12, 1, -1},  {36, 1.2f, 10}, {60, 0.5f, -2}, {96, 0.5f, -0.5}, {120, 0.5f, -0.5},
                             {156, NAN, 0.5f}, {276, 1.4f, 3}, {360, 0.9f, -0.2f}, {480, 0.8f, NAN}};
    for (int i = 0; i < 9; i++)
        c.waves[i].Set(k[i].time, k[i].exponent, k[i].amplitude);
    // This derives the joins, slopes and intercepts in st from the knots, so it must follow the
    // loop. Changing a knot that the lines depend on calls for running it again.
    c.calculateSTSegment();
    return c;
}

TEST(ECGComponent, KnotsAreReachedAtTheirTimes)
{
    QRSRTobject c = plainComponent();
    // Knots 0 to 2 are hit exactly only while the first joining line starts no earlier than knot
    // 2. The check on joinTime2 further down guards knot 6 in the same way.
    ASSERT_GE(c.st.joinTime1, 60);
    EXPECT_EQ(c.read(0), 0);
    EXPECT_EQ(c.read(-12), 0);
    // Reads are the knot amplitudes times 5, here -1 * 5.
    EXPECT_NEAR(c.read(12), -5.0f, 1e-5);
    EXPECT_NEAR(c.read(36), 50.0f, 1e-5);
    EXPECT_NEAR(c.read(60), -10.0f, 1e-5);
    ASSERT_LT(c.st.joinTime2, 276);
    EXPECT_NEAR(c.read(276), 15.0f, 1e-5);
    EXPECT_NEAR(c.read(360), -1.0f, 1e-5);
    EXPECT_EQ(c.read(480), 0);
    EXPECT_EQ(c.read(492), 0);
}

TEST(ECGComponent, JoiningLinesBlendBetweenTheJoins)
{
    QRSRTobject c = plainComponent();
    const auto& st = c.st;
    // The blend needs a real span between the joins; if they coincided there would be no halfway
    // point to test.
    ASSERT_LT(st.joinTime1, st.joinTime2);
    EXPECT_EQ(std::fmod(st.joinTime1, 12.0f), 0);
    EXPECT_EQ(std::fmod(st.joinTime2, 12.0f), 0);
    // At the second join the second line has weight 1.
    EXPECT_FLOAT_EQ(c.read(st.joinTime2), 5 * (st.intercept2 + st.slope2 * st.joinTime2));
    // Halfway, both lines weigh one half.
    float mid = (st.joinTime1 + st.joinTime2) / 2;
    float expected = 5 * ((st.intercept1 + st.slope1 * mid) + (st.intercept2 + st.slope2 * mid)) / 2;
    EXPECT_NEAR(c.read(mid), expected, 1e-4);
    // The ST segment runs from the J level toward the T start without a jump.
    EXPECT_NEAR(c.read(st.joinTime1 + 12), c.read(st.joinTime1), 1.0);
}

TEST(ECGComponent, LeadingZeroKnotStartsAtKnotOne)
{
    QRSRTobject c = plainComponent();
    // Only knots 0 and 1 change and both reads lie before the first join, so the joining lines
    // need no new calculation. Knot 1 then gives 5 * -0.8 = -4 at 12 ms.
    c.waves[0].Set(0, 1, 0);
    c.waves[1].Set(12, 2, -0.8f);
    EXPECT_FLOAT_EQ(c.read(12), -4.0f);
    EXPECT_EQ(c.read(0), 0);
}

TEST(ECGComponent, ValidationOrdersEachSegmentButNotKnotFive)
{
    QRSRTobject c;
    const float times[9] = {50, 40, 30, 60, 20, 10, 5, 300, 200};
    for (int i = 0; i < 9; i++)
        c.waves[i].time = times[i];
    c.uWave.Set(400, 300, 1);
    // Each time is raised to the largest one before it, but the run starts anew at knot 5. Knots 0
    // to 4 become 50, 50, 50, 60, 60; knot 5 keeps 10 although knot 4 is at 60, and knot 6 rises
    // from 5 to 10. A U wave that ends before its start gets the start as its end.
    c.validateWavesTimes();
    const float expected[9] = {50, 50, 50, 60, 60, 10, 10, 300, 300};
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(c.waves[i].time, expected[i]) << "knot " << i;
    EXPECT_EQ(c.uWave.end, 400);
}

TEST(ECGComponent, JoinStartsFromTheLastSegmentOfNonZeroLength)
{
    // Knots 2 = 4: the segment 1-2 ends at the J point; knots 3 = 4: 2-3;
    // otherwise 3-4.
    struct Case {
        float t2, t3;
        int a, b;
    };
    const Case cases[] = {{120, 120, 1, 2}, {60, 120, 2, 3}, {60, 96, 3, 4}};
    for (const Case& k : cases) {
        QRSRTobject c = plainComponent();
        c.waves[2].time = k.t2;
        c.waves[3].time = k.t3;
        // Knots 3 and 4 share the amplitude -0.5 in the plain component. The new value gives the
        // segment 3-4 a slope, so that picking a wrong pair shows.
        c.waves[3].amplitude = -1.5f;
        QRSRTobject ref = c;
        c.calculateSTSegment();
        // The overload with two knots works on the given pair and leaves the join unaligned, hence
        // AlignTime in the comparison. Slope and intercept are compared as they are, because
        // aligning the join must not alter the line.
        ref.calculateSTSegment(ref.waves[k.a], ref.waves[k.b]);
        EXPECT_EQ(c.st.joinTime1, ECGBeatAmplitude::AlignTime(ref.st.joinTime1)) << k.a;
        EXPECT_EQ(c.st.slope1, ref.st.slope1) << k.a;
        EXPECT_EQ(c.st.intercept1, ref.st.intercept1) << k.a;
        // A segment of zero length would mean dividing by a time difference of zero.
        EXPECT_TRUE(std::isfinite(c.st.slope1)) << k.a;
    }
}

TEST(ECGComponent, UWaveIsABumpOpenAtBothEnds)
{
    QRSRTobject c = plainComponent();
    // The U wave starts where knot 8 ends the T wave, so the reads below contain the bump alone.
    // Its middle, 600 ms, gives 5 * 2.
    c.uWave.Set(480, 720, 2);
    EXPECT_EQ(c.read(480), 0);
    EXPECT_FLOAT_EQ(c.read(600), 10.0f);
    EXPECT_EQ(c.read(720), 0);
}

TEST(ECGVentricular, LimbLeadsMixComponentsZeroAndThree)
{
    ECGVBeatAmplitude v(V_SINUS);
    v.component[0] = plainComponent();
    v.component[3] = plainComponent();
    v.component[3].waves[1].amplitude = -3;
    v.component[3].calculateSTSegment();
    float r0 = v.component[0].read(36), r3 = v.component[3].read(36);
    v.time = 36;
    float s[N] = {};
    v.readNext(s);
    EXPECT_FLOAT_EQ(s[ECGBeatAmplitude::LEAD_I], 0.5f * r0 + r3);
    EXPECT_FLOAT_EQ(s[ECGBeatAmplitude::LEAD_II], r0);
    EXPECT_FLOAT_EQ(s[ECGBeatAmplitude::LEAD_III], 0.5f * r0 - r3);
    EXPECT_FLOAT_EQ(s[ECGBeatAmplitude::LEAD_aVR], -0.75f * r0 - 0.5f * r3);
    EXPECT_FLOAT_EQ(s[ECGBeatAmplitude::LEAD_aVL], r3);
    EXPECT_FLOAT_EQ(s[ECGBeatAmplitude::LEAD_aVF], 0.75f * r0 - 0.5f * r3);
    for (int lead = ECGBeatAmplitude::LEAD_V1; lead <= ECGBeatAmplitude::LEAD_V6; lead++)
        EXPECT_EQ(s[lead], 0) << "no chest vector set";
    // The EGM lead takes component 4 alone, which the constructor has already filled.
    EXPECT_FLOAT_EQ(s[ECGBeatAmplitude::LEAD_EGM], v.component[4].read(36));
    EXPECT_EQ(v.time, 48);
}

TEST(ECGVentricular, SetAmplitudeVectorStoresACDB)
{
    ECGVBeatAmplitude v(V_SINUS);
    v.SetAmplitudeVector(ECGBeatAmplitude::LEAD_V3, 1, 2, 3, 4);
    // The index here is the component number, so the second argument is the weight of component 3
    // and lands in the last slot. Swapping arguments at a call would mix the wrong components
    // without any error.
    const float* c = v.leadVector[ECGBeatAmplitude::LEAD_V3];
    EXPECT_EQ(c[0], 1);
    EXPECT_EQ(c[1], 3);
    EXPECT_EQ(c[2], 4);
    EXPECT_EQ(c[3], 2);
}

TEST(ECGVentricular, ConstructorPresetsLimbVectorsAndEGM)
{
    ECGVBeatAmplitude v(V_PVC);
    EXPECT_EQ(v.getBeatType(), V_PVC);
    EXPECT_EQ(v.time, 0);
    const float* aVR = v.leadVector[ECGBeatAmplitude::LEAD_aVR];
    EXPECT_EQ(aVR[0], -0.75f);
    EXPECT_EQ(aVR[3], -0.5f);
    for (float c : v.leadVector[ECGBeatAmplitude::LEAD_V4])
        EXPECT_EQ(c, 0);
    const QRSRTobject& egm = v.component[ECGVBeatAmplitude::EGM_COMPONENT];
    // 35 is not a multiple of 12: the constructor stores raw times, and they reach the tick only
    // in the rate adjustment.
    EXPECT_EQ(egm.waves[1].time, 35);
    EXPECT_EQ(egm.waves[1].amplitude, 14.7f);
    EXPECT_TRUE(std::isnan(egm.waves[5].exponent));
    EXPECT_EQ(egm.waves[8].time, 480);
    EXPECT_EQ(egm.uWave.start, 335);
    EXPECT_EQ(egm.uWave.amplitude, 0.27f);
    for (const auto& w : v.component[2].waves)
        EXPECT_EQ(w.time, 0);
    // The duration already equals knot 8 of the EGM component, before a factory has loaded this
    // kind's own numbers.
    EXPECT_EQ(v.GetDuration(), 480);
}

TEST(ECGVentricular, DrawEGMWaveChangesNothing)
{
    // Two objects are needed because readNext moves the clock of the object it is called on.
    // Unlike the atrial object, this one draws its EGM whether or not the switch is set.
    std::unique_ptr<ECGVBeatAmplitude> a(ECGVBeatAmplitude::Create_V_SINUS(70));
    std::unique_ptr<ECGVBeatAmplitude> b(ECGVBeatAmplitude::Create_V_SINUS(70));
    b->drawEGMWave(true);
    for (int i = 0; i < 50; i++) {
        float sa[N] = {}, sb[N] = {};
        a->readNext(sa);
        b->readNext(sb);
        for (int lead = 0; lead < N; lead++)
            ASSERT_EQ(sa[lead], sb[lead]);
    }
}

TEST(ECGObjects, AtrialAndVentricularSumIntoOneSampleSet)
{
    // One pair writes into a shared buffer, the other into separate ones. All four start at 0 ms
    // and advance in step, so sample i means the same time for each.
    std::unique_ptr<ECGBeatAmplitude> a(ECGBeatAmplitude::CreateBeatAmplitudeObject(A_SINUS, 70));
    std::unique_ptr<ECGBeatAmplitude> v(ECGBeatAmplitude::CreateBeatAmplitudeObject(V_SINUS, 70));
    std::unique_ptr<ECGBeatAmplitude> a2(ECGBeatAmplitude::CreateBeatAmplitudeObject(A_SINUS, 70));
    std::unique_ptr<ECGBeatAmplitude> v2(ECGBeatAmplitude::CreateBeatAmplitudeObject(V_SINUS, 70));
    // Fifteen samples reach 168 ms, which covers the P wave and the QRS, where both objects
    // contribute.
    for (int i = 0; i < 15; i++) {
        float both[N] = {}, sa[N] = {}, sv[N] = {};
        a->readNext(both);
        v->readNext(both);
        a2->readNext(sa);
        v2->readNext(sv);
        for (int lead = 0; lead < N; lead++)
            EXPECT_FLOAT_EQ(both[lead], sa[lead] + sv[lead]) << "sample " << i << " lead " << lead;
    }
}

} // namespace
