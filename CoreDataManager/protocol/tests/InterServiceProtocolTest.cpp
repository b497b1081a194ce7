// The inter-service protocol: the wire layout of a wrapped message in every
// grouping mode, the way back to the wrapped protocol's decoder with the
// address, the arrival link that replaces a peer's dst_link, messages that
// are short or lie about their length, routing and flipping addresses, and
// the conversions to and from another protocol's message.
#include "CaptureLog.h"
#include "VESOInterServiceProtocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// What the decoder last received. Tests that expect a refusal check that decoderCalls stays 0, so
// this shared record has to be cleared before each use.
struct Seen {
    int decoderCalls = 0;
    Bytes header; // the 8-byte header the decoder was given
    Bytes payload;
};
Seen seen;

// Stands in for a real command's decoder. It copies header and payload first, because
// ripProtocolMsgHeader changes the message: m->length is read after the strip and is then the
// payload length alone, 4 for a 12-byte message. At least 8 bytes must be present.
int recordingDecoder(veso_protocol_command*, proto_msg_txrxarg* m, int)
{
    seen.decoderCalls++;
    seen.header.assign(m->buffer, m->buffer + 8);
    seen.payload.assign(m->buffer + 8, m->buffer + m->length);
    return ripProtocolMsgHeader(m) == 0 ? m->length : -1;
}

// Six different values, so that an exchanged or dropped field changes the comparison. The second
// is src_link, the fifth dst_link and the sixth dst_token.
constexpr interservice_msgaddr kAddress = {1, 2, 3, 4, 5, 6};
const Bytes kPayload = {0xA1, 0xA2, 0xA3, 0xA4};

