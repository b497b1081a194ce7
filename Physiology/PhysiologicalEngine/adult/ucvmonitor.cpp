// The circulation's beat and monitor values. The lines collect the extremes
// of each beat; at a beat boundary (the first step of the tick in which the
// control model's heart-period counter moved on) they become the beat
// values and enter running averages over a window of EXTVAR_FILTERSIZE
// beats, and at the first beat of each window the monitor values are
// published in whole hundredths. The window restarts at the beat that
// publishes, so the published extremes are those of that beat itself.
//
// The window size is stored model data; a size below 1 counts as 1 so that
// the window position never divides by zero.
#include "ucv.h"

#include "VESOFloatBounds.h"

#include <algorithm>

namespace com_zir {
namespace model {

namespace {

constexpr unsigned int COPP_WINDOW_TICKS = 83; // 996 ms

// The running mean of a window at position n; position 0 starts afresh,
// also from a mean that is no longer finite.
float windowMean(float mean, float value, int n)
{
    if (n == 0)
        return value;
    return ((float)n * mean + value) / (float)(n + 1);
}

// Whole hundredths, never negative.
float roundUp(float x) { return vesoMaxf(0.0f, ceilf(100.0f * x)) / 100.0f; }
float roundDown(float x) { return vesoMaxf(0.0f, floorf(100.0f * x)) / 100.0f; }

} // namespace

void UCVModel::calculateBeatValues()
{
    const InputData& I = input;
    const ParameterData& P = parameter;
    StateData& S = state;
    OutputData& O = output;

    O.COPP.value = P_ITHA - P_LV - P_CT;
    coppWindowMax = vesoMaxf(coppWindowMax, O.COPP.value);
    if (mRepetitionIndex == 0 && mIteration % COPP_WINDOW_TICKS == 0) {
        O.CPRCOPP.value = coppWindowMax;
        coppWindowMax = 0;
    }

    if (I.DACATH.value == -1)
        artLineMeanFiltered = 0;
    else
        artLineMeanFiltered = lowPass(artLineMeanFiltered, I.DACATH.value == 0 ? 0.0f : artLinePressure,
                                      P.TAUMAPEXT.value);

    if (I.HRCLK.value == S.CVCLK.value)
        return;

    O.SBP.value = S.SABP.value;
    O.DBP.value = S.DABP.value;
    O.SPAP.value = S.SPABP.value;
    O.DPAP.value = S.DPABP.value;

    float pulsePressure = abpOverrideActive ? abpOverrideSys - abpOverrideDia : S.SABP.value - S.DABP.value;
    O.DCOPP.value = S.DBPITHA.value - S.DBPLV.value;
    if (pulsePressure < 2)
        O.PULSE_INTENSITY.value = 0;
    else if (pulsePressure <= 25)
        O.PULSE_INTENSITY.value = 1;
    else if (pulsePressure <= 45)
        O.PULSE_INTENSITY.value = 2;
    else
        O.PULSE_INTENSITY.value = 3;

    S.CVCLK.value = I.HRCLK.value;
    int n = I.HRCLK.value % std::max(1, P.EXTVAR_FILTERSIZE.value);
    if (n < 0)
        n = 0;

    if (I.DACATH.value == -1) {
        artLineSysAvg = 0;
        artLineDiaAvg = 0;
    } else {
        bool outside = I.DACATH.value == 0;
        artLineSysAvg = windowMean(artLineSysAvg, outside ? 0.0f : artLineBeatMax, n);
        artLineDiaAvg = windowMean(artLineDiaAvg, outside ? 0.0f : artLineBeatMin, n);
    }
    if (I.DPACATH.value == -1) {
        paLineSysAvg = NO_VALUE;
        paLineDiaAvg = NO_VALUE;
    } else {
        paLineSysAvg = windowMean(paLineSysAvg, paLineBeatMax, n);
        paLineDiaAvg = windowMean(paLineDiaAvg, paLineBeatMin, n);
    }

    // While wedged the pulmonary line shows the pulmonary venous pressure,
    // so its averaged beat maximum is the wedge pressure.
    if (I.WEDGE.value == 1) {
        if (!std::isnan(I.PCWP.value))
            S.EXTAVGPCWP_S.value = O.PULSELESS.value ? 0.0f : I.PCWP.value;
        else if (papOverrideActive)
            S.EXTAVGPCWP_S.value = P_PV + I.PTH.value;
        else
            S.EXTAVGPCWP_S.value = paLineSysAvg;
        paLineDiaAvg = NO_VALUE;
    }
    O.CVPPM.value = I.DCVPCATH.value == -1 ? NO_VALUE : O.CVPLINE.value;
    O.PCWPPM.value = S.EXTAVGPCWP_S.value;

    S.SABP.value = 0;
    S.DABP.value = 800;
    S.SPABP.value = 0;
    S.DPABP.value = 800;
    S.DBPITHA.value = 800;
    S.DBPLV.value = 800;

    if (n == 0)
        publishMonitorValues();

    artLineBeatMax = 0;
    artLineBeatMin = 800;
    paLineBeatMax = 0;
    paLineBeatMin = 800;
}

void UCVModel::publishMonitorValues()
{
    const InputData& I = input;
    OutputData& O = output;

    if (I.DACATH.value == -1) {
        O.SBPPM.value = NO_VALUE;
        O.DBPPM.value = NO_VALUE;
        O.MAPPM.value = NO_VALUE;
    } else {
        O.SBPPM.value = roundUp(artLineSysAvg);
        O.DBPPM.value = roundDown(artLineDiaAvg);
        O.MAPPM.value = roundDown(artLineMeanFiltered);
    }
    if (I.DPACATH.value == -1) {
        O.SPAPPM.value = NO_VALUE;
        O.DPAPPM.value = NO_VALUE;
    } else {
        O.SPAPPM.value = roundUp(paLineSysAvg);
        O.DPAPPM.value = roundDown(paLineDiaAvg);
    }
    // The non-invasive values need no catheter.
    O.SNIBPPM.value = roundUp(artLineBeatMax);
    O.DNIBPPM.value = roundDown(artLineBeatMin);
}

} // namespace model
} // namespace com_zir
