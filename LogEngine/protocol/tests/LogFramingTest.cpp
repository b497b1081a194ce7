// The log protocol's tree, its byte-order modes, the lengths of the
// framing, the received log message header and the rebuilding of an
// embedded log.
#include "LogTestSupport.h"

#include "CaptureLog.h"
#include "VESOApplicationProtocol.h"
#include "VESOLogCtrlMessages.h"
#include "VESOLogPatientMessages.h"
#include "VESOLogSimeMessages.h"

using namespace logtest;

namespace {

// These tests check the log protocol from its tree down to single header words: which rows each
// table holds, how a row finds its root, how modes convert fields, and how long the framing is.
// The fixture builds a fresh tree for each of its tests and destroys it afterwards, with the rows'
// own actions left in place. Tests of modes, lengths and the message header need no tree and pass
// a null agent or call the decoder directly. The last two rebuild an embedded log, first through
// the tree and then for a code that has no row.
class LogTree : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(initVESOLogProtocolAgent(&tree, nullptr), -1); }
    void TearDown() override { destroyVESOLogProtocolAgent(&tree); }

    // Looks up the sub-protocol first and the command inside it. Null can mean that either is
    // absent, so tests that read the decoder rely on the row being there.
    veso_protocol_command* row(uint8_t sub, int16_t code)
    {
        veso_protocol_agent* agent = getProtocolAgentSubProtocol(&tree, sub);
        return agent != nullptr ? getProtocolAgentCommand(agent, code) : nullptr;
    }

    veso_protocol_agent tree{};
};

TEST_F(LogTree, HoldsTheSixTablesSortedByCode)
{
    // Pairs of sub-protocol code and number of rows. The 30 under 0x10 match the simulator
    // commands 0x01 to 0x1E.
    const std::pair<uint8_t, int> tables[] = {{1, 4}, {2, 24}, {3, 3}, {0x10, 30}, {0x60, 6}, {0x70, 2}};
    EXPECT_EQ(tree.id, VESO_LOG_PROTOCOL_ID);
    EXPECT_EQ(getVSortedArraySize(&tree.subProtocols), 6);
    for (auto [sub, count] : tables) {
        SCOPED_TRACE(sub);
        veso_protocol_agent* agent = getProtocolAgentSubProtocol(&tree, sub);
        ASSERT_NE(agent, nullptr);
        EXPECT_EQ(agent->headerToHost, nullptr);
        ASSERT_EQ(getVSortedArraySize(&agent->commands), count);
        // Strictly less, so a duplicate code fails as well as a wrong order.
        for (int i = 1; i < count; i++)
            EXPECT_LT(((veso_protocol_command*)getAtIndexVSortedArray(&agent->commands, i - 1))->code,
                      ((veso_protocol_command*)getAtIndexVSortedArray(&agent->commands, i))->code);
    }
    // Table 2 has no row for 0xE. The embedded-log test further down relies on this gap.
    EXPECT_EQ(row(2, 0xE), nullptr);
    EXPECT_EQ(row(3, 2)->decoder, &m_r_log_drug_mega);
    EXPECT_EQ(row(0x60, 3)->decoder, &m_r_subscribe_log);
    EXPECT_EQ(row(0x60, 0x103)->decoder, &com_zir::logengine::m_r_ignored_command);
    EXPECT_EQ(row(0x70, 2)->decoder, &m_r_log_user_embeddedlog);
    EXPECT_EQ(row(0x10, 0x1E)->decoder, &com_zir::logengine::m_r_ignored_command);
}

