// The decoders of received log messages, through the tree as the log
// engine receives them: each valid message reaches its row's action with
// its fields in host order; a message cut short, grown, or whose length
// words announce more than it holds is refused without reading past it
// (the blocks are exactly the message's size).
#include "LogTestSupport.h"

#include "VESOLogCtrlMessages.h"
#include "VESOLogPatientMessages.h"

using namespace logtest;

namespace {

// These tests build log messages with the real builders, damage some of them, and check what the
// decoders make of the bytes. The fixture sets up a whole protocol tree and points the action of
// each row at one recorder, which leaves its findings in two file-level variables. receive()
// resets the run counter, translates one message and returns the payload length the recorder saw,
// or -1 on refusal, so a test can compare a single number. The last test calls one decoder
// directly, without the tree.
int actionRuns = 0;
// receive() does not reset this, so it means something only after a message was accepted and its
// action ran.
int lastPayload = 0;

// Stands in for the real action of each row, so a run shows that the decoder accepted the message
// and nothing further happens. The length is the one the decoder left in the message.
int recordRun(veso_protocol_command*, void*, proto_msg_txrxarg* message)
{
    actionRuns++;
    lastPayload = message->length;
    return 0;
}

class LogDecoders : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal assertion in SetUp keeps the test body from running on a tree that was not
        // built.
        ASSERT_NE(initVESOLogProtocolAgent(&tree, nullptr), -1);
        // The override is set on the rows of this fixture's own tree, after it is built, and must
        // reach every sub-protocol; a row left out would not be counted by receive().
        for (int s = 0; s < getVSortedArraySize(&tree.subProtocols); s++) {
            auto* sub = (veso_protocol_agent*)getAtIndexVSortedArray(&tree.subProtocols, s);
            for (int r = 0; r < getVSortedArraySize(&sub->commands); r++)
                ((veso_protocol_command*)getAtIndexVSortedArray(&sub->commands, r))->overrideAction = recordRun;
        }
    }
    void TearDown() override { destroyVESOLogProtocolAgent(&tree); }

    // The action's runs and the payload length it saw, or -1 when refused.
    int receive(const Bytes& message, int mode = 0)
    {
        actionRuns = 0;
        Received r(message);
        const int result = translateProtocolAgent(&tree, &r.arg, mode);
        if (result < 0)
            return -1;
        // An accepted message must reach its action exactly once; zero runs would also leave a
        // stale length to be returned.
        EXPECT_EQ(actionRuns, 1);
        // Copied while r is still alive, since the block goes with it. Offsets into received
        // therefore count from the first payload byte.
        received.assign(r.block.begin(), r.block.begin() + r.arg.length);
        return lastPayload;
    }

    // The check does not stop the test, so a failed build still returns its bytes; the caller has
    // to notice an empty message.
    Bytes built(const Build& b, int mode = 0)
    {
        const Built m = build(b, nullptr, mode);
        EXPECT_GT(m.result, 0);
        return m.bytes;
    }

    veso_protocol_agent tree{};
    Bytes received; // the payload as the decoder left it
};

struct Decoded {
    std::string what;
    Bytes message;
    bool cutsAreRefused; // every shorter message is refused
    std::vector<std::pair<size_t, uint32_t>> words; // payload offsets and host-order words the decoder leaves
};

