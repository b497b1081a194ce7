// The log control actions (registration and subscription), user notes,
// embedded logs and drug-mega records, run through the rows of the general
// service's log tree: the replies, the refusals of lengths beyond what was
// received, a reference that selects only the requester's own source, the
// built-in sources kept, "all" unsubscribed, the accepted codes, the cut
// drug-mega name and the nesting limit of embedded logs.
#include "CaptureLog.h"
#include "LogActionTestSupport.h"
#include "VESOIds.h"
#include "VESOLogControlActions.h"
#include "VESOLogCtrlMessages.h"
#include "VESOLogPatientMessages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace logactiontest;

// Each test sends a hand-built payload through a row of the log tree and inspects what the action
// leaves behind: its result, the reply written over the request, the sources and subscriptions in
// the registration centre, and the messages the generator delivered. The fixture's run() copies
// the payload into sent, hands it over through last and trims sent to the length the action set,
// so both describe only the latest call. Subscriptions build on registerSource(). The log tests
// wrap parameters with received(), and nest records by having the library's builders make a body
// that embedded() then frames.
constexpr int32_t kPatient = 0x10003;
// Serves two purposes: as a reference it means "none", so the source is looked up by address, and
// as a subscription count it means every sub-protocol.
constexpr int kNone = 0x7FFFFFFF;
const interservice_msgaddr kClient = {0x12000000, -1, -1, 7, -1, -1};
// Differs from kClient in the fourth field alone, which is enough to make it another requester.
const interservice_msgaddr kOther = {0x12000000, -1, -1, 8, -1, -1};
const interservice_msgaddr kEngineSource = {0x10000000, -1, -1, 0x10000000, -1, -1};

uint32_t tailWord(const Bytes& b, size_t fromEnd)
{
    // Counting from the end avoids having to know how long the front of the reply is. The
    // subtraction is unsigned, so b must hold at least fromEnd bytes.
    Delivered d{b};
    return d.netWord(b.size() - fromEnd);
}

// A fixture is constructed per test, so no source, subscription or delivered message carries over
// from one test to the next.
struct ControlActions : ::testing::Test {
    ActionEngine e;
    // length is the received size going in and the reply size coming out.
    proto_msg_txrxarg last{};
    Bytes sent; // the message buffer after the action

    // Runs the default action of a log row on a copy of the payload in a
    // buffer of the message-in thread's size.
    int run(uint8_t sub, int16_t code, const Bytes& payload, const interservice_msgaddr& address,
            uint32_t attribute = 0)
    {
        veso_protocol_command* row = e.row(VESO_LOG_PROTOCOL_ID, sub, code);
        EXPECT_NE(row, nullptr);
        if (row == nullptr || row->defaultAction == nullptr)
            return -2;
        // The reply is written over the request and may be longer, so the buffer has the full
        // message size even for a payload of a few bytes.
        sent.assign(std::max(payload.size(), (size_t)VESO_PROTOCOL_MESSAGE_BUFFER), 0);
        std::copy(payload.begin(), payload.end(), sent.begin());
        // The length given is that of the payload, not of the larger buffer. The refusal tests
        // depend on this: a claimed length can fit the buffer and still pass the end of what was
        // received.
        last = {nullptr, sent.data(), (int32_t)payload.size(), address, attribute};
        const int r = row->defaultAction(row, e.service(), &last);
        sent.resize((size_t)std::max(last.length, 0));
        return r;
    }
    int registerSource(int32_t reference, const interservice_msgaddr& address)
    {
        // The block length 12 counts its own word: 12, 1 and 0x5A5A5A5A are three words of 4
        // bytes. The reply ends with the reference, and -2 stands for no reply.
        EXPECT_EQ(run(0x60, 1, words({(uint32_t)reference, 12, 1, 0x5A5A5A5A}), address), 0);
        return last.length > 0 ? (int)tailWord(sent, 4) : -2;
    }
};

