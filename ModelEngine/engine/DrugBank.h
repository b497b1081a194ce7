// Drug sets from the scenario database's drug configuration: loading one
// into a table of drug records, the process's drug bank that loads each
// set once and lends it to every patient that needs it, and the system
// drug layers of the four patient types. The bank and the system layers
// have no lock: they change only while a patient is opened or closed, on
// the thread doing that, and the model thread only reads them.
#pragma once

#include "ModelTypes.h"
#include "VESOMisc.h"
#include "drug.h"

#include <string>

// One set of the bank. Entries live at a fixed address from the first
// patient that needs the set until it is removed, so patients can hold a
// pointer to the layer.
struct drugbank_entry {
    int32_t owner;
    int32_t number;
    int32_t kind;
    vsarray users;     // int32 patient ids
    VESODrugLayer layer;
    std::string schema; // the set's schema name, owned by the slot
};

// The bank's key record: a drug set is named by its kind, its number and
// the schema it was loaded from. Plain bytes, since the resource array
// copies key records; schema points at the slot's own text once acquired.
struct drugbank_key {
    int32_t id;
    int32_t owner;
    int32_t number;
    int32_t kind;
    const char* schema;
};

#define VESO_DRUG_BANK_SLOTS 64

extern vesorcarray veso_drug_bank;
extern VESODrugLayer veso_system_drug[VESO_PATIENT_TYPES];

int loadDrugFile(const drugpath* path, varray* out);

int initVESODrugBank(vesorcarray* bank);
int destroyVESODrugBank(vesorcarray* bank);
int locateVESODrugBankDrugs(vesorcarray* bank, const druglayer_idinfo* key);
drugbank_entry* getVESODrugBankDrugs(vesorcarray* bank, const druglayer_idinfo* key);
int addVESODrugBankDrugs(vesorcarray* bank, const druglayer_idinfo* key);
int useVESODrugBankDrugs(vesorcarray* bank, const druglayer_idinfo* key, int* patientId);
int unuseVESODrugBankDrugs(vesorcarray* bank, const druglayer_idinfo* key, int* patientId);
int removeVESODrugBankDrugs(vesorcarray* bank, const druglayer_idinfo* key);
int depositDrugFile(const drugpath* path);

int loadSystemsDrug(int kind, drugpath* path);

// Over drugbank_key records: kind, then number, then schema name.
int sortDrugBankEntryIDInfo(const void* a, const void* b);
int sortDrugBankEntryPatientInfo(const void* a, const void* b);
