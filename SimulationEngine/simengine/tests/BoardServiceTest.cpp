// Boards on the engine's hardware-board service: a real engine on a real
// core service, its stand-alone board daemon on a free loopback port, and
// board clients speaking the simulation protocol in cross-bar frames. A
// board gets the reset stream, the version, its subscriptions' values on
// the ticks they change, scaled as it asked; what it publishes reaches the
// engine store; bad requests are refused with the session going on; 32
// boards are served, a 33rd takes the place of the oldest silent one or is
// closed, and one leaving frees its slot.
#include "BoardClient.h"
#include "CaptureLog.h"
#include "CoreServiceOnPatient.h"
#include "VESODataXBar.h"
#include "VESOSimulationEngineDataIdentifier.h"
#include "VESOSimulationEngine.h"
#include "VESOSimulationEngineRHMPlugin.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using namespace boardtest;
using namespace enginetest;

constexpr int16_t kUpdate = VESO_SIM_CMD_UPDATE;

struct BoardService : EngineOnCoreService {
    uint16_t port = 0;

    void SetUp() override
    {
        EngineOnCoreService::SetUp();
        port = freePort();
        uint32_t address = kLoopback;
        ASSERT_EQ(setVESOSimulationEngineRHMDaemon(engine, &address, port), 0);
        start();
        commu_path* listening = getSEGSDaemonServicePath(&engine->generalService, SEGS_RHM_DAEMON);
        ASSERT_TRUE(waitUntil([&] { return std::atomic_ref<int32_t>(listening->state).load() == VESO_PATH_OPEN; }));
    }

    // A board addresses the engine by the core service's id.
    int reference() { return kCoreService; }
    int32_t sepid(const char* name) { return getSimulationEnginePatientDataInfo(&engine->patient, name)->sepid; }
    void write(const char* name, float value)
    {
        const int32_t id = sepid(name);
        ASSERT_EQ(setSimulationEnginePatientDataBySEPIDs(&engine->patient, 1, &id, &value, VESO_SEWRITER_LOCAL), 0);
    }
    float read(const char* name)
    {
        const int32_t id = sepid(name);
        float v = -1;
        getSimulationEnginePatientDataBySEPIDs(&engine->patient, 1, &id, &v, nullptr);
        return v;
    }
    int boards() { return getServiceProviderAgentNumber(&engine->generalService.rhmProvider); }

    std::vector<se_msgconv_subsim_reply> subscribe(BoardClient& b, int id, std::vector<sim_subscribe_row> rows)
    {
        return subscribeRequest(b, id, rows, 1.0);
    }
    std::vector<se_msgconv_pubsim_reply> publish(BoardClient& b, int id, std::vector<sim_publish_row> rows)
    {
        return publishRequest(b, id, rows, 1.0);
    }
    // The version reply's reference, or -1 when none came.
    int version(BoardClient& b)
    {
        const size_t before = b.count();
        b.sendWords(VESO_SIM_CMD_VERSION, {0, 0});
        BoardMessage m;
        if (!b.nextCommand(VESO_SIM_CMD_VERSION_REPLY, &m, before, 2.0))
            return -1;
        EXPECT_EQ(m.payload.size(), (size_t)VESO_SIM_VERSION_REPLY_SIZE);
        EXPECT_STREQ(m.payload.data() + 4, "5.1.8");
        EXPECT_EQ(m.word(33), 1);
        EXPECT_EQ(m.word(34), 1);
        return m.word(0);
    }
    // The next update after from with a row for id other than the reset row.
    bool updateWith(BoardClient& b, int32_t id, UpdateRow* row, size_t from, double seconds = 10.0)
    {
        BoardMessage m;
        auto has = [&](const BoardMessage& x) {
            if (x.command != kUpdate)
                return false;
            for (const UpdateRow& r : updateRows(x))
                if (r.id == id)
                    return true;
            return false;
        };
        if (!b.next(has, &m, from, seconds))
            return false;
        const std::vector<UpdateRow> rows = updateRows(m);
        EXPECT_EQ(rows.front(), (UpdateRow{0, 1, getSEPatientState(&engine->patient) == VESO_SIMSTATE_CONNECTED ? 0 : 1}));
        for (const UpdateRow& r : rows)
            if (r.id == id)
                *row = r;
        return true;
    }
};