TEST_F(LogTree, FindsTheRootOfItsOwnRowsOnly)
{
    veso_protocol_command* drugMega = row(3, 2);
    EXPECT_EQ(findLogProtocolAgent(drugMega, nullptr), &tree);

    // A sub-protocol agent initialised without a parent: its rows have an agent, but the climb to
    // a root ends there.
    veso_protocol_agent alone{};
    ASSERT_EQ(initVESOLogSubProtocolAgent(&alone, nullptr, VESO_LOG_SUBPROTOCOL_DRUG), 0);
    veso_protocol_agent app{};
    ASSERT_EQ(initVESOAppProtocolAgent(&app, nullptr), 0);
    // Has the same code and decoder as the real drug-mega row, so only the missing agent can
    // explain a null result.
    veso_protocol_command orphan = {2, nullptr, m_r_log_drug_mega, nullptr, nullptr};
    veso_protocol_command* const nulls[] = {
        nullptr,
        &orphan,                                                                     // no agent
        getProtocolAgentCommand(&alone, 2),                                          // agent without parent
        getProtocolAgentCommand(getProtocolAgentSubProtocol(&app, 2), 0x01),         // parent is protocol 1
    };
    for (veso_protocol_command* r : nulls)
        EXPECT_EQ(findLogProtocolAgent(r, nullptr), nullptr);
    destroyVESOLogProtocolAgent(&alone);
    destroyVESOAppProtocolAgent(&app);

    veso_protocol_agent unknown{};
    // Sub-protocol 4 is not among the six tables; the refusal must be silent, with nothing on the
    // error output.
    const CapturedLog log = captureLog([&] { EXPECT_EQ(initVESOLogSubProtocolAgent(&unknown, nullptr, 4), -1); });
    EXPECT_EQ(log.err, "");
}

// A result of 0 tells an ignored message from a decoded one, for which translation returns the
// payload length.
TEST_F(LogTree, AcceptsAndIgnoresDataPatientAndSimulatorMessages)
{
    Core core;
    std::vector<std::function<int(char*, int*)>> builds = {
        [&](char* b, int* s) {
            log_patops_arg a{&core.t, 1};
            int m = 0;
            return m_g_log_pat_start(nullptr, &m, &a, b, s);
        },
        [&](char* b, int* s) {
            log_sime_mldetect_arg a{&core.t, 5, 70};
            int m = 0;
            return m_g_log_sime_pacing(nullptr, &m, &a, b, s);
        },
    };
    for (auto& b : builds) {
        std::vector<char> buffer(VESO_PROTOCOL_MESSAGE_BUFFER);
        int size = (int)buffer.size();
        ASSERT_GT(b(buffer.data(), &size), 0);
        // The builder has replaced the capacity in size with the message length, so the copy ends
        // where the message does.
        Received r(Bytes(buffer.begin(), buffer.begin() + size));
        EXPECT_EQ(translateProtocolAgent(&tree, &r.arg, 0), 0);
    }
    // Any bytes at all.
    proto_msg_txrxarg nothing{};
    // Zero comes back whatever the arguments: an odd mode, an empty message, or no row and no
    // message at all.
    EXPECT_EQ(com_zir::logengine::m_r_ignored_command(nullptr, &nothing, 77), 0);
    EXPECT_EQ(com_zir::logengine::m_r_ignored_command(nullptr, nullptr, 0), 0);
}

// The drug-administered message with every kind of field: converted words
// (count, a float, the mode, a string length), the identification block,
// the time stamp and raw string bytes.
TEST(LogModes, ConvertEveryFieldAsTheModeSays)
{
    Core core;
    log_drug_arg arg{&core.t, 2.5f, 0x00010002, "Atropine"};
    // Four words and 9 string bytes, terminator included, make the 25 bytes sliced out below.
    const Wire payload = Wire().w(3).f(2.5f).w(0x00010002).w(9).text(std::string("Atropine", 9));
    for (int mode : {0, 1, 2, 4, -1}) {
        SCOPED_TRACE(mode);
        // A copy, because the builder writes the mode it settled on back through the pointer: -1
        // comes back as 0 and the others unchanged. The expected bytes are then worked out from
        // that settled mode.
        int used = mode;
        std::vector<char> buffer(VESO_PROTOCOL_MESSAGE_BUFFER);
        int size = (int)buffer.size();
        ASSERT_GT(m_g_log_drug(nullptr, &used, &arg, buffer.data(), &size), 0);
        EXPECT_EQ(used, mode == -1 ? 0 : mode);
        const Bytes m(buffer.begin(), buffer.begin() + size);
        expectProtocolHeader(m, 3, 1);
        // mode 2 refuses 16-bit conversions, leaving the year as it is;
        // mode 1 leaves 16-bit fields alone.
        expectFraming(m, core, 3, 1, used);
        // The payload starts at 40 + L: 12 bytes of protocol header, L of core block, 16 of time
        // stamp and 12 more before the values.
        EXPECT_EQ(slice(m, 40 + core.length(), 25), payload.as(used));
        EXPECT_EQ(m.size(), 40 + core.length() + 25u);
    }
}

