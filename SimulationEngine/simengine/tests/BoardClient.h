// A manikin board as the tests play it: a TCP client on loopback that
// writes simulation-protocol messages in cross-bar frames and keeps, with
// the time it arrived, every message the engine sends it, decoded through
// a board's own simulation tree.
#pragma once

#include "PhyTestSupport.h"
#include "SimTestSupport.h"
#include "VESOCommunicationPath.h"
#include "VESOSESimProtoAction.h"
#include "VESOSimDataMessages.h"
#include "VESOSimulationProtocol.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace boardtest {

using namespace phytest;

// One message from the engine: its command and its payload in host order.
struct BoardMessage {
    Clock::time_point at;
    uint8_t subProtocol = 0;
    int16_t command = 0;
    std::vector<char> payload;

    int32_t word(size_t i) const
    {
        int32_t w = 0;
        if (payload.size() >= 4 * (i + 1))
            std::memcpy(&w, payload.data() + 4 * i, 4);
        return w;
    }
};

// An update's rows {id, scale, raw value word}.
struct UpdateRow {
    int32_t id;
    int32_t scale;
    int32_t value;
    float asFloat() const
    {
        float f;
        std::memcpy(&f, &value, 4);
        return f;
    }
    bool operator==(const UpdateRow& o) const { return id == o.id && scale == o.scale && value == o.value; }
};

inline std::vector<UpdateRow> updateRows(const BoardMessage& m)
{
    std::vector<UpdateRow> rows;
    const int32_t count = m.word(2);
    for (int32_t i = 0; i < count && m.payload.size() >= (size_t)(12 + 12 * (i + 1)); i++)
        rows.push_back({m.word(3 + 3 * i), m.word(4 + 3 * i), m.word(5 + 3 * i)});
    return rows;
}

class BoardClient {
public:
    // A board asks for the version as soon as it is connected, as most
    // boards do, unless it is a quiet one. A board the server refuses may
    // find its connection closed before the request goes, which is not the
    // board's fault: that write is not checked.
    explicit BoardClient(uint16_t port, bool asksVersion = true, uint32_t source = phytest::kLoopback)
        : peer(port, source)
    {
        reader = std::thread([this] { readFrames(); });
        if (!asksVersion)
            return;
        Bytes payload;
        appendHostWord(payload, 0);
        appendHostWord(payload, 0);
        std::vector<char> m = simMessage(&tree.root, VESO_SIM_SUBPROTOCOL_DATA, VESO_SIM_CMD_VERSION, payload,
                                         (int)payload.size(), 0);
        m.resize(m.size() + DATAXBAR_PHY_HEADER_SIZE);
        const int n = msgAttachPhyHeader(m.data(), (int)m.size(), (int)m.size() - DATAXBAR_PHY_HEADER_SIZE, 0);
        if (n > 0)
            (void)!::send(peer.fd, m.data(), (size_t)n, MSG_NOSIGNAL);
    }
    ~BoardClient() { leave(); }
    BoardClient(const BoardClient&) = delete;
    BoardClient& operator=(const BoardClient&) = delete;

    // Writes the message the builder makes (mode 0) in a data frame.
    template <typename Build>
    void send(Build build, int mode = 0)
    {
        char buffer[VESOPHY_BUFFER_SIZE];
        int size = (int)sizeof(buffer) - DATAXBAR_PHY_HEADER_SIZE;
        int used = mode;
        const int total = build(&tree.root, &used, buffer, &size);
        ASSERT_GT(total, 0);
        sendRaw(buffer, total, used);
    }
    // A payload of host-order words as data command code.
    void sendWords(int16_t code, const std::vector<int32_t>& words)
    {
        Bytes payload;
        for (int32_t w : words)
            appendHostWord(payload, (uint32_t)w);
        sendPayload(code, payload, (int)payload.size());
    }
    // A payload whose first wordBytes are host-order words.
    void sendPayload(int16_t code, const Bytes& payload, int wordBytes)
    {
        std::vector<char> m = simMessage(&tree.root, VESO_SIM_SUBPROTOCOL_DATA, code, payload, wordBytes, 0);
        sendRaw(m.data(), (int)m.size(), 0);
    }
    void sendRaw(const char* message, int length, int mode)
    {
        std::vector<char> frame(message, message + length);
        frame.resize((size_t)length + DATAXBAR_PHY_HEADER_SIZE);
        const int n = msgAttachPhyHeader(frame.data(), (int)frame.size(), length, mode);
        ASSERT_GT(n, 0);
        peer.write(Bytes(frame.begin(), frame.begin() + n));
    }

    // The first message after from (an index into what arrived) that
    // matches, waiting up to the deadline; its index in *index.
    bool next(const std::function<bool(const BoardMessage&)>& match, BoardMessage* out, size_t from = 0,
              double seconds = 5.0, size_t* index = nullptr)
    {
        std::unique_lock<std::mutex> lock(mutex);
        size_t at = from;
        const bool found = arrived.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
            for (; at < messages.size(); at++)
                if (match(messages[at]))
                    return true;
            return false;
        });
        if (found) {
            *out = messages[at];
            if (index != nullptr)
                *index = at;
        }
        return found;
    }
    bool nextCommand(int16_t command, BoardMessage* out, size_t from = 0, double seconds = 5.0)
    {
        return next([&](const BoardMessage& m) { return m.command == command; }, out, from, seconds);
    }
    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return messages.size();
    }
    bool closedByServer()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(5), [&] { return ended; });
    }
    void leave()
    {
        stopping = true;
        if (reader.joinable())
            reader.join();
        peer.shut();
    }

    SimBoardTree tree;

