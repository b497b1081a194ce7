// The engine on a real core service with the core-manager patient fixture:
// registration as engine 0x10, connect and disconnect through its actions
// and through application events on its message-in thread, pause, speed
// and resume in and out of a connection, the connect event it reports, and
// the attach/detach event set of simulator type 1.
#include "CaptureLog.h"
#include "CoreServiceOnPatient.h"
#include "TestEngine.h"
#include "VESOAppEventMessages.h"
#include "VESOSimulationEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace coreservicetest;
using namespace enginetest;

// Builds a payload in wire order, four big-endian bytes a word: {kPatient, 1} becomes the 8 bytes
// 00 01 00 02 00 00 00 01. Use it for queued events; an action called directly takes hostWords
// instead.
Message words(std::initializer_list<int32_t> list)
{
    Message m(4 * list.size());
    size_t at = 0;
    for (int32_t w : list) {
        putBig32(m, at, w);
        at += 4;
    }
    return m;
}

// Gives each test an engine of its own on the core service. Nothing is created in SetUp: a test
// calls make() for an engine that is only initialised, or start() for one that is also registered
// and running its threads. A started engine is stopped by the test itself, since TearDown only
// destroys it.
struct Engine : CoreServiceOnPatient {
    veso_simulation_engine* engine = nullptr;

    void TearDown() override
    {
        if (engine != nullptr) {
            // The engine goes before the core service it points to. Destroying it does not release
            // its memory, hence the separate free.
            EXPECT_EQ(destroyVESOSimulationEngine(engine), 0);
            std::free(engine);
        }
        CoreServiceOnPatient::TearDown();
    }
    // Stops short of starting, so no gateway reads the tunnel and a test can take the queued
    // messages itself. The simulator type chooses which application events the engine will act on.
    void make(int simulatorType)
    {
        engine = createVESOSimulationEngine();
        ASSERT_NE(engine, nullptr);
        se_initarg init{kCoreService, simulatorType, nullptr, {}};
        ASSERT_EQ(initVESOSimulationEngine(engine, &init), 0);
        ASSERT_EQ(setVESOSimulationEngineCoreService(engine, &core), 0);
    }
    void start(int simulatorType = 0)
    {
        make(simulatorType);
        ASSERT_EQ(startVESOSimulationEngine(engine, 8), 0);
    }
    int state() { return getSEPatientState(&engine->patient); }
    // Reads 0 only while the simulator is connected and running; the tests expect 1 when it is
    // started without a patient, paused or stopped.
    float hwReset() { return named("HW_RESET"); }
    float named(const char* name)
    {
        // The name must be one the engine's tables know, because the lookup's result is used at
        // once.
        int id = getSimulationEnginePatientDataInfo(&engine->patient, name)->sepid;
        float v = -1;
        getSimulationEnginePatientDataBySEPIDs(&engine->patient, 1, &id, &v, nullptr);
        return v;
    }
    // Queues an application event for the engine as its gateway does.
    void event(int16_t command, const Message& payload)
    {
        Message m = engineMessage(VESO_APP_PROTOCOL_ID, VESO_APP_SUBPROTOCOL_EVENT, command, payload, unsetAddress());
        vesocompathtxrxarg put = {nullptr, m.data(), (int32_t)m.size()};
        // The tunnel returns the number of bytes it took, so anything but the full size means the
        // message was not queued. Success says nothing about the action, which runs later on the
        // engine's message-in thread; callers wait for its effect.
        ASSERT_EQ(engine->tunnel.receive(&engine->tunnel, 0, &put), (int)m.size());
    }
    // Polls for up to 5 seconds until the state matches. The default speed of -2 means that any
    // speed will do; otherwise state and speed must match in the same pass, since another thread
    // sets both and one may be visible before the other.
    bool waitForState(int wanted, float speed = -2.0f)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            if (state() == wanted && (speed == -2.0f || named("HW_PATSPEED") == speed))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // Takes the next message the engine queued for the core service; only
    // while no gateway reads the tunnel.
    Message taken()
    {
        char buffer[VESO_PROTOCOL_MESSAGE_BUFFER];
        vesocompathtxrxarg take = {nullptr, buffer, (int32_t)sizeof buffer};
        const int n = engine->tunnel.send(&engine->tunnel, 1, &take);
        // With nothing queued the result is an empty message, which a caller must check before
        // reading at an offset.
        return n > 0 ? Message(buffer, buffer + n) : Message();
    }
};