TEST(LogModes, FramingAddsLPlus40BytesToEveryPayload)
{
    // Several core sizes, beginning with 8, the two words alone, show that the overhead grows by
    // exactly L. With L = 8 the pacing message is 8 + 40 + 12 = 60 bytes.
    for (int L : {8, 12, 20, 64}) {
        SCOPED_TRACE(L);
        Core core(L);
        log_patops_arg ops{&core.t, 1};
        log_user_arg note{&core.t, 4, "abc"};
        log_sime_mldetect_arg pacing{&core.t, 5, 70};
        log_drugreset_arg reset{&core.t, "X"};
        const std::pair<int, std::function<int(char*, int*)>> payloads[] = {
            {8, [&](char* b, int* s) { int m = 0; return m_g_log_pat_open(nullptr, &m, &ops, b, s); }},
            {12, [&](char* b, int* s) { int m = 0; return m_g_log_user_note(nullptr, &m, &note, b, s); }},
            {12, [&](char* b, int* s) { int m = 0; return m_g_log_sime_pacing(nullptr, &m, &pacing, b, s); }},
            {10, [&](char* b, int* s) { int m = 0; return m_g_log_drug_reset(nullptr, &m, &reset, b, s); }},
        };
        for (auto& [payload, b] : payloads) {
            std::vector<char> buffer(VESO_PROTOCOL_MESSAGE_BUFFER);
            int size = (int)buffer.size();
            EXPECT_EQ(b(buffer.data(), &size), L + 40 + payload);
        }
    }
}

// A log message header {L; kind; L - 8 bytes; time stamp} of n bytes in
// network order, L being the given word.
Bytes receivedHeader(uint32_t L, size_t n)
{
    // The filler is not zero, so bytes that were never set do not pass for plausible small values.
    // n must be at least 4 for the first word to fit.
    Bytes b(n, 0x5A);
    putWord(b, 0, __builtin_bswap32(L));
    // The 7-byte row has no room for the second word, and writing it would run past the vector.
    if (n >= 8)
        putWord(b, 4, __builtin_bswap32(7));
    return b;
}

TEST(LogHeader, ReadsLUnsignedAndHoldsItAgainstTheLength)
{
    struct Row {
        const char* what;
        uint32_t L;
        size_t length;
        int result;
    };
    // An accepted header returns L + 16, so L = 20 gives 36 even when 50 bytes are present. The
    // last-but-one row matters for the width of the sum: 0xFFFFFFF8 + 16 is 8 in 32 bits, which
    // would seem to fit into 36.
    const Row rows[] = {
        {"exact", 20, 36, 36},
        {"longer payload", 20, 50, 36},
        {"one byte short", 20, 35, -1},
        {"L below its two words", 4, 36, -1},
        {"L of zero", 0, 36, -1},
        {"negative as a signed word", 0x80000000u, 36, -1},
        {"huge, wrapping in 32 bits", 0xFFFFFFF8u, 36, -1},
        {"no room for the two words", 8, 7, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Allocated at exactly the stated length, so a read beyond it leaves the allocation and a
        // memory checker can report it.
        std::vector<char> block(r.length);
        const Bytes header = receivedHeader(r.L, r.length);
        std::memcpy(block.data(), header.data(), r.length);
        EXPECT_EQ(m_r_log_msghdr(block.data(), (int)r.length, 0), r.result);
    }
    const CapturedLog log = captureLog([] { EXPECT_EQ(m_r_log_msghdr(nullptr, 20, 0), -1); });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 1u);
}

