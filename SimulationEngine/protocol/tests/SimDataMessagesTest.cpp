// The simulation data messages: every builder's message decoded back, in
// every byte-order mode, with and without an agent, to the payload it was
// built from; the refusals of what arrives short, long, miscounted or with
// a count that overflows; and the builders' refusals of lists they cannot
// send.
#include "CaptureLog.h"
#include "SimTestSupport.h"
#include "VESOSimDataMessages.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using Builder = std::function<int(veso_protocol_agent*, int*, char*, int*)>;

// One message to build and what must come of it. The payload leaves out the message header. The
// result is the decoder's own return value, which is not one common success code: the subscribe,
// publish, unsubscribe, unpublish and update decoders give the payload's length, for example 20
// for three handles, while the subscribe and publish replies give 0 and the version reply gives
// 140.
struct Case {
    const char* what;
    Builder build;
    Bytes payload; // host order, as built and as decoded
    int decoderResult;
};

// The lists the cases send; they live as long as the test.
struct Lists {
    RowList<sim_subscribe_row> subscribe{{namedRow(sim_subscribe_row{12000, 0, 10, {}}, nameField("HW_RESET")),
                                          namedRow(sim_subscribe_row{0x7FFFFFFF, 0, 0, {}}, nameField("HR", "junk"))}};
    RowList<sim_publish_row> publish{{namedRow(sim_publish_row{120000, 100, {}}, nameField("HW_CCDEPTH"))}};
    // The fifth word of a row holds either an integer or the bits of a float. The first row has
    // the integer 1; the second has the bits of 72.5, stored through bit_cast because an ordinary
    // conversion would leave the integer 72.
    RowList<sim_subscribe_reply_row> subscribeReply{
        {namedRow(sim_subscribe_reply_row{0, 12000, 0, 1, 1, {}}, nameField("HW_RESET")),
         namedRow(sim_subscribe_reply_row{1, 120000, 7, 0, std::bit_cast<int32_t>(72.5f), {}}, nameField("HR"))}};
    RowList<sim_publish_reply_row> publishReply{
        {namedRow(sim_publish_reply_row{4, 12000, 10, 37, {}}, nameField("HW_CCDEPTH"))}};
    RowList<int32_t> handles{{3, 4, 5}};
    // Three entries of three words make 36 bytes. The negative value shows that the sign survives
    // the byte swapping, and the last one is again a float kept as its bits.
    RowList<sim_update_entry> updates{{{0, 1, 1}, {4, 10, -27}, {7, 0, std::bit_cast<int32_t>(2.75f)}}};
};

// The expected bytes are spelled out word by word instead of being copied from the row structures,
// so a wrong field order or padding in those would show. Two leading words and two rows of 12 + 32
// bytes give 8 + 88 = 96 bytes.
Bytes subscribePayload()
{
    return Payload()
        .word(5).word(2)
        .word(12000).word(0).word(10).text(nameField("HW_RESET"))
        .word(0x7FFFFFFF).word(0).word(0).text(nameField("HR", "junk"))
        .bytes;
}

