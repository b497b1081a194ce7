// What a board does to the seeded patient of the real Pelorin, each test in
// a private network namespace of its own: a value it publishes reaches an
// instructor application subscribed to it through the server's patient,
// and a board asking for the system's shutdown has its event reach the
// server's directory, which stops every patient, before the board gets the
// acknowledgement.
#include "AppClient.h"
#include "BoardClient.h"
#include "CaptureLog.h"
#include "RunningServer.h"
#include "WireClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace boardtest;
using com_zir::AppClient;
using com_zir::CSClient;

constexpr uint16_t kClientPort = 55557;
constexpr uint16_t kBoardPort = 55580;   // port base + 80
constexpr uint32_t kServer = 0x00010000; // core service 1, the reference boards address
constexpr uint32_t kSeeded = kServer | 1; // the demo scenario of db/seed
constexpr double kWait = 30.0;           // generous: CI may be a loaded emulator

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// What the instructor application hears: the values of its inputs and the
// scenario's stop.
struct Heard : AppClient::Callback {
    void parametersUpdated(const std::vector<CSClient::Parameter>& parameters) override
    {
        std::lock_guard<std::mutex> g(mutex);
        for (const CSClient::Parameter& p : parameters)
            values.push_back({p.id, p.value.f});
        changed.notify_all();
    }
    void sceStopped(uint32_t, uint32_t, uint32_t, CSClient::Result result) override
    {
        std::lock_guard<std::mutex> g(mutex);
        stopped.push_back(result);
        changed.notify_all();
    }
    bool waitForValue(const std::string& id, float value)
    {
        std::unique_lock<std::mutex> g(mutex);
        return changed.wait_for(g, std::chrono::duration<double>(kWait), [&] {
            for (const auto& [i, v] : values)
                if (i == id && v == value)
                    return true;
            return false;
        });
    }
    // The first stop's result, within the time.
    bool waitForStop(CSClient::Result* result)
    {
        std::unique_lock<std::mutex> g(mutex);
        if (!changed.wait_for(g, std::chrono::duration<double>(kWait), [&] { return !stopped.empty(); }))
            return false;
        *result = stopped.front();
        return true;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::string, float>> values;
    std::vector<CSClient::Result> stopped;
};

// A board's subscribe or publish request for rows (built by the message
// builder given) and the reply's rows, decoded; empty when no reply came.
template <typename Reply, typename Row, typename Build>
std::vector<Reply> boardRequest(BoardClient& board, int reference, const std::vector<Row>& rows, Build build,
                                int16_t replyCommand, int (*decode)(const char*, int32_t, se_msgconv_subsim*))
{
    RowList<Row> list(rows);
    const sim_sub_sim_arg arg = {reference, &list.array};
    const size_t before = board.count();
    board.send([&](veso_protocol_agent* root, int* mode, char* buffer, int* size) {
        return build(root, mode, &arg, buffer, size);
    });
    BoardMessage m;
    if (!board.nextCommand(replyCommand, &m, before, kWait))
        return {};
    RowList<Reply> replies;
    se_msgconv_subsim record = {0, &replies.array};
    EXPECT_EQ(decode(m.payload.data(), (int32_t)m.payload.size(), &record), 0);
    std::vector<Reply> out;
    for (int i = 0; i < replies.size(); i++)
        out.push_back(replies.at(i));
    return out;
}

// The handle the engine grants for publishing name at scale; -1 when none.
int32_t publish(BoardClient& board, int reference, const std::string& name, int scale)
{
    const auto granted = boardRequest<se_msgconv_pubsim_reply>(
        board, reference, std::vector<sim_publish_row>{namedRow(sim_publish_row{12000, scale, {}}, nameField(name))},
        m_g_publish_simulator, VESO_SIM_CMD_PUBLISH_REPLY, coreconvPublishSimulatorReply);
    return granted.size() == 1 ? granted[0].handle : -1;
}

// The handle the engine grants for name's values at scale 1; -1 when none.
int32_t subscribe(BoardClient& board, int reference, const std::string& name)
{
    const auto granted = boardRequest<se_msgconv_subsim_reply>(
        board, reference, std::vector<sim_subscribe_row>{namedRow(sim_subscribe_row{0, 0, 1, {}}, nameField(name))},
        m_g_subscribe_simulator, VESO_SIM_CMD_SUBSCRIBE_REPLY, coreconvSubscribeSimulatorReply);
    return granted.size() == 1 ? granted[0].handle : -1;
}

void update(BoardClient& board, int reference, const sim_update_entry& row)
{
    RowList<sim_update_entry> values({row});
    const sim_upt_sim_arg arg = {reference, 0, &values.array};
    board.send([&](veso_protocol_agent* root, int* mode, char* buffer, int* size) {
        return m_g_update_simulator(root, mode, &arg, buffer, size);
    });
}

struct BoardOnSeededPatient : ServerNetwork {
    void SetUp() override
    {
        ServerNetwork::SetUp();
        if (setUpFailed())
            return;
        ASSERT_TRUE(server.start(cluster, "127.0.0.1", {"-nocolour"})) << server.output();
        // Not probed by connecting: a probe would be a board of its own.
        ASSERT_TRUE(waitUntil([&] { return has(server.output(), "TCP server bound to 0.0.0.0:55580\n"); }, kWait))
            << server.output();
        client.addCallbackInterface(&heard);
    }
    void TearDown() override
    {
        client.close();
        client.removeCallbackInterface(&heard);
        server.stop();
    }

