// Replays the childbirth model set on an engine. The models: the adult
// set's first 15 (uids 1 to 15), the six fetal and labour models, then the
// adult set's last three (uids 22 to 24). The connections: the adult
// set's in their order, with the circulation's "FCT" before its first row,
// its "UBL" after its "RRCLK", and the six models' rows between the
// circulation's and the neurology model's.
#include "ChildbirthWiring.h"

#include "ModelEngine.h"

#include <cstring>

namespace com_zir {
namespace model {

namespace {

constexpr uint32_t CIRCULATION_UID = 13;
constexpr uint32_t LAST_UID_BEFORE_FETAL = 15;
constexpr uint32_t NEUROLOGY_UID = 23;

} // namespace

void createChildbirthModels(ModelEngine& engine)
{
    int before = 0;
    while (before < VESO_ADULT_MODELS && veso_adult_models[before].uid <= LAST_UID_BEFORE_FETAL)
        before++;
    createWiredModels(engine, veso_adult_models, before);
    createWiredModels(engine, veso_fetal_models, VESO_FETAL_MODELS);
    createWiredModels(engine, veso_adult_models + before, VESO_ADULT_MODELS - before);
}

void connectChildbirthModels(ModelEngine& engine)
{
    const veso_wiring_connection& fct = veso_childbirth_circulation_connections[0];
    const veso_wiring_connection& ubl = veso_childbirth_circulation_connections[1];
    uint32_t previous = 0;
    for (const veso_wiring_connection& c : veso_adult_connections) {
        if (c.target != previous && c.target == CIRCULATION_UID)
            addWiringConnection(engine, fct);
        if (c.target != previous && c.target == NEUROLOGY_UID)
            for (const veso_wiring_connection& f : veso_fetal_connections)
                addWiringConnection(engine, f);
        addWiringConnection(engine, c);
        if (c.target == CIRCULATION_UID && c.kind == WIRING_MODEL && std::strcmp(c.id, "RRCLK") == 0)
            addWiringConnection(engine, ubl);
        previous = c.target;
    }
}

} // namespace model
} // namespace com_zir
