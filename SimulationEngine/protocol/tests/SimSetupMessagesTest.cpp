// The simulation setup messages: every builder's message in every mode,
// with and without an agent; flush and patient-monitor calibration decoded,
// the defibrillator messages accepted untouched; the calibration list; and
// the payloads the two decoders refuse.
#include "CaptureLog.h"
#include "SimTestSupport.h"
#include "VESOSimSetupMessages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using SetupBuilder = int (*)(veso_protocol_agent*, int*, const sim_setup_arg*, char*, int*);

struct SetupCase {
    const char* what;
    SetupBuilder build;
    int16_t code;
    // Words the builder reads from the argument's data after the id. Energy has 2, so its payload
    // is 4 + 8 = 12 bytes and its message 24 with the header.
    int dataWords;
    bool decoded; // flush: decoded; the defibrillator messages are left as they came
};

const SetupCase kSetups[] = {
    {"defibrillator start", m_g_setup_defib_start, 0x001, 0, false},
    {"defibrillator voltage", m_g_setup_defib_voltage, 0x002, 1, false},
    {"defibrillator energy", m_g_setup_defib_energy, 0x003, 2, false},
    {"defibrillator cancel", m_g_setup_defib_cancel, 0x004, 0, false},
    {"defibrillator stop", m_g_setup_defib_stop, 0x005, 0, false},
    {"flush", m_g_setup_flush, 0x007, 1, true},
    {"defibrillator start reply", m_g_setup_defib_start_reply, 0x101, 1, false},
    {"defibrillator stop reply", m_g_setup_defib_stop_reply, 0x105, 1, false},
};

// What a setup row leaves: the decoded payload, or the level's header in
// host order and the payload as it was sent.
Bytes expectedLeft(const SetupCase& s, const Bytes& payload, const char* wire)
{
    // The flush decoder turns the words back to host order in place, so what is left equals the
    // payload before it was built.
    if (s.decoded)
        return payload;
    // For an undecoded row the length word counts the 8 bytes of this header plus the payload: 20
    // for the energy message with its 12 payload bytes.
    Bytes left = Payload().raw("\x04\x7F", 2).raw(&s.code, 2).word(8 + (int)payload.size()).bytes;
    left.insert(left.end(), wire, wire + payload.size());
    return left;
}

// Builds each message once without an agent and once per mode through the board's root, then
// dispatches it through a matching tree. Both trees are bare, so the result is the decoder's own
// and no action can change what is left.
TEST(SimSetupMessages, EveryMessageArrivesAsItsRowTakesItInEveryModeWithAndWithoutAnAgent)
{
    SimBoardTree board;
    SimHostTree host;
    const int32_t data[2] = {1, 0x01020304};
    for (const SetupCase& s : kSetups) {
        const sim_setup_arg arg = {0x00050006, (void*)data};
        Payload p;
        p.word(arg.id);
        for (int i = 0; i < s.dataWords; i++)
            p.word(data[i]);
        // The id counts as a payload word of its own: flush has one data word, so 12 + 4 + 4 = 20
        // bytes.
        const int total = VESO_SIM_HEADER_SIZE + (int)p.bytes.size();
        struct Way {
            veso_protocol_agent* agent; // null: built without one
            veso_protocol_agent* root;
            int asked;
        };
        // Without an agent the header is in host order, which only the host tree takes; the
        // board's root would convert it.
        std::vector<Way> ways = {{nullptr, &host.root, -1}};
        for (int asked : {-1, 0, 1, 2, 3, 4})
            ways.push_back({&board.root, &board.root, asked});
        for (const Way& w : ways) {
            SCOPED_TRACE(std::string(s.what) + (w.agent ? " in mode " + std::to_string(w.asked) : " without an agent"));
            std::vector<char> buffer(VESO_PROTOCOL_MESSAGE_BUFFER);
            int mode = w.asked;
            int size = (int)buffer.size();
            ASSERT_EQ(s.build(w.agent, &mode, &arg, buffer.data(), &size), total);
            // A builder asked for mode -1 picks mode 0 and writes it back. The receiver must
            // therefore be given this variable and not the mode asked for.
            EXPECT_EQ(mode, w.asked == -1 ? 0 : w.asked);
            Arrival got = receive(w.root, buffer.data(), total, mode);
            EXPECT_EQ(got.result, 0);
            // Skipping the 12 header bytes gives the payload as it was sent, which an undecoded
            // row must leave byte for byte.
            EXPECT_EQ(got.left, expectedLeft(s, p.bytes, buffer.data() + 12));
        }
        std::vector<char> exact(total);
        int mode = 0;
        // The room covers header and payload together: a buffer of exactly the message's length is
        // enough, and one byte less is refused.
        int room = total;
        EXPECT_EQ(s.build(nullptr, &mode, &arg, exact.data(), &room), total);
        room = total - 1;
        EXPECT_EQ(s.build(nullptr, &mode, &arg, exact.data(), &room), -1);
    }
}

