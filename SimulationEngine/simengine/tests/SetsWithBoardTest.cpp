// Component sets on a real engine connected to the seeded patient, with a
// board on the engine's stand-alone board daemon over loopback: the Dorvane
// set's hardware outputs reaching the board while the patient runs, the
// Tavrin chain from a bleeding wound to the driver's block, the
// childbirth set's board in direct mode, and a board's value that is not a
// number kept from the patient by the childbirth pass-through.
#include "BoardClient.h"
#include "CaptureLog.h"
#include "Eventually.h"
#include "PatientLifecycle.h"
#include "SeededEngine.h"
#include "TavrinDriver.h"
#include "TavrinThreads.h"
#include "VESOCoreDataManager.h"
#include "VESOSimulationEngineRHMPlugin.h"
#include "VESOYKDDeliveryControl.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace boardtest;

constexpr double kDeadline = 60.0; // seconds; a loaded machine or an emulator is slow

struct SetsWithBoard : SeededEngine {
    std::unique_ptr<BoardClient> board;
    bool patientRunning = false;
    float patientTime = 1000.0f;

    void TearDown() override
    {
        board.reset();
        if (getSEPatientCoreServicePatient(&engine->patient) != VESO_NO_PATIENT) {
            EXPECT_GT(x_disconnectSimulator(engine, nullptr, &patient), 0);
        }
        if (patientRunning) {
            EXPECT_EQ(stopPatient(getCoreDataManagerMEPatient(manager, patient)), 0);
        }
        SeededEngine::TearDown();
    }

    // The engine configured for the module with its board daemon on a free
    // loopback port, connected to the patient, and a board on the daemon;
    // the patient's physiology running when asked.
    void connectWithBoard(uint32_t module, bool running)
    {
        initEngine({module});
        if (HasFatalFailure())
            return;
        const uint16_t port = freePort();
        uint32_t address = kLoopback;
        ASSERT_EQ(setVESOSimulationEngineRHMDaemon(engine, &address, port), 0);
        runEngine();
        if (HasFatalFailure())
            return;
        commu_path* listening = getSEGSDaemonServicePath(&engine->generalService, SEGS_RHM_DAEMON);
        ASSERT_TRUE(settles([&] { return std::atomic_ref<int32_t>(listening->state).load() == VESO_PATH_OPEN; }));
        if (running) {
            ASSERT_EQ(startPatient(getCoreDataManagerMEPatient(manager, patient)), 0);
            patientRunning = true;
        }
        engine->speedFactor = 1.0f; // as the core service's start of the patient sets it
        CapturedLog logged = captureLog([&] { ASSERT_GT(x_connectSimulator(engine, nullptr, &patient), 0); });
        EXPECT_EQ(countOf(logged.err, "Module compilation failed"), 0u) << logged.err;
        board = std::make_unique<BoardClient>(port);
    }
    // The board's subscription of each name as a float; the granted rows by
    // name, with the handle and the value the board starts from.
    std::map<std::string, se_msgconv_subsim_reply> subscribe(const std::vector<const char*>& names)
    {
        std::vector<sim_subscribe_row> rows;
        for (const char* name : names)
            rows.push_back(namedRow(sim_subscribe_row{0, 0, 0, {}}, nameField(name)));
        std::map<std::string, se_msgconv_subsim_reply> granted;
        for (const se_msgconv_subsim_reply& r :
             subscribeRequest(*board, getSEPatientReference(&engine->patient), rows, kDeadline))
            granted[r.name] = r;
        EXPECT_EQ(granted.size(), names.size());
        return granted;
    }
    // Waits for an update after from carrying the handle with a value that
    // passes; the index of that update in *at.
    bool boardSees(int32_t handle, const std::function<bool(float)>& passes, size_t from = 0,
                   size_t* at = nullptr, const std::function<void()>& meanwhile = nullptr)
    {
        const auto deadline = Clock::now() + std::chrono::duration<double>(kDeadline);
        BoardMessage m;
        while (Clock::now() < deadline) {
            if (meanwhile)
                meanwhile();
            if (board->next(carrying(handle, passes), &m, from, 0.05, at))
                return true;
        }
        return false;
    }
    // The value the board holds for a granted row: its last update's, else
    // the subscribe reply's.
    float boardValue(const se_msgconv_subsim_reply& granted)
    {
        float value = granted.value;
        BoardMessage m;
        for (size_t at = 0; board->next(carrying(granted.handle, nullptr), &m, at, 0.0, &at); at++)
            for (const UpdateRow& r : updateRows(m))
                if (r.id == granted.handle)
                    value = r.asFloat();
        return value;
    }
    static std::function<bool(const BoardMessage&)> carrying(int32_t handle, std::function<bool(float)> passes)
    {
        return [handle, passes](const BoardMessage& x) {
            if (x.command != VESO_SIM_CMD_UPDATE)
                return false;
            for (const UpdateRow& r : updateRows(x))
                if (r.id == handle && (!passes || passes(r.asFloat())))
                    return true;
            return false;
        };
    }
    // The patient's time advancing, for the components timed by it.
    void advance()
    {
        patientTime += 100.0f;
        write("PATIENT_TIME", patientTime);
    }
    bool settles(const std::function<bool()>& condition)
    {
        return eventually(condition, kDeadline);
    }
};