TEST_F(Engine, RegistersAsEngineSixteenAndConnectsPausesResumesAndDisconnects)
{
    start();
    EXPECT_EQ(engine->registrationHandle, 0x10000000);
    veso_eng_gateway* gateway = getCoreServiceSimEngineGateway(&core);
    ASSERT_NE(gateway, nullptr);
    EXPECT_EQ(getCoreServiceGatewayProtocol(gateway), 4);
    EXPECT_EQ(getCoreServiceGatewayEventProtocol(gateway), 3);
    EXPECT_EQ(state(), VESO_SIMSTATE_STARTED);
    EXPECT_EQ(hwReset(), 1.0f);

    // Resume or speed 1.0 with no patient connected leave the state alone.
    int32_t p = kPatient;
    // The return value is 0 although nothing is resumed, so the state and the reset variable have
    // to be checked as well.
    EXPECT_EQ(x_resumeSimulator(engine, nullptr, &p), 0);
    EXPECT_EQ(state(), VESO_SIMSTATE_STARTED);
    EXPECT_EQ(hwReset(), 1.0f);

    engine->speedFactor = 1.0f;
    // The connect and disconnect actions report success with a positive result, while pause and
    // resume report it with 0.
    EXPECT_GT(x_connectSimulator(engine, nullptr, &p), 0);
    EXPECT_EQ(state(), VESO_SIMSTATE_CONNECTED);
    EXPECT_EQ(hwReset(), 0.0f);
    EXPECT_EQ(getSEPatientCoreServicePatient(&engine->patient), kPatient);
    EXPECT_GT(getSEPatientCoreServiceHandle(&engine->patient), 0x10000000);
    ASSERT_NE(engine->dataBlock.values, nullptr);
    // The gateway's entry for the patient names this engine as its owner, which shows that the
    // connect reached the core service and did not just change the engine's state.
    EXPECT_EQ(getCoreServiceGatewayPatient(gateway, kPatient)->owner, engine);

    // Subscribing now works; a second connect fails and changes nothing.
    patient.set("HR", 70.0f);
    int period = 12000;
    EXPECT_GE(addSEPatientCoreServiceSubscription(&engine->patient, "HR", &period), 0);
    se_connect_arg again = {kPatient, nullptr};
    // Calls the connect step directly, and its -1 must leave the existing connection as it was.
    EXPECT_EQ(connectVESOSimulationEngine(engine, &again), -1);
    EXPECT_EQ(state(), VESO_SIMSTATE_CONNECTED);

    EXPECT_EQ(x_pauseSimulator(engine, nullptr, &p), 0);
    EXPECT_EQ(state(), VESO_SIMSTATE_PAUSED);
    EXPECT_EQ(hwReset(), 1.0f);
    EXPECT_EQ(x_resumeSimulator(engine, nullptr, &p), 0);
    EXPECT_EQ(state(), VESO_SIMSTATE_CONNECTED);
    EXPECT_EQ(hwReset(), 0.0f);

    EXPECT_GT(x_disconnectSimulator(engine, nullptr, &p), 0);
    EXPECT_EQ(state(), VESO_SIMSTATE_STOPPED);
    EXPECT_EQ(hwReset(), 1.0f);
    // A disconnect has to be undone in three places: the patient's reference, the block's values
    // pointer and the gateway's entry. One left behind would carry the old connection into the
    // next.
    EXPECT_EQ(getSEPatientCoreServicePatient(&engine->patient), VESO_NO_PATIENT);
    EXPECT_EQ(engine->dataBlock.values, nullptr);
    EXPECT_EQ(getCoreServiceGatewayPatient(gateway, kPatient), nullptr);
    EXPECT_EQ(x_resumeSimulator(engine, nullptr, &p), 0);
    EXPECT_EQ(state(), VESO_SIMSTATE_STOPPED);

    // A new connection starts afresh: subscribing asks the core service again.
    EXPECT_GT(x_connectSimulator(engine, nullptr, &p), 0);
    EXPECT_EQ(state(), VESO_SIMSTATE_CONNECTED);
    EXPECT_GE(addSEPatientCoreServiceSubscription(&engine->patient, "HR", &period), 0);
    EXPECT_NE(engine->dataBlock.values, nullptr);
    EXPECT_GT(x_disconnectSimulator(engine, nullptr, &p), 0);

    // Stopping also unregisters the engine, after which the core service has no gateway for it.
    EXPECT_EQ(stopVESOSimulationEngine(engine), 0);
    EXPECT_EQ(getCoreServiceSimEngineGateway(&core), nullptr);
}

