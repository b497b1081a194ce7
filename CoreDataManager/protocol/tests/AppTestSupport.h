// Helpers of the application protocol tests: the tree as an application
// service agent holds it (a transparent root with header converters above
// the application root), host-order payloads written word by word,
// messages in heap blocks of exactly their own size, so that a read past a
// message is caught by the address sanitizer, and the two runners every
// message family goes through: each builder's message decoded back in
// every mode, and each decoder's refusal of a message one row short, one
// word long or with a count that does not match its length.
#pragma once

#include "VESOApplicationProtocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A payload as the decoder leaves it: words in host order, texts as bytes.
struct Payload {
    Bytes bytes;
    Payload& word(int32_t v)
    {
        uint8_t b[4];
        std::memcpy(b, &v, 4);
        bytes.insert(bytes.end(), b, b + 4);
        return *this;
    }
    Payload& real(float v) { return word(std::bit_cast<int32_t>(v)); }
    Payload& text(const std::string& s) { return raw(s.data(), s.size()); }
    Payload& field(const std::string& s, size_t width) // NUL-padded
    {
        std::string padded = s;
        padded.resize(width, '\0');
        return text(padded);
    }
    Payload& raw(const void* p, size_t n)
    {
        bytes.insert(bytes.end(), (const uint8_t*)p, (const uint8_t*)p + n);
        return *this;
    }
};

// A varray of rows or entries that frees itself.
struct Rows {
    explicit Rows(int elementSize) { EXPECT_EQ(initVESOArray(&array, 4, 4, (unsigned)elementSize), 0); }
    ~Rows() { deleteVESOArray(&array); }
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;
    template <typename T>
    Rows& add(const T& row)
    {
        EXPECT_EQ(array.add(&array, -1, &row), 0);
        return *this;
    }
    varray array;
};

// The end of the block that receive() hands to dispatch, for the guard.
inline const char* receivedEnd = nullptr;

// Runs a row's own decoder (from the static tables) and checks that it
// writes nothing behind the payload it leaves: the decoder strips its
// 8-byte header by moving the payload to the front, so only the bytes up
// to the longer of the moved payload and what it leaves may change.
inline int guardedDecoder(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    static const struct {
        uint8_t id;
        const veso_protocol_command* rows;
        int count;
    } tables[] = {{VESO_APP_SUBPROTOCOL_CTRL, veso_app_ctrl_cmd, VESO_APP_CTRL_CMD_COUNT},
                  {VESO_APP_SUBPROTOCOL_DATA, veso_app_data_cmd, VESO_APP_DATA_CMD_COUNT},
                  {VESO_APP_SUBPROTOCOL_EVENT, veso_app_event_cmd, VESO_APP_EVENT_CMD_COUNT}};
    veso_protocmd_decoder own = nullptr;
    for (const auto& t : tables)
        for (int i = 0; i < t.count && t.id == row->owner->id; i++)
            if (t.rows[i].code == row->code)
                own = t.rows[i].decoder;
    EXPECT_NE(own, nullptr);
    if (own == nullptr)
        return -1;
    const char* end = receivedEnd;
    const int in = message->length;
    const char* begin = message->buffer;
    const std::vector<char> before(begin, end != nullptr ? end : begin);
    const int result = own(row, message, mode);
    const size_t from = (size_t)std::max({in - VESO_PROTOCOL_HEADER_SIZE, message->length, 0});
    if (end != nullptr && from < before.size()) {
        EXPECT_TRUE(std::equal(before.begin() + (long)from, before.end(), message->buffer + from))
            << "written behind the payload";
    }
    return result;
}

class AppServiceTree {
public:
    enum Guard { plain, guarded };
    explicit AppServiceTree(Guard guard = plain)
    {
        veso_protoagt_initarg topArg = {VESO_PROTOCOL_NONE, -1, -1, &topContext, 1};
        EXPECT_EQ(initVESOProtocolAgent(&top, &topArg), 0);
        veso_protocol_agent root;
        EXPECT_EQ(initVESOAppProtocolAgent(&root, &appContext), 0);
        EXPECT_EQ(addVESOProtocolAgentSubProtocol(&top, &root), 0);
        app = getProtocolAgentSubProtocol(&top, VESO_APP_PROTOCOL_ID);
        for (uint8_t id = VESO_APP_SUBPROTOCOL_CTRL; guard == guarded && id <= VESO_APP_SUBPROTOCOL_EVENT; id++) {
            vsarray* rows = &sub(id)->commands;
            for (int i = 0; i < getVSortedArraySize(rows); i++)
                ((veso_protocol_command*)rows->getAtIndex(rows, i))->decoder = guardedDecoder;
        }
    }
    ~AppServiceTree() { destroyVESOProtocolAgent(&top); }
    AppServiceTree(const AppServiceTree&) = delete;
    AppServiceTree& operator=(const AppServiceTree&) = delete;

