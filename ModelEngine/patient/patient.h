// The run-time patient: its three data blocks of 1271 values, the flags and
// dirty marks of values written from outside, the division of a block into
// 97 sub-blocks by model type and kind, the 32-bit variable reference with
// which the rest of the server names a value, and the operations through
// which values cross between the models and the rest of the server.
//
// Other threads read and write the live block by references while the model
// thread runs, without a lock; every value, flag and dirty mark is therefore
// accessed as one relaxed atomic word (std::atomic_ref). A batch is not
// atomic as a whole.
#pragma once

#include "ModelTypes.h"
#include "VESOMisc.h"
#include "drug.h"

#include <pthread.h>
#include <cstdint>

struct vesoscheduler;

namespace com_zir {
namespace utils {
class Mutex;
}
namespace model {
struct model;
class ModelEngine;
} // namespace model
} // namespace com_zir

#define VESO_DATABLOCK_SIZE 1271     // values per block; index 0 is no variable
#define VESO_DATABLOCK_MAXINDEX 1270
#define VESO_SUBBLOCKS 97
#define VESO_SUBBLOCK_GENERAL 96     // the general inputs 1242 .. 1270
#define VESO_MODEL_BUFFER_SIZE 120   // floats per model scratch buffer
#define VESO_REFERENCE_NONE 0xFFFFFFFFu

#define VESO_FLAG_MODEL 0 // the models own the value
#define VESO_FLAG_ONCE 1  // set once from outside; the next publication takes it
#define VESO_FLAG_HELD 2  // held from outside; every publication takes it

#define VESO_PERIOD_MODEL 12000 // microseconds of simulated time
#define VESO_PERIOD_SLOW 120000

namespace com_zir {
namespace model {

struct vesodatablocksubinfo {
    int32_t first;  // index of the first value
    int32_t length; // 0 for a model without values of that kind
    int32_t owner;  // ModelType 0 .. 23, or MODEL_NONE
};

// 97 sub-blocks: 24k + t holds kind k (VESODataBlockSubType) of type t;
// 96 holds the general inputs. 58 shares 750 .. 758 with 57, and 62 and 63
// share 775 .. 831 with 61.
extern const vesodatablocksubinfo veso_datablock_subinfo[VESO_SUBBLOCKS];
// Per model type, the sub-blocks of its outputs, states, parameters and
// inputs; -1 where the type has none. Rows 25 and 26 name nothing.
extern const int32_t veso_datablock_subindex[MODEL_NONE + 1][4];

// (sub-block << 16) | index, the sub-block being the last in table order
// whose first index is not above the index; -1 outside 1 .. 1270.
uint32_t variableIndexToReference(int index);
int variableIndexToModelID(int index);
int getMaxDatablockBLOCKLength();

int subscribePublishModelVariable(const char* name, int* period);
int subscribePublishHybridVariable(const char* name, VESOModelDataAccessMode mode, int* period);

} // namespace model
} // namespace com_zir

struct vesodatablockindicator {
    int32_t flag[VESO_DATABLOCK_SIZE]; // VESO_FLAG_*; other non-zero values act as 1
    uint8_t dirty[VESO_SUBBLOCKS];     // 1 after an outside write into the sub-block
};

struct vesodatablock {
    float value[VESO_DATABLOCK_SIZE];
    pthread_rwlock_t lock[VESO_SUBBLOCKS];
    vesodatablockindicator* indicator; // only the live block has one
};

// Zero-filled storage, owned by whoever created it (patient creation); it
// owns everything it points to except the shared drug layers.
struct patient {
    VESOPatientType type;
    int32_t id;
    com_zir::model::model** models; // VESO_MODEL_TYPES slots, null until created
    VESODrugLayer* druglayers[VESO_DRUG_LAYERS];
    int32_t drugcount;
    varray drugindex;                         // drugindexentry, sorted by name
    varray drugconcentrations;                // DrugConcentration: what the server reads
    pthread_rwlock_t drugconcentrationslock;
    varray modeldrugdata;                     // DrugConcentration: what the PK model writes
    pthread_rwlock_t modeldrugdatalock;
    pthread_t modelthread;
    vesodatablock mirror;  // what a model sees of the other models
    vesodatablock working; // the models' own memory
    vesodatablock live;    // what the rest of the server reads and writes
    float modelbuffers[VESO_MODEL_TYPES][VESO_MODEL_BUFFER_SIZE];
    vesodatablockindicator indicator;
    pthread_t schedulerthread;
    vesoscheduler* scheduler;
    com_zir::model::ModelEngine* engine; // null until the patient is initialised
    uint8_t running;
    uint8_t resync; // set by a rewind: the next tick resynchronises every model
    com_zir::utils::Mutex* mutex; // held for every model tick
};

// A batch of the rest of the server. Entry i uses position positions[i]
// (or i without positions) into values and modes; a reference or position
// of -1 skips the entry. On a write, without modes every entry is written
// with flag 1, with modes an entry of mode 0 is skipped and the mode is the
// flag; on a read an entry whose mode is not 0 is skipped.
struct patient_model_x_arg {
    int32_t count;
    const uint32_t* references;
    const int32_t* positions;
    float* values;
    const int32_t* modes;
};

int getPatientType(patient* p);

int initVESODataBlock(vesodatablock* block);
int destroyVESODataBlock(vesodatablock* block);

int getPatientModelDataByReferences(patient* p, patient_model_x_arg* arg);
int getPatientModelDataByRefer(patient* p, int reference, float* value);
// Every value passes the outside-value gate (gateMEOutsideValue): held to
// the variable's client range and its limits for the patient's type, and
// the held value is written back into the caller's values. A value that is
// not finite, or a reference that is not the one its index has, is refused:
// its entry is skipped with a WARNING and the batch returns -1 after
// writing the other entries.
int setPatientModelDataByReferences(patient* p, patient_model_x_arg* arg);
int setPatientModelInstantDataByReferences(patient* p, patient_model_x_arg* arg);

int updateDataBlock(patient* p, int subBlock, float* buffer);
int syncForModel(patient* p, com_zir::model::ModelType type);
int syncForModelState(patient* p, com_zir::model::ModelType type);
int syncDrugConcentrationData(patient* p);