// The closures returned here keep addresses inside l, so l must outlive the vector and stay where
// it is. The decoder results are written as sums to show the layout: 8 bytes of leading words plus
// the rows, or 12 for the update, which has three leading words.
std::vector<Case> cases(Lists& l)
{
    const se_version_simulator_reply version = {0x00010002, "5.1.8", 1, 1};
    // Fits a builder that takes a list to the common signature. The inner closure captures by
    // value because build and list are gone once sub returns. The argument structure is made
    // afresh for each call and needs to live only that long; its 5 comes out as the payload's
    // first word.
    auto sub = [](int (*build)(veso_protocol_agent*, int*, const sim_sub_sim_arg*, char*, int*), varray* list) {
        return [=](veso_protocol_agent* a, int* m, char* b, int* s) {
            const sim_sub_sim_arg arg = {5, list};
            return build(a, m, &arg, b, s);
        };
    };
    return {
        {"subscribe", sub(m_g_subscribe_simulator, &l.subscribe.array), subscribePayload(), 8 + 2 * 44},
        {"publish", sub(m_g_publish_simulator, &l.publish.array),
         Payload().word(5).word(1).word(120000).word(100).text(nameField("HW_CCDEPTH")).bytes, 8 + 40},
        {"subscribe reply", sub(m_g_subscribe_simulator_reply, &l.subscribeReply.array),
         Payload()
             .word(5).word(2)
             .word(0).word(12000).word(0).word(1).word(1).text(nameField("HW_RESET"))
             .word(1).word(120000).word(7).word(0).real(72.5f).text(nameField("HR"))
             .bytes,
         0},
        {"publish reply", sub(m_g_publish_simulator_reply, &l.publishReply.array),
         Payload().word(5).word(1).word(4).word(12000).word(10).word(37).text(nameField("HW_CCDEPTH")).bytes, 0},
        {"unsubscribe", sub(m_g_unsubscribe_simulator, &l.handles.array),
         Payload().word(5).word(3).word(3).word(4).word(5).bytes, 20},
        {"unpublish", sub(m_g_unpublish_simulator, &l.handles.array),
         Payload().word(5).word(3).word(3).word(4).word(5).bytes, 20},
        {"update",
         [&l](veso_protocol_agent* a, int* m, char* b, int* s) {
             // The 0 travels as the second word, ahead of the entry count. The decoder test
             // further down shows that a 1 in that place is refused.
             const sim_upt_sim_arg arg = {5, 0, &l.updates.array};
             return m_g_update_simulator(a, m, &arg, b, s);
         },
         Payload().word(5).word(0).word(3).word(0).word(1).word(1).word(4).word(10).word(-27).word(7).word(0).real(2.75f)
             .bytes,
         12 + 36},
        {"version reply",
         [version](veso_protocol_agent* a, int* m, char* b, int* s) {
             // The closure holds its own copy of version. That variable is local to cases, so a
             // reference to it would dangle by the time a test runs the builder.
             return m_g_version_simulator_reply(a, m, &version, b, s);
         },
         Payload().word(0x00010002).field("5.1.8", 128).word(1).word(1).bytes, 140},
    };
}

TEST(SimDataMessages, EveryMessageDecodesToWhatWasBuiltInEveryModeWithAndWithoutAnAgent)
{
    Lists lists;
    SimBoardTree board;
    SimHostTree host;
    for (const Case& c : cases(lists)) {
        // The header adds 12 bytes, so the 96-byte subscribe payload makes a message of 108.
        const int total = VESO_SIM_HEADER_SIZE + (int)c.payload.size();
        // Asking for -1 leaves the choice of mode to the builder, which picks 0 and writes it
        // back. An explicit mode must come back unchanged.
        for (int asked : {-1, 0, 1, 2, 3, 4}) {
            SCOPED_TRACE(std::string(c.what) + " in mode " + std::to_string(asked));
            std::vector<char> buffer(VESO_PROTOCOL_MESSAGE_BUFFER);
            int mode = asked;
            // Size goes in as the room in the buffer and comes out as the message's length. It is
            // therefore set again for every build, or the next, longer message would find too
            // little room.
            int size = (int)buffer.size();
            ASSERT_EQ(c.build(&board.root, &mode, buffer.data(), &size), total);
            EXPECT_EQ(size, total);
            EXPECT_EQ(mode, asked == -1 ? 0 : asked);
            // The decoder is given the mode the builder wrote back, not the one asked for, since
            // -1 is only a request. What is left after decoding must be the payload in host order
            // again.
            Arrival got = receive(&board.root, buffer.data(), total, mode);
            EXPECT_EQ(got.result, c.decoderResult);
            EXPECT_EQ(got.left, c.payload);
        }
        SCOPED_TRACE(std::string(c.what) + " without an agent");
        std::vector<char> buffer(VESO_PROTOCOL_MESSAGE_BUFFER);
        int mode = -1;
        int size = (int)buffer.size();
        ASSERT_EQ(c.build(nullptr, &mode, buffer.data(), &size), total);
        EXPECT_EQ(mode, 0);
        EXPECT_EQ(buffer[0], 4);
        // A message built without an agent is dispatched in the host's tree, where those built
        // through the board's agent went back to the board's own.
        Arrival got = receive(&host.root, buffer.data(), total, mode);
        EXPECT_EQ(got.result, c.decoderResult);
        EXPECT_EQ(got.left, c.payload);

        // Room for exactly the message is enough, through an agent too; one
        // byte less is not.
        for (veso_protocol_agent* agent : {(veso_protocol_agent*)nullptr, &board.root}) {
            // The vector is exactly as long as the message, so a builder that wrote even one byte
            // more would leave its allocation. For the version reply that means 152 bytes are
            // enough and 151 are refused.
            std::vector<char> exact(total);
            int room = total;
            mode = 0;
            EXPECT_EQ(c.build(agent, &mode, exact.data(), &room), total);
            room = total - 1;
            EXPECT_EQ(c.build(agent, &mode, exact.data(), &room), -1);
        }
    }
}

