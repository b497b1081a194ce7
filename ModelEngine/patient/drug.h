// Drug records shared by the physiology engine's drug code and the drug
// configuration reader of the database layer: one drug's pharmacokinetic
// and pharmacodynamic parameters, the drug layers that hold them, the drug
// reference that names one drug of one layer, the entry of a patient's drug
// index and the record of one drug's concentrations. They never cross a
// wire or a file as raw bytes, but whole records are copied by element size
// between the drug bank, the layers, the patient and its callers, so the
// layouts of those made of fixed-width fields are pinned below on every
// target, the 32-bit ARM one included.
#pragma once

#include "VESOMisc.h"

#include <pthread.h>
#include <cstddef>
#include <cstdint>
#include <string>

#define VESO_DRUG_NAME_SIZE 32 // at most 31 characters and the terminator

struct drugpkpara {
    char name[VESO_DRUG_NAME_SIZE];
    int32_t unitfactor; // 1 or 1000: factor of the drug's display unit
    float lambda1;      // rate constants of the three compartments, per minute
    float lambda2;
    float lambda3;
    float a1;           // weights of compartments 1 and 2; the third's is 1 - a1 - a2
    float a2;
    float v1;           // volume of the central compartment
    float keo;          // effect-site rate constant per minute
    float tpeak;        // minutes from a unit bolus to the effect-site peak (computed)
    float kn;           // effect-site concentration to normalised effect (computed)
};
static_assert(sizeof(drugpkpara) == 72 && offsetof(drugpkpara, unitfactor) == 32 &&
                  offsetof(drugpkpara, lambda1) == 36 && offsetof(drugpkpara, v1) == 56 &&
                  offsetof(drugpkpara, kn) == 68,
              "drugpkpara: name[32], unitfactor, then nine floats");

struct drugpdpara {
    char name[VESO_DRUG_NAME_SIZE];
    float alpha[8]; // weights on the eight effect channels
    float betacardiac;
    float betarespiratory;
    float edmin;    // normalised effect at which the drug begins to act
    float edmax;    // level at which its action saturates
};
static_assert(sizeof(drugpdpara) == 80 && offsetof(drugpdpara, alpha) == 32 &&
                  offsetof(drugpdpara, betacardiac) == 64 && offsetof(drugpdpara, edmax) == 76,
              "drugpdpara: name[32], alpha[8], then four floats");

struct drugparameters {
    char name[VESO_DRUG_NAME_SIZE];
    drugpkpara pk;
    drugpdpara pd;
};
static_assert(sizeof(drugparameters) == 184 && offsetof(drugparameters, pk) == 32 &&
                  offsetof(drugparameters, pd) == 104,
              "drugparameters: name[32], pk, pd");

// A drug reference: the layer in the top 4 bits, the drug's index in that
// layer's table in the low 28 bits.
#define VESO_DRUG_REFERENCE_NONE 0x7fffffffu
#define VESO_DRUG_INDEX_MASK 0x0fffffffu
#define VESO_DRUG_LAYERS 5

enum VESODrugLayerID : int32_t {
    VESO_DRUGLAYER_SYSTEM = 0,  // system drugs of the patient's type
    VESO_DRUGLAYER_CUSTOM = 1,  // custom system drug set lent by the drug bank
    VESO_DRUGLAYER_PROFILE = 2, // profile drug set of the scenario
    VESO_DRUGLAYER_PATIENT = 3, // drugs loaded into the patient directly
    VESO_DRUGLAYER_ACTIVE = 4,  // active drugs added one by one
};

extern const int veso_druglayer_init_size[VESO_DRUG_LAYERS];
extern const int veso_druglayer_step_size[VESO_DRUG_LAYERS];

// The identity of a drug set, and the key of the drug bank.
struct druglayer_idinfo {
    int32_t id;     // bank slot holding the set; -1 when none
    int32_t owner;  // -1 when not used
    int32_t number; // the drug set's number
    int32_t kind;   // the patient type the set belongs to
    std::string schema;
};

// Where a drug set is loaded from.
struct drugpath {
    int32_t kind;   // patient type 0 .. 3; 0x7fffffff: the patient's own
    int32_t number;
    int32_t source; // 0: the scenario database; anything else loads nothing
    std::string schema;
};

struct VESODrugLayer {
    druglayer_idinfo id;
    int32_t count; // drug records, refreshed after a load
    varray drugs;  // drugparameters
};

// An entry of a patient's drug index, which is kept sorted by name.
struct drugindexentry {
    char name[VESO_DRUG_NAME_SIZE];
    uint32_t reference; // the drug reference in force
    int32_t layerIndex[VESO_DRUG_LAYERS]; // -1 where the layer lacks the drug
};
// The patient manager takes the leading bytes of each entry: the name first.
static_assert(sizeof(drugindexentry) == 56 && offsetof(drugindexentry, name) == 0 &&
                  offsetof(drugindexentry, reference) == 32 && offsetof(drugindexentry, layerIndex) == 36,
              "drug index entries: name[32], reference, layerIndex[5]");

enum VESODrugConcentrationType : int32_t {
    VESO_CONCENTRATION_EFFECTSITE = 0, // effect-site concentration x unitfactor
    VESO_CONCENTRATION_PLASMA = 1,     // plasma concentration x unitfactor
    VESO_CONCENTRATION_EFFECTSCALED = 2, // normalised effect x unitfactor
    VESO_CONCENTRATION_EFFECT = 3, // normalised effect; a gas: arterial pressure / 7.6
};

#define VESO_CONCENTRATION_TYPES 4

struct DrugConcentration {
    int32_t reference; // the drug reference
    char name[VESO_DRUG_NAME_SIZE];
    float concentration[VESO_CONCENTRATION_TYPES];
};
static_assert(sizeof(DrugConcentration) == 52 && offsetof(DrugConcentration, name) == 4 &&
                  offsetof(DrugConcentration, concentration) == 36,
              "DrugConcentration: reference, name[32], concentration[4]");

// A patient's concentration table and the lock that guards it (null: none).
struct ModelDrugDataBlock {
    varray* concentrations;
    pthread_rwlock_t* lock;
};

int createDrugLayerReference(uint32_t* ref, VESODrugLayerID layer, int index);
// Among layers 0 .. 3 the highest layer holding a drug wins, and any of
// them takes over from an active drug; an active drug never takes over.
int overlayDrugLayerReference(uint32_t* ref, VESODrugLayerID layer, int index);
int translateDrugLayerReference(uint32_t ref, VESODrugLayerID* layer, int* index);
drugparameters* getDrugParameter(VESODrugLayer** layers, uint32_t ref);

int initVESODrugLayer(VESODrugLayer* layer, VESODrugLayerID id);
int destroyVESODrugLayer(VESODrugLayer* layer);

int findDrugIndex(varray* index, const char* name, int* pos);
drugindexentry* locateDrugIndex(varray* index, const char* name);
DrugConcentration* locateDrugConcentration(varray* concentrations, const char* name);
int getDrugConcentration(ModelDrugDataBlock* block, const char* name, float* out);

int sortDrugIndexName(const void* a, const void* b);
