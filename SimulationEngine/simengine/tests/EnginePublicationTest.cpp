// The engine's publication step, its shutdown sequence and its setup
// actions, on a real engine and core service and driven step by step: a
// changed value is scanned once and, when the core service refuses the
// update, marked again for the next cycle; the core service's own writes
// never go back; the shutdown sequence runs its steps, acknowledges to the
// hardware and starts afresh once the request is withdrawn; flush and
// calibration write the hardware variables.
#include "CaptureLog.h"
#include "CoreServiceOnPatient.h"
#include "PhyTestSupport.h"
#include "TestEngine.h"
#include "VESOSimulationProtocol.h"
#include "VESOSimulationEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace enginetest;

struct EnginePublication : EngineOnCoreService {
    veso_simulationengine_patient* p = nullptr;

    void SetUp() override
    {
        EngineOnCoreService::SetUp();
        p = &engine->patient;
    }
    int32_t sepid(const char* name) { return getSimulationEnginePatientDataInfo(p, name)->sepid; }
    void write(const char* name, float value, int32_t writer)
    {
        const int32_t id = sepid(name);
        ASSERT_EQ(setSimulationEnginePatientDataBySEPIDs(p, 1, &id, &value, writer), 0);
    }
    float value(const char* name)
    {
        const int32_t id = sepid(name);
        float v = -1;
        getSimulationEnginePatientDataBySEPIDs(p, 1, &id, &v, nullptr);
        return v;
    }
    int32_t changed(const char* name)
    {
        const int32_t id = sepid(name);
        float v;
        int32_t c = -1;
        getSimulationEnginePatientDataBySEPIDs(p, 1, &id, &v, &c);
        return c;
    }
};

TEST_F(EnginePublication, AChangedValueIsScannedOnceAndARefusedUpdateIsSentAgain)
{
    sepatient_publication_step step = sePatientPublicationStep.load();
    ASSERT_NE(step, nullptr);
    sepat_cssub_entry local = {7, sepid("HW_SBP"), 0};
    sepat_cssub_entry fromCore = {8, sepid("HW_CCDEPTH"), 0};
    ASSERT_GE(addtoSEPatientCoreServicePublication(&p->publications, &local), 0);
    ASSERT_GE(addtoSEPatientCoreServicePublication(&p->publications, &fromCore), 0);
    write("HW_SBP", 3.0f, VESO_SEWRITER_LOCAL);
    write("HW_CCDEPTH", 3.0f, VESO_SEWRITER_CORESERVICE);

    // No patient attached: nothing is scanned.
    step(p, 1);
    EXPECT_EQ(changed("HW_SBP"), VESO_SECHANGED_WRITTEN);

    // Attached under a handle the core service does not know: the update
    // is refused, and the value is marked for the next cycle.
    setSEPatientCoreServicePatient(p, kPatient, 0x10000999);
    ASSERT_GE(addtoSEPatientCoreServicePublication(&p->publications, &local), 0);
    ASSERT_GE(addtoSEPatientCoreServicePublication(&p->publications, &fromCore), 0);
    step(p, 2);
    EXPECT_EQ(changed("HW_SBP"), VESO_SECHANGED_WRITTEN);
    EXPECT_EQ(getVArraySize(&p->publications.quiet), 0);
    // The core service's own value is never taken.
    EXPECT_EQ(changed("HW_CCDEPTH"), VESO_SECHANGED_WRITTEN);

    // Without a core service the rows wait in the list.
    engine->core = nullptr;
    step(p, 3);
    EXPECT_EQ(changed("HW_SBP"), VESO_SECHANGED_NONE);
    ASSERT_EQ(getVArraySize(&p->publications.quiet), 1);
    auto* row = (sepat_pending_row*)getFromVArray(&p->publications.quiet, 0);
    EXPECT_EQ(row->publication, 7);
    EXPECT_EQ(row->value, 3.0f);
    engine->core = &core;
    setSEPatientCoreServicePatient(p, VESO_NO_PATIENT, -1);
}

