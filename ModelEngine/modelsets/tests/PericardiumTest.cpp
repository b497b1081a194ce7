// The fixed pericardium within the client-write ranges, on the adult and
// the childbirth patient: an effusion that grows in steps up to its row's
// maximum never raises the cardiac output, and the four chambers' unstressed
// volumes at their rows' maxima together fill the pericardium no more than
// to give a cardiac output within the plausible band and not above the
// standard patient's. Beyond those edges the pericardial pressure, which
// the chambers' ejection drive takes on, stays positive on an empty heart
// and lifts the output it should lower.
#include "DataIdentifier.h"
#include "ModelEngine.h"
#include "ModelSets.h"
#include "PatientLifecycle.h"
#include "RealPatient.h"
#include "VESOClientRange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace com_zir::model;
using namespace real_patient;

namespace {

constexpr int kTicksPerStep = 417; // 5.004 s of patient time

struct Held {
    const char* name;
    float value;
};

class Pericardium : public testing::TestWithParam<VESOPatientType> {
protected:
    static void SetUpTestSuite() { setUpModelEngine(); }

    void SetUp() override
    {
        p = preparedPatient(GetParam());
        ASSERT_NE(p, nullptr);
        co = getMEVariableBasicUnitByAlias(GetParam(), "CO")->index;
    }

    // Holds the values the way a client's override does for a step; the
    // step's mean cardiac output and its extremes.
    float step(const std::vector<Held>& held, float* low = nullptr, float* high = nullptr)
    {
        std::vector<uint32_t> references;
        std::vector<float> values;
        std::vector<int32_t> flags;
        for (const Held& h : held) {
            references.push_back(variableIndexToReference(getMEVariableBasicUnit(GetParam(), h.name)->index));
            values.push_back(h.value);
            flags.push_back(VESO_FLAG_HELD);
        }
        double sum = 0.0;
        for (int tick = 0; tick < kTicksPerStep; tick++) {
            std::vector<float> written = values;
            patient_model_x_arg arg = {(int)held.size(), references.data(), nullptr, written.data(), flags.data()};
            EXPECT_EQ(setPatientModelDataByReferences(p.get(), &arg), 0);
            p->engine->tick();
            const float v = p->live.value[co];
            sum += v;
            if (low != nullptr)
                *low = std::min(*low, v);
            if (high != nullptr)
                *high = std::max(*high, v);
        }
        return (float)(sum / kTicksPerStep);
    }

    PatientPtr p;
    int co = 0;
};

} // namespace

TEST_P(Pericardium, AGrowingEffusionNeverRaisesTheCardiacOutput)
{
    const veso_client_range* tamponade = findVESOClientRange("TAMPONADE");
    ASSERT_NE(tamponade, nullptr);
    EXPECT_GE(tamponade->maximum, 300.0f); // what a training centre runs
    float before = step({{"TAMPONADE", 0.0f}});
    for (float next = 50.0f; next < tamponade->maximum + 50.0f; next += 50.0f) {
        const float ml = std::min(next, tamponade->maximum);
        const float mean = step({{"TAMPONADE", ml}});
        std::printf("TAMPONADE %6.0f ml: mean CO %7.2f ml/s\n", (double)ml, (double)mean);
        EXPECT_LE(mean, 1.02f * before) << "at " << ml << " ml";
        before = mean;
    }
}

TEST_P(Pericardium, ChambersAtTheirLargestUnstressedVolumesDoNotRaiseTheCardiacOutput)
{
    std::vector<Held> largest = {{"TAMPONADE", 0.0f}};
    for (const char* name : {"VLAU", "VLVU", "VRAU", "VRVU"}) {
        const veso_client_range* row = findVESOClientRange(name);
        ASSERT_NE(row, nullptr) << name;
        largest.push_back({name, row->maximum});
    }
    // The standard patient's output over a minute, then the same patient
    // with the chambers at their largest for a minute, by means of 5 s.
    float standard = 0.0f;
    for (int s = 0; s < 12; s++)
        standard = std::max(standard, step({{"TAMPONADE", 0.0f}}));
    float low = INFINITY, high = -INFINITY, largestMean = 0.0f;
    for (int s = 0; s < 12; s++)
        largestMean = std::max(largestMean, step(largest, &low, &high));
    std::printf("standard mean CO at most %.2f ml/s; with the largest chambers at most %.2f, every tick %.2f .. %.2f\n",
                (double)standard, (double)largestMean, (double)low, (double)high);
    EXPECT_GE(low, 0.0f);
    EXPECT_LE(high, 1000.0f);
    EXPECT_LE(largestMean, standard);
}

INSTANTIATE_TEST_SUITE_P(AdultAndChildbirth, Pericardium,
                         testing::Values(VESO_PATIENT_ADULT, VESO_PATIENT_CHILDBIRTH),
                         [](const testing::TestParamInfo<VESOPatientType>& info) {
                             return std::string(info.param == VESO_PATIENT_ADULT ? "Adult" : "Childbirth");
                         });
