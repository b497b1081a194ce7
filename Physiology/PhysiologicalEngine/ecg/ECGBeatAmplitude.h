// The ECG beat waveform library: one object per started beat draws its
// waveform one 12 ms sample at a time on the twelve surface leads and the
// intracardiac electrogram. Atrial objects draw the P wave from two bumps;
// ventricular objects draw QRS, ST, T and U from four components mixed into
// the leads by per-lead coefficients, plus an EGM component of their own.
// Objects come from the per-kind factories; durations per kind and integer
// rate are memoised process-wide.
#pragma once

#include "CRAVBEAT.h"

#include <map>

namespace com_zir {
namespace utils {
class Mutex;
}

namespace model {

class ECGBeatAmplitude {
public:
    // A sample set is an array of LEAD_COUNT floats in this order.
    enum ECGLeadType {
        LEAD_I = 0,
        LEAD_II,
        LEAD_III,
        LEAD_aVR,
        LEAD_aVL,
        LEAD_aVF,
        LEAD_V1,
        LEAD_V2,
        LEAD_V3,
        LEAD_V4,
        LEAD_V5,
        LEAD_V6,
        LEAD_EGM,
        LEAD_COUNT
    };

    explicit ECGBeatAmplitude(CRAVBEAT beat) : beatType(beat) {}
    virtual ~ECGBeatAmplitude() = default;

    // Adds this object's contribution at its current time to the LEAD_COUNT
    // samples (never clears them) and advances the time by 12 ms.
    virtual void readNext(float* samples) = 0;
    // Length of the waveform in ms.
    virtual float GetDuration() const = 0;
    virtual void drawEGMWave(bool draw) = 0;
    // True when the next sample falls on the beat's R peak; only a
    // ventricular waveform has one.
    virtual bool isAtPeak() const { return false; }

    CRAVBEAT getBeatType() const { return beatType; }

    // The multiple of 12 ms nearest to t, halves away from zero.
    static float AlignTime(float t);
    // A new object owned by the caller, or null for a kind without waveform.
    static ECGBeatAmplitude* CreateBeatAmplitudeObject(CRAVBEAT beat, float heartRate);
    // Duration in ms of a kind at a rate, memoised per kind and ceil(rate).
    static float GetDuration(CRAVBEAT beat, float heartRate);

    // One caller's copy of GetDuration's last answer. An entry of the shared
    // table never changes once made, so asking again for the same kind and
    // key is answered here, without the table's lock.
    class DurationMemo {
    public:
        float get(CRAVBEAT beat, float heartRate);

    private:
        CRAVBEAT beat = CRAVBEAT(0);
        int key = 0;
        float duration = 0.0f;
        bool valid = false;
    };

protected:
    CRAVBEAT beatType;

private:
    // Shared by every patient's model thread; every access holds
    // durationsLock, including the build of a missing entry, so that the
    // first rate asked within a key fixes its value exactly as it would on
    // one thread.
    static std::map<CRAVBEAT, std::map<int, float>> durationsMap;
    static utils::Mutex durationsLock;
};

class ECGABeatAmplitude : public ECGBeatAmplitude {
public:
    // One bump of the P wave from start to end (ms) along a wave vector.
    class PWave {
    public:
        virtual ~PWave() = default;
        void Set(float startTime, float endTime, float shape, float vx, float vy, float vz);

        float start = 0;
        float end = 0;
        float exponent = 0;
        float x = 0;
        float y = 0;
        float z = 0;
    };

    explicit ECGABeatAmplitude(CRAVBEAT beat);

    using ECGBeatAmplitude::GetDuration;
    void readNext(float* samples) override;
    float GetDuration() const override;
    // true shows the P waves on the EGM with their x weight; false hides them.
    void drawEGMWave(bool draw) override;

    void SetAmplitudeVector(ECGLeadType lead, float x, float y, float z);
    // The value of one lead at t (ms), without advancing the time.
    float read(float t, ECGLeadType lead) const;

