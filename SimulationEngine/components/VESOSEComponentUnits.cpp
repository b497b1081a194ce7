// The unit table of components made of units (see the header).
#include "VESOSEComponentUnits.h"

#include <cstdlib>

// Gives a component a growable table of unit records as its private state. Creation either returns
// a record with an empty table or frees everything it allocated, and the release function is the
// counterpart a kind calls from its destroy.
se_ctrl_component* createSEComponentWithUnits(int (*init)(se_ctrl_component*, veso_simulation_engine*),
                                              int (*destroy)(se_ctrl_component*), int capacity, int growStep,
                                              int unitSize)
{
    se_ctrl_component* c = createSEComponentRecord(init, destroy, nullptr);
    if (c == nullptr)
        return nullptr;
    auto* units = static_cast<varray*>(std::calloc(1, sizeof(varray)));
    if (units == nullptr || initVESOArray(units, capacity, growStep, unitSize) != 0) {
        std::free(units);
        std::free(c);
        return nullptr;
    }
    c->state = units;
    return c;
}

varray* getSEComponentUnits(se_ctrl_component* c)
{
    return c == nullptr ? nullptr : static_cast<varray*>(c->state);
}

// Clearing the state pointer makes a second release do nothing, and a null component is accepted
// too.
void releaseSEComponentUnits(se_ctrl_component* c)
{
    varray* units = getSEComponentUnits(c);
    if (units == nullptr)
        return;
    deleteVESOArray(units);
    std::free(units);
    c->state = nullptr;
}