private:
    void readFrames()
    {
        while (!stopping) {
            Bytes header = peer.read(DATAXBAR_PHY_HEADER_SIZE, 0.2);
            if (header.empty()) {
                pollfd p = {peer.fd, POLLIN, 0};
                if (poll(&p, 1, 0) > 0) {
                    uint8_t byte;
                    if (recv(peer.fd, &byte, 1, MSG_PEEK) <= 0)
                        break;
                }
                continue;
            }
            if (header.size() < (size_t)DATAXBAR_PHY_HEADER_SIZE)
                break;
            const uint32_t total = msgGetBigEndian32((const char*)header.data());
            if (total < (uint32_t)DATAXBAR_PHY_HEADER_SIZE || total > 2 * VESOPHY_BUFFER_SIZE)
                break;
            Bytes rest = peer.read(total - DATAXBAR_PHY_HEADER_SIZE);
            if (rest.size() != total - DATAXBAR_PHY_HEADER_SIZE)
                break;
            header.insert(header.end(), rest.begin(), rest.end());
            keep(header);
        }
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
        arrived.notify_all();
    }

    void keep(Bytes frame)
    {
        int mode = -1;
        const int length = msgDetachPhyHeader((char*)frame.data(), (int)frame.size(), (int)frame.size(), &mode);
        if (length < VESO_SIM_HEADER_SIZE)
            return;
        BoardMessage m;
        m.at = Clock::now();
        m.subProtocol = frame[1];
        m.command = (int16_t)((frame[10] << 8) | frame[11]);
        std::vector<char> buffer(frame.begin(), frame.begin() + length);
        buffer.resize(VESO_PROTOCOL_MESSAGE_BUFFER);
        proto_msg_txrxarg arg{};
        arg.buffer = buffer.data();
        arg.length = length;
        translateProtocolAgent(&tree.root, &arg, mode);
        m.payload.assign(arg.buffer, arg.buffer + std::max(arg.length, 0));
        std::lock_guard<std::mutex> lock(mutex);
        messages.push_back(std::move(m));
        arrived.notify_all();
    }

    Peer peer;
    std::thread reader;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<BoardMessage> messages;
    bool ended = false;
};

// ---- a board's data requests ----

inline sim_subscribe_row subscribeRow(int period, int check, int scale, const char* name)
{
    return namedRow(sim_subscribe_row{period, check, scale, {}}, nameField(name));
}

inline sim_publish_row publishRow(int period, int scale, const char* name)
{
    return namedRow(sim_publish_row{period, scale, {}}, nameField(name));
}

// The rows of the next reply after from, decoded; empty when none came
// in time. The reply carries the reference of the request.
template <typename Reply>
std::vector<Reply> repliesOf(BoardClient& b, int16_t command, size_t from, int reference, double seconds,
                             int (*convert)(const char*, int32_t, se_msgconv_subsim*))
{
    BoardMessage m;
    if (!b.nextCommand(command, &m, from, seconds))
        return {};
    RowList<Reply> list;
    se_msgconv_subsim record = {0, &list.array};
    EXPECT_EQ(convert(m.payload.data(), (int32_t)m.payload.size(), &record), 0);
    EXPECT_EQ(record.id, reference);
    std::vector<Reply> out;
    for (int i = 0; i < list.size(); i++)
        out.push_back(list.at(i));
    return out;
}

// A subscribe request under the reference; the reply's rows.
inline std::vector<se_msgconv_subsim_reply> subscribeRequest(BoardClient& b, int reference,
                                                             const std::vector<sim_subscribe_row>& rows,
                                                             double seconds)
{
    RowList<sim_subscribe_row> list(rows);
    const sim_sub_sim_arg arg = {reference, &list.array};
    const size_t before = b.count();
    b.send([&](veso_protocol_agent* root, int* mode, char* buffer, int* size) {
        return m_g_subscribe_simulator(root, mode, &arg, buffer, size);
    });
    return repliesOf<se_msgconv_subsim_reply>(b, VESO_SIM_CMD_SUBSCRIBE_REPLY, before, reference, seconds,
                                              coreconvSubscribeSimulatorReply);
}

// A publish request under the reference; the reply's rows.
inline std::vector<se_msgconv_pubsim_reply> publishRequest(BoardClient& b, int reference,
                                                           const std::vector<sim_publish_row>& rows, double seconds)
{
    RowList<sim_publish_row> list(rows);
    const sim_sub_sim_arg arg = {reference, &list.array};
    const size_t before = b.count();
    b.send([&](veso_protocol_agent* root, int* mode, char* buffer, int* size) {
        return m_g_publish_simulator(root, mode, &arg, buffer, size);
    });
    return repliesOf<se_msgconv_pubsim_reply>(b, VESO_SIM_CMD_PUBLISH_REPLY, before, reference, seconds,
                                              coreconvPublishSimulatorReply);
}

// An update of published values {id, scale, raw value word}; no reply.
inline void updateRequest(BoardClient& b, int reference, const std::vector<sim_update_entry>& values)
{
    RowList<sim_update_entry> list(values);
    const sim_upt_sim_arg arg = {reference, 0, &list.array};
    b.send([&](veso_protocol_agent* root, int* mode, char* buffer, int* size) {
        return m_g_update_simulator(root, mode, &arg, buffer, size);
    });
}

} // namespace boardtest