TEST(SimSetupMessages, TheCalibrationCarriesItsCountedItemsOrNone)
{
    struct Item {
        int32_t first, second;
    };
    RowList<Item> items{{{1, 2}, {3, 4}, {5, -6}}};
    sim_setup_arg arg = {9, &items.array};
    char buffer[64];
    int size = sizeof(buffer);
    int mode = -1;
    // The payload is the id, the count and three items of 8 bytes: 4 + 4 + 24 = 32. The call also
    // turns mode from -1 to 0 for the builds that follow.
    ASSERT_EQ(m_g_setup_defib_calibration(nullptr, &mode, &arg, buffer, &size), 12 + 32);
    EXPECT_EQ(Bytes(buffer + 12, buffer + 20), Bytes({0, 0, 0, 9, 0, 0, 0, 3}));
    // The last word of the message starts at 12 + 32 - 4 = 40 and holds -6, high byte first.
    EXPECT_EQ(Bytes(buffer + 40, buffer + 44), Bytes({0xFF, 0xFF, 0xFF, 0xFA}));
    SimHostTree host;
    Arrival got = receive(&host.root, buffer, size, mode);
    EXPECT_EQ(got.result, 0); // accepted and ignored

    // Null data means a calibration without items and is built with a count of 0, unlike the empty
    // list further down, which is refused.
    arg.data = nullptr;
    size = sizeof(buffer);
    ASSERT_EQ(m_g_setup_defib_calibration(nullptr, &mode, &arg, buffer, &size), 12 + 8);
    EXPECT_EQ(Bytes(buffer + 12, buffer + 20), Bytes({0, 0, 0, 9, 0, 0, 0, 0}));

    // Refused: an empty list and one the buffer cannot hold quietly, a list
    // of items of another size with the warning.
    RowList<Item> none;
    // Items of 4 bytes instead of the two words a calibration item has.
    RowList<int32_t> words{{1, 2}};
    arg.data = &none.array;
    size = sizeof(buffer);
    CapturedLog quiet = captureLog([&] {
        EXPECT_EQ(m_g_setup_defib_calibration(nullptr, &mode, &arg, buffer, &size), -1);
        arg.data = &items.array;
        // 24 bytes would hold the id, the count and two items, but neither the third item nor the
        // header.
        size = 8 + 8 * 2;
        EXPECT_EQ(m_g_setup_defib_calibration(nullptr, &mode, &arg, buffer, &size), -1);
    });
    EXPECT_EQ(quiet.err, "");
    arg.data = &words.array;
    size = sizeof(buffer);
    CapturedLog log = captureLog([&] { EXPECT_EQ(m_g_setup_defib_calibration(nullptr, &mode, &arg, buffer, &size), -1); });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 1u);
}

// Both decoders check the length and not the values: flush takes exactly 8 bytes and calibration
// exactly 12, so one word more or less gives -1 in each mode tried.
TEST(SimSetupMessages, FlushAndCalibrationDecodeOnlyTheirOwnLength)
{
    SimBoardTree tree;
    struct Arrives {
        const char* what;
        int16_t code;
        Bytes payload;
        int result;
    } arrivals[] = {
        {"flush of 8 bytes with value 2", 0x007, Payload().word(1).word(2).bytes, 0},
        {"flush of 12 bytes", 0x007, Payload().word(1).word(1).word(0).bytes, -1},
        {"flush of 4 bytes", 0x007, Payload().word(1).bytes, -1},
        {"calibration of 12 bytes", 0x008, Payload().word(1).word(2).word(-3).bytes, 0},
        {"calibration of 8 bytes", 0x008, Payload().word(1).word(2).bytes, -1},
        {"calibration of 16 bytes", 0x008, Payload().word(1).word(2).word(3).word(4).bytes, -1},
    };
    for (const Arrives& a : arrivals) {
        for (int mode : {0, 1, 2}) {
            SCOPED_TRACE(std::string(a.what) + " in mode " + std::to_string(mode));
            std::vector<char> m = simMessage(&tree.root, VESO_SIM_SUBPROTOCOL_SETUP, a.code, a.payload,
                                             (int)a.payload.size(), mode);
            Arrival got = receive(&tree.root, m.data(), (int)m.size(), mode);
            EXPECT_EQ(got.result, a.result);
            // A refused message has no defined remainder here, so only accepted ones are compared.
            if (a.result == 0) {
                EXPECT_EQ(got.left, a.payload);
            }
        }
    }

    char buffer[64];
    int size = sizeof(buffer);
    int mode = -1;
    const sim_setup_arg noData = {1, nullptr};
    // Six calls, each missing something it needs: data, argument, buffer or received message. Each
    // must log exactly one warning, which the count below relies on.
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(m_g_setup_flush(nullptr, &mode, &noData, buffer, &size), -1);
        EXPECT_EQ(m_g_setup_defib_energy(nullptr, &mode, &noData, buffer, &size), -1);
        EXPECT_EQ(m_g_setup_defib_stop(nullptr, &mode, nullptr, buffer, &size), -1);
        EXPECT_EQ(m_g_setup_defib_calibration(nullptr, &mode, &noData, nullptr, &size), -1);
        // A zeroed message has a null buffer and a length of 0.
        proto_msg_txrxarg none = {};
        EXPECT_EQ(m_r_setup_flush(veso_sim_setup_cmd, &none, 0), -1);
        EXPECT_EQ(m_r_patmon_cal(nullptr, &none, 0), -1);
    });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 6u);
    // Start, cancel and stop read no data word.
    size = sizeof(buffer);
    // The same argument that flush and energy refused is enough here: 12 header bytes and the id
    // make 16.
    EXPECT_EQ(m_g_setup_defib_stop(nullptr, &mode, &noData, buffer, &size), 16);
}

} // namespace
