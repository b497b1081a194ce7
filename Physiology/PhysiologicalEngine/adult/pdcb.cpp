// The ventilatory drive: a hypoxic term that acts only below the O2 set
// point and a CO2 term about the CO2 set point, both over clamped ranges of
// the blood gases, added to the drug-scaled baseline ventilation.
#include "pdcb.h"

#include "pd.h"

namespace com_zir {
namespace model {

// The O2 gain is negative and the CO2 gain positive, so a negative O2 activation and a positive
// CO2 activation both raise ventilation.
PDCBModel::ParameterData::ParameterData()
    : CV_PAPO2_MIN(this, "CV_PAPO2_MIN", 20.0f), CV_PAPCO2_MIN(this, "CV_PAPCO2_MIN", 20.0f),
      CV_PAPCO2_MAX(this, "CV_PAPCO2_MAX", 70.0f), CE_DVE0(this, "CE_DVE0", 5500.0f),
      CE_VTOVRF0(this, "CE_VTOVRF0", 45.45f), D_DVE_PAPO2_0(this, "D_DVE_PAPO2_0", -840.0f),
      D_DVE_PAPCO2_0(this, "D_DVE_PAPCO2_0", 1680.0f), CE_DVE_MIN(this, "CE_DVE_MIN", 0.0f),
      CE_DVE_MAX(this, "CE_DVE_MAX", 80000.0f), CE_VTOVRF_MIN(this, "CE_VTOVRF_MIN", 0.0f),
      CE_VTOVRF_MAX(this, "CE_VTOVRF_MAX", 1000.0f)
{
}

PDCBModel::InputData::InputData()
    : FRESPGAIN(this, "FRESPGAIN", 1.0f), CO2SP(this, "CO2SP", 40.0f), O2SP(this, "O2SP", 100.0f),
      PAPO2(this, "PAPO2", 104.5f), PAPCO2(this, "PAPCO2", 40.1f), BASELINE_DVE(this, "BASELINE_DVE", 0.0f),
      BASELINE_VTOVRF(this, "BASELINE_VTOVRF", 0.0f), POTENCY_RESP_DVE(this, "POTENCY_RESP_DVE", 0.0f)
{
}

PDCBModel::OutputData::OutputData() : DVE(this, "DVE", 5500.0f), TidalVolOverFreq(this, "TidalVolOverFreq", 45.45f)
{
}

PDCBModel::PDCBModel(unsigned int uid, const ModelConfig& config) : BaseModel(uid, config) {}

PDCBModel::~PDCBModel() {}

void PDCBModel::calculateOutputs()
{
    float aO2 = 0.0f;
    float aCO2 = 0.0f;
    // The O2 set point is passed as the upper limit as well, which is what keeps O2 above it from
    // lowering the drive. The CO2 range extends to both sides of its set point, so low CO2 can
    // reduce ventilation.
    ctrlActivation(parameter.CV_PAPO2_MIN.value, input.O2SP.value, input.O2SP.value, input.PAPO2.value, &aO2);
    ctrlActivation(parameter.CV_PAPCO2_MIN.value, parameter.CV_PAPCO2_MAX.value, input.CO2SP.value,
                   input.PAPCO2.value, &aCO2);

    // FRESPGAIN and POTENCY_RESP_DVE scale only the chemical drive; a potency of -1 removes it and
    // leaves the baseline. An aCO2 of 2 with aO2 at 0 adds 3360 at the default gain.
    const float drive = (parameter.D_DVE_PAPCO2_0.value * aCO2 + parameter.D_DVE_PAPO2_0.value * aO2) *
                        (1.0f + input.POTENCY_RESP_DVE.value) * input.FRESPGAIN.value;
    // The baseline input is a relative change: -0.5 halves 5500 to 2750 before the drive is added.
    // Limiting the sum keeps a strongly negative drive from giving negative ventilation.
    saturation(parameter.CE_DVE_MIN.value, parameter.CE_DVE_MAX.value,
               (1.0f + input.BASELINE_DVE.value) * parameter.CE_DVE0.value + drive, &output.DVE.value);
    // Blood gases do not enter this ratio; only its own baseline input shifts it.
    saturation(parameter.CE_VTOVRF_MIN.value, parameter.CE_VTOVRF_MAX.value,
               (1.0f + input.BASELINE_VTOVRF.value) * parameter.CE_VTOVRF0.value, &output.TidalVolOverFreq.value);
}

// Nothing is carried between ticks: both outputs follow from the current inputs and parameters.
void PDCBModel::calculateStates() {}

} // namespace model
} // namespace com_zir
