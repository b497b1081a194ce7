// The real Pelorin's simulation engine as boards and instructor
// applications meet it, each test in a private network namespace of its
// own: the engine's start-up lines and the log engine's after them, its
// simulator in the simulator list, a server run with -noefield serving a
// client as ever, a board on the hardware-board port (reset stream,
// version, the values it subscribed once a client has started the seeded
// scenario, its connection closed once it goes), the connect event an
// instructor gets, the board daemon's advertised address in the cross
// bar's self-claims, and which hardware-board settings end start-up and
// which do not, and what silent connections to the board port and bad
// frames on the client port do to the boards and the log.
#include "EngineServerFixture.h"

#include "VESODataXBarNetwork.h"
#include "VESOPhy.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace engineserver;

// ---- the start-up lines and the simulator list ----

TEST_F(EngineServer, StartsTheEnginesBeforeTheServerRunsAndListsItsSimulatorFollowingThePatient)
{
    start({"-csname", "Ward Seven"});
    const std::string out = server.output();
    const size_t initialised = out.find("Simulation Engine Control Initialized Successfully\n");
    const size_t started = out.find("Simulation Engine Control Started Successfully setype = 8\n");
    const size_t running = out.find(kPelorinRunning);
    ASSERT_NE(initialised, std::string::npos) << out;
    ASSERT_NE(started, std::string::npos) << out;
    EXPECT_LT(out.find("Simulator Type                         : Brevian\n"), initialised);
    EXPECT_LT(initialised, started);
    EXPECT_LT(started, running);
    EXPECT_FALSE(has(out, "Simulation engine not started")) << out;
    // The log engine comes up after the simulation engine: its generator,
    // then its patient manager.
    const size_t generator = out.find("Starting the log generator...\n");
    const size_t logPatients = out.find("Starting Log Engine Patient Manager\n");
    ASSERT_NE(generator, std::string::npos) << out;
    ASSERT_NE(logPatients, std::string::npos) << out;
    EXPECT_LT(started, generator);
    EXPECT_LT(generator, logPatients);
    EXPECT_LT(logPatients, running);
    EXPECT_FALSE(has(out, "Failed to start the log engine")) << out;

    WireClient client;
    std::string error;
    ASSERT_TRUE(client.connect("127.0.0.1", kClientPort, error)) << error;
    ASSERT_GE(client.requestFlow().size(), 5u) << server.output();
    RawMessage list = simulatorList(client);
    ASSERT_EQ(list.size(), 16u + 144u) << server.output();
    EXPECT_EQ(list.getDoubleWord(12), 1u);
    EXPECT_EQ(list.getDoubleWord(16), kServer);     // the engine's simulator is the server's
    EXPECT_EQ(list.getDoubleWord(20), 0x7FFFFFFFu); // no patient
    EXPECT_EQ(list.getDoubleWord(24), 0u);          // registered
    EXPECT_EQ(std::string((const char*)list.data() + 32), "Ward Seven");
    client.close();

    WireClient instructor;
    const uint32_t patient = openAndStart(instructor);
    ASSERT_NE(patient, 0u) << server.output();
    list = simulatorList(instructor);
    ASSERT_EQ(list.size(), 16u + 144u);
    EXPECT_EQ(list.getDoubleWord(20), patient);
    EXPECT_EQ(list.getDoubleWord(24), 0x11u); // attached

    instructor.send(kData, 0x0E, {patient}); // stop, answered by an event only
    EXPECT_TRUE(waitUntil(
        [&] {
            list = simulatorList(instructor);
            return list.size() == 16u + 144u && list.getDoubleWord(24) == 0x19u;
        },
        20))
        << server.output();
    EXPECT_EQ(list.getDoubleWord(20), 0x7FFFFFFFu);
    EXPECT_EQ(list.getDoubleWord(24), 0x19u); // free
}