TEST_F(BoardService, ABoardGetsTheResetStreamTheVersionAndItsScaledValues)
{
    BoardClient board(port);
    // Not connected: the reset row alone, 1.
    BoardMessage reset;
    ASSERT_TRUE(board.nextCommand(kUpdate, &reset));
    EXPECT_EQ(updateRows(reset), (std::vector<UpdateRow>{{0, 1, 1}}));
    EXPECT_EQ(reset.word(0), reference());

    EXPECT_EQ(version(board), reference());

    // By engine name ("SBP" is the alias of the identifier "BP_SYS") and by
    // the engine's own names; HW_RESET is held already as subscription 0.
    auto granted = subscribe(board, reference(),
                             {subscribeRow(0, 0, 10, "HW_SBP"), subscribeRow(500000, 0, 0, "HW_CCDEPTH"),
                              subscribeRow(0, 0, 0, "SBP"), subscribeRow(0, 0, 1, "HW_RESET"),
                              subscribeRow(0, 0, 1, "NO_SUCH_VARIABLE")});
    ASSERT_EQ(granted.size(), 3u);
    EXPECT_STREQ(granted[0].name, "HW_SBP");
    EXPECT_EQ(granted[0].handle, 1);
    EXPECT_EQ(granted[0].period, 12000);
    EXPECT_EQ(granted[1].period, 120000); // 500000 snapped down
    EXPECT_STREQ(granted[2].name, "SBP");

    struct Case {
        const char* name;
        int32_t id;
        float value;
        UpdateRow row;
    };
    const float f = 2.75f;
    int32_t bits;
    std::memcpy(&bits, &f, 4);
    for (const Case& c : {Case{"HW_SBP", 1, 2.75f, {1, 10, 27}}, Case{"HW_SBP", 1, -2.75f, {1, 10, -27}},
                          Case{"HW_CCDEPTH", 2, 2.75f, {2, 0, bits}}, Case{"BP_SYS", 3, 2.75f, {3, 0, bits}}}) {
        SCOPED_TRACE(c.name);
        const size_t from = board.count();
        write(c.name, c.value);
        UpdateRow row{};
        ASSERT_TRUE(updateWith(board, c.id, &row, from));
        EXPECT_EQ(row, c.row);
    }

    // A value the board publishes reaches the store at the next tick.
    auto published = publish(board, reference(), {publishRow(12000, 100, "HW_DEFIB"), publishRow(12000, 0, "NONE")});
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].handle, 0);
    updateRequest(board, reference(), {{0, 100, 3650}});
    EXPECT_TRUE(waitUntil([&] { return read("HW_DEFIB") == 36.5f; }));
}

TEST_F(BoardService, BadRequestsAreRefusedAndTheSessionGoesOn)
{
    BoardClient board(port);
    ASSERT_EQ(version(board), reference());
    // Another reference: nothing subscribed, nothing answered.
    EXPECT_TRUE(subscribe(board, reference() + 1, {subscribeRow(0, 0, 1, "HW_SBP")}).empty());
    // Every row unknown: no reply.
    EXPECT_TRUE(subscribe(board, reference(), {subscribeRow(0, 0, 1, "NOPE")}).empty());
    // A name that fills its 32 bytes matches no cut name.
    Bytes full;
    for (int32_t w : {reference(), 1, 0, 0, 1})
        appendHostWord(full, (uint32_t)w);
    full.resize(full.size() + VESO_SIM_VARIABLE_NAME_SIZE, 'H');
    const size_t before = board.count();
    board.sendPayload(VESO_SIM_CMD_SUBSCRIBE, full, 20);
    // An update whose payload is cut short, a frame of garbage, a
    // non-finite value for a publication.
    board.sendWords(kUpdate, {reference(), 0, 5, 0});
    const char junk[] = "not a simulation message";
    board.sendRaw(junk, (int)sizeof(junk), 0);
    ASSERT_EQ(publish(board, reference(), {publishRow(12000, 0, "HW_DEFIB")}).size(), 1u);
    const float nan = std::nanf("");
    int32_t nanBits;
    std::memcpy(&nanBits, &nan, 4);
    updateRequest(board, reference(), {{0, 0, nanBits}});
    // The session goes on, and none of them was answered.
    EXPECT_EQ(version(board), reference());
    BoardMessage reply;
    EXPECT_FALSE(board.nextCommand(VESO_SIM_CMD_SUBSCRIBE_REPLY, &reply, before, 0.0));
    EXPECT_EQ(read("HW_DEFIB"), 0.0f);
    EXPECT_EQ(boards(), 1);

    veso_rhmservice_agt* agent = getSEGSServiceAgent(&engine->generalService, 0);
    ASSERT_NE(agent, nullptr);
    char bytes[16] = {};
    vesocompathtxrxarg message = {nullptr, bytes, (int32_t)sizeof(bytes)};
    EXPECT_EQ(sendToRHMServiceAgent(agent, 0, 0, &message), -1);
    EXPECT_EQ(sendToRHMServiceAgent(agent, 1, 6, &message), -1);
}