TEST_F(LogTree, EmbeddedDrugMegaIsRebuiltWithTheCarryingIdentification)
{
    // The sender's core block is 12 bytes and the carrier's 24, so the rebuilt message is 12 bytes
    // longer than the one sent, and its tail cannot stay at the old offset.
    Core sender(12, 0x31, 0x32);
    Core carrier(24, 0x31, 0x32);
    // A time stamp set apart for the carrier, so the comparison shows whose time ends up in the
    // rebuilt message.
    carrier.t.timestamp = {2027, 1, 2, 3, 4, 5, 0, 9.0f, 10.0f};
    auto mega = [](log_msg_temp* t) {
        return log_drugmega_arg{t, 1, 2, "Oxy", 3, 3, "abc", 2, "de"};
    };
    // The body: the sender's message from its core header on.
    log_drugmega_arg fromSender = mega(&sender.t);
    const Built sent = build(
        [&](veso_protocol_agent* a, int* m, char* b, int* s) { return m_g_log_drug_mega(a, m, &fromSender, b, s); },
        &tree, 0);
    ASSERT_GT(sent.result, 0);
    // Skips the protocol header, the sender's core block and its time stamp: 12 + 12 + 16 = 40.
    // What remains starts with the code word and carries nothing of the sender's identification.
    const size_t bodyAt = 12 + sender.length() + 16;
    const Bytes body(sent.bytes.begin() + (long)bodyAt, sent.bytes.end());

    // The same values built directly with the carrier's core give the reference that the rebuilt
    // bytes must equal.
    log_drugmega_arg fromCarrier = mega(&carrier.t);
    const Built expected = build(
        [&](veso_protocol_agent* a, int* m, char* b, int* s) { return m_g_log_drug_mega(a, m, &fromCarrier, b, s); },
        &tree, 0);

    std::vector<char> buffer(VESO_PROTOCOL_MESSAGE_BUFFER);
    // Rebuilding happens in place: the body goes in at the front of the buffer and the whole
    // message comes out there, so the buffer must have room for the framing too.
    std::memcpy(buffer.data(), body.data(), body.size());
    int size = (int)buffer.size();
    ASSERT_EQ(restoreEmbeddedLogMessage(&tree, 0, &carrier.t, buffer.data(), (int)body.size(), &size),
              expected.size);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + size), expected.bytes);

    // The rebuilt message passes the drug-mega decoder through the tree.
    Received r(expected.bytes);
    EXPECT_EQ(translateProtocolAgent(&tree, &r.arg, 0), (int)(expected.bytes.size() - 12));
}

TEST_F(LogTree, EmbeddedCodeWithoutRowCannotBeRebuiltThroughTheTree)
{
    Core carrier;
    // Swapped so that memory holds 02 00 00 0E, network order for sub-protocol 2, command 0xE.
    const uint32_t missing = __builtin_bswap32(0x0200000E);
    // With the tree the code is looked up and refused for want of a row. Without an agent there is
    // no table to ask, so the message is framed as it stands.
    for (veso_protocol_agent* agent : {&tree, (veso_protocol_agent*)nullptr}) {
        std::vector<char> buffer(VESO_PROTOCOL_MESSAGE_BUFFER);
        std::memcpy(buffer.data(), &missing, 4);
        std::memset(buffer.data() + 4, 0, 8);
        int size = (int)buffer.size();
        const int result = restoreEmbeddedLogMessage(agent, 0, &carrier.t, buffer.data(), 12, &size);
        if (agent != nullptr) {
            EXPECT_EQ(result, -1);
        } else {
            // 12 header bytes, the carrier's core block, 16 of time stamp and the 12-byte body
            // unchanged in length.
            EXPECT_EQ(result, 12 + carrier.length() + 16 + 12);
            const Bytes m(buffer.begin(), buffer.begin() + size);
            expectProtocolHeader(m, 2, 0xE);
        }
    }
    // A body too short to hold its code, and refused arguments.
    std::vector<char> buffer(64);
    int size = 64;
    // Three bytes cannot hold the four-byte code. This call is outside the capture, so it does not
    // enter the count of messages below.
    EXPECT_EQ(restoreEmbeddedLogMessage(nullptr, 0, &carrier.t, buffer.data(), 3, &size), -1);
    const CapturedLog log = captureLog([&] {
        // Mode -1 is refused here, whereas the drug builder accepts it and settles on 0.
        EXPECT_EQ(restoreEmbeddedLogMessage(nullptr, -1, &carrier.t, buffer.data(), 12, &size), -1);
        EXPECT_EQ(restoreEmbeddedLogMessage(nullptr, 0, nullptr, buffer.data(), 12, &size), -1);
    });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 2u);
    // None of the three refusals may change size, so the caller's capacity is still valid for
    // another attempt.
    EXPECT_EQ(size, 64);
}

} // namespace
