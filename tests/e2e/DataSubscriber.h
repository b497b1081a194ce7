// A client's patient-data subscriptions on a WireClient, for the
// whole-program tests: the subscribe request of one variable, what its
// reply granted, and the values the updates then carry. Every wait has a
// deadline.
#pragma once

#include "WireClient.h"

#include <bit>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>

namespace datasubscriber {

constexpr uint8_t kData = 2;
constexpr uint16_t kSubscribe = 0x06, kSubscribeReply = 0x106, kUpdate = 0x08;

// One subscription row {period, window, name[32]} after {patient, 1}.
inline bool subscribe(WireClient& client, uint32_t patient, const char* name)
{
    std::string bytes(32, '\0');
    std::memcpy(bytes.data(), name, std::strlen(name));
    return client.send(kData, kSubscribe, {patient, 1, 12000, 0}, bytes);
}

// The rows a subscribe reply holds, -1 for no reply.
inline int grantedRows(const com_zir::RawMessage& reply)
{
    return reply.size() < 20 ? -1 : (int)reply.getDoubleWord(16);
}

// The subscription id the reply grants, -1 when the reply holds no row.
inline int32_t grantedId(const com_zir::RawMessage& reply, uint32_t patient)
{
    if (reply.size() < 20 + 48 || reply.getDoubleWord(12) != patient || reply.getDoubleWord(16) == 0)
        return -1;
    return (int32_t)reply.getDoubleWord(20);
}

// Subscribes the variable every half second until a reply grants it; the
// id, or -1 when a subscribe went unanswered (unanswered set) or none was
// granted in time. answered counts the replies.
inline int32_t subscribeUntilGranted(WireClient& client, uint32_t patient, const char* name, double seconds,
                                     int* answered, bool* unanswered)
{
    *answered = 0;
    *unanswered = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (!subscribe(client, patient, name))
            return -1;
        const com_zir::RawMessage reply = client.receive(kSubscribeReply, seconds);
        if (grantedRows(reply) < 0) {
            *unanswered = true;
            return -1;
        }
        ++*answered;
        const int32_t id = grantedId(reply, patient);
        if (id != -1)
            return id;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return -1;
}

// Waits for an update of the patient with a row for the id whose value
// passes; the value, or NaN when none came in time.
inline float valueOf(WireClient& client, uint32_t patient, int32_t id, const std::function<bool(float)>& passes,
                     double seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        const com_zir::RawMessage m = client.receive(kUpdate, 2);
        if (m.size() < 24 || m.getDoubleWord(12) != patient)
            continue;
        const uint32_t rows = m.getDoubleWord(20);
        for (uint32_t i = 0; i < rows && 24 + 8 * (i + 1) <= m.size(); i++)
            if ((int32_t)m.getDoubleWord(24 + 8 * i) == id) {
                const float v = std::bit_cast<float>(m.getDoubleWord(28 + 8 * i));
                if (passes(v))
                    return v;
            }
    }
    return std::numeric_limits<float>::quiet_NaN();
}

} // namespace datasubscriber