// -noefield only silences the pulse-detection report: the engine still
// starts and attaches, and the rest of the server serves a client as ever.
TEST_F(EngineServer, WithNoEFieldTheEngineStillRunsAndAClientOpensAndStartsTheSeededScenario)
{
    start({"-noefield", "-csname", "Ward Nine"}); // the option takes no value
    const std::string out = server.output();
    EXPECT_TRUE(has(out, "Simulation Engine Control Started Successfully setype = 8\n")) << out;
    EXPECT_FALSE(has(out, "Failed to start Simulation engine")) << out;

    WireClient client;
    std::string error;
    ASSERT_TRUE(client.connect("127.0.0.1", kClientPort, error)) << error;
    ASSERT_GE(client.requestFlow().size(), 5u) << server.output();
    client.send(kControl, 0x01, {});
    RawMessage patients = client.receive(0x02);
    ASSERT_EQ(patients.size(), 16u) << server.output(); // none open yet
    client.close();

    WireClient instructor;
    const uint32_t patient = openAndStart(instructor);
    ASSERT_NE(patient, 0u) << server.output();
    instructor.send(kControl, 0x01, {});
    patients = instructor.receive(0x02);
    ASSERT_EQ(patients.size(), 16u + 144u) << server.output();
    EXPECT_EQ(patients.getDoubleWord(16), patient);
    EXPECT_EQ(patients.getDoubleWord(20), kSeeded);
    EXPECT_EQ(patients.getDoubleWord(24), 5u); // started
    EXPECT_EQ(std::string((const char*)patients.data() + 32), "Demo Adult");
    RawMessage simulators = simulatorList(instructor);
    ASSERT_EQ(simulators.size(), 16u + 144u) << server.output();
    EXPECT_EQ(simulators.getDoubleWord(20), patient);
    EXPECT_EQ(simulators.getDoubleWord(24), 0x11u); // the engine attached
    EXPECT_EQ(std::string((const char*)simulators.data() + 32), "Ward Nine");
}

// ---- a board on the hardware-board port ----

TEST_F(EngineServer, ABoardGetsTheResetStreamTheVersionAndOnceTheScenarioRunsItsValues)
{
    start({});
    ASSERT_TRUE(boardDaemonListening()) << server.output();
    BoardClient board(kBoardPort);
    BoardMessage reset;
    ASSERT_TRUE(board.nextCommand(VESO_SIM_CMD_UPDATE, &reset)) << server.output();
    EXPECT_EQ(updateRows(reset), (std::vector<UpdateRow>{{0, 1, 1}})); // no patient: reset
    // A board addresses the engine by the core service's id.
    const int reference = (int)kServer;
    EXPECT_EQ(reset.word(0), reference);

    size_t from = board.count();
    board.sendWords(VESO_SIM_CMD_VERSION, {0, 0});
    BoardMessage version;
    ASSERT_TRUE(board.nextCommand(VESO_SIM_CMD_VERSION_REPLY, &version, from));
    EXPECT_EQ(version.word(0), reference);
    EXPECT_STREQ(version.payload.data() + 4, "5.1.8");

    const auto granted = subscribeRequest(board, reference, {subscribeRow(0, 0, 0, "SBP")}, 5.0);
    ASSERT_EQ(granted.size(), 1u) << server.output();
    const int32_t handle = granted[0].handle;

    WireClient instructor;
    ASSERT_NE(openAndStart(instructor), 0u) << server.output();
    // The engine attaches: the reset row turns 0 and the patient's systolic
    // pressure arrives.
    from = board.count();
    BoardMessage update;
    ASSERT_TRUE(board.next(
        [&](const BoardMessage& m) {
            if (m.command != VESO_SIM_CMD_UPDATE)
                return false;
            for (const UpdateRow& r : updateRows(m))
                if (r.id == handle && r.asFloat() > 0)
                    return true;
            return false;
        },
        &update, from, 20.0))
        << server.output();
    EXPECT_EQ(updateRows(update).front(), (UpdateRow{0, 1, 0}));
}

// The engine reports its connect to the instructor who started the
// patient: simulation event 0x0A {reference, patient, connected 1}, the
// reference being the core service's id as the boards know it.
TEST_F(EngineServer, TheConnectEventToTheInstructorCarriesTheCoreServicesIdAsReference)
{
    start({});
    WireClient instructor;
    const uint32_t patient = openSeeded(instructor);
    ASSERT_NE(patient, 0u) << server.output();
    instructor.send(kData, 0x03, {patient});
    const RawMessage event = instructor.receiveProtocol(4, 20);
    ASSERT_EQ(event.size(), 24u) << server.output();
    EXPECT_EQ(event.data()[1], 3); // the event sub-protocol
    EXPECT_EQ(event.getWord(10), 0x0Au);
    EXPECT_EQ(event.getDoubleWord(12), kServer);
    EXPECT_EQ(event.getDoubleWord(16), patient);
    EXPECT_EQ(event.getDoubleWord(20), 1u);
}

