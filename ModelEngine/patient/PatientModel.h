// The model shell: the plain record beside each model object of a patient,
// kept in the patient's slot of its model type. It points into the
// patient's working block at the model's outputs, states and parameters
// and carries an inputs buffer that gathering fills from the model's own
// input sub-block, the general inputs and the outputs of the model types
// it may read (the crossover tables), taken from the mirror block.
// Gathering runs on the model thread during a tick and takes no lock.
#pragma once

#include "ModelTypes.h"
#include "patient.h"

#include <pthread.h>
#include <cstdint>

#define VESO_MODEL_NAME_SIZE 64 // at most 63 characters and the terminator
#define VESO_CROSSOVER_MAX 8    // source types per crossover row

namespace com_zir {
namespace model {

class BaseModel;

// Allocated zero-filled; owns its inputs buffer.
struct model {
    ModelType type; // MODEL_NONE until set
    char name[VESO_MODEL_NAME_SIZE];
    float* inputs;                     // null until its user allocates it
    float* outputs;                    // null when the sub-block is empty
    pthread_rwlock_t* outputslock;
    float* parameters;
    pthread_rwlock_t* parameterslock;
    float* states;
    pthread_rwlock_t* stateslock;
    BaseModel* basemodel;              // the engine model the shell belongs to
    ::patient* patient;
    void (*run)(void* shell);          // per-drug shells of the PK model only
};

struct veso_model_crossover_row {
    int32_t count;
    int32_t types[VESO_CROSSOVER_MAX];
};

// Per model type: whose outputs it may read, and the part of those it reads
// when gathering its forward inputs.
extern const veso_model_crossover_row veso_model_crossover[VESO_MODEL_TYPES];
extern const veso_model_crossover_row veso_model_forward_crossover[VESO_MODEL_TYPES];

model* createEmptyModel();
int destroyEmptyModel(model* shell);

} // namespace model
} // namespace com_zir

int initPatientModel(patient* p, com_zir::model::ModelType type);
int setupModelData(com_zir::model::model* shell, com_zir::model::VESODataBlockSubType kind);

// Gathering into shell->inputs along count variable indices. The first
// entries stand for the model's own input sub-block; later ones name general
// inputs or outputs of other types. The buffer must hold count floats:
// gathering never writes beyond position count - 1.
int getModelInputsFrom(com_zir::model::model* shell, const uint32_t* indices, int count,
                       com_zir::model::ModelType from);
int getModelForwardInputs(com_zir::model::model* shell, const uint32_t* indices, int count);
int dupModelInputs(com_zir::model::model* shell, const uint32_t* indices, int count);
