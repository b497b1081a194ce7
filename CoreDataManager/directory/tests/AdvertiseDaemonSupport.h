// A directory on a cross bar of its own for the daemon tests: either with
// its advertise daemon open on the server group (or, for the desk, without
// multicast) and a reader of its tunnel that hands what came to its tree,
// or started as the server starts it, with its own threads.
#pragma once

#include "CaptureLog.h"
#include "ClientFlowSupport.h"
#include "NetNamespace.h"
#include "VESOCoreServiceProtocol.h"
#include "XBarTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace daemontest {

using namespace xbartest;
using namespace clientflowtest;

constexpr uint32_t kServerGroup = 0xEF00007B; // 239.0.0.123

struct Server {
    dataxbar xbar{};
    veso_core_general_service service{};
    int id = 0;
    bool running = false;

    // Without advertise the cross bar has no multicast and the advertise
    // daemon stays unconfigured: that much may run outside a private
    // namespace. The info desk is configured on own and deskPort.
    void configure(int number, uint32_t own, uint16_t port, bool advertise, uint16_t deskPort)
    {
        id = number << 16;
        vesodataxbarinitarg arg = initRecord(number, advertise ? 0xEF000100 : 0);
        arg.ownAddress = own;
        ASSERT_EQ(initVESODataXBar(&xbar, &arg), 0);
        ASSERT_EQ(startVESODataXBar(&xbar), 0);
        cs_core_initarg init{};
        init.coreServiceId = id;
        init.host = this;
        if (advertise) {
            init.words[CS_INITARG_GROUP] = (int32_t)kServerGroup;
            init.words[CS_INITARG_GROUP_PORT] = port;
            init.words[CS_INITARG_GROUP_INTERFACE] = (int32_t)own;
        }
        init.words[CS_INITARG_DESK_ADDRESS] = (int32_t)own;
        init.words[CS_INITARG_DESK_PORT] = deskPort;
        ASSERT_EQ(initVESOCoreDataGeneralService(&service, &init), 0);
        ASSERT_EQ(setCDGSXBarID(&service, id), 0);
    }
    // The test reads the tunnel itself, on its own thread: a timed wait, so
    // that a lost datagram cannot block it. Only the advertise daemon opens.
    void init(int number, uint32_t own, uint16_t port, bool advertise = true, uint16_t deskPort = 0)
    {
        configure(number, own, port, advertise, deskPort);
        if (::testing::Test::HasFatalFailure())
            return;
        service.xbar = &xbar;
        destroyCommunicationDataTunnel(&service.tunnel);
        veso_data_tunnel_initarg timed = {0, 0, 0, 0, 0, VESO_TUNNEL_WAIT_TIMED, 100000, 0};
        ASSERT_EQ(initCommunicationDataTunnel(&service.tunnel, &timed), 0);
        if (advertise) {
            ASSERT_EQ(startCDGSAdvertiseDaemonService(&service), 0);
        }
    }
    // The directory's own start, after configure: both daemons and both threads.
    void run()
    {
        ASSERT_EQ(startVESOCoreDataGeneralService(&service, &xbar), 0);
        running = true;
    }
    void start(int number, uint32_t own, uint16_t port, uint16_t deskPort)
    {
        configure(number, own, port, true, deskPort);
        if (!::testing::Test::HasFatalFailure())
            run();
    }
    void finish()
    {
        if (running) {
            EXPECT_EQ(stopVESOCoreDataGeneralService(&service), 0);
        }
        stopVESODataXBar(&xbar);
        deleteVESOCoreDataGeneralService(&service);
        destroyVESODataXBar(&xbar);
    }

    // One period of the announcements.
    void announce()
    {
        EXPECT_GT(sendCoreServiceSelfclaim(&service), 0);
        EXPECT_GT(sendCoreServicePatientListAdvertiseInfo(&service), 0);
    }
    // Hands what arrived within about 0.1 s to the agent tree.
    void receive()
    {
        std::vector<char> buffer(10004);
        int flow = -1, mode = 0;
        vesocompathtxrxarg in = {nullptr, buffer.data(), (int32_t)buffer.size()};
        const int n = recvFromDataXBarAppDataTunnel(&xbar, &service.tunnel, &flow, &mode, &in);
        if (n <= 0)
            return;
        proto_msg_txrxarg message{};
        message.buffer = buffer.data();
        message.length = n;
        service.root.translate(&service.root, &message, mode);
    }
    cs_neighbor* neighbour(int other)
    {
        const cs_neighbor_key key = {other, other};
        return findCoreServiceNeighbor(&service, &key);
    }
    // The same look-ups while the directory's threads run: under the
    // table's or the list's lock.
    bool knows(int other)
    {
        vsarray* table = &service.neighbours.array;
        table->lock(table);
        const bool known = neighbour(other) != nullptr;
        table->unlock(table);
        return known;
    }
    bool hasPatient(int patientId)
    {
        lockCoreServicePatientInfo(&service, patientId);
        const bool found = getCoreServicePatientInfo(&service, patientId) != nullptr;
        unlockCoreServicePatientInfo(&service, patientId);
        return found;
    }
    void addPatient(int patientId, const char* name)
    {
        cdgs_patlist_elem e{};
        e.key[0] = e.key[1] = id;
        e.patientId = patientId;
        std::strcpy(e.name, name);
        ASSERT_EQ(addCoreServicePatientInfo(&service, &e), 0);
    }
};

// Two servers on one group in the namespace the test runs in: 127.0.0.2 and 127.0.0.3.
// With running set, each is started with its threads and an info desk.
inline void startTwoServers(std::unique_ptr<Server>& a, std::unique_ptr<Server>& b, bool running = false)
{
    std::string why;
    ASSERT_TRUE(netnstest::setUpLoopback(true, &why)) << why;
    const uint16_t port = freePort();
    a = std::make_unique<Server>();
    b = std::make_unique<Server>();
    if (!running) {
        a->init(1, 0x7F000002, port);
        b->init(2, 0x7F000003, port);
        return;
    }
    a->start(1, 0x7F000002, port, freePort());
    if (!::testing::Test::HasFatalFailure())
        b->start(2, 0x7F000003, port, freePort());
}

// Polls the condition every 20 ms until it holds or the deadline passes.
template <typename Condition>
bool waitFor(std::chrono::milliseconds deadline, Condition holds)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace daemontest
