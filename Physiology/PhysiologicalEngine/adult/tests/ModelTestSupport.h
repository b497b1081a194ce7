// Helpers for the direct tests of the adult models: one engine-like run of a
// model (outputs, then states), a check of a group's variables, names and
// defaults in registration order, as the group saves them, and the trace
// records a call writes under a given trace filter.
#pragma once

#include "BaseModel.h"
#include "CSLog.h"
#include "ModelData.h"
#include "ModelDataGroup.h"

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pelorin_test {

inline void runOnce(com_zir::model::BaseModel& m)
{
    m.runModelOutput();
    m.runModelState();
}

inline void expectGroup(com_zir::model::ModelDataGroup* group,
                        const std::vector<std::pair<std::string, float>>& expected)
{
    ASSERT_NE(group, nullptr);
    boost::property_tree::ptree json;
    group->serializeJSON(json);
    std::vector<std::string> names;
    for (const auto& item : json)
        names.push_back(item.first);
    ASSERT_EQ(names.size(), expected.size());
    for (size_t i = 0; i < names.size(); i++) {
        EXPECT_EQ(names[i], expected[i].first) << "position " << i;
        com_zir::model::ModelData* item = group->find(expected[i].first.c_str());
        ASSERT_NE(item, nullptr) << expected[i].first;
        EXPECT_EQ(item->getAsFloat(), expected[i].second) << expected[i].first;
    }
}

// What call writes to standard output (where trace records go) while the
// trace filter is filter.
template <typename F>
std::string traceOf(uint64_t filter, F call)
{
    const uint64_t saved = com_zir::CSLog::getTraceFilter();
    com_zir::CSLog::setTraceFilter(filter);
    testing::internal::CaptureStdout();
    call();
    std::string out = testing::internal::GetCapturedStdout();
    com_zir::CSLog::setTraceFilter(saved);
    return out;
}

} // namespace pelorin_test
