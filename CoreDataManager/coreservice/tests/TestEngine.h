// An engine for the gateway tests: its own tunnel and a thread that reads
// what its gateway queues for it (direction 0), keeps each message and may
// answer it. Messages it sends are inter-service messages in network order
// put into direction 1, as an engine's own end writes them.
#pragma once

#include "CaptureLog.h"
#include "VESOCoreServiceRegistration.h"
#include "VESOInterServiceProtocol.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace coreservicetest {

using Message = std::vector<char>;

inline void putBig32(Message& m, size_t at, int32_t v)
{
    const uint32_t n = htonl((uint32_t)v);
    std::memcpy(m.data() + at, &n, 4);
}

inline void putBig16(Message& m, size_t at, int16_t v)
{
    const uint16_t n = htons((uint16_t)v);
    std::memcpy(m.data() + at, &n, 2);
}

inline int32_t big32(const Message& m, size_t at)
{
    uint32_t n;
    std::memcpy(&n, m.data() + at, 4);
    return (int32_t)ntohl(n);
}

inline int16_t big16(const Message& m, size_t at)
{
    uint16_t n;
    std::memcpy(&n, m.data() + at, 2);
    return (int16_t)ntohs(n);
}

// {protocol, sub-protocol, 0x7FFF, total, 0, 0x7F, command} and the
// payload, in network order: a 12-byte-header message as a client or an
// engine writes it.
inline Message protocolMessage(uint8_t protocol, uint8_t subProtocol, int16_t command, const Message& payload)
{
    Message m(12 + payload.size());
    m[0] = (char)protocol;
    m[1] = (char)subProtocol;
    putBig16(m, 2, 0x7FFF);
    putBig32(m, 4, (int32_t)m.size());
    m[8] = 0;
    m[9] = (char)0x7F;
    putBig16(m, 10, command);
    std::memcpy(m.data() + 12, payload.data(), payload.size());
    return m;
}

// The same message wrapped as an engine sends it: the 32-byte inter-service
// header with the address, then the message without its protocol byte and
// total.
inline Message engineMessage(uint8_t protocol, uint8_t subProtocol, int16_t command, const Message& payload,
                             const interservice_msgaddr& a)
{
    const Message inner = protocolMessage(protocol, subProtocol, command, payload);
    Message m(32 + inner.size() - 4);
    m[0] = 8;
    m[1] = (char)protocol;
    putBig16(m, 2, 0x7FFF);
    putBig32(m, 4, (int32_t)m.size());
    const int32_t words[6] = {a.src_service, a.src_link, a.src_token, a.dst_service, a.dst_link, a.dst_token};
    for (int i = 0; i < 6; i++)
        putBig32(m, 8 + 4 * i, words[i]);
    m[32] = 0;
    m[33] = (char)subProtocol;
    putBig16(m, 34, 0x7FFF);
    std::memcpy(m.data() + 36, inner.data() + 8, inner.size() - 8);
    return m;
}

inline interservice_msgaddr unsetAddress()
{
    return {-1, -1, -1, -1, -1, -1};
}

struct TestEngine {
    veso_data_tunnel tunnel{};
    std::thread thread;
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Message> received;
    std::function<void(TestEngine&, const Message&)> answer;
    bool running = true;

    TestEngine()
    {
        veso_data_tunnel_initarg arg{};
        arg.directionMode = VESO_TUNNEL_BOTH_DIRECTIONS;
        arg.blockingKind = VESO_TUNNEL_WAIT_TIMED;
        arg.timeout = 100000;
        EXPECT_EQ(initCommunicationDataTunnel(&tunnel, &arg), 0);
    }
    ~TestEngine()
    {
        stop();
        destroyCommunicationDataTunnel(&tunnel);
    }

    void start()
    {
        thread = std::thread([this] {
            char buffer[VESO_PROTOCOL_MESSAGE_BUFFER];
            for (;;) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (!running)
                        return;
                }
                vesocompathtxrxarg arg = {nullptr, buffer, (int32_t)sizeof(buffer)};
                const int n = tunnel.send(&tunnel, 0, &arg);
                if (n <= 0)
                    continue;
                Message m(buffer, buffer + n);
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    received.push_back(m);
                }
                arrived.notify_all();
                if (answer)
                    answer(*this, m);
            }
        });
    }
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            running = false;
        }
        if (thread.joinable())
            thread.join();
    }

    // Queues a message for the gateway's receive thread.
    void send(const Message& m)
    {
        Message copy = m;
        vesocompathtxrxarg arg = {nullptr, copy.data(), (int32_t)copy.size()};
        EXPECT_EQ(tunnel.receive(&tunnel, 1, &arg), (int)copy.size());
    }

    // Waits at most 5 s for the count-th message.
    bool waitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(5), [&] { return received.size() >= count; });
    }
    Message at(size_t i)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return received.at(i);
    }
    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return received.size();
    }
};

// A registration record of an engine on the test engine's tunnel.
struct EngineRecord {
    veso_engine_reg_arg arg{};
    varray subProtocols{};
    EngineRecord(int engineId, uint8_t protocol, uint8_t eventProtocol, veso_data_tunnel* tunnel,
                 std::vector<uint8_t> extra, const char* name)
    {
        initVESOArray(&subProtocols, 4, 4, 1);
        for (uint8_t id : extra)
            subProtocols.add(&subProtocols, -1, &id);
        arg.engineId = engineId;
        arg.protocol = protocol;
        arg.eventProtocol = eventProtocol;
        arg.tunnel = tunnel;
        arg.subProtocols = &subProtocols;
        std::strncpy(arg.info.name, name, sizeof(arg.info.name) - 1);
    }
    ~EngineRecord() { deleteVESOArray(&subProtocols); }
};

} // namespace coreservicetest
