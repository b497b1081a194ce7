// The model types of the physiology engine: one number per model class,
// which indexes the per-type tables (integration step, repetitions,
// sub-blocks of the data block) and the patient's model slots.
#pragma once

#include <cstdint>

namespace com_zir {
namespace model {

enum ModelType : int32_t {
    MODEL_UCV = 0,
    MODEL_CRBS = 1,
    MODEL_CRECG = 2,
    MODEL_CRRHY = 3,
    MODEL_MOB = 4,
    MODEL_TCO = 5,
    MODEL_RRWPC = 6,
    MODEL_RRMPG = 7,
    MODEL_PGE = 8,
    MODEL_DRG = 9,
    MODEL_DAG = 10,
    MODEL_PK = 11,
    MODEL_LCWM = 12,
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
    MODEL_UNUSED_24 = 24,
    MODEL_UNUSED_25 = 25,
    MODEL_NONE = 26, // a slot or shell without model
};

constexpr int VESO_MODEL_TYPE_COUNT = 26;

} // namespace model
} // namespace com_zir
