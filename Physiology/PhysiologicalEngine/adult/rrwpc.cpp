// The breath decision. A rate is rounded down to one whose breath lasts a
// whole number of 12 ms ticks, so that the breath group fires in step with
// the breath. A rate that is not a finite number (a drive that is not a
// number, or a zero ratio of tidal volume to rate) is taken as the floor
// rate: passed on, it would make RRATE NaN and stop the breath group for good.
#include "rrwpc.h"

#include "VESOFloatBounds.h"

#include <cmath>

namespace com_zir {
namespace model {

namespace {

constexpr float TICKS_PER_MINUTE = 5000.0f; // 60000 ms / 12 ms
constexpr float FLOOR_RATE = 4.0f;
constexpr float APNEA_RATE = 2.0f;
constexpr float MAX_TIDAL_VOLUME = 2500.0f;
constexpr float MAX_INSPIRATION = 2.0f;

// The drive's tidal volume; one that is not a number counts as none.
float clampTidalVolume(float vt)
{
    if (!(vt >= 0.0f))
        return 0.0f;
    return vt > MAX_TIDAL_VOLUME ? MAX_TIDAL_VOLUME : vt;
}

} // namespace

RRWPCModel::ParameterData::ParameterData()
    : KPMUS(this, "KPMUS", 0.0126f), RRMINVALUE(this, "RRMINVALUE", 0.0f), RRMAXVALUE(this, "RRMAXVALUE", 40.0f)
{
}

RRWPCModel::InputData::InputData()
    : FRR(this, "FRR", 1.0f), FVT(this, "FVT", 1.0f), FVTRR(this, "FVTRR", 1.0f), ITOE(this, "ITOE", 2.0f),
      RHYTHM(this, "RHYTHM", 0), VTF(this, "VTF", 1.0f), DVE(this, "DVE", 5500.0f),
      TidalVolOverFreq(this, "TidalVolOverFreq", 45.45f), FN(this, "FN", NAN), VTN(this, "VTN", NAN),
      PEA(this, "PEA", false), FORCE_APNEA(this, "FORCE_APNEA", false), FORCE_ASYSTOLE(this, "FORCE_ASYSTOLE", false)
{
}

RRWPCModel::OutputData::OutputData()
    : FN(this, "FN", 10.0f), RRATE(this, "RRATE", 6.0f), VTN(this, "VTN", 500.0f), TIN(this, "TIN", 2.099f),
      TEN(this, "TEN", 2.901f), PMUSN(this, "PMUSN", 5.7f), APNEA(this, "APNEA", false), RRCLK(this, "RRCLK", -1)
{
}

RRWPCModel::RRWPCModel(unsigned int uid, const ModelConfig& config) : BaseModel(uid, config) {}

RRWPCModel::~RRWPCModel() {}

bool RRWPCModel::isApneaRhythm() const
{
    switch (input.RHYTHM.value) {
    case 24: // asystole
    case 27: // pulseless ventricular tachycardia
    case 28:
    case 29: // fine ventricular fibrillation
    case 30: // coarse ventricular fibrillation
    case 31: // electromechanical dissociation
    case 62: // oscillation
        return true;
    default: return false;
    }
}

bool RRWPCModel::isInApnea() const
{
    if (input.FORCE_APNEA.value || input.FORCE_ASYSTOLE.value)
        return true;
    if (isApneaRhythm())
        return true;
    return input.PEA.value;
}

void RRWPCModel::calculateOutputs()
{
    const float dve = input.DVE.value;
    const float ratio = input.TidalVolOverFreq.value;
    float vt = input.FVT.value * input.VTF.value * std::sqrt(dve * ratio);
    float rate = input.FRR.value * std::sqrt(dve / ratio);
    if (input.FVTRR.value > 0.01f) {
        vt *= input.FVTRR.value;
        rate *= input.FVTRR.value;
    }

    if (!std::isfinite(rate))
        rate = 0.0f;
    if (rate > 0.0f)
        rate = TICKS_PER_MINUTE / std::ceil(TICKS_PER_MINUTE / rate);

    vt = clampTidalVolume(vt);
    output.VTN.value = vt;
    if (!(rate >= FLOOR_RATE))
        rate = FLOOR_RATE;
    if (rate > parameter.RRMAXVALUE.value)
        rate = parameter.RRMAXVALUE.value;
    if (rate < parameter.RRMINVALUE.value)
        rate = parameter.RRMINVALUE.value;
    output.FN.value = rate;

    if (!std::isnan(input.VTN.value))
        vt = vesoMinf(MAX_TIDAL_VOLUME, vesoMaxf(0.0f, input.VTN.value));
    if (!std::isnan(input.FN.value)) {
        rate = vesoMaxf(input.FN.value, 0.0f);
        if (rate > parameter.RRMAXVALUE.value)
            rate = parameter.RRMAXVALUE.value;
        if (rate < parameter.RRMINVALUE.value)
            rate = parameter.RRMINVALUE.value;
    }

    bool apneaBreath;
    if (input.FORCE_APNEA.value || input.FORCE_ASYSTOLE.value) {
        output.APNEA.value = true;
        apneaBreath = true;
    } else {
        output.APNEA.value = isApneaRhythm() ? true : input.PEA.value;
        apneaBreath = output.APNEA.value || rate < APNEA_RATE;
    }

    if (apneaBreath) {
        output.TIN.value = 0.0f;
        output.VTN.value = 0.0f;
        output.PMUSN.value = 0.0f;
        output.FN.value = 12.0f;
        output.RRATE.value = 5.0f;
        output.TEN.value = 5.0f;
    } else {
        output.TIN.value = vesoMinf(MAX_INSPIRATION, 60.0f / ((input.ITOE.value + 1.0f) * rate));
        output.PMUSN.value = parameter.KPMUS.value * vt;
        output.RRATE.value = 60.0f / rate;
        output.TEN.value = output.RRATE.value - output.TIN.value;
    }

    output.RRCLK.value = nextWrappingCount(output.RRCLK.value, 512);
}

void RRWPCModel::calculateStates() {}

} // namespace model
} // namespace com_zir
