// The beat tables, pinned by their counts and telling rows, and what the
// factories make of them: shared numbers, fixed rates, start times and the
// knots the rate adjustment leaves.
#include "ECGBeatAmplitude.h"
#include "ECGBeatTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <memory>
#include <vector>

using namespace com_zir::model;
using Lead = ECGBeatAmplitude::ECGLeadType;

namespace {

// A buffer given to readNext has this many floats, one for each lead.
const int N = ECGBeatAmplitude::LEAD_COUNT;

// NAN is not equal even to itself, so an expected NAN is checked with isnan; a plain comparison
// would fail on knots 5 and 8, where the tables leave a number out.
void expectKnot(const ECGKnotRow& k, float t, float p, float a)
{
    EXPECT_EQ(k.time, t);
    if (std::isnan(p))
        EXPECT_TRUE(std::isnan(k.exponent));
    else
        EXPECT_EQ(k.exponent, p);
    if (std::isnan(a))
        EXPECT_TRUE(std::isnan(k.amplitude));
    else
        EXPECT_EQ(k.amplitude, a);
}

void expectChange(const ECGKnotChange& c, int component, ECGField field, int knot, float value)
{
    EXPECT_EQ(c.component, component);
    EXPECT_EQ(c.field, field);
    EXPECT_EQ(c.knot, knot);
    EXPECT_EQ(c.value, value);
}

void expectLead(const ECGLeadVectorRow& r, int lead, float c0, float c1, float c2, float c3)
{
    EXPECT_EQ(r.lead, lead);
    EXPECT_EQ(r.c0, c0);
    EXPECT_EQ(r.c1, c1);
    EXPECT_EQ(r.c2, c2);
    EXPECT_EQ(r.c3, c3);
}

// Fifteen recipes cover seventeen atrial kind numbers, so a position in this table is not the
// kind: index 14 holds kind 16. Look a recipe up by its kind field.
TEST(ECGTables, AtrialCatalogue)
{
    ASSERT_EQ(sizeof(ECG_ATRIAL_BEATS) / sizeof(ECG_ATRIAL_BEATS[0]), 15u);
    const ECGABeatRecipe& sinus = ECG_ATRIAL_BEATS[0];
    EXPECT_EQ(sinus.kind, A_SINUS);
    EXPECT_EQ(sinus.pWave0.start, 20);
    EXPECT_EQ(sinus.pWave0.end, 120);
    EXPECT_EQ(sinus.pWave0.z, -0.5f);
    EXPECT_EQ(sinus.pWave1.y, -0.225f);
    EXPECT_EQ(sinus.duration, 168);
    const ECGABeatRecipe& lae = ECG_ATRIAL_BEATS[5];
    EXPECT_EQ(lae.kind, A_LAE);
    EXPECT_EQ(lae.pWave0.start, 60);
    EXPECT_EQ(lae.pWave1.z, 1.8f);
    const ECGABeatRecipe& last = ECG_ATRIAL_BEATS[14];
    EXPECT_EQ(last.kind, A_HYPERKALEMIA_SEVERE);
    EXPECT_EQ(last.pWave0.x, 0);
    EXPECT_EQ(last.pWave1.end, 100);
    for (const ECGABeatRecipe& r : ECG_ATRIAL_BEATS) {
        EXPECT_EQ(r.pWave0.exponent, 1) << r.kind;
        EXPECT_EQ(r.pWave1.exponent, 1) << r.kind;
    }
    // Unlike the ventricular rows, which name their lead, this table is indexed by the lead
    // itself, so its row order must follow the lead enumeration.
    EXPECT_EQ(ECG_ATRIAL_LEAD_VECTORS[Lead::LEAD_V3][2], 0.08f);
    EXPECT_EQ(ECG_ATRIAL_LEAD_VECTORS[Lead::LEAD_aVR][0], -0.75f);
}

// The chosen knots include the two kinds of NAN, the exponent of knot 5 and the amplitude of knot
// 8, and component 3, whose knots are laid out differently from the other three.
TEST(ECGTables, VentricularBase)
{
    expectKnot(ECG_SINUS_COMPONENTS[0].knots[1], 40, 1.2f, 13.4f);
    expectKnot(ECG_SINUS_COMPONENTS[2].knots[2], 80, 1, -12);
    expectKnot(ECG_SINUS_COMPONENTS[3].knots[0], 0, 1, 0);
    expectKnot(ECG_SINUS_COMPONENTS[3].knots[7], 360, 0.8f, -0.018f);
    expectKnot(ECG_SINUS_COMPONENTS[1].knots[5], 160, NAN, 0.6f);
    expectKnot(ECG_SINUS_COMPONENTS[1].knots[8], 480, 0.8f, NAN);
    EXPECT_EQ(ECG_SINUS_COMPONENTS[0].uAmplitude, 0.27f);
    EXPECT_EQ(ECG_SINUS_COMPONENTS[3].uAmplitude, 0);
    expectLead(ECG_SINUS_CHEST_LEADS[0], Lead::LEAD_V1, -0.1f, 0, 0.4f, -0.15f);
    expectLead(ECG_SINUS_CHEST_LEADS[5], Lead::LEAD_V6, 0.35f, 0.5f, 0, 0.15f);
    expectLead(ECG_LIMB_LEAD_VECTORS[2], Lead::LEAD_III, 0.5f, 0, 0, -1);
    expectKnot(ECG_EGM_PRESET.knots[6], 260, 1.4f, 2.77f);

    // A list's size together with its last entry catches a row that was dropped, added or moved.
    EXPECT_EQ(ECG_V_RAE.changes.size(), 5u);
    expectChange(ECG_V_RAE.changes[4], 3, ECG_U_AMPLITUDE, 0, 0.09f);
    expectLead(ECG_V_RAE.chestLeads[0], Lead::LEAD_V1, -0.1f, 0, 0.55f, -0.15f);
    EXPECT_EQ(ECG_V_EMD.changes.size(), 17u);
    expectChange(ECG_V_EMD.changes[9], 3, ECG_A, 1, 1);
    // Complete block draws exactly the numbers of kind 24.
    EXPECT_EQ(ECG_V_3D_AV_BLOCK.changes.data(), ECG_V_EMD.changes.data());
    EXPECT_EQ(ECG_V_3D_AV_BLOCK.kind, V_3D_AV_BLOCK);

    expectKnot(ECG_V_LVH.components[1].knots[1], 40, 2, 35);
    expectKnot(ECG_V_LVH.components[2].knots[2], 60, 1, -41);
    EXPECT_EQ(ECG_V_LVH.chestLeads.size(), 5u);
    expectLead(ECG_V_LVH.chestLeads[3], Lead::LEAD_V5, 0.07f, 1, 0, 0.03f);
    expectKnot(ECG_V_RVH.components[2].knots[1], 20, 4, 25);
    EXPECT_EQ(ECG_V_RVH.components[0].uStart, 360);
    expectLead(ECG_V_RVH.chestLeads[3], Lead::LEAD_V5, 0.07f, 0.7f, 0.2f, 0.03f);
    expectKnot(ECG_V_BVH.components[3].knots[1], 40, 2, 12);
    EXPECT_TRUE(ECG_V_BVH.chestLeads.empty());
}

// The sizes guard against lost rows, and the single entries below them against shifted ones: entry
// 27 of the pericarditis list is its last, as the list has 28.
TEST(ECGTables, IschaemiaDifferenceLists)
{
    const struct {
        const ECGVBeatRecipe* recipe;
        size_t changes, leads;
    } sizes[] = {
        {&ECG_V_MILD_MI, 14, 0},      {&ECG_V_MODERATE_MI, 17, 0}, {&ECG_V_SEVERE_MI, 18, 0},
        {&ECG_V_ANTERIOR_MI, 8, 4},   {&ECG_V_INFERIOR_MI, 16, 0}, {&ECG_V_POSTERIOR_MI, 17, 0},
        {&ECG_V_ANTEROLATERAL_MI, 12, 0}, {&ECG_V_SEPTAL_MI, 10, 4}, {&ECG_V_LATERAL_MI, 16, 2},
        {&ECG_V_WELLENS, 29, 1},      {&ECG_V_PERICARDITIS, 28, 1},
    };
    for (const auto& s : sizes) {
        EXPECT_EQ(s.recipe->changes.size(), s.changes) << s.recipe->kind;
        EXPECT_EQ(s.recipe->chestLeads.size(), s.leads) << s.recipe->kind;
        // This compares addresses, not numbers. The lists count on the knot positions of the sinus
        // set, so a recipe that pointed at another set would apply them to the wrong knots.
        EXPECT_EQ(s.recipe->components.data(), ECG_SINUS_COMPONENTS) << s.recipe->kind;
        EXPECT_EQ(s.recipe->egm, nullptr);
    }
    expectChange(ECG_V_MILD_MI.changes[3], 0, ECG_T, 5, 260);
    expectChange(ECG_V_SEVERE_MI.changes[6], 0, ECG_A, 6, -5.2f);
    expectLead(ECG_V_ANTERIOR_MI.chestLeads[3], Lead::LEAD_V6, 0.35f, 0, 0.5f, 0.15f);
    expectChange(ECG_V_POSTERIOR_MI.changes[5], 2, ECG_P, 1, 1.5f);
    expectChange(ECG_V_WELLENS.changes[25], 2, ECG_U_END, 0, 560);
    expectChange(ECG_V_WELLENS.changes[28], 3, ECG_U_AMPLITUDE, 0, 0.09f);
    expectChange(ECG_V_PERICARDITIS.changes[0], 0, ECG_A, 1, 13.41f);
    expectChange(ECG_V_PERICARDITIS.changes[27], 3, ECG_U_AMPLITUDE, 0, 0.08f);
    expectLead(ECG_V_LATERAL_MI.chestLeads[1], Lead::LEAD_V6, 0.03f, 0.67f, 0, 0.3f);
}

TEST(ECGTables, ConductionElectrolyteAndEctopic)
{
    expectKnot(ECG_V_LBBB.components[3].knots[3], 100, 1, 4.25f);
    EXPECT_EQ(ECG_V_LBBB.components[3].uAmplitude, -0.1f);
    EXPECT_EQ(ECG_V_MI_LBBB.chestLeads.size(), 5u);
    expectLead(ECG_V_MI_LBBB.chestLeads[4], Lead::LEAD_V6, 0.5f, 0.5f, 0.1f, 0.1f);
    expectKnot(ECG_V_RBBB.components[2].knots[3], 80, 1.2f, 4);
    expectKnot(ECG_V_TRI_BLOCK.components[2].knots[3], 80, 0.6f, 8);
    EXPECT_EQ(ECG_V_TRI_BLOCK.chestLeads.size(), 3u);
    expectKnot(ECG_V_WPW.components[3].knots[2], 120, 3.5f, -3);
    // Beats that share a table are checked by address, so a later copy with equal numbers would
    // fail here as well.
    EXPECT_EQ(ECG_V_NONSELECTIVE_PACING.components.data(), ECG_V_WPW.components.data());
    ASSERT_NE(ECG_V_RV_PACING.egm, nullptr);
    EXPECT_EQ(ECG_V_RV_PACING.egm, ECG_V_NONSELECTIVE_PACING.egm);
    expectKnot(ECG_V_RV_PACING.egm->knots[2], 120, 0.9f, 10.5f);
    EXPECT_EQ(ECG_V_RV_PACING.egm->uAmplitude, 0.4f);
    expectKnot(ECG_V_RV_PACING.components[0].knots[1], 100, 3.5f, -17);
    EXPECT_EQ(ECG_V_SELECTIVE_PACING.changes.size(), 3u);
    // Component 4 is the EGM, so a difference list can change it without a separate EGM table.
    // Here knot 2 goes from the preset's -3.5 to -6.5.
    expectChange(ECG_V_SELECTIVE_PACING.changes[1], 4, ECG_A, 2, -6.5f);

    expectKnot(ECG_V_HYPOTHERMIA.components[0].knots[3], 82, 0.35f, 3.84f);
    EXPECT_EQ(ECG_V_HYPOTHERMIA.components[0].uAmplitude, -0.27f);
    EXPECT_EQ(ECG_V_HYPOTHERMIA.components[3].uAmplitude, 0.09f);
    EXPECT_EQ(ECG_V_HYPERCALCEMIA.components[1].uEnd, 640);
    expectKnot(ECG_V_HYPERKALEMIA_SEVERE.components[0].knots[1], 10, 2.2f, 0);
    expectKnot(ECG_V_HYPERKALEMIA_MODERATE.components[0].knots[6], 335, 2.4f, 11.3f);
    expectKnot(ECG_V_LONG_QT.components[2].knots[6], 440, 2, -2);
    EXPECT_EQ(ECG_V_LONG_QT.chestLeads.size(), 3u);
    expectLead(ECG_V_LONG_QT.chestLeads[2], Lead::LEAD_V4, 0, 0.6f, 0.5f, 0);

    expectKnot(ECG_V_PVC.components[0].knots[1], 40, 0.5f, 16);
    EXPECT_EQ(ECG_V_PVC.startTime, 12);
    // A fixed source makes the factory use 151 whatever rate it is asked for; the later test on
    // premature beats relies on this.
    EXPECT_EQ(ECG_V_PVC.rateSource, ECG_RATE_FIXED);
    EXPECT_EQ(ECG_V_PVC.fixedRate, 151);
    expectKnot(ECG_V_VTACH.components[0].knots[1], 140, 2.2f, 12);
    EXPECT_EQ(ECG_V_VTACH.rateSource, ECG_RATE_ARGUMENT);
    EXPECT_EQ(ECG_V_PVC_ENHANCED.fixedRate, 151);
    EXPECT_EQ(ECG_V_PVC_ENHANCED.startTime, 0);
    expectKnot(ECG_V_PVC_ENHANCED.egm->knots[2], 120, 0.9f, 9);
    expectKnot(ECG_A_AFLUTTER.components[3].knots[5], 577, NAN, -0.1f);
    expectKnot(ECG_A_AFLUTTER.components[0].knots[8], 828, 1.4f, NAN);
    EXPECT_EQ(ECG_A_AFLUTTER.fixedRate, -1);
}

// Draws n samples of an object into rows of LEAD_COUNT floats.
std::vector<std::array<float, N>> draw(ECGBeatAmplitude* o, int n)
{
    // Reading moves the object forward in time, so a second draw of the same object would go on
    // from where the first ended. Comparisons therefore use fresh objects. The rows are cleared
    // first so that a lead the object leaves alone holds 0 and not a stray value.
    std::vector<std::array<float, N>> rows(n);
    for (auto& r : rows) {
        r.fill(0);
        o->readNext(r.data());
    }
    return rows;
}

// The caller owns the result. In a call such as draw(make(kind, 70).get(), 15) the temporary lives
// until the full expression ends, so the raw pointer stays valid while the samples are read.
std::unique_ptr<ECGBeatAmplitude> make(int kind, float rate)
{
    return std::unique_ptr<ECGBeatAmplitude>(ECGBeatAmplitude::CreateBeatAmplitudeObject((CRAVBEAT)kind, rate));
}

// The cast proves that the general factory builds the atrial class for each recipe in the table,
// and it is asserted before the members are used.
TEST(ECGFactories, AtrialObjectsUseTheStandardVectors)
{
    for (const ECGABeatRecipe& r : ECG_ATRIAL_BEATS) {
        auto o = make(r.kind, 70);
        auto* a = dynamic_cast<ECGABeatAmplitude*>(o.get());
        ASSERT_NE(a, nullptr);
        for (int lead = 0; lead < N; lead++)
            for (int i = 0; i < 3; i++)
                EXPECT_EQ(a->leadVector[lead][i], ECG_ATRIAL_LEAD_VECTORS[lead][i]);
        EXPECT_EQ(a->time, 0);
    }
}

// Whole rows are compared, so a difference in any lead or sample would show. For the inverted beat
// the sign of lead II at one sample inside the P wave is enough.
TEST(ECGFactories, AtrialShapes)
{
    // Kinds 11 and 12 draw the sinus P wave; kind 16 draws nothing; kind 5
    // inverts lead II.
    auto sinus = draw(make(A_SINUS, 70).get(), 15);
    for (int kind : {A_HYPERCALCEMIA, A_PERICARDITIS})
        EXPECT_EQ(draw(make(kind, 70).get(), 15), sinus) << kind;
    for (const auto& row : draw(make(A_HYPERKALEMIA_SEVERE, 70).get(), 15))
        for (float v : row)
            EXPECT_EQ(v, 0);
    auto njx = draw(make(A_NJX, 70).get(), 15);
    EXPECT_LT(njx[4][Lead::LEAD_II], 0);
    EXPECT_GT(sinus[4][Lead::LEAD_II], 0);
}

// Exact equality is fair here because equal table numbers pass through the same arithmetic. The
// three rates, one slow, one middling and one fast, keep the check from resting on a single rate
// adjustment.
TEST(ECGFactories, SameNumbersDrawTheSameLeads)
{
    for (float rate : {45.0f, 70.0f, 133.0f}) {
        EXPECT_EQ(draw(make(V_EMD, rate).get(), 60), draw(make(V_3D_AV_BLOCK, rate).get(), 60));
        EXPECT_EQ(draw(make(V_VTACH_PULSELESS, rate).get(), 60), draw(make(V_VTACH, rate).get(), 60));
        // Selective pacing differs from sinus, and non-selective from WPW,
        // only in the EGM.
        auto sel = draw(make(V_SELECTIVE_PACING, rate).get(), 60), sinus = draw(make(V_SINUS, rate).get(), 60);
        auto non = draw(make(V_NONSELECTIVE_PACING, rate).get(), 60), wpw = draw(make(V_WPW, rate).get(), 60);
        // Without this flag the test would also pass if the EGM changes were lost and both beats
        // were identical.
        bool egmDiffers = false;
        for (int i = 0; i < 60; i++) {
            // The loop stops before the EGM, so it covers the leads numbered below it.
            for (int lead = 0; lead < Lead::LEAD_EGM; lead++) {
                ASSERT_EQ(sel[i][lead], sinus[i][lead]);
                ASSERT_EQ(non[i][lead], wpw[i][lead]);
            }
            egmDiffers |= sel[i][Lead::LEAD_EGM] != sinus[i][Lead::LEAD_EGM];
        }
        EXPECT_TRUE(egmDiffers);
        // The anterior infarction leaves lead II alone.
        auto ant = draw(make(V_ANTERIOR_MI, rate).get(), 60);
        for (int i = 0; i < 60; i++)
            ASSERT_EQ(ant[i][Lead::LEAD_II], sinus[i][Lead::LEAD_II]);
    }
}

// At rate 70 the table times land on the nearest multiple of 12 ms: 10 becomes 12, 40 becomes 36,
// 80 becomes 84 and 640 becomes 636. The amplitudes stay as written except for the U wave, which
// is scaled by 30^1.5 / 250, about 0.657, so 0.27 becomes about 0.177.
TEST(ECGFactories, SinusKnotsAfterTheFactory)
{
    std::unique_ptr<ECGVBeatAmplitude> v(ECGVBeatAmplitude::Create_V_SINUS(70));
    const float times[9] = {12, 36, 84, 120, 120, 156, 276, 360, 480};
    for (int k = 0; k < 9; k++)
        EXPECT_EQ(v->component[0].waves[k].time, times[k]);
    EXPECT_EQ(v->component[0].uWave.start, 360);
    EXPECT_EQ(v->component[0].uWave.end, 636);
    EXPECT_NEAR(v->component[0].uWave.amplitude, 0.27f * std::pow(30.0f, 1.5f) / 250, 1e-6);
    // The loop ends before knot 8, whose amplitude is NAN and would fail a nearness check.
    for (int k = 0; k < 8; k++)
        EXPECT_NEAR(v->component[0].waves[k].amplitude, ECG_SINUS_COMPONENTS[0].knots[k].amplitude, 1e-6);
    EXPECT_EQ(v->leadVector[Lead::LEAD_V5][1], 0.9f);
}

// The first part draws at several rates and expects the picture made at 70. The second pins what
// the fixed rate does: knots 2 to 4 fall together at 168 ms, knots 7 and 8 at 336, the R amplitude
// grows from 16 to 17.296, a factor of 1.081, and the U wave vanishes.
TEST(ECGFactories, PrematureBeatsIgnoreTheRate)
{
    for (int kind : {V_PVC, V_PVC_ENHANCED}) {
        auto base = draw(make(kind, 70).get(), 40);
        for (float rate : {30.0f, 151.0f, 220.0f})
            EXPECT_EQ(draw(make(kind, rate).get(), 40), base) << kind << " at " << rate;
    }
    std::unique_ptr<ECGVBeatAmplitude> pvc(ECGVBeatAmplitude::Create_V_PVC(88));
    const float times[9] = {0, 36, 168, 168, 168, 252, 264, 336, 336};
    for (int k = 0; k < 9; k++)
        EXPECT_EQ(pvc->component[0].waves[k].time, times[k]) << k;
    EXPECT_NEAR(pvc->component[0].waves[1].amplitude, 17.296f, 1e-4);
    EXPECT_NEAR(pvc->component[0].waves[3].amplitude, -3.23065f, 1e-4);
    for (const auto& c : pvc->component)
        EXPECT_EQ(c.uWave.amplitude, 0);
    // It begins one sample in: the R peak at 36 ms is the third sample.
    EXPECT_EQ(pvc->time, 12);
    // The peak is tested before each read because the read advances the time. Starting at 12 ms,
    // the samples are at 12, 24 and 36, so the index is 2. If no peak turns up, -1 remains and the
    // check fails.
    int peakAt = -1;
    for (int i = 0; i < 10 && peakAt < 0; i++) {
        if (pvc->isAtPeak())
            peakAt = i;
        float s[N] = {};
        pvc->readNext(s);
    }
    EXPECT_EQ(peakAt, 2);
}

// In the table knot 1 has amplitude 0 at 10 ms, and after rounding it falls on the same 12 ms as
// knot 0, so it cannot serve as the R peak. Knot 2 at 156 ms must take its place.
TEST(ECGFactories, SevereHyperkalaemiaPeaksAtKnotTwo)
{
    std::unique_ptr<ECGVBeatAmplitude> v(ECGVBeatAmplitude::Create_V_HYPERKALEMIA_SEVERE(70));
    EXPECT_EQ(v->component[0].waves[0].time, 12);
    EXPECT_EQ(v->component[0].waves[1].time, 12);
    EXPECT_EQ(v->component[0].waves[2].time, 156);
    std::vector<float> peaks;
    for (int i = 0; i < 50; i++) {
        if (v->isAtPeak())
            peaks.push_back(v->time);
        float s[N] = {};
        v->readNext(s);
    }
    // The whole list is compared, so a second peak, or one reported at knot 1, would fail too.
    EXPECT_EQ(peaks, std::vector<float>{156});
}

// An atrial kind built as a ventricular object, since it needs the knot components to draw its
// repeated waves. Its factory takes no rate.
TEST(ECGFactories, FlutterCyclesAndTheirEGM)
{
    std::unique_ptr<ECGVBeatAmplitude> f(ECGVBeatAmplitude::Create_A_AFLUTTER());
    EXPECT_EQ(f->getBeatType(), A_AFLUTTER);
    // Knot 5 at 576 ms lies before knot 4 at 624, so code that reads these knots must not assume
    // rising times. The joins checked below start at that same 576.
    const float times[9] = {48, 228, 348, 504, 624, 576, 660, 780, 828};
    const float amps[8] = {0.92037f, -0.7432f, 0.83056f, -0.60004f, 1.29996f, -0.60004f, 1.1f, -0.8f};
    for (int c = 0; c < 4; c++)
        for (int k = 0; k < 9; k++)
            EXPECT_EQ(f->component[c].waves[k].time, times[k]) << c << " " << k;
    for (int k = 0; k < 8; k++)
        EXPECT_NEAR(f->component[0].waves[k].amplitude, amps[k], 1e-4) << k;
    for (int c = 0; c < 3; c++) {
        EXPECT_EQ(f->component[c].st.joinTime1, 576);
        EXPECT_EQ(f->component[c].st.joinTime2, 636);
    }
    // The U wave bounds agree with the EGM preset's 335 and 640 moved to the 12 ms grid, while the
    // amplitude is ten times the preset's 0.27.
    const auto& egm = f->component[ECGVBeatAmplitude::EGM_COMPONENT];
    EXPECT_NEAR(egm.uWave.amplitude, 2.7f, 1e-5);
    EXPECT_EQ(egm.uWave.start, 336);
    EXPECT_EQ(egm.uWave.end, 636);
    EXPECT_EQ(f->GetDuration(), 828);
    // This comes last because drawing advances the object, and the comparison needs it to start
    // from its first sample. Asking the general factory for rate 250 must give the same beat.
    EXPECT_EQ(draw(f.get(), 80), draw(make(A_AFLUTTER, 250).get(), 80));
}

// Lead II has coefficient 1 for component 0 and 0 for the others, and aVL the same for component
// 3, so the equality can be exact. It also shows that no component yields NAN at these times,
// since 0 * NAN is NAN and would spoil the sum.
TEST(ECGFactories, LeadIIIsComponentZeroAndAVLComponentThree)
{
    for (int kind = V_SINUS; kind < CRAVBEAT_COUNT; kind++) {
        auto o = make(kind, 95);
        auto* v = dynamic_cast<ECGVBeatAmplitude*>(o.get());
        // Kinds whose object is not of the ventricular class are skipped; the cast also gives null
        // for a null object.
        if (!v)
            continue;
        for (int i = 0; i < 30; i++) {
            // The time is saved first because readNext moves it on, and the component must be read
            // at the moment the sample was drawn.
            float t = v->time;
            float s[N] = {};
            v->readNext(s);
            ASSERT_EQ(s[Lead::LEAD_II], v->component[0].read(t)) << kind;
            ASSERT_EQ(s[Lead::LEAD_aVL], v->component[3].read(t)) << kind;
        }
    }
}

// In these three lists knot 0 of component 2 moves from 10 ms to 0. The curve must be 0 at the
// start and already positive one sample later, at 12 ms.
TEST(ECGFactories, ComponentsStartingAtZeroRiseFromTheFirstSample)
{
    for (int kind : {V_POSTERIOR_MI, V_WELLENS, V_PERICARDITIS}) {
        std::unique_ptr<ECGVBeatAmplitude> v(
            static_cast<ECGVBeatAmplitude*>(ECGBeatAmplitude::CreateBeatAmplitudeObject((CRAVBEAT)kind, 70)));
        EXPECT_EQ(v->component[2].waves[0].time, 0) << kind;
        EXPECT_EQ(v->component[2].read(0), 0) << kind;
        EXPECT_GT(v->component[2].read(12), 0) << kind;
    }
    std::unique_ptr<ECGVBeatAmplitude> w(ECGVBeatAmplitude::Create_V_WELLENS(70));
    // The table's 440 rounds to 444, yet the duration stays 480, where the last knots of the other
    // components lie; shortening one component does not shorten the beat.
    EXPECT_EQ(w->component[2].waves[8].time, 444);
    EXPECT_EQ(w->GetDuration(), 480);
}

} // namespace
