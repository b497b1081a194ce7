// The Dorvane, Orlena, counter and patient-monitor component kinds by
// type id.
#include "VESOComponentSetKinds.h"

#include "VESOBleedControl.h"
#include "VESOCounterActiveControl.h"
#include "VESODorvaneControl.h"
#include "VESOOrlenaControl.h"
#include "VESOPatientMonitorControl.h"
#include "VESOSoundControl.h"

// Pairs each type id with the function that creates its component. Rows ascend by id, and the
// array size is fixed in the header: a row too many fails to compile, while one too few leaves a
// zeroed entry with a null function.
const se_ctrl_component_kind veso_component_set_kinds[VESO_COMPONENT_SET_KINDS] = {
    {0x001, createAirwayControlComponent},
    {0x002, createBleedControlComponent},
    {0x003, createECGControlComponent},
    {0x005, createEyeControlComponent},
    {0x006, createLCWMControlComponent},
    {0x009, createSoundControlComponent},
    {0x00a, createSysMonitorControlComponent},
    {0x401, createOrlenaActiveControlComponent},
    {0x402, createOrlenaPassiveControlComponent},
    {0x501, createCounterActiveControlComponent},
    {0x502, createPatientMonitorControlComponent},
};
