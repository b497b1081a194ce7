// Two curves turn a blockade into the tidal volume factor: on the
// receptor-occupancy curve of the non-depolarising relaxants the breath is
// untouched up to 70 % and gone at 95 %; on the linear curve it falls in
// proportion. The override changes the factor, never the shown blockade.
#include "pdnmb.h"

#include "VESOFloatBounds.h"
#include "pd.h"

#include <cmath>

namespace com_zir {
namespace model {

namespace {

constexpr int OCCUPANCY_CURVE = 2;

// A NaN meets the minimum first and so clamps to the upper bound.
float clamp(float x, float lower, float upper) { return vesoMaxf(lower, vesoMinf(upper, x)); }

float occupancyFactor(float blockade) { return clamp(1.0f - (blockade - 70.0f) / 25.0f, 0.0f, 1.0f); }

float linearFactor(float blockade) { return clamp(1.0f - blockade / 100.0f, 0.0f, 1.0f); }

} // namespace

PDNMBModel::ParameterData::ParameterData()
    : CE_STHD0(this, "CE_STHD0", 0.0f), CE_STHD_MIN(this, "CE_STHD_MIN", 0.0f), CE_STHD_MAX(this, "CE_STHD_MAX", 100.0f)
{
}

PDNMBModel::InputData::InputData()
    : BASELINE_STHD(this, "BASELINE_STHD", 0.0f), RECEPTOR_BLK_EFF(this, "RECEPTOR_BLK_EFF", 0.0f),
      RECEPTOR_BLK_TYPE(this, "RECEPTOR_BLK_TYPE", 0), EDROPHONIUM(this, "EDROPHONIUM", 0.0f),
      NEOSTIGMINE(this, "NEOSTIGMINE", 0.0f), BLOCKADE(this, "BLOCKADE", NAN)
{
}

PDNMBModel::OutputData::OutputData() : VTF(this, "VTF", 1.0f), BLOCKADE(this, "BLOCKADE", 0.0f), NMBTYPE(this, "NMBTYPE", 0)
{
}

PDNMBModel::PDNMBModel(unsigned int uid, const ModelConfig& config) : BaseModel(uid, config) {}

PDNMBModel::~PDNMBModel() {}

void PDNMBModel::calculateOutputs()
{
    float s = 0.0f;
    saturation(parameter.CE_STHD_MIN.value, parameter.CE_STHD_MAX.value,
               input.BASELINE_STHD.value + parameter.CE_STHD0.value, &s);
    const int type = input.RECEPTOR_BLK_TYPE.value;
    const bool overridden = !std::isnan(input.BLOCKADE.value);
    const float overrideValue = clamp(input.BLOCKADE.value, 0.0f, 100.0f);

    if (type == OCCUPANCY_CURVE) {
        const bool reversed = input.EDROPHONIUM.value > 0.01f || input.NEOSTIGMINE.value > 0.001f;
        float b;
        if (s < 5.0f && reversed)
            b = 0.0f;
        else if (s < 0.01f)
            b = clamp(input.RECEPTOR_BLK_EFF.value, 0.0f, 100.0f);
        else if (s <= 60.0f)
            b = clamp(60.0f + 0.5f * s, 0.0f, 100.0f);
        else
            b = clamp(90.0f + 0.25f * (s - 60.0f), 0.0f, 100.0f);
        output.BLOCKADE.value = b;
        output.VTF.value = occupancyFactor(overridden ? overrideValue : b);
        output.NMBTYPE.value = OCCUPANCY_CURVE;
        return;
    }

    const float b = clamp(s, 0.0f, 100.0f);
    output.BLOCKADE.value = b;
    if (!overridden) {
        output.VTF.value = linearFactor(b);
        output.NMBTYPE.value = type;
    } else if (type == 0) {
        // An override without a relaxant acts like a non-depolarising one.
        output.VTF.value = occupancyFactor(overrideValue);
        output.NMBTYPE.value = OCCUPANCY_CURVE;
    } else {
        output.VTF.value = linearFactor(overrideValue);
        output.NMBTYPE.value = type;
    }
}

void PDNMBModel::calculateStates() {}

} // namespace model
} // namespace com_zir
