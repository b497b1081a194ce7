// One explicit Euler step per 120 ms run of the two thermodilution
// compartments. The pulmonary artery is stepped from the right-atrial
// temperature of the previous run, so cold reaches the sensor one run
// after it entered the atrium.
#include "tco.h"

#include "CSLog.h"
#include "VESOFloatBounds.h"

#include <cmath>

namespace com_zir {
namespace model {

TCOModel::TCOModel(unsigned int uid, const ModelConfig& config) : BaseModel(uid, config) {}

TCOModel::~TCOModel() = default;

void TCOModel::performColdFluidInjection()
{
    VESO_TRACE(0x8) << "Performing cold fluid injection";
    injectionCountdown = 20;
}

void TCOModel::calculateOutputs()
{
    output.tb.value = input.ta.value + (state.tpa.value - input.ta.value) * parameter.f2.value;
}

void TCOModel::calculateStates()
{
    const float h = (float)getIntegrationStep() / ((float)getRepetitionCount() * 1000.0f);
    const float q = parameter.f1.value * input.co.value;
    const float tra = state.tra.value;
    const float tpa = state.tpa.value;

    state.tpa.value = tpa + (tra - tpa) * q * h / parameter.vPA.value;

    float x = input.fth.value;
    if (injectionCountdown > 0) {
        x = vesoMaxf(input.fth.value, 40.0f);
        injectionCountdown--;
    }
    state.tra.value =
        tra + ((parameter.ti.value - tra) * x + (input.ta.value - tra) * q) * h / parameter.vRA.value;
}

} // namespace model
} // namespace com_zir
