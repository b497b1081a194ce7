// Replays the adult model set's tables on an engine: the models in their
// creation order, then every connection by its kind, then the four
// execution groups (two fixed periods and two timed by published values).
#include "AdultWiring.h"

#include "ModelEngine.h"

namespace com_zir {
namespace model {

void createAdultModels(ModelEngine& engine)
{
    createWiredModels(engine, veso_adult_models, VESO_ADULT_MODELS);
}

void connectAdultModels(ModelEngine& engine)
{
    for (const veso_wiring_connection& c : veso_adult_connections)
        addWiringConnection(engine, c);
}

void createAdultExecutionGroups(ModelEngine& engine)
{
    engine.addExecutionGroup(new FixedExecutionGroup(VESO_WIRING_GROUP_TICK, 12));
    engine.addExecutionGroup(new FixedExecutionGroup(VESO_WIRING_GROUP_120MS, 120));
    engine.createExecutionGroup(VESO_WIRING_GROUP_BREATH, 10, "RRATE");
    engine.createExecutionGroup(VESO_WIRING_GROUP_HEART, 9, "HP");
}

} // namespace model
} // namespace com_zir
