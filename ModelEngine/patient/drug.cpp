// Pure operations on the drug records: building, overlaying and splitting
// drug references, finding a drug's parameters through a reference,
// initialising and destroying a drug layer, and the searches of a patient's
// drug index and concentration table. None of them holds a lock except the
// concentration read, which takes the table's read lock when it has one.
#include "drug.h"

#include "CSLog.h"
#include "VESOThread.h"

#include <cstring>

const int veso_druglayer_init_size[VESO_DRUG_LAYERS] = {128, 128, 16, 16, 16};
const int veso_druglayer_step_size[VESO_DRUG_LAYERS] = {32, 32, 8, 8, 8};

// Layer parts 0 .. 5 are accepted by the reference operations.
#define VESO_DRUG_LAYER_PART_MAX 5

static uint32_t makeReference(int layer, int index)
{
    return ((uint32_t)layer << 28) + (uint32_t)index;
}

int createDrugLayerReference(uint32_t* ref, VESODrugLayerID layer, int index)
{
    // A layer above 15 or an index above 28 bits would not survive the
    // packing and would name another drug.
    if (ref == nullptr || layer < 0 || layer > 15 || index < 0 || (uint32_t)index > VESO_DRUG_INDEX_MASK) {
        VESO_WARN_INVALID();
        return -1;
    }
    *ref = makeReference(layer, index);
    return 0;
}

int overlayDrugLayerReference(uint32_t* ref, VESODrugLayerID layer, int index)
{
    if (ref == nullptr || layer < 0 || layer >= VESO_DRUG_LAYERS || index < 0 ||
        (uint32_t)index > VESO_DRUG_INDEX_MASK) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (layer == VESO_DRUGLAYER_ACTIVE)
        return 0;
    uint32_t held = *ref >> 28;
    if (held > VESO_DRUG_LAYER_PART_MAX)
        return -1;
    if (held < (uint32_t)layer || held == VESO_DRUGLAYER_ACTIVE)
        *ref = makeReference(layer, index);
    return 0;
}

int translateDrugLayerReference(uint32_t ref, VESODrugLayerID* layer, int* index)
{
    uint32_t part = ref >> 28;
    if (part > VESO_DRUG_LAYER_PART_MAX)
        return -1;
    if (layer != nullptr)
        *layer = (VESODrugLayerID)part;
    if (index != nullptr)
        *index = (int)(ref & VESO_DRUG_INDEX_MASK);
    return 0;
}

drugparameters* getDrugParameter(VESODrugLayer** layers, uint32_t ref)
{
    uint32_t part = ref >> 28;
    if (layers == nullptr || part >= VESO_DRUG_LAYERS)
        return nullptr;
    VESODrugLayer* layer = layers[part];
    int index = (int)(ref & VESO_DRUG_INDEX_MASK);
    if (layer == nullptr || index >= layer->count)
        return nullptr;
    return (drugparameters*)getFromVArray(&layer->drugs, index);
}

static void clearIdentity(druglayer_idinfo* id)
{
    id->id = -1;
    id->owner = -1;
    id->number = -1;
    id->kind = -1;
}

int initVESODrugLayer(VESODrugLayer* layer, VESODrugLayerID id)
{
    if (layer == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (id < 0 || id >= VESO_DRUG_LAYERS)
        return -1;
    layer->count = 0;
    clearIdentity(&layer->id);
    layer->id.schema.clear();
    return initVESOArray(&layer->drugs, veso_druglayer_init_size[id], veso_druglayer_step_size[id],
                         sizeof(drugparameters));
}

int destroyVESODrugLayer(VESODrugLayer* layer)
{
    if (layer == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    int rc = deleteVESOArray(&layer->drugs);
    layer->count = 0;
    clearIdentity(&layer->id);
    return rc;
}

int sortDrugIndexName(const void* a, const void* b)
{
    return std::strcmp(((const drugindexentry*)a)->name, ((const drugindexentry*)b)->name);
}

// The searches take the name itself as the key.
static int compareNameWithIndexEntry(const void* key, const void* element)
{
    return std::strcmp((const char*)key, ((const drugindexentry*)element)->name);
}

int findDrugIndex(varray* index, const char* name, int* pos)
{
    if (index == nullptr || name == nullptr || pos == nullptr || index->data == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // bsearchfind gives the position of a match, or blocate's insertion
    // position (after equal keys; -1 when none can be found).
    return bsearchfind(name, index->data, index->count, index->elementSize, pos, compareNameWithIndexEntry);
}

drugindexentry* locateDrugIndex(varray* index, const char* name)
{
    if (index == nullptr || name == nullptr || index->data == nullptr) {
        VESO_WARN_INVALID();
        return nullptr;
    }
    int position = -1;
    if (bsearchonly(name, index->data, index->count, index->elementSize, &position, compareNameWithIndexEntry) != 0)
        return nullptr;
    return (drugindexentry*)getFromVArray(index, position);
}

DrugConcentration* locateDrugConcentration(varray* concentrations, const char* name)
{
    if (concentrations == nullptr || name == nullptr) {
        VESO_WARN_INVALID();
        return nullptr;
    }
    int count = getVArraySize(concentrations);
    for (int i = 0; i < count; i++) {
        auto* c = (DrugConcentration*)getFromVArray(concentrations, i);
        if (c != nullptr && std::strcmp(c->name, name) == 0)
            return c;
    }
    return nullptr;
}

int getDrugConcentration(ModelDrugDataBlock* block, const char* name, float* out)
{
    if (block == nullptr || name == nullptr || block->concentrations == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (block->lock != nullptr)
        lockForRead(block->lock);
    DrugConcentration* c = locateDrugConcentration(block->concentrations, name);
    float value = c != nullptr ? c->concentration[VESO_CONCENTRATION_EFFECT] : 0.0f;
    if (block->lock != nullptr)
        unlockFromRead(block->lock);
    if (out != nullptr)
        *out = value;
    return c != nullptr ? 0 : -1;
}
