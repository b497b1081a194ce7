// The pass-through input notification (see the header).
#include "VESOSEComponentPassThrough.h"

#include "CSLog.h"
#include "VESOSimulationEnginePatient.h"

int passThroughControlInputNotification(void* plugin, int position, int, float value)
{
    auto* p = static_cast<se_ctrl_component_plugin*>(plugin);
    if (p == nullptr || p->component == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // Any output id: the tables pair input i with output i.
    return doSEControlComponentPluginOutput(p, position, VESO_SEPID_NONE, value);
}