    static ECGABeatAmplitude* Create_A_SINUS();
    static ECGABeatAmplitude* Create_A_PAC();
    static ECGABeatAmplitude* Create_A_FINEAFIB();
    static ECGABeatAmplitude* Create_A_EMD();
    static ECGABeatAmplitude* Create_A_NJX();
    static ECGABeatAmplitude* Create_A_LAE();
    static ECGABeatAmplitude* Create_A_RAE();
    static ECGABeatAmplitude* Create_A_RVH();
    static ECGABeatAmplitude* Create_A_BVH();
    static ECGABeatAmplitude* Create_A_HYPERCALCEMIA();
    static ECGABeatAmplitude* Create_A_PERICARDITIS();
    static ECGABeatAmplitude* Create_A_EAT();
    static ECGABeatAmplitude* Create_A_HYPERKALEMIA_MILD();
    static ECGABeatAmplitude* Create_A_HYPERKALEMIA_MODERATE();
    static ECGABeatAmplitude* Create_A_HYPERKALEMIA_SEVERE();

    float leadVector[LEAD_COUNT][3]; // x, y, z per lead
    PWave pWave0;
    PWave pWave1;
    float duration = 0; // ms
    float time = 0;     // ms of the next sample

private:
    float leadValue(float t, int lead) const;
};

class ECGVBeatAmplitude : public ECGBeatAmplitude {
public:
    // One knot: time (ms), shape exponent of the segment ending here, amplitude.
    class Wave {
    public:
        virtual ~Wave() = default;
        void Set(float t, float shape, float amp);

        float time = 0;
        float exponent = 0;
        float amplitude = 0;
    };

    class UWave {
    public:
        virtual ~UWave() = default;
        void Set(float startTime, float endTime, float amp);

        float start = 0;
        float end = 0;
        float amplitude = 0;
    };

    // The two lines (amplitude = intercept + slope * t) that join the end of
    // the QRS and the start of the T wave without a kink, and where they join.
    class STCalculation {
    public:
        virtual ~STCalculation() = default;

        float joinTime1 = 0;
        float slope1 = 0;
        float intercept1 = 0;
        float joinTime2 = 0;
        float slope2 = 0;
        float intercept2 = 0;
    };

    // One waveform component: knots 0 to 4 shape the QRS (knot 4 is the
    // J point), 5 to 8 the T wave; then the U wave and the joining lines.
    class QRSRTobject {
    public:
        enum { KNOT_COUNT = 9 };

        virtual ~QRSRTobject() = default;

        // The component's value at t (ms).
        float read(float t) const;
        // Keeps the knots of each segment in time order.
        void validateWavesTimes();
        // Moves every time (knots, U wave, joining times) onto the 12 ms grid.
        void alignWavesTimes();
        // Validates, computes the joining lines from the last QRS segment
        // that ends at the J point, then aligns.
        void calculateSTSegment();
        void calculateSTSegment(const Wave& a, const Wave& b);

        Wave waves[KNOT_COUNT];
        UWave uWave;
        STCalculation st;
    };

    // Components 0 to 3 reach the surface leads; the fifth is the EGM.
    enum { COMPONENT_COUNT = 4, EGM_COMPONENT = 4 };

    explicit ECGVBeatAmplitude(CRAVBEAT beat);

    using ECGBeatAmplitude::GetDuration;
    void readNext(float* samples) override;
    // The largest knot-8 time of the five components.
    float GetDuration() const override;
    // The EGM is drawn by its own component: nothing to switch.
    void drawEGMWave(bool draw) override;

    // Stores (c0, c1, c2, c3) = (a, c, d, b).
    void SetAmplitudeVector(ECGLeadType lead, float a, float b, float c, float d);
    // True when the next sample falls on the R peak of component 0.
    bool isAtPeak() const override;
    // The QT factor that applyHRAdjustment would use for these knots.
    float calculateQTAdjusment(float heartRate) const;
    // Fits knots written for 70 per minute to the rate, then finishes every
    // component (joining lines, alignment).
    void applyHRAdjustment(float heartRate);

