// The beat scheduler's step rules. calculateStates runs them in a fixed
// order, atrial clock and beat, AV clock and conduction, ventricular clock,
// pacing, conducted beat, independent beat, premature beat, beat end, and
// each rule reads what the earlier ones of the same step left. Random
// numbers are drawn only where a rule names them, so the sequence of draws
// follows the beats exactly.
//
// T is the heart period 60000 / HR in ms. A NaN or non-positive HR makes
// the intervals that depend on it NaN or infinite, and the beats that depend
// on them stop starting; the rules compare so that a NaN never passes.
#include "crbs.h"

#include "ECGBeatAmplitude.h"

#include <cmath>

namespace com_zir {
namespace model {

namespace {

const float kPi = 3.1415927f;
// Atrial beats are timed without regard to the heart rate.
const float kAtrialDurationRate = -1.0f;
// The ventricular interval of the rhythms that carry PVCs, and the time
// after a ventricular start at which a PVC may follow.
const float kPVCInterval = 420.0f;
// Beat counters run 0 to 1023 and wrap.
const int kBeatClockLast = 1023;

bool between(int rhythm, int lo, int hi)
{
    return rhythm >= lo && rhythm <= hi;
}

// Rhythms whose ventricle runs by itself: no AV conduction at all.
bool withoutConduction(int rhythm)
{
    return rhythm == 9 || between(rhythm, 19, 21) || between(rhythm, 24, 30) || rhythm == 62;
}

// Rhythms that carry PVCs have the ventricular interval 420 and their own
// probability.
bool carriesPVCs(int rhythm)
{
    switch (rhythm) {
    case 5: case 6: case 13: case 16: case 63: case 65: case 66: return true;
    default: return false;
    }
}

float rhythmPVCProbability(int rhythm)
{
    switch (rhythm) {
    case 5: case 16: case 65: return 10.0f;
    case 6: case 13: case 63: case 66: return 25.0f;
    default: return 0.0f;
    }
}

// AV conduction time (ms) of a rhythm.
float rhythmAVTime(int rhythm)
{
    if (withoutConduction(rhythm))
        return 0.0f;
    switch (rhythm) {
    case 1: case 2: case 22: case 23: return 108.0f;
    case 3: case 4: return 156.0f;
    case 32: case 33: case 34: case 35: return 36.0f;
    case 45: case 46: return 192.0f;
    case 57: return 84.0f;
    default: return 132.0f;
    }
}

void advanceBeatClock(ModelDataType<int>& clock)
{
    clock.value = clock.value >= kBeatClockLast ? 0 : clock.value + 1;
}

// The row of the kinds that force asystole: rhythm 24.
const int kAsystoleRhythm = 24;

} // namespace

const CRBSBeatInfo (&CRBSModel::AVBEATS)[CRAVBEAT_COUNT] = CRAVBEAT_INFO;

utils::Mutex CRBSModel::sMutex;

CRBSModel::InputData::InputData()
    : PACING(this, "PACING", 0.0f),
      PACINGCAPCTRL(this, "PACINGCAPCTRL", 50.0f),
      PACINGCURRENT(this, "PACINGCURRENT", 0.0f),
      PACINGRATE(this, "PACINGRATE", 80.0f),
      RHYTHM(this, "RHYTHM", 0),
      HR(this, "HR", 72.0f),
      PVCPROBABILITY(this, "PVCPROBABILITY", NAN),
      FORCE_ASYSTOLE(this, "FORCE_ASYSTOLE", false)
{
}

CRBSModel::StateData::StateData()
    : ABEAT_S(this, "ABEAT_S", 0),
      ABEATTIME_S(this, "ABEATTIME_S", 0.0f),
      ABEATPERIOD_S(this, "ABEATPERIOD_S", 0.0f),
      ABEATSEGMENT(this, "ABEATSEGMENT", 0.0f),
      AVBEATTIME(this, "AVBEATTIME", -1.0f),
      AVBEATPERIOD(this, "AVBEATPERIOD", 0.0f),
      AVBEATSEGMENT(this, "AVBEATSEGMENT", 0.0f),
      AVBEATCOUNT(this, "AVBEATCOUNT", 0),
      VBEAT_S(this, "VBEAT_S", 7),
      VBEATTIME_S(this, "VBEATTIME_S", -1.0f),
      VBEATPERIOD_S(this, "VBEATPERIOD_S", 0.0f),
      VBEATSEGMENT(this, "VBEATSEGMENT", 0.0f),
      VBEATRATE_S(this, "VBEATRATE_S", 0.0f),
      PACINGDELAY(this, "PACINGDELAY", -1),
      PACINGTIME(this, "PACINGTIME", 0.0f)
{
}

CRBSModel::OutputData::OutputData()
    : ABEAT(this, "ABEAT", 0),
      VBEAT(this, "VBEAT", 7),
      ABEATTIME(this, "ABEATTIME", 0.0f),
      VBEATTIME(this, "VBEATTIME", -1.0f),
      VBEATRATE(this, "VBEATRATE", 0.0f),
      ABEATPERIOD(this, "ABEATPERIOD", 0.0f),
      VBEATPERIOD(this, "VBEATPERIOD", 0.0f),
      PLETH(this, "PLETH", 0.0f),
      ABEATCLK(this, "ABEATCLK", 0),
      VBEATCLK(this, "VBEATCLK", 0),
      PVCPROBABILITY(this, "PVCPROBABILITY", 0.0f)
{
}

CRBSModel::CRBSModel(unsigned int uid, const BaseModel::ModelConfig& config)
    : BaseModel(uid, config), pvcBeatType(V_PVC), plethBase(0.0f)
{
    registerPacingInstance(this);
}

CRBSModel::CRBSModel(unsigned int uid, const BaseModel::ModelConfig& config, CRAVBEAT pvcBeat)
    : CRBSModel(uid, config)
{
    setPVCBeatType(pvcBeat);
}

CRBSModel::~CRBSModel()
{
    withdrawPacingInstance(this);
}

ModelType CRBSModel::getModelType() const { return MODEL_CRBS; }
const char* CRBSModel::getModelName() const { return "CRBS"; }
ModelDataGroup* CRBSModel::GetInputData() { return &input; }
ModelDataGroup* CRBSModel::GetOutputData() { return &output; }
ModelDataGroup* CRBSModel::GetStateData() { return &state; }
ModelDataGroup* CRBSModel::GetParameterData() { return nullptr; }

void CRBSModel::setPVCBeatType(CRAVBEAT beat)
{
    sMutex.lock();
    pvcBeatType = beat;
    sMutex.unlock();
}

const CRBSRhythmInfo* CRBSModel::GetRhythmInfo(int rhythm)
{
    return rhythm >= 0 && rhythm < RHYTHM_COUNT ? &RhythmAVBeats[rhythm] : nullptr;
}

const CRBSBeatInfo* CRBSModel::GetBeatInfo(int beat)
{
    return CRAVBEATInfo(beat);
}

float CRBSModel::beatDuration(int beat, float hr)
{
    if (beat < 0 || beat >= CRAVBEAT_COUNT)
        return 0.0f;
    return ECGBeatAmplitude::GetDuration((CRAVBEAT)beat, hr);
}

float CRBSModel::memoBeatDuration(ECGBeatAmplitude::DurationMemo& memo, int beat, float hr)
{
    if (beat < 0 || beat >= CRAVBEAT_COUNT)
        return 0.0f;
    return memo.get((CRAVBEAT)beat, hr);
}

float CRBSModel::beatContractility(int beat)
{
    const CRBSBeatInfo* info = GetBeatInfo(beat);
    return info != nullptr ? info->contractility : 0.0f;
}

float CRBSModel::rhythmInterval() const
{
    return 60000.0f / input.HR.value;
}

bool CRBSModel::atConductionOffset(float extra) const
{
    const CRBSBeatInfo* info = GetBeatInfo(state.ABEAT_S.value);
    return info != nullptr && state.ABEATTIME_S.value == (float)info->conductionOffset + extra;
}

// ---- the step ----

void CRBSModel::calculateStates()
{
    sMutex.lock();
    computeStates();
    sMutex.unlock();
}

void CRBSModel::computeStates()
{
    const float dt = (float)getIntegrationStep() / (float)getRepetitionCount();

    if (input.RHYTHM.value < 0 || input.RHYTHM.value >= RHYTHM_COUNT)
        input.RHYTHM.value = 0;

    // Atrial clock and beat.
    if (state.ABEATTIME_S.value >= 0)
        state.ABEATTIME_S.value += dt;
    state.ABEATPERIOD_S.value += dt;
    aSegment();
    if (state.ABEATPERIOD_S.value >= state.ABEATSEGMENT.value && setRhyABeat() == 0) {
        if (state.ABEATTIME_S.value != 0) {
            state.ABEATTIME_S.value = 0;
            advanceBeatClock(output.ABEATCLK);
        }
        // A start falls on the step grid; a remainder below one step is
        // carried into the next interval so that the rate holds on average.
        float rest = state.ABEATPERIOD_S.value - state.ABEATSEGMENT.value;
        state.ABEATPERIOD_S.value = fabsf(rest) < 12.0f ? rest : 0.0f;
    }
    if (memoBeatDuration(atrialDurations, state.ABEAT_S.value, kAtrialDurationRate) < state.ABEATTIME_S.value)
        state.ABEATTIME_S.value = -1;

    // AV conduction.
    if (state.AVBEATTIME.value >= 0)
        state.AVBEATTIME.value += dt;
    state.AVBEATPERIOD.value += dt;
    if (avStart() == 1) {
        state.AVBEATTIME.value = 0;
        state.AVBEATPERIOD.value = 0;
    }
    avSegment();

    // Ventricle: pacing, then a conducted beat, then an independent one.
    if (state.VBEATTIME_S.value >= 0)
        state.VBEATTIME_S.value += dt;
    state.VBEATPERIOD_S.value += dt;
    applyPacing(dt);
    if (avEnd() == 1 && setRhyVBeat() == 0) {
        startVentricularBeat();
        state.AVBEATTIME.value = -1;
    }
    vSegment();
    if (state.VBEATSEGMENT.value >= 0 && state.VBEATSEGMENT.value <= state.VBEATPERIOD_S.value &&
        adjustRhyVBeat() == 0)
        startVentricularBeat();
    adjustForPVC();
    if (state.VBEATTIME_S.value > memoBeatDuration(ventricularDurations, state.VBEAT_S.value, input.HR.value))
        state.VBEATTIME_S.value = -1;
}

void CRBSModel::startVentricularBeat()
{
    // A beat that starts while another runs replaces it. Fibrillation,
    // asystole and oscillation are no beats to count.
    if (state.VBEATTIME_S.value != 0) {
        state.VBEATTIME_S.value = 0;
        int kind = state.VBEAT_S.value;
        if (kind != V_FINE_VFIB && kind != V_COARSE_VFIB && kind != V_ASYSTOLE && kind != V_OSCILLATION)
            advanceBeatClock(output.VBEATCLK);
    }
    state.VBEATPERIOD_S.value = 0;
}

void CRBSModel::aSegment()
{
    const int rhythm = input.RHYTHM.value;
    const float T = rhythmInterval();
    float& segment = state.ABEATSEGMENT.value;

    if (input.FORCE_ASYSTOLE.value) {
        segment = 0;
    } else if (rhythm == 18) {
        // After a premature beat the next interval is longer; early in an
        // interval a premature beat gets its chances at 504 ms.
        if (state.ABEAT_S.value != A_SINUS)
            segment = T + 150.0f;
        else if (state.ABEATPERIOD_S.value > 516.0f)
            segment = T;
        else
            segment = 504.0f < T ? 504.0f : T;
    } else if (between(rhythm, 19, 21)) {
        // A fresh random interval after each fibrillation wave: 85 to 200 ms.
        if (segment == -1)
            segment = truncf(60000.0f / (300.0f + 400.0f * nextFloat()));
    } else if (rhythm == 22 || rhythm == 23) {
        segment = 60000.0f / (2.0f * input.HR.value);
    } else if (between(rhythm, 24, 30) || between(rhythm, 32, 35) || rhythm == 62) {
        segment = 0;
    } else {
        segment = T;
    }
}

int CRBSModel::setRhyABeat()
{
    const int rhythm = input.RHYTHM.value;
    const CRBSRhythmInfo* info = GetRhythmInfo(rhythm);
    if (info == nullptr)
        return -1;

    CRAVBEAT kind = info->aBeat;
    if (input.FORCE_ASYSTOLE.value) {
        kind = RhythmAVBeats[kAsystoleRhythm].aBeat;
    } else if (rhythm == 18) {
        if (state.ABEAT_S.value == A_SINUS && state.ABEATSEGMENT.value == 504.0f) {
            if (!randomProbability(10.0f))
                return 1;
            kind = A_PAC;
        } else {
            kind = A_SINUS;
        }
    } else if (between(rhythm, 19, 21)) {
        state.ABEATSEGMENT.value = -1;
    } else if (between(rhythm, 32, 35)) {
        // The junctional atrial beat follows the AV passage backwards, and
        // only when the ventricle held the passage up to 84 ms.
        if (state.AVBEATTIME.value != 84.0f)
            return 1;
        state.AVBEATTIME.value = -1;
    }
    state.ABEAT_S.value = kind;
    return 0;
}

int CRBSModel::avStart()
{
    const int rhythm = input.RHYTHM.value;

    if (input.FORCE_ASYSTOLE.value || withoutConduction(rhythm)) {
        state.AVBEATCOUNT.value = 0;
        state.AVBEATPERIOD.value = 0;
        state.AVBEATTIME.value = -1;
        return 0;
    }
    if (rhythm == 11) {
        // Each conducted beat starts 60 ms later than the one before; the
        // fourth atrial beat of the cycle is dropped.
        int count = state.AVBEATCOUNT.value;
        if (!atConductionOffset(60.0f * (float)(count % 3)))
            return 0;
        if (count == 3) {
            state.AVBEATCOUNT.value = 0;
            return 0;
        }
        return 1;
    }
    if (between(rhythm, 32, 35))
        return state.AVBEATPERIOD.value >= rhythmInterval() ? 1 : 0;
    return atConductionOffset(0.0f) && state.AVBEATTIME.value == -1 ? 1 : 0;
}

void CRBSModel::avSegment()
{
    state.AVBEATSEGMENT.value = input.FORCE_ASYSTOLE.value ? 0.0f : rhythmAVTime(input.RHYTHM.value);
}

int CRBSModel::avEnd()
{
    const int rhythm = input.RHYTHM.value;
    const bool conducted = state.AVBEATSEGMENT.value > 0 && state.AVBEATTIME.value >= state.AVBEATSEGMENT.value;
    const bool ventricleFree = state.VBEATTIME_S.value == -1;

    if (!input.FORCE_ASYSTOLE.value) {
        if (rhythm == 10)
            return conducted ? 1 : 0;
        if (rhythm == 11 || rhythm == 22 || rhythm == 23) {
            if (!conducted)
                return 0;
            state.AVBEATTIME.value = -1;
            state.AVBEATCOUNT.value++;
            return ventricleFree ? 1 : 0;
        }
        if (rhythm == 12) {
            if (!conducted || !ventricleFree)
                return 0;
            state.AVBEATTIME.value = -1;
            state.AVBEATCOUNT.value++;
            return 1;
        }
    }
    return conducted && ventricleFree ? 1 : 0;
}

void CRBSModel::vSegment()
{
    const int rhythm = input.RHYTHM.value;
    float& segment = state.VBEATSEGMENT.value;

    if (carriesPVCs(rhythm)) {
        segment = kPVCInterval;
    } else if (rhythm == 9) {
        segment = 1500.0f;
        state.VBEATRATE_S.value = 40.0f;
    } else if (between(rhythm, 19, 21)) {
        // The irregular ventricle's next interval comes from the rate drawn
        // for the last beat. A rate that is not positive (an outside-held
        // HR below 30 can draw one) falls back like a rate of 0, so that
        // beats go on starting and the rate is drawn afresh.
        float rate = state.VBEATRATE_S.value;
        segment = rate > 0 ? 60000.0f / rate : 750.0f;
    } else if (rhythm == 24 || rhythm == 29 || rhythm == 30 || rhythm == 62) {
        segment = 0;
    } else if (between(rhythm, 25, 28)) {
        segment = rhythmInterval();
    } else {
        segment = -1;
    }
}

int CRBSModel::setRhyVBeat()
{
    const int rhythm = input.RHYTHM.value;
    const CRBSRhythmInfo* info = GetRhythmInfo(rhythm);
    if (info == nullptr)
        return -1;

    const float hr = input.HR.value;
    float rate = hr;
    CRAVBEAT kind = info->vBeat;
    int count = state.AVBEATCOUNT.value;

    if (input.FORCE_ASYSTOLE.value) {
        kind = RhythmAVBeats[kAsystoleRhythm].vBeat;
    } else if (rhythm == 11) {
        if (count == 3)
            rate = 1.0f / (2.0f / hr - 0.002f);
        else
            rate = 1.0f / (1.0f / hr - (float)count * 60.0f / 60000.0f);
    } else if (rhythm == 12) {
        if (count == 3) {
            rate = hr * 0.5f;
        } else if (count > 3) {
            state.AVBEATCOUNT.value = 0;
            return 1;
        }
    } else if (rhythm == 13) {
        kind = V_LBBB;
    } else if (rhythm == 18) {
        if (state.ABEAT_S.value != A_SINUS)
            rate = 1.0f / (1.0f / hr + 0.0025f);
    } else if (rhythm == 22 || rhythm == 23) {
        // Flutter conducts every second wave.
        if (count <= 1)
            return 1;
        state.AVBEATCOUNT.value = 0;
    }
    state.VBEAT_S.value = kind;
    state.VBEATRATE_S.value = rate;
    return 0;
}

int CRBSModel::adjustRhyVBeat()
{
    const int rhythm = input.RHYTHM.value;
    const CRBSRhythmInfo* info = GetRhythmInfo(rhythm);
    if (info == nullptr)
        return -1;

    float rate = input.HR.value;
    CRAVBEAT kind = info->vBeat;
    bool starts;

    if (input.FORCE_ASYSTOLE.value || rhythm == kAsystoleRhythm) {
        // Asystole gives way to a premature or paced beat that runs.
        kind = RhythmAVBeats[kAsystoleRhythm].vBeat;
        starts = !(state.VBEAT_S.value == pvcBeatType && state.VBEATTIME_S.value != -1);
    } else if (between(rhythm, 25, 28)) {
        starts = true;
    } else if (carriesPVCs(rhythm)) {
        starts = false;
    } else if (rhythm == 9) {
        rate = 40.0f;
        starts = state.VBEATTIME_S.value == -1;
    } else if (between(rhythm, 19, 21)) {
        rate = input.HR.value + 60.0f * (nextFloat() - 0.5f);
        starts = state.VBEATTIME_S.value == -1;
    } else {
        starts = state.VBEATTIME_S.value == -1;
    }
    if (!starts)
        return 1;
    state.VBEATRATE_S.value = rate;
    state.VBEAT_S.value = kind;
    return 0;
}

void CRBSModel::adjustForPVC()
{
    if (input.FORCE_ASYSTOLE.value) {
        output.PVCPROBABILITY.value = 0;
        return;
    }
    const int rhythm = input.RHYTHM.value;
    const float own = rhythmPVCProbability(rhythm);
    output.PVCPROBABILITY.value = own;
    const float p = std::isnan(input.PVCPROBABILITY.value) ? own : input.PVCPROBABILITY.value;

    if (between(rhythm, 24, 30) || rhythm == 62)
        return;
    if (p > 0 && state.VBEATPERIOD_S.value == kPVCInterval && randomProbability(p)) {
        state.VBEATSEGMENT.value = kPVCInterval;
        state.VBEAT_S.value = pvcBeatType;
        state.VBEATTIME_S.value = 0;
        state.VBEATPERIOD_S.value = 0;
        state.VBEATRATE_S.value = 1.0f / (2.0f / input.HR.value - 0.007f);
    }
}

// ---- outputs ----

void CRBSModel::calculateOutputs()
{
    sMutex.lock();
    computeOutputs();
    sMutex.unlock();
}

void CRBSModel::computeOutputs()
{
    output.VBEATRATE.value = state.VBEATRATE_S.value;
    output.ABEAT.value = state.ABEAT_S.value;
    output.ABEATTIME.value = state.ABEATTIME_S.value;
    output.ABEATPERIOD.value = state.ABEATPERIOD_S.value;
    output.VBEAT.value = state.VBEAT_S.value;
    output.VBEATTIME.value = state.VBEATTIME_S.value;
    output.VBEATPERIOD.value = state.VBEATPERIOD_S.value;

    if (state.VBEATPERIOD_S.value <= 0)
        plethBase = output.PLETH.value;
    float y = plethysmogramGenerator();
    output.PLETH.value = y < 0 ? 0.0f : y;
}

float CRBSModel::plethysmogramGenerator() const
{
    const float t = state.VBEATPERIOD_S.value;
    const float base = t <= 0 ? output.PLETH.value : plethBase;
    // The heart period cut down to whole steps.
    const float P = 12.0f * truncf(rhythmInterval() / 12.0f);

    // From the value reached when the beat began up to 100 and back to 80 at
    // half the period, then down along a half sine to 0 at the full period.
    if (t < P / 2.0f) {
        if (base <= 80.0f) {
            float phi = asinf((80.0f - base) / (100.0f - base));
            return base + (100.0f - base) * sinf(2.0f * (kPi - phi) * t / P);
        }
        float phi = asinf((base - 80.0f) / 0.2f / 100.0f);
        return 100.0f * (0.8f + 0.2f * sinf(2.0f * (kPi - phi) * t / P + phi));
    }
    // The wave stays at 0 after the full period until the next ventricular
    // beat: the half sine alone would rise again after two periods.
    if (t >= P)
        return 0.0f;
    return 80.0f * sinf(kPi * t / P);
}

} // namespace model
} // namespace com_zir
