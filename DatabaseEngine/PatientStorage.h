// Scenarios, their stored patients and simulation snapshots. A scenario is a
// row of sce with a patient name, a schema name and a model-data document of
// named variable values; opening a patient reads it into a veso_patient,
// saving writes a document back, and bookmarks are whole documents in
// simulation_snapshot. The server only reads rows and updates existing ones.
#pragma once

#include "VESOMisc.h"

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

struct pdparameters; // a patient's pharmacodynamic parameter block, owned by the model engine

// Trace bit of the model-data loading records.
#ifndef TRACE_MODEL_DATA_LOAD
#define TRACE_MODEL_DATA_LOAD 0x200
#endif

#define VESO_PATIENT_NAME_SIZE 384         // at most 383 characters and the terminator
#define VESO_PATIENT_VARIABLE_NAME_SIZE 32 // at most 31 characters and the terminator

namespace com_zir {
namespace databaseengine {

// One stored variable. flags: 0 the models own the value, 2 held from outside.
struct veso_patient_variable {
    char name[VESO_PATIENT_VARIABLE_NAME_SIZE];
    float value;
    int32_t flags;
};
static_assert(sizeof(veso_patient_variable) == 40 && offsetof(veso_patient_variable, value) == 32 &&
                  offsetof(veso_patient_variable, flags) == 36,
              "stored variable entries are 40 bytes: name[32], value, flags");

// The database patient record. The caller owns it, zeroes it, initialises
// the variables with initVESOPatient and releases them with
// db_deleteVESOPatient.
struct veso_patient {
    int32_t reserved0; // not used by the database layer
    char name[VESO_PATIENT_NAME_SIZE];
    int32_t reserved1; // not used by the database layer
    int32_t schemaType; // 0: adult, the only schema read here
    varray variables;   // of veso_patient_variable; 1024, step 512, no lock
};

int db_initVESOPatient(veso_patient* patient);
int db_initVESOPatientActiveDrugs(varray* activeDrugs);
int db_deleteVESOPatient(veso_patient* patient);
int db_deleteVESOPatientActiveDrugs(varray* activeDrugs);

} // namespace databaseengine

namespace psql {

using databaseengine::veso_patient;
using databaseengine::veso_patient_variable;

// 0, or -1 for a null argument or an array that cannot be made.
int initVESOPatient(veso_patient* patient);
int initVESOPatientActiveDrugs(varray* activeDrugs); // 8, step 4, 240-byte elements

// The scenario's schema name; false when the row or the name is missing or
// the database fails (schemaName is then unchanged).
bool getSchemaName(std::string& schemaName, int sceId);

// Reads the scenario's patient name into patient and its model data into
// patient's variables. False when no row has the id, its name is NULL or
// the database fails; true also when the model data could not be read.
// pd and activeDrugs are not used.
bool loadPatientProfile(unsigned int sceId, veso_patient* patient, pdparameters* pd, varray* activeDrugs);

// Reads a stored model-data document into patient; false when it is
// refused. Errors are logged, never thrown.
bool readModelData(const std::string& text, veso_patient* patient);

// Appends one variable per direct child of node, in document order. A text
// that begins with "#" is held from outside (flags 2).
void parseModelJSONData(const boost::property_tree::ptree& node, veso_patient* patient);

// Replace a scenario's model data, or a snapshot's document; false when no
// row has the id, so nothing is lost silently.
bool saveSimulationPatient(unsigned int sceId, const std::string& text);
bool saveSimulationSnapshot(unsigned int snapshotId, const std::string& text);

// A snapshot's document into text; false when no row has the id or the
// database fails, and text is then unchanged.
bool readSimulationSnapshot(unsigned int snapshotId, std::string& text);

} // namespace psql
} // namespace com_zir