TEST_F(BoardService, AReplyTooBigForItsBufferIsNotSentAndTheSessionGoesOn)
{
    // 220 engine-only variables fit a request (44 bytes a row) but not its
    // reply (52 bytes a row) in the 10004 bytes of a message; 100 fit both.
    // (Every board holds "HW_RESET" from the start.)
    std::vector<sim_subscribe_row> rows;
    for (int i = VESO_SEVARIABLE_UNITS - 1; rows.size() < 220; i--)
        if (std::strcmp(veso_sevariable_basicunit[i].alias, "HW_RESET") != 0)
            rows.push_back(subscribeRow(0, 0, 0, veso_sevariable_basicunit[i].alias));
    BoardClient fits(port);
    ASSERT_EQ(version(fits), reference());
    EXPECT_EQ(subscribe(fits, reference(), std::vector<sim_subscribe_row>(rows.begin(), rows.begin() + 100)).size(),
              100u);
    BoardClient board(port);
    ASSERT_EQ(version(board), reference());
    EXPECT_TRUE(subscribe(board, reference(), rows).empty());
    EXPECT_EQ(version(board), reference());
    EXPECT_EQ(boards(), 2);
}

TEST_F(BoardService, ThirtyTwoBoardsAreServedTheThirtyThirdIsClosedAndALeavingOneFreesItsSlot)
{
    std::vector<std::unique_ptr<BoardClient>> connected;
    for (int i = 0; i < SE_RHM_MAX_AGENTS; i++) {
        connected.push_back(std::make_unique<BoardClient>(port));
        BoardMessage m;
        ASSERT_TRUE(connected.back()->nextCommand(kUpdate, &m)) << i;
    }
    EXPECT_EQ(boards(), SE_RHM_MAX_AGENTS);
    BoardClient extra(port);
    EXPECT_TRUE(extra.closedByServer());
    for (auto& b : connected)
        EXPECT_EQ(version(*b), reference());

    // The first board leaves; once its agent has seen it go, the slot
    // serves the next board.
    veso_rhmservice_agt* first = getSEGSServiceAgent(&engine->generalService, 0);
    ASSERT_NE(first, nullptr);
    connected.front()->leave();
    ASSERT_TRUE(waitUntil([&] { return std::atomic_ref<uint8_t>(first->finished).load() == 1; }));
    BoardClient next(port);
    BoardMessage m;
    EXPECT_TRUE(next.nextCommand(kUpdate, &m));
    EXPECT_EQ(version(next), reference());
    EXPECT_EQ(boards(), SE_RHM_MAX_AGENTS);
}

