// Pupils, blinking and consciousness. Morphine narrows the pupils along a
// sigmoid with its half effect at 1/15; consciousness is lost when any of
// breathing, ventilation, blockade or saturation crosses its threshold.
// The thresholds are written as "not below" and "not above" tests so that
// a value that is not a number never makes the patient unconscious.
#include "neurology.h"

#include <cmath>

namespace com_zir {
namespace model {

namespace {

constexpr int COMPUTED_DIAMETER = 2;
constexpr float MORPHINE_HALF_EFFECT = 1.0f / 15.0f;

} // namespace

NEUROLOGYModel::ParameterData::ParameterData()
    : EYESPO2(this, "EYESPO2", 75.0f), EYEVT(this, "EYEVT", 1500.0f), EYENMB(this, "EYENMB", 30.0f)
{
}

NEUROLOGYModel::InputData::InputData()
    : PUPILDIAMODEL(this, "PUPILDIAMODEL", 2), PUPILDIAMODER(this, "PUPILDIAMODER", 2), FN(this, "FN", 10.0f),
      VTN(this, "VTN", 500.0f), SAO2(this, "SAO2", 98.0f), BLOCKADE(this, "BLOCKADE", 0.0f),
      MORPHINEC(this, "MORPHINEC", 0.0f), FORCE_UNCONSCIOUS(this, "FORCE_UNCONSCIOUS", false),
      TIN(this, "TIN", 2.099f)
{
}

NEUROLOGYModel::OutputData::OutputData()
    : EYESPDL(this, "EYESPDL", 4.7f), EYESPDR(this, "EYESPDR", 4.7f), EYESBML(this, "EYESBML", 1),
      EYESBMR(this, "EYESBMR", 1), UNCONSCIOUS(this, "UNCONSCIOUS", false)
{
}

NEUROLOGYModel::NEUROLOGYModel(unsigned int uid, const ModelConfig& config) : BaseModel(uid, config) {}

NEUROLOGYModel::~NEUROLOGYModel() {}

void NEUROLOGYModel::calculateOutputs()
{
    const float morphine = input.MORPHINEC.value;
    float effect = 0.0f;
    if (morphine > 0.0f)
        effect = -0.19f / (std::pow(MORPHINE_HALF_EFFECT / morphine, 4.5f) + 1.0f);
    const float diameter = 10.0f * (0.47f + effect);
    output.EYESPDL.value = input.PUPILDIAMODEL.value == COMPUTED_DIAMETER ? diameter : 0.0f;
    output.EYESPDR.value = input.PUPILDIAMODER.value == COMPUTED_DIAMETER ? diameter : 0.0f;

    const bool conscious = !input.FORCE_UNCONSCIOUS.value && !(input.TIN.value <= 0.0f) &&
                           !(input.VTN.value * input.FN.value < parameter.EYEVT.value) &&
                           !(input.BLOCKADE.value > parameter.EYENMB.value) &&
                           !(input.SAO2.value < parameter.EYESPO2.value);
    output.UNCONSCIOUS.value = !conscious;
    output.EYESBML.value = conscious ? 1 : 0;
    output.EYESBMR.value = conscious ? 1 : 0;
}

void NEUROLOGYModel::calculateStates() {}

} // namespace model
} // namespace com_zir
