// The look-up and clamp of the client-write ranges; the rows are in
// VESOClientRangeTable.cpp.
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
