// The small integer types that name things in the physiology engine: the
// model types (one slot per type in a patient, one row per type in the
// data-block layout), the patient types, the kinds of a data block's
// sub-blocks and the access modes of the hybrid variables.
#pragma once

#include <cstdint>

namespace com_zir {
namespace model {

enum ModelType : int32_t {
    MODEL_UCV = 0, // circulation
    MODEL_CRBS = 1,
    MODEL_CRECG = 2,
    MODEL_CRRHY = 3,
    MODEL_MOB = 4,
    MODEL_TCO = 5,
    MODEL_RRWPC = 6,
    MODEL_RRMPG = 7,
    MODEL_PGE = 8, // gas exchange
    MODEL_DRG = 9,
    MODEL_DAG = 10,
    MODEL_PK = 11, // pharmacokinetics
    MODEL_LCWM = 12, // lung and chest-wall mechanics
    MODEL_PDNMB = 13,
    MODEL_PDCB = 14,
    MODEL_PDCC = 15,
    MODEL_ICP = 16,
    MODEL_NEUROLOGY = 17,
    MODEL_HEMODYN = 18,
    MODEL_RGT = 19,
    MODEL_ANS = 20,
    MODEL_MI = 21,
    MODEL_LA = 22,
    MODEL_CTG = 23,
    MODEL_GENERAL = 24, // owns the general inputs only; no model class
    MODEL_SPARE = 25,   // no model class, no sub-blocks
    MODEL_NONE = 26,
};

#define VESO_MODEL_TYPES 26 // model slots of a patient: types 0 .. 25

enum VESODataBlockSubType : int32_t {
    VESO_SUBBLOCK_OUTPUTS = 0,
    VESO_SUBBLOCK_STATES = 1,
    VESO_SUBBLOCK_PARAMETERS = 2,
    VESO_SUBBLOCK_INPUTS = 3,
};

// 0: the variable is read at the slow period (120 ms), 1: at every tick.
typedef int32_t VESOModelDataAccessMode;

} // namespace model
} // namespace com_zir

enum VESOPatientType : int32_t {
    VESO_PATIENT_ADULT = 0,
    VESO_PATIENT_PEDIATRIC = 1,
    VESO_PATIENT_BABY = 2,
    VESO_PATIENT_CHILDBIRTH = 3,
};

#define VESO_PATIENT_TYPES 4
