// No value an outside road can bring makes a patient leave its physical
// limits: every variable a client may publish on the adult and on the
// childbirth patient, alone at 1e38, -1e38, 1e6, -1e6 and 0, held as a
// client's override holds it (written with the held flag before every
// tick) and loaded as a stored patient loads it, for a minute of patient
// time. Both roads pass the outside-value gate, so each value is what the
// gate makes of it, and a value the gate holds to the same value as another
// runs once. At every tick every live value is finite and the vital values
// stay inside their physical limits (PhysicalLimits.h). The runs are shared
// out over many test cases, so that ctest runs them side by side and each
// stays a few seconds long.
#include "DataIdentifier.h"
#include "ModelEngine.h"
#include "ModelSets.h"
#include "PatientLifecycle.h"
#include "PatientStorage.h"
#include "PhysicalLimits.h"
#include "RealPatient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

using namespace com_zir::model;
using namespace real_patient;

namespace {

constexpr int kShards = 32;
constexpr int kTicks = TICKS_PER_MINUTE; // 60 s of patient time
constexpr int kReadOnly = 1;             // a variable map kind that no client may publish
constexpr float kAsked[] = {1e38f, -1e38f, 1e6f, -1e6f, 0.0f};

enum Road { BY_OVERRIDE, BY_LOAD };

struct Case {
    std::string name;
    int index;
    float value; // as the gate lets it in
};

// The variables of the map that a client may publish on a patient of this
// type and that reach the patient's models, each with the distinct values
// the gate makes of the asked ones, in map order.
std::vector<Case> runs(VESOPatientType type)
{
    createVESOVariableMap();
    std::vector<Case> all;
    for (int r = 0; r < veso_total_variablemap; r++) {
        const _VESOVariableIdentifier_t& row = veso_variable_map[r];
        const _VESOVariableBasicUnit_t* unit = getMEVariableBasicUnit(type, row.name);
        if (row.kind == kReadOnly || unit == nullptr || unit->index <= 0)
            continue;
        std::vector<float> values;
        for (float asked : kAsked) {
            float let = asked;
            if (gateMEOutsideValue(type, unit->index, &let) == 0 &&
                std::find(values.begin(), values.end(), let) == values.end())
                values.push_back(let);
        }
        for (float value : values)
            all.push_back({row.name, unit->index, value});
    }
    return all;
}

int hold(patient* p, int index, float value)
{
    const uint32_t reference = variableIndexToReference(index);
    const int32_t held = VESO_FLAG_HELD;
    patient_model_x_arg arg = {1, &reference, nullptr, &value, &held};
    return setPatientModelDataByReferences(p, &arg);
}

void addStored(varray* stored, const char* name, float value)
{
    com_zir::databaseengine::veso_patient_variable v;
    std::memset(&v, 0, sizeof(v));
    copyVariableName(v.name, name);
    v.value = value;
    addToVArray(stored, -1, &v);
}

// The patient as a load of the one stored value makes it (the childbirth
// patient with the mother's weight beside it, as it is opened), prepared as
// a start prepares it.
PatientPtr loaded(VESOPatientType type, const Case& run)
{
    varray stored;
    initVESOArray(&stored, 4, 4, sizeof(com_zir::databaseengine::veso_patient_variable));
    if (type == VESO_PATIENT_CHILDBIRTH)
        addStored(&stored, "PATIENT_WEIGHT", 75.0f);
    addStored(&stored, run.name.c_str(), run.value);
    PatientPtr p(createPatientWithPatientData(type, &stored));
    deleteVESOArray(&stored);
    if (p != nullptr)
        prepareWithoutThreads(p.get());
    return p;
}

// Runs the value for a minute on its road; what went wrong first, or "".
std::string runFor(VESOPatientType type, Road road, const Case& run)
{
    PatientPtr p = road == BY_LOAD ? loaded(type, run) : preparedPatient(type);
    return runInsideThePhysicalLimits(p.get(), kTicks, [&](int) {
        return road == BY_LOAD || hold(p.get(), run.index, run.value) == 0;
    });
}

class ClientRangeSweep : public testing::TestWithParam<std::tuple<VESOPatientType, Road, int>> {
protected:
    static void SetUpTestSuite() { setUpModelEngine(); }
};

} // namespace

TEST_P(ClientRangeSweep, KeepsThePatientInsideItsPhysicalLimitsForAMinute)
{
    const auto [type, road, shard] = GetParam();
    const std::vector<Case> all = runs(type);
    // The map's read-write model variables, and a few of its core-service
    // rows that the models also know.
    ASSERT_GT(all.size(), 600u);
    for (size_t r = shard; r < all.size(); r += kShards) {
        const std::string wrong = runFor(type, road, all[r]);
        if (!wrong.empty())
            ADD_FAILURE() << (type == VESO_PATIENT_ADULT ? "adult: " : "childbirth: ") << all[r].name << " "
                          << (road == BY_LOAD ? "loaded" : "held") << " at " << all[r].value << ": " << wrong;
    }
}

INSTANTIATE_TEST_SUITE_P(
    AdultAndChildbirth, ClientRangeSweep,
    testing::Combine(testing::Values(VESO_PATIENT_ADULT, VESO_PATIENT_CHILDBIRTH),
                     testing::Values(BY_OVERRIDE, BY_LOAD), testing::Range(0, kShards)),
    [](const testing::TestParamInfo<ClientRangeSweep::ParamType>& info) {
        return std::string(std::get<0>(info.param) == VESO_PATIENT_ADULT ? "Adult" : "Childbirth") +
               (std::get<1>(info.param) == BY_LOAD ? "Load" : "Override") + "Shard" +
               std::to_string(std::get<2>(info.param));
    });
