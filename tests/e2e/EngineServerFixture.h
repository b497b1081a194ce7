// The real Pelorin as its boards and instructor applications meet it, for
// the whole-program tests of the simulation engine: the server in a
// private network namespace of its own with the test run's PostgreSQL,
// its client and hardware-board ports, and an instructor's steps on the
// seeded scenario.
#pragma once

#include "BoardClient.h"
#include "GroupMember.h"
#include "RunningServer.h"
#include "WireClient.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace engineserver {

using namespace boardtest;
using com_zir::RawMessage;

constexpr uint16_t kClientPort = 55557;
constexpr uint16_t kBoardPort = 55580;       // port base + 80
constexpr uint16_t kCrossBarGroupPort = 55558; // the cross bars' signalling daemons
constexpr uint32_t kServer = 0x00010000;     // core service 1
constexpr uint32_t kSeeded = kServer | 1;    // the demo scenario of db/seed
constexpr uint8_t kControl = 1;
constexpr uint8_t kData = 2;

inline bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Whether an update after from holds a row for id that matches, within
// the time given.
inline bool rowArrives(BoardClient& board, int32_t id, const std::function<bool(const UpdateRow&)>& match, size_t from,
                       double seconds)
{
    BoardMessage m;
    return board.next(
        [&](const BoardMessage& x) {
            if (x.command != VESO_SIM_CMD_UPDATE)
                return false;
            for (const UpdateRow& r : updateRows(x))
                if (r.id == id && match(r))
                    return true;
            return false;
        },
        &m, from, seconds);
}

// The sockets process pid holds open (shut down or not); -1 when its
// descriptors cannot be read.
inline int openSockets(pid_t pid)
{
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(fds.c_str());
    if (dir == nullptr)
        return -1;
    int sockets = 0;
    for (dirent* e = readdir(dir); e != nullptr; e = readdir(dir)) {
        char target[64] = {};
        if (readlink((fds + "/" + e->d_name).c_str(), target, sizeof(target) - 1) > 0 &&
            std::string(target).rfind("socket:[", 0) == 0)
            sockets++;
    }
    closedir(dir);
    return sockets;
}

struct EngineServer : ServerNetwork {
    void TearDown() override { server.stop(); }

    void start(std::vector<std::string> args)
    {
        args.insert(args.begin(), "-nocolour");
        ASSERT_TRUE(server.start(cluster, "127.0.0.1", args)) << server.output();
    }

    // Opens the seeded scenario through an application client: the
    // patient's id, 0 when the reply did not come.
    uint32_t openSeeded(WireClient& client)
    {
        std::string error;
        EXPECT_TRUE(client.connect("127.0.0.1", kClientPort, error)) << error;
        EXPECT_GE(client.requestFlow().size(), 5u) << server.output();
        client.send(kData, 0x02, {0x77, kSeeded});
        const RawMessage opened = client.receive(0x102);
        return opened.size() == 28u ? opened.getDoubleWord(20) : 0;
    }

    // Opens and starts the seeded scenario: the patient's id, 0 when a
    // reply did not come.
    uint32_t openAndStart(WireClient& client)
    {
        const uint32_t patient = openSeeded(client);
        if (patient == 0)
            return 0;
        client.send(kData, 0x03, {patient});
        const RawMessage started = client.receive(0x103);
        return started.size() == 20u && started.getDoubleWord(16) == 1u ? patient : 0;
    }

    // The local simulator list as the client port answers it.
    RawMessage simulatorList(WireClient& client)
    {
        client.send(kControl, 0x03, {});
        return client.receive(0x04);
    }

    // True once the server logs its board daemon listening on every
    // address, within the time given. (Not probed by connecting: a probe
    // would be a board of its own.)
    bool boardDaemonListening(double seconds = 20)
    {
        return waitUntil([&] { return has(server.output(), "TCP server bound to 0.0.0.0:55580\n"); }, seconds);
    }

    PelorinServer server;
};

} // namespace engineserver
