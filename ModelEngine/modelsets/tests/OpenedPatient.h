// A patient made as a scenario is opened: the standard template of its
// type with one stored value over it, the mother's weight. The tests of
// the real model sets and the tick benchmarks make their childbirth
// patients this way.
#pragma once

#include "PatientStorage.h"

#include <cstring>

inline patient* createPatientAsOpened(int type, float weightKg)
{
    varray stored;
    initVESOArray(&stored, 4, 4, sizeof(com_zir::databaseengine::veso_patient_variable));
    com_zir::databaseengine::veso_patient_variable weight;
    std::memset(&weight, 0, sizeof(weight));
    std::strcpy(weight.name, "PATIENT_WEIGHT");
    weight.value = weightKg;
    addToVArray(&stored, -1, &weight);
    patient* p = createPatientWithPatientData(type, &stored);
    deleteVESOArray(&stored);
    return p;
}
