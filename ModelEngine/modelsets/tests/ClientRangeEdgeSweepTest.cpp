// The rows of the client-write range table at their edges keep the patient
// a patient: each row alone at its minimum and at its maximum, every row at
// its maximum together, every row at its minimum together, the two lung
// flows at like and unlike edges, the largest breath into the smallest
// lungs, the inspired agents beside pure oxygen, and a seeded sample of
// mixes of rows at their edges, written the way a client's set (once) and a
// client's override (held) write them, for a minute of patient time on the
// adult and the childbirth patient. At every tick every live value is
// finite and the vital values stay inside their physical limits
// (PhysicalLimits.h). The
// scenarios are shared out over a few test cases, so that ctest runs them
// side by side.
#include "DataIdentifier.h"
#include "ModelEngine.h"
#include "ModelSets.h"
#include "PatientLifecycle.h"
#include "PhysicalLimits.h"
#include "RealPatient.h"
#include "VESOClientRange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

using namespace com_zir::model;
using namespace real_patient;

namespace {

constexpr int kShards = 6;
constexpr int kTicks = TICKS_PER_MINUTE; // 60 s of patient time
constexpr int kMixes = 48;
constexpr uint32_t kMixSeed = 96;

enum Road { BY_SET, BY_OVERRIDE };

struct Write {
    int index;
    float value;
};

struct Scenario {
    std::string label;
    std::vector<Write> writes;
};

int indexOf(VESOPatientType type, const char* name)
{
    const _VESOVariableBasicUnit_t* unit = getMEVariableBasicUnit(type, name);
    return unit != nullptr && unit->index > 0 ? unit->index : 0;
}

// Every row's edge as a write, the rows the patient has no variable for
// left out; edge 0 the minimum, 1 the maximum.
std::vector<std::pair<const veso_client_range*, Write>> edges(VESOPatientType type, int edge)
{
    std::vector<std::pair<const veso_client_range*, Write>> found;
    for (const veso_client_range& row : veso_client_range_table)
        if (int index = indexOf(type, row.name))
            found.push_back({&row, {index, edge == 0 ? row.minimum : row.maximum}});
    return found;
}

std::vector<Scenario> scenarios(VESOPatientType type)
{
    std::vector<Scenario> all;
    for (int edge = 0; edge < 2; edge++)
        for (const auto& [row, write] : edges(type, edge))
            all.push_back({std::string(row->name) + (edge == 0 ? " at its minimum" : " at its maximum"), {write}});
    for (int edge = 0; edge < 2; edge++) {
        Scenario together{edge == 0 ? "every row at its minimum" : "every row at its maximum", {}};
        for (const auto& [row, write] : edges(type, edge))
            together.writes.push_back(write);
        all.push_back(together);
    }
    const veso_client_range* fal = findVESOClientRange("FAL");
    const veso_client_range* far = findVESOClientRange("FAR");
    for (int left = 0; left < 2; left++)
        for (int right = 0; right < 2; right++) {
            const float l = left == 0 ? fal->minimum : fal->maximum;
            const float r = right == 0 ? far->minimum : far->maximum;
            all.push_back({"FAL " + std::to_string(l) + " with FAR " + std::to_string(r),
                           {{indexOf(type, "FAL"), l}, {indexOf(type, "FAR"), r}}});
        }
    // The largest breath at the mouth into the smallest lungs the gas
    // exchange may be given.
    const veso_client_range* pm = findVESOClientRange("PM");
    Scenario breath{"PM at its maximum with both lung volumes at their minima", {}};
    for (const char* name : {"PM", "L_LUNG_VOL", "R_LUNG_VOL"})
        if (const veso_client_range* row = findVESOClientRange(name); row != nullptr && indexOf(type, name) != 0)
            breath.writes.push_back({indexOf(type, name), row == pm ? row->maximum : row->minimum});
    all.push_back(breath);
    // The inspired agents at their largest beside pure oxygen, a sum of
    // fractions far past 100 %.
    Scenario agents{"every inspired agent at its maximum beside FIO2 100", {}};
    if (int fio2 = indexOf(type, "FIO2"))
        agents.writes.push_back({fio2, 100.0f});
    for (const auto& [row, write] : edges(type, 1))
        if (std::strncmp(row->name, "FI", 2) == 0 && std::strcmp(row->name, "FIO2") != 0)
            agents.writes.push_back(write);
    all.push_back(agents);
    // Each row of a mix is left alone, at its minimum or at its maximum,
    // by the raw words of a fixed generator (the same on every platform).
    std::mt19937 draw(kMixSeed);
    const auto lows = edges(type, 0);
    const auto highs = edges(type, 1);
    for (int m = 0; m < kMixes; m++) {
        Scenario mix{"mix " + std::to_string(m) + ":", {}};
        for (size_t r = 0; r < lows.size(); r++) {
            const uint32_t pick = draw() % 3;
            if (pick == 0)
                continue;
            const auto& chosen = pick == 1 ? lows[r] : highs[r];
            mix.writes.push_back(chosen.second);
            mix.label += std::string(" ") + chosen.first->name + (pick == 1 ? "-" : "+");
        }
        all.push_back(mix);
    }
    return all;
}

int write(patient* p, const std::vector<Write>& writes, int32_t flag)
{
    std::vector<uint32_t> references;
    std::vector<float> values;
    std::vector<int32_t> flags;
    for (const Write& w : writes) {
        references.push_back(variableIndexToReference(w.index));
        values.push_back(w.value);
        flags.push_back(flag);
    }
    patient_model_x_arg arg = {(int)writes.size(), references.data(), nullptr, values.data(), flags.data()};
    return setPatientModelDataByReferences(p, &arg);
}

// Runs the scenario for a minute; what went wrong first, or "".
std::string run(VESOPatientType type, const Scenario& s, Road road)
{
    PatientPtr p = preparedPatient(type);
    return runInsideThePhysicalLimits(p.get(), kTicks, [&](int tick) {
        return (road == BY_SET && tick > 1) ||
               write(p.get(), s.writes, road == BY_OVERRIDE ? VESO_FLAG_HELD : VESO_FLAG_ONCE) == 0;
    });
}

class ClientRangeEdges : public testing::TestWithParam<std::tuple<VESOPatientType, Road, int>> {
protected:
    static void SetUpTestSuite() { setUpModelEngine(); }
};

} // namespace