TEST_F(Engine, AFailedDeclineStillTearsDownAndReportsNotConnected)
{
    // Only made, not started, so that taken() can read the tunnel. What a start and a connect
    // would have set is filled in by hand below: the handle for sending, the state and the
    // patient.
    make(0);
    setSEGSGPHandle(&engine->generalService, 0);
    ASSERT_EQ(setSEPatientState(&engine->patient, VESO_SIMSTATE_CONNECTED), 0);
    // The core service never granted this handle, so declining it fails, which is the failure the
    // test needs.
    ASSERT_EQ(setSEPatientCoreServicePatient(&engine->patient, kPatient, 0x10000005), 0); // never required
    int32_t p = kPatient;
    interservice_msgaddr from = {0x10000, 3, 7, 0x100010, -1, -1};
    se_action_src source = {from, 0x55};
    // The result is still positive: the failed decline is logged, and the engine goes on to
    // release the patient and stop.
    CapturedLog log = captureLog([&] { EXPECT_GT(x_disconnectSimulator(engine, &source, &p), 0); });
    EXPECT_NE(log.err.find("declining patient"), std::string::npos) << log.err;
    EXPECT_EQ(state(), VESO_SIMSTATE_STOPPED);
    EXPECT_EQ(getSEPatientCoreServicePatient(&engine->patient), VESO_NO_PATIENT);

    // The connect event: simulation event 0x0A {reference, patient, connected 0},
    // addressed back to the action's source.
    Message m = taken();
    // The event is a 40-byte header followed by three 4-byte words at 40, 44 and 48, which makes
    // 52 bytes.
    ASSERT_GE(m.size(), 52u);
    EXPECT_EQ(m[0], 8);
    EXPECT_EQ(m[1], 4);
    // The reply swaps the two ends of the request: its source is the service the action was sent
    // to, and its destination is the service that sent it.
    EXPECT_EQ(big32(m, 8), from.dst_service);
    EXPECT_EQ(big32(m, 20), from.src_service);
    EXPECT_EQ(m[33], 3);
    EXPECT_EQ(big16(m, 38), 0x0A);
    EXPECT_EQ(big32(m, 40), kCoreService); // the reference: the core service's id
    EXPECT_EQ(big32(m, 44), kPatient);
    EXPECT_EQ(big32(m, 48), 0);

    // A connect that succeeded reports connected 1; with the handle -1 nothing is sent.
    segs_chainacion_arg ok = {source, 1};
    EXPECT_GT(chainactConnectSimulator(&engine->generalService, kPatient, &ok), 0);
    // The disconnect's event was already taken above, so the next message in the tunnel is the one
    // just sent.
    EXPECT_EQ(big32(taken(), 48), 1);
    setSEGSGPHandle(&engine->generalService, -1);
    EXPECT_EQ(chainactConnectSimulator(&engine->generalService, kPatient, &ok), -1);
}

