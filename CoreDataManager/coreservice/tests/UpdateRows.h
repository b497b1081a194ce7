// The rows of built update messages, read back out of the messages, and a
// check that a list split into messages arrived every row once and in order.
#pragma once

#include "VESOPatientDataController.h"

#include <cstring>
#include <string>
#include <vector>

namespace updaterows {

// The n rows that start at `at` in a message.
inline std::vector<patdata_update_row> rowsAt(const char* at, int n)
{
    std::vector<patdata_update_row> rows((size_t)(n > 0 ? n : 0));
    if (n > 0)
        std::memcpy(rows.data(), at, rows.size() * sizeof(patdata_update_row));
    return rows;
}

// Distinct rows: ids from `first`, modest values that differ row by row.
inline std::vector<patdata_update_row> distinctRows(int n, int first)
{
    std::vector<patdata_update_row> rows;
    for (int i = 0; i < n; i++)
        rows.push_back({first + i, 20.0f + 0.25f * (float)(i % 400)});
    return rows;
}

inline void addTo(varray* list, const std::vector<patdata_update_row>& rows)
{
    for (const patdata_update_row& r : rows)
        list->add(list, -1, &r);
}

// Empty when got holds want's rows in want's order; else the first difference.
inline std::string firstDifference(const std::vector<patdata_update_row>& got,
                                   const std::vector<patdata_update_row>& want)
{
    for (size_t i = 0; i < got.size() && i < want.size(); i++)
        if (got[i].id != want[i].id || got[i].value != want[i].value)
            return "row " + std::to_string(i) + " is {" + std::to_string(got[i].id) + ", " +
                   std::to_string(got[i].value) + "} where {" + std::to_string(want[i].id) + ", " +
                   std::to_string(want[i].value) + "} was due";
    if (got.size() != want.size())
        return std::to_string(got.size()) + " rows where " + std::to_string(want.size()) + " were due";
    return "";
}

} // namespace updaterows
