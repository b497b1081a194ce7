// The pharmacokinetic shell of one administered drug: a model shell whose
// run function advances a three-compartment model with an effect site and
// writes the drug's four concentrations into its concentration record, or,
// for an anaesthetic gas, turns the agent's arterial partial pressure into
// a concentration. Also the normalising factor of a drug, found once when
// its set is loaded. The PK model (PKModel.h) owns, steps and doses them.
#pragma once

#include "PatientModel.h"
#include "drug.h"
#include "patient.h"

#include <cstddef>
#include <cstdint>

enum VESODrugAdministerMode : int32_t {
    VESO_DRUG_BOLUS = 0,
    VESO_DRUG_INFUSION_PER_KG = 1,
    VESO_DRUG_INFUSION = 2,
    VESO_DRUG_BOLUS_PER_KG = 3,
};

#define VESO_PK_INPUTS 7   // weight, then the six agents' arterial pressures
#define VESO_AAGAS_COUNT 6

// The saved state of one drug, carried by saving and rewinding.
struct drugpkstates {
    char name[VESO_DRUG_NAME_SIZE];
    float X1;
    float X2;
    float X3;
    float Ce;
    float infusionRate;
};
static_assert(sizeof(drugpkstates) == 52 && offsetof(drugpkstates, X1) == 32 && offsetof(drugpkstates, Ce) == 44 &&
                  offsetof(drugpkstates, infusionRate) == 48,
              "saved drug states: name[32], X1, X2, X3, Ce, infusionRate");

namespace com_zir {
namespace model {

// The live state of one drug, per kilogram of body weight. For a gas X1
// holds the agent's index in pkAAGas and the other values stay 0.
struct pkstates {
    uint32_t reference; // the drug reference whose parameters are in use; 0 for a gas
    float infusionRate; // dose units per kilogram per minute
    float X1;
    float X2;
    float X3;
    float Cp;
    float Ce;
};

// The PK model's inputs, in the order of its input map: PATIENTWEIGHT (kg),
// then PAPN2O, PAPISOFLURANE, PAPSEVOFLURANE, PAPENFLURANE, PAPHALOTHANE
// and PAPDESFLURANE.
struct pkinputdat {
    float value[VESO_PK_INPUTS];
};

// A gas's position in this table is its agent index.
extern const char pkAAGas[VESO_AAGAS_COUNT][VESO_DRUG_NAME_SIZE];

// The agent index of a drug name that equals a gas's name exactly, or -1.
int getAAGasIndex(const char* name);

model* createPKModel(::patient* p, uint32_t ref, pkinputdat* inputs, DrugConcentration* record);
int destroyPKModel(model* shell);
int runPKModel(void* shell);
int runAAGasPKModel(void* shell);
int PKStateComputation(drugpkpara* p, pkstates* s, float dt);
int calculateDrugKn(drugpkpara* p);
int setPKModelAdminister(model* shell, VESODrugAdministerMode mode, float dose);
int setPKModelStates(model* shell, drugpkstates* saved, char stopInfusion);
int savePKModelStates(model* shell, drugpkstates* out);

// The record and state a drug shell keeps in its outputs and states slots.
inline DrugConcentration* getPKModelRecord(model* shell)
{
    return reinterpret_cast<DrugConcentration*>(shell->outputs);
}
inline void setPKModelRecord(model* shell, DrugConcentration* record)
{
    shell->outputs = reinterpret_cast<float*>(record);
}
inline pkstates* getPKModelStates(model* shell)
{
    return reinterpret_cast<pkstates*>(shell->states);
}

} // namespace model
} // namespace com_zir
