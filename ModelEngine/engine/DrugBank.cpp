// Loading drug sets, the drug bank and the system drug layers.
//
// The bank is a resource array of 64 slots. Its elements are pointers to
// entries allocated one per set, so an entry (and the layer that patients
// point at) never moves and its text members are never copied as bytes.
// A set is named by kind, number and schema: the patient manager opens
// every scenario's set under number 0, so without the schema two schemas
// of one patient type would share whichever set was loaded first.
//
// A load that fails leaves nothing behind: the slot is released, so the
// next patient that needs the set loads it again.
#include "DrugBank.h"

#include "CSLog.h"
#include "DrugConfiguration.h"
#include "pk.h"

#include <cmath>
#include <cstring>

vesorcarray veso_drug_bank;
VESODrugLayer veso_system_drug[VESO_PATIENT_TYPES];

namespace {

const char* schemaText(const char* schema)
{
    return schema != nullptr ? schema : "";
}

drugbank_key keyOf(const druglayer_idinfo* id)
{
    return drugbank_key{id->id, id->owner, id->number, id->kind, id->schema.c_str()};
}

drugbank_entry* entryAt(vesorcarray* bank, int slot)
{
    auto** element = (drugbank_entry**)getVESOResource(bank, slot);
    return element != nullptr ? *element : nullptr;
}

// A drug whose central volume is 0 or no number would give every effect an
// infinite or NaN concentration. The gases never divide by it.
bool acceptDrug(const drugparameters* d)
{
    if (com_zir::model::getAAGasIndex(d->name) >= 0 || (d->pk.v1 != 0 && std::isfinite(d->pk.v1)))
        return true;
    VESO_LOG(ERROR) << "Drug refused, its central volume v1 is 0 or not finite: " << d->name;
    return false;
}

// The entry's tables may be set up or still zero.
void freeEntry(vesorcarray* bank, int slot, drugbank_entry* entry)
{
    deleteVESOSortedArray(&entry->users);
    destroyVESODrugLayer(&entry->layer);
    releaseVESOResource(bank, slot);
    delete entry;
}

} // namespace