TEST_P(ClientRangeEdges, KeepThePatientFiniteAndPlausibleForAMinute)
{
    const auto [type, road, shard] = GetParam();
    createVESOVariableMap();
    ASSERT_NE(findVESOClientRange("FAL"), nullptr);
    ASSERT_NE(findVESOClientRange("FAR"), nullptr);
    const std::vector<Scenario> all = scenarios(type);
    for (size_t s = shard; s < all.size(); s += kShards) {
        const std::string wrong = run(type, all[s], road);
        if (!wrong.empty())
            ADD_FAILURE() << (type == VESO_PATIENT_ADULT ? "adult" : "childbirth")
                          << (road == BY_SET ? ", set: " : ", held: ") << all[s].label << ": " << wrong;
    }
}

INSTANTIATE_TEST_SUITE_P(
    AdultAndChildbirth, ClientRangeEdges,
    testing::Combine(testing::Values(VESO_PATIENT_ADULT, VESO_PATIENT_CHILDBIRTH), testing::Values(BY_SET, BY_OVERRIDE),
                     testing::Range(0, kShards)),
    [](const testing::TestParamInfo<ClientRangeEdges::ParamType>& info) {
        return std::string(std::get<0>(info.param) == VESO_PATIENT_ADULT ? "Adult" : "Childbirth") +
               (std::get<1>(info.param) == BY_SET ? "Set" : "Override") + "Shard" +
               std::to_string(std::get<2>(info.param));
    });