TEST_F(Engine, ApplicationEventsDriveTheEngineOnItsMessageInThread)
{
    start();
    event(VESO_APP_EVT_OPEN_PATIENT, words({kPatient, 0, 1})); // not acted on
    event(VESO_APP_EVT_START_PATIENT, words({kPatient, 1}));
    ASSERT_TRUE(waitForState(VESO_SIMSTATE_CONNECTED));
    EXPECT_EQ(hwReset(), 0.0f);
    float two = 2.0f;
    int32_t bits;
    // The speed travels as the bit pattern of the float in an ordinary word: 2.0 is sent as
    // 0x40000000.
    std::memcpy(&bits, &two, 4);
    event(VESO_APP_EVT_SPEED_PATIENT, words({kPatient, bits, 1}));
    ASSERT_TRUE(waitForState(VESO_SIMSTATE_PAUSED, 2.0f)); // the speed goes to the boards
    // The words are the patient, the pause flag and whether the pause succeeded. A flag of 0 is a
    // resume, so the simulator returns to connected and the boards' speed to 1.
    event(VESO_APP_EVT_PAUSE_PATIENT, words({kPatient, 0, 1}));
    ASSERT_TRUE(waitForState(VESO_SIMSTATE_CONNECTED, 1.0f));
    // There is no effect to wait for here, so the stop event is queued directly behind it.
    event(VESO_APP_EVT_PAUSE_PATIENT, words({kPatient, 1, 0})); // failed pause: nothing
    event(VESO_APP_EVT_STOP_PATIENT, words({kPatient, 1}));
    ASSERT_TRUE(waitForState(VESO_SIMSTATE_STOPPED));
    EXPECT_EQ(stopVESOSimulationEngine(engine), 0);
}

TEST_F(Engine, SimulatorTypeOneActsOnlyOnAttachAndDetach)
{
    make(1);
    ASSERT_EQ(startVESOSimulationEngine(engine, 8), 0);
    event(VESO_APP_EVT_START_PATIENT, words({kPatient, 1}));
    // The third word is the attach flag and the fourth says whether the request succeeded.
    Message attach = words({7, kPatient, 1, 1});
    // Padded with zeros to the full payload size, because the attach action refuses a payload that
    // ends after the four words.
    attach.resize(VESO_APP_EVT_ATTACH_PAYLOAD_SIZE, 0);
    event(VESO_APP_EVT_ATTACHDETACH_SIMULATOR, attach);
    ASSERT_TRUE(waitForState(VESO_SIMSTATE_CONNECTED));
    event(VESO_APP_EVT_STOP_PATIENT, words({kPatient, 1})); // ignored
    // Offset 8 is the third word, the attach flag; with it cleared, the same message becomes a
    // detach.
    putBig32(attach, 8, 0);
    event(VESO_APP_EVT_ATTACHDETACH_SIMULATOR, attach);
    ASSERT_TRUE(waitForState(VESO_SIMSTATE_STOPPED));
    EXPECT_EQ(stopVESOSimulationEngine(engine), 0);
}

// Payloads in host order, as the dispatcher leaves them for an action.
std::vector<char> hostWords(std::initializer_list<int32_t> list, size_t size = 0)
{
    // The larger of the two sizes is used, so the words are never cut and the rest stays zero.
    // Without a size, three words give 12 bytes.
    std::vector<char> bytes(std::max(size, 4 * list.size()), 0);
    size_t at = 0;
    for (int32_t w : list) {
        std::memcpy(bytes.data() + at, &w, 4);
        at += 4;
    }
    return bytes;
}

