// What the log-action tests share: a log engine without core service whose
// generator stamps a fixed patient time and records every message it
// delivers, the override action of an event row of the engine's tree, and
// a reader of a delivered (network-order) message's framing.
#pragma once

#include "VESOLogEngine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace logactiontest {

using namespace com_zir::logengine;
using Bytes = std::vector<char>;

// A delivered message: its framing read back to host order.
struct Delivered {
    Bytes bytes;
    int patient = 0;
    uint8_t subProtocol = 0;

    uint32_t netWord(size_t at) const
    {
        EXPECT_LE(at + 4, bytes.size());
        if (at + 4 > bytes.size())
            return 0;
        const auto* b = (const uint8_t*)bytes.data() + at;
        return (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
    }
    uint32_t identLength() const { return netWord(12); }
    size_t core() const { return 12 + identLength() + 16; }
    uint32_t code() const { return netWord(core()); }
    int32_t first() const { return (int32_t)netWord(core() + 4); }
    int32_t second() const { return (int32_t)netWord(core() + 8); }
    // Payload word i, after the core header.
    uint32_t word(int i) const { return netWord(core() + 12 + 4 * (size_t)i); }
    float floatWord(int i) const
    {
        uint32_t w = word(i);
        float f;
        std::memcpy(&f, &w, sizeof f);
        return f;
    }
    std::string text(size_t at, size_t n) const { return std::string(bytes.data() + at, n); }
};

// A log engine whose generator delivers into a list.
struct ActionEngine {
    veso_log_engine* engine = createVESOLogEngine(nullptr);
    logengine_initarg init{};
    const le_loggen_host* real = nullptr;
    le_loggen_host ops{};
    float patientTime = 1000.0f;
    int deliverResult = 1;
    std::vector<Delivered> delivered;

    static ActionEngine*& current()
    {
        static ActionEngine* e = nullptr;
        return e;
    }
    static int identification(veso_log_engine* e, le_log_subscriber* s, char* buffer, int capacity)
    {
        return current()->real->identification(e, s, buffer, capacity);
    }
    static int patientTimeOf(veso_log_engine*, int, log_msg_timestamp* stamp)
    {
        stamp->patientTime = current()->patientTime;
        return 0;
    }
    static int deliver(veso_log_engine*, int patient, uint8_t sub, vesocompathtxrxarg* m, int)
    {
        current()->delivered.push_back({Bytes(m->buffer, m->buffer + m->length), patient, sub});
        return current()->deliverResult;
    }

    explicit ActionEngine(int id = 0x10000)
    {
        init = {id, 0, VESO_LOG_ENGINE_SAMPLE_INTERVAL, {id, nullptr, nullptr}};
        EXPECT_EQ(initVESOLogEngine(engine, &init), 0);
        real = engine->generator.host;
        ops = {identification, patientTimeOf, deliver};
        engine->generator.host = &ops;
        current() = this;
    }
    ~ActionEngine()
    {
        current() = nullptr;
        engine->generator.host = real;
        EXPECT_EQ(destroyVESOLogEngine(engine), 0);
        std::free(engine);
    }
    ActionEngine(const ActionEngine&) = delete;
    ActionEngine& operator=(const ActionEngine&) = delete;

    veso_log_engine_service* service() { return &engine->generalService; }
    legs_registration_center* centre() { return &engine->generalService.centre; }

    // The row of command code in sub-protocol sub of protocol protocol in
    // the general service's tree.
    veso_protocol_command* row(uint8_t protocol, uint8_t sub, int16_t code)
    {
        veso_protocol_agent* p = getProtocolAgentSubProtocol(&service()->root, protocol);
        veso_protocol_agent* s = p == nullptr ? nullptr : getProtocolAgentSubProtocol(p, sub);
        return s == nullptr ? nullptr : getProtocolAgentCommand(s, code);
    }

    // Runs the row's installed action on a payload at an address: the
    // action's result; the message after it in msg.
    int run(veso_protocol_command* r, Bytes& payload, const interservice_msgaddr& address, proto_msg_txrxarg* msg)
    {
        *msg = {nullptr, payload.data(), (int32_t)payload.size(), address, 0};
        EXPECT_NE(r, nullptr);
        if (r == nullptr)
            return -2;
        veso_protocmd_action_fn act = r->overrideAction != nullptr ? r->overrideAction : r->defaultAction;
        EXPECT_NE(act, nullptr);
        return act == nullptr ? -2 : act(r, service(), msg);
    }
};

// Host-order words, as a decoder leaves them, with raw bytes after them.
inline Bytes words(std::initializer_list<uint32_t> ws, const std::string& raw = "")
{
    Bytes b;
    for (uint32_t w : ws) {
        const char* p = (const char*)&w;
        b.insert(b.end(), p, p + 4);
    }
    b.insert(b.end(), raw.begin(), raw.end());
    return b;
}

inline uint32_t bits(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

// A 32-byte zero-padded variable or drug name.
inline std::string name32(const std::string& n)
{
    std::string s = n;
    s.resize(32, '\0');
    return s;
}

} // namespace logactiontest
