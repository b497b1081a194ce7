// The muscle pressure waveform. A breath starts whenever the controller's
// breath clock moves (and on the model's first cycle, so that a restored
// clock value starts its breath from zero, whatever timer was saved).
#include "rrmpg.h"

#include <cmath>

namespace com_zir {
namespace model {

RRMPGModel::ParameterData::ParameterData() : KE(this, "KE", 4.0f) {}

RRMPGModel::InputData::InputData()
    : TIN(this, "TIN", 2.099f), TEN(this, "TEN", 2.901f), PMUSN(this, "PMUSN", 5.7f), RRCLK(this, "RRCLK", -1)
{
}

RRMPGModel::StateData::StateData() : TR(this, "TR", 0.0f), RRCLK_S(this, "RRCLK_S", 0) {}

RRMPGModel::OutputData::OutputData() : PMUS(this, "PMUS", 5.7f) {}

RRMPGModel::RRMPGModel(unsigned int uid, const ModelConfig& config) : BaseModel(uid, config) {}

RRMPGModel::~RRMPGModel() {}

void RRMPGModel::calculateOutputs()
{
    if (state.RRCLK_S.value != input.RRCLK.value || mIteration == 0) {
        state.RRCLK_S.value = input.RRCLK.value;
        state.TR.value = 0.0f;
    }

    const float t = state.TR.value;
    const float tin = input.TIN.value;
    const float ten = input.TEN.value;
    if (tin <= 0.0f)
        output.PMUS.value = 0.0f;
    else if (t <= tin)
        output.PMUS.value = input.PMUSN.value * t / tin;
    else if (ten <= 0.0f || t > tin + ten)
        output.PMUS.value = 0.0f;
    else
        output.PMUS.value = input.PMUSN.value * std::exp(-parameter.KE.value * (t - tin) / ten);
}

void RRMPGModel::calculateStates()
{
    state.TR.value += (float)getIntegrationStep() / ((float)getRepetitionCount() * 1000.0f);
}

} // namespace model
} // namespace com_zir