// Compares all six fields as raw bytes, which relies on the struct having no padding.
bool sameAddress(const interservice_msgaddr& a, const interservice_msgaddr& b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// The inter-service agent above a wrapped protocol of id 1 whose
// sub-protocol 2 has command 3: the example of the protocol's layout.
class InterService : public ::testing::Test {
protected:
    // The tree is built from the inside out: the command goes into sub, sub into root and root
    // into xs, so each agent is complete when its parent receives it.
    void SetUp() override
    {
        seen = Seen{};
        ASSERT_EQ(initVESOXServiceProtocolAgent(&xs, &context), 0);
        veso_protoagt_initarg rootArg = {1, -1, -1, nullptr, 0};
        veso_protoagt_initarg subArg = {2, -1, -1, nullptr, 0};
        veso_protocol_agent root, sub;
        ASSERT_EQ(initVESOProtocolAgent(&root, &rootArg), 0);
        ASSERT_EQ(initVESOProtocolAgent(&sub, &subArg), 0);
        veso_protocol_command row = {};
        ASSERT_EQ(initVESOProtocolCommand(&row, 3, recordingDecoder), 0);
        ASSERT_EQ(addVESOProtocolAgentCommand(&sub, &row), 0);
        ASSERT_EQ(addVESOProtocolAgentSubProtocol(&root, &sub), 0);
        ASSERT_EQ(addVESOProtocolAgentSubProtocol(&xs, &root), 0);
        // root and sub end with this function, so the agent used later is looked up through xs.
        // VESO_PROTOCOL_NONE closes the list of ids that forms the path.
        leaf = findProtocolAgentSubProtocol(&xs, 1, 2, VESO_PROTOCOL_NONE);
        ASSERT_NE(leaf, nullptr);
    }
    void TearDown() override { destroyVESOXServiceProtocolAgent(&xs); }

    // The 44-byte message of the payload in mode, addressed with kAddress,
    // built in room that starts out other than zero: every byte of it is
    // written, so a sender need not clear its buffer first.
    std::vector<char> wrapped(int mode)
    {
        std::vector<char> buffer(64, (char)0xA5);
        // The payload starts at the front of the buffer and ends up at offset 40, behind the
        // headers: 8 bytes of command header, 24 of address and two sub-headers of 4, which with
        // the payload makes 44.
        std::memcpy(buffer.data(), kPayload.data(), kPayload.size());
        int size = (int)buffer.size();
        // On entry size holds the whole room, not the payload length. EXPECT is used because the
        // ASSERT macros cannot return from a function that yields a value.
        EXPECT_EQ(leaf->capsulate(leaf, VESO_PROTOCOL_NONE, 3, buffer.data(), 4, &size, mode), 44);
        buffer.resize(44);
        proto_msg_txrxarg m = {};
        m.buffer = buffer.data();
        m.length = 44;
        // This has to follow the wrapping, since it checks the protocol byte of the finished
        // header before it writes the address. The mode is passed again because the message is
        // already in wire order.
        EXPECT_EQ(insertXServiceMessageAddress(&xs, mode, &m, &kAddress), 0);
        return buffer;
    }

    int context = 0;
    veso_protocol_agent xs;
    veso_protocol_agent* leaf = nullptr;
};

// Mode 0 is compared byte for byte, and then every mode is judged by its round trip.
TEST_F(InterService, WrapsAndUnwrapsInEveryMode)
{
    // Mode 0 on the wire: big-endian header, address and sub-headers.
    const Bytes mode0 = {8, 1, 0x7F, 0xFF, 0, 0, 0, 44, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4,
                         0, 0, 0, 5, 0, 0, 0, 6, 0, 2, 0x7F, 0xFF, 0, 0x7F, 0, 3, 0xA1, 0xA2, 0xA3, 0xA4};
    std::vector<char> wire = wrapped(0);
    EXPECT_EQ(Bytes(wire.begin(), wire.end()), mode0);

    for (int mode = 0; mode <= 4; mode++) {
        SCOPED_TRACE(mode);
        seen = Seen{};
        std::vector<char> buffer = wrapped(mode);
        proto_msg_txrxarg m = {};
        m.buffer = buffer.data();
        m.length = (int)buffer.size();
        // The result is the decoder's own return value, the 4 payload bytes, handed up through the
        // agents.
        EXPECT_EQ(xs.translate(&xs, &m, mode), 4);
        ASSERT_EQ(seen.decoderCalls, 1);
        // The decoder sees a message of sub-protocol 2 itself, in host order whatever the mode:
        // the outer header, the address and both sub-headers have given way to one 8-byte header,
        // hence a total of 8 + 4 = 12.
        EXPECT_EQ(seen.header, (Bytes{2, 0x7F, 3, 0, 12, 0, 0, 0}));
        EXPECT_EQ(seen.payload, kPayload);
        // m.address began as zeros, so these values can only have come out of the message.
        EXPECT_TRUE(sameAddress(m.address, kAddress));
    }
}

// Only dst_link changes: the 5 inside the message gives way to the link passed in, while the
// neighbouring dst_token and src_link keep their sent values.
TEST_F(InterService, APeerMessageCarriesTheLinkItArrivedThrough)
{
    std::vector<char> buffer = wrapped(0);
    proto_msg_txrxarg m = {};
    m.buffer = buffer.data();
    m.length = 44;
    EXPECT_EQ(translateXServiceProtocolAgentFromLink(&xs, &m, 0, 0x09000003), 4);
    EXPECT_EQ(m.address.dst_link, 0x09000003);
    EXPECT_EQ(m.address.dst_token, 6);
    EXPECT_EQ(m.address.src_link, 2);
}

TEST_F(InterService, RefusesShortAndLyingMessagesWithoutReadingPastThem)
{
    const std::vector<char> whole = wrapped(0);
    // Each cut is copied into a block of exactly its size, so a read or a
    // move beyond it shows under the address sanitizer.
    for (int length = 1; length < 44; length++) {
        SCOPED_TRACE(length);
        std::vector<char> cut(whole.begin(), whole.begin() + length);
        cut.shrink_to_fit();
        proto_msg_txrxarg m = {};
        m.buffer = cut.data();
        m.length = length;
        EXPECT_EQ(xs.translate(&xs, &m, 0), -1);
    }
    // total is what the header claims and length is what arrives. They must agree exactly: one
    // byte more or less is refused, as are a negative total and 36, which would end after the
    // first sub-header.
    struct Lie {
        int32_t total;
        int length;
    } lies[] = {{45, 44}, {43, 44}, {36, 44}, {44, 40}, {1000, 44}, {-1, 44}};
    for (const Lie& lie : lies) {
        SCOPED_TRACE(lie.total);
        std::vector<char> buffer(whole.begin(), whole.begin() + lie.length);
        // The total sits at offset 4 in mode 0 order, so the little-endian host value is reversed
        // first: 45 becomes 00 00 00 2D.
        const int32_t wireTotal = __builtin_bswap32(lie.total);
        std::memcpy(buffer.data() + 4, &wireTotal, 4);
        proto_msg_txrxarg m = {};
        m.buffer = buffer.data();
        m.length = lie.length;
        EXPECT_EQ(xs.translate(&xs, &m, 0), -1);
    }
    // The refusals happen before decoding, so the decoder has seen none of these messages.
    EXPECT_EQ(seen.decoderCalls, 0);

    // The converters leave a buffer shorter than the header untouched.
    std::vector<char> shortHeader(whole.begin(), whole.begin() + 31);
    const std::vector<char> before = shortHeader;
    EXPECT_EQ(headerToHostXServiceProtocolAgent(&xs, shortHeader.data(), 31, 0), -1);
    EXPECT_EQ(headerToNetworkXServiceProtocolAgent(&xs, shortHeader.data(), 31, 0), -1);
    EXPECT_EQ(shortHeader, before);
}

// Each case spoils one id in an otherwise whole message whose length still fits, which leaves the
// id as the only ground for refusal. The ids are single bytes, so they can be patched without
// regard to byte order.
TEST_F(InterService, RefusesWhatNoSubAgentTakesOrTheHeaderForbids)
{
    struct Case {
        const char* what;
        int at;
        uint8_t value;
    } cases[] = {
        {"wrong protocol", 0, 9},
        {"no such wrapped protocol", 1, 4},
        {"sub-protocol none", 1, 0x7F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<char> buffer = wrapped(0);
        buffer[c.at] = (char)c.value;
        proto_msg_txrxarg m = {};
        m.buffer = buffer.data();
        m.length = 44;
        EXPECT_EQ(xs.translate(&xs, &m, 0), -1);
    }
    EXPECT_EQ(seen.decoderCalls, 0);
}

// The first three calls have ample room and fail on their ids: a command given at this level,
// neither a sub-protocol nor a command, and a sub-protocol that was never added.
TEST_F(InterService, CapsulateRefusesCommandsNoneAndTooLittleRoom)
{
    veso_protocol_agent* root = getProtocolAgentSubProtocol(&xs, 1);
    char buffer[64] = {};
    int size = 64;
    EXPECT_EQ(capsulateXServiceProtocolAgent(&xs, 1, 5, buffer, 4, &size, 0), -1);
    EXPECT_EQ(capsulateXServiceProtocolAgent(&xs, VESO_PROTOCOL_NONE, VESO_PROTOCOL_NO_COMMAND, buffer, 4, &size, 0),
              -1);
    EXPECT_EQ(capsulateXServiceProtocolAgent(&xs, 7, VESO_PROTOCOL_NO_COMMAND, buffer, 4, &size, 0), -1);
    // One byte less than the 4 of payload and 32 of header and address need; 36 then fits exactly.
    // size is passed by pointer and is set anew before each of these calls.
    size = 4 + 31;
    EXPECT_EQ(capsulateXServiceProtocolAgent(&xs, 1, VESO_PROTOCOL_NO_COMMAND, buffer, 4, &size, 0), -1);
    size = 4 + 32;
    EXPECT_EQ(capsulateXServiceProtocolAgent(&xs, 1, VESO_PROTOCOL_NO_COMMAND, buffer, 4, &size, 0), 36);
    // Through the wrapped root: its sub-header, then 32 more bytes.
    size = 4 + 4 + 31;
    EXPECT_EQ(root->capsulate(root, 2, VESO_PROTOCOL_NO_COMMAND, buffer, 4, &size, 0), -1);
}

TEST(InterServiceNested, UnderAnotherAgentItWritesItsLevelAndLetsTheParentFinish)
{
    veso_protocol_agent top, xs, wrappedRoot;
    veso_protoagt_initarg topArg = {VESO_PROTOCOL_NONE, -1, -1, nullptr, 0};
    veso_protoagt_initarg rootArg = {1, -1, -1, nullptr, 0};
    ASSERT_EQ(initVESOProtocolAgent(&top, &topArg), 0);
    ASSERT_EQ(initVESOXServiceProtocolAgent(&xs, nullptr), 0);
    ASSERT_EQ(initVESOProtocolAgent(&wrappedRoot, &rootArg), 0);
    ASSERT_EQ(addVESOProtocolAgentSubProtocol(&xs, &wrappedRoot), 0);
    ASSERT_EQ(addVESOProtocolAgentSubProtocol(&top, &xs), 0);
    // The call below goes to the agent as found under top, not to the local xs.
    veso_protocol_agent* nested = getProtocolAgentSubProtocol(&top, VESO_XSERVICE_PROTOCOL_ID);
    ASSERT_NE(nested, nullptr);
    char buffer[64] = {};
    std::memcpy(buffer, kPayload.data(), 4);
    int size = 64;
    // The transparent root turns the level {0, 1, 0x7FFF} into the header.
    EXPECT_EQ(capsulateXServiceProtocolAgent(nested, 1, VESO_PROTOCOL_NO_COMMAND, buffer, 4, &size, 0), 36);
    // The header is in host order (7FFF as FF 7F, 36 in the lowest byte) although mode 0 was asked
    // for, unlike the fixture's messages, where this agent is the topmost one and the bytes come
    // out big-endian.
    const Bytes expected = {8, 1, 0xFF, 0x7F, 36, 0, 0, 0};
    EXPECT_EQ(Bytes(buffer, buffer + 8), expected);
    interservice_msgaddr address;
    ASSERT_EQ(getXServiceMessageAddress(nested, buffer, &address), 0);
    // Until an address is inserted, all six fields read -1.
    EXPECT_TRUE(sameAddress(address, {-1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(Bytes(buffer + 32, buffer + 36), kPayload);
    destroyVESOProtocolAgent(&top);
}

TEST(InterServiceAddress, FlipsResetsAndRoutes)
{
    interservice_msgaddr a = {}, flipped = {};
    ASSERT_EQ(resetXServiceMessageAddress(&a), 0);
    EXPECT_TRUE(sameAddress(a, {-1, -1, -1, -1, -1, -1}));
    ASSERT_EQ(flipXServiceMessageAddress(&flipped, &kAddress), 0);
    EXPECT_TRUE(sameAddress(flipped, {4, 5, 6, 1, 2, 3}));
    a = kAddress;
    // Source and target may be the same object. Copying field by field without keeping the old
    // values would end in {4, 5, 6, 4, 5, 6}.
    ASSERT_EQ(flipXServiceMessageAddress(&a, &a), 0);
    EXPECT_TRUE(sameAddress(a, {4, 5, 6, 1, 2, 3}));

    // The address is {10, srcLink, 30, 40, dstLink, 60}, so the result tells which field was
    // chosen. With both links -1 the answer is 40 for either which. Otherwise 1 yields the source
    // link if there is one, and 0 yields 40 only when both links are set. Everything else gives
    // -1.
    struct Case {
        int which;
        int32_t srcLink, dstLink;
        int expected;
    } cases[] = {
        {0, -1, -1, 40}, {1, -1, -1, 40}, {0, -1, 50, -1}, {1, -1, 50, -1}, {1, 20, -1, 20},
        {1, 20, 50, 20}, {0, 20, 50, 40}, {0, 20, -1, -1}, {2, -1, -1, -1}, {-1, 20, 50, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.which << " " << c.srcLink << " " << c.dstLink);
        const interservice_msgaddr address = {10, c.srcLink, 30, 40, c.dstLink, 60};
        EXPECT_EQ(checkXServiceProtocolMessageAddress(&address, c.which), c.expected);
    }
}

TEST_F(InterService, InsertingAnAddressChecksLengthAndProtocol)
{
    std::vector<char> buffer = wrapped(0);
    proto_msg_txrxarg m = {};
    m.buffer = buffer.data();
    // One byte short of header plus address. The buffer itself is still 44 bytes, so it is the
    // stated length that is tested.
    m.length = 31;
    CapturedLog log = captureLog([&] { EXPECT_EQ(insertXServiceMessageAddress(&xs, 0, &m, &kAddress), -1); });
    EXPECT_EQ(countOf(log.err, "insertXServiceMessageAddress failed, data length too small (31)"), 1u);

    m.length = 44;
    // A printable letter makes the logged protocol readable, whereas the agent's own id 8 appears
    // as the raw character \x08. This one failure leaves two lines, one from the inner check and
    // one from the caller.
    buffer[0] = 'A';
    log = captureLog([&] { EXPECT_EQ(insertXServiceMessageAddress(&xs, 0, &m, &kAddress), -1); });
    EXPECT_EQ(countOf(log.err, "Message header protocol (A) doesn't match the agent protocol (\x08)"), 1u);
    EXPECT_EQ(countOf(log.err, "insertXServiceMessageAddress failed, unable to do setXServiceMessageAddress"), 1u);

    // The buffer still holds the wrong protocol, yet the complaint is about the arguments: the
    // mode is tested first.
    log = captureLog([&] { EXPECT_EQ(insertXServiceMessageAddress(&xs, -1, &m, &kAddress), -1); });
    EXPECT_EQ(countOf(log.err, "insertXServiceMessageAddress failed, invalid arguments"), 1u);
}

// The message grows and shrinks in place, so its buffer has the full message size. Wrapping
// replaces the 8-byte header with 32 bytes of header and address plus a 4-byte sub-header: 16 - 8
// + 36 = 44.
TEST_F(InterService, AnotherProtocolsMessageConvertsToAndFrom)
{
    // {1, 2, 0x7FFF, 16} {0, 0x7F, 3} payload, host order.
    std::vector<char> buffer(VESO_PROTOCOL_MESSAGE_BUFFER);
    const Bytes host = {1, 2, 0xFF, 0x7F, 16, 0, 0, 0, 0, 0x7F, 3, 0, 0xA1, 0xA2, 0xA3, 0xA4};
    std::memcpy(buffer.data(), host.data(), host.size());
    proto_msg_txrxarg m = {};
    m.buffer = buffer.data();
    m.length = 16;
    m.address = kAddress;

    EXPECT_EQ(protoMsgToXServiceProtocolMessage(&xs, &m, 2), -1);
    // A refused conversion leaves the message untouched, so the next call can start from the same
    // buffer.
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 16), host);

    ASSERT_EQ(protoMsgToXServiceProtocolMessage(&xs, &m, 0), 0);
    ASSERT_EQ(m.length, 44);
    std::vector<char> wire(buffer.begin(), buffer.begin() + 44);
    // The converted message must equal the one the agents build from the bare payload, address and
    // byte order included.
    EXPECT_EQ(wire, wrapped(0));

    // The way back works on a host-order message.
    ASSERT_EQ(headerToHostXServiceProtocolAgent(&xs, buffer.data(), 44, 0), 0);
    // Clearing the address makes the final comparison prove that unwrapping restores it from the
    // message.
    resetXServiceMessageAddress(&m.address);
    EXPECT_EQ(xprotoMsgToProtocolMessage(&xs, &m, 1), -1);
    EXPECT_EQ(xprotoMsgToProtocolMessage(&xs, &m, 0), 16);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 16), host);
    EXPECT_TRUE(sameAddress(m.address, kAddress));

    // Nothing shorter than a header of its own is wrapped or unwrapped.
    m.length = 7;
    EXPECT_EQ(protoMsgToXServiceProtocolMessage(&xs, &m, 0), -1);
    // 35 is one byte less than the 32 bytes of header and address plus the 4-byte sub-header that
    // unwrapping turns back into a command header.
    m.length = 35;
    EXPECT_EQ(xprotoMsgToProtocolMessage(&xs, &m, 0), -1);
}

// Works on the bare 32 bytes, without payload or sub-headers, so the total in the header is 32 as
// well. The network check runs to byte 12 to take in the first address word, where 1 becomes 00 00
// 01 00.
TEST(InterServiceHeader, ConvertsHeaderAndAddressWords)
{
    char header[32];
    const Bytes host = {8, 1, 0xFF, 0x7F, 32, 0, 0, 0};
    std::memcpy(header, host.data(), 8);
    std::memcpy(header + 8, &kAddress, sizeof(kAddress));
    ASSERT_EQ(protoXServiceHeaderToNetwork(header, 1), 0);
    // Mode 1: id bytes exchanged, the halves of each 32-bit word exchanged.
    EXPECT_EQ(Bytes(header, header + 12), (Bytes{1, 8, 0xFF, 0x7F, 0, 0, 32, 0, 0, 0, 1, 0}));
    ASSERT_EQ(protoXServiceHeaderToHost(header, 1), 0);
    EXPECT_EQ(Bytes(header, header + 8), host);
    // A bad mode and a null header are each refused with one warning.
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(protoXServiceHeaderToNetwork(header, -1), -1);
        EXPECT_EQ(protoXServiceHeaderToHost(nullptr, 0), -1);
    });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 2u);
}

} // namespace
