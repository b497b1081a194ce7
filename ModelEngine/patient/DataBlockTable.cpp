// The layout of a data block: 97 sub-blocks {first index, length, owning
// model type}, then per model type the sub-blocks of its outputs, states,
// parameters and inputs. Each sub-block starts where the one before it
// ends, except 58, which shares 750 .. 758 with 57, and 62 and 63, which
// share the 57 pharmacodynamic parameters 775 .. 831 with 61.
#include "patient.h"

namespace com_zir {
namespace model {

const vesodatablocksubinfo veso_datablock_subinfo[VESO_SUBBLOCKS] = {
    {1, 56, 0}, // 0 UCV outputs
    {57, 11, 1}, // 1 CRBS outputs
    {68, 21, 2}, // 2 CRECG outputs
    {89, 5, 3}, // 3 CRRHY outputs
    {94, 1, 4}, // 4 MOB outputs
    {95, 1, 5}, // 5 TCO outputs
    {96, 8, 6}, // 6 RRWPC outputs
    {104, 1, 7}, // 7 RRMPG outputs
    {105, 33, 8}, // 8 PGE outputs
    {138, 13, 9}, // 9 DRG outputs
    {151, 13, 10}, // 10 DAG outputs
    {164, 26, 11}, // 11 PK outputs
    {190, 19, 12}, // 12 LCWM outputs
    {209, 3, 13}, // 13 PDNMB outputs
    {212, 2, 14}, // 14 PDCB outputs
    {214, 6, 15}, // 15 PDCC outputs
    {220, 4, 16}, // 16 ICP outputs
    {224, 5, 17}, // 17 NEUROLOGY outputs
    {229, 42, 18}, // 18 HEMODYN outputs
    {271, 18, 19}, // 19 RGT outputs
    {289, 18, 20}, // 20 ANS outputs
    {307, 1, 21}, // 21 MI outputs
    {308, 11, 22}, // 22 LA outputs
    {319, 12, 23}, // 23 CTG outputs
    {331, 52, 0}, // 24 UCV states
    {383, 15, 1}, // 25 CRBS states
    {398, 5, 2}, // 26 CRECG states
    {403, 2, 3}, // 27 CRRHY states
    {405, 1, 4}, // 28 MOB states
    {406, 2, 5}, // 29 TCO states
    {408, 0, 6}, // 30 RRWPC states
    {408, 2, 7}, // 31 RRMPG states
    {410, 27, 8}, // 32 PGE states
    {437, 16, 9}, // 33 DRG states
    {453, 30, 10}, // 34 DAG states
    {483, 0, 11}, // 35 PK states
    {483, 9, 12}, // 36 LCWM states
    {492, 0, 13}, // 37 PDNMB states
    {492, 0, 14}, // 38 PDCB states
    {492, 0, 15}, // 39 PDCC states
    {492, 10, 16}, // 40 ICP states
    {502, 0, 17}, // 41 NEUROLOGY states
    {502, 27, 18}, // 42 HEMODYN states
    {529, 22, 19}, // 43 RGT states
    {551, 36, 20}, // 44 ANS states
    {587, 2, 21}, // 45 MI states
    {589, 22, 22}, // 46 LA states
    {611, 5, 23}, // 47 CTG states
    {616, 87, 0}, // 48 UCV parameters
    {703, 0, 1}, // 49 CRBS parameters
    {703, 10, 2}, // 50 CRECG parameters
    {713, 4, 3}, // 51 CRRHY parameters
    {717, 10, 4}, // 52 MOB parameters
    {727, 5, 5}, // 53 TCO parameters
    {732, 3, 6}, // 54 RRWPC parameters
    {735, 1, 7}, // 55 RRMPG parameters
    {736, 14, 8}, // 56 PGE parameters
    {750, 9, 9}, // 57 DRG parameters
    {750, 9, 10}, // 58 DAG parameters
    {759, 0, 11}, // 59 PK parameters
    {759, 16, 12}, // 60 LCWM parameters
    {775, 57, 13}, // 61 PDNMB parameters
    {775, 57, 14}, // 62 PDCB parameters
    {775, 57, 15}, // 63 PDCC parameters
    {832, 22, 16}, // 64 ICP parameters
    {854, 3, 17}, // 65 NEUROLOGY parameters
    {857, 58, 18}, // 66 HEMODYN parameters
    {915, 29, 19}, // 67 RGT parameters
    {944, 55, 20}, // 68 ANS parameters
    {999, 7, 21}, // 69 MI parameters
    {1006, 68, 22}, // 70 LA parameters
    {1074, 2, 23}, // 71 CTG parameters
    {1076, 32, 0}, // 72 UCV inputs
    {1108, 4, 1}, // 73 CRBS inputs
    {1112, 2, 2}, // 74 CRECG inputs
    {1114, 1, 3}, // 75 CRRHY inputs
    {1115, 2, 4}, // 76 MOB inputs
    {1117, 1, 5}, // 77 TCO inputs
    {1118, 5, 6}, // 78 RRWPC inputs
    {1123, 0, 7}, // 79 RRMPG inputs
    {1123, 27, 8}, // 80 PGE inputs
    {1150, 5, 9}, // 81 DRG inputs
    {1155, 6, 10}, // 82 DAG inputs
    {1161, 0, 11}, // 83 PK inputs
    {1161, 23, 12}, // 84 LCWM inputs
    {1184, 0, 13}, // 85 PDNMB inputs
    {1184, 0, 14}, // 86 PDCB inputs
    {1184, 10, 15}, // 87 PDCC inputs
    {1194, 11, 16}, // 88 ICP inputs
    {1205, 3, 17}, // 89 NEUROLOGY inputs
    {1208, 3, 18}, // 90 HEMODYN inputs
    {1211, 1, 19}, // 91 RGT inputs
    {1212, 8, 20}, // 92 ANS inputs
    {1220, 0, 21}, // 93 MI inputs
    {1220, 8, 22}, // 94 LA inputs
    {1228, 14, 23}, // 95 CTG inputs
    {1242, 29, 26}, // 96 general inputs
};

const int32_t veso_datablock_subindex[MODEL_NONE + 1][4] = {
    {0, 24, 48, 72},
    {1, 25, 49, 73},
    {2, 26, 50, 74},
    {3, 27, 51, 75},
    {4, 28, 52, 76},
    {5, 29, 53, 77},
    {6, 30, 54, 78},
    {7, 31, 55, 79},
    {8, 32, 56, 80},
    {9, 33, 57, 81},
    {10, 34, 58, 82},
    {11, 35, 59, 83},
    {12, 36, 60, 84},
    {13, 37, 61, 85},
    {14, 38, 62, 86},
    {15, 39, 63, 87},
    {16, 40, 64, 88},
    {17, 41, 65, 89},
    {18, 42, 66, 90},
    {19, 43, 67, 91},
    {20, 44, 68, 92},
    {21, 45, 69, 93},
    {22, 46, 70, 94},
    {23, 47, 71, 95},
    {-1, -1, -1, 96},
    {-1, -1, -1, -1},
    {-1, -1, -1, -1},
};

} // namespace model
} // namespace com_zir
