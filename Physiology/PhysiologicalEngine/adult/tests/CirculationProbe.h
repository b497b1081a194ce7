// The circulation model with its step members opened to the tests, and a
// crude sinus beat schedule for runs of the beating heart without the beat
// scheduler: an atrial beat at the start of each period and a ventricular
// beat 156 ms later, with the heart-period counter moving on per period.
#pragma once

#include "ModelTestSupport.h"
#include "CRAVBEAT.h"
#include "ucv.h"

#include <cmath>

namespace pelorin_test {

class CirculationProbe : public com_zir::model::UCVModel {
public:
    CirculationProbe() : UCVModel(13, ModelConfig(24, 1)) {}

    using UCVModel::abpOverrideFallEnd;
    using UCVModel::abpOverridePeriod;
    using UCVModel::artLineBeatMax;
    using UCVModel::breathTime;
    using UCVModel::cvpBaseline;
    using UCVModel::elastance;
    using UCVModel::P_CT;
    using UCVModel::P_ETHA;
    using UCVModel::P_ETHV;
    using UCVModel::P_ITHA;
    using UCVModel::P_ITHV;
    using UCVModel::P_LV;
    using UCVModel::P_PA;
    using UCVModel::P_PV;
    using UCVModel::P_RA;
    using UCVModel::P_RV;
    using UCVModel::Q_AV;
    using UCVModel::Q_FOUT;
    using UCVModel::Q_MOUT;
    using UCVModel::Q_VRET;
    using UCVModel::Q_VROUT;

    enum { LA = CHAMBER_LA, RA = CHAMBER_RA, LV = CHAMBER_LV, RV = CHAMBER_RV };
};

// Sets the beat inputs of the tick that starts at ms into a sinus rhythm at
// rate hr; the heart-period counter moves on at each period start.
inline void scheduleSinusBeat(com_zir::model::UCVModel& m, float ms, float hr)
{
    float period = 60000.0f / hr;
    float phase = fmodf(ms, period);
    float ventricular = phase - 156.0f;
    m.input.ABEAT.value = com_zir::model::A_SINUS;
    m.input.VBEAT.value = com_zir::model::V_SINUS;
    m.input.HR.value = hr;
    m.input.VBEATRATE.value = hr;
    m.input.ABEATTIME.value = phase < 100 ? phase : -1;
    m.input.VBEATTIME.value = (ventricular >= 0 && ventricular < 400) ? ventricular : -1;
    m.input.ABEATPERIOD.value = phase;
    m.input.VBEATPERIOD.value = ventricular >= 0 ? ventricular : ventricular + period;
    if (phase < 12)
        m.input.HRCLK.value = (m.input.HRCLK.value + 1) % 512;
}

} // namespace pelorin_test
