// The table of control-component kinds, a fixed array of VESO_CTRLCOMP_KINDS
// rows under one mutex: registration happens at start-up and lookups when
// the simulator connects, so neither is on a hot path.
#include "VESOSEControlComponentKinds.h"

#include "CSLog.h"

#include <mutex>

namespace {

std::mutex sKindsLock;
se_ctrl_component_kind sKinds[VESO_CTRLCOMP_KINDS]; // under sKindsLock
int sKindCount = 0;                                  // under sKindsLock

} // namespace

int addSEControlComponentKind(uint32_t type, se_ctrl_component_create create)
{
    VESO_REQUIRE(create != nullptr);
    std::lock_guard<std::mutex> guard(sKindsLock);
    for (int i = 0; i < sKindCount; i++)
        if (sKinds[i].type == type)
            return -1;
    VESO_REQUIRE(sKindCount < VESO_CTRLCOMP_KINDS);
    sKinds[sKindCount++] = {type, create};
    return 0;
}

se_ctrl_component_create findSEControlComponentKind(uint32_t type)
{
    std::lock_guard<std::mutex> guard(sKindsLock);
    for (int i = 0; i < sKindCount; i++)
        if (sKinds[i].type == type)
            return sKinds[i].create;
    return nullptr;
}

void resetSEControlComponentKinds()
{
    std::lock_guard<std::mutex> guard(sKindsLock);
    sKindCount = 0;
}
