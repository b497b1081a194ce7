// Drug lookups of a patient by name and by reference. A concentration is
// read only when the table's record carries the reference that the drug
// index holds in force: a record left from another layer's drug of the
// same name does not answer for it.
#include "PatientDrugLookup.h"

#include "CSLog.h"
#include "VESOThread.h"

#include <cstring>

int getPatientDrugReference(patient* p, const char* name, uint32_t* ref)
{
    if (p == nullptr || name == nullptr || ref == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    drugindexentry* entry = locateDrugIndex(&p->drugindex, name);
    if (entry == nullptr)
        return -1;
    *ref = entry->reference;
    return 0;
}

int getPatientDrugName(patient* p, uint32_t ref, char* out)
{
    drugparameters* record = p != nullptr ? getDrugParameter(p->druglayers, ref) : nullptr;
    if (record == nullptr || out == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    std::strncpy(out, record->name, VESO_DRUG_NAME_SIZE - 1);
    out[VESO_DRUG_NAME_SIZE - 1] = '\0';
    return 0;
}

drugparameters* getPatientDrugParameter(patient* p, uint32_t ref)
{
    return p != nullptr ? getDrugParameter(p->druglayers, ref) : nullptr;
}

int getPatientModelDrugConcentration(patient* p, const char* name, VESODrugConcentrationType type, float* out)
{
    if (p == nullptr || name == nullptr || out == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    drugindexentry* entry = locateDrugIndex(&p->drugindex, name);
    if (entry == nullptr) {
        VESO_TRACE(0x8) << "Unknown drug " << name;
        return -1;
    }
    int rc = -1;
    lockForRead(&p->modeldrugdatalock);
    DrugConcentration* c = locateDrugConcentration(&p->modeldrugdata, name);
    if (c != nullptr && (uint32_t)c->reference == entry->reference && type >= 0 && type < VESO_CONCENTRATION_TYPES) {
        *out = c->concentration[type];
        rc = 0;
    }
    unlockFromRead(&p->modeldrugdatalock);
    return rc;
}

int getPatientModelDrugData(patient* p, ModelDrugDataBlock* block)
{
    if (p == nullptr || block == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    block->concentrations = &p->modeldrugdata;
    block->lock = &p->modeldrugdatalock;
    return 0;
}