    veso_protocol_agent* sub(uint8_t id) { return getProtocolAgentSubProtocol(app, id); }

    int topContext = 0;
    int appContext = 0;
    veso_protocol_agent top;
    veso_protocol_agent* app = nullptr; // the application root inside top
};

// A received message in a block of exactly its length, and its argument.
struct Received {
    explicit Received(const char* message, int length) : block(message, message + length)
    {
        block.shrink_to_fit();
        arg.buffer = block.data();
        arg.length = length;
    }
    Bytes left() const { return Bytes(arg.buffer, arg.buffer + arg.length); }

    std::vector<char> block;
    proto_msg_txrxarg arg = {};
};

// A message of the payload's bytes, its first wordBytes converted by mode,
// wrapped through the tree's application root.
inline std::vector<char> wireMessage(veso_protocol_agent* app, int16_t code, const Bytes& payload, int wordBytes,
                                     int mode, uint8_t sub = VESO_APP_SUBPROTOCOL_DATA)
{
    std::vector<char> buffer(VESO_PROTOCOL_MESSAGE_BUFFER);
    std::memcpy(buffer.data(), payload.data(), payload.size());
    int size = (int)buffer.size();
    int total = finishAppMessage(app, sub, code, buffer.data(), (int)payload.size(), wordBytes, &size, mode);
    EXPECT_EQ(total, (int)payload.size() + VESO_APP_HEADER_SIZE);
    buffer.resize(total < 0 ? 0 : total);
    return buffer;
}

using Builder = std::function<int(veso_protocol_agent*, int*, char*, int*)>;

// A builder called with a copy of its argument record.
template <typename Arg>
Builder with(int (*build)(veso_protocol_agent*, int*, const Arg*, char*, int*), Arg arg)
{
    return [=](veso_protocol_agent* a, int* m, char* b, int* s) { return build(a, m, &arg, b, s); };
}

enum class Receipt {
    decoded,   // the decoder leaves the payload in host order
    whole,     // the decoder does nothing: the action sees header and payload
    refused,   // the row refuses every message
    onlyMode0, // decoded when it arrives in mode 0, else refused
};

// One message of a family: its builder and the payload it builds.
struct Case {
    const char* what;
    int16_t code;
    int defaultMode; // -1: the builder leaves *mode alone and sends in mode 2
    Builder build;
    Bytes payload; // host order, as built and as decoded
    Receipt receipt;
    int decoderResult; // for decoded
    int wordBytes;     // for whole: the leading words to convert when checking
};

// What arrives at the row: the decoder's result and what it left.
struct Arrival {
    int result;
    Bytes left;
};

inline Arrival receive(veso_protocol_agent* root, const char* message, int length, int mode)
{
    Received r(message, length);
    receivedEnd = r.block.data() + r.block.size();
    int result = translateProtocolAgent(root, &r.arg, mode);
    receivedEnd = nullptr;
    return {result, r.left()};
}

inline void expectArrival(const Case& c, uint8_t sub, const Arrival& got, const Bytes& wirePayload, int mode)
{
    switch (c.receipt) {
    case Receipt::onlyMode0:
        if (mode != 0) {
            EXPECT_EQ(got.result, -1);
            break;
        }
        [[fallthrough]];
    case Receipt::decoded:
        EXPECT_EQ(got.result, c.decoderResult);
        EXPECT_EQ(got.left, c.payload);
        break;
    case Receipt::refused:
        EXPECT_EQ(got.result, -1);
        break;
    case Receipt::whole: {
        EXPECT_EQ(got.result, 0);
        const int total = 8 + (int)c.payload.size();
        Bytes header = Payload().raw(&sub, 1).raw("\x7F", 1).raw(&c.code, 2).word(total).bytes;
        ASSERT_EQ((int)got.left.size(), total);
        EXPECT_EQ(Bytes(got.left.begin(), got.left.begin() + 8), header);
        Bytes payload(got.left.begin() + 8, got.left.end());
        EXPECT_EQ(payload, wirePayload); // untouched
        protoMsgFourBytesNetworkToHost(payload.data(), c.wordBytes, mode);
        EXPECT_EQ(payload, c.payload);
        break;
    }
    }
}

