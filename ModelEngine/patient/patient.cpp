// The patient's data blocks and the traffic between them.
//
// Three blocks of 1271 values: the live block, which the rest of the server
// reads and writes by variable references; the working block, the models'
// own memory; and the mirror block, where a model reads what the others
// published. An outside write lands in the live block with a flag (1 set
// once, 2 held) and marks its sub-block dirty. Before a model runs, its
// dirty input sub-block is copied from the live block into the working and
// mirror blocks; after it ran, its outputs are published into the live
// block except where a flag says the outside value wins, which is then
// copied into the mirror block instead (so other models see the override)
// while the model's own memory keeps its value.
//
// The live block is shared with other threads without a lock, so every
// value, flag and dirty mark is one relaxed atomic access. A mark or flag is
// stored with release order after its value and read with acquire order
// before it, so whoever sees the mark also sees the value. The sub-block
// write locks are taken only around the copy of a dirty sub-block.
#include "patient.h"

#include "DataBlockAccess.h"

#include "CSLog.h"
#include "DataIdentifier.h"
#include "VESOThread.h"

#include <algorithm>
#include <atomic>
#include <cstring>

using namespace com_zir::model;

namespace {

// Value by value, so that a reader on another thread never sees a torn word.
void copyToBuffer(const vesodatablock* from, int first, int length, float* buffer)
{
    for (int i = 0; i < length; i++)
        buffer[i] = loadBlockValue(from, first + i);
}

void copyFromBuffer(vesodatablock* to, int first, int length, const float* buffer)
{
    for (int i = 0; i < length; i++)
        storeBlockValue(to, first + i, buffer[i]);
}

void copyBetween(const vesodatablock* from, vesodatablock* to, int first, int length)
{
    for (int i = 0; i < length; i++)
        storeBlockValue(to, first + i, loadBlockValue(from, first + i));
}

bool isVariableIndex(int index)
{
    return index >= 1 && index <= VESO_DATABLOCK_MAXINDEX;
}

} // namespace