TEST_F(EnginePublication, TheShutdownSequenceAcknowledgesAndStartsAfreshOnceWithdrawn)
{
    write("HW_SYSTEM_SHUTDOWN", 1.0f, VESO_SEWRITER_LOCAL);
    struct Step {
        int step;
        float acknowledged;
        const char* warning;
    } steps[] = {{1, 0.0f, "Starting shutdown sequence!"},
                 {2, 0.0f, nullptr},
                 {3, 0.0f, nullptr},
                 {4, 0.0f, "Stopping SCE!"},
                 {5, 1.0f, "Acknowledge sent to hardware!"},
                 {5, 1.0f, nullptr}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.step);
        CapturedLog log = captureLog([&] { processPeriodicSimulatorStatusUpdates(p); });
        EXPECT_EQ(p->shutdownStep, s.step);
        EXPECT_EQ(value("HW_SHUTDOWN_NOW"), s.acknowledged);
        if (s.warning != nullptr)
            EXPECT_EQ(countOf(log.err, s.warning), 1u) << log.err;
        else
            EXPECT_EQ(countOf(log.err, "Shutdown notification received"), 0u);
    }
    // The acknowledgement goes to the boards only.
    EXPECT_EQ(changed("HW_SHUTDOWN_NOW"), VESO_SECHANGED_WRITTEN);
    write("HW_SYSTEM_SHUTDOWN", 0.0f, VESO_SEWRITER_LOCAL);
    processPeriodicSimulatorStatusUpdates(p);
    EXPECT_EQ(p->shutdownStep, 0);
    EXPECT_EQ(value("HW_SHUTDOWN_NOW"), 0.0f);
    write("HW_SYSTEM_SHUTDOWN", 1.0f, VESO_SEWRITER_LOCAL);
    processPeriodicSimulatorStatusUpdates(p);
    EXPECT_EQ(p->shutdownStep, 1);
}

TEST_F(EnginePublication, FlushAndCalibrationWriteTheHardwareVariables)
{
    veso_protocol_command row{};
    auto run = [&](int (*action)(veso_protocol_command*, void*, proto_msg_txrxarg*),
                   std::vector<int32_t> words) {
        std::vector<char> buffer(4 * words.size());
        std::memcpy(buffer.data(), words.data(), buffer.size());
        proto_msg_txrxarg m{};
        m.buffer = buffer.data();
        m.length = (int32_t)buffer.size();
        return action(&row, &engine->generalService, &m);
    };
    struct Flush {
        int32_t value;
        int result;
        float stored;
    } flushes[] = {{2, -1, -1.0f}, {-1, -1, -1.0f}, {1, 0, 1.0f}, {0, 0, 0.0f}};
    write("HW_FLUSH", -1.0f, VESO_SEWRITER_LOCAL);
    for (const Flush& f : flushes) {
        SCOPED_TRACE(f.value);
        CapturedLog log = captureLog([&] { EXPECT_EQ(run(coreactSetupFlushSimulator, {0, f.value}), f.result); });
        EXPECT_EQ(countOf(log.out, "Acts on Setup command CMD_FLUSH"), 1u);
        EXPECT_EQ(value("HW_FLUSH"), f.stored);
    }
    EXPECT_EQ(run(coreactPatientMonitorCalibration, {0, 3, -7}), 0);
    EXPECT_EQ(value("HW_PATMON_CALIB_ACTION"), 3.0f);
    EXPECT_EQ(value("HW_PATMON_CALIB_ARG1"), -7.0f);
    EXPECT_EQ(run(coreactPatientMonitorCalibration, {0, 3}), -1);
}

TEST_F(EnginePublication, FlushAndCalibrationArriveThroughTheEngineTunnel)
{
    start();
    auto queue = [&](int16_t command, std::initializer_list<int32_t> words) {
        coreservicetest::Message payload(4 * words.size());
        size_t at = 0;
        for (int32_t w : words) {
            coreservicetest::putBig32(payload, at, w);
            at += 4;
        }
        coreservicetest::Message m = coreservicetest::engineMessage(
            VESO_SIM_PROTOCOL_ID, VESO_SIM_SUBPROTOCOL_SETUP, command, payload, coreservicetest::unsetAddress());
        vesocompathtxrxarg put = {nullptr, m.data(), (int32_t)m.size()};
        ASSERT_EQ(engine->tunnel.receive(&engine->tunnel, 0, &put), (int)m.size());
    };
    queue(0x007, {0, 1});
    queue(0x008, {0, 4, 9});
    EXPECT_TRUE(phytest::waitUntil([&] { return value("HW_FLUSH") == 1.0f; }));
    EXPECT_TRUE(phytest::waitUntil(
        [&] { return value("HW_PATMON_CALIB_ACTION") == 4.0f && value("HW_PATMON_CALIB_ARG1") == 9.0f; }));
}

} // namespace
