// The look-up and clamp of the client-write ranges and the gate of outside
// values; the rows are in VESOClientRangeTable.cpp.
#include "VESOClientRange.h"

#include <algorithm>
#include <cmath>
#include <cstring>

const veso_client_range* findVESOClientRange(const char* name)
{
    if (name == nullptr)
        return nullptr;
    const veso_client_range* end = veso_client_range_table + VESO_CLIENT_RANGE_ROWS;
    const veso_client_range* row = std::lower_bound(
        veso_client_range_table, end, name,
        [](const veso_client_range& r, const char* n) { return std::strcmp(r.name, n) < 0; });
    return row != end && std::strcmp(row->name, name) == 0 ? row : nullptr;
}

float clampVESOClientValue(const char* name, float value)
{
    const veso_client_range* row = findVESOClientRange(name);
    if (row == nullptr || !std::isfinite(value))
        return value;
    return std::min(std::max(value, row->minimum), row->maximum);
}

float holdVESOValueToUnitLimits(const _VESOVariableBasicUnit_t* unit, float value)
{
    if (unit == nullptr)
        return value;
    // Comparisons with NaN are false, so NaN passes both.
    if ((unit->limits & VESO_LIMIT_MINIMUM) && value < unit->minimum)
        value = unit->minimum;
    if ((unit->limits & VESO_LIMIT_MAXIMUM) && value > unit->maximum)
        return unit->maximum;
    return value;
}

int gateVESOOutsideValue(const char* name, const _VESOVariableBasicUnit_t* unit, float* value)
{
    if (value == nullptr || !std::isfinite(*value))
        return -1;
    *value = holdVESOValueToUnitLimits(unit, clampVESOClientValue(name, *value));
    return 0;
}

bool isVESOFluidGiven(float volume, int durationMs)
{
    // NaN fails both comparisons, so it is refused with the rest.
    return volume >= 0.0f && volume <= VESO_FLUID_VOLUME_MAX_ML && durationMs >= 0;
}
