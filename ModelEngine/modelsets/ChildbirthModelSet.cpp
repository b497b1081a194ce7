// The childbirth model set: the six classes by model type and the wiring,
// which replays the set's tables (ChildbirthWiring.h). Unlike
// the adult wiring it leaves the circulation model's beat trackers alone
// when it synchronises.
#include "ChildbirthModelSet.h"

#include "ANSModel.h"
#include "CTGModel.h"
#include "ChildbirthWiring.h"
#include "HEMODYNModel.h"
#include "LAModel.h"
#include "MIModel.h"
#include "ModelEngine.h"
#include "RGTModel.h"

namespace com_zir {
namespace model {

namespace {

void wireChildbirthModelSet(ModelEngine& engine)
{
    createChildbirthModels(engine);
    connectChildbirthModels(engine);
    createAdultExecutionGroups(engine);
}

} // namespace

int registerChildbirthModelSet()
{
    ModelEngine::registerModelClass(MODEL_HEMODYN, modelClassOf<HEMODYNModel>());
    ModelEngine::registerModelClass(MODEL_RGT, modelClassOf<RGTModel>());
    ModelEngine::registerModelClass(MODEL_ANS, modelClassOf<ANSModel>());
    ModelEngine::registerModelClass(MODEL_MI, modelClassOf<MIModel>());
    ModelEngine::registerModelClass(MODEL_LA, modelClassOf<LAModel>());
    ModelEngine::registerModelClass(MODEL_CTG, modelClassOf<CTGModel>());
    ModelEngine::registerModelSet(MODEL_SET_CHILDBIRTH, wireChildbirthModelSet);
    return 0;
}

} // namespace model
} // namespace com_zir