int loadDrugFile(const drugpath* path, varray* out)
{
    if (path == nullptr || out == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (path->source != 0)
        return 0;
    if (path->schema.empty()) {
        VESO_LOG(ERROR) << "Schema name is empty.";
        return -1;
    }
    int before = getVArraySize(out);
    if (!com_zir::psql::loadDrugParameters(out, path->schema))
        return -1;
    for (int i = 0; i < getVArraySize(out);) {
        auto* d = (drugparameters*)getFromVArray(out, i);
        if (i >= before && !acceptDrug(d)) {
            removeFromVArray(out, i);
            continue;
        }
        com_zir::model::calculateDrugKn(&d->pk);
        i++;
    }
    return 0;
}

int initVESODrugBank(vesorcarray* bank)
{
    if (bank == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return initVESOResourceArray(bank, VESO_DRUG_BANK_SLOTS, 0, VESO_DRUG_BANK_SLOTS, sizeof(drugbank_key),
                                 sizeof(drugbank_entry*), sortDrugBankEntryIDInfo);
}

int destroyVESODrugBank(vesorcarray* bank)
{
    if (bank == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    int slots = getVESOResourceArraySize(bank);
    for (int slot = 0; slot < slots; slot++) {
        drugbank_entry* entry = entryAt(bank, slot);
        if (entry != nullptr)
            freeEntry(bank, slot, entry);
    }
    return destroyVESOResourceArray(bank);
}

int locateVESODrugBankDrugs(vesorcarray* bank, const druglayer_idinfo* key)
{
    if (bank == nullptr || key == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    drugbank_key k = keyOf(key);
    return locateVESOResource(bank, &k);
}

drugbank_entry* getVESODrugBankDrugs(vesorcarray* bank, const druglayer_idinfo* key)
{
    if (bank == nullptr || key == nullptr || bank->compare == nullptr)
        return nullptr;
    drugbank_key k = keyOf(key);
    return entryAt(bank, locateVESOResource(bank, &k));
}

int addVESODrugBankDrugs(vesorcarray* bank, const druglayer_idinfo* key)
{
    if (bank == nullptr || key == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (getVESODrugBankDrugs(bank, key) != nullptr)
        return 0;
    if (key->kind < 0 || key->kind >= VESO_PATIENT_TYPES)
        return -1;
    auto* entry = new drugbank_entry();
    entry->owner = key->owner;
    entry->number = key->number;
    entry->kind = key->kind;
    entry->schema = key->schema;
    drugbank_key k{-1, key->owner, key->number, key->kind, entry->schema.c_str()};
    int slot = acquireVESOResource(bank, &k);
    if (slot < 0) {
        delete entry;
        return -1;
    }
    setVESOResource(bank, slot, &entry);
    druglayer_idinfo identity = *key;
    identity.id = slot;
    drugpath path{entry->kind, entry->number, 0, entry->schema};
    bool ready = initVESOSortedArray(&entry->users, 8, 4, sizeof(int32_t), sortDrugBankEntryPatientInfo) == 0 &&
                 initVESODrugLayer(&entry->layer, VESO_DRUGLAYER_SYSTEM) == 0;
    if (ready) {
        entry->layer.id = identity;
        ready = loadDrugFile(&path, &entry->layer.drugs) == 0;
    }
    if (!ready) {
        freeEntry(bank, slot, entry);
        return -1;
    }
    entry->layer.count = getVArraySize(&entry->layer.drugs);
    entry->layer.id = identity;
    return 1;
}

int useVESODrugBankDrugs(vesorcarray* bank, const druglayer_idinfo* key, int* patientId)
{
    drugbank_entry* entry = getVESODrugBankDrugs(bank, key);
    if (entry == nullptr || patientId == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    int32_t id = *patientId;
    return addToVSortedArray(&entry->users, &id);
}

int unuseVESODrugBankDrugs(vesorcarray* bank, const druglayer_idinfo* key, int* patientId)
{
    drugbank_entry* entry = getVESODrugBankDrugs(bank, key);
    if (entry == nullptr || patientId == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    int32_t id = *patientId;
    return removeFromVSortedArray(&entry->users, &id);
}

int removeVESODrugBankDrugs(vesorcarray* bank, const druglayer_idinfo* key)
{
    if (bank == nullptr || key == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    drugbank_entry* entry = getVESODrugBankDrugs(bank, key);
    if (entry == nullptr)
        return 0;
    if (getVSortedArraySize(&entry->users) > 0)
        return -1;
    freeEntry(bank, locateVESODrugBankDrugs(bank, key), entry);
    return 0;
}

int depositDrugFile(const drugpath* path)
{
    if (path == nullptr || path->source != 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    druglayer_idinfo key{-1, -1, path->number, path->kind, path->schema};
    if (addVESODrugBankDrugs(&veso_drug_bank, &key) < 0)
        return -1;
    return locateVESODrugBankDrugs(&veso_drug_bank, &key);
}

int loadSystemsDrug(int kind, drugpath* path)
{
    if (kind < 0 || kind >= VESO_PATIENT_TYPES)
        return -1;
    VESODrugLayer* layer = &veso_system_drug[kind];
    // A layer filled before is rebuilt, not leaked.
    if (layer->drugs.data != nullptr)
        deleteVESOArray(&layer->drugs);
    if (initVESODrugLayer(layer, VESO_DRUGLAYER_SYSTEM) != 0)
        return -1;
    drugpath from = path != nullptr ? *path : drugpath{0, 0, 0, std::string()};
    from.kind = kind;
    from.number = -1;
    if (loadDrugFile(&from, &layer->drugs) == 0)
        layer->count = getVArraySize(&layer->drugs);
    return 0;
}

int sortDrugBankEntryIDInfo(const void* a, const void* b)
{
    auto* x = (const drugbank_key*)a;
    auto* y = (const drugbank_key*)b;
    if (x->kind != y->kind)
        return x->kind < y->kind ? -1 : 1;
    if (x->number != y->number)
        return x->number < y->number ? -1 : 1;
    return std::strcmp(schemaText(x->schema), schemaText(y->schema));
}

int sortDrugBankEntryPatientInfo(const void* a, const void* b)
{
    int32_t x = *(const int32_t*)a;
    int32_t y = *(const int32_t*)b;
    return x < y ? -1 : (x > y ? 1 : 0);
}
