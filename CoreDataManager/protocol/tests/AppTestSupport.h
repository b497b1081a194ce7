// Helpers of the application protocol tests: the tree as an application
// service agent holds it (a transparent root with header converters above
// the application root), host-order payloads written word by word, and
// messages in heap blocks of exactly their own size, so that a read past a
// message is caught by the address sanitizer.
#pragma once

#include "VESOApplicationProtocol.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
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

class AppServiceTree {
public:
    AppServiceTree()
    {
        veso_protoagt_initarg topArg = {VESO_PROTOCOL_NONE, -1, -1, &topContext, 1};
        EXPECT_EQ(initVESOProtocolAgent(&top, &topArg), 0);
        veso_protocol_agent root;
        EXPECT_EQ(initVESOAppProtocolAgent(&root, &appContext), 0);
        EXPECT_EQ(addVESOProtocolAgentSubProtocol(&top, &root), 0);
        app = getProtocolAgentSubProtocol(&top, VESO_APP_PROTOCOL_ID);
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

// A data message of the payload's bytes, its first wordBytes converted by
// mode, wrapped through the tree's application root.
inline std::vector<char> wireMessage(veso_protocol_agent* app, int16_t code, const Bytes& payload, int wordBytes,
                                     int mode)
{
    std::vector<char> buffer(VESO_PROTOCOL_MESSAGE_BUFFER);
    std::memcpy(buffer.data(), payload.data(), payload.size());
    int size = (int)buffer.size();
    int total = finishAppMessage(app, VESO_APP_SUBPROTOCOL_DATA, code, buffer.data(), (int)payload.size(), wordBytes,
                                 &size, mode);
    EXPECT_EQ(total, (int)payload.size() + VESO_APP_HEADER_SIZE);
    buffer.resize(total < 0 ? 0 : total);
    return buffer;
}
