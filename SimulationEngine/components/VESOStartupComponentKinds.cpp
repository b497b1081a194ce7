// The start-up module's component kinds by type id.
#include "VESOStartupComponentKinds.h"

#include "VESOBrevianPassiveControl.h"
#include "VESONeedleChesttubeControl.h"
#include "VESOPulseControl.h"

const se_ctrl_component_kind veso_startup_component_kinds[VESO_STARTUP_COMPONENT_KINDS] = {
    {0x601, createBrevianPassiveControlComponent},
    {0x007, createNeedleChesttubeControlComponent},
    {0x008, createPulseControlComponent},
};