namespace com_zir {
namespace model {

// The last sub-block in table order whose first index is not above the
// index (the table's first indices never decrease).
int subBlockOfIndex(int index)
{
    if (!isVariableIndex(index))
        return -1;
    const vesodatablocksubinfo* end = veso_datablock_subinfo + VESO_SUBBLOCKS;
    const vesodatablocksubinfo* next =
        std::upper_bound(veso_datablock_subinfo, end, index,
                         [](int i, const vesodatablocksubinfo& s) { return i < s.first; });
    return (int)(next - veso_datablock_subinfo) - 1;
}

uint32_t variableIndexToReference(int index)
{
    if (!isVariableIndex(index))
        return VESO_REFERENCE_NONE;
    return ((uint32_t)subBlockOfIndex(index) << 16) | (uint32_t)index;
}

int variableIndexToModelID(int index)
{
    if (!isVariableIndex(index))
        return MODEL_NONE;
    int owner = veso_datablock_subinfo[subBlockOfIndex(index)].owner;
    return owner < 0 ? MODEL_NONE : owner;
}

int getMaxDatablockBLOCKLength()
{
    int longest = 0;
    for (int t = 0; t <= MODEL_GENERAL; t++) {
        for (int kind = 0; kind < 4; kind++) {
            int s = veso_datablock_subindex[t][kind];
            if (s >= 0)
                longest = std::max(longest, (int)veso_datablock_subinfo[s].length);
        }
    }
    return longest;
}

int subscribePublishModelVariable(const char* name, int* period)
{
    if (name == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    int index = meVariableNameToIndex(name);
    if (index == -1)
        return -1;
    if (period != nullptr)
        *period = variableIndexToModelID(index) < VESO_MODEL_TYPES ? VESO_PERIOD_MODEL : VESO_PERIOD_SLOW;
    return (int)variableIndexToReference(index);
}

int subscribePublishHybridVariable(const char* name, VESOModelDataAccessMode mode, int* period)
{
    if (name == nullptr || period == nullptr)
        return -1;
    int index = meVariableNameToIndex(name);
    if (index == -1)
        return -1;
    int owner = variableIndexToModelID(index);
    if (owner != MODEL_PGE && owner != MODEL_LCWM)
        return -1;
    if (mode == 0)
        *period = VESO_PERIOD_SLOW;
    else if (mode == 1)
        *period = VESO_PERIOD_MODEL;
    else
        return -1;
    return 0;
}

} // namespace model
} // namespace com_zir

int getPatientType(patient* p)
{
    return p == nullptr ? -1 : p->type;
}

int initVESODataBlock(vesodatablock* block)
{
    if (block == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    std::memset(block->value, 0, sizeof(block->value));
    if (block->indicator != nullptr)
        std::memset(block->indicator, 0, sizeof(*block->indicator));
    int rc = 0;
    for (int s = 0; s < VESO_SUBBLOCKS; s++) {
        rc = initDataLock(&block->lock[s]);
        if (rc != 0)
            break;
    }
    return rc;
}

int destroyVESODataBlock(vesodatablock* block)
{
    if (block == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    for (int s = 0; s < VESO_SUBBLOCKS; s++)
        destroyDataLock(&block->lock[s]);
    return 0;
}

static bool validBatch(patient* p, patient_model_x_arg* arg)
{
    if (p == nullptr || arg == nullptr || arg->references == nullptr || arg->values == nullptr || arg->count < 1) {
        VESO_WARN_INVALID();
        return false;
    }
    return true;
}

// The position of entry i into values and modes; negative skips the entry.
static int positionOf(const patient_model_x_arg* arg, int i)
{
    return arg->positions != nullptr ? arg->positions[i] : i;
}

int getPatientModelDataByReferences(patient* p, patient_model_x_arg* arg)
{
    if (!validBatch(p, arg))
        return -1;
    for (int i = 0; i < arg->count; i++) {
        uint32_t ref = arg->references[i];
        int position = positionOf(arg, i);
        if (ref == VESO_REFERENCE_NONE || position < 0)
            continue;
        if (arg->modes != nullptr && arg->modes[position] != 0)
            continue;
        int index = (int)(ref & 0xFFFF);
        if (index > VESO_DATABLOCK_MAXINDEX)
            continue;
        arg->values[position] = loadBlockValue(&p->live, index);
    }
    return 0;
}

int getPatientModelDataByRefer(patient* p, int reference, float* value)
{
    // An index beyond the block is refused like the other bad arguments
    // rather than reported as a successful read.
    if (p == nullptr || value == nullptr || (uint32_t)reference == VESO_REFERENCE_NONE ||
        ((uint32_t)reference & 0xFFFF) > VESO_DATABLOCK_MAXINDEX) {
        VESO_WARN_INVALID();
        return -1;
    }
    *value = loadBlockValue(&p->live, (int)((uint32_t)reference & 0xFFFF));
    return 0;
}

// The one write routine behind both set operations: into block, and with
// an indicator also the flag and the dirty mark. Every value passes the
// outside-value gate (held to its client range and catalogue limits).
// Returns the number of entries refused for a reference that is not the one
// of its index (its high half would otherwise pick an arbitrary dirty mark)
// or for a value that is not finite; such a variable keeps its last good
// value.
static int writeByReferences(patient* p, patient_model_x_arg* arg, vesodatablock* block,
                             vesodatablockindicator* indicator)
{
    int refused = 0;
    for (int i = 0; i < arg->count; i++) {
        uint32_t ref = arg->references[i];
        int position = positionOf(arg, i);
        if (ref == VESO_REFERENCE_NONE || position < 0)
            continue;
        int index = (int)(ref & 0xFFFF);
        if (index > VESO_DATABLOCK_MAXINDEX)
            continue;
        if (arg->modes != nullptr && arg->modes[position] == 0)
            continue;
        float value = arg->values[position];
        if (ref != variableIndexToReference(index) || gateMEOutsideValue(p->type, index, &value) != 0) {
            refused++;
            continue;
        }
        int32_t flag = arg->modes != nullptr ? arg->modes[position] : VESO_FLAG_ONCE;
        arg->values[position] = value;
        storeBlockValue(block, index, value);
        if (indicator != nullptr) {
            blockFlagOf(indicator, index).store(flag, std::memory_order_release);
            blockDirtyOf(indicator, (int)(ref >> 16)).store(1, std::memory_order_release);
        }
    }
    return refused;
}

static int refusedResult(int refused)
{
    if (refused == 0)
        return 0;
    VESO_WARN_INVALID();
    return -1;
}

int setPatientModelDataByReferences(patient* p, patient_model_x_arg* arg)
{
    if (!validBatch(p, arg))
        return -1;
    return refusedResult(writeByReferences(p, arg, &p->live, p->live.indicator));
}

int setPatientModelInstantDataByReferences(patient* p, patient_model_x_arg* arg)
{
    if (!validBatch(p, arg))
        return -1;
    int refused = writeByReferences(p, arg, &p->live, p->live.indicator);
    writeByReferences(p, arg, &p->working, nullptr);
    writeByReferences(p, arg, &p->mirror, nullptr);
    return refusedResult(refused);
}

int updateDataBlock(patient* p, int subBlock, float* buffer)
{
    if (p == nullptr || buffer == nullptr || subBlock < 0 || subBlock >= VESO_SUBBLOCKS) {
        VESO_WARN_INVALID();
        return -1;
    }
    vesodatablockindicator* indicator = p->live.indicator;
    if (indicator == nullptr)
        return -1;
    if (blockDirtyOf(indicator, subBlock).load(std::memory_order_acquire) == 0)
        return 0;
    const vesodatablocksubinfo& s = veso_datablock_subinfo[subBlock];
    lockForWrite(&p->live.lock[subBlock]);
    // The mark is cleared before the copy, and with acquire order: a write
    // whose mark was cleared here is seen by the copy, and one that lands
    // later marks the sub-block again for the next tick. Nothing is lost.
    blockDirtyOf(indicator, subBlock).exchange(0, std::memory_order_acq_rel);
    copyToBuffer(&p->live, s.first, s.length, buffer);
    unlockFromWrite(&p->live.lock[subBlock]);
    copyFromBuffer(&p->mirror, s.first, s.length, buffer);
    copyFromBuffer(&p->working, s.first, s.length, buffer);
    return 0;
}

static bool validModel(patient* p, ModelType type)
{
    if (p == nullptr || type < 0 || type >= VESO_MODEL_TYPES || p->models == nullptr || p->models[type] == nullptr) {
        VESO_WARN_INVALID();
        return false;
    }
    return true;
}

int syncForModel(patient* p, ModelType type)
{
    if (!validModel(p, type))
        return -1;
    int outputs = veso_datablock_subindex[type][VESO_SUBBLOCK_OUTPUTS];
    if (outputs >= 0) {
        const vesodatablocksubinfo& s = veso_datablock_subinfo[outputs];
        float* buffer = p->modelbuffers[type];
        copyToBuffer(&p->working, s.first, s.length, buffer);
        vesodatablockindicator* indicator = p->live.indicator;
        if (indicator == nullptr) {
            copyFromBuffer(&p->live, s.first, s.length, buffer);
        } else {
            for (int i = 0; i < s.length; i++) {
                int v = s.first + i;
                std::atomic_ref<int32_t> flag = blockFlagOf(indicator, v);
                int32_t f = flag.load(std::memory_order_acquire);
                if (f == VESO_FLAG_MODEL) {
                    storeBlockValue(&p->live, v, buffer[i]);
                } else {
                    buffer[i] = loadBlockValue(&p->live, v);
                    if (f != VESO_FLAG_HELD)
                        flag.store(VESO_FLAG_MODEL, std::memory_order_relaxed);
                }
            }
        }
        copyFromBuffer(&p->mirror, s.first, s.length, buffer);
    }
    syncForModelState(p, type);
    if (type == MODEL_PK)
        syncDrugConcentrationData(p);
    return 0;
}

int syncForModelState(patient* p, ModelType type)
{
    if (!validModel(p, type))
        return -1;
    int states = veso_datablock_subindex[type][VESO_SUBBLOCK_STATES];
    if (states < 0)
        return 0;
    const vesodatablocksubinfo& s = veso_datablock_subinfo[states];
    copyBetween(&p->working, &p->live, s.first, s.length);
    copyBetween(&p->working, &p->mirror, s.first, s.length);
    return 0;
}

// Lock order: the model drug data's lock before the published table's.
int syncDrugConcentrationData(patient* p)
{
    if (p == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    lockForRead(&p->modeldrugdatalock);
    lockForWrite(&p->drugconcentrationslock);
    int rc = resetVArray(&p->drugconcentrations);
    int count = getVArraySize(&p->modeldrugdata);
    for (int i = 0; i < count; i++)
        rc |= addToVArray(&p->drugconcentrations, -1, getFromVArray(&p->modeldrugdata, i));
    unlockFromWrite(&p->drugconcentrationslock);
    unlockFromRead(&p->modeldrugdatalock);
    return rc;
}
