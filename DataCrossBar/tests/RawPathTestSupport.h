// Helpers of the tests that speak to stand-alone paths: a listening path on
// a free loopback port whose task adopts each accepted board connection as
// a started stand-alone path linked to a tunnel of its own, the way a
// component's board agent does, and frames as a board writes them.
#pragma once

#include "PhyTestSupport.h"
#include "VESORawCommunicationPath.h"

#include <gtest/gtest.h>

#include <memory>

namespace rawpathtest {

using namespace phytest;

inline int32_t stateOf(commu_path* p)
{
    return std::atomic_ref<int32_t>(p->state).load();
}

inline uint8_t runningOf(commu_path* p)
{
    return std::atomic_ref<uint8_t>(p->running).load();
}

inline WireFrame dataFrame(uint32_t mode, Bytes payload)
{
    WireFrame f;
    f.mode = mode;
    f.payload = std::move(payload);
    return f;
}

// A raw flow-control frame, checked to be written within its 52 bytes.
inline Bytes rawFlow(int (*generate)(vesocompathtxrxarg*, int32_t*), int32_t id)
{
    Bytes buffer(64, 0xEE);
    vesocompathtxrxarg arg = {nullptr, (char*)buffer.data(), (int32_t)buffer.size()};
    const int n = generate(&arg, &id);
    EXPECT_EQ(n, VESO_RAW_FLOW_FRAME_SIZE);
    EXPECT_EQ(arg.length, VESO_RAW_FLOW_FRAME_SIZE);
    EXPECT_EQ(buffer[VESO_RAW_FLOW_FRAME_SIZE], 0xEE);
    buffer.resize(n > 0 ? (size_t)n : 0);
    return buffer;
}

// A stand-alone path of a component's side: its record and the tunnel it is
// linked to for both directions, as a board agent links it.
struct Board {
    commu_path path;
    veso_data_tunnel* tunnel = nullptr;
    bool ended = false;

    // Stop, close and destroy, as the component's side does when it is done.
    void end()
    {
        if (ended)
            return;
        ended = true;
        EXPECT_EQ(stopRawCommunicationPath(&path, nullptr), 0);
        EXPECT_EQ(closeRawCommunicationPath(&path, nullptr), 0);
        EXPECT_EQ(destroyRawCommunicationPath(&path), 0);
        destroyCommunicationDataTunnel(tunnel);
        std::free(tunnel);
    }
    ~Board() { end(); }
};

// A listening path on a free loopback port whose task adopts every accepted
// socket as a stand-alone path, links it to a tunnel of its own and (unless
// told otherwise) starts it.
class StandalonePaths : public testing::Test {
protected:
    void SetUp() override
    {
        current = this;
        port = freePort();
        uint32_t address = kLoopback;
        ASSERT_EQ(setupTCPServerCommunicationPath(&listening, &address, port), 0);
        EXPECT_EQ(listening.identity.role, VESO_TCP_SERVER);
        EXPECT_EQ(listening.identity.localPort, port);
        pair = {&listening, adopt};
        ASSERT_EQ(createVESOThread(&listener, runTCPServerCommunicationDaemon, &pair), 0);
        ASSERT_TRUE(waitUntil([&] { return stateOf(&listening) == VESO_PATH_OPEN; }));
        // Counted once a thread has been created: the thread sanitizer adds
        // a thread of its own with the first.
        afterListener = threadsOfProcess();
    }

    void TearDown() override
    {
        stopListening();
        boards.clear();
        EXPECT_TRUE(waitUntil([&] { return threadsOfProcess() == afterListener - 1; }));
        current = nullptr;
    }

    void stopListening()
    {
        if (listener == 0)
            return;
        EXPECT_EQ(stopRawCommunicationPath(&listening, nullptr), 0);
        EXPECT_EQ(joinVESOThread(listener, nullptr), 0);
        listener = 0;
        EXPECT_EQ(closeRawCommunicationPath(&listening, nullptr), 0);
        EXPECT_EQ(destroyRawCommunicationPath(&listening), 0);
    }

    // The path of the next connection the listening thread accepted.
    Board* nextBoard(double seconds = 5.0)
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!accepted.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return taken < boards.size(); }))
            return nullptr;
        return boards[taken++].get();
    }

    // The next frame the board's path delivered, or empty at the deadline.
    static Bytes take(Board* b, double seconds = 5.0)
    {
        Bytes buffer(VESOPHY_BUFFER_SIZE);
        const Clock::time_point start = Clock::now();
        while (secondsSince(start) < seconds) {
            vesocompathtxrxarg arg = {nullptr, (char*)buffer.data(), (int32_t)buffer.size()};
            const int n = b->tunnel->send(b->tunnel, 0, &arg);
            if (n > 0) {
                buffer.resize((size_t)n);
                return buffer;
            }
        }
        return {};
    }

    // Queues bytes for the board's path to send.
    static void put(Board* b, const Bytes& bytes)
    {
        vesocompathtxrxarg arg = {nullptr, (char*)bytes.data(), (int32_t)bytes.size()};
        ASSERT_EQ(b->tunnel->receive(b->tunnel, 1, &arg), (int)bytes.size());
    }

    bool startAdopted = true;
    commu_path listening;
    uint16_t port = 0;
    int afterListener = 0; // the threads of the process with the listening thread

private:
    // The calling order of a board connection: init, adopt, link, start.
    static int adopt(commu_path* from, int socket, void*)
    {
        StandalonePaths* self = current;
        EXPECT_EQ(from, &self->listening);
        auto b = std::make_unique<Board>();
        // Takes time out every 200 ms, so that a test can wait with a deadline.
        veso_data_tunnel_initarg arg = {10240, 10240, 32, 32, 2, VESO_TUNNEL_WAIT_TIMED, 200000, 0};
        b->tunnel = createCommunicationDataTunnel(&arg);
        vesocompathinitarg init = {VESO_PATH_TCP, VESO_TCP_CLIENT, 0};
        EXPECT_EQ(initRawCommunicationPath(&b->path, &init), 0);
        std::atomic_ref<int32_t>(b->path.state).store(VESO_PATH_OPEN);
        EXPECT_EQ(setupPathIPInfo(&b->path.identity, socket), 0);
        vesocompathrawlinkarg link = {b->tunnel, b->tunnel, 0};
        EXPECT_EQ(linkRawCommunicationPath(&b->path, &link), 0);
        if (self->startAdopted) {
            EXPECT_EQ(startRawCommunicationPath(&b->path, nullptr), 0);
        }
        std::lock_guard<std::mutex> lock(self->mutex);
        self->boards.push_back(std::move(b));
        self->accepted.notify_all();
        return 0;
    }

    static inline StandalonePaths* current = nullptr;
    pthread_t listener = 0;
    vesotcpserverpair pair;
    std::mutex mutex;
    std::condition_variable accepted;
    std::vector<std::unique_ptr<Board>> boards;
    size_t taken = 0;
};

class UnstartedPaths : public StandalonePaths {
protected:
    void SetUp() override
    {
        startAdopted = false;
        StandalonePaths::SetUp();
    }
};

} // namespace rawpathtest
