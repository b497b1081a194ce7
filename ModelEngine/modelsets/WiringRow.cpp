// Replays the rows of a wiring table on an engine: models by their uid,
// repetitions and group, connections by their kind.
#include "WiringRow.h"

#include "ModelEngine.h"

namespace com_zir {
namespace model {

void createWiredModels(ModelEngine& engine, const veso_wiring_model* models, int count)
{
    for (int i = 0; i < count; i++)
        engine.createModel(models[i].type, models[i].uid,
                           BaseModel::ModelConfig(models[i].repetitions, models[i].group));
}

void addWiringConnection(ModelEngine& engine, const veso_wiring_connection& c)
{
    switch (c.kind) {
    case WIRING_EXTERNAL:
    case WIRING_OVERRIDE:
        engine.addExternalConnection(c.target, c.id, c.source);
        break;
    case WIRING_MODEL:
        engine.addModelConnection(c.target, c.id, c.sourceUid, c.source, c.phase);
        break;
    case WIRING_DRUG:
        engine.addDrugConnection(c.target, c.id, c.source, c.concentration, c.phase);
        break;
    }
}

} // namespace model
} // namespace com_zir
