// The pass-through component's notification: a changed input is written to
// the output of the same position at once, whatever engine variable it is.
#include "VESOYKDControl.h"

#include "VESOSEControlComponent.h"

void YKDControlInputNotification(void* plugin, int index, int sepid, float value)
{
    (void)sepid;
    // An index beyond the outputs is refused by the output write.
    doSEControlComponentPluginOutput(static_cast<se_ctrl_component_plugin*>(plugin), index, VESO_SEPID_NONE, value);
}
