// Per-type constants of the models, one row per model type in type order:
// the integration step in milliseconds and the repetitions per 12 ms tick.
// Types 24 and 25 have no model class.
#include "BaseModel.h"

namespace com_zir {
namespace model {

const unsigned int veso_model_period[VESO_MODEL_TYPES] = {
    12,   // 0 UCV
    12,   // 1 CRBS
    12,   // 2 CRECG
    1000, // 3 CRRHY
    1000, // 4 MOB
    120,  // 5 TCO
    1000, // 6 RRWPC
    12,   // 7 RRMPG
    12,   // 8 PGE
    12,   // 9 DRG
    12,   // 10 DAG
    120,  // 11 PK
    12,   // 12 LCWM
    1000, // 13 PDNMB
    1000, // 14 PDCB
    12,   // 15 PDCC
    120,  // 16 ICP
    120,  // 17 NEUROLOGY
    12,   // 18 HEMODYN
    12,   // 19 RGT
    12,   // 20 ANS
    12,   // 21 MI
    12,   // 22 LA
    12,   // 23 CTG
    12,   // 24 none
    12,   // 25 none
};

const unsigned int veso_model_repetition[VESO_MODEL_TYPES] = {
    24, // 0 UCV
    1,  // 1 CRBS
    1,  // 2 CRECG
    1,  // 3 CRRHY
    1,  // 4 MOB
    1,  // 5 TCO
    1,  // 6 RRWPC
    1,  // 7 RRMPG
    1,  // 8 PGE
    1,  // 9 DRG
    1,  // 10 DAG
    1,  // 11 PK
    1,  // 12 LCWM
    1,  // 13 PDNMB
    1,  // 14 PDCB
    1,  // 15 PDCC
    40, // 16 ICP
    1,  // 17 NEUROLOGY
    12, // 18 HEMODYN
    1,  // 19 RGT
    12, // 20 ANS
    1,  // 21 MI
    1,  // 22 LA
    1,  // 23 CTG
    1,  // 24 none
    1,  // 25 none
};

} // namespace model
} // namespace com_zir