    static ECGVBeatAmplitude* Create_A_AFLUTTER();
    static ECGVBeatAmplitude* Create_V_SINUS(float heartRate);
    static ECGVBeatAmplitude* Create_V_PVC(float heartRate);
    static ECGVBeatAmplitude* Create_V_VTACH(float heartRate);
    static ECGVBeatAmplitude* Create_V_EMD(float heartRate);
    static ECGVBeatAmplitude* Create_V_MILD_MI(float heartRate);
    static ECGVBeatAmplitude* Create_V_MODERATE_MI(float heartRate);
    static ECGVBeatAmplitude* Create_V_SEVERE_MI(float heartRate);
    static ECGVBeatAmplitude* Create_V_LBBB(float heartRate);
    static ECGVBeatAmplitude* Create_V_RBBB(float heartRate);
    static ECGVBeatAmplitude* Create_V_3D_AV_BLOCK(float heartRate);
    static ECGVBeatAmplitude* Create_V_ANTERIOR_MI(float heartRate);
    static ECGVBeatAmplitude* Create_V_INFERIOR_MI(float heartRate);
    static ECGVBeatAmplitude* Create_V_POSTERIOR_MI(float heartRate);
    static ECGVBeatAmplitude* Create_V_ANTEROLATERAL_MI(float heartRate);
    static ECGVBeatAmplitude* Create_V_SEPTAL_MI(float heartRate);
    static ECGVBeatAmplitude* Create_V_MI_LBBB(float heartRate);
    static ECGVBeatAmplitude* Create_V_INC_RBBB(float heartRate);
    static ECGVBeatAmplitude* Create_V_TRI_BLOCK(float heartRate);
    static ECGVBeatAmplitude* Create_V_RAE(float heartRate);
    static ECGVBeatAmplitude* Create_V_LVH(float heartRate);
    static ECGVBeatAmplitude* Create_V_RVH(float heartRate);
    static ECGVBeatAmplitude* Create_V_BVH(float heartRate);
    static ECGVBeatAmplitude* Create_V_HYPOTHERMIA(float heartRate);
    static ECGVBeatAmplitude* Create_V_HYPOKALEMIA(float heartRate);
    static ECGVBeatAmplitude* Create_V_HYPOCALCEMIA(float heartRate);
    static ECGVBeatAmplitude* Create_V_HYPERCALCEMIA(float heartRate);
    static ECGVBeatAmplitude* Create_V_WPW(float heartRate);
    static ECGVBeatAmplitude* Create_V_WELLENS(float heartRate);
    static ECGVBeatAmplitude* Create_V_PERICARDITIS(float heartRate);
    static ECGVBeatAmplitude* Create_V_LONG_QT(float heartRate);
    static ECGVBeatAmplitude* Create_V_LATERAL_MI(float heartRate);
    static ECGVBeatAmplitude* Create_V_HYPERKALEMIA_MILD(float heartRate);
    static ECGVBeatAmplitude* Create_V_HYPERKALEMIA_MODERATE(float heartRate);
    static ECGVBeatAmplitude* Create_V_HYPERKALEMIA_SEVERE(float heartRate);
    static ECGVBeatAmplitude* Create_V_SELECTIVE_PACING(float heartRate);
    static ECGVBeatAmplitude* Create_V_NONSELECTIVE_PACING(float heartRate);
    static ECGVBeatAmplitude* Create_V_PVC_ENHANCED(float heartRate);
    static ECGVBeatAmplitude* Create_V_RV_PACING(float heartRate);

    float leadVector[LEAD_COUNT][4]; // c0..c3 per lead; the EGM row is not read
    QRSRTobject component[COMPONENT_COUNT + 1];
    float time = 0; // ms of the next sample
};

} // namespace model
} // namespace com_zir