TEST_F(LogDecoders, AcceptValidMessagesAndRefuseEveryCut)
{
    Core core;

    varray ids{};
    initVESOArray(&ids, 2, 0, 1);
    for (uint8_t id : {2, 0x10})
        ids.add(&ids, -1, &id);
    // A copy with a reference of its own, so the register row can expect 0x7FFFFFFF at offset 0
    // while core.t keeps the original for the other rows.
    log_msg_temp fresh = core.t;
    fresh.reference = 0x7FFFFFFF;
    const int L = core.length();
    // Payload offset of an event's own values: the core block of L bytes, 16 bytes of time stamp,
    // then 12 bytes that begin with the code word, such as 0x70000001 for the user note.
    const size_t afterCore = (size_t)L + 16 + 12;
    const Decoded cases[] = {
        {"register",
         built([&](auto a, int* m, char* b, int* s) { return m_g_log_register_datasrc(a, m, &fresh, b, s); }),
         true, {{0, 0x7FFFFFFF}, {4, (uint32_t)L}, {8, 0x0A0B0C0D}}},
        {"unregister",
         built([&](auto a, int* m, char* b, int* s) { return m_g_log_unregister_datasrc(a, m, &core.t, b, s); }), true,
         {{0, 0x01020304}}},
        {"subscribe to everything",
         built([&](auto a, int* m, char* b, int* s) {
             // With n at 0x7FFFFFFF no id bytes follow, so the null array is in order and the
             // message ends after n, at 24 bytes.
             log_sublog_arg arg{&fresh, 42, 0x7FFFFFFF, nullptr};
             return m_g_log_subscribe_log(a, m, &arg, b, s);
         }),
         true, {{4, 42}, {8, 0x7FFFFFFF}}},
        {"unsubscribe from two",
         built([&](auto a, int* m, char* b, int* s) {
             log_sublog_arg arg{&core.t, 42, 2, &ids};
             return m_g_log_unsubscribe_log(a, m, &arg, b, s);
         }),
         true, {{8, 2}}},
        {"user note",
         built([&](auto a, int* m, char* b, int* s) {
             log_user_arg arg{&core.t, 4, "abc"};
             return m_g_log_user_note(a, m, &arg, b, s);
         }),
         true, {{0, (uint32_t)L}, {(size_t)L + 16, 0x70000001}, {afterCore, 1}, {afterCore + 4, 4}}},
        {"embedded log",
         built([&](auto a, int* m, char* b, int* s) {
             // The text holds zero bytes, so its length of 5 is given explicitly. Its first four
             // bytes read as 0x03000002, sub-protocol 3 and command 2; the z is no hex digit and
             // so ends the last escape.
             log_user_arg arg{&core.t, 5, "\x03\x00\x00\x02z"};
             return m_g_log_user_embeddedlog(a, m, &arg, b, s);
         }),
         true, {{afterCore + 4, 5}}},
        {"drug-mega record",
         built([&](auto a, int* m, char* b, int* s) {
             log_drugmega_arg arg{&core.t, 1, 2, "Oxy", 3, 3, "abc", 2, "de"};
             return m_g_log_drug_mega(a, m, &arg, b, s);
         }),
         true, {{afterCore, 6}, {afterCore + 8, 2}, {afterCore + 12, 4}}},
    };
    for (const Decoded& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.message.empty());
        const int payload = (int)c.message.size() - 12;
        EXPECT_EQ(receive(c.message), payload);
        for (auto [at, word] : c.words)
            EXPECT_EQ(hostWord(received, at), word) << "at " << at;
        if (c.cutsAreRefused) {
            // Cuts start at 12 bytes, a header with an empty payload, and stop one byte short of
            // the full message.
            for (size_t n = 12; n < c.message.size(); n++)
                EXPECT_EQ(receive(resized(c.message, n)), -1) << n << " bytes";
        }
    }
    deleteVESOArray(&ids);
}

