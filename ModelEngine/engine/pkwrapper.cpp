// The administration API of the PK model: give, stop, save, resume and
// restore drugs, and keep the concentration records' references up to date
// when the patient's layers change. Every call that touches the shells or
// the map holds the concentration table's write lock (saving its read
// lock); none of them calls another that locks.
//
// The concentration table is a growable array: appending a drug's record
// can move every record. The shells keep a pointer to their record, so
// after each append they are pointed at their records again, under the
// same write lock that every use of those pointers holds.
#include "PKModel.h"

#include "CSLog.h"
#include "DataBlockAccess.h"
#include "PatientDrugLookup.h"
#include "VESOThread.h"

#include <cmath>
#include <cstring>

namespace com_zir {
namespace model {

namespace {

// A vasopressin dose is given in units; the model works in fortieths.
constexpr float VASOPRESSIN_UNITS = 40.0f;

// The PK model behind a PK shell once both know their patient.
PKModel* pkModelOf(model* shell)
{
    if (shell == nullptr || shell->patient == nullptr)
        return nullptr;
    auto* pk = dynamic_cast<PKModel*>(shell->basemodel);
    if (pk == nullptr || pk->patient == nullptr || pk->drugData.concentrations == nullptr)
        return nullptr;
    return pk;
}

PKModel* warnedPKModelOf(model* shell)
{
    if (shell == nullptr) {
        VESO_WARN_INVALID();
        return nullptr;
    }
    return pkModelOf(shell);
}

class TableLock {
public:
    TableLock(pthread_rwlock_t* lock, bool write) : mLock(lock), mWrite(write)
    {
        if (mLock != nullptr)
            mWrite ? lockForWrite(mLock) : lockForRead(mLock);
    }
    ~TableLock()
    {
        if (mLock != nullptr)
            mWrite ? unlockFromWrite(mLock) : unlockFromRead(mLock);
    }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;

private:
    pthread_rwlock_t* mLock;
    bool mWrite;
};

model* findShell(PKModel* pk, const char* name)
{
    auto it = pk->models.find(name);
    return it != pk->models.end() ? it->second : nullptr;
}

// The shell of the drug that ref names; with create, made on first use.
model* drugShellFor(PKModel* pk, model* shell, uint32_t ref, bool create)
{
    char name[VESO_DRUG_NAME_SIZE];
    if (getPatientDrugName(pk->patient, ref, name) != 0)
        return nullptr;
    model* drugShell = findShell(pk, name);
    if (drugShell == nullptr && create)
        drugShell = addPKModel(shell, ref, name);
    return drugShell;
}

void repointRecords(PKModel* pk)
{
    for (auto& entry : pk->models)
        setPKModelRecord(entry.second, locateDrugConcentration(pk->drugData.concentrations, entry.first.c_str()));
}

const char* modeText(VESODrugAdministerMode mode)
{
    switch (mode) {
    case VESO_DRUG_BOLUS: return "Drug administration: bolus of ";
    case VESO_DRUG_INFUSION_PER_KG: return "Drug administration: infusion/kg of ";
    case VESO_DRUG_INFUSION: return "Drug administration: infusion of ";
    case VESO_DRUG_BOLUS_PER_KG: return "Drug administration: bolus/kg of ";
    }
    return nullptr;
}

// Appends the saved administration of one drug shell when it holds drug.
void saveShell(PKModel* pk, model* drugShell, uint32_t ref, varray* out)
{
    drugparameters* d = getPatientDrugParameter(pk->patient, ref);
    if (d == nullptr)
        return;
    drugadministration saved;
    std::memset(&saved, 0, sizeof(saved));
    saved.parameters = *d;
    if (savePKModelStates(drugShell, &saved.states) == 1)
        out->add(out, -1, &saved);
}

} // namespace

model* addPKModel(model* shell, uint32_t ref, const char* name)
{
    PKModel* pk = pkModelOf(shell);
    if (pk == nullptr || name == nullptr)
        return nullptr;
    varray* table = pk->drugData.concentrations;
    DrugConcentration fresh;
    std::memset(&fresh, 0, sizeof(fresh));
    fresh.reference = (int32_t)ref;
    const char* before = table->data;
    if (addToVArray(table, -1, &fresh) != 0)
        return nullptr;
    auto* record = (DrugConcentration*)getFromVArray(table, getVArraySize(table) - 1);
    auto* inputs = reinterpret_cast<pkinputdat*>(shell->inputs);
    model* drugShell = createPKModel(pk->patient, ref, inputs, record);
    if (drugShell != nullptr)
        pk->models[name] = drugShell;
    else
        removeFromVArray(table, getVArraySize(table) - 1);
    if (table->data != before)
        repointRecords(pk);
    return drugShell;
}

int setDrugAdminister(model* shell, uint32_t ref, VESODrugAdministerMode mode, float dose)
{
    PKModel* pk = pkModelOf(shell);
    if (pk == nullptr)
        return -1;
    TableLock lock(pk->drugData.lock, true);
    model* drugShell = drugShellFor(pk, shell, ref, true);
    if (drugShell == nullptr)
        return -1;
    const char* name = drugShell->name;
    if (std::strcmp(name, "vasopressin") == 0)
        dose /= VASOPRESSIN_UNITS;
    const char* text = modeText(mode);
    if (text != nullptr)
        VESO_LOG(INFO) << text << name << " dose " << dose;
    if (mode == VESO_DRUG_BOLUS || mode == VESO_DRUG_INFUSION) {
        // The model thread gathers the weight at its ticks meanwhile.
        float weight = shell->inputs != nullptr ? loadSharedWord(shell->inputs[0]) : 0.0f;
        // A weight that is no positive number cannot turn a dose per kg.
        if (!(weight > 0) || !std::isfinite(weight))
            return -1;
        dose /= weight;
    }
    return setPKModelAdminister(drugShell, mode, dose);
}

int resetDrugAdminister(model* shell, uint32_t ref, char stopInfusion)
{
    PKModel* pk = warnedPKModelOf(shell);
    if (pk == nullptr)
        return -1;
    TableLock lock(pk->drugData.lock, true);
    model* drugShell = drugShellFor(pk, shell, ref, false);
    if (drugShell == nullptr)
        return -1;
    return setPKModelStates(drugShell, nullptr, stopInfusion);
}

int resetAllDrugAdminister(model* shell, char stopInfusion)
{
    PKModel* pk = warnedPKModelOf(shell);
    if (pk == nullptr)
        return -1;
    TableLock lock(pk->drugData.lock, true);
    int rc = 0;
    for (auto& entry : pk->models)
        if (setPKModelStates(entry.second, nullptr, stopInfusion) != 0)
            rc = -1;
    return rc;
}

int saveDrugAdminister(model* shell, uint32_t ref, varray* out)
{
    // Elements are copied whole: another element size would be written
    // past or left half filled.
    if (shell == nullptr || out == nullptr || out->add == nullptr ||
        getVArrayElementSize(out) != (int)sizeof(drugadministration)) {
        VESO_WARN_INVALID();
        return -1;
    }
    PKModel* pk = pkModelOf(shell);
    if (pk == nullptr)
        return -1;
    TableLock lock(pk->drugData.lock, false);
    if (ref == VESO_DRUG_REFERENCE_NONE) {
        for (auto& entry : pk->models) {
            DrugConcentration* record = getPKModelRecord(entry.second);
            if (record != nullptr)
                saveShell(pk, entry.second, (uint32_t)record->reference, out);
        }
        return 0;
    }
    model* drugShell = drugShellFor(pk, shell, ref, false);
    if (drugShell != nullptr)
        saveShell(pk, drugShell, ref, out);
    return 0;
}

int resumeDrugAdminister(model* shell, uint32_t ref, drugpkstates* saved)
{
    PKModel* pk = pkModelOf(shell);
    if (pk == nullptr || saved == nullptr)
        return -1;
    TableLock lock(pk->drugData.lock, true);
    model* drugShell = drugShellFor(pk, shell, ref, true);
    if (drugShell == nullptr)
        return -1;
    return setPKModelStates(drugShell, saved, 0);
}

int restoreDrugAdminister(model* shell, varray* saved)
{
    if (pkModelOf(shell) == nullptr || saved == nullptr ||
        getVArrayElementSize(saved) != (int)sizeof(drugadministration))
        return -1;
    int count = getVArraySize(saved);
    for (int i = 0; i < count; i++) {
        auto* element = (drugadministration*)getFromVArray(saved, i);
        char name[VESO_DRUG_NAME_SIZE];
        std::memcpy(name, element->states.name, sizeof(name));
        name[VESO_DRUG_NAME_SIZE - 1] = '\0';
        uint32_t ref = 0;
        if (getPatientDrugReference(shell->patient, name, &ref) == 0)
            resumeDrugAdminister(shell, ref, &element->states);
    }
    return 0;
}

int validateAllDrugAdminister(model* shell)
{
    PKModel* pk = pkModelOf(shell);
    if (pk == nullptr)
        return -1;
    TableLock lock(pk->drugData.lock, true);
    varray* table = pk->drugData.concentrations;
    int count = getVArraySize(table);
    for (int i = 0; i < count; i++) {
        auto* record = (DrugConcentration*)getFromVArray(table, i);
        uint32_t ref = 0;
        if (getPatientDrugReference(pk->patient, record->name, &ref) == 0 && ref != (uint32_t)record->reference)
            record->reference = (int32_t)ref;
    }
    return 0;
}

} // namespace model
} // namespace com_zir
