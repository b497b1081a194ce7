// Helpers of the physiology model tests: one tick the way the engine runs a
// model, runs of several ticks or seconds, a group's variables in
// registration order with a check of their defaults, and the trace records
// a call writes under a trace filter.
#pragma once

#include "BaseModel.h"
#include "CSLog.h"
#include "ModelData.h"
#include "ModelDataGroup.h"

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pelorin_test {

// All repetitions of one tick: outputs then states, until the repetition
// index is back at 0.
inline void runTick(com_zir::model::BaseModel& m)
{
    do {
        m.runModelOutput();
        m.runModelState();
    } while (m.getRepetitionIndex() != 0);
}

inline void runTicks(com_zir::model::BaseModel& m, int ticks)
{
    for (int i = 0; i < ticks; i++)
        runTick(m);
}

// Ticks for this long, one tick per integration step of the model (its
// period when it runs every tick or every 120 ms).
inline void runSeconds(com_zir::model::BaseModel& m, float seconds)
{
    const float tick = (float)m.getIntegrationStep() / 1000.0f;
    for (int i = 0; i < (int)(seconds / tick + 0.5f); i++)
        runTick(m);
}

// The saved form walks the registration order.
inline std::vector<std::string> registeredIds(const com_zir::model::ModelDataGroup* group)
{
    boost::property_tree::ptree json;
    group->serializeJSON(json);
    std::vector<std::string> ids;
    for (const auto& entry : json)
        ids.push_back(entry.first);
    return ids;
}

// A group's values in registration order, as floats.
inline std::vector<float> registeredValues(com_zir::model::ModelDataGroup* group)
{
    std::vector<float> values;
    for (const std::string& id : registeredIds(group))
        values.push_back(group->find(id.c_str())->getAsFloat());
    return values;
}

typedef std::vector<std::pair<const char*, float>> Registration;

// The group's variables in registration order with their values (bools and
// ints as 0/1 and their number); NaN matches NaN.
inline void expectRegistration(com_zir::model::ModelDataGroup* group, const Registration& expected)
{
    ASSERT_NE(group, nullptr);
    const std::vector<std::string> names = registeredIds(group);
    ASSERT_EQ(names.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(names[i], expected[i].first) << "position " << i;
        const float value = group->find(names[i].c_str())->getAsFloat();
        if (std::isnan(expected[i].second))
            EXPECT_TRUE(std::isnan(value)) << names[i];
        else
            EXPECT_FLOAT_EQ(value, expected[i].second) << names[i];
    }
}

// What call writes to standard output, where trace records go, while the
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