// An idle server holds a socket more while a board is connected, and
// closes it once the board goes, with no other board coming.
TEST_F(EngineServer, ABoardsConnectionIsClosedOnceTheBoardGoes)
{
    start({});
    ASSERT_TRUE(boardDaemonListening()) << server.output();
    const pid_t pid = server.child.pid();
    const int idle = openSockets(pid);
    ASSERT_GT(idle, 0);
    auto board = std::make_unique<BoardClient>(kBoardPort);
    BoardMessage reset;
    ASSERT_TRUE(board->nextCommand(VESO_SIM_CMD_UPDATE, &reset)) << server.output();
    EXPECT_TRUE(waitUntil([&] { return openSockets(pid) == idle + 1; }, 10)) << openSockets(pid) << " of " << idle;
    board.reset();
    EXPECT_TRUE(waitUntil([&] { return openSockets(pid) == idle; }, 20))
        << openSockets(pid) << " of " << idle << "\n" << server.output();
}

// ---- connections that hold what others need ----

// A TCP connection to a port of the server on loopback; -1 when refused.
int connectTo(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, (sockaddr*)&at, sizeof(at)) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

// A board gets the reply to the version it asks for on connecting: served.
bool boardServed(double seconds)
{
    BoardClient board(kBoardPort);
    BoardMessage version;
    return board.nextCommand(VESO_SIM_CMD_VERSION_REPLY, &version, 0, seconds);
}

