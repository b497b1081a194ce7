// A patient's drug layers, its drug index and its drug interface.
//
// Adding a layer's drugs walks the new records: a name new to the index
// gets an entry naming this layer; a known name lets this layer's record
// take over the reference by the layer rules of the drug references,
// unless the PK model is using the drug under the reference in force (its
// record in the model drug data carries that reference), in which case the
// running definition stays. The owned layers (2 to 4) are C++ records
// made with new, since a layer holds its schema name as text.
#include "PatientDrugs.h"

#include "CSLog.h"
#include "DataBlockAccess.h"
#include "DrugBank.h"
#include "PKModel.h"
#include "PatientDrugLookup.h"
#include "PatientModel.h"
#include "VESOThread.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Resolves drug names to definitions for one patient and passes administrations on to the PK
// model. Every way of filling a layer ends in _addDrugForPatient, which needs the layer's slot
// filled beforehand and updates the name index. System and custom layers point at sets shared
// through the drug bank and are marked as used by the patient; the other layers hold the patient's
// own copies. Calls by name go from the index to the reference in force, then to its parameters,
// and from there to the PK shell. The constant here is the path kind that
// setPatientCustomSystemDrug replaces with the patient's type.
constexpr uint32_t KIND_OF_PATIENT = 0x7fffffffu;

// A vasopressin concentration is published in units.
constexpr float VASOPRESSIN_UNITS = 40.0f;

// The set of the bank under key, loading it when the bank lacks it.
drugbank_entry* bankSet(const druglayer_idinfo& key)
{
    // Looks up, loads on a miss, then looks up again, because the load returns a status and not
    // the entry. Null means the set could not be loaded, and callers must check for it.
    drugbank_entry* entry = getVESODrugBankDrugs(&veso_drug_bank, &key);
    if (entry == nullptr && addVESODrugBankDrugs(&veso_drug_bank, &key) == 1)
        entry = getVESODrugBankDrugs(&veso_drug_bank, &key);
    return entry;
}

// A new owned layer, or null.
VESODrugLayer* newLayer(VESODrugLayerID id)
{
    auto* layer = new VESODrugLayer();
    if (initVESODrugLayer(layer, id) != 0) {
        delete layer;
        return nullptr;
    }
    return layer;
}

// The index in the patient's own layer that holds d: the drug's record
// there is overwritten, else d is appended. -1 when the append fails.
int copyIntoLayer(VESODrugLayer* layer, int held, const drugparameters* d)
{
    // A failed overwrite falls through to the append.
    if (held >= 0 && setToVArray(&layer->drugs, held, d) == 0)
        return held;
    if (addToVArray(&layer->drugs, -1, d) != 0)
        return -1;
    // count mirrors the array's size and must follow each append; the new record is the last one,
    // so a size of 5 gives index 4.
    layer->count = getVArraySize(&layer->drugs);
    return layer->count - 1;
}

// Whether the PK model runs the drug of entry under its reference in force.
bool inUse(patient* p, const drugindexentry* entry)
{
    // Only the return code matters; the concentration itself is not wanted.
    float unused = 0;
    return getPatientModelDrugConcentration(p, entry->name, VESO_CONCENTRATION_EFFECTSITE, &unused) == 0;
}