    // The instructor application with the seeded scenario playing and the
    // input subscribed; then a board whose reset row says the engine is
    // attached to it. The board's reference, the core service's id, in
    // *reference.
    void startScenarioAndBoard(const std::string& input, BoardClient& board, int* reference)
    {
        ASSERT_EQ(client.open("127.0.0.1", kClientPort), CSClient::SUCCESS);
        ASSERT_TRUE(client.waitForConnectionState(CSClient::READY, 20)) << server.output();
        ASSERT_EQ(client.startSce(kSeeded, 1), CSClient::SUCCESS);
        ASSERT_TRUE(waitUntil([&] { return client.getActiveSce().mode == AppClient::MODE_PLAYING; }, kWait))
            << server.output();
        ASSERT_EQ(client.registerInputParameter({input, CSClient::TYPE_FLOAT, 1}), CSClient::SUCCESS);
        ASSERT_TRUE(client.waitForInputsToBeRegistered(20)) << server.output();
        BoardMessage attached;
        ASSERT_TRUE(board.next(
            [](const BoardMessage& m) {
                return m.command == VESO_SIM_CMD_UPDATE && !updateRows(m).empty() &&
                       updateRows(m).front() == UpdateRow{0, 1, 0};
            },
            &attached, 0, kWait))
            << server.output();
        *reference = (int)kServer;
        EXPECT_EQ(attached.word(0), *reference);
    }

