// Which model types' outputs each model type may read (crossover) and reads
// when gathering its forward inputs (forward crossover), one row per model
// type in type order. Every forward row is part of its crossover row.
#include "PatientModel.h"

namespace com_zir {
namespace model {

// These two tables hold, for each model type, the types whose outputs it may draw on, as constant
// data with no code of their own. The row's position is the reading model's type, and its leading
// number says how many entries of the list count. That number matters because unused slots are
// zero, and 0 is also a real type, the circulation: row 1 reads type 3 only, not types 3 and 0.
// Both tables must therefore keep one row per type, in type order.
const veso_model_crossover_row veso_model_crossover[VESO_MODEL_TYPES] = {
    {4, {3, 12, 15, 1}},        // 0
    {1, {3}},                   // 1
    {1, {1}},                   // 2
    {3, {4, 9, 15}},            // 3
    {3, {0, 3, 9}},             // 4
    {1, {0}},                   // 5
    {3, {3, 13, 14}},           // 6
    {1, {6}},                   // 7
    {4, {0, 9, 10, 12}},        // 8
    {3, {0, 1, 8}},             // 9
    {2, {0, 8}},                // 10
    {1, {10}},                  // 11
    {1, {7}},                   // 12
    {1, {11}},                  // 13
    {2, {9, 11}},               // 14
    {3, {0, 9, 11}},            // 15
    {2, {0, 9}},                // 16
    {3, {6, 9, 13}},            // 17
    {3, {0, 20, 22}},           // 18
    {3, {9, 18, 21}},           // 19
    {4, {18, 19, 22, 21}},      // 20
    {3, {18, 19, 20}},          // 21
    {1, {4}},                   // 22
    {6, {20, 22, 21, 2, 0, 9}}, // 23
    {0, {}},                    // 24
    {0, {}},                    // 25
};

// Nine rows are shorter than their counterparts above: 1, 4, 5, 8, 9, 10, 19, 20 and 21. Row 9,
// for example, may read 0, 1 and 8 but gathers forward only from 1. The rows still contain loops,
// such as 0 reading 15 while 15 reads 0, so they can't be used as an order in which to run the
// models.
const veso_model_crossover_row veso_model_forward_crossover[VESO_MODEL_TYPES] = {
    {4, {3, 12, 15, 1}},        // 0
    {0, {}},                    // 1
    {1, {1}},                   // 2
    {3, {4, 9, 15}},            // 3
    {0, {}},                    // 4
    {0, {}},                    // 5
    {3, {3, 13, 14}},           // 6
    {1, {6}},                   // 7
    {3, {0, 9, 10}},            // 8
    {1, {1}},                   // 9
    {0, {}},                    // 10
    {1, {10}},                  // 11
    {1, {7}},                   // 12
    {1, {11}},                  // 13
    {2, {9, 11}},               // 14
    {3, {0, 9, 11}},            // 15
    {2, {0, 9}},                // 16
    {3, {6, 9, 13}},            // 17
    {3, {0, 20, 22}},           // 18
    {2, {9, 18}},               // 19
    {3, {19, 22, 21}},          // 20
    {2, {18, 19}},              // 21
    {1, {4}},                   // 22
    {6, {20, 22, 21, 2, 0, 9}}, // 23
    {0, {}},                    // 24
    {0, {}},                    // 25
};

} // namespace model
} // namespace com_zir
