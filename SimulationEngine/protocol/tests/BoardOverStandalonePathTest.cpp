// A board speaking the simulation protocol to a component over a real
// stand-alone path: it opens its flow with a raw request, subscribes,
// publishes, updates and sends an event in cross-bar frames, and the
// component's side takes each frame from its tunnel, dispatches it through
// the engine's tree and converts it into its converter's record; the
// component's reply reaches the board the same way, and the board leaving
// ends the path.
#include "RawPathTestSupport.h"
#include "SimTestSupport.h"
#include "VESOSESimProtoAction.h"

#include <gtest/gtest.h>

namespace {

using namespace rawpathtest;

constexpr int32_t kSimulationEngineService = 0x10;

// A message the builder writes in mode, in a cross-bar data frame of that mode.
template <typename Build>
Bytes framed(int mode, Build build)
{
    char buffer[VESOPHY_BUFFER_SIZE];
    int size = (int)sizeof(buffer) - DATAXBAR_PHY_HEADER_SIZE;
    int used = mode;
    const int total = build(&used, buffer, &size);
    EXPECT_GT(total, 0);
    EXPECT_EQ(used, mode);
    const int length = msgAttachPhyHeader(buffer, (int)sizeof(buffer), total, used);
    EXPECT_GT(length, 0);
    return Bytes(buffer, buffer + (length > 0 ? length : 0));
}

// A frame as the receiving side reads it: its payload dispatched through
// the tree in the frame's mode, which leaves it decoded in the buffer.
struct Decoded {
    Decoded(veso_protocol_agent* root, Bytes frame)
    {
        int mode = -1;
        const int length = msgDetachPhyHeader((char*)frame.data(), (int)frame.size(), (int)frame.size(), &mode);
        EXPECT_GT(length, 0);
        Received r((const char*)frame.data(), length > 0 ? length : 0);
        EXPECT_GE(translateProtocolAgent(root, &r.arg, mode), 0);
        payload.assign(r.arg.buffer, r.arg.buffer + r.arg.length);
        payload.shrink_to_fit();
    }
    const char* data() const { return payload.data(); }
    int32_t length() const { return (int32_t)payload.size(); }

