// A normal sinus beat drawn sample by sample on all thirteen outputs, as
// the ECG model draws it: P wave, QRS, ST, T and U land where their knots
// are, and the limb leads keep the Einthoven identities on every tick.
#include "ECGBeatAmplitude.h"
#include "ECGBeatTables.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

using namespace com_zir::model;
using Lead = ECGBeatAmplitude::ECGLeadType;

namespace {

const int N = ECGBeatAmplitude::LEAD_COUNT;
const float kPi = std::numbers::pi_v<float>;
using Sample = std::array<float, N>;

class SinusBeat : public testing::Test {
protected:
    // Samples at 0, 12, 24, ... ms of the atrial and the ventricular object.
    void SetUp() override
    {
        std::unique_ptr<ECGBeatAmplitude> a(ECGBeatAmplitude::CreateBeatAmplitudeObject(A_SINUS, 70));
        std::unique_ptr<ECGBeatAmplitude> v(ECGBeatAmplitude::CreateBeatAmplitudeObject(V_SINUS, 70));
        for (int i = 0; i < kSamples; i++) {
            Sample sa{}, sv{};
            a->readNext(sa.data());
            v->readNext(sv.data());
            atrial.push_back(sa);
            ventricular.push_back(sv);
        }
    }

    static float at(const std::vector<Sample>& s, int ms, Lead lead) { return s[ms / 12][lead]; }

    static void expectEinthoven(const std::vector<Sample>& s)
    {
        for (size_t i = 0; i < s.size(); i++) {
            const Sample& x = s[i];
            float scale = 1 + std::fabs(x[Lead::LEAD_II]) + std::fabs(x[Lead::LEAD_aVL]);
            EXPECT_NEAR(x[Lead::LEAD_I], x[Lead::LEAD_II] - x[Lead::LEAD_III], 1e-5 * scale) << i * 12 << " ms";
            EXPECT_NEAR(x[Lead::LEAD_aVR] + x[Lead::LEAD_aVL] + x[Lead::LEAD_aVF], 0, 1e-5 * scale) << i * 12 << " ms";
        }
    }

