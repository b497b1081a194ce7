// A patient's drugs: attaching its drug layers and keeping its drug index
// (one entry per drug name, sorted, naming the definition in force) when a
// layer is added, and its drug interface towards the patient manager:
// administering, resuming and resetting a drug on the PK model, the
// anaesthetic gases given at start, a drug's parameters, the list of drugs
// and the list of published concentrations. Layers and index change only
// while the patient is being opened, on the opening thread.
#pragma once

#include "drug.h"
#include "patient.h"
#include "pk.h"

#include <pthread.h>
#include <cstddef>
#include <string>

// One published concentration: a drug's name and its normalised effect.
struct drugconcentrationentry {
    char name[VESO_DRUG_NAME_SIZE];
    float value;
};
static_assert(sizeof(drugconcentrationentry) == 36 && offsetof(drugconcentrationentry, value) == 32,
              "published drug entries are 36 bytes: name[32], value");

struct vesodrugdatablock {
    varray concentrations; // DrugConcentration
    pthread_rwlock_t lock;
};

int setPatientProfileDrug(patient* p, drugpath* path, const std::string& schema);
int setPatientCustomSystemDrug(patient* p, drugpath* path);
int syncDrugLayerForPatient(patient* p, VESODrugLayerID layer, VESODrugLayer* shared);
int addDrugForPatient(patient* p, VESODrugLayerID layer, drugparameters* drugs, int count);
int syncDrugForPatient(patient* p, VESODrugLayerID layer, drugparameters* drugs, int count);
int addPatientActiveDrug(patient* p, drugparameters* drugs, int count);
int loadDrugForPatient(patient* p, VESODrugLayerID layer, const drugpath* path);
// Returns the shared layers 0 and 1 to the drug bank (the pointers stay)
// and destroys and frees the owned layers 2 to 4, which the operations
// above allocate; the or of the layer destructions. Part of deleting a
// patient.
int releasePatientDrugLayers(patient* p);

int administerPatientDrug(patient* p, const char* name, VESODrugAdministerMode mode, float dose);
int resumePatientDrug(patient* p, const char* name, drugpkstates* states);
int resetPatientDrug(patient* p, const char* name);
int resetPatientAllDrugs(patient* p);
int getPatientDrugDetails(patient* p, const char* name, drugparameters* out);
int getPatientDrugList(patient* p, varray* out);
// out holds drugconcentrationentry elements.
int getPatientAllDrugConcentrations(patient* p, varray* out);

int initVESODrugDataBlock(vesodrugdatablock* block);
int deleteVESODrugDataBlock(vesodrugdatablock* block);

namespace com_zir {
namespace model {

int addAnetheticGasAgents(::patient* p);

} // namespace model
} // namespace com_zir
