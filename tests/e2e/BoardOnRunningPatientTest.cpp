// A board on the real Pelorin's hardware-board port following a patient an
// instructor runs, with one server for the whole sequence: the version,
// the board's subscriptions and its cuff publication, the systolic
// pressure reaching the board, and what pause, speed and stop do to the
// board's values.
#include "EngineServerFixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <arpa/inet.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

namespace {

using namespace engineserver;

constexpr double kSeconds = 30; // generous: sanitizers and emulators on a loaded machine

bool floatArrives(BoardClient& board, int32_t id, float value, size_t from)
{
    return rowArrives(board, id, [&](const UpdateRow& r) { return std::fabs(r.asFloat() - value) < 0.01f; }, from,
                      kSeconds);
}

// The reset row (id 0, an integer) at the value given.
bool resetArrives(BoardClient& board, int32_t value, size_t from)
{
    return rowArrives(board, 0, [&](const UpdateRow& r) { return r.value == value; }, from, kSeconds);
}

int32_t floatWord(float f)
{
    return std::bit_cast<int32_t>(f);
}

struct BoardOnRunningPatient : EngineServer {
    // The current values of patient variables as one subscription reply
    // gives them to the instructor; empty when no reply came.
    std::map<std::string, float> patientValues(WireClient& instructor, uint32_t patient,
                                               const std::vector<std::string>& names)
    {
        std::vector<uint32_t> words = {patient, (uint32_t)names.size()};
        std::string rows;
        for (const std::string& name : names) {
            std::string row(8 + 32, '\0');
            const uint32_t period = htonl(120000);
            std::memcpy(row.data(), &period, 4);
            std::memcpy(row.data() + 8, name.data(), std::min<size_t>(name.size(), 31));
            rows += row;
        }
        std::map<std::string, float> values;
        if (!instructor.send(kData, 0x06, words, rows))
            return values;
        const RawMessage reply = instructor.receive(0x106);
        const uint32_t n = reply.size() >= 20u ? reply.getDoubleWord(16) : 0u;
        for (uint32_t i = 0; i < n && reply.size() >= 20u + 48u * (i + 1); i++) {
            const size_t at = 20 + 48 * i;
            values[std::string((const char*)reply.data() + at + 16, strnlen((const char*)reply.data() + at + 16, 32))] =
                std::bit_cast<float>(reply.getDoubleWord(at + 12));
        }
        return values;
    }
};

TEST_F(BoardOnRunningPatient, FollowsThePatientThroughPauseSpeedAndStop)
{
    start({});
    ASSERT_TRUE(boardDaemonListening()) << server.output();
    BoardClient board(kBoardPort);
    BoardMessage reset;
    ASSERT_TRUE(board.nextCommand(VESO_SIM_CMD_UPDATE, &reset, 0, kSeconds)) << server.output();
    // A board addresses the engine by the core service's id.
    const int reference = (int)kServer;
    EXPECT_EQ(reset.word(0), reference);

    size_t from = board.count();
    board.sendWords(VESO_SIM_CMD_VERSION, {0, 0});
    BoardMessage version;
    ASSERT_TRUE(board.nextCommand(VESO_SIM_CMD_VERSION_REPLY, &version, from, kSeconds));
    EXPECT_EQ(version.word(0), reference);
    EXPECT_STREQ(version.payload.data() + 4, "5.1.8");

    const auto granted = subscribeRequest(board, reference,
                                          {subscribeRow(120000, 0, 0, "HW_SBP"),
                                           subscribeRow(12000, 0, 0, "HW_PULEN_RADIAL_L"),
                                           subscribeRow(12000, 0, 0, "HW_PATSPEED")},
                                          kSeconds);
    ASSERT_EQ(granted.size(), 3u) << server.output();
    std::map<std::string, int32_t> handle;
    for (const se_msgconv_subsim_reply& r : granted)
        handle[r.name] = r.handle;
    ASSERT_EQ(handle.count("HW_PULEN_RADIAL_L"), 1u);
    const int32_t sbp = handle["HW_SBP"], speed = handle["HW_PATSPEED"];
    const auto published = publishRequest(board, reference, {publishRow(12000, 0, "HW_CUFFL")}, kSeconds);
    ASSERT_EQ(published.size(), 1u) << server.output();
    EXPECT_STREQ(published[0].name, "HW_CUFFL");

    // Another controller's id: no answer, and the board is served on.
    EXPECT_TRUE(subscribeRequest(board, reference + 1, {subscribeRow(12000, 0, 0, "HW_DEFIB")}, 2).empty());

    WireClient instructor;
    from = board.count();
    const uint32_t patient = openAndStart(instructor);
    ASSERT_NE(patient, 0u) << server.output();
    ASSERT_TRUE(resetArrives(board, 0, from)) << server.output();

    // The board's systolic pressure is the patient's non-invasive one.
    const float systolic = patientValues(instructor, patient, {"SNIBPPM"})["SNIBPPM"];
    ASSERT_GT(systolic, 0.0f) << server.output();
    EXPECT_TRUE(floatArrives(board, sbp, systolic, from)) << systolic << "\n" << server.output();

    // Pause and speed reach the boards through the reset row and the
    // patient's speed; any speed but 1 pauses them.
    struct Step {
        const char* what;
        uint16_t command;
        std::vector<uint32_t> words;
        int32_t reset;
        float speed;
    };
    const Step steps[] = {
        {"pause", 0x05, {patient, 1}, 1, 0.0f},
        {"resume", 0x05, {patient, 0}, 0, 1.0f},
        {"speed 2", 0x04, {patient, (uint32_t)floatWord(2.0f)}, 1, 2.0f},
        {"speed 1", 0x04, {patient, (uint32_t)floatWord(1.0f)}, 0, 1.0f},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        from = board.count();
        ASSERT_TRUE(instructor.send(kData, s.command, s.words));
        EXPECT_TRUE(resetArrives(board, s.reset, from)) << server.output();
        EXPECT_TRUE(floatArrives(board, speed, s.speed, from)) << server.output();
    }

    // Stopped: the components are gone and their outputs read 0.
    from = board.count();
    ASSERT_TRUE(instructor.send(kData, 0x0E, {patient}));
    EXPECT_TRUE(resetArrives(board, 1, from)) << server.output();
    EXPECT_TRUE(floatArrives(board, sbp, 0.0f, from)) << server.output();

    // The board is still served.
    from = board.count();
    board.sendWords(VESO_SIM_CMD_VERSION, {0, 0});
    EXPECT_TRUE(board.nextCommand(VESO_SIM_CMD_VERSION_REPLY, &version, from, kSeconds));
}

} // namespace