// All 32 places held from one address, two of them (the 6th and the 10th)
// by boards that never spoke: each newer board of the address takes the
// place of the oldest silent one, never of a board that spoke, however
// old; with none silent left the next is refused. The records name the
// port the daemon listens on and the address.
TEST_F(BoardService, AFullPortClosesItsOldestSilentBoardsInTurnThenRefusesNamingPortAndAddress)
{
    std::vector<std::unique_ptr<BoardClient>> held;
    for (int i = 0; i < SE_RHM_MAX_AGENTS; i++) {
        const bool silent = i == 5 || i == 9;
        held.push_back(std::make_unique<BoardClient>(port, !silent));
        BoardMessage m;
        ASSERT_TRUE(held.back()->nextCommand(silent ? kUpdate : VESO_SIM_CMD_VERSION_REPLY, &m)) << i;
    }
    std::unique_ptr<BoardClient> newer[2];
    const CapturedLog log = captureLog([&] {
        for (auto& board : newer) {
            board = std::make_unique<BoardClient>(port);
            BoardMessage m;
            EXPECT_TRUE(board->nextCommand(VESO_SIM_CMD_VERSION_REPLY, &m));
        }
        BoardClient refused(port);
        EXPECT_TRUE(refused.closedByServer());
    });
    EXPECT_TRUE(held[5]->closedByServer());
    EXPECT_TRUE(held[9]->closedByServer());
    for (int i = 0; i < SE_RHM_MAX_AGENTS; i++) {
        if (i != 5 && i != 9) {
            EXPECT_EQ(version(*held[i]), reference()) << i;
        }
    }
    EXPECT_EQ(boards(), SE_RHM_MAX_AGENTS);
    const std::string board = "Board port " + std::to_string(port) + ": ";
    EXPECT_GE(countOf(log.out, board + "a board of 127.0.0.1 took the place of its own oldest board that had sent no "
                                       "valid board message\n"),
              1u)
        << log.out;
    const std::string refusal = board + "all 32 places of boards are taken; a board of 127.0.0.1 is refused\n";
    ASSERT_EQ(countOf(log.err, refusal), 1u) << log.err;
    const size_t at = log.err.find(refusal);
    const size_t line = log.err.rfind('\n', at) + 1; // 0 on the first line
    EXPECT_NE(log.err.substr(line, at - line).find("|WARNING|"), std::string::npos) << log.err;
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 0u) << log.err;
}

TEST_F(BoardService, ConnectingTheEngineTurnsTheResetRowToZero)
{
    BoardClient board(port);
    ASSERT_EQ(subscribe(board, reference(), {subscribeRow(0, 0, 10, "HW_SBP")}).size(), 1u);
    int32_t p = kPatient;
    ASSERT_GT(x_connectSimulator(engine, nullptr, &p), 0);
    const size_t from = board.count();
    // An update the agent built before the connect took effect may still
    // come after it with the row's old value; the reset row follows.
    BoardMessage reset;
    ASSERT_TRUE(board.next(
        [](const BoardMessage& m) {
            const std::vector<UpdateRow> rows = updateRows(m);
            return m.command == kUpdate && rows.size() == 1 && rows[0].id == 0 && rows[0].value == 0;
        },
        &reset, from));
    EXPECT_EQ(updateRows(reset), (std::vector<UpdateRow>{{0, 1, 0}}));
    // The connect may publish the row's value from before the write first.
    write("HW_SBP", 1.5f);
    BoardMessage written;
    ASSERT_TRUE(board.next(
        [](const BoardMessage& m) {
            if (m.command != kUpdate)
                return false;
            for (const UpdateRow& r : updateRows(m))
                if (r.id == 1 && r.value == 15)
                    return true;
            return false;
        },
        &written, from, 10.0));
    for (const UpdateRow& r : updateRows(written)) {
        if (r.id == 1) {
            EXPECT_EQ(r, (UpdateRow{1, 10, 15}));
        }
    }
    EXPECT_NE(x_disconnectSimulator(engine, nullptr, &p), -1);
}

TEST_F(BoardService, ABoardAskingForShutdownGetsTheAcknowledgement)
{
    BoardClient board(port);
    auto subscribed = subscribe(board, reference(), {subscribeRow(0, 0, 1, "HW_SHUTDOWN_NOW")});
    ASSERT_EQ(subscribed.size(), 1u);
    ASSERT_EQ(publish(board, reference(), {publishRow(12000, 1, "HW_SYSTEM_SHUTDOWN")}).size(), 1u);
    const size_t from = board.count();
    updateRequest(board, reference(), {{0, 1, 1}});
    // Steps of 100 cycles: seen, two waits, the event, the acknowledgement.
    UpdateRow row{};
    ASSERT_TRUE(updateWith(board, subscribed[0].handle, &row, from, 15.0));
    EXPECT_EQ(row, (UpdateRow{subscribed[0].handle, 1, 1}));
    EXPECT_EQ(std::atomic_ref<int32_t>(engine->patient.shutdownStep).load(), 5);
}

} // namespace

