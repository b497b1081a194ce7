// The childbirth simulator's set on a real engine connected to the seeded
// patient, configured for the YKD module: with no delivery configuration
// stored the delivery component runs in direct mode, follows the board and
// the patient through the engine store, reports a change of the mother's
// position to a log-side engine through the engine's gateway, and leaves
// its end values at disconnect.
#include "CaptureLog.h"
#include "Eventually.h"
#include "SeededEngine.h"
#include "SimulatorEventLog.h"
#include "VESOYKDDeliveryControl.h"

#include <gtest/gtest.h>

namespace {

using coreservicetest::big32;
using coreservicetest::Message;

struct DeliveryOnEngine : SeededEngine {
    SimulatorEventLog events;
    float patientTime = 1000.0f;

    void SetUp() override
    {
        SeededEngine::SetUp();
        startEngine({0x2ff});
        events.attach(core);
        CapturedLog logged = captureLog([&] { ASSERT_GT(x_connectSimulator(engine, nullptr, &patient), 0); });
        ASSERT_NE(component("YKD Delivery Controls"), nullptr) << logged.err;
        EXPECT_EQ(countOf(logged.err, "Module compilation failed"), 0u) << logged.err;
    }
    void TearDown() override
    {
        stopEngine();
        events.detach(core);
        SeededEngine::TearDown();
    }
    // Waits for the condition while the patient's time runs.
    bool running(const std::function<bool()>& condition)
    {
        return eventually([&] {
            patientTime += 10.0f;
            write("PATIENT_TIME", patientTime);
            return condition();
        });
    }
};

TEST_F(DeliveryOnEngine, DirectModeFollowsTheInputsAndReportsThePositionThroughTheGateway)
{
    EXPECT_TRUE(running([&] {
        return read("HW_DELIVERY_MODE") == 1.0f && read("FETAL_STATION") == VESO_YKD_MISSING &&
               read("HW_UPPER_STATION") == -99.0f;
    }));
    write("IUP_F", 40.0f);
    EXPECT_TRUE(running([&] { return read("HW_CONTRACTION") == 1.0f; }));

    write("PATIENT_POSITION", 2.0f);
    Message position;
    EXPECT_TRUE(running([&] {
        position = events.next(getSEPatientReference(&engine->patient), patient, 0.01);
        return !position.empty();
    }));
    ASSERT_EQ(position.size(), 56u);
    EXPECT_EQ(SimulatorEventLog::code(position), 0x12);
    EXPECT_EQ(big32(position, 48), 2);
    EXPECT_EQ(big32(position, 52), 0);

    ASSERT_GT(x_disconnectSimulator(engine, nullptr, &patient), 0);
    EXPECT_EQ(read("HW_RELEASE_BABY"), 1.0f);
    EXPECT_EQ(read("HW_CONTRACTION"), 0.0f);
    EXPECT_EQ(read("HW_DELIVERY_MODE"), 0.0f);
    EXPECT_EQ(read("FETAL_STATION"), VESO_YKD_MISSING);
}

} // namespace
