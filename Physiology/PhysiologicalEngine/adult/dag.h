// The anaesthetic agent distribution model: the six inhaled agents
// (nitrous oxide and five volatiles) carried as partial pressures from the
// lungs through an arterial pool, three tissue groups that store agent by
// their tissue/blood partition, and a venous pool that returns to the
// lungs. The class also owns the agents' content conversion and partition
// table, which the gas exchange model uses; those keep no state.
#pragma once

#include "BaseModel.h"
#include "ModelData.h"
#include "drg.h"

namespace com_zir {
namespace model {

// Keeps five pools for each of six agents, thirty partial pressures in StateData, driven by the
// alveolar pressures, flows and blood volumes in InputData. calculateStates advances the pools and
// calculateOutputs publishes the arterial and venous ones, so the tissue pressures are visible
// only in the state group. The agents share flows, volumes and shunt but do not act on each other;
// they meet only in the alveolar total. The conversion is static and works from its arguments and
// the constant table, so it needs no model object.
class DAGModel : public BaseModel {
public:
    // The values are table indexes and AGENT_COUNT is the bound of the loops and checks. A new
    // agent would also shift the fixed offsets 6 and 30 in the partition table.
    enum { AGENT_N2O = 0, AGENT_ISO, AGENT_SEVO, AGENT_ENFL, AGENT_HALO, AGENT_DES, AGENT_COUNT };

    // Six blood/gas partitions (agent), 24 tissue/blood partitions
    // (6 + 4 x agent + compartment), six vapour volumes per volume of
    // liquid agent (30 + agent).
    static const float agPtCParas[36];

    // 0, or -1 for a null result, missing conditions or a bad index.
    static int aagasPressureToContent(int agent, int compartment, float pressure,
                                      DRGModel::GasPtCVariables* conditions, float* content);

    // Agent order in every list below: N2O, isoflurane, sevoflurane,
    // enflurane, halothane, desflurane.
    class InputData : public ModelDataGroup {
    public:
        // calculateStates limits this to 0 to 25 in place, and it lowers the shunt by up to 0.25.
        ModelDataType<float> PEEP{this, "PEEP", 0.0f};
        // Share of the arterial inflow that keeps its venous pressure instead of taking the
        // alveolar one; at least 0.02 is applied after the PEEP correction.
        ModelDataType<float> SF{this, "SF", 0.02f};
        ModelDataType<float> PTOTAL{this, "PTOTAL", 760.0f};
        // Flows are per second, in the volume unit of the pools. The default equals the sum of the
        // three group flows, 62.5 + 15.8 + 5.0.
        ModelDataType<float> FAP{this, "FAP", 83.3f};
        ModelDataType<float> FVR{this, "FVR", 62.5f};
        ModelDataType<float> FM{this, "FM", 15.8f};
        ModelDataType<float> FF{this, "FF", 5.0f};
        // Flow that passes from the arterial to the venous pool without touching a tissue group;
        // at 0 it adds nothing.
        ModelDataType<float> FAPOUT{this, "FAPOUT", 0.0f};
        // The outflows are separate from the inflows: a group fills by its inflow, while the
        // venous pool mixes by the outflows.
        ModelDataType<float> FVROUT{this, "FVROUT", 62.5f};
        ModelDataType<float> FMOUT{this, "FMOUT", 15.8f};
        ModelDataType<float> FFOUT{this, "FFOUT", 5.0f};
        // Divided by FAP this is the time constant of the arterial pool: 1501 / 83.3 is about 18
        // s, and the integration step has to stay well below it.
        ModelDataType<float> VAP{this, "VAP", 1501.0f};
        // Blood inside each tissue group, added to the partition-scaled tissue volume to give the
        // volume that takes up agent.
        ModelDataType<float> VVR{this, "VVR", 204.0633f};
        ModelDataType<float> VM{this, "VM", 51.0463f};
        ModelDataType<float> VF{this, "VF", 16.3615f};
        // With the default outflows, 83.3 in all, the venous pool follows its inflow with a time
        // constant of about 39 s.
        ModelDataType<float> VVP{this, "VVP", 3269.0f};
        // The six alveolar partial pressures are the source that drives uptake; when one falls
        // below the arterial pressure, the same equations wash the agent out.
        ModelDataType<float> PAN2O{this, "PAN2O", 0.0f};
        ModelDataType<float> PAISO{this, "PAISO", 0.0f};
        ModelDataType<float> PASEVO{this, "PASEVO", 0.0f};
        ModelDataType<float> PAENFL{this, "PAENFL", 0.0f};
        ModelDataType<float> PAHALO{this, "PAHALO", 0.0f};
        ModelDataType<float> PADES{this, "PADES", 0.0f};
    };