TEST_F(SetsWithBoard, DorvaneSetOutputsReachTheBoardFollowingTheRunningPatient)
{
    ASSERT_NO_FATAL_FAILURE(connectWithBoard(0x0ff, true));

    // Each component's output as the running patient's values make it,
    // held by the board as the patient's values change.
    struct Output {
        const char* name;
        std::function<float()> expected;
    };
    const Output outputs[] = {
        {"HW_EYESPDL", [&] { return read("EYESPDL"); }}, // the model's pupil, passed on
        {"HW_PATIENTGENDER", [&] { return read("PATIENTGENDER"); }},
        {"HW_CO2EN", [&] { return read("ETCO2") < 15.0f ? 0.0f : 1.0f; }}, // breathing out CO2
    };
    auto granted = subscribe({"HW_EYESPDL", "HW_PATIENTGENDER", "HW_CO2EN", "HW_ECGRA", "HW_ABP_SYNC"});
    for (const Output& o : outputs)
        EXPECT_TRUE(settles([&] { return boardValue(granted[o.name]) == o.expected(); }))
            << o.name << " " << boardValue(granted[o.name]) << " " << o.expected();
    EXPECT_GT(boardValue(granted["HW_EYESPDL"]), 0.0f);

    // The heart beats: the pulse component's sync pulse rises and falls at
    // the board as the running model's own does, and the electrode's
    // potential moves.
    const int32_t sync = granted["HW_ABP_SYNC"].handle;
    size_t rose = 0;
    EXPECT_TRUE(boardSees(sync, [](float v) { return v == 5.0f; }, 0, &rose));
    EXPECT_TRUE(boardSees(sync, [](float v) { return v == 0.0f; }, rose + 1));
    const float potential = granted["HW_ECGRA"].value;
    EXPECT_TRUE(boardSees(granted["HW_ECGRA"].handle, [&](float v) { return v != potential && v != 0.0f; }));
}

TEST_F(SetsWithBoard, TavrinChainFromABleedingWoundReachesTheDriversBlock)
{
    ASSERT_NO_FATAL_FAILURE(connectWithBoard(0x1ff, false));
    Driver driver;
    ASSERT_TRUE(driver.open());
    ASSERT_TRUE(settles([&] {
        return tavrinEyeAndSoundStarted(component("Tavrin Eye Control"), component("Tavrin Sound Control"));
    }));
    driver.writeReal(68, 1.0f);
    ASSERT_TRUE(settles([&] { return read("HW_SNDREADY") == 1.0f; }));

    // Level 3 with an open upper airway: the scripted speech.
    write("UAOBST", 1.0f);
    write("SAO2", 98.0f);
    write("SNDVOL_SPEECHVOICE", 0.4f);
    write("SNDID_SPEECH", 5.0f);
    write("MAP", 50.0f);
    EXPECT_TRUE(settles([&] { return driver.bits(48) == 0x20000005u; }));

    // A pneumothorax from the airway, then a bleeding wound of type 3 on
    // the left leg: the bleeding component reports its pain, the eyes turn
    // to it and the channel carries a scream or trauma speech.
    write("RESBREFFL", 1.85f);
    write("RESBREFFR", 1.85f);
    write("VIPLL", 1500.0f);
    EXPECT_TRUE(settles([&] { return read("PNEUMOLEVEL") == 1.0f && read("ANXIETY") == 1.0f; }));
    write("SNDVOL_SCREAM", 0.7f);
    write("SNDVOL_TRAUMA", 0.7f);
    write("MAP", 65.0f);
    write("HEMTYPE_CH1", 3.0f);
    write("HEMSIZE_CH1", 1.0f);
    write("HEMLOC_CH1", 2.0f);
    write("HEMEN_CH1", 1.0f);
    EXPECT_TRUE(settles([&] { return read("HW_HEMRATE_CH1") == 150.0f; }));
    EXPECT_EQ(read("PAINTYPE"), 1.0f);
    EXPECT_EQ(read("PAINLEVEL"), 1.0f);
    EXPECT_EQ(read("PAINLOC"), 2.0f);
    EXPECT_TRUE(settles([&] { return read("LOCONSC") == 2.0f; }));
    EXPECT_TRUE(settles([&] { return read("HW_EYEVPOSL") == 0.0f && read("HW_EYEHPOSL") == 3.0f; }));
    EXPECT_TRUE(settles([&] {
        const uint32_t active = std::bit_cast<uint32_t>(read("HW_SNDID_ACTIVE"));
        const bool voiced = active >> 28 == 1 || active >> 28 == 8 || active >> 28 == 0xA;
        return voiced && driver.bits(48) == active;
    })) << std::hex << std::bit_cast<uint32_t>(read("HW_SNDID_ACTIVE")) << " " << driver.bits(48);
}

