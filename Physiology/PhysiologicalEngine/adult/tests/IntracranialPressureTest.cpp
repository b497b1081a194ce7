// Intracranial pressure: the resting state it settles to, the catheter
// reading, head elevation, fluid injection and removal, the venous sinus
// above the intracranial pressure, and inputs that would leave infinities
// or NaN in the saved states.
#include "ModelTestSupport.h"

#include "icp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

using namespace com_zir::model;
using pelorin_test::runSeconds;
using pelorin_test::runTick;

namespace {

const BaseModel::ModelConfig ICP_CONFIG(40, 2);

// One 3 ms step: the outputs, then the states.
void step(ICPModel& m)
{
    m.runModelOutput();
    m.runModelState();
}

ICPModel* settled(float seconds = 60)
{
    ICPModel* m = new ICPModel(22, ICP_CONFIG);
    runSeconds(*m, seconds);
    return m;
}

} // namespace

TEST(IntracranialPressure, SettlesNearRest)
{
    ICPModel m(22, ICP_CONFIG);
    runSeconds(m, 120);
    EXPECT_NEAR(m.state.PIC_S.value, 10.3f, 0.1f);
    EXPECT_NEAR(m.state.PCP_S.value, 67.8f, 0.1f);
    EXPECT_NEAR(m.output.INTRACRANIALP.value, m.state.PIC_S.value, 0.01f);
    EXPECT_NEAR(m.output.CEREBRALPP.value, m.state.PCP_S.value, 0.01f);
    EXPECT_FALSE(m.output.PUPIL.value);
    EXPECT_TRUE(m.output.EYE.value);
}

TEST(IntracranialPressure, CatheterReading)
{
    struct Case {
        int catheter;
        bool craniectomy;
        float pic, shown;
    } cases[] = {
        {1, false, 10, 10}, {0, false, 10, 0}, {1, true, 10, 1}, {1, true, 0.5f, 0.5f}, {0, true, 10, 0},
    };
    for (const Case& c : cases) {
        ICPModel m(22, ICP_CONFIG);
        m.input.ICPCATH.value = c.catheter;
        m.input.CRANIECTOMY.value = c.craniectomy;
        m.state.PIC_S.value = c.pic;
        m.runModelOutput();
        EXPECT_EQ(m.output.INTRACRANIALP.value, c.shown) << c.catheter << c.craniectomy << c.pic;
    }
}

TEST(IntracranialPressure, HeadElevationRampsOverTenSeconds)
{
    std::unique_ptr<ICPModel> m(settled());
    m->input.DEGELEVATIONHEAD.value = 30;
    step(*m);
    EXPECT_EQ(m->state.ELEV_DELTA_S.value, 30.0f);
    EXPECT_NEAR(m->state.ELEV_ONSET_START_S.value, 0.12f * 499, 1e-3f);

    // The perfusion pressure of a step is the arterial pressure at head
    // level less the intracranial pressure at the step's start.
    auto arterialAtHead = [&]() {
        m->runModelOutput();
        const float pic = m->state.PIC_S.value;
        m->runModelState();
        return m->state.PCP_S.value + pic;
    };
    while (m->getRepetitionIndex() != 0)
        step(*m);
    runSeconds(*m, 4.92f);
    // 5.04 s into the ramp the head is at 15.12 degrees.
    EXPECT_NEAR(arterialAtHead(), 78.101f - 0.29f * 15.12f, 1e-3f);
    while (m->getRepetitionIndex() != 0)
        step(*m);
    runSeconds(*m, 5.4f);
    EXPECT_NEAR(arterialAtHead(), 78.101f - 8.7f, 1e-3f);
    EXPECT_LT(m->state.PIC_S.value, 10.0f);
}

TEST(IntracranialPressure, InjectionActsOncePerChange)
{
    std::unique_ptr<ICPModel> m(settled());
    const float before = m->state.PIC_S.value;
    m->input.HBF.value = 10;
    testing::internal::CaptureStderr();
    step(*m);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Fluid Injection/Removal of 10 ml, converted to a rate of 3333.33 ml/s"), std::string::npos)
        << log;
    // 10 mL into a compliance of 1 / (kE x PIC).
    EXPECT_NEAR(m->state.PIC_S.value - before, 10.0f * 0.077f * before, 0.05f);
    EXPECT_EQ(m->state.HBF_S.value, 10.0f);

    testing::internal::CaptureStderr();
    runSeconds(*m, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // A removal takes out no more than the cranium's compliance holds.
    m->input.HBF.value = -1000;
    testing::internal::CaptureStderr();
    step(*m);
    log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Fluid Injection/Removal of -12.987 ml, converted to a rate of -4329 ml/s"), std::string::npos)
        << log;
    EXPECT_NEAR(m->state.PIC_S.value, 0.0f, 0.1f);
}

TEST(IntracranialPressure, VenousSinusAboveTheIntracranialPressure)
{
    std::unique_ptr<ICPModel> m(settled());
    m->parameter.PVS.value = 30;
    runTick(*m);
    EXPECT_NEAR(m->state.PCP_S.value, 78.101f - 30.0f, 1e-3f);
    runTick(*m);
    EXPECT_TRUE(m->output.PUPIL.value);
    EXPECT_FALSE(m->output.EYE.value);
}

// A zero divisor, a CO2 ratio of zero or a missing pressure would put an
// infinity or a NaN into the saved states, where it would stay.
TEST(IntracranialPressure, StatesStayFinite)
{
    const std::function<void(ICPModel&)> setUps[] = {
        [](ICPModel& m) { m.input.PAPCO2.value = 0; },
        [](ICPModel& m) { m.input.PREGULATIONCO2.value = 0; },
        [](ICPModel& m) { m.input.TCO2_FACTOR.value = 0; },
        [](ICPModel& m) { m.input.RO_FACTOR.value = 0; },
        [](ICPModel& m) { m.input.RVS1_FACTOR.value = 0; },
        [](ICPModel& m) { m.input.KE_FACTOR.value = 0; },
        [](ICPModel& m) { m.input.MAP.value = NAN; },
        [](ICPModel& m) { m.input.PAPCO2.value = NAN; },
    };
    for (const auto& setUp : setUps) {
        std::unique_ptr<ICPModel> m(settled(10));
        setUp(*m);
        testing::internal::CaptureStderr();
        runSeconds(*m, 10);
        testing::internal::GetCapturedStderr();
        for (float v : {m->state.PIC_S.value, m->state.PPA_S.value, m->state.PV_S.value, m->state.XAUT_S.value,
                        m->state.XCO2_S.value})
            EXPECT_TRUE(std::isfinite(v));
    }

    // A volume that is not a number is no request.
    std::unique_ptr<ICPModel> m(settled(1));
    m->input.HBF.value = NAN;
    testing::internal::CaptureStderr();
    runSeconds(*m, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(m->state.HBF_S.value, 0.0f);
    EXPECT_TRUE(std::isfinite(m->state.PIC_S.value));
}