    static const int kSamples = 60; // 720 ms
    std::vector<Sample> atrial;
    std::vector<Sample> ventricular;
};

TEST_F(SinusBeat, PWaveInLeadIIAndBiphasicV1)
{
    // Lead II takes both bumps with weight 1.07; at 48 ms component 1 is
    // near its top (40 ms) and component 0 on its way up.
    EXPECT_EQ(at(atrial, 0, Lead::LEAD_II), 0);
    float u1 = 48.0f / 80, u0 = 28.0f / 100;
    float bump1 = (std::sin(2 * kPi * u1 - kPi / 2) + 1) / 2;
    float bump0 = (std::sin(2 * kPi * u0 - kPi / 2) + 1) / 2;
    EXPECT_NEAR(at(atrial, 48, Lead::LEAD_II), 5 * 1.07f * (bump1 + bump0), 1e-4);
    // V1: component 1 positive (weight 0.169) leads, component 0 negative
    // (weight -0.539) follows.
    EXPECT_GT(at(atrial, 12, Lead::LEAD_V1), 0);
    EXPECT_LT(at(atrial, 96, Lead::LEAD_V1), 0);
    EXPECT_NEAR(at(atrial, 96, Lead::LEAD_V1), -0.539f * 5 * (std::sin(2 * kPi * 0.76f - kPi / 2) + 1) / 2,
                1e-4);
    for (int ms = 120; ms < kSamples * 12; ms += 12)
        for (int lead = 0; lead < N; lead++)
            EXPECT_EQ(at(atrial, ms, (Lead)lead), 0) << ms << " ms lead " << lead;
    for (const Sample& s : atrial)
        EXPECT_EQ(s[Lead::LEAD_EGM], 0);
    expectEinthoven(atrial);
}

TEST_F(SinusBeat, QRSAndTKnotsLandOnTheirSamples)
{
    // Lead II is component 0; aVL component 3; V2 component 2. At 70 per
    // minute the amplitudes are the table's.
    struct Knot {
        int ms;
        Lead lead;
        float amplitude;
    };
    const Knot knots[] = {
        {12, Lead::LEAD_II, -1.53f},  {36, Lead::LEAD_II, 13.4f},   {84, Lead::LEAD_II, -2.7f},
        {276, Lead::LEAD_II, 2.52f},  {360, Lead::LEAD_II, -0.09f}, {12, Lead::LEAD_aVL, -0.8f},
        {36, Lead::LEAD_aVL, 4},      {96, Lead::LEAD_aVL, -0.27f}, {276, Lead::LEAD_aVL, 0.34f},
        {360, Lead::LEAD_aVL, -0.018f}, {36, Lead::LEAD_V2, 7},     {84, Lead::LEAD_V2, -12},
        {120, Lead::LEAD_V2, 0.1f},   {276, Lead::LEAD_V2, 4},      {360, Lead::LEAD_V2, -0.05f},
        {36, Lead::LEAD_EGM, 14.7f},  {72, Lead::LEAD_EGM, -3.5f},  {264, Lead::LEAD_EGM, 2.77f},
    };
    for (const Knot& k : knots)
        EXPECT_NEAR(at(ventricular, k.ms, k.lead), 5 * k.amplitude, 1e-4) << k.ms << " ms lead " << k.lead;
    for (int lead = 0; lead < N; lead++)
        EXPECT_EQ(at(ventricular, 0, (Lead)lead), 0);
}

TEST_F(SinusBeat, TWaveEndsAtKnotEightUnderTheUWave)
{
    std::unique_ptr<ECGVBeatAmplitude> v(ECGVBeatAmplitude::Create_V_SINUS(70));
    const auto& u = v->component[0].uWave;
    float expectedU = 5 * u.amplitude * (std::sin(2 * kPi * (480 - u.start) / (u.end - u.start) - kPi / 2) + 1) / 2;
    EXPECT_NEAR(at(ventricular, 480, Lead::LEAD_II), expectedU, 1e-5);
    EXPECT_GT(expectedU, 0);
    // Component 3 has no U wave: aVL is back at zero at knot 8.
    EXPECT_EQ(at(ventricular, 480, Lead::LEAD_aVL), 0);
    for (int ms = 636; ms < kSamples * 12; ms += 12)
        for (int lead = 0; lead < N; lead++)
            EXPECT_EQ(at(ventricular, ms, (Lead)lead), 0) << ms << " ms lead " << lead;
}

TEST_F(SinusBeat, ShapeOfLeadII)
{
    int rPeak = 0, sTrough = 0, tPeak = 13; // sample indices
    for (int i = 0; i < kSamples; i++) {
        if (ventricular[i][Lead::LEAD_II] > ventricular[rPeak][Lead::LEAD_II])
            rPeak = i;
        if (ventricular[i][Lead::LEAD_II] < ventricular[sTrough][Lead::LEAD_II])
            sTrough = i;
        if (i > 13 && ventricular[i][Lead::LEAD_II] > ventricular[tPeak][Lead::LEAD_II])
            tPeak = i;
    }
    EXPECT_EQ(rPeak * 12, 36);
    EXPECT_EQ(sTrough * 12, 84);
    EXPECT_EQ(tPeak * 12, 276);
    // The ST segment climbs from the J level toward the T wave.
    for (int ms = 120; ms < 276; ms += 12)
        EXPECT_LT(at(ventricular, ms, Lead::LEAD_II), at(ventricular, ms + 12, Lead::LEAD_II)) << ms;
}

TEST_F(SinusBeat, ChestLeadsMixTheComponents)
{
    std::unique_ptr<ECGVBeatAmplitude> v(ECGVBeatAmplitude::Create_V_SINUS(70));
    for (int i = 0; i < kSamples; i++) {
        float t = 12.0f * i;
        float r[4];
        for (int c = 0; c < 4; c++)
            r[c] = v->component[c].read(t);
        for (const ECGLeadVectorRow& row : ECG_SINUS_CHEST_LEADS) {
            float expected = row.c0 * r[0] + row.c1 * r[1] + row.c2 * r[2] + row.c3 * r[3];
            ASSERT_FLOAT_EQ(ventricular[i][row.lead], expected) << t << " ms lead " << row.lead;
        }
    }
    expectEinthoven(ventricular);
}

} // namespace