TEST_F(SetsWithBoard, ChildbirthSetsBoardFollowsTheLabourInDirectMode)
{
    ASSERT_NO_FATAL_FAILURE(connectWithBoard(0x2ff, false));
    const int reference = getSEPatientReference(&engine->patient);
    auto granted = subscribe({"HW_DELIVERY_MODE", "HW_CONTRACTION"});
    auto advancing = [&] { advance(); };
    // No delivery configuration is stored: direct mode.
    const int32_t mode = granted["HW_DELIVERY_MODE"].handle;
    EXPECT_TRUE(granted["HW_DELIVERY_MODE"].value == 1.0f ||
                boardSees(mode, [](float v) { return v == 1.0f; }, 0, nullptr, advancing));

    // The contraction follows the uterine pressure, on and off again.
    const int32_t contraction = granted["HW_CONTRACTION"].handle;
    size_t on = 0;
    write("IUP_F", 40.0f);
    EXPECT_TRUE(boardSees(contraction, [](float v) { return v == 1.0f; }, 0, &on, advancing));
    write("IUP_F", 10.0f);
    EXPECT_TRUE(boardSees(contraction, [](float v) { return v == 0.0f; }, on + 1, nullptr, advancing));

    // The force the board pulls the neck with reaches the patient; the
    // first change after idle is reported as 0, the next tick the force.
    const sim_publish_row force = namedRow(sim_publish_row{12000, 1, {}}, nameField("HW_NECK_TRACTION"));
    auto published = publishRequest(*board, reference, {force}, kDeadline);
    ASSERT_EQ(published.size(), 1u);
    updateRequest(*board, reference, {{published[0].handle, 1, 20}});
    EXPECT_TRUE(settles([&] {
        advance();
        return read("HW_NECK_TRACTION") == 20.0f && read("NECKT_FORCE") == 20.0f;
    }));
}

TEST_F(SetsWithBoard, ABoardValueThatIsNoNumberLeavesThePatientsLastGoodValue)
{
    ASSERT_NO_FATAL_FAILURE(connectWithBoard(0x2ff, false));
    const int reference = getSEPatientReference(&engine->patient);
    // The pass-through copies each battery the board reports into the
    // patient's variable of the same name.
    auto published = publishRequest(*board, reference,
                                    {namedRow(sim_publish_row{12000, 0, {}}, nameField("HW_BATTERY_A")),
                                     namedRow(sim_publish_row{12000, 0, {}}, nameField("HW_BATTERY_B"))},
                                    kDeadline);
    ASSERT_EQ(published.size(), 2u);
    const int32_t batteryA = published[0].handle, batteryB = published[1].handle;
    updateRequest(*board, reference, {{batteryA, 0, std::bit_cast<int32_t>(80.0f)}});
    ASSERT_TRUE(settles([&] { return read("BATTERY") == 80.0f; }));

    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    CapturedLog logged = captureLog([&] {
        for (float v : bad)
            updateRequest(*board, reference, {{batteryA, 0, std::bit_cast<int32_t>(v)}});
        // The board's messages are taken in order: once its next good value
        // is in, every bad one before it was refused.
        updateRequest(*board, reference, {{batteryB, 0, std::bit_cast<int32_t>(55.0f)}});
        EXPECT_TRUE(settles([&] { return read("BATTERY_B") == 55.0f; }));
    });
    EXPECT_EQ(read("HW_BATTERY_A"), 80.0f);
    EXPECT_EQ(read("BATTERY"), 80.0f);
    EXPECT_EQ(countOf(logged.err, "WARNING"), 1u) << logged.err;
    EXPECT_EQ(countOf(logged.err, "Board value of HW_BATTERY_A is not finite, the last good value is kept"), 1u)
        << logged.err;

    // A good value again passes on as before.
    updateRequest(*board, reference, {{batteryA, 0, std::bit_cast<int32_t>(60.0f)}});
    EXPECT_TRUE(settles([&] { return read("BATTERY") == 60.0f; }));
}

} // namespace