TEST_F(LogDecoders, RefuseLengthWordsThatDoNotMatch)
{
    Core core;
    const int L = core.length();
    log_msg_temp fresh = core.t;
    Bytes reg = built([&](auto a, int* m, char* b, int* s) { return m_g_log_register_datasrc(a, m, &fresh, b, s); });
    Bytes subscribe = built([&](auto a, int* m, char* b, int* s) {
        log_sublog_arg arg{&fresh, 42, 0x7FFFFFFF, nullptr};
        return m_g_log_subscribe_log(a, m, &arg, b, s);
    });
    Bytes note = built([&](auto a, int* m, char* b, int* s) {
        log_user_arg arg{&core.t, 4, "abc"};
        return m_g_log_user_note(a, m, &arg, b, s);
    });
    Bytes mega = built([&](auto a, int* m, char* b, int* s) {
        log_drugmega_arg arg{&core.t, 1, 2, "Oxy", 3, 3, "abc", 2, "de"};
        return m_g_log_drug_mega(a, m, &arg, b, s);
    });
    // These two offsets count from the start of the message, so they add the 12 header bytes that
    // afterCore in the previous test leaves out.
    const size_t noteN = 12 + (size_t)L + 16 + 12 + 4;
    const size_t megaName = 12 + (size_t)L + 16 + 12 + 12;
    struct Row {
        const char* what;
        Bytes message;
        size_t at;
        uint32_t word; // written in network order
        int result;    // payload length, or -1
    };
    // The subscribe rows show the exact match wanted: 26 bytes less 12 of header is a payload of
    // 14, 12 for the words and 2 ids, so n = 2 passes and n = 3 fails. A register block that
    // claims less than is there still passes with the full L + 4. Values such as 0xFFFFFFF0 would
    // wrap to something small if a length were added to them in 32 bits.
    const Row rows[] = {
        {"subscribe saying n = 3 with two id bytes", resized(subscribe, 26), 20, 3, -1},
        {"subscribe saying n = 2 with two id bytes", resized(subscribe, 26), 20, 2, 14},
        {"subscribe to everything with one byte more", resized(subscribe, 25), 20, 0x7FFFFFFF, -1},
        {"subscribe with a negative n", resized(subscribe, 26), 20, 0xFFFFFFFE, -1},
        {"register whose block says 4 bytes", reg, 16, 4, -1},
        {"register whose block is longer than the payload", reg, 16, (uint32_t)L + 1, -1},
        {"register whose block is huge", reg, 16, 0xFFFFFFF0u, -1},
        {"register whose block is shorter than the payload", reg, 16, (uint32_t)L - 4, L + 4},
        {"user note whose n exceeds the bytes", note, noteN, 5, -1},
        {"user note whose n is huge", note, noteN, 0xFFFFFFFFu, -1},
        {"user note whose block is huge", note, 12, 0x7FFFFFFF, -1},
        {"drug-mega whose name length exceeds the bytes", mega, megaName, 200, -1},
        {"drug-mega whose name length is huge", mega, megaName, 0xFFFFFFF0u, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Bytes m = r.message;
        putWord(m, r.at, __builtin_bswap32(r.word));
        EXPECT_EQ(receive(m), r.result);
    }
}

TEST_F(LogDecoders, DrugAdministeredDecoderChecksItsCountAndString)
{
    Core core;
    const Bytes drug = built([&](auto a, int* m, char* b, int* s) {
        log_drug_arg arg{&core.t, 2.5f, 4, "Adrenaline"};
        return m_g_log_drug(a, m, &arg, b, s);
    });
    veso_protocol_command row = {1, nullptr, m_r_log_drug, nullptr, nullptr};
    // The framework hands the decoder the message from its sub-header on.
    auto decode = [&](const Bytes& m) {
        Received r(m, 4);
        return m_r_log_drug(&row, &r.arg, 0);
    };
    // Message offset of the count word. The string length sits 12 bytes further on, behind the
    // count, the float and the mode.
    const size_t count = 12 + (size_t)core.length() + 16 + 12;
    EXPECT_EQ(decode(drug), (int)drug.size() - 12);
    for (size_t n = 12; n < drug.size(); n++)
        EXPECT_EQ(decode(resized(drug, n)), -1) << n << " bytes";
    // The builder writes a count of 3, so 2 must be refused although all the bytes are present.
    Bytes two = drug;
    putWord(two, count, __builtin_bswap32(2));
    EXPECT_EQ(decode(two), -1);
    Bytes longName = drug;
    // "Adrenaline" with its terminator takes 11 bytes; announcing 12 reaches one byte past the
    // end.
    putWord(longName, count + 12, __builtin_bswap32(12));
    EXPECT_EQ(decode(longName), -1);
}

} // namespace
