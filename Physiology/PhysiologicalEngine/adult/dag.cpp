// The anaesthetic agent distribution model and the agents' content
// conversion. The model works in partial pressures: the blood/gas
// partition cancels out of every balance, and each tissue group holds
// agent as if its volume were its blood plus its tissue scaled by the
// tissue/blood partition. The agents are not metabolised.
#include "dag.h"

#include "CSLog.h"

namespace com_zir {
namespace model {

// Moves each agent by explicit Euler steps from the alveoli into an arterial pool, on to three
// tissue groups and into a venous pool, whose shunted share re-enters the arterial mix.
// calculateStates advances these pools; calculateOutputs copies the arterial and venous ones out
// and sums the alveolar inputs. The tissue step and the static content conversion both index the
// table below by agent, so its order has to follow the AGENT enum.
const float DAGModel::agPtCParas[36] = {
    // blood/gas partition
    0.47f, 1.5f, 0.68f, 1.9f, 2.3f, 0.45f,
    // tissue/blood partition: arterial pool, vessel-rich, muscle, fat
    1.0f, 1.0f, 1.2f, 2.3f,   // nitrous oxide
    1.0f, 1.94f, 1.5f, 63.0f, // isoflurane
    1.0f, 1.74f, 3.13f, 47.5f, // sevoflurane
    1.0f, 1.8f, 1.7f, 36.0f,  // enflurane
    1.0f, 2.8f, 3.5f, 60.0f,  // halothane
    1.0f, 1.3f, 2.0f, 27.0f,  // desflurane
    // vapour volume per volume of liquid agent
    1.0f, 200.0f, 182.0f, 198.0f, 227.0f, 200.0f,
};

// Content is a fraction of the total pressure. Isoflurane at 7.6 of 760 gives 7.6 x 1.5 / 760 =
// 0.015 in blood; compartment index 3 then reads entry 6 + 4 + 3 = 13 and gives 0.015 x 63 =
// 0.945.
int DAGModel::aagasPressureToContent(int agent, int compartment, float pressure,
                                     DRGModel::GasPtCVariables* conditions, float* content)
{
    // Tested before the others because the result is zeroed next; a later failure therefore leaves
    // 0 in it.
    if (content == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    *content = 0.0f;
    // The indexes address the partition table: outside it there is no value.
    if (conditions == nullptr || agent < 0 || agent >= AGENT_COUNT || compartment < DRGModel::COMPARTMENT_BLOOD ||
        compartment > DRGModel::COMPARTMENT_FG) {
        VESO_WARN_INVALID();
        return -1;
    }
    *content = pressure * agPtCParas[agent] / conditions->PTotal;
    if (compartment > DRGModel::COMPARTMENT_BLOOD)
        *content *= agPtCParas[6 + 4 * agent + compartment];
    return 0;
}

DAGModel::DAGModel(unsigned int uid, const ModelConfig& config) : BaseModel(uid, config) {}

DAGModel::~DAGModel() {}

void DAGModel::calculateOutputs()
{
    const StateData& st = states;
    const InputData& in = inputs;
    OutputData& out = outputs;
    out.PAPN2O.value = st.PAPN2O_S.value;
    out.PAPISOFLURANE.value = st.PAPISOFLURANE_S.value;
    out.PAPSEVOFLURANE.value = st.PAPSEVOFLURANE_S.value;
    out.PAPENFLURANE.value = st.PAPENFLURANE_S.value;
    out.PAPHALOTHANE.value = st.PAPHALOTHANE_S.value;
    out.PAPDESFLURANE.value = st.PAPDESFLURANE_S.value;
    out.PVPN2O.value = st.PVPN2O_S.value;
    out.PVPISOFLURANE.value = st.PVPISOFLURANE_S.value;
    out.PVPSEVOFLURANE.value = st.PVPSEVOFLURANE_S.value;
    out.PVPENFLURANE.value = st.PVPENFLURANE_S.value;
    out.PVPHALOTHANE.value = st.PVPHALOTHANE_S.value;
    out.PVPDESFLURANE.value = st.PVPDESFLURANE_S.value;
    // Taken straight from the inputs, so the total follows the lungs at once while the pools lag
    // behind.
    out.PAAATOTAL.value =
        0.0f + in.PAN2O.value + in.PAISO.value + in.PASEVO.value + in.PAENFL.value + in.PAHALO.value + in.PADES.value;
}

void DAGModel::calculateStates()
{
    InputData& in = inputs;
    StateData& st = states;
    const ParameterData& par = parameters;
    float dt = (float)getIntegrationStep() / ((float)getRepetitionCount() * 1000.0f);

    // The limit is written back, so the input itself holds the clamped value afterwards.
    if (in.PEEP.value < 0.0f)
        in.PEEP.value = 0.0f;
    else if (in.PEEP.value > 25.0f)
        in.PEEP.value = 25.0f;
    // Each unit of PEEP takes one hundredth off the shunt: SF 0.10 with PEEP 5 leaves 0.05 shunted
    // and 0.95 perfused.
    float shunt = in.SF.value - in.PEEP.value / 100.0f;
    float perfused = 1.0f - shunt;
    // Both shares are reset together so that they still add up to 1.
    if (shunt < 0.02f) {
        shunt = 0.02f;
        perfused = 0.98f;
    }

    struct places {
        float alveolar;
        ModelDataType<float>* arterial;
        ModelDataType<float>* group[3]; // vessel-rich, muscle, fat
        ModelDataType<float>* venous;
    };
    // Rows follow the AGENT enum, since the row number also picks the partitions.
    const places agents[AGENT_COUNT] = {
        {in.PAN2O.value, &st.PAPN2O_S, {&st.PVRN2O, &st.PMN2O, &st.PFN2O}, &st.PVPN2O_S},
        {in.PAISO.value, &st.PAPISOFLURANE_S, {&st.PVRISOFLURANE, &st.PMISOFLURANE, &st.PFISOFLURANE},
         &st.PVPISOFLURANE_S},
        {in.PASEVO.value, &st.PAPSEVOFLURANE_S, {&st.PVRSEVOFLURANE, &st.PMSEVOFLURANE, &st.PFSEVOFLURANE},
         &st.PVPSEVOFLURANE_S},
        {in.PAENFL.value, &st.PAPENFLURANE_S, {&st.PVRENFLURANE, &st.PMENFLURANE, &st.PFENFLURANE},
         &st.PVPENFLURANE_S},
        {in.PAHALO.value, &st.PAPHALOTHANE_S, {&st.PVRHALOTHANE, &st.PMHALOTHANE, &st.PFHALOTHANE},
         &st.PVPHALOTHANE_S},
        {in.PADES.value, &st.PAPDESFLURANE_S, {&st.PVRDESFLURANE, &st.PMDESFLURANE, &st.PFDESFLURANE},
         &st.PVPDESFLURANE_S},
    };
    const float flow[3] = {in.FVR.value, in.FM.value, in.FF.value};
    const float outflow[3] = {in.FVROUT.value, in.FMOUT.value, in.FFOUT.value};
    const float bloodVolume[3] = {in.VVR.value, in.VM.value, in.VF.value};
    const float tissueVolume[3] = {par.VTVRG.value, par.VTMG.value, par.VTFG.value};

    for (int a = 0; a < AGENT_COUNT; a++) {
        const places& p = agents[a];
        // Old pressures are kept so that every pool advances from the same instant, whatever the
        // order of the updates below.
        float pap = p.arterial->value;
        float pvp = p.venous->value;
        float groupBefore[3];
        for (int c = 0; c < 3; c++)
            groupBefore[c] = p.group[c]->value;

        // From empty pools, alveolar 10, shunt 0.02 and default flow and volume, a 0.02 s step
        // adds 0.02 x 9.8 x 83.3 / 1501, about 0.011.
        p.arterial->value += dt * (shunt * pvp + perfused * p.alveolar - pap) * in.FAP.value / in.VAP.value;
        float venousInflow = (pap - pvp) * in.FAPOUT.value;
        for (int c = 0; c < 3; c++) {
            // The extra 1 skips the arterial column of the agent's row.
            float partition = agPtCParas[6 + 4 * a + c + 1];
            p.group[c]->value += dt * (pap - groupBefore[c]) * flow[c] /
                                 (bloodVolume[c] + tissueVolume[c] * partition);
            // Weighting by the difference from the venous pressure makes the pool settle at the
            // flow-weighted mean of what drains into it.
            venousInflow += (groupBefore[c] - pvp) * outflow[c];
        }
        p.venous->value += dt * venousInflow / in.VVP.value;
    }
}

} // namespace model
} // namespace com_zir