// Every case built in modes -1 and 0 to 4 through the service tree and
// once without an agent, each decoded back on the receiving side; and
// built into room of exactly its size, and of one byte less.
inline void expectEveryCaseDecodesToWhatWasBuilt(const std::vector<Case>& cases, uint8_t sub)
{
    AppServiceTree tree(AppServiceTree::guarded);
    for (const Case& c : cases) {
        for (int asked : {-1, 0, 1, 2, 3, 4}) {
            SCOPED_TRACE(std::string(c.what) + " in mode " + std::to_string(asked));
            std::vector<char> buffer(VESO_PROTOCOL_MESSAGE_BUFFER);
            int mode = asked;
            int size = (int)buffer.size();
            const int total = VESO_APP_HEADER_SIZE + (int)c.payload.size();
            ASSERT_EQ(c.build(tree.app, &mode, buffer.data(), &size), total);
            EXPECT_EQ(size, total);
            int sent = mode;
            if (c.defaultMode == -1) {
                EXPECT_EQ(mode, asked);
                sent = 2;
            } else {
                EXPECT_EQ(mode, asked == -1 ? c.defaultMode : asked);
            }
            Bytes wirePayload(buffer.begin() + VESO_APP_HEADER_SIZE, buffer.begin() + total);
            // The same message built in room that starts out other than
            // zero: a builder writes every byte it sends, so its callers
            // need not clear their buffers first.
            std::vector<char> dirty(VESO_PROTOCOL_MESSAGE_BUFFER, (char)0xA5);
            int again = asked;
            int room = (int)dirty.size();
            ASSERT_EQ(c.build(tree.app, &again, dirty.data(), &room), total);
            EXPECT_EQ(Bytes(dirty.begin(), dirty.begin() + total), Bytes(buffer.begin(), buffer.begin() + total));
            expectArrival(c, sub, receive(&tree.top, buffer.data(), total, sent), wirePayload, sent);
        }
        // Without an agent the header stays in host order, and the
        // application root takes the message as it is.
        SCOPED_TRACE(std::string(c.what) + " without an agent");
        std::vector<char> buffer(VESO_PROTOCOL_MESSAGE_BUFFER);
        int mode = -1;
        int size = (int)buffer.size();
        const int total = c.build(nullptr, &mode, buffer.data(), &size);
        ASSERT_EQ(total, VESO_APP_HEADER_SIZE + (int)c.payload.size());
        const int sent = c.defaultMode == -1 ? 2 : mode;
        Bytes wirePayload(buffer.begin() + VESO_APP_HEADER_SIZE, buffer.begin() + total);
        expectArrival(c, sub, receive(tree.app, buffer.data(), total, sent), wirePayload, sent);

        // Room for exactly the message is enough, one byte less is not.
        std::vector<char> exact(total, (char)0xA5);
        int room = total;
        mode = -1;
        EXPECT_EQ(c.build(nullptr, &mode, exact.data(), &room), total);
        EXPECT_EQ(Bytes(exact.begin(), exact.end()), Bytes(buffer.begin(), buffer.begin() + total));
        room = total - 1;
        mode = -1;
        EXPECT_EQ(c.build(nullptr, &mode, exact.data(), &room), -1);
    }
}

// A payload as it arrives, and what its decoder makes of it.
struct Arrives {
    const char* what;
    int16_t code;
    Bytes payload; // host order
    int wordBytes; // the leading bytes that travel as words
    int result;    // above 0: the payload is left decoded as it was given
};

// Each payload sent through the service tree in modes 0 and 2.
inline void expectArrivals(const std::vector<Arrives>& arrivals, uint8_t sub)
{
    AppServiceTree tree(AppServiceTree::guarded);
    for (const Arrives& a : arrivals) {
        for (int mode : {0, 2}) {
            SCOPED_TRACE(std::string(a.what) + " in mode " + std::to_string(mode));
            std::vector<char> m = wireMessage(tree.app, a.code, a.payload, a.wordBytes, mode, sub);
            Arrival got = receive(&tree.top, m.data(), (int)m.size(), mode);
            EXPECT_EQ(got.result, a.result);
            if (a.result > 0) {
                EXPECT_EQ(got.left, a.payload);
            }
        }
    }
}

