// The intracranial compartment of the adult patient: pial arterial,
// capillary and cerebral venous pressures, cerebral blood flow, CSF
// formation and reabsorption, intracranial compliance, autoregulation and
// CO2 reactivity, head elevation and fluid injected into or taken out of the
// cranium. Forty explicit Euler steps of 3 ms every 120 ms.
#pragma once

#include "BaseModel.h"
#include "ModelData.h"

namespace com_zir {
namespace model {

class ICPModel : public BaseModel {
public:
    class ParameterData : public ModelDataGroup {
    public:
        ParameterData();
        ModelDataType<float> RF;
        ModelDataType<float> RPV;
        ModelDataType<float> RLA;
        ModelDataType<float> KR;
        ModelDataType<float> DCPA1;
        ModelDataType<float> DCPA2;
        ModelDataType<float> CPAN;
        ModelDataType<float> KVEN;
        ModelDataType<float> PV1;
        ModelDataType<float> PVS;
        ModelDataType<float> TAUT;
        ModelDataType<float> KMAP;
        ModelDataType<float> KPVS;
        ModelDataType<float> QN;
        ModelDataType<float> BCO2;
        ModelDataType<float> KCO2;
        ModelDataType<float> GAUT;
        ModelDataType<float> GCO2;
        ModelDataType<float> RO;
        ModelDataType<float> ICP_KE;
        ModelDataType<float> RVS1;
        ModelDataType<float> TCO2;
    };

    class InputData : public ModelDataGroup {
    public:
        InputData();
        ModelDataType<float> GAUT_FACTOR;
        ModelDataType<float> GCO2_FACTOR;
        ModelDataType<float> RO_FACTOR;
        ModelDataType<float> KE_FACTOR;
        ModelDataType<float> RVS1_FACTOR;
        ModelDataType<float> TCO2_FACTOR;
        ModelDataType<float> PREGULATIONCO2;
        ModelDataType<float> DEGELEVATIONHEAD;
        ModelDataType<float> HBF;
        ModelDataType<bool> CRANIECTOMY;
        ModelDataType<int> ICPCATH;
        ModelDataType<float> MAP;
        ModelDataType<float> PAPCO2;
    };

    class StateData : public ModelDataGroup {
    public:
        StateData();
        ModelDataType<float> PIC_S;
        ModelDataType<float> PPA_S;
        ModelDataType<float> PV_S;
        ModelDataType<float> XAUT_S;
        ModelDataType<float> XCO2_S;
        ModelDataType<float> PCP_S;
        ModelDataType<float> HBF_S;
        ModelDataType<float> ELEV_ONSET_START_S;
        ModelDataType<float> ELEV_DELTA_S;
    };

    class OutputData : public ModelDataGroup {
    public:
        OutputData();
        ModelDataType<float> INTRACRANIALP;
        ModelDataType<bool> PUPIL;
        ModelDataType<bool> EYE;
        ModelDataType<float> CEREBRALPP;
    };

    ICPModel(unsigned int uid, const ModelConfig& config);
    ~ICPModel() override;

    ModelType getModelType() const override { return MODEL_ICP; }
    const char* getModelName() const override { return "ICP"; }
    void syncData() override;
    ModelDataGroup* GetInputData() override { return &input; }
    ModelDataGroup* GetOutputData() override { return &output; }
    ModelDataGroup* GetStateData() override { return &state; }
    ModelDataGroup* GetParameterData() override { return &parameter; }
    void calculateOutputs() override;
    void calculateStates() override;

    ParameterData parameter;
    InputData input;
    StateData state;
    OutputData output;

private:
    bool pupilFlag;
    bool eyeFlag;
    float lastElevation;      // head elevation seen at the last change
    float rampStartElevation; // elevation the current ramp starts from
};

} // namespace model
} // namespace com_zir
