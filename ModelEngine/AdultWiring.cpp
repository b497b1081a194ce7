// Replays the adult model set's tables on an engine: the models in their
// creation order, then every connection by its kind, then the four
// execution groups (two fixed periods and two timed by published values).
#include "AdultWiring.h"

#include "ModelEngine.h"

namespace com_zir {
namespace model {

void createAdultModels(ModelEngine& engine)
{
    for (const veso_adult_model& m : veso_adult_models)
        engine.createModel(m.type, m.uid, BaseModel::ModelConfig(m.repetitions, m.group));
}

void addWiringConnection(ModelEngine& engine, const veso_adult_connection& c)
{
    switch (c.kind) {
    case ADULT_EXTERNAL:
    case ADULT_OVERRIDE:
        engine.addExternalConnection(c.target, c.id, c.source);
        break;
    case ADULT_MODEL:
        engine.addModelConnection(c.target, c.id, c.sourceUid, c.source, c.phase);
        break;
    case ADULT_DRUG:
        engine.addDrugConnection(c.target, c.id, c.source, c.concentration, c.phase);
        break;
    }
}

void connectAdultModels(ModelEngine& engine)
{
    for (const veso_adult_connection& c : veso_adult_connections)
        addWiringConnection(engine, c);
}

void createAdultExecutionGroups(ModelEngine& engine)
{
    engine.addExecutionGroup(new FixedExecutionGroup(VESO_ADULT_GROUP_TICK, 12));
    engine.addExecutionGroup(new FixedExecutionGroup(VESO_ADULT_GROUP_120MS, 120));
    engine.createExecutionGroup(VESO_ADULT_GROUP_BREATH, 10, "RRATE");
    engine.createExecutionGroup(VESO_ADULT_GROUP_HEART, 9, "HP");
}

} // namespace model
} // namespace com_zir