namespace {

using namespace boardtest;
using namespace enginetest;

// The connections this process accepted on port: sockets bound to it
// that are not listening. A board's connection counts until its
// descriptor is closed, shut down or not.
int acceptedSockets(uint16_t port)
{
    int count = 0;
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr)
        return -1;
    for (dirent* e = readdir(fds); e != nullptr; e = readdir(fds)) {
        const int fd = std::atoi(e->d_name);
        sockaddr_in local{};
        socklen_t length = sizeof(local);
        int listening = 0;
        socklen_t size = sizeof(listening);
        if (e->d_name[0] == '.' || fd == dirfd(fds) || getsockname(fd, (sockaddr*)&local, &length) != 0 ||
            local.sin_family != AF_INET || ntohs(local.sin_port) != port ||
            getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening != 0)
            continue;
        count++;
    }
    closedir(fds);
    return count;
}

// The daemon start-up sets up: slot 7 of the core service's cross bar, on
// the hardware address; the cross bar's physical layer runs it.
struct BoardDaemonOnCrossBar : EngineOnCoreService {
    dataxbar xbar;
    uint16_t port = 0;

    void SetUp() override
    {
        EngineOnCoreService::SetUp();
        vesodataxbarinitarg arg;
        std::memset(&arg, 0, sizeof(arg));
        arg.id = 3 << 16;
        arg.type = VESO_XBAR_TYPE_CORE_SERVER;
        std::snprintf(arg.name, sizeof(arg.name), "Board test cross bar");
        arg.ownAddress = kLoopback;
        ASSERT_EQ(initVESODataXBar(&xbar, &arg), 0);
        ASSERT_EQ(setCoreServiceDataXBar(&core, &xbar), 0);
        port = freePort();
        uint32_t address = kLoopback;
        ASSERT_EQ(setVESOSimulationEngineDataXBarRHMDaemon(engine, &address, port), 0);
        EXPECT_EQ(setVESOSimulationEngineDataXBarRHMDaemon(engine, &address, port), -1); // set once
        start();
    }
    void TearDown() override
    {
        stopCommunicationDaemon(&xbar.phy, VESOPHY_HARDWARE_DAEMON);
        // The core service leaves a cross bar it was given alone.
        EngineOnCoreService::TearDown();
        destroyVESODataXBar(&xbar);
    }
};

TEST_F(BoardDaemonOnCrossBar, ABoardConnectsThroughSlotSevenIsAnsweredAndClosedOnceItGoes)
{
    comm_daemon* d = getCommunicationDaemon(&xbar.phy, VESOPHY_HARDWARE_DAEMON);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->name, "Board test cross bar Simulation Engine RHM Server");
    ASSERT_EQ(startCommunicationDaemon(&xbar.phy, VESOPHY_HARDWARE_DAEMON), 0);
    commu_path* listening = getCommunicationDaemonPath(d);
    ASSERT_TRUE(waitUntil([&] { return std::atomic_ref<int32_t>(listening->state).load() == VESO_PATH_OPEN; }));
    BoardClient board(port);
    BoardMessage reset;
    ASSERT_TRUE(board.nextCommand(VESO_SIM_CMD_UPDATE, &reset));
    EXPECT_EQ(updateRows(reset), (std::vector<UpdateRow>{{0, 1, 1}}));
    EXPECT_EQ(acceptedSockets(port), 1);

    // The board goes: its connection is closed with no other board coming.
    board.leave();
    EXPECT_TRUE(waitUntil([&] { return acceptedSockets(port) == 0; }, 10.0)) << acceptedSockets(port);
    EXPECT_TRUE(waitUntil([&] { return getServiceProviderAgentNumber(&engine->generalService.rhmProvider) == 0; }));
    BoardClient next(port);
    EXPECT_TRUE(next.nextCommand(VESO_SIM_CMD_UPDATE, &reset));
}

} // namespace
