// The adult model set: the classes by model type and the wiring, which
// replays the set's tables (AdultWiring.h) and, between the
// creation of the models and their connections, has the circulation model
// seed its beat trackers from its outputs whenever it synchronises, which
// only this set does.
#include "AdultModelSet.h"

#include "AdultWiring.h"
#include "ModelEngine.h"
#include "PKModel.h"
#include "crbs.h"
#include "crecg.h"
#include "crrhy.h"
#include "dag.h"
#include "drg.h"
#include "icp.h"
#include "lcwm.h"
#include "mob.h"
#include "neurology.h"
#include "pdcb.h"
#include "pdcc.h"
#include "pdnmb.h"
#include "pge.h"
#include "rrmpg.h"
#include "rrwpc.h"
#include "tco.h"
#include "ucv.h"

namespace com_zir {
namespace model {

namespace {

// Has to match the uid of the circulation's row in veso_adult_models. A wrong number gives no
// error here: the cast in wireAdultModelSet yields null and the seeding is skipped.
constexpr unsigned int CIRCULATION_UID = 13;

// The static_cast checks nothing, so this may only be called on a UCVModel; registerAdultModelSet
// ensures that by setting it in the MODEL_UCV entry alone. The category is cast to the enum
// without a range check.
int changeFluid(BaseModel* m, int category, float volume, int durationMs)
{
    return static_cast<UCVModel*>(m)->volLossUCVModel((UCVModel::FluidCategories)category, volume, durationMs);
}

int switchLungs(BaseModel* m, int mode) { return static_cast<LCWMModel*>(m)->switchLCWMModel(mode); }

int switchGasExchange(BaseModel* m, int mode) { return static_cast<PGEModel*>(m)->switchPGEModel(mode); }

// The order matters: the circulation must exist before its flag can be set, and the connection
// rows refer to models by uid.
void wireAdultModelSet(ModelEngine& engine)
{
    createAdultModels(engine);
    if (auto* circulation = dynamic_cast<UCVModel*>(engine.findModel(CIRCULATION_UID)))
        circulation->seedBeatTrackersOnSync = true;
    connectAdultModels(engine);
    // The model rows already carry these group numbers, 1 to 4. Groups 3 and 4 take their timing
    // from "RRATE" of uid 10 and "HP" of uid 9.
    createAdultExecutionGroups(engine);
}

} // namespace

int registerAdultModelSet()
{
    // Three classes need a named entry because an operation is added to what modelClassOf returns.
    ModelClass circulation = modelClassOf<UCVModel>();
    circulation.changeFluid = changeFluid;
    ModelClass lungs = modelClassOf<LCWMModel>();
    lungs.switchMode = switchLungs;
    ModelClass gasExchange = modelClassOf<PGEModel>();
    gasExchange.switchMode = switchGasExchange;

    // The childbirth set creates its maternal models from the same adult rows, so removing an
    // entry here affects both sets.
    ModelEngine::registerModelClass(MODEL_UCV, circulation);
    ModelEngine::registerModelClass(MODEL_CRBS, modelClassOf<CRBSModel>());
    ModelEngine::registerModelClass(MODEL_CRECG, modelClassOf<CRECGModel>());
    ModelEngine::registerModelClass(MODEL_CRRHY, modelClassOf<CRRHYModel>());
    ModelEngine::registerModelClass(MODEL_MOB, modelClassOf<MOBModel>());
    ModelEngine::registerModelClass(MODEL_TCO, modelClassOf<TCOModel>());
    ModelEngine::registerModelClass(MODEL_RRWPC, modelClassOf<RRWPCModel>());
    ModelEngine::registerModelClass(MODEL_RRMPG, modelClassOf<RRMPGModel>());
    ModelEngine::registerModelClass(MODEL_PGE, gasExchange);
    ModelEngine::registerModelClass(MODEL_DRG, modelClassOf<DRGModel>());
    ModelEngine::registerModelClass(MODEL_DAG, modelClassOf<DAGModel>());
    ModelEngine::registerModelClass(MODEL_PK, pkModelClass());
    ModelEngine::registerModelClass(MODEL_LCWM, lungs);
    ModelEngine::registerModelClass(MODEL_PDNMB, modelClassOf<PDNMBModel>());
    ModelEngine::registerModelClass(MODEL_PDCB, modelClassOf<PDCBModel>());
    ModelEngine::registerModelClass(MODEL_PDCC, modelClassOf<PDCCModel>());
    ModelEngine::registerModelClass(MODEL_ICP, modelClassOf<ICPModel>());
    ModelEngine::registerModelClass(MODEL_NEUROLOGY, modelClassOf<NEUROLOGYModel>());
    ModelEngine::registerModelSet(MODEL_SET_ADULT, wireAdultModelSet);
    return 0;
}

} // namespace model
} // namespace com_zir