    // Zeros stand for a patient free of agent. The suffix _S separates an arterial or venous state
    // from the output that copies it.
    class StateData : public ModelDataGroup {
    public:
        ModelDataType<float> PAPN2O_S{this, "PAPN2O_S", 0.0f};
        ModelDataType<float> PVRN2O{this, "PVRN2O", 0.0f};
        ModelDataType<float> PMN2O{this, "PMN2O", 0.0f};
        ModelDataType<float> PFN2O{this, "PFN2O", 0.0f};
        ModelDataType<float> PAPISOFLURANE_S{this, "PAPISOFLURANE_S", 0.0f};
        ModelDataType<float> PVRISOFLURANE{this, "PVRISOFLURANE", 0.0f};
        ModelDataType<float> PMISOFLURANE{this, "PMISOFLURANE", 0.0f};
        ModelDataType<float> PFISOFLURANE{this, "PFISOFLURANE", 0.0f};
        ModelDataType<float> PAPSEVOFLURANE_S{this, "PAPSEVOFLURANE_S", 0.0f};
        ModelDataType<float> PVRSEVOFLURANE{this, "PVRSEVOFLURANE", 0.0f};
        ModelDataType<float> PMSEVOFLURANE{this, "PMSEVOFLURANE", 0.0f};
        ModelDataType<float> PFSEVOFLURANE{this, "PFSEVOFLURANE", 0.0f};
        ModelDataType<float> PAPENFLURANE_S{this, "PAPENFLURANE_S", 0.0f};
        ModelDataType<float> PVRENFLURANE{this, "PVRENFLURANE", 0.0f};
        ModelDataType<float> PMENFLURANE{this, "PMENFLURANE", 0.0f};
        ModelDataType<float> PFENFLURANE{this, "PFENFLURANE", 0.0f};
        ModelDataType<float> PAPHALOTHANE_S{this, "PAPHALOTHANE_S", 0.0f};
        ModelDataType<float> PVRHALOTHANE{this, "PVRHALOTHANE", 0.0f};
        ModelDataType<float> PMHALOTHANE{this, "PMHALOTHANE", 0.0f};
        ModelDataType<float> PFHALOTHANE{this, "PFHALOTHANE", 0.0f};
        ModelDataType<float> PAPDESFLURANE_S{this, "PAPDESFLURANE_S", 0.0f};
        ModelDataType<float> PVRDESFLURANE{this, "PVRDESFLURANE", 0.0f};
        ModelDataType<float> PMDESFLURANE{this, "PMDESFLURANE", 0.0f};
        ModelDataType<float> PFDESFLURANE{this, "PFDESFLURANE", 0.0f};
        // Venous pressures act back on the arterial pools through the shunt, so both belong to the
        // state that must be restored together.
        ModelDataType<float> PVPN2O_S{this, "PVPN2O_S", 0.0f};
        ModelDataType<float> PVPISOFLURANE_S{this, "PVPISOFLURANE_S", 0.0f};
        ModelDataType<float> PVPSEVOFLURANE_S{this, "PVPSEVOFLURANE_S", 0.0f};
        ModelDataType<float> PVPENFLURANE_S{this, "PVPENFLURANE_S", 0.0f};
        ModelDataType<float> PVPHALOTHANE_S{this, "PVPHALOTHANE_S", 0.0f};
        ModelDataType<float> PVPDESFLURANE_S{this, "PVPDESFLURANE_S", 0.0f};
    };

    class OutputData : public ModelDataGroup {
    public:
        ModelDataType<float> PAPN2O{this, "PAPN2O", 0.0f};
        ModelDataType<float> PAPISOFLURANE{this, "PAPISOFLURANE", 0.0f};
        ModelDataType<float> PAPSEVOFLURANE{this, "PAPSEVOFLURANE", 0.0f};
        ModelDataType<float> PAPENFLURANE{this, "PAPENFLURANE", 0.0f};
        ModelDataType<float> PAPHALOTHANE{this, "PAPHALOTHANE", 0.0f};
        ModelDataType<float> PAPDESFLURANE{this, "PAPDESFLURANE", 0.0f};
        ModelDataType<float> PVPN2O{this, "PVPN2O", 0.0f};
        ModelDataType<float> PVPISOFLURANE{this, "PVPISOFLURANE", 0.0f};
        ModelDataType<float> PVPSEVOFLURANE{this, "PVPSEVOFLURANE", 0.0f};
        ModelDataType<float> PVPENFLURANE{this, "PVPENFLURANE", 0.0f};
        ModelDataType<float> PVPHALOTHANE{this, "PVPHALOTHANE", 0.0f};
        ModelDataType<float> PVPDESFLURANE{this, "PVPDESFLURANE", 0.0f};
        // Sum of the six alveolar inputs, not of the arterial pools.
        ModelDataType<float> PAAATOTAL{this, "PAAATOTAL", 0.0f};
    };

    class ParameterData : public ModelDataGroup {
    public:
        ModelDataType<float> FGCAPG{this, "FGCAPG", 1.0f};
        ModelDataType<float> FGCVRG{this, "FGCVRG", 0.75f};
        ModelDataType<float> FGCMG{this, "FGCMG", 0.19f};
        ModelDataType<float> FGCFG{this, "FGCFG", 0.06f};
        ModelDataType<float> VTAPG{this, "VTAPG", 1.0f};
        // Tissue volumes set how slowly a group fills. For isoflurane the vessel-rich group acts
        // as 204 + 7500 x 1.94 = 14754, which at a flow of 62.5 gives about 236 s.
        ModelDataType<float> VTVRG{this, "VTVRG", 7500.0f};
        ModelDataType<float> VTMG{this, "VTMG", 37500.0f};
        // Fat is the slowest store: isoflurane sees 16 + 15000 x 63, about 945000, which at a flow
        // of 5 gives a time constant of some 52 hours.
        ModelDataType<float> VTFG{this, "VTFG", 15000.0f};
    };

    DAGModel(unsigned int uid, const ModelConfig& config);
    ~DAGModel() override;

    ModelType getModelType() const override { return MODEL_DAG; }
    const char* getModelName() const override { return "DAG"; }
    // The accessors return pointers to the model's own members, so they are valid only as long as
    // the model lives.
    ModelDataGroup* GetInputData() override { return &inputs; }
    ModelDataGroup* GetOutputData() override { return &outputs; }
    ModelDataGroup* GetStateData() override { return &states; }
    ModelDataGroup* GetParameterData() override { return &parameters; }

    void calculateOutputs() override;
    // Needs nonzero VAP and VVP and a nonzero repetition count, as it divides by them.
    void calculateStates() override;

    // This model builds its groups inputs first, parameters last.
    InputData inputs;
    StateData states;
    OutputData outputs;
    ParameterData parameters;
};

} // namespace model
} // namespace com_zir
