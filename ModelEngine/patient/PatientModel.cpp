// Model shells: creation and release, binding to the working block, and
// the gathering of a model's inputs across models.
//
// The own inputs sub-block stands for the first entries of an index list,
// but the list may be shorter than the sub-block; the inputs buffer is
// sized by the list, so gathering copies at most count values of the
// sub-block and never writes past the list's end. Working and mirror
// values are read as relaxed atomic words because an instant write from
// another thread may land in them during a tick.
#include "PatientModel.h"

#include "CSLog.h"
#include "DataBlockAccess.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

using namespace com_zir::model;

namespace {

bool validType(int type)
{
    return type >= 0 && type < VESO_MODEL_TYPES;
}

// The sub-block of one kind of a type, or null when the type has none.
const vesodatablocksubinfo* subBlockOfKind(int type, int kind)
{
    int s = veso_datablock_subindex[type][kind];
    return s < 0 ? nullptr : &veso_datablock_subinfo[s];
}

void bindKind(model* shell, patient* p, int kind, float** values, pthread_rwlock_t** lock)
{
    int s = veso_datablock_subindex[shell->type][kind];
    if (s < 0 || veso_datablock_subinfo[s].length == 0) {
        *values = nullptr;
        *lock = nullptr;
        return;
    }
    *values = &p->working.value[veso_datablock_subinfo[s].first];
    *lock = &p->working.lock[s];
}

bool inRow(const veso_model_crossover_row& row, int type)
{
    return std::find(row.types, row.types + row.count, type) != row.types + row.count;
}

bool validGathering(model* shell, const uint32_t* indices, int count)
{
    if (shell == nullptr || indices == nullptr || count <= 0 || shell->patient == nullptr ||
        shell->inputs == nullptr || !validType(shell->type)) {
        VESO_WARN_INVALID();
        return false;
    }
    return true;
}

void gatherOwn(model* shell, const uint32_t* indices, int count)
{
    patient* p = shell->patient;
    const vesodatablocksubinfo* own = subBlockOfKind(shell->type, VESO_SUBBLOCK_INPUTS);
    int length = own != nullptr ? own->length : 0;
    int copied = std::min(length, count);
    for (int k = 0; k < copied; k++)
        storeSharedWord(shell->inputs[k], loadBlockValue(&p->working, own->first + k));
    const vesodatablocksubinfo& general = veso_datablock_subinfo[VESO_SUBBLOCK_GENERAL];
    for (int k = length; k < count; k++) {
        int index = (int)indices[k];
        if (index >= general.first && index < general.first + general.length)
            storeSharedWord(shell->inputs[k], loadBlockValue(&p->working, index));
    }
}

// Positions whose index lies in the source's outputs take the value at
// that index of values, which holds the sub-block starting at its first
// index.
void gatherFrom(model* shell, const uint32_t* indices, int count, const vesodatablocksubinfo& outputs,
                const float* values)
{
    for (int k = 0; k < count; k++) {
        int index = (int)indices[k];
        if (index >= outputs.first && index < outputs.first + outputs.length)
            storeSharedWord(shell->inputs[k], values[index - outputs.first]);
    }
}

// Another type's outputs straight from the mirror block.
int gatherOther(model* shell, const uint32_t* indices, int count, int from)
{
    if (!validType(from) || !inRow(veso_model_crossover[shell->type], from))
        return -1;
    const vesodatablocksubinfo* outputs = subBlockOfKind(from, VESO_SUBBLOCK_OUTPUTS);
    if (outputs == nullptr)
        return 0;
    const vesodatablock* mirror = &shell->patient->mirror;
    for (int k = 0; k < count; k++) {
        int index = (int)indices[k];
        if (index >= outputs->first && index < outputs->first + outputs->length)
            storeSharedWord(shell->inputs[k], loadBlockValue(mirror, index));
    }
    return 0;
}

// Another type's outputs through a copy of its whole sub-block.
int gatherOtherCopied(model* shell, const uint32_t* indices, int count, int from)
{
    if (!validType(from) || !inRow(veso_model_crossover[shell->type], from))
        return -1;
    const vesodatablocksubinfo* outputs = subBlockOfKind(from, VESO_SUBBLOCK_OUTPUTS);
    if (outputs == nullptr || outputs->length == 0)
        return 0;
    float* copy = (float*)std::malloc(sizeof(float) * outputs->length);
    if (copy == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    for (int i = 0; i < outputs->length; i++)
        copy[i] = loadBlockValue(&shell->patient->mirror, outputs->first + i);
    gatherFrom(shell, indices, count, *outputs, copy);
    std::free(copy);
    return 0;
}

// Own inputs, then every source of row in order.
int gatherRow(model* shell, const uint32_t* indices, int count, const veso_model_crossover_row& row,
              int (*other)(model*, const uint32_t*, int, int))
{
    if (!validGathering(shell, indices, count))
        return -1;
    gatherOwn(shell, indices, count);
    for (int i = 0; i < row.count; i++) {
        int from = row.types[i];
        if (from == shell->type)
            gatherOwn(shell, indices, count);
        else if (other(shell, indices, count, from) != 0)
            return -1;
    }
    return 0;
}

} // namespace

namespace com_zir {
namespace model {

model* createEmptyModel()
{
    model* shell = (model*)std::calloc(1, sizeof(model));
    if (shell != nullptr)
        shell->type = MODEL_NONE;
    return shell;
}

int destroyEmptyModel(model* shell)
{
    if (shell == nullptr)
        return 0;
    std::free(shell->inputs);
    std::free(shell);
    return 0;
}

} // namespace model
} // namespace com_zir

int initPatientModel(patient* p, ModelType type)
{
    if (p == nullptr || !validType(type) || p->models == nullptr || p->models[type] == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    model* shell = p->models[type];
    shell->patient = p;
    bindKind(shell, p, VESO_SUBBLOCK_OUTPUTS, &shell->outputs, &shell->outputslock);
    bindKind(shell, p, VESO_SUBBLOCK_STATES, &shell->states, &shell->stateslock);
    bindKind(shell, p, VESO_SUBBLOCK_PARAMETERS, &shell->parameters, &shell->parameterslock);
    return 0;
}

int setupModelData(model* shell, VESODataBlockSubType kind)
{
    if (shell == nullptr || shell->patient == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (!validType(shell->type))
        return -1;
    switch (kind) {
    case VESO_SUBBLOCK_OUTPUTS:
        bindKind(shell, shell->patient, kind, &shell->outputs, &shell->outputslock);
        return 0;
    case VESO_SUBBLOCK_STATES:
        bindKind(shell, shell->patient, kind, &shell->states, &shell->stateslock);
        return 0;
    case VESO_SUBBLOCK_PARAMETERS:
        bindKind(shell, shell->patient, kind, &shell->parameters, &shell->parameterslock);
        return 0;
    case VESO_SUBBLOCK_INPUTS:
        return 0;
    default:
        return -1;
    }
}

int getModelInputsFrom(model* shell, const uint32_t* indices, int count, ModelType from)
{
    if (!validGathering(shell, indices, count))
        return -1;
    if (from == shell->type) {
        gatherOwn(shell, indices, count);
        return 0;
    }
    return gatherOther(shell, indices, count, from);
}

int getModelForwardInputs(model* shell, const uint32_t* indices, int count)
{
    if (shell == nullptr || !validType(shell->type)) {
        VESO_WARN_INVALID();
        return -1;
    }
    return gatherRow(shell, indices, count, veso_model_forward_crossover[shell->type], gatherOther);
}

int dupModelInputs(model* shell, const uint32_t* indices, int count)
{
    if (shell == nullptr || !validType(shell->type)) {
        VESO_WARN_INVALID();
        return -1;
    }
    return gatherRow(shell, indices, count, veso_model_crossover[shell->type], gatherOtherCopied);
}
