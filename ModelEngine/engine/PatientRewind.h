// Operations on a patient that exists, usually while it runs: the rewind to
// a saved snapshot, the switch of the lung and gas-exchange models into and
// out of the physical-lung (hybrid) mode when a simulator with a physical
// lung is attached or detached, fluid gains and losses, and the saving of
// the patient's stored variables and drug administrations.
#pragma once

#include "VESOClientRange.h"
#include "VESOMisc.h"
#include "patient.h"

#include <cstdint>

#define VESO_SIMULATOR_KIND_LUNG_A 2 // simulator kinds with a physical lung
#define VESO_SIMULATOR_KIND_LUNG_B 6

// A saved state handed to the rewind.
struct patient_snapshot {
    int32_t reserved;
    float value[VESO_DATABLOCK_SIZE];
    int32_t flag[VESO_DATABLOCK_SIZE];
    varray drugs; // drugadministration; all zero when drugs are resumed by name
};

// The caller holds the patient's mutex. The snapshot's values of the
// manikin's present physical state are replaced by the current ones.
int rewindPatient(patient* p, patient_snapshot* snapshot);
int destroyPatientSnapShot(patient_snapshot* snapshot);
// mode 1: physical lung, 0: the models' own lungs.
int switchPatientMode(patient* p, int mode);
int simulatorXPatient(patient* p, int attached, int kind);
// category: the reference (or index) of one of the six fluid variables;
// volume: one that isVESOFluidGiven takes (VESOClientRange.h).
int fluidPatient(patient* p, int category, float volume, int duration);
// variables takes com_zir::databaseengine::veso_patient_variable entries,
// drugs drugadministration entries.
int savePatient(patient* p, varray* variables, varray* drugs);
