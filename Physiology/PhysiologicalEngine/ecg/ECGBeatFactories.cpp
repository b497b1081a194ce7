// The factories of the beat library: each builds one object from its
// recipe in the beat tables, and CreateBeatAmplitudeObject picks the
// factory of a kind. Atrial factories ignore the heart rate; ventricular
// ones fit their knots to it, or to the fixed rate of their recipe.
#include "ECGBeatAmplitude.h"
#include "ECGBeatTables.h"

namespace com_zir {
namespace model {

namespace {

// Looks up the recipe of an atrial kind and returns a new object that the caller must delete, with
// its time at 0. The result is null when no row carries the kind, as for 3 and 6. The Create_A
// functions below that call it pass kinds that do have a row, so they return an object.
ECGABeatAmplitude* buildABeat(CRAVBEAT kind)
{
    // The search goes by the kind field, not by index, because the table leaves out kinds 3 and 6:
    // A_EMD is kind 4 but sits at index 3, and A_HYPERKALEMIA_SEVERE is kind 16 at index 14.
    for (const ECGABeatRecipe& r : ECG_ATRIAL_BEATS) {
        if (r.kind != kind)
            continue;
        // The constructor has already copied the standard atrial lead vectors, so the recipe adds
        // just the bumps and the duration. The EGM vector starts at zero, which keeps the P wave
        // off that channel until drawEGMWave(true).
        ECGABeatAmplitude* beat = new ECGABeatAmplitude(kind);
        // The two bumps are summed per lead, so they shape the P wave together. For A_SINUS in
        // lead II at 60 ms, this one is at u = 0.4 with height 0.90 and the other at u = 0.75 with
        // height 0.5; 1.07 * (0.90 + 0.5) * 5 gives about 7.5.
        beat->pWave0.Set(r.pWave0.start, r.pWave0.end, r.pWave0.exponent, r.pWave0.x, r.pWave0.y, r.pWave0.z);
        beat->pWave1.Set(r.pWave1.start, r.pWave1.end, r.pWave1.exponent, r.pWave1.x, r.pWave1.y, r.pWave1.z);
        // The duration is a value of its own, not the end of the later bump: A_SINUS lasts 168 ms
        // although its bumps are over at 120 and 80. Nothing aligns it afterwards, so the table
        // has to hold multiples of 12.
        beat->duration = r.duration;
        return beat;
    }
    return nullptr;
}

// Builds a ventricular-type object, owned by the caller, by layering: constructor defaults, whole
// components, single-knot changes, then lead coefficients. The rate adjustment finishes it. Each
// layer overwrites the one before, so the order of the steps decides the waveform.
ECGVBeatAmplitude* buildVBeat(const ECGVBeatRecipe& r, float heartRate)
{
    // The object takes its beat type from the recipe, not from the kind that was asked for. Kinds
    // 19 and 20 share one recipe, so getBeatType gives the same answer for both.
    ECGVBeatAmplitude* beat = new ECGVBeatAmplitude(r.kind);
    // Only the four components that feed the surface leads are loaded here; the fifth keeps the
    // EGM preset loaded by the constructor unless the recipe replaces it below.
    for (int i = 0; i < ECGVBeatAmplitude::COMPONENT_COUNT; i++)
        ECGLoadComponent(beat->component[i], r.components[i]);
    // A null egm means the preset stays. Otherwise every knot and the U wave of the EGM component
    // are replaced, not merged.
    if (r.egm)
        ECGLoadComponent(beat->component[ECGVBeatAmplitude::EGM_COMPONENT], *r.egm);
    // The changes must follow the loads, which would overwrite them, and precede the rate
    // adjustment, so their values are written for 70 per minute like the other knots. If two
    // changes name the same field, the later one wins. The component index may be 0 to 4, so the
    // EGM can be changed too; neither it nor the knot index (0 to 8) is checked.
    for (const ECGKnotChange& c : r.changes) {
        ECGVBeatAmplitude::QRSRTobject& target = beat->component[c.component];
        // Each change assigns an absolute value rather than an offset. The three U-wave fields
        // ignore the knot index, as a component has one U wave.
        switch (c.field) {
        case ECG_T: target.waves[c.knot].time = c.value; break;
        case ECG_P: target.waves[c.knot].exponent = c.value; break;
        case ECG_A: target.waves[c.knot].amplitude = c.value; break;
        case ECG_U_START: target.uWave.start = c.value; break;
        case ECG_U_END: target.uWave.end = c.value; break;
        case ECG_U_AMPLITUDE: target.uWave.amplitude = c.value; break;
        }
    }
    // The sinus rows serve as defaults for the recipe rows that follow. A row replaces all four
    // coefficients of its lead, so a recipe lists just the leads that differ, and an empty list
    // keeps the sinus set.
    for (const ECGLeadVectorRow& row : ECG_SINUS_CHEST_LEADS)
        ECGSetLeadVector(*beat, row);
    for (const ECGLeadVectorRow& row : r.chestLeads)
        ECGSetLeadVector(*beat, row);
    // The start time is not scaled by the rate. isAtPeak compares the time for exact equality with
    // a knot on the 12 ms grid, so the start must be a multiple of 12 for a sample to land on the
    // peak. A positive start enters the waveform part-way; with -24 the first three samples, at
    // -24, -12 and 0, add nothing.
    beat->time = r.startTime;
    // This comes last and runs once: it multiplies the knots in place, then derives the joining
    // lines from them and aligns the times, so a later knot change would leave those lines stale.
    // At 70 the QRS factor is 1, but the U wave is still scaled by 30^1.5 / 250, about 0.66. At
    // 150 a waveform of 480 ms gets the QT factor 352 / 480, because that is below the rate term
    // of 0.76, and ends at 352, aligned to 348.
    beat->applyHRAdjustment(r.rateSource == ECG_RATE_ARGUMENT ? heartRate : r.fixedRate);
    return beat;
}

using Factory = ECGBeatAmplitude* (*)(float heartRate);

// The factory of each kind, in kind order; null for the kinds that the ECG
// model draws itself (fibrillation, oscillation) or that draw nothing.
const Factory kFactories[CRAVBEAT_COUNT] = {
    [](float) -> ECGBeatAmplitude* { return ECGABeatAmplitude::Create_A_SINUS(); }, // 0
    [](float) -> ECGBeatAmplitude* { return ECGABeatAmplitude::Create_A_PAC(); }, // 1
    [](float) -> ECGBeatAmplitude* { return ECGABeatAmplitude::Create_A_FINEAFIB(); }, // 2
    [](float) -> ECGBeatAmplitude* { return ECGVBeatAmplitude::Create_A_AFLUTTER(); }, // 3
    [](float) -> ECGBeatAmplitude* { return ECGABeatAmplitude::Create_A_EMD(); }, // 4
    [](float) -> ECGBeatAmplitude* { return ECGABeatAmplitude::Create_A_NJX(); }, // 5
    nullptr, // 6 A_NONE
    [](float) -> ECGBeatAmplitude* { return ECGABeatAmplitude::Create_A_LAE(); }, // 7
    [](float) -> ECGBeatAmplitude* { return ECGABeatAmplitude::Create_A_RAE(); }, // 8
    [](float) -> ECGBeatAmplitude* { return ECGABeatAmplitude::Create_A_RVH(); }, // 9
    [](float) -> ECGBeatAmplitude* { return ECGABeatAmplitude::Create_A_BVH(); }, // 10
    [](float) -> ECGBeatAmplitude* { return ECGABeatAmplitude::Create_A_HYPERCALCEMIA(); }, // 11
    [](float) -> ECGBeatAmplitude* { return ECGABeatAmplitude::Create_A_PERICARDITIS(); }, // 12
    [](float) -> ECGBeatAmplitude* { return ECGABeatAmplitude::Create_A_EAT(); }, // 13
    [](float) -> ECGBeatAmplitude* { return ECGABeatAmplitude::Create_A_HYPERKALEMIA_MILD(); }, // 14
    [](float) -> ECGBeatAmplitude* { return ECGABeatAmplitude::Create_A_HYPERKALEMIA_MODERATE(); }, // 15
    [](float) -> ECGBeatAmplitude* { return ECGABeatAmplitude::Create_A_HYPERKALEMIA_SEVERE(); }, // 16
    [](float hr) -> ECGBeatAmplitude* { return ECGVBeatAmplitude::Create_V_SINUS(hr); }, // 17
    [](float hr) -> ECGBeatAmplitude* { return ECGVBeatAmplitude::Create_V_PVC(hr); }, // 18
    [](float hr) -> ECGBeatAmplitude* { return ECGVBeatAmplitude::Create_V_VTACH(hr); }, // 19
    [](float hr) -> ECGBeatAmplitude* { return ECGVBeatAmplitude::Create_V_VTACH(hr); }, // 20
    nullptr, // 21 V_FINE_VFIB
    nullptr, // 22 V_COARSE_VFIB
    nullptr, // 23 V_ASYSTOLE
    [](float hr) -> ECGBeatAmplitude* { return ECGVBeatAmplitude::Create_V_EMD(hr); }, // 24
    [](float hr) -> ECGBeatAmplitude* { return ECGVBeatAmplitude::Create_V_MILD_MI(hr); }, // 25
    [](float hr) -> ECGBeatAmplitude* { return ECGVBeatAmplitude::Create_V_MODERATE_MI(hr); }, // 26
    [](float hr) -> ECGBeatAmplitude* { return ECGVBeatAmplitude::Create_V_SEVERE_MI(hr); }, // 27
    [](float hr) -> ECGBeatAmplitude* { return ECGVBeatAmplitude::Create_V_LBBB(hr); }, // 28
    [](float hr) -> ECGBeatAmplitude* { return ECGVBeatAmplitude::Create_V_RBBB(hr); }, // 29
    [](float hr) -> ECGBeatAmplitude* { return ECGVBeatAmplitude::Create_V_3D_AV_BLOCK(hr); }, // 30
    nullptr, // 31 V_OSCILLATION
    [](float hr) -> ECGBeatAmplitude* { return ECGVBeatAmplitude::Create_V_ANTERIOR_MI(hr); }, // 32
    [](float hr) -> ECGBeatAmplitude* { return ECGVBeatAmplitude::Create_V_INFERIOR_MI(hr); }, // 33
    [](float hr) -> ECGBeatAmplitude* { return ECGVBeatAmplitude::Create_V_POSTERIOR_MI(hr); }, // 34
    [](float hr) -> ECGBeatAmplitude* { return ECGVBeatAmplitude::Create_V_ANTEROLATERAL_MI(hr); }, // 35
    [](float hr) -> ECGBeatAmplitude* { return ECGVBeatAmplitude::Create_V_SEPTAL_MI(hr); }, // 36
    [](float hr) -> ECGBeatAmplitude* { return ECGVBeatAmplitude::Create_V_MI_LBBB(hr); }, // 37
    [](float hr) -> ECGBeatAmplitude* { return ECGVBeatAmplitude::Create_V_INC_RBBB(hr); }, // 38
    [](float hr) -> ECGBeatAmplitude* { return ECGVBeatAmplitude::Create_V_TRI_BLOCK(hr); }, // 39
    [](float hr) -> ECGBeatAmplitude* { return ECGVBeatAmplitude::Create_V_RAE(hr); }, // 40
    [](float hr) -> ECGBeatAmplitude* { return ECGVBeatAmplitude::Create_V_LVH(hr); }, // 41
    [](float hr) -> ECGBeatAmplitude* { return ECGVBeatAmplitude::Create_V_RVH(hr); }, // 42
    [](float hr) -> ECGBeatAmplitude* { return ECGVBeatAmplitude::Create_V_BVH(hr); }, // 43
    [](float hr) -> ECGBeatAmplitude* { return ECGVBeatAmplitude::Create_V_HYPOTHERMIA(hr); }, // 44
    [](float hr) -> ECGBeatAmplitude* { return ECGVBeatAmplitude::Create_V_HYPOKALEMIA(hr); }, // 45
    [](float hr) -> ECGBeatAmplitude* { return ECGVBeatAmplitude::Create_V_HYPOCALCEMIA(hr); }, // 46
    [](float hr) -> ECGBeatAmplitude* { return ECGVBeatAmplitude::Create_V_HYPERCALCEMIA(hr); }, // 47
    [](float hr) -> ECGBeatAmplitude* { return ECGVBeatAmplitude::Create_V_WPW(hr); }, // 48
    [](float hr) -> ECGBeatAmplitude* { return ECGVBeatAmplitude::Create_V_WELLENS(hr); }, // 49
    [](float hr) -> ECGBeatAmplitude* { return ECGVBeatAmplitude::Create_V_PERICARDITIS(hr); }, // 50
    [](float hr) -> ECGBeatAmplitude* { return ECGVBeatAmplitude::Create_V_LONG_QT(hr); }, // 51
    [](float hr) -> ECGBeatAmplitude* { return ECGVBeatAmplitude::Create_V_LATERAL_MI(hr); }, // 52
    [](float hr) -> ECGBeatAmplitude* { return ECGVBeatAmplitude::Create_V_HYPERKALEMIA_MILD(hr); }, // 53
    [](float hr) -> ECGBeatAmplitude* { return ECGVBeatAmplitude::Create_V_HYPERKALEMIA_MODERATE(hr); }, // 54
    [](float hr) -> ECGBeatAmplitude* { return ECGVBeatAmplitude::Create_V_HYPERKALEMIA_SEVERE(hr); }, // 55
    [](float hr) -> ECGBeatAmplitude* { return ECGVBeatAmplitude::Create_V_SELECTIVE_PACING(hr); }, // 56
    [](float hr) -> ECGBeatAmplitude* { return ECGVBeatAmplitude::Create_V_NONSELECTIVE_PACING(hr); }, // 57
    [](float hr) -> ECGBeatAmplitude* { return ECGVBeatAmplitude::Create_V_PVC_ENHANCED(hr); }, // 58
    [](float hr) -> ECGBeatAmplitude* { return ECGVBeatAmplitude::Create_V_RV_PACING(hr); }, // 59
};

} // namespace

// Null is a normal answer here: the static GetDuration turns it into 12 ms, and other callers must
// test for it. That function calls this one with durationsLock held, so slow work in a factory
// would make other threads wait for their durations.
ECGBeatAmplitude* ECGBeatAmplitude::CreateBeatAmplitudeObject(CRAVBEAT beat, float heartRate)
{
    // The range tests must come before the table is indexed, since the enumeration can hold any
    // int: -1 and 60 stop here, while 59 reaches the last entry.
    if (beat < 0 || beat >= CRAVBEAT_COUNT || !kFactories[beat])
        return nullptr;
    // The class of the result does not follow from the atrial range of kinds: kind 3 yields an
    // ECGVBeatAmplitude, so a cast chosen by kind number alone would be wrong for it.
    return kFactories[beat](heartRate);
}

ECGABeatAmplitude* ECGABeatAmplitude::Create_A_SINUS() { return buildABeat(A_SINUS); }
ECGABeatAmplitude* ECGABeatAmplitude::Create_A_PAC() { return buildABeat(A_PAC); }
ECGABeatAmplitude* ECGABeatAmplitude::Create_A_FINEAFIB() { return buildABeat(A_FINEAFIB); }
ECGABeatAmplitude* ECGABeatAmplitude::Create_A_EMD() { return buildABeat(A_EMD); }
// Both bumps have a negative x, and lead II reads x alone, so the P wave is inverted there.
ECGABeatAmplitude* ECGABeatAmplitude::Create_A_NJX() { return buildABeat(A_NJX); }
// The bumps overlap only in part, which notches the P wave: lead II reaches 8 at 50 ms, drops to
// about 4.9 at 75 ms and returns to 8 at 100 ms.
ECGABeatAmplitude* ECGABeatAmplitude::Create_A_LAE() { return buildABeat(A_LAE); }
ECGABeatAmplitude* ECGABeatAmplitude::Create_A_RAE() { return buildABeat(A_RAE); }
ECGABeatAmplitude* ECGABeatAmplitude::Create_A_RVH() { return buildABeat(A_RVH); }
ECGABeatAmplitude* ECGABeatAmplitude::Create_A_BVH() { return buildABeat(A_BVH); }
// The bumps equal those of A_SINUS, as do those of A_PERICARDITIS; these two kinds differ from
// sinus in their duration, 132 ms instead of 168.
ECGABeatAmplitude* ECGABeatAmplitude::Create_A_HYPERCALCEMIA() { return buildABeat(A_HYPERCALCEMIA); }
ECGABeatAmplitude* ECGABeatAmplitude::Create_A_PERICARDITIS() { return buildABeat(A_PERICARDITIS); }
// The two bumps are identical, so each lead shows one bump at double height: lead II bottoms out
// at 2 * -0.4 * 5 = -4 at 50 ms.
ECGABeatAmplitude* ECGABeatAmplitude::Create_A_EAT() { return buildABeat(A_EAT); }
ECGABeatAmplitude* ECGABeatAmplitude::Create_A_HYPERKALEMIA_MILD() { return buildABeat(A_HYPERKALEMIA_MILD); }
ECGABeatAmplitude* ECGABeatAmplitude::Create_A_HYPERKALEMIA_MODERATE() { return buildABeat(A_HYPERKALEMIA_MODERATE); }
// Both wave vectors are zero, so the object adds nothing to any lead, yet it is not null and still
// reports a duration of 144 ms, unlike kind 6, which has no object at all.
ECGABeatAmplitude* ECGABeatAmplitude::Create_A_HYPERKALEMIA_SEVERE() { return buildABeat(A_HYPERKALEMIA_SEVERE); }

// No rate is taken, and the 0 passed on is used only if the recipe's rate source is the argument;
// with a fixed rate it is ignored.
ECGVBeatAmplitude* ECGVBeatAmplitude::Create_A_AFLUTTER() { return buildVBeat(ECG_A_AFLUTTER, 0); }
ECGVBeatAmplitude* ECGVBeatAmplitude::Create_V_SINUS(float heartRate) { return buildVBeat(ECG_V_SINUS, heartRate); }
ECGVBeatAmplitude* ECGVBeatAmplitude::Create_V_PVC(float heartRate) { return buildVBeat(ECG_V_PVC, heartRate); }
// Serves both V_VTACH and V_VTACH_PULSELESS in the factory table, so a change to this recipe
// alters the waveform of both kinds.
ECGVBeatAmplitude* ECGVBeatAmplitude::Create_V_VTACH(float heartRate) { return buildVBeat(ECG_V_VTACH, heartRate); }
ECGVBeatAmplitude* ECGVBeatAmplitude::Create_V_EMD(float heartRate) { return buildVBeat(ECG_V_EMD, heartRate); }
ECGVBeatAmplitude* ECGVBeatAmplitude::Create_V_MILD_MI(float heartRate) { return buildVBeat(ECG_V_MILD_MI, heartRate); }
ECGVBeatAmplitude* ECGVBeatAmplitude::Create_V_MODERATE_MI(float heartRate) { return buildVBeat(ECG_V_MODERATE_MI, heartRate); }
ECGVBeatAmplitude* ECGVBeatAmplitude::Create_V_SEVERE_MI(float heartRate) { return buildVBeat(ECG_V_SEVERE_MI, heartRate); }
ECGVBeatAmplitude* ECGVBeatAmplitude::Create_V_LBBB(float heartRate) { return buildVBeat(ECG_V_LBBB, heartRate); }
ECGVBeatAmplitude* ECGVBeatAmplitude::Create_V_RBBB(float heartRate) { return buildVBeat(ECG_V_RBBB, heartRate); }
ECGVBeatAmplitude* ECGVBeatAmplitude::Create_V_3D_AV_BLOCK(float heartRate) { return buildVBeat(ECG_V_3D_AV_BLOCK, heartRate); }
ECGVBeatAmplitude* ECGVBeatAmplitude::Create_V_ANTERIOR_MI(float heartRate) { return buildVBeat(ECG_V_ANTERIOR_MI, heartRate); }
ECGVBeatAmplitude* ECGVBeatAmplitude::Create_V_INFERIOR_MI(float heartRate) { return buildVBeat(ECG_V_INFERIOR_MI, heartRate); }
ECGVBeatAmplitude* ECGVBeatAmplitude::Create_V_POSTERIOR_MI(float heartRate) { return buildVBeat(ECG_V_POSTERIOR_MI, heartRate); }
ECGVBeatAmplitude* ECGVBeatAmplitude::Create_V_ANTEROLATERAL_MI(float heartRate) { return buildVBeat(ECG_V_ANTEROLATERAL_MI, heartRate); }
ECGVBeatAmplitude* ECGVBeatAmplitude::Create_V_SEPTAL_MI(float heartRate) { return buildVBeat(ECG_V_SEPTAL_MI, heartRate); }
ECGVBeatAmplitude* ECGVBeatAmplitude::Create_V_MI_LBBB(float heartRate) { return buildVBeat(ECG_V_MI_LBBB, heartRate); }
ECGVBeatAmplitude* ECGVBeatAmplitude::Create_V_INC_RBBB(float heartRate) { return buildVBeat(ECG_V_INC_RBBB, heartRate); }
ECGVBeatAmplitude* ECGVBeatAmplitude::Create_V_TRI_BLOCK(float heartRate) { return buildVBeat(ECG_V_TRI_BLOCK, heartRate); }
ECGVBeatAmplitude* ECGVBeatAmplitude::Create_V_RAE(float heartRate) { return buildVBeat(ECG_V_RAE, heartRate); }
ECGVBeatAmplitude* ECGVBeatAmplitude::Create_V_LVH(float heartRate) { return buildVBeat(ECG_V_LVH, heartRate); }
ECGVBeatAmplitude* ECGVBeatAmplitude::Create_V_RVH(float heartRate) { return buildVBeat(ECG_V_RVH, heartRate); }
ECGVBeatAmplitude* ECGVBeatAmplitude::Create_V_BVH(float heartRate) { return buildVBeat(ECG_V_BVH, heartRate); }
ECGVBeatAmplitude* ECGVBeatAmplitude::Create_V_HYPOTHERMIA(float heartRate) { return buildVBeat(ECG_V_HYPOTHERMIA, heartRate); }
ECGVBeatAmplitude* ECGVBeatAmplitude::Create_V_HYPOKALEMIA(float heartRate) { return buildVBeat(ECG_V_HYPOKALEMIA, heartRate); }
ECGVBeatAmplitude* ECGVBeatAmplitude::Create_V_HYPOCALCEMIA(float heartRate) { return buildVBeat(ECG_V_HYPOCALCEMIA, heartRate); }
ECGVBeatAmplitude* ECGVBeatAmplitude::Create_V_HYPERCALCEMIA(float heartRate) { return buildVBeat(ECG_V_HYPERCALCEMIA, heartRate); }
ECGVBeatAmplitude* ECGVBeatAmplitude::Create_V_WPW(float heartRate) { return buildVBeat(ECG_V_WPW, heartRate); }
ECGVBeatAmplitude* ECGVBeatAmplitude::Create_V_WELLENS(float heartRate) { return buildVBeat(ECG_V_WELLENS, heartRate); }
ECGVBeatAmplitude* ECGVBeatAmplitude::Create_V_PERICARDITIS(float heartRate) { return buildVBeat(ECG_V_PERICARDITIS, heartRate); }
ECGVBeatAmplitude* ECGVBeatAmplitude::Create_V_LONG_QT(float heartRate) { return buildVBeat(ECG_V_LONG_QT, heartRate); }
ECGVBeatAmplitude* ECGVBeatAmplitude::Create_V_LATERAL_MI(float heartRate) { return buildVBeat(ECG_V_LATERAL_MI, heartRate); }
ECGVBeatAmplitude* ECGVBeatAmplitude::Create_V_HYPERKALEMIA_MILD(float heartRate) { return buildVBeat(ECG_V_HYPERKALEMIA_MILD, heartRate); }
ECGVBeatAmplitude* ECGVBeatAmplitude::Create_V_HYPERKALEMIA_MODERATE(float heartRate) { return buildVBeat(ECG_V_HYPERKALEMIA_MODERATE, heartRate); }
// isAtPeak picks knot 2 instead of knot 1 by the object's beat type, so the kind stored in this
// recipe decides which knot counts as the peak.
ECGVBeatAmplitude* ECGVBeatAmplitude::Create_V_HYPERKALEMIA_SEVERE(float heartRate) { return buildVBeat(ECG_V_HYPERKALEMIA_SEVERE, heartRate); }
ECGVBeatAmplitude* ECGVBeatAmplitude::Create_V_SELECTIVE_PACING(float heartRate) { return buildVBeat(ECG_V_SELECTIVE_PACING, heartRate); }
ECGVBeatAmplitude* ECGVBeatAmplitude::Create_V_NONSELECTIVE_PACING(float heartRate) { return buildVBeat(ECG_V_NONSELECTIVE_PACING, heartRate); }
ECGVBeatAmplitude* ECGVBeatAmplitude::Create_V_PVC_ENHANCED(float heartRate) { return buildVBeat(ECG_V_PVC_ENHANCED, heartRate); }
// Kind 59 is the last. A further kind needs a larger CRAVBEAT_COUNT and its own entry at the end
// of the factory table; a missing last entry would be filled with null, and the kind would be
// treated as having no waveform.
ECGVBeatAmplitude* ECGVBeatAmplitude::Create_V_RV_PACING(float heartRate) { return buildVBeat(ECG_V_RV_PACING, heartRate); }

} // namespace model
} // namespace com_zir
