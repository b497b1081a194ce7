// A directory on a cross bar of its own for the daemon tests, with its
// advertise daemon open on the server group (or, for the desk, without
// multicast), and a reader of its tunnel that hands what came to its tree.
#pragma once

#include "CaptureLog.h"
#include "ClientFlowSupport.h"
#include "NetNamespace.h"
#include "VESOCoreServiceProtocol.h"
#include "XBarTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace daemontest {

using namespace xbartest;
using namespace clientflowtest;

constexpr uint32_t kServerGroup = 0xEF00007B; // 239.0.0.123

struct Server {
    dataxbar xbar{};
    veso_core_general_service service{};
    int id = 0;

    // Without advertise the cross bar has no multicast and the advertise
    // daemon stays closed: that much may run outside a private namespace.
    void init(int number, uint32_t own, uint16_t port, bool advertise = true)
    {
        id = number << 16;
        vesodataxbarinitarg arg = initRecord(number, advertise ? 0xEF000100 : 0);
        arg.ownAddress = own;
        ASSERT_EQ(initVESODataXBar(&xbar, &arg), 0);
        ASSERT_EQ(startVESODataXBar(&xbar), 0);
        cs_initarg init{};
        init.coreServiceId = id;
        ASSERT_EQ(initVESOCoreDataGeneralService(&service, &init), 0);
        ASSERT_EQ(setCDGSXBarID(&service, id), 0);
        service.xbar = &xbar;
        // The test reads the tunnel on its own thread: a timed wait, so that a
        // lost datagram cannot block it.
        destroyCommunicationDataTunnel(&service.tunnel);
        veso_data_tunnel_initarg timed = {0, 0, 0, 0, 0, VESO_TUNNEL_WAIT_TIMED, 100000, 0};
        ASSERT_EQ(initCommunicationDataTunnel(&service.tunnel, &timed), 0);
        veso_protoagt_initarg rootArg{VESO_PROTOCOL_NONE, 4, -1, &service, 1};
        ASSERT_EQ(initVESOProtocolAgent(&service.root, &rootArg), 0);
        veso_protocol_agent agent{};
        ASSERT_EQ(initVESOCSProtocolAgent(&agent, &service), 0);
        ASSERT_EQ(addVESOProtocolAgentSubProtocol(&service.root, &agent), 0);
        if (!advertise)
            return;
        ASSERT_EQ(setCDGSAdvertiseDaemonService(&service, kServerGroup, port, own), 0);
        ASSERT_EQ(startCDGSAdvertiseDaemonService(&service), 0);
    }
    void finish()
    {
        stopVESODataXBar(&xbar);
        destroyVESOProtocolAgent(&service.root);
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
inline void startTwoServers(std::unique_ptr<Server>& a, std::unique_ptr<Server>& b)
{
    std::string why;
    ASSERT_TRUE(netnstest::setUpLoopback(true, &why)) << why;
    const uint16_t port = freePort();
    a = std::make_unique<Server>();
    b = std::make_unique<Server>();
    a->init(1, 0x7F000002, port);
    b->init(2, 0x7F000003, port);
}

} // namespace daemontest