TEST(SimDataMessages, WordsAreConvertedAndNamesAndTheVersionTextTravelAsBytes)
{
    Lists lists;
    char buffer[256];
    int size = sizeof(buffer);
    int mode = 0;
    const sim_sub_sim_arg arg = {5, &lists.subscribe.array};
    ASSERT_EQ(m_g_subscribe_simulator(nullptr, &mode, &arg, buffer, &size), 12 + 96);
    const char* payload = buffer + 12;
    // In mode 0 words travel with the most significant byte first, so 5 and the row count 2 each
    // end in their only nonzero byte.
    EXPECT_EQ(Bytes(payload, payload + 8), Bytes({0, 0, 0, 5, 0, 0, 0, 2}));
    EXPECT_EQ(Bytes(payload + 8, payload + 12), Bytes({0, 0, 0x2E, 0xE0})); // 12000
    // The name starts at 64: 8 bytes of leading words, 44 for the first row and 12 for the second
    // row's own words. All 32 bytes are compared, so whatever follows the terminator counts too.
    EXPECT_EQ(std::string(payload + 64, 32), nameField("HR", "junk")); // the second row's name, as it was

    const se_version_simulator_reply version = {1, "5.1.8", 1, 1};
    // The first build left 108 in size, which would be too little for the 152 bytes of the version
    // reply.
    size = sizeof(buffer);
    ASSERT_EQ(m_g_version_simulator_reply(nullptr, &mode, &version, buffer, &size), 152);
    EXPECT_EQ(Bytes(buffer + 12, buffer + 16), Bytes({0, 0, 0, 1}));
    // The length is given so that the terminating zero is compared as well; a plain literal would
    // stop before it.
    EXPECT_EQ(std::string(buffer + 16, 6), std::string("5.1.8\0", 6));
    // The last two words start after the header, one word and the 128-byte text: 12 + 4 + 128 =
    // 144.
    EXPECT_EQ(Bytes(buffer + 144, buffer + 152), Bytes({0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST(SimDataMessages, BuildersRefuseListsTheyCannotSend)
{
    Lists lists;
    RowList<sim_subscribe_row> empty;
    RowList<sim_publish_row> wrongSize{{sim_publish_row{1, 0, "HR"}}}; // 40-byte rows for a 44-byte message
    sim_subscribe_row unterminated = {12000, 0, 0, {}};
    // Every byte of the name is filled, which leaves no terminator within the field. The version
    // text below is filled the same way.
    std::memset(unterminated.name, 'N', sizeof(unterminated.name));
    RowList<sim_subscribe_row> unterminatedList{{unterminated}};
    se_version_simulator_reply longVersion = {1, {}, 1, 1};
    std::memset(longVersion.version, 'v', sizeof(longVersion.version));

    char buffer[512];
    int size = sizeof(buffer);
    int mode = -1;
    const sim_sub_sim_arg noList = {5, nullptr};
    const sim_sub_sim_arg emptyList = {5, &empty.array};
    const sim_sub_sim_arg wrong = {5, &wrongSize.array};
    const sim_sub_sim_arg badName = {5, &unterminatedList.array};
    const sim_sub_sim_arg handles = {5, &lists.handles.array};
    // The list holds 4-byte handles where an update needs 12-byte entries, so the row size gives
    // it away.
    const sim_upt_sim_arg updatesAsHandles = {5, 0, &lists.handles.array};
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(m_g_subscribe_simulator(nullptr, &mode, nullptr, buffer, &size), -1);
        EXPECT_EQ(m_g_subscribe_simulator(nullptr, &mode, &noList, buffer, &size), -1);
        EXPECT_EQ(m_g_subscribe_simulator(nullptr, &mode, &emptyList, buffer, &size), -1);
        EXPECT_EQ(m_g_subscribe_simulator(nullptr, &mode, &wrong, buffer, &size), -1);
        EXPECT_EQ(m_g_subscribe_simulator(nullptr, &mode, &badName, buffer, &size), -1);
        EXPECT_EQ(m_g_unpublish_simulator(nullptr, nullptr, &handles, buffer, &size), -1);
        EXPECT_EQ(m_g_unsubscribe_simulator(nullptr, &mode, &handles, nullptr, &size), -1);
        EXPECT_EQ(m_g_update_simulator(nullptr, &mode, &updatesAsHandles, buffer, &size), -1);
        EXPECT_EQ(m_g_version_simulator_reply(nullptr, &mode, &longVersion, buffer, &size), -1);
    });
    // One complaint for each of the nine calls, so no refusal was silent and none was reported
    // twice.
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 9u);
    EXPECT_EQ(mode, -1); // written back only by a builder that gets as far as building

    // A list longer than the buffer holds is refused before it is copied.
    size = 8 + 4 * 2;
    log = captureLog([&] { EXPECT_EQ(m_g_unsubscribe_simulator(nullptr, &mode, &handles, buffer, &size), -1); });
    EXPECT_EQ(log.err, "");
}

// Payloads as they arrive, and what the decoders make of them.
TEST(SimDataMessages, DecodersTakeWhatFitsAndRefuseTheRest)
{
    SimBoardTree tree;
    const Bytes row44 = Payload().word(0).word(0).word(0).text(nameField("HR")).bytes;
    const Bytes row40 = Payload().word(0).word(0).text(nameField("HR")).bytes;
    const Bytes row52 = Payload().word(1).word(0).word(0).word(0).word(0).text(nameField("HR")).bytes;
    // The count announced and the rows supplied are separate, so the two can be made to disagree.
    // The tail has an explicit length because it may be a single zero byte, which would measure as
    // an empty string.
    auto list = [](int32_t count, const Bytes& row, int rows, const char* tail = "", size_t tailLength = 0) {
        Payload p;
        p.word(5).word(count);
        for (int i = 0; i < rows; i++)
            p.raw(row.data(), row.size());
        return p.raw(tail, tailLength).bytes;
    };
    // 0x40000001 rows of any size that is a multiple of 4 wrap to one row
    // in 32 bits.
    const int32_t wraps = 0x40000001;
    // Each entry pairs a hand-made payload with the decoder's result. For the wrapping count,
    // 44-byte rows would need 11 * 2^32 + 44 bytes, of which 32 bits keep only 44. A size check
    // done in 32 bits would thus match the one row present and accept a count of over a billion.
    struct Arrives {
        const char* what;
        int16_t code;
        Bytes payload;
        int wordBytes; // converted on the way out
        int result;
    } arrivals[] = {
        {"subscribe of no rows", 0x001, list(0, row44, 0), 8, 8},
        {"subscribe of one row", 0x001, list(1, row44, 1), 8, 52},
        {"subscribe counting two with one row", 0x001, list(2, row44, 1), 8, -1},
        {"subscribe one byte longer than its row", 0x001, list(1, row44, 1, "\0", 1), 8, -1},
        {"subscribe counting one with no row", 0x001, list(1, row44, 0), 8, -1},
        {"subscribe of a negative count", 0x001, list(-1, row44, 0), 8, -1},
        {"subscribe count that wraps", 0x001, list(wraps, row44, 1), 8, -1},
        {"subscribe of 4 bytes", 0x001, Payload().word(5).bytes, 4, -1},
        {"publish of one row", 0x002, list(1, row40, 1), 8, 48},
        {"publish count that wraps", 0x002, list(wraps, row40, 1), 8, -1},
        {"subscribe reply of one row", 0x101, list(1, row52, 1), 8, 0},
        {"subscribe reply count that wraps", 0x101, list(wraps, row52, 1), 8, -1},
        {"publish reply with a 44-byte row", 0x102, list(1, row44, 1), 8, -1},
        {"unsubscribe of two handles", 0x004, Payload().word(5).word(2).word(1).word(2).bytes, 16, 16},
        {"unpublish counting two with one handle", 0x005, Payload().word(5).word(2).word(1).bytes, 12, -1},
        {"unpublish count that wraps", 0x005, Payload().word(5).word(wraps).word(1).bytes, 12, -1},
        {"unsubscribe of 13 bytes", 0x004, Payload().word(5).word(1).word(1).raw("\0", 1).bytes, 12, -1},
        {"update of one entry", 0x003, Payload().word(5).word(0).word(1).word(7).word(4).word(10).bytes, 24, 24},
        {"update of kind 1", 0x003, Payload().word(5).word(1).word(1).word(7).word(4).word(10).bytes, 24, -1},
        {"update of no entry", 0x003, Payload().word(5).word(0).word(0).bytes, 12, 12},
        {"update count that wraps", 0x003, Payload().word(5).word(0).word(wraps).word(7).word(4).word(10).bytes, 24,
         -1},
        {"update of 8 bytes", 0x003, Payload().word(5).word(0).bytes, 8, -1},
        {"version", 0x006, Payload().word(0).word(0).bytes, 8, 8},
        {"version of 12 bytes", 0x006, Payload().word(0).word(0).word(0).bytes, 12, -1},
        {"version of 4 bytes", 0x006, Payload().word(0).bytes, 4, -1},
        {"version reply of 8 bytes", 0x106, Payload().word(0).word(0).bytes, 8, -1},
        {"version reply of 144 bytes", 0x106, Payload().word(1).field("5.1.8", 128).word(1).word(1).word(0).bytes, 4,
         -1},
    };
    for (const Arrives& a : arrivals) {
        // Mode 0 swaps the 32-bit words and mode 2 leaves them alone, so the count is checked both
        // after a conversion and without one.
        for (int mode : {0, 2}) {
            SCOPED_TRACE(std::string(a.what) + " in mode " + std::to_string(mode));
            // The message is assembled by hand because the builders would not produce most of
            // these payloads.
            std::vector<char> m = simMessage(&tree.root, VESO_SIM_SUBPROTOCOL_DATA, a.code, a.payload, a.wordBytes, mode);
            CapturedLog log;
            Arrival got = {0, {}};
            log = captureLog([&] { got = receive(&tree.root, m.data(), (int)m.size(), mode); });
            EXPECT_EQ(got.result, a.result);
            EXPECT_EQ(log.err, ""); // a payload that breaks its rule is refused quietly
            // Only a positive result leads to a comparison. Refused payloads have no promised
            // contents, and the accepted subscribe reply returns 0, so its payload is not compared
            // here.
            if (a.result > 0) {
                EXPECT_EQ(got.left, a.payload);
            }
        }
    }

    // Missing arguments are the caller's mistake and are logged, in contrast to the malformed
    // payloads above. The decoders are called directly, since dispatching a message would supply
    // the arguments.
    CapturedLog log = captureLog([] {
        proto_msg_txrxarg none = {};
        EXPECT_EQ(m_r_subscribe_simulator(nullptr, &none, 0), -1);
        EXPECT_EQ(m_r_update_simulator(veso_sim_data_cmd, nullptr, 0), -1);
        EXPECT_EQ(m_r_version_simulator_reply(veso_sim_data_cmd, &none, 0), -1);
    });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 3u);
}

} // namespace
