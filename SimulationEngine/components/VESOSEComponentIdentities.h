// The identity records of every control-component kind of the system, by
// type id; the high byte groups them by family: 0 the shared components,
// 1 Tavrin, 2 YKD, 4 Orlena, 5 the counter and the patient-monitor bridge,
// 6 Brevian. Each kind's file takes its own record, myident, from here
// when it is compiled, so a type id without a record does not compile.
#pragma once

#include "VESOSEControlComponent.h"

#include <cstdint>

#define VESO_SECOMPONENT_IDENTITIES 24

inline constexpr se_ctrl_component_identity veso_secomponent_identities[VESO_SECOMPONENT_IDENTITIES] = {
    {0x001, "Dorvane Airway Control"},
    {0x002, "Dorvane Bleeding Control"},
    {0x003, "Dorvane/YKD ECG Control"},
    {0x004, "Dorvane Event Notification"},
    {0x005, "Dorvane Eye Control"},
    {0x006, "Dorvane/YKD Lung & Chestwall Control"},
    {0x007, "Dorvane Needle & Chesttube Control"},
    {0x008, "Dorvane Pulse Control"},
    {0x009, "Dorvane/YKD Sound Control"},
    {0x00a, "Dorvane System Monitor Control"},
    {0x101, "Tavrin Airway Control"},
    {0x105, "Tavrin Eye Control"},
    {0x106, "Tavrin Lung & Chestwall Control"},
    {0x109, "Tavrin Sound Control"},
    {0x10b, "Tavrin Data Exchange Control"},
    {0x201, "YKD Controls"},
    {0x202, "YKD Delivery Controls"},
    {0x203, "Neck Traction"},
    {0x205, "CPR Controls"},
    {0x401, "Orlena Active Controls"},
    {0x402, "Orlena Passive Controls"},
    {0x501, "Counter Active Controls"},
    {0x502, "Patient Monitor Control"},
    {0x601, "Brevian Passive Controls"},
};

// The identity of a type id, or null.
constexpr const se_ctrl_component_identity* findSEComponentIdentity(uint32_t type)
{
    for (const se_ctrl_component_identity& identity : veso_secomponent_identities)
        if (identity.type == type)
            return &identity;
    return nullptr;
}