// Copies the bits instead of converting the number, so 2.0 gives 0x40000000 and not 2.
int32_t floatBits(float f)
{
    int32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// Calls the actions directly on the test's own thread, so each result, message length and state
// can be checked as soon as the call returns.
TEST_F(Engine, PatientEventsThatDoNotDecodeOrReportAFailureChangeNothing)
{
    start();
    veso_protocol_command row{};
    // Takes the payload by value, so an action works on a copy and the table's row stays as
    // written. The message's length is handed back because an action may change it.
    auto act = [&](veso_protocmd_action_fn action, std::vector<char> payload, int* length) {
        proto_msg_txrxarg message{};
        message.buffer = payload.data();
        message.length = (int32_t)payload.size();
        const int rc = action(&row, &engine->generalService, &message);
        *length = message.length;
        return rc;
    };
    struct Case {
        const char* what;
        veso_protocmd_action_fn action;
        std::vector<char> payload;
        int result;
        // Tells two kinds of row apart: a payload that can't be decoded returns -1 and has its
        // length set to 0, while one that decodes but reports a failure returns 0 and keeps its
        // length.
        bool lengthCleared;
    } cases[] = {
        {"pause flag 2", actSEGSPausePatient, hostWords({kPatient, 2, 1}), -1, true},
        {"pause cut short", actSEGSPausePatient, hostWords({kPatient, 1}), -1, true},
        {"speed cut short", actSEGSSpeedPatient, hostWords({kPatient, floatBits(2.0f)}), -1, true},
        {"attach flag 2", actSEGSAttachSimulatorToPatient,
         hostWords({7, kPatient, 2, 1}, VESO_APP_EVT_ATTACH_PAYLOAD_SIZE), -1, true},
        {"attach without its name", actSEGSAttachSimulatorToPatient, hostWords({7, kPatient, 1, 1}), -1, true},
        {"start cut short", actSEGSStartPatient, hostWords({kPatient}), -1, true},
        {"stop cut short", actSEGSStopPatient, hostWords({kPatient}), -1, true},
        {"failed pause", actSEGSPausePatient, hostWords({kPatient, 1, 0}), 0, false},
        {"failed speed", actSEGSSpeedPatient, hostWords({kPatient, floatBits(2.0f), 0}), 0, false},
        {"failed attach", actSEGSAttachSimulatorToPatient,
         hostWords({7, kPatient, 1, 0}, VESO_APP_EVT_ATTACH_PAYLOAD_SIZE), 0, false},
    };
    for (Case& k : cases) {
        // 0.5 is a speed that none of these events would store: a start stores 1, a stop 0, and
        // the speed rows carry 2. Any action that wrongly went through would therefore show.
        engine->speedFactor = 0.5f;
        const int sent = (int)k.payload.size();
        int length = -1;
        EXPECT_EQ(act(k.action, k.payload, &length), k.result) << k.what;
        EXPECT_EQ(length, k.lengthCleared ? 0 : sent) << k.what;
        EXPECT_EQ(engine->speedFactor, 0.5f) << k.what;
        EXPECT_EQ(state(), VESO_SIMSTATE_STARTED) << k.what;
    }
    int length = 0;
    // A missing row and message are refused with -1 as well.
    EXPECT_EQ(actSEGSPausePatient(nullptr, &engine->generalService, nullptr), -1);

    // A start stores speed 1 whatever the speed before; a speed other than
    // exactly 1 pauses the boards and reaches them, 1 resumes them.
    engine->speedFactor = 0.5f;
    EXPECT_GT(act(actSEGSStartPatient, hostWords({kPatient, 1}), &length), 0);
    EXPECT_EQ(engine->speedFactor, 1.0f);
    EXPECT_EQ(state(), VESO_SIMSTATE_CONNECTED);
    // Speed 0 belongs with the others: it pauses the boards and keeps the patient connected, where
    // a stop event would release it.
    for (float speed : {2.0f, 0.5f, 0.0f}) {
        EXPECT_EQ(act(actSEGSSpeedPatient, hostWords({kPatient, floatBits(speed), 1}), &length), 0) << speed;
        EXPECT_EQ(state(), VESO_SIMSTATE_PAUSED) << speed;
        EXPECT_EQ(named("HW_PATSPEED"), speed);
        EXPECT_EQ(engine->speedFactor, speed);
    }
    EXPECT_EQ(act(actSEGSSpeedPatient, hostWords({kPatient, floatBits(1.0f), 1}), &length), 0);
    EXPECT_EQ(state(), VESO_SIMSTATE_CONNECTED);
    EXPECT_EQ(named("HW_PATSPEED"), 1.0f);
    EXPECT_GT(act(actSEGSStopPatient, hostWords({kPatient, 1}), &length), 0);
    // A stop stores speed 0, so the 1.0 set just before does not outlive the connection.
    EXPECT_EQ(engine->speedFactor, 0.0f);
    EXPECT_EQ(state(), VESO_SIMSTATE_STOPPED);
    EXPECT_EQ(stopVESOSimulationEngine(engine), 0);
}

} // namespace