TEST_F(ControlActions, RegisterRepliesWithTheReferenceAndRenewsOnlyTheRequestersOwnSource)
{
    const int mine = registerSource(-1, kClient);
    EXPECT_EQ(serverOfVESOId(mine), 0x10000);
    EXPECT_EQ(registerSource(mine, kClient), mine); // renewed
    EXPECT_EQ(registerSource(kNone, kClient), mine); // found by address

    // Another requester naming that reference gets a source of its own.
    const int theirs = registerSource(mine, kOther);
    // Naming someone else's reference is not an error: the request succeeds, but with a new
    // reference, and the client's source is still found by its address afterwards.
    EXPECT_NE(theirs, mine);
    EXPECT_NE(theirs, kNone);
    int length = 0;
    interservice_msgaddr a = kClient;
    EXPECT_NE(getLogEngineDataSource(e.centre(), kNone, &a, &length), nullptr);

    // The built-in sources are not renewed by request: the request is
    // answered with "none".
    EXPECT_EQ(registerSource(kNone, kEngineSource), kNone);
    // Naming the built-in source's own reference from its own address does not help either. The
    // action still returns 0, so the refusal shows only in the reply.
    EXPECT_EQ(registerSource(getLogEngineDataSourceReference(e.engine), kEngineSource), kNone);
}

