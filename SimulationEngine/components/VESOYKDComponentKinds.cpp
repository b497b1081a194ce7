// The childbirth set's component kinds by type id.
#include "VESOYKDComponentKinds.h"

#include "VESOYKDControl.h"
#include "VESOYKDDeliveryControl.h"
#include "VESOYKDNeckTractionControl.h"

const se_ctrl_component_kind veso_ykd_component_kinds[VESO_YKD_COMPONENT_KINDS] = {
    {0x201, createYKDControlComponent},
    {0x202, createYKDDeliveryControlComponent},
    {0x203, createYKDNeckTractionControlComponent},
};
