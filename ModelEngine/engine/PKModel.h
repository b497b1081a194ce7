// The pharmacokinetic model of a patient (model type 11): one shell per
// administered drug (pk.h), stepped together every 120 ms, and the 26
// drug-effect outputs that the pharmacodynamic models read. Beside it, the
// administration API through which the patient gives, stops, saves and
// restores drugs; every call takes the patient's PK model shell (model
// slot 11) and works under the lock of the patient's concentration table,
// which the model step holds too, so a drug is never dosed mid-step.
#pragma once

#include "BaseModel.h"
#include "ModelEngine.h"
#include "PatientModel.h"
#include "drug.h"
#include "patient.h"
#include "pk.h"

#include <cstddef>
#include <map>
#include <string>

#define VESO_PK_OUTPUTS 26
#define VESO_PK_CHANNELS 8

// Data-block indices of the PK model's inputs, in input order.
extern const uint32_t pkInputMap[VESO_PK_INPUTS];

// One saved administration: the drug's parameters and its state.
struct drugadministration {
    drugparameters parameters;
    drugpkstates states;
};
static_assert(sizeof(drugadministration) == 236 && offsetof(drugadministration, states) == 184,
              "saved administrations: the drug's parameters, then its state");

namespace com_zir {
namespace model {

class PKModel : public BaseModel {
public:
    PKModel(unsigned int uid, const BaseModel::ModelConfig& config);
    ~PKModel() override;

    ModelType getModelType() const override { return MODEL_PK; }
    const char* getModelName() const override { return "PK"; }
    void syncData() override;
    void readInputsForStates() override {}
    void readInputsForOutputs() override;
    void calculateOutputs() override;
    void calculateStates() override {}

    // Binds the model to its patient; the patient's model slot 11 must hold
    // the model's shell. 0, or -1 for a null patient or a missing shell.
    int initialize(::patient* p);

    // The effect sums over the drugs of a concentration table whose
    // reference names a drug of layers.
    static int baseCoefficient(int channel, VESODrugLayer** layers, varray* concentrations, float* out);
    // which: 0 cardiac, 1 respiratory.
    static int potencyCoefficient(VESODrugLayer** layers, varray* concentrations, int which, float* out);
    // type: 0 no blocker, 1 succinylcholine only, 2 another blocker.
    static int receptorBlockade(VESODrugLayer** layers, varray* concentrations, float* blockade, int* type);

    std::map<std::string, model*> models; // drug name to its shell; owns the shells
    ModelDrugDataBlock drugData;          // the patient's concentration table and its lock
    ::patient* patient;                   // null until initialised

private:
    model* ownShell() const;
};

// The PK model's entry in the engine's factory, for the model sets to
// register: its creation, and its binding to the patient at initialisation.
ModelClass pkModelClass();

int setDrugAdminister(model* shell, uint32_t ref, VESODrugAdministerMode mode, float dose);
int resetDrugAdminister(model* shell, uint32_t ref, char stopInfusion);
int resetAllDrugAdminister(model* shell, char stopInfusion);
// ref VESO_DRUG_REFERENCE_NONE saves every drug; out holds drugadministration.
int saveDrugAdminister(model* shell, uint32_t ref, varray* out);
int resumeDrugAdminister(model* shell, uint32_t ref, drugpkstates* saved);
int restoreDrugAdminister(model* shell, varray* saved);
int validateAllDrugAdminister(model* shell);
// Called with the table's write lock held.
model* addPKModel(model* shell, uint32_t ref, const char* name);

} // namespace model
} // namespace com_zir
