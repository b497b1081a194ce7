// A run-time patient for unit tests, laid out the way patient creation
// leaves it: zeroed storage, the three data blocks with the live block's
// indicator, the drug index and both concentration tables with their
// locks, and the model slots. Drugs can be put into one profile layer.
#pragma once

#include "DataIdentifier.h"
#include "VESOThread.h"
#include "drug.h"
#include "patient.h"


#include <cstdlib>
#include <cstring>

namespace pelorin_test {

class TestPatient {
public:
    TestPatient()
    {
        com_zir::model::setupModelVariableIdentifiers();
        com_zir::model::setupModelVariableBasicUnit();
        p = (patient*)std::calloc(1, sizeof(patient));
        p->type = VESO_PATIENT_ADULT;
        p->live.indicator = &p->indicator;
        initVESODataBlock(&p->live);
        initVESODataBlock(&p->working);
        initVESODataBlock(&p->mirror);
        p->models = slots;
        initVESOArray(&p->drugindex, 128, 8, sizeof(drugindexentry));
        initVESOArray(&p->drugconcentrations, 16, 16, sizeof(DrugConcentration));
        initVESOArray(&p->modeldrugdata, 16, 16, sizeof(DrugConcentration));
        initDataLock(&p->drugconcentrationslock);
        initDataLock(&p->modeldrugdatalock);
        initVESODrugLayer(&profile, VESO_DRUGLAYER_PROFILE);
        p->druglayers[VESO_DRUGLAYER_PROFILE] = &profile;
    }

    ~TestPatient()
    {
        destroyVESODrugLayer(&profile);
        destroyVESODataBlock(&p->live);
        destroyVESODataBlock(&p->working);
        destroyVESODataBlock(&p->mirror);
        deleteVESOArray(&p->drugindex);
        deleteVESOArray(&p->drugconcentrations);
        deleteVESOArray(&p->modeldrugdata);
        destroyDataLock(&p->drugconcentrationslock);
        destroyDataLock(&p->modeldrugdatalock);
        std::free(p);
    }

    TestPatient(const TestPatient&) = delete;
    TestPatient& operator=(const TestPatient&) = delete;

    // Adds a drug to the profile layer and to the drug index (kept sorted);
    // returns its reference.
    uint32_t addDrug(const char* name)
    {
        drugparameters d;
        std::memset(&d, 0, sizeof(d));
        std::strcpy(d.name, name);
        int index = profile.count;
        addToVArray(&profile.drugs, -1, &d);
        profile.count++;
        drugindexentry e;
        std::memset(&e, 0, sizeof(e));
        std::strcpy(e.name, name);
        createDrugLayerReference(&e.reference, VESO_DRUGLAYER_PROFILE, index);
        for (int& l : e.layerIndex)
            l = -1;
        e.layerIndex[VESO_DRUGLAYER_PROFILE] = index;
        int position = 0;
        findDrugIndex(&p->drugindex, name, &position);
        addToVArray(&p->drugindex, position, &e);
        p->drugcount++;
        return e.reference;
    }

    // A record of the table that the pharmacokinetic model writes.
    void addConcentration(const char* name, uint32_t reference, float c0, float c1, float c2, float c3)
    {
        DrugConcentration c;
        std::memset(&c, 0, sizeof(c));
        c.reference = (int32_t)reference;
        std::strcpy(c.name, name);
        c.concentration[0] = c0;
        c.concentration[1] = c1;
        c.concentration[2] = c2;
        c.concentration[3] = c3;
        addToVArray(&p->modeldrugdata, -1, &c);
    }

    patient* p = nullptr;
    com_zir::model::model* slots[VESO_MODEL_TYPES] = {};
    VESODrugLayer profile;
};

} // namespace pelorin_test