TEST_F(ControlActions, RegisterHoldsTheBlockToWhatWasReceived)
{
    // The block starts after the 4-byte reference. In the second case it claims 16 bytes where 12
    // follow; in the third, 4 bytes cannot hold its two words; 0xFFFFFFF0 is -16; in the last, 8
    // are claimed and 4 are there. The first, one byte over the accepted 10004, is the only one
    // that logs a warning.
    const struct {
        const char* what;
        Bytes payload;
        int result;
        bool warned;
    } cases[] = {
        {"block longer than the buffer", words({(uint32_t)-1, 10005, 1}), -1, true},
        {"block past the payload", words({(uint32_t)-1, 16, 1, 0}), -1, false},
        {"block shorter than its words", words({(uint32_t)-1, 4, 1}), -1, false},
        {"negative length", words({(uint32_t)-1, 0xFFFFFFF0, 1}), -1, false},
        {"too short to read", words({(uint32_t)-1, 8}), -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int r = 0;
        CapturedLog log = captureLog([&] { r = run(0x60, 1, c.payload, kClient); });
        EXPECT_EQ(r, c.result);
        // A refused registration leaves length at the request's size, unlike the refused
        // subscription below, which sets it to 0.
        EXPECT_EQ(last.length, (int32_t)c.payload.size()); // no reply
        EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable") > 0, c.warned);
    }
    // The three built-in sources alone, so none of the refused requests left an entry.
    EXPECT_EQ(getVESOResourceArraySize(&e.centre()->sources), 3);
    // A block of 10004 bytes reaches the registration centre.
    EXPECT_EQ(run(0x60, 1, words({(uint32_t)-1, 10004, 1}, std::string(10004 - 8, 'x')), kClient), 0);
    EXPECT_EQ(getVESOResourceArraySize(&e.centre()->sources), 4);
}

TEST_F(ControlActions, UnregisterRemovesOnlyTheRequestersOwnSource)
{
    const int mine = registerSource(-1, kClient);
    const int builtin = getLogEngineDataSourceReference(e.engine);
    captureLog([&] {
        // Four ways to fail: another requester's reference, a built-in reference, a built-in
        // source found by its address, and a reference nobody holds.
        EXPECT_EQ(run(0x60, 2, words({(uint32_t)mine}), kOther), -1);
        EXPECT_EQ(run(0x60, 2, words({(uint32_t)builtin}), kOther), -1);
        EXPECT_EQ(run(0x60, 2, words({(uint32_t)kNone}), kEngineSource), -1);
        EXPECT_EQ(run(0x60, 2, words({0x10030}), kClient), -1); // not registered
    });
    int length = 0;
    for (const interservice_msgaddr& at : {kClient, kEngineSource}) {
        // The lookup takes a pointer to a non-const address, so the constant is copied first.
        interservice_msgaddr a = at;
        EXPECT_NE(getLogEngineDataSource(e.centre(), kNone, &a, &length), nullptr);
    }
    EXPECT_EQ(run(0x60, 2, words({(uint32_t)mine}), kClient), 0);
    EXPECT_EQ(last.length, 0);
    interservice_msgaddr a = kClient;
    EXPECT_EQ(getLogEngineDataSource(e.centre(), kNone, &a, &length), nullptr);
}

TEST_F(ControlActions, SubscribeRepliesWithTheAcceptedSubProtocols)
{
    const int ref = registerSource(-1, kClient);
    // Every sub-protocol: one subscription for 0x7F, no ids in the reply.
    EXPECT_EQ(run(0x60, 3, words({(uint32_t)ref, kPatient, (uint32_t)kNone}), kClient), 0);
    ASSERT_GE(sent.size(), 12u);
    // With no ids behind it, the reply ends in reference, patient and count, at 12, 8 and 4 bytes
    // from the end.
    EXPECT_EQ(tailWord(sent, 12), (uint32_t)ref);
    EXPECT_EQ(tailWord(sent, 8), (uint32_t)kPatient);
    EXPECT_EQ(tailWord(sent, 4), (uint32_t)kNone);
    for (uint8_t sub : {1, 2, 3, 0x10})
        EXPECT_EQ(getVSortedArraySize(getLogEngineLogSubscription(e.centre(), kPatient, sub)), 1) << (int)sub;

    // 5 is no sub-protocol: the centre refuses it and the reply leaves it out.
    EXPECT_EQ(run(0x60, 3, words({(uint32_t)ref, kPatient + 1, 3}, std::string("\x02\x05\x10", 3)), kOther), 0);
    ASSERT_GE(sent.size(), 14u);
    EXPECT_EQ(tailWord(sent, 6), 2u);
    EXPECT_EQ(sent[sent.size() - 2], 2);
    EXPECT_EQ(sent[sent.size() - 1], 0x10);

    captureLog([&] {
        EXPECT_EQ(run(0x60, 3, words({(uint32_t)ref, kPatient, 0}), kClient), -1); // nothing to reply
        EXPECT_EQ(last.length, 0);
        // Claims four ids while one byte follows.
        EXPECT_EQ(run(0x60, 3, words({(uint32_t)ref, kPatient, 4}, "\x02"), kClient), -1); // ids past the payload
    });
}

TEST_F(ControlActions, UnsubscribeAllTakesTheSubscriberOffEverySubProtocol)
{
    // "All" can be asked for in two ways, by the count kNone without ids or by a list holding the
    // single id 0x7F, and both must clear the same subscriptions.
    for (const uint32_t count : {(uint32_t)kNone, 1u}) {
        SCOPED_TRACE(count);
        // No source was registered in this test, yet subscribing without a reference succeeds.
        ASSERT_EQ(run(0x60, 3, words({(uint32_t)kNone, kPatient, (uint32_t)kNone}), kClient), 0);
        const Bytes request = count == 1u ? words({(uint32_t)kNone, kPatient, 1}, "\x7F")
                                          : words({(uint32_t)kNone, kPatient, (uint32_t)kNone});
        EXPECT_EQ(run(0x60, 4, request, kClient), 0);
        EXPECT_EQ(last.length, 0);
        for (uint8_t sub : {1, 2, 3, 0x10, 0x60, 0x70})
            EXPECT_EQ(getVSortedArraySize(getLogEngineLogSubscription(e.centre(), kPatient, sub)), 0) << (int)sub;
    }
}

// ---- user, embedded and drug-mega logs ----

const int32_t kOuterIdent[3] = {12, 5, 0x3C3C3C3C};

// The framing of a received log message as its decoder leaves it: the
// identification block and the header words in host order.
Bytes received(int32_t code, const Bytes& parameters, int32_t count = 1)
{
    // Layout: 12 bytes of identification, 16 of time stamp, 16 of header words, then the
    // parameters at offset 44. A delivered message has 12 more bytes in front of its
    // identification.
    Bytes m = words({(uint32_t)kOuterIdent[0], (uint32_t)kOuterIdent[1], (uint32_t)kOuterIdent[2]});
    Bytes stamp(16, 0);
    stamp[0] = 0x07;
    m.insert(m.end(), stamp.begin(), stamp.end());
    Bytes head = words({(uint32_t)code, kPatient, 9, (uint32_t)count});
    m.insert(m.end(), head.begin(), head.end());
    m.insert(m.end(), parameters.begin(), parameters.end());
    return m;
}

// What a sender of mode 0 puts behind the time stamp: the tail of a built
// message from its core header on.
template <typename Arg> Bytes bodyOf(int (*build)(veso_protocol_agent*, int*, Arg*, char*, int*), Arg arg)
{
    char buffer[VESO_PROTOCOL_MESSAGE_BUFFER];
    int mode = 0;
    int size = (int)sizeof buffer;
    const int n = build(nullptr, &mode, &arg, buffer, &size);
    EXPECT_GT(n, 0);
    // The first word of an identification is its length in bytes, itself included.
    const int identLength = arg.core->ident == nullptr ? 0 : *(const int32_t*)arg.core->ident;
    // For innerCore()'s 8-byte identification this is 12 + 8 + 16 = 36, where the core header
    // begins.
    const int from = 12 + identLength + 16;
    return n > from ? Bytes(buffer + from, buffer + n) : Bytes();
}

log_msg_temp innerCore()
{
    // Static because the returned core keeps a pointer to it. Its second word is 1 where
    // kOuterIdent has 5, so a delivered message shows which of the two identifications it carries.
    static const int32_t ident[2] = {8, 1};
    log_msg_temp core{};
    core.ident = (const char*)ident;
    core.refs = {kPatient, 9};
    return core;
}

Bytes drugMegaBody(int32_t n2)
{
    // core lives on this stack frame and is only pointed to, which is enough because bodyOf()
    // builds the message before returning. n2 must not exceed the 4 bytes of block.
    log_msg_temp core = innerCore();
    core.code = veso_log_code(3, 2);
    static const char block[4] = {'a', 'b', 'c', 'd'};
    return bodyOf(m_g_log_drug_mega, log_drugmega_arg{&core, 1, 2, "MORPHINE", 3, 4, block, n2, block});
}

Bytes embedded(const Bytes& body)
{
    return received(veso_log_code(0x70, 2), words({(uint32_t)body.size()}, std::string(body.begin(), body.end())));
}

Bytes embeddedBody(const Bytes& inner)
{
    // Returns a body again, not a framed message, so calls can be chained to add one nesting level
    // each.
    log_msg_temp core = innerCore();
    core.code = veso_log_code(0x70, 2);
    const std::string text(inner.begin(), inner.end());
    return bodyOf(m_g_log_user_embeddedlog, log_user_arg{&core, (int32_t)text.size(), text.data()});
}

TEST_F(ControlActions, AUserNoteIsReissuedWithTheSendersIdentification)
{
    // The empty note has a length word of 0 and no bytes after it, and is still logged.
    for (const std::string text : {"check airway", ""}) {
        SCOPED_TRACE(text);
        e.delivered.clear();
        const Bytes note = received(veso_log_code(0x70, 1), words({(uint32_t)text.size()}, text));
        EXPECT_EQ(run(0x70, 1, note, kClient), 0);
        EXPECT_EQ(last.length, 0);
        ASSERT_EQ(e.delivered.size(), 1u);
        const Delivered& d = e.delivered[0];
        EXPECT_EQ(d.code(), 0x70000001u);
        EXPECT_EQ(d.identLength(), 12u);
        // The identification starts at offset 12 with its length, so offset 16 holds its second
        // word, the sender's 5.
        EXPECT_EQ(d.netWord(16), 5u);
        EXPECT_EQ(d.first(), kPatient);
        EXPECT_EQ(d.text(d.bytes.size() - text.size(), text.size()), text);
    }
}

TEST_F(ControlActions, UserNotesWithAForeignCodeOrLengthsPastThePayloadAreRefused)
{
    // The first two cases have a correct text length, so only the code can cause the refusal. In
    // the others the code is right or never reached: 5 bytes claimed of 4, a length of -4, and an
    // identification of 4000 bytes in a 12-byte payload.
    const struct {
        const char* what;
        Bytes payload;
    } cases[] = {
        {"patient code", received(veso_log_code(2, 1), words({4}, "text"))},
        {"drug-mega code", received(veso_log_code(3, 2), words({4}, "text"))},
        {"text past the payload", received(veso_log_code(0x70, 1), words({5}, "text"))},
        {"negative text length", received(veso_log_code(0x70, 1), words({0xFFFFFFFC}, "text"))},
        {"identification past the payload", words({4000, 1, 0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int r = 0;
        captureLog([&] { r = run(0x70, 1, c.payload, kClient); });
        EXPECT_EQ(r, -1);
    }
    EXPECT_TRUE(e.delivered.empty());
}

TEST_F(ControlActions, ADrugMegaRecordIsLoggedOnlyOutOfAnEmbeddedLog)
{
    const Bytes body = drugMegaBody(4);
    // Drops the body's own 16-byte header of code, two references and count, since received() puts
    // one in front.
    Bytes direct = received(veso_log_code(3, 2), Bytes(body.begin() + 16, body.end()));
    // As the decoder leaves it: the parameters' words converted.
    EXPECT_EQ(run(3, 2, direct, kClient), -1);
    EXPECT_TRUE(e.delivered.empty());

    EXPECT_EQ(run(0x70, 2, embedded(body), kClient), 0);
    // The mark was not in the attribute passed in; unpacking sets it, and it is what tells this
    // record from the direct one refused above.
    EXPECT_EQ(last.attribute & VESO_LEGS_EMBEDDED_MARK, VESO_LEGS_EMBEDDED_MARK);
    EXPECT_EQ(last.length, 0);
    ASSERT_EQ(e.delivered.size(), 1u);
    const Delivered& d = e.delivered[0];
    EXPECT_EQ(d.code(), 0x03000002u);
    EXPECT_EQ(d.netWord(16), 5u); // the outer message's identification
    EXPECT_NE(std::string(d.bytes.begin(), d.bytes.end()).find("MORPHINE"), std::string::npos);
}

TEST_F(ControlActions, EmbeddedLogsUnpackTwoLevelsAndNoMore)
{
    const Bytes drug = drugMegaBody(0);
    EXPECT_EQ(run(0x70, 2, embedded(embeddedBody(drug)), kClient), 0);
    EXPECT_EQ(e.delivered.size(), 1u);
    // Three levels are refused as a whole: the delivered count stays at the 1 from the call
    // before.
    EXPECT_EQ(run(0x70, 2, embedded(embeddedBody(embeddedBody(drug))), kClient), -1);
    EXPECT_EQ(e.delivered.size(), 1u);
}

TEST_F(ControlActions, TheDrugMegaReaderCutsTheNameAndLeavesAnEmptySecondBlockOut)
{
    const std::string longName(200, 'N');
    // The reader has to step over all 200 name bytes although it keeps fewer, or the block after
    // the name would be read from the wrong place.
    Bytes params = words({1, 2, (uint32_t)longName.size()}, longName);
    Bytes rest = words({4}, "abcd");
    params.insert(params.end(), rest.begin(), rest.end());
    rest = words({3, 0});
    params.insert(params.end(), rest.begin(), rest.end());
    Bytes m = received(veso_log_code(3, 2), params);
    log_msg_temp core{};
    char name[VESO_LEGS_DRUGMEGA_NAME];
    // Filled with non-zero bytes so that the terminator after the 127 kept characters must come
    // from the reader.
    std::memset(name, 'z', sizeof name);
    log_drugmega_arg arg{};
    arg.core = &core;
    arg.name = name;
    ASSERT_EQ(coreconvLogDrugMega(m.data(), (int)m.size(), &arg), 0);
    EXPECT_EQ(std::string(name), std::string(127, 'N'));
    EXPECT_EQ(arg.n1, 4);
    EXPECT_EQ(std::string(arg.block1, 4), "abcd");
    EXPECT_EQ(arg.third, 3u);
    EXPECT_EQ(arg.n2, 0);
    EXPECT_EQ(arg.block2, nullptr);
    // Cuts 1 to 11 bytes off the end, which hits in turn the second block's length, the third
    // value and the last bytes of "abcd".
    for (size_t cut = m.size() - 1; cut > m.size() - 12; cut--)
        EXPECT_EQ(coreconvLogDrugMega(m.data(), (int)cut, &arg), -1) << cut;
}

} // namespace
