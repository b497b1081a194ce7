// A log subscriber of the whole-program tests on a client connection: the
// data source it registers with the log engine (its identification block),
// its subscription to every log of one patient, and a log message as it
// arrives: {protocol header; identification block; time stamp; code;
// first and second reference; payload}, in network byte order.
#pragma once

#include "WireClient.h"

#include <bit>
#include <cstdint>
#include <string>

namespace logsubscriber {

using com_zir::RawMessage;

constexpr uint8_t kLog = 9;
constexpr uint8_t kLogControl = 0x60;
constexpr uint32_t kAll = 0x7FFFFFFF;
constexpr uint32_t kPhysiology = 0x01000001;
const std::string kIdentRest = std::string("e2e-src") + '\0'; // after {L; kind}
constexpr uint32_t kIdentLength = 8 + 8;                         // {L; kind} and kIdentRest

struct LogMessage {
    RawMessage m;
    uint32_t identLength() const { return m.getDoubleWord(12); }
    size_t stamp() const { return 12 + identLength(); }
    size_t core() const { return stamp() + 16; }
    uint32_t code() const { return m.getDoubleWord(core()); }
    uint32_t first() const { return m.getDoubleWord(core() + 4); }
    uint32_t second() const { return m.getDoubleWord(core() + 8); }
    uint32_t word(int i) const { return m.getDoubleWord(core() + 12 + 4 * (size_t)i); }
    float patientTime() const { return std::bit_cast<float>(m.getDoubleWord(stamp() + 12)); }
    bool control() const { return m.size() >= 2 && m.data()[1] == kLogControl; }
    bool whole() const { return m.size() >= 24 && m.size() >= core() + 12 && identLength() >= 8; }
};

// Registers the data source; the reference the log engine gave it, 0 when
// no reply came.
inline uint32_t registerDataSource(WireClient& client)
{
    if (!client.sendProtocol(kLog, kLogControl, 0x01, {0xFFFFFFFF, kIdentLength, 1}, kIdentRest))
        return 0;
    const RawMessage registered = client.receive(0x101);
    return registered.size() >= 16u ? registered.getDoubleWord(registered.size() - 4) : 0;
}

// Renews the source's lease (a client's source is dropped about 30 s after
// its last registration), its reply left to arrive among the logs.
inline bool renewDataSource(WireClient& client, uint32_t reference)
{
    return client.sendProtocol(kLog, kLogControl, 0x01, {reference, kIdentLength, 1}, kIdentRest);
}

// Subscribes the source to every log of the patient; the reply, empty when
// none came.
inline RawMessage subscribeLogs(WireClient& client, uint32_t reference, uint32_t patient)
{
    if (!client.sendProtocol(kLog, kLogControl, 0x03, {reference, patient, kAll}))
        return RawMessage();
    return client.receive(0x103);
}

} // namespace logsubscriber