// With copy the records are duplicated into the patient's layer, so drugs may be temporary.
// Without it position i is taken as the layer's index, so drugs must be the target layer's own
// records from the first one on. A record that cannot be placed is skipped and the others still go
// in.
int _addDrugForPatient(patient* p, int layer, drugparameters* drugs, int count, bool copy)
{
    if (p == nullptr || drugs == nullptr || count < 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    // An empty batch succeeds before the layer is looked at, but a null drugs pointer is refused
    // even with a count of 0.
    if (count == 0) {
        VESO_LOG(INFO) << "No drug configuration to load";
        return 0;
    }
    if (layer < 0 || layer >= VESO_DRUG_LAYERS)
        return -1;
    VESODrugLayer* target = p->druglayers[layer];
    if (target == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    for (int i = 0; i < count; i++) {
        drugparameters* d = &drugs[i];
        int pos = -1;
        // For a known name pos is its entry; for a new one it is the place where the entry is
        // inserted below.
        bool known = findDrugIndex(&p->drugindex, d->name, &pos) == 0;
        if (pos < 0)
            continue;
        if (known) {
            auto* e = (drugindexentry*)getFromVArray(&p->drugindex, pos);
            // Skipping comes before the copy, because overwriting the layer's record would change
            // the parameters under a running drug.
            if (inUse(p, e))
                continue;
            // Passing the index already held in this layer makes a repeated name overwrite its
            // record, so the layer doesn't grow with each reload.
            int index = copy ? copyIntoLayer(target, e->layerIndex[layer], d) : i;
            if (index < 0)
                continue;
            // The index is noted even if the layer rules leave the reference with another layer.
            e->layerIndex[layer] = index;
            overlayDrugLayerReference(&e->reference, (VESODrugLayerID)layer, index);
            continue;
        }
        int index = copy ? copyIntoLayer(target, -1, d) : i;
        if (index < 0)
            continue;
        drugindexentry e;
        std::memset(&e, 0, sizeof(e));
        // -1 marks a layer without this drug; the 0 left by memset would name its first record.
        for (int& l : e.layerIndex)
            l = -1;
        e.layerIndex[layer] = index;
        std::memcpy(e.name, d->name, VESO_DRUG_NAME_SIZE);
        // The copy takes the full field, so the last byte is forced to zero to keep the name a
        // terminated string.
        e.name[VESO_DRUG_NAME_SIZE - 1] = '\0';
        createDrugLayerReference(&e.reference, (VESODrugLayerID)layer, index);
        addToVArray(&p->drugindex, pos, &e);
    }
    p->drugcount = getVArraySize(&p->drugindex);
    // Runs once, after the whole batch, when the references are settled. Its result does not
    // affect the return value.
    com_zir::model::validateAllDrugAdminister(com_zir::model::pkShellOf(p));
    return 0;
}

drugparameters* layerRecords(VESODrugLayer* layer)
{
    return (drugparameters*)layer->drugs.data;
}

// The drug's reference and parameters in force, with the warning when
// either is missing.
drugparameters* parametersInForce(patient* p, const char* name, uint32_t* ref)
{
    // Null covers a missing patient or name, an unknown drug and a reference without parameters
    // alike, so callers test only the pointer. ref is to be used only when the result is not null.
    drugparameters* d = nullptr;
    if (p != nullptr && name != nullptr && getPatientDrugReference(p, name, ref) == 0)
        d = getPatientDrugParameter(p, *ref);
    if (d == nullptr)
        VESO_WARN_INVALID();
    return d;
}

} // namespace

// The profile can be set only while its slot is empty; a second call is refused until
// releasePatientDrugLayers has cleared it.
int setPatientProfileDrug(patient* p, drugpath* path, const std::string& schema)
{
    if (p == nullptr || path == nullptr || path->number < 0 || p->druglayers[VESO_DRUGLAYER_PROFILE] != nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    VESODrugLayer* layer = newLayer(VESO_DRUGLAYER_PROFILE);
    if (layer == nullptr)
        return -1;
    // The slot is filled first because _addDrugForPatient refuses a layer that is null.
    p->druglayers[VESO_DRUGLAYER_PROFILE] = layer;
    druglayer_idinfo key{-1, -1, path->number, path->kind, schema};
    drugbank_entry* set = bankSet(key);
    if (set == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // The records are copied, so the patient can change them without touching the bank's set, and
    // the set is not marked as used.
    return _addDrugForPatient(p, VESO_DRUGLAYER_PROFILE, layerRecords(&set->layer), set->layer.count, true);
}

int setPatientCustomSystemDrug(patient* p, drugpath* path)
{
    if (p == nullptr || path == nullptr || path->number < 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    // A path kind of 0x7fffffff on a patient of type 1 looks up kind 1; other kinds are taken as
    // given.
    int kind = (uint32_t)path->kind == KIND_OF_PATIENT ? (int)p->type : path->kind;
    druglayer_idinfo key{-1, -1, path->number, kind, std::string()};
    drugbank_entry* set = bankSet(key);
    if (set == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // The use of the old set is given up while the slot still points to it, since its id is read
    // from there.
    if (p->druglayers[VESO_DRUGLAYER_CUSTOM] != nullptr)
        unuseVESODrugBankDrugs(&veso_drug_bank, &p->druglayers[VESO_DRUGLAYER_CUSTOM]->id, &p->id);
    p->druglayers[VESO_DRUGLAYER_CUSTOM] = &set->layer;
    // No copy is made: the slot points at the bank's own layer, so index i in the set is index i
    // in the layer.
    int rc = _addDrugForPatient(p, VESO_DRUGLAYER_CUSTOM, layerRecords(&set->layer), set->layer.count, false);
    if (rc != 0)
        return rc;
    useVESODrugBankDrugs(&veso_drug_bank, &set->layer.id, &p->id);
    // On success the caller gets the result of this lookup, not a plain 0.
    return locateVESODrugBankDrugs(&veso_drug_bank, &set->layer.id);
}

// Points the patient's system or custom slot at a shared layer, which stays outside the patient's
// ownership and must outlive its use here. The patient counts as a user only after the drugs were
// added.
int syncDrugLayerForPatient(patient* p, VESODrugLayerID layer, VESODrugLayer* shared)
{
    if (p == nullptr || shared == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (layer != VESO_DRUGLAYER_SYSTEM && layer != VESO_DRUGLAYER_CUSTOM)
        return -1;
    if (p->druglayers[layer] != nullptr)
        unuseVESODrugBankDrugs(&veso_drug_bank, &p->druglayers[layer]->id, &p->id);
    p->druglayers[layer] = shared;
    int rc = _addDrugForPatient(p, layer, layerRecords(shared), shared->count, false);
    if (rc == 0)
        useVESODrugBankDrugs(&veso_drug_bank, &shared->id, &p->id);
    return rc;
}

// Takes the owned layers only and copies the records, so the caller keeps its array. The layer
// must already exist, unless count is 0.
int addDrugForPatient(patient* p, VESODrugLayerID layer, drugparameters* drugs, int count)
{
    if (layer < VESO_DRUGLAYER_PROFILE || layer > VESO_DRUGLAYER_ACTIVE)
        return -1;
    return _addDrugForPatient(p, layer, drugs, count, true);
}

// Re-indexes a shared layer without copying: drugs must start at that layer's first record,
// because the position in the array becomes the index in the reference.
int syncDrugForPatient(patient* p, VESODrugLayerID layer, drugparameters* drugs, int count)
{
    if (layer != VESO_DRUGLAYER_SYSTEM && layer != VESO_DRUGLAYER_CUSTOM)
        return -1;
    return _addDrugForPatient(p, layer, drugs, count, false);
}

int addPatientActiveDrug(patient* p, drugparameters* drugs, int count)
{
    if (p == nullptr || drugs == nullptr || count < 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    // Works on the caller's records, which are changed by it, and comes before the copy so that
    // the layer's records carry the result. The calls by name further down test kn before they
    // reach the PK model.
    for (int i = 0; i < count; i++)
        com_zir::model::calculateDrugKn(&drugs[i].pk);
    // The active layer is made on first use and reused by later calls.
    if (p->druglayers[VESO_DRUGLAYER_ACTIVE] == nullptr) {
        VESODrugLayer* layer = newLayer(VESO_DRUGLAYER_ACTIVE);
        if (layer == nullptr) {
            VESO_WARN_INVALID();
            return -1;
        }
        p->druglayers[VESO_DRUGLAYER_ACTIVE] = layer;
    }
    return _addDrugForPatient(p, VESO_DRUGLAYER_ACTIVE, drugs, count, true);
}

// Reads the file into a temporary array and copies from there. The layer is checked only after
// loading, so a wrong one gives -1 with the patient unchanged.
int loadDrugForPatient(patient* p, VESODrugLayerID layer, const drugpath* path)
{
    varray loaded;
    if (initVESOArray(&loaded, 16, 8, sizeof(drugparameters)) != 0)
        return -1;
    int rc = loadDrugFile(path, &loaded);
    if (rc == 0) {
        if (layer >= VESO_DRUGLAYER_PROFILE && layer <= VESO_DRUGLAYER_ACTIVE)
            rc = _addDrugForPatient(p, layer, (drugparameters*)loaded.data, getVArraySize(&loaded), true);
        else
            rc = -1;
    }
    // Reached whether or not the load worked; the layer holds copies by now, so the array can go.
    deleteVESOArray(&loaded);
    return rc;
}

int releasePatientDrugLayers(patient* p)
{
    if (p == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // Shared layers belong to the bank: the patient only stops being a user and frees nothing.
    for (int l = VESO_DRUGLAYER_SYSTEM; l <= VESO_DRUGLAYER_CUSTOM; l++)
        if (p->druglayers[l] != nullptr)
            unuseVESODrugBankDrugs(&veso_drug_bank, &p->druglayers[l]->id, &p->id);
    int rc = 0;
    for (int l = VESO_DRUGLAYER_PROFILE; l <= VESO_DRUGLAYER_ACTIVE; l++) {
        if (p->druglayers[l] == nullptr)
            continue;
        // Contents first, then the object made by newLayer. OR-ing the results keeps a failure
        // visible while the remaining layers are still released.
        rc |= destroyVESODrugLayer(p->druglayers[l]);
        delete p->druglayers[l];
        // Clearing the slot prevents a second delete and lets setPatientProfileDrug fill it again.
        p->druglayers[l] = nullptr;
    }
    return rc;
}

// Gives a dose under the reference in force. An unknown name is logged and refused with -1.
int administerPatientDrug(patient* p, const char* name, VESODrugAdministerMode mode, float dose)
{
    if (p == nullptr || name == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    drugindexentry* entry = locateDrugIndex(&p->drugindex, name);
    if (entry == nullptr) {
        VESO_LOG(INFO) << "Administration of a drug that doesn't exist... " << name;
        return -1;
    }
    VESODrugLayerID layer = VESO_DRUGLAYER_SYSTEM;
    drugparameters* d = getDrugParameter(p->druglayers, entry->reference);
    // Drugs whose reference lies in the active layer are refused here.
    if (d == nullptr || translateDrugLayerReference(entry->reference, &layer, nullptr) != 0 ||
        layer == VESO_DRUGLAYER_ACTIVE)
        return -1;
    // With both values at 0 nothing is dosed, yet the call counts as a success; a drug with kn 0
    // and lambda1 0.5 goes on.
    if (d->pk.kn == 0 && d->pk.lambda1 == 0)
        return 0;
    com_zir::model::model* shell = com_zir::model::pkShellOf(p);
    if (shell == nullptr)
        return -1;
    return com_zir::model::setDrugAdminister(shell, entry->reference, mode, dose);
}

int resumePatientDrug(patient* p, const char* name, drugpkstates* states)
{
    if (states == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    uint32_t ref = 0;
    drugparameters* d = parametersInForce(p, name, &ref);
    if (d == nullptr)
        return -1;
    // Here kn alone decides, unlike in administerPatientDrug: at 0 the saved state is ignored and
    // the call succeeds.
    if (d->pk.kn == 0)
        return 0;
    return com_zir::model::resumeDrugAdminister(com_zir::model::pkShellOf(p), ref, states);
}

int resetPatientDrug(patient* p, const char* name)
{
    uint32_t ref = 0;
    drugparameters* d = parametersInForce(p, name, &ref);
    if (d == nullptr)
        return -1;
    // Checked before kn, so a patient without a PK shell gets -1 even for a drug that needs no
    // reset.
    com_zir::model::model* shell = com_zir::model::pkShellOf(p);
    if (shell == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (d->pk.kn == 0)
        return 0;
    return com_zir::model::resetDrugAdminister(shell, ref, 0);
}

int resetPatientAllDrugs(patient* p)
{
    com_zir::model::model* shell = p != nullptr ? com_zir::model::pkShellOf(p) : nullptr;
    if (shell == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return com_zir::model::resetAllDrugAdminister(shell, 0);
}

// out may be null, which turns the call into a test of whether the drug has parameters in force.
// Otherwise the caller gets its own copy of the record.
int getPatientDrugDetails(patient* p, const char* name, drugparameters* out)
{
    uint32_t ref = 0;
    if (p == nullptr || name == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (getPatientDrugReference(p, name, &ref) != 0)
        return -1;
    drugparameters* d = getPatientDrugParameter(p, ref);
    if (d == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (out != nullptr)
        *out = *d;
    return 0;
}

// Entries are appended in index order to whatever out already holds.
int getPatientDrugList(patient* p, varray* out)
{
    if (p == nullptr || out == nullptr || out->add == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // The caller's element size decides how much of each entry it takes;
    // a longer element gets zeros after the entry.
    int size = getVArrayElementSize(out);
    if (size <= 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    std::vector<char> element((size_t)size);
    int count = getVArraySize(&p->drugindex);
    for (int i = 0; i < count; i++) {
        std::fill(element.begin(), element.end(), 0);
        // For an entry of 60 bytes, an element of 80 takes all 60 and ends in 20 zeros, while an
        // element of 40 takes the first 40.
        std::memcpy(element.data(), getFromVArray(&p->drugindex, i),
                    std::min((size_t)size, sizeof(drugindexentry)));
        out->add(out, -1, element.data());
    }
    return 0;
}

// The element size must match exactly here, unlike in getPatientDrugList.
int getPatientAllDrugConcentrations(patient* p, varray* out)
{
    if (p == nullptr || out == nullptr || out->add == nullptr ||
        getVArrayElementSize(out) != (int)sizeof(drugconcentrationentry)) {
        VESO_WARN_INVALID();
        return -1;
    }
    int rc = 0;
    // The read lock keeps out the model step, which writes under the same table's lock, so the
    // values all belong to one step. It is held across the appends to out.
    lockForRead(&p->drugconcentrationslock);
    int count = getVArraySize(&p->drugconcentrations);
    for (int i = 0; i < count; i++) {
        auto* c = (DrugConcentration*)getFromVArray(&p->drugconcentrations, i);
        drugconcentrationentry e;
        std::memset(&e, 0, sizeof(e));
        // One byte less than the field is copied, so the zero from memset ends the name.
        std::memcpy(e.name, c->name, VESO_DRUG_NAME_SIZE - 1);
        e.value = c->concentration[VESO_CONCENTRATION_EFFECT];
        // A stored vasopressin value of 80 is reported as 2; other drugs keep the table's value.
        if (std::strcmp(e.name, "vasopressin") == 0)
            e.value /= VASOPRESSIN_UNITS;
        // A failed append is remembered in rc and the loop goes on.
        rc |= out->add(out, -1, &e);
    }
    unlockFromRead(&p->drugconcentrationslock);
    return rc;
}

// The array is set up first; if that fails the lock is never initialised.
int initVESODrugDataBlock(vesodrugdatablock* block)
{
    if (block == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    int rc = initVESOArray(&block->concentrations, 16, 16, sizeof(DrugConcentration));
    if (rc != 0)
        return rc;
    return initDataLock(&block->lock);
}

// Nobody may still hold or wait for the lock, since it is destroyed along with the array.
int deleteVESODrugDataBlock(vesodrugdatablock* block)
{
    if (block == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    deleteVESOArray(&block->concentrations);
    destroyDataLock(&block->lock);
    return 0;
}

namespace com_zir {
namespace model {

// Starts the gases as infusions with a dose of 0. The drug index must be loaded first, since a gas
// missing from it gives -1; the remaining gases are still tried.
int addAnetheticGasAgents(::patient* p)
{
    int rc = 0;
    for (const char* gas : pkAAGas)
        rc |= administerPatientDrug(p, gas, VESO_DRUG_INFUSION_PER_KG, 0);
    return rc;
}

} // namespace model
} // namespace com_zir
