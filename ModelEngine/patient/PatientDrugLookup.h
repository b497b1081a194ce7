// The read-only questions the physiology engine asks a patient about its
// drugs: the reference in force of a named drug, the name and parameters
// that a reference names, one concentration of a named drug from the table
// the pharmacokinetic model writes, and access to that table. The drug
// index and layers are read without a lock (they change only while the
// patient is opened); the concentration table under its read lock.
#pragma once

#include "drug.h"
#include "patient.h"

#include <cstdint>

int getPatientDrugReference(patient* p, const char* name, uint32_t* ref);
// out receives at most VESO_DRUG_NAME_SIZE characters with the terminator.
int getPatientDrugName(patient* p, uint32_t ref, char* out);
drugparameters* getPatientDrugParameter(patient* p, uint32_t ref);
int getPatientModelDrugConcentration(patient* p, const char* name, VESODrugConcentrationType type, float* out);
int getPatientModelDrugData(patient* p, ModelDrugDataBlock* block);