    std::vector<char> payload;
};

// The five words of a raw flow-control frame's body, in host order.
std::vector<uint32_t> flowBody(Bytes frame)
{
    vesocompathtxrxarg arg = {nullptr, (char*)frame.data(), (int32_t)frame.size()};
    EXPECT_EQ(msgIsFlowControlMessage(&arg), 1);
    EXPECT_EQ(msgDetachPhyHeader((char*)frame.data(), (int)frame.size(), (int)frame.size(), nullptr),
              VESO_RAW_FLOW_BODY_SIZE);
    std::vector<uint32_t> body;
    for (size_t at = 0; at < VESO_RAW_FLOW_BODY_SIZE; at += 4)
        body.push_back(hostWord(frame, at));
    return body;
}

class BoardOverStandalonePath : public StandalonePaths {};

TEST_F(BoardOverStandalonePath, ABoardsMessagesArriveAsTheirConvertersRecords)
{
    SimBoardTree board;
    SimBoardTree engine;
    const uint32_t none = 0xFFFFFFFF;
    RowList<sim_subscribe_row> subscriptions{{namedRow(sim_subscribe_row{0, 0, 1, {}}, nameField("HW_RESET")),
                                              namedRow(sim_subscribe_row{120000, 0, 10, {}}, nameField("HW_CCDEPTH"))}};
    RowList<sim_publish_row> publications{{namedRow(sim_publish_row{24000, 100, {}}, nameField("HW_DEFIB"))}};
    // With scale 0 the value word is a float.
    sim_update_entry asFloat = {2, 0, 0};
    const float one = 1.0f;
    std::memcpy(&asFloat.value, &one, sizeof(one));
    RowList<sim_update_entry> updates{{{1, 10, 37}, asFloat}};
    const int32_t joules = 150;
    RowList<sim_subscribe_reply_row> granted{
        {namedRow(sim_subscribe_reply_row{1, 12000, 0, 10, 25, {}}, nameField("HW_RESET"))}};

    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        Peer socket(port);
        Board* b = nextBoard();
        ASSERT_NE(b, nullptr);

        socket.write(rawFlow(msgGenerateRawFlowRequest, kSimulationEngineService));
        EXPECT_EQ(flowBody(take(b)), (std::vector<uint32_t>{0, none, none, none, (uint32_t)kSimulationEngineService}));

        // Four messages in one stream.
        const sim_sub_sim_arg subscribe = {3, &subscriptions.array};
        const sim_sub_sim_arg publish = {3, &publications.array};
        const sim_upt_sim_arg update = {3, 0, &updates.array};
        const sim_evt_arg defibrillation = {7, 0x7FFFFFFF, &joules};
        Bytes stream;
        for (const Bytes& f : {framed(mode, [&](int* m, char* buf, int* size) {
                                   return m_g_subscribe_simulator(&board.root, m, &subscribe, buf, size);
                               }),
                               framed(mode, [&](int* m, char* buf, int* size) {
                                   return m_g_publish_simulator(&board.root, m, &publish, buf, size);
                               }),
                               framed(mode, [&](int* m, char* buf, int* size) {
                                   return m_g_update_simulator(&board.root, m, &update, buf, size);
                               }),
                               framed(mode, [&](int* m, char* buf, int* size) {
                                   return m_g_evt_defib(&board.root, m, &defibrillation, buf, size);
                               })})
            stream.insert(stream.end(), f.begin(), f.end());
        socket.write(stream);

        const Decoded subscribed(&engine.root, take(b));
        RowList<sim_subscribe_row> rows;
        se_msgconv_subsim subscription = {0, &rows.array};
        ASSERT_EQ(coreconvSubscribeSimulator(subscribed.data(), subscribed.length(), &subscription), 0);
        EXPECT_EQ(subscription.id, 3);
        ASSERT_EQ(rows.size(), 2);
        for (int k = 0; k < 2; k++)
            EXPECT_EQ(std::memcmp(&rows.at(k), &subscriptions.at(k), sizeof(sim_subscribe_row)), 0) << k;

        const Decoded published(&engine.root, take(b));
        RowList<sim_publish_row> publicationRows;
        se_msgconv_subsim publication = {0, &publicationRows.array};
        ASSERT_EQ(coreconvPublishSimulator(published.data(), published.length(), &publication), 0);
        ASSERT_EQ(publicationRows.size(), 1);
        EXPECT_EQ(std::memcmp(&publicationRows.at(0), &publications.at(0), sizeof(sim_publish_row)), 0);

        const Decoded updated(&engine.root, take(b));
        RowList<se_msgconv_update_entry> values;
        se_msgconv_updatesim record = {0, 0, &values.array};
        ASSERT_EQ(coreconvUpdateSimulator(updated.data(), updated.length(), &record), 0);
        EXPECT_EQ(record.id, 3);
        ASSERT_EQ(values.size(), 2);
        EXPECT_EQ(values.at(0).handle, 1);
        EXPECT_EQ(values.at(0).value, 3.7f);
        EXPECT_EQ(values.at(1).handle, 2);
        EXPECT_EQ(values.at(1).value, 1.0f);

        const Decoded event(&engine.root, take(b));
        se_evt_msgconv_defib shock;
        ASSERT_EQ(coreconvEvtDefibSimulator(event.data(), event.length(), &shock), 0);
        EXPECT_EQ(shock.sourceReference, 7);
        EXPECT_EQ(shock.patientId, 0x7FFFFFFF);
        EXPECT_EQ(shock.data[0], joules);

        // The component's reply, and the board keeping its flow alive.
        const sim_sub_sim_arg reply = {3, &granted.array};
        put(b, framed(mode, [&](int* m, char* buf, int* size) {
            return m_g_subscribe_simulator_reply(&engine.root, m, &reply, buf, size);
        }));
        Bytes answer = socket.read(DATAXBAR_PHY_HEADER_SIZE + VESO_SIM_HEADER_SIZE + VESO_SIM_LIST_HEAD_SIZE +
                                   (int)sizeof(sim_subscribe_reply_row));
        const Decoded answered(&board.root, answer);
        RowList<se_msgconv_subsim_reply> replies;
        se_msgconv_subsim replied = {0, &replies.array};
        ASSERT_EQ(coreconvSubscribeSimulatorReply(answered.data(), answered.length(), &replied), 0);
        ASSERT_EQ(replies.size(), 1);
        EXPECT_EQ(replies.at(0).handle, 1);
        EXPECT_EQ(replies.at(0).value, 2.5f);
        EXPECT_STREQ(replies.at(0).name, "HW_RESET");

        socket.write(rawFlow(msgGenerateRawFlowAlive, 0));
        EXPECT_EQ(flowBody(take(b)), (std::vector<uint32_t>{3, none, none, none, none}));

        // The board leaves: its path ends by itself and is freed.
        socket.shut();
        EXPECT_TRUE(waitUntil([&] { return runningOf(&b->path) == 0; }));
        EXPECT_EQ(stateOf(&b->path), VESO_PATH_CLOSED);
        b->end();
    }
}

} // namespace