// 16-byte headers announcing an impossible length on the client port, each
// closed by the server; how many were written.
int sendBadHeaders(int count)
{
    int sent = 0;
    for (int i = 0; i < count; i++) {
        const int fd = connectTo(kClientPort);
        if (fd < 0)
            continue;
        const unsigned char header[16] = {0xFF, 0xFF, 0xFF, 0xFF};
        if (write(fd, header, sizeof(header)) == (ssize_t)sizeof(header))
            sent++;
        char byte;
        timeval wait = {2, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
        (void)!read(fd, &byte, 1); // until the server closes it
        close(fd);
    }
    return sent;
}

// Any number of silent connections to the board port do not lock the
// boards out: each new connection beyond the 32 agents takes the place of
// the oldest silent one, and a board is served at once. The refusals of
// bad frames on the client port are written at most once a second each,
// the next record counting those left out.
TEST_F(EngineServer, SilentBoardConnectionsAndBadFramesNeitherLockBoardsOutNorFloodTheLog)
{
    start({});
    ASSERT_TRUE(boardDaemonListening()) << server.output();
    ASSERT_TRUE(boardServed(10)) << server.output();

    constexpr int kSilent = 40; // more than the 32 agents
    std::vector<int> silent;
    for (int i = 0; i < kSilent; i++) {
        const int fd = connectTo(kBoardPort);
        ASSERT_GE(fd, 0) << i;
        silent.push_back(fd);
    }
    ASSERT_EQ(sendBadHeaders(100), 100);
    EXPECT_TRUE(boardServed(2)) << server.output();
    // The oldest silent ones gave their places, one to each newer
    // connection past the 32 (the served board's among them), in the order
    // they came; the newer ones stay.
    const size_t gave = kSilent - 32 + 1;
    const auto drainUntil = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto ended = [](int fd, int flags) {
        char bytes[4096];
        const ssize_t n = recv(fd, bytes, sizeof(bytes), flags);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK); // an end or a reset
    };
    for (size_t i = 0; i < gave; i++) {
        timeval wait = {0, 200000};
        setsockopt(silent[i], SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
        bool closed = false;
        while (!closed && std::chrono::steady_clock::now() < drainUntil)
            closed = ended(silent[i], 0);
        EXPECT_TRUE(closed) << "silent connection " << i << " still open";
    }
    for (size_t i = gave; i < silent.size(); i++)
        EXPECT_FALSE(ended(silent[i], MSG_DONTWAIT)) << "silent connection " << i << " closed";
    for (int fd : silent)
        close(fd);
    // The first bad frame a second or more after the burst is written with
    // the count of the burst's records (and of any sent within its second)
    // left out.
    auto noted = [&] {
        const std::string out = server.output();
        const size_t at = out.find(" similar records left out)", out.find("Invalid header"));
        const size_t open = at == std::string::npos ? at : out.rfind('(', at);
        return open != std::string::npos && std::stoul(out.substr(open + 1, at - open - 1)) >= 99;
    };
    ASSERT_TRUE(waitUntil([&] { return sendBadHeaders(1) == 1 && noted(); }, 10)) << server.output();
    const std::string out = server.output();
    size_t invalid = 0, gaveWay = 0;
    for (size_t at = out.find("Invalid header"); at != std::string::npos; at = out.find("Invalid header", at + 1))
        invalid++;
    const std::string own = "took the place of its own oldest board that had sent no valid board message";
    for (size_t at = out.find(own); at != std::string::npos; at = out.find(own, at + 1))
        gaveWay++;
    EXPECT_LE(invalid, 3u) << out;
    EXPECT_GE(gaveWay, 1u) << out;
    EXPECT_LE(gaveWay, 3u) << out;
}

// ---- the board daemon's advertisement ----

// The address the server's cross bar gives for its hardware-board daemon
// (slot 7) in its self-claims on the group, and the port; false when no
// self-claim with it came in time.
bool advertisedBoardDaemon(uint32_t* address, uint32_t* port, std::string& error)
{
    const int fd = joinGroup(kCrossBarGroupPort, error);
    if (fd < 0)
        return false;
    const bool found = readRoutingAnnouncements(fd, 20, [&](const char* body, int length) {
        int32_t words[4]; // kind, sender, type, daemon count
        if (length < 16)
            return false;
        std::memcpy(words, body, sizeof(words));
        if (words[0] != DATAXBAR_ROUTING_SELFCLAIM || words[1] != (int32_t)kServer || words[3] < 0 ||
            words[3] > (length - 16) / VESOPHY_DAEMON_INFO_SIZE)
            return false;
        for (int32_t i = 0; i < words[3]; i++) {
            uint32_t daemon[4]; // slot, size, address, port
            std::memcpy(daemon, body + 16 + VESOPHY_DAEMON_INFO_SIZE * i, sizeof(daemon));
            if (daemon[0] == (uint32_t)VESOPHY_HARDWARE_DAEMON) {
                *address = daemon[2];
                *port = daemon[3];
                return true;
            }
        }
        return false;
    });
    close(fd);
    if (!found)
        error = "no self-claim with the hardware-board daemon came";
    return found;
}

TEST_F(EngineServer, TheBoardDaemonIsAdvertisedOnlyAtTheAddressGiven)
{
    struct Case {
        std::vector<std::string> args;
        uint32_t address;
    };
    for (const Case& c : {Case{{}, 0u}, Case{{"-rhmadvip", "192.168.1.20"}, 0xC0A80114u}}) {
        SCOPED_TRACE(c.args.empty() ? "not advertised" : c.args[1]);
        start(c.args);
        uint32_t address = 1, port = 0;
        std::string error;
        ASSERT_TRUE(advertisedBoardDaemon(&address, &port, error)) << error << "\n" << server.output();
        EXPECT_EQ(address, c.address);
        EXPECT_EQ(port, kBoardPort);
        server.stop();
    }
}

// ---- hardware-board settings that end start-up, and one that does not ----

TEST_F(EngineServer, AnAdvertisedBoardDaemonNeedsAllInterfacesElseStartUpEnds)
{
    TempDir dir;
    dir.write("service_config.xml", serviceConfigXml(cluster, "127.0.0.1"));
    const PelorinRun r =
        runPelorin({"-nocolour", "-rhmip", "127.0.0.1", "-rhmadvip", "127.0.0.5"}, dir.path(), 60, true);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.running);
    EXPECT_TRUE(has(r.out, "Simulation Engine Control Initialized Successfully\n")) << r.out;
    EXPECT_TRUE(has(r.err, "|Advertise simulation engine RHM daemon failed\n")) << r.err;
    EXPECT_TRUE(has(r.err, "|Failed to start Simulation engine\n")) << r.err;
}

// The daemon's set-up is not checked: a taken hardware-board port is
// reported and tried again, and boards connect once it is free.
TEST_F(EngineServer, ATakenBoardPortDoesNotEndStartUpAndIsTakenOnceFree)
{
    const int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(taken, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in any = {};
    any.sin_family = AF_INET;
    any.sin_port = htons(kBoardPort);
    ASSERT_EQ(bind(taken, (sockaddr*)&any, sizeof(any)), 0) << std::strerror(errno);
    ASSERT_EQ(listen(taken, 1), 0);
    start({});
    EXPECT_TRUE(waitUntil([&] { return has(server.output(), "Open Simulation Engine RHM daemon path failed"); }, 10))
        << server.output();
    close(taken);
    ASSERT_TRUE(boardDaemonListening()) << server.output();
    BoardClient board(kBoardPort);
    BoardMessage reset;
    EXPECT_TRUE(board.nextCommand(VESO_SIM_CMD_UPDATE, &reset)) << server.output();
}

} // namespace
