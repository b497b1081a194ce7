// The fetal myocardial oxygen balance's once-per-beat update. A beat is a
// change of the autonomic model's beat counter, whatever its size, so the
// wrap from 1023 to 0 counts like any other. While the baby is born the
// index freezes and the beat is not taken as seen.
#include "MIModel.h"

namespace com_zir {
namespace model {

MIModel::MIModel(unsigned int uid, const ModelConfig& config) : BaseModel(uid, config) {}

MIModel::~MIModel() {}

void MIModel::calculateOutputs()
{
    output.BASECONT_F.value = state.MII.value <= parameter.P_MI_CII_MIN.value ? 0.0f : 1.0f;
}

void MIModel::calculateStates()
{
    const ParameterData& p = parameter;
    const InputData& in = input;
    StateData& s = state;
    if (in.HRSYNC_F.value == s.MI_HRSYNC_S.value || !in.delivery.fetusPresent())
        return;
    s.MI_HRSYNC_S.value = in.HRSYNC_F.value;

    // Pressure-volume area of the beat: the potential energy above the
    // unstressed volume plus the stroke work, at the active elastance.
    float e = in.ELVMAX_F.value;
    float x = in.VLVES_F.value - p.VLVU_HEMO_F.value;
    float stroke = in.VLVED_F.value - in.VLVES_F.value;
    float pva = 0.5f * e * (x * x) + stroke * x * e;

    float consumption = (e * p.COEFFSEN_F.value + (pva / p.LVW_F.value) * p.FCONSO2PVA_F.value + p.COEFFBASM_F.value) *
                        p.TVW_F.value * in.HR_F.value;
    float ratio = consumption != 0.0f ? in.MFMYOIN_F.value * 60.0f * in.CLHO2_F.value / consumption : 0.0f;
    s.MII.value = (1.0f - p.CIIAVG_F.value) * ratio + p.CIIAVG_F.value * s.MII.value;
}

} // namespace model
} // namespace com_zir