    PelorinServer server;
    Heard heard;
    AppClient client{0};
};

TEST_F(BoardOnSeededPatient, AValueTheBoardPublishesReachesTheInstructorApplication)
{
    BoardClient board(kBoardPort);
    int reference = 0;
    ASSERT_NO_FATAL_FAILURE(startScenarioAndBoard("BATTERY", board, &reference));
    const int32_t handle = publish(board, reference, "BATTERY", 100);
    ASSERT_GE(handle, 0) << server.output();
    update(board, reference, {handle, 100, 4250});
    EXPECT_TRUE(heard.waitForValue("BATTERY", 42.5f)) << server.output();
}

TEST_F(BoardOnSeededPatient, ABoardAskingForShutdownStopsEveryPatientThroughTheDirectoryAndIsAcknowledged)
{
    BoardClient board(kBoardPort);
    int reference = 0;
    ASSERT_NO_FATAL_FAILURE(startScenarioAndBoard("HR", board, &reference));
    const int32_t acknowledgement = subscribe(board, reference, "HW_SHUTDOWN_NOW");
    ASSERT_GE(acknowledgement, 0) << server.output();
    const int32_t request = publish(board, reference, "HW_SYSTEM_SHUTDOWN", 1);
    ASSERT_GE(request, 0) << server.output();
    const size_t from = board.count();
    update(board, reference, {request, 1, 1});

    CSClient::Result stop = CSClient::FAILED;
    ASSERT_TRUE(heard.waitForStop(&stop)) << server.output();
    EXPECT_EQ(stop, CSClient::SUCCESS);
    BoardMessage acknowledged;
    EXPECT_TRUE(board.next(
        [&](const BoardMessage& m) {
            if (m.command != VESO_SIM_CMD_UPDATE)
                return false;
            for (const UpdateRow& r : updateRows(m))
                if (r == UpdateRow{acknowledgement, 1, 1})
                    return true;
            return false;
        },
        &acknowledged, from, kWait))
        << server.output();
    // The directory took the event from the engine and stopped the patient
    // after the engine said it would; the board that asked is named.
    const std::string out = server.output();
    const size_t asked = out.find("|Hardware board 127.0.0.1:");
    const size_t started = out.find("|Shutdown notification received... Starting shutdown sequence!\n");
    const size_t stopping = out.find("|Shutdown notification received... Stopping SCE!\n");
    const size_t directory = out.find("|System shutting down...\n");
    ASSERT_NE(asked, std::string::npos) << out;
    EXPECT_NE(out.find(" asks for the system shutdown\n", asked), std::string::npos) << out;
    ASSERT_NE(directory, std::string::npos) << out;
    EXPECT_LT(asked, started);
    EXPECT_LT(started, stopping);
    EXPECT_LT(stopping, directory);
    EXPECT_NE(out.find("|Shutdown notification received... Acknowledge sent to hardware!\n"), std::string::npos);

    // No patient runs any more.
    WireClient wire;
    std::string error;
    ASSERT_TRUE(wire.connect("127.0.0.1", kClientPort, error)) << error;
    ASSERT_GE(wire.requestFlow().size(), 5u);
    ASSERT_TRUE(wire.send(1, 0x01, {}));
    const com_zir::RawMessage list = wire.receive(0x02);
    ASSERT_GE(list.size(), 16u);
    EXPECT_EQ(list.getDoubleWord(12), 0u) << server.output();
}

} // namespace

// A board's value past what the patient takes is held as a client's is, and
// recorded: a CPR board that sends a compression 10 deep every tick for a
// while (40 mmHg of chest pressure a unit of depth, 400 in all) leaves one
// record a second, naming the value asked and the value held, the next one
// counting those left out, and the instructor application sees the
// pressure held.
TEST_F(BoardOnSeededPatient, ABoardsValuePastItsRangeIsHeldAndRecordedOnceASecond)
{
    BoardClient board(kBoardPort);
    int reference = 0;
    ASSERT_NO_FATAL_FAILURE(startScenarioAndBoard("PCC", board, &reference));
    const int32_t handle = publish(board, reference, "HW_CCDEPTH", 100);
    ASSERT_GE(handle, 0) << server.output();
    const std::string record = "Client value 400 of PCC is beyond its range, 160 is applied";
    const auto start = std::chrono::steady_clock::now();
    // 100 values 12 ms apart, about 1.2 s: past the second of one record.
    for (int sent = 0; sent < 100; sent++) {
        update(board, reference, {handle, 100, sent % 2 == 0 ? 1000 : 1001});
        std::this_thread::sleep_until(start + std::chrono::milliseconds(12 * (sent + 1)));
    }
    EXPECT_TRUE(heard.waitForValue("PCC", 160.0f)) << server.output();
    ASSERT_TRUE(waitUntil([&] { return countOf(server.output(), "of PCC is beyond its range, 160 is applied") >= 2; },
                          kWait))
        << server.output();
    const std::string out = server.output();
    EXPECT_EQ(countOf(out, record + "\n"), 1u) << out;
    EXPECT_EQ(countOf(out, "similar records left out)\n"), 1u) << out;
}
