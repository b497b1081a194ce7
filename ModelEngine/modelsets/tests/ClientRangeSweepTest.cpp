// Finite client values never make the patient's state not finite: every
// variable a client may publish, held as an override at both ends of its
// client-write range and at ±1e38 (which the client road holds to that
// range, through the same clamp), for ten seconds of patient time on the
// adult and the childbirth patient, leaves every live value finite. The
// patient's own write applies the catalogue's limits on top, as it does
// for a client. The variables are shared out over a few test cases, so
// that ctest runs them side by side.
#include "DataIdentifier.h"
#include "ModelEngine.h"
#include "ModelSets.h"
#include "PatientLifecycle.h"
#include "RealPatient.h"
#include "VESOClientRange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

using namespace com_zir::model;
using namespace real_patient;

namespace {

constexpr int kShards = 4;
constexpr int kTicks = 834; // 10.008 s of patient time
constexpr int kReadOnly = 1; // a variable map kind that no client may publish

struct Publishable {
    std::string name;
    int index;
};

// The variables of the map that a client may publish on a patient of this
// server and that reach the patient's models, in map order.
std::vector<Publishable> publishable(VESOPatientType type)
{
    createVESOVariableMap();
    std::vector<Publishable> found;
    for (int r = 0; r < veso_total_variablemap; r++) {
        const _VESOVariableIdentifier_t& row = veso_variable_map[r];
        const _VESOVariableBasicUnit_t* unit = getMEVariableBasicUnit(type, row.name);
        if (row.kind != kReadOnly && unit != nullptr && unit->index > 0)
            found.push_back({row.name, unit->index});
    }
    return found;
}

// The values a client's writes can bring, after the client road's clamp.
std::vector<float> heldValues(const char* name)
{
    std::vector<float> values;
    if (const veso_client_range* range = findVESOClientRange(name)) {
        values.push_back(range->minimum);
        values.push_back(range->maximum);
    }
    for (float extreme : {1e38f, -1e38f}) {
        const float held = clampVESOClientValue(name, extreme);
        if (std::find(values.begin(), values.end(), held) == values.end())
            values.push_back(held);
    }
    return values;
}

// Holds the variable at the value the way a client's override is held
// (written with the held flag before every tick) and ticks; the tick at
// which a live value was first not finite, with its index, or {0, 0}.
std::pair<int, int> holdAndRun(patient* p, int index, float value)
{
    const uint32_t reference = variableIndexToReference(index);
    const int32_t held = VESO_FLAG_HELD;
    for (int tick = 1; tick <= kTicks; tick++) {
        float written = value;
        patient_model_x_arg arg = {1, &reference, nullptr, &written, &held};
        if (setPatientModelDataByReferences(p, &arg) != 0)
            return {tick, -1};
        p->engine->tick();
        if (int bad = firstNotFinite(p))
            return {tick, bad};
    }
    return {0, 0};
}

std::string aliasOf(int index)
{
    char alias[VESO_VARIABLE_NAME_SIZE] = {};
    int length = sizeof(alias) - 1;
    meVariableIndexToAlias(index, alias, &length);
    return alias;
}

class ClientRangeSweep : public testing::TestWithParam<std::tuple<VESOPatientType, int>> {
protected:
    static void SetUpTestSuite() { setUpModelEngine(); }
};

} // namespace

TEST_P(ClientRangeSweep, EveryLiveValueStaysFinite)
{
    const VESOPatientType type = std::get<0>(GetParam());
    const int shard = std::get<1>(GetParam());
    const std::vector<Publishable> variables = publishable(type);
    // The map's read-write model variables, and a few of its core-service
    // rows that the models also know.
    ASSERT_GT(variables.size(), 300u);
    int runs = 0;
    for (size_t v = shard; v < variables.size(); v += kShards) {
        const Publishable& variable = variables[v];
        for (float value : heldValues(variable.name.c_str())) {
            PatientPtr p = preparedPatient(type);
            ASSERT_NE(p, nullptr);
            ASSERT_EQ(firstNotFinite(p.get()), 0) << "before " << variable.name;
            const auto [tick, bad] = holdAndRun(p.get(), variable.index, value);
            EXPECT_EQ(tick, 0) << variable.name << " held at " << value << ": " << aliasOf(bad)
                               << " is not finite at tick " << tick;
            runs++;
        }
    }
    EXPECT_GT(runs, 0);
}

INSTANTIATE_TEST_SUITE_P(AdultAndChildbirth, ClientRangeSweep,
                         testing::Combine(testing::Values(VESO_PATIENT_ADULT, VESO_PATIENT_CHILDBIRTH),
                                          testing::Range(0, kShards)),
                         [](const testing::TestParamInfo<ClientRangeSweep::ParamType>& info) {
                             return std::string(std::get<0>(info.param) == VESO_PATIENT_ADULT ? "Adult" : "Childbirth") +
                                    "Shard" + std::to_string(std::get<1>(info.param));
                         });
