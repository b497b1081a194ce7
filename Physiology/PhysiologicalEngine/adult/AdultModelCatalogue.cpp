// The adult model set, one row per model type in type order.
#include "AdultModelCatalogue.h"

namespace com_zir {
namespace model {

// type, class, name, uid, step (ms), repetitions, execution group
const AdultModelEntry ADULT_MODEL_CATALOGUE[ADULT_MODEL_COUNT] = {
    {MODEL_UCV, "UCVModel", "UCV", 13, 12, 24, 1},
    {MODEL_CRBS, "CRBSModel", "CRBS", 1, 12, 1, 1},
    {MODEL_CRECG, "CRECGModel", "CRECG", 2, 12, 1, 1},
    {MODEL_CRRHY, "CRRHYModel", "CRRHY", 9, 1000, 1, 4},
    {MODEL_MOB, "MOBModel", "MOB", 14, 1000, 1, 4},
    {MODEL_TCO, "TCOModel", "TCO", 24, 120, 1, 2},
    {MODEL_RRWPC, "RRWPCModel", "RRWPC", 10, 1000, 1, 3},
    {MODEL_RRMPG, "RRMPGModel", "RRMPG", 11, 12, 1, 1},
    {MODEL_PGE, "PGEModel", "PGE", 15, 12, 1, 1},
    {MODEL_DRG, "DRGModel", "DRG", 3, 12, 1, 1},
    {MODEL_DAG, "DAGModel", "DAG", 4, 12, 1, 1},
    {MODEL_PK, "PKModel", "PK", 5, 120, 1, 2},
    {MODEL_LCWM, "LCWMModel", "LCWM", 12, 12, 1, 1},
    {MODEL_PDNMB, "PDNMBModel", "PDNMB", 8, 1000, 1, 3},
    {MODEL_PDCB, "PDCBModel", "PDCB", 7, 1000, 1, 3},
    {MODEL_PDCC, "PDCCModel", "PDCC", 6, 12, 1, 4},
    {MODEL_ICP, "ICPModel", "ICP", 22, 120, 40, 2},
    {MODEL_NEUROLOGY, "NEUROLOGYModel", "NEUROLOGY", 23, 120, 1, 2},
};

} // namespace model
} // namespace com_zir