// A decoder and the shape of its payload, for the malformed forms of a
// message that a case's builder made.
struct Shape {
    const char* what; // the case whose builder makes a good message
    int16_t code;     // 0: the builder's; else written over it
    int rowBytes;     // what one row short takes off the end; 0: nothing to take
    int countOffset;  // of the count (or length) word in the payload; -1: none
    int countRow;     // the bytes each counted unit adds; 0: no wrapping count
    bool longAccepted; // the decoder allows bytes behind what it counts and returns the length
    bool onlyMode0;
};

// A message as built without an agent (host-order header), its payload
// changed by `change`, the header's total kept in step.
inline std::vector<char> reshaped(const std::vector<char>& good, const std::function<void(std::vector<char>&)>& change)
{
    std::vector<char> m = good;
    change(m);
    const int32_t total = (int32_t)m.size();
    std::memcpy(m.data() + VESO_PROTOCOL_HEADER_TOTAL, &total, sizeof(total));
    return m;
}

// Each shape's good message is decoded; one row short, one word long (unless
// the decoder takes trailing bytes), a count one more than came and a count
// that wraps the length in 32 bits are refused with -1. Every message lies
// in a heap block of exactly its size.
inline void expectMalformedRefused(const std::vector<Case>& cases, const std::vector<Shape>& shapes)
{
    AppServiceTree tree(AppServiceTree::guarded);
    for (const Shape& s : shapes) {
        const Case* c = nullptr;
        for (const Case& each : cases)
            if (std::string(each.what) == s.what)
                c = &each;
        ASSERT_NE(c, nullptr) << s.what;
        for (int mode : {0, 1, 2, 3, 4}) {
            if (s.onlyMode0 && mode != 0)
                continue;
            SCOPED_TRACE(std::string(s.what) + " as command " + std::to_string(s.code ? s.code : c->code) +
                         " in mode " + std::to_string(mode));
            std::vector<char> good(VESO_PROTOCOL_MESSAGE_BUFFER);
            int size = (int)good.size();
            int used = mode;
            ASSERT_GT(c->build(nullptr, &used, good.data(), &size), 0);
            good.resize(size);
            if (s.code != 0)
                std::memcpy(good.data() + VESO_APP_HEADER_SIZE - 2, &s.code, sizeof(s.code));
            const Arrival accepted = receive(tree.app, good.data(), (int)good.size(), mode);
            ASSERT_GE(accepted.result, 0);

            struct Form {
                const char* what;
                std::vector<char> message;
                int expected;
            };
            std::vector<Form> forms;
            if (s.rowBytes > 0)
                forms.push_back({"one row short", reshaped(good, [&](auto& m) { m.resize(m.size() - s.rowBytes); }),
                                 -1});
            forms.push_back({"one word long", reshaped(good, [](auto& m) { m.insert(m.end(), 4, '\0'); }),
                             s.longAccepted ? accepted.result + 4 : -1});
            auto recount = [&](int64_t more) {
                return reshaped(good, [&](auto& m) {
                    char* p = m.data() + VESO_APP_HEADER_SIZE + s.countOffset;
                    int32_t count;
                    std::memcpy(&count, p, 4);
                    protoFourBytesNetworkToHost(&count, mode);
                    count = (int32_t)(uint32_t)((int64_t)count + more);
                    protoFourBytesHostToNetwork(&count, mode);
                    std::memcpy(p, &count, 4);
                });
            };
            if (s.countOffset >= 0) {
                forms.push_back({"a count one more than came", recount(1), -1});
                // count + 2^32 / (the lowest bit of the row size) makes
                // head + row * count the same in 32 bits.
                if (s.countRow > 0)
                    forms.push_back({"a count that wraps the length", recount((1LL << 32) / (s.countRow & -s.countRow)),
                                     -1});
            }
            for (const Form& f : forms) {
                SCOPED_TRACE(f.what);
                EXPECT_EQ(receive(tree.app, f.message.data(), (int)f.message.size(), mode).result, f.expected);
            }
        }
    }
}
