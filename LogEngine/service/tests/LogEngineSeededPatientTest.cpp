// The log engine on the seeded demo scenario, opened from the test run's
// PostgreSQL and started on its threads through the real patient manager.
// The patient added to the log engine's manager subscribes its 51 log
// variables; its physiology messages carry its advancing patient time and
// the 51 values in subscription order, the first at mark 0, then one each
// 5000 ms of patient time and never before the patient's time got there.
// The patient time of the stamps is the models' own clock, so a busy
// machine that drops ticks changes only how long the test waits.
#include "LogEngineTestSupport.h"
#include "SeededPatient.h"

#include "VESOCoreServiceGateway.h"
#include "VESOCoreServiceRegistration.h"
#include "VESOLogEngineDataIdentifier.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace com_zir::logengine;
using logenginetest::LogMessage;

constexpr int kValues = 51;
constexpr int32_t kPhysiology = 0x1000001;
constexpr float kSpeed = 4.0f; // patient seconds go by faster than the test's

struct LogEngineOnSeededPatient : cdm_test::SeededPatient {
    logenginetest::CapturedLogEngine logEngine;
    veso_log_engine* engine = nullptr;

    void SetUp() override
    {
        SeededPatient::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(logEngine.start(core));
        engine = logEngine.engine;
        ASSERT_EQ(csSpeedPatient(core, &source, id, kSpeed), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(logEngine.end(id), 0);
        SeededPatient::TearDown();
    }
    int add() { return logEngine.addPatient(id); }
    int remove() { return logEngine.removePatient(id); }
};

TEST_F(LogEngineOnSeededPatient, PhysiologyIsLoggedEveryIntervalOfThePatientsOwnTime)
{
    ASSERT_EQ(add(), 0);
    EXPECT_EQ(add(), -1); // already there
    veso_logengine_patient* record = getLogEnginePatient(engine, id);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(getVSortedArraySize(&record->dataBlock.pairs), kValues);
    EXPECT_EQ(getLEPatientTimeSubID(record), 0);
    EXPECT_EQ(getLEPatientSystemTimeSubID(record), 1);

    float previous = -1.0f;
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(k);
        std::optional<LogMessage> m = logEngine.capture->next(kPhysiology, 90.0);
        ASSERT_TRUE(m.has_value());
        const float modelMs = modelValue("PATIENTTIME").first;
        EXPECT_EQ(m->patient(), id);
        EXPECT_EQ(m->payloadWord(0), 3u);
        ASSERT_EQ(m->payloadWord(1), (uint32_t)kValues);
        ASSERT_EQ(m->payloadSize(), 12u + 8u * kValues);
        const float stamp = m->patientTime();
        EXPECT_GE(stamp, 5000.0f * k); // never before its mark
        EXPECT_LE(stamp, modelMs);     // the models' own time, not ahead of it
        EXPECT_GT(stamp, previous);
        previous = stamp;
        auto value = [&](int j) { return m->real(m->payloadAt() + 12 + 8 * (size_t)j); };
        for (int j = 0; j < kValues; j++)
            EXPECT_TRUE(std::isfinite(value(j))) << getLEVariableBasicUnits()[j].alias;
        EXPECT_GE(value(0), 5000.0f * k); // PATIENT_TIME, subscribed first
        EXPECT_LE(value(0), modelMs);
        if (k > 0) { // the first cycle may come before the first values
            EXPECT_GT(value(2), 40.0f);  // MAP
            EXPECT_GT(value(21), 30.0f); // HRPM
        }
    }

    veso_eng_gateway* gateway = getCoreServiceGateway(core, engine->registrationHandle);
    ASSERT_NE(gateway, nullptr);
    ASSERT_NE(getCoreServiceGatewayPatient(gateway, id), nullptr);
    ASSERT_EQ(remove(), 0);
    EXPECT_EQ(getLogEnginePatient(engine, id), nullptr);
    EXPECT_EQ(getCoreServiceGatewayPatient(gateway, id), nullptr); // declined
    logged([&] { EXPECT_EQ(remove(), -1); });
}

} // namespace
