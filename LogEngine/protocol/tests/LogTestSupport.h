// What the log protocol's tests share: a core record with an identification
// block and a time stamp, the expected payload of a message written as
// host-order fields that are either converted words or raw bytes, a reader
// of a built message's framing, and a received message in a heap block of
// exactly its size, so that a decoder that reads past it is caught by the
// address sanitizer.
#pragma once

#include "VESOApplicationProtocol.h"
#include "VESOLogProtocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace logtest {

using namespace com_zir::logengine;
using Bytes = std::vector<uint8_t>;

// A 32-bit or 16-bit field as a builder of that mode leaves it.
inline Bytes wire32(uint32_t v, int mode)
{
    switch (mode) {
    case 0:
    case 3: v = __builtin_bswap32(v); break;
    case 1: v = (v << 16) | (v >> 16); break;
    default: break;
    }
    Bytes b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

inline Bytes wire16(uint16_t v, int mode)
{
    if (mode == 0 || mode == 3)
        v = __builtin_bswap16(v);
    Bytes b(2);
    std::memcpy(b.data(), &v, 2);
    return b;
}

inline uint32_t bitsOf(float f)
{
    return std::bit_cast<uint32_t>(f);
}

// The expected payload of a message.
struct Wire {
    struct Field {
        bool converted;
        uint32_t word;
        Bytes raw;
    };
    std::vector<Field> fields;

    Wire& w(uint32_t v)
    {
        fields.push_back({true, v, {}});
        return *this;
    }
    Wire& f(float v) { return w(bitsOf(v)); }
    Wire& raw(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        fields.push_back({false, 0, Bytes(b, b + n)});
        return *this;
    }
    Wire& text(const std::string& s) { return raw(s.data(), s.size()); }
    // Four bytes that travel as one converted word.
    Wire& group(std::initializer_list<uint8_t> four)
    {
        uint32_t v;
        std::memcpy(&v, Bytes(four).data(), 4);
        return w(v);
    }

    Bytes as(int mode) const
    {
        Bytes out;
        for (const Field& f : fields) {
            const Bytes b = f.converted ? wire32(f.word, mode) : f.raw;
            out.insert(out.end(), b.begin(), b.end());
        }
        return out;
    }
};

// A core record whose identification block is L bytes: {L; kind; L - 8
// bytes 0xA0, 0xA1, ...}; a block that says it is shorter than its two
// words still holds them.
struct Core {
    std::vector<char> ident;
    log_msg_temp t{};

    explicit Core(int L = 20, int32_t first = 0x11223344, int32_t second = 0x55667788)
    {
        ident.resize((size_t)std::max(L, VESO_LOG_IDENT_MIN));
        const int32_t kind = 0x0A0B0C0D;
        std::memcpy(ident.data(), &L, 4);
        std::memcpy(ident.data() + 4, &kind, 4);
        for (int i = VESO_LOG_IDENT_MIN; i < L; i++)
            ident[(size_t)i] = (char)(0xA0 + i);
        t.ident = ident.data();
        t.reference = 0x01020304;
        t.timestamp = {2026, 12, 16, 3, 4, 5, 0, 1.5f, 2500.25f};
        t.refs = {first, second};
        t.code = 0;
        t.extra = 0;
    }
    int length() const { return appGetInt32(ident.data()); }
};

// A builder bound to its argument record.
using Build = std::function<int(veso_protocol_agent* agent, int* mode, char* buffer, int* size)>;

struct Built {
    int result;
    int size;
    Bytes bytes; // the first size bytes, when the build succeeded
};

inline Built build(const Build& b, veso_protocol_agent* agent, int mode, int capacity = VESO_PROTOCOL_MESSAGE_BUFFER)
{
    std::vector<char> buffer((size_t)VESO_PROTOCOL_MESSAGE_BUFFER, (char)0xEE);
    int size = capacity;
    const int result = b(agent, &mode, buffer.data(), &size);
    Built out{result, size, {}};
    if (result > 0)
        out.bytes.assign(buffer.begin(), buffer.begin() + size);
    return out;
}

inline uint32_t hostWord(const Bytes& b, size_t at)
{
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

inline uint16_t hostHalf(const Bytes& b, size_t at)
{
    uint16_t v;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}

inline Bytes slice(const Bytes& b, size_t from, size_t n)
{
    return Bytes(b.begin() + (long)from, b.begin() + (long)(from + n));
}

// The 12-byte protocol header in host order.
inline void expectProtocolHeader(const Bytes& m, uint8_t sub, int16_t command)
{
    ASSERT_GE(m.size(), 12u);
    EXPECT_EQ(m[0], VESO_LOG_PROTOCOL_ID);
    EXPECT_EQ(m[1], sub);
    EXPECT_EQ(hostHalf(m, 2), 0x7FFF);
    EXPECT_EQ(hostWord(m, 4), m.size());
    EXPECT_EQ(m[8], 0);
    EXPECT_EQ(m[9], 0x7F);
    EXPECT_EQ((int16_t)hostHalf(m, 10), command);
}

// Identification block, time stamp and core header of a built message in
// that mode.
inline void expectFraming(const Bytes& m, const Core& core, uint8_t sub, int command, int mode)
{
    const size_t L = (size_t)core.length();
    ASSERT_GE(m.size(), 40 + L);
    EXPECT_EQ(slice(m, 12, 4), wire32((uint32_t)L, mode));
    EXPECT_EQ(slice(m, 16, 4), wire32(0x0A0B0C0D, mode));
    EXPECT_EQ(slice(m, 20, L - 8), slice(Bytes(core.ident.begin(), core.ident.end()), 8, L - 8));
    const size_t ts = 12 + L;
    EXPECT_EQ(slice(m, ts, 2), wire16(2026, mode));
    EXPECT_EQ(slice(m, ts + 2, 6), (Bytes{12, 16, 3, 4, 5, 0}));
    EXPECT_EQ(slice(m, ts + 8, 4), wire32(bitsOf(1.5f), mode));
    EXPECT_EQ(slice(m, ts + 12, 4), wire32(bitsOf(2500.25f), mode));
    const size_t ch = ts + 16;
    EXPECT_EQ(slice(m, ch, 4), wire32((uint32_t)veso_log_code(sub, command), mode));
    EXPECT_EQ(slice(m, ch + 4, 4), wire32((uint32_t)core.t.refs.first, mode));
    EXPECT_EQ(slice(m, ch + 8, 4), wire32((uint32_t)core.t.refs.second, mode));
}

// A received message: the bytes from the sub-protocol's 8-byte header on,
// as the framework hands them to a decoder, in a block of exactly their
// size.
struct Received {
    std::vector<char> block;
    proto_msg_txrxarg arg{};

    explicit Received(const Bytes& whole, size_t from = 0)
        : block(whole.begin() + (long)from, whole.end())
    {
        block.shrink_to_fit();
        arg.buffer = block.data();
        arg.length = (int32_t)block.size();
    }
};

// A whole message cut or grown to n bytes, its header's total rewritten.
inline Bytes resized(Bytes m, size_t n)
{
    m.resize(n, 0);
    const uint32_t total = (uint32_t)n;
    std::memcpy(m.data() + 4, &total, 4);
    return m;
}

inline void putWord(Bytes& b, size_t at, uint32_t v)
{
    std::memcpy(b.data() + at, &v, 4);
}

} // namespace logtest
