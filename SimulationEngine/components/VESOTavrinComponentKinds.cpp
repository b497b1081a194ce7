// The Tavrin set's component kinds by type id.
#include "VESOTavrinComponentKinds.h"

#include "VESOTavrinAirwayControl.h"
#include "VESOTavrinEyeControl.h"
#include "VESOTavrinLCWMControl.h"
#include "VESOTavrinSoundControl.h"
#include "VESOTavrinXControl.h"

// Each row pairs a type id with the function that creates that kind; the header's count fixes the
// array size, so adding a row means raising it too.
const se_ctrl_component_kind veso_tavrin_component_kinds[VESO_TAVRIN_COMPONENT_KINDS] = {
    {0x101, createTavrinAirwayControlComponent},
    {0x105, createTavrinEyeControlComponent},
    {0x106, createTavrinLCWMControlComponent},
    {0x109, createTavrinSoundControlComponent},
    {0x10b, createTavrinXControlComponent},
};
