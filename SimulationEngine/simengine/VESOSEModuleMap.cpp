// The module map: one row per simulator module, searched in this order.
// The start-up module 0x6ff keeps its own name while its compile function
// builds the Brevian set.
#include "VESOSEControlComponentEntrance.h"

const se_ctrlcomp_module veso_sengine_module_map[VESO_SENGINE_MODULES] = {
    {0x0ff, "Dorvane Simulation Engine", compileDorvaneControlComponents},
    {0x1ff, "Tavrin Simulation Engine", compileTavrinControlComponents},
    {0x2ff, "YKD Simulation Engine", compileYKDControlComponents},
    {0x3ff, "ZEB Simulation Engine", compileZEBControlComponents},
    {0x4ff, "Orlena Simulation Engine", compileOrlenaControlComponents},
    {0x5ff, "FOLAN Compatibility Simulation Engine", compileFOLANControlComponents},
    {0x6ff, "Pemo Simulation Engine", compileBrevianControlComponents},
};
