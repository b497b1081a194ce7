// The flows of the cross bar's own endpoints, which open without a
// negotiation: an any-cast endpoint on a UDP server path that a plain
// datagram socket talks to and is answered at its own address, and a
// multicast group of one cross bar that another joins, in a private
// network namespace, each hearing what the other sends to the group.
#include "ClientFlowSupport.h"
#include "NetNamespace.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <memory>

namespace {

using namespace clientflowtest;

// A terminal for a flow: its messages queue in the tunnel.
struct Terminal {
    dataxbar* xbar;
    veso_data_tunnel tunnel;

    Terminal(dataxbar* x, int flow, int32_t handle) : xbar(x)
    {
        veso_data_tunnel_initarg t = {0, 0, 0, 0, VESO_TUNNEL_BOTH_DIRECTIONS, VESO_TUNNEL_WAIT_TIMED, 100000, 0};
        EXPECT_EQ(initCommunicationDataTunnel(&tunnel, &t), 0);
        xbar_flowuplink_arg link = {handle, &tunnel};
        EXPECT_EQ(linkDataXBarFlowTerminal(xbar, flow, &link), 0);
    }
    ~Terminal() { destroyCommunicationDataTunnel(&tunnel); }

    // The next payload that is not `skip`, its flow and its sender; empty
    // when none came within about 5 s.
    Bytes next(int* flow, sockaddr_in* sender = nullptr, const Bytes& skip = {})
    {
        char buffer[512];
        for (int i = 0; i < 50; i++) {
            sockaddr_in from;
            vesocompathtxrxarg in = {&from, buffer, sizeof(buffer)};
            const int n = recvFromDataXBarAppDataTunnel(xbar, &tunnel, flow, nullptr, &in);
            if (n <= 0 || Bytes(buffer, buffer + n) == skip)
                continue;
            if (sender != nullptr && in.peer != nullptr)
                *sender = from;
            return Bytes(buffer, buffer + n);
        }
        return {};
    }
};

int sendOn(dataxbar* xbar, int flow, const Bytes& payload, sockaddr_in* to = nullptr)
{
    vesocompathtxrxarg out = {to, (char*)payload.data(), (int32_t)payload.size()};
    return sendToDataXBar(xbar, flow, 0, &out);
}

// A data frame in one datagram, as a client writes it; its payload, or
// empty when none came within the time.
Bytes receiveFrame(int fd, double seconds)
{
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, (int)(seconds * 1000)) != 1)
        return {};
    char datagram[2048];
    const ssize_t n = recv(fd, datagram, sizeof(datagram), 0);
    int mode = 0;
    const int payload = n > 0 ? msgDetachPhyHeader(datagram, (int)n, (int)n, &mode) : -1;
    return payload < 0 ? Bytes() : Bytes(datagram, datagram + payload);
}

struct AnyCastTest : ::testing::Test {
    Node node;
    void SetUp() override
    {
        node.init(1);
        // The network's own ageing: the shortened steps would age the
        // endpoint's route out between two refreshes by its traffic.
        ASSERT_EQ(setDataXBarRoutingAgentTiming(&node.xbar.routing, &DATAXBAR_ROUTING_TIMING), 0);
        node.start();
    }
    void TearDown() override { node.finish(); }
};

TEST_F(AnyCastTest, ADatagramReachesTheEndpointsFlowAndIsAnsweredAtItsSender)
{
    const uint16_t port = freePort();
    uint32_t settings[4] = {0, 0, kLoopback, port};
    int endpoint = -1;
    const int flow = openDataXBarAnyCastFlow(&node.xbar, &endpoint, settings);
    ASSERT_GE(flow, 0);
    EXPECT_EQ(endpoint, node.id() | 0x8100);
    EXPECT_EQ(isDataXBarFlowOpen(&node.xbar.flowControl, flow), 1);
    const dataxbar_acastidinfo* record = getDataXBarAnyCastIDInfo(&node.xbar, endpoint);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->flow, flow);
    EXPECT_EQ(record->agent, locateDataXBarTxRxArrayAgent(&node.xbar.agents, node.id(), endpoint));
    EXPECT_EQ(getDataXBarTypeByID(&node.xbar, endpoint), VESO_XBAR_TYPE_ANYCAST);
    Terminal terminal(&node.xbar, flow, -1);

    const int client = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in own = loopback(0);
    ASSERT_EQ(bind(client, (sockaddr*)&own, sizeof(own)), 0);
    socklen_t length = sizeof(own);
    getsockname(client, (sockaddr*)&own, &length);
    const sockaddr_in to = loopback(port);
    const Bytes question = counting(20);
    const Bytes frame = clientFrame(DATAXBAR_FRAME_DATA, 0, question);
    int from = -1;
    sockaddr_in sender = {};
    Bytes got;
    // A datagram may come before the path reads: send until one arrives.
    for (int i = 0; i < 20 && got.empty(); i++) {
        sendto(client, frame.data(), frame.size(), 0, (const sockaddr*)&to, sizeof(to));
        got = terminal.next(&from, &sender);
    }
    EXPECT_EQ(got, question);
    EXPECT_EQ(from, flow);
    EXPECT_EQ(sender.sin_family, AF_INET);
    EXPECT_EQ(sender.sin_port, own.sin_port);
    EXPECT_EQ(sender.sin_addr.s_addr, htonl(kLoopback));

    const Bytes answer = counting(12, 50);
    ASSERT_GT(sendOn(&node.xbar, flow, answer, &sender), 0);
    EXPECT_EQ(receiveFrame(client, 5.0), answer);
    close(client);

    EXPECT_EQ(closeDataXBarAnyCastFlow(&node.xbar, flow), 0);
    uint8_t keep = 1;
    ASSERT_EQ(getDataXBarFlowPolicy(&node.xbar.flowControl, flow, DATAXBAR_POLICY_KEEP, &keep, 1), 0);
    EXPECT_EQ(keep, 0);
    // No second endpoint on a port that is taken: its id goes back.
    int second = -1;
    EXPECT_EQ(openDataXBarAnyCastFlow(&node.xbar, &second, settings), -1);
    EXPECT_EQ(second, -1);
    EXPECT_EQ(getDataXBarAnyCastIDInfo(&node.xbar, node.id() | 0x8200), nullptr);
}

constexpr uint32_t kGroupBase = 0xEF00007B; // 239.0.0.123

struct GroupMember {
    dataxbar xbar;
    int n = 0;
    void init(int number, uint32_t own, uint16_t basePort)
    {
        n = number;
        vesodataxbarinitarg arg = initRecord(number, kGroupBase);
        arg.mcastBasePort = basePort;
        arg.ownAddress = own;
        ASSERT_EQ(initVESODataXBar(&xbar, &arg), 0);
        ASSERT_EQ(startVESODataXBar(&xbar), 0);
    }
    int id() const { return n << 16; }
    void finish()
    {
        stopVESODataXBar(&xbar);
        destroyVESODataXBar(&xbar);
    }
};

PRIVATE_NETWORK_NAMESPACE_TEST(MCastFlows, AGroupOfOneCrossBarIsJoinedByAnotherAndCarriesBothWays)
{
    std::string why;
    ASSERT_TRUE(netnstest::setUpLoopback(true, &why)) << why;
    const uint16_t base = (uint16_t)(freePort() - 1);
    auto a = std::make_unique<GroupMember>(), b = std::make_unique<GroupMember>();
    a->init(1, 0x7F000002, base);
    b->init(2, 0x7F000003, base);

    int group = -1;
    const int flowA = openDataXBarMCastFlow(&a->xbar, &group, nullptr);
    ASSERT_GE(flowA, 0);
    EXPECT_EQ(group, a->id() | 0x0100);
    dataxbar_mcastidinfo record = *getDataXBarMCastIDInfo(&a->xbar, group);
    EXPECT_EQ(record.groupAddress, kGroupBase + 1);
    EXPECT_EQ(record.port, base + 1);
    EXPECT_EQ(record.flow, flowA);
    EXPECT_EQ(record.agent, locateDataXBarTxRxArrayAgent(&a->xbar.agents, a->id(), group));
    EXPECT_EQ(openDataXBarMCastFlow(&a->xbar, &group, nullptr), -1) << "a group has one flow";
    EXPECT_EQ(joinDataXBarMCastGroup(&a->xbar, group), -1) << "an own group is opened, not joined";

    // b learns the group's record and joins it on its own interface.
    record.agent = record.flow = -1;
    record.interfaceAddress = 0x7F000003;
    ASSERT_EQ(addDataXBarMCastIDInfo(&b->xbar, &record), 0);
    const int flowB = joinDataXBarMCastGroup(&b->xbar, group);
    ASSERT_GE(flowB, 0);
    EXPECT_EQ(getDataXBarMCastIDInfo(&b->xbar, group)->flow, flowB);

    Terminal atA(&a->xbar, flowA, -1), atB(&b->xbar, flowB, -1);
    // Every member hears the group, the sender too: each skips its own words.
    const Bytes fromA = counting(16, 1), fromB = counting(16, 100);
    int flow = -1;
    Bytes heard;
    for (int i = 0; i < 20 && heard.empty(); i++) {
        ASSERT_GT(sendOn(&a->xbar, flowA, fromA), 0);
        heard = atB.next(&flow);
    }
    EXPECT_EQ(heard, fromA);
    EXPECT_EQ(flow, flowB);
    ASSERT_GT(sendOn(&b->xbar, flowB, fromB), 0);
    EXPECT_EQ(atA.next(&flow, nullptr, fromA), fromB);
    EXPECT_EQ(flow, flowA);

    // Leaving keeps b's record of the group; closing destroys a's own group.
    EXPECT_EQ(leaveDataXBarMCastGroup(&b->xbar, group), 0);
    EXPECT_EQ(getDataXBarMCastIDInfo(&b->xbar, group)->flow, -1);
    EXPECT_EQ(leaveDataXBarMCastGroup(&a->xbar, group), -1);
    EXPECT_EQ(closeDataXBarMCastFlow(&a->xbar, group), 0);
    EXPECT_EQ(getDataXBarMCastIDInfo(&a->xbar, group), nullptr);
    EXPECT_EQ(closeDataXBarMCastFlow(&a->xbar, group), -1);
    a->finish();
    b->finish();
}

// A group without a flow is neither closed nor destroyed by the close.
TEST(MCastFlows, AGroupWithoutAFlowIsNotClosed)
{
    auto xbar = std::make_unique<dataxbar>();
    vesodataxbarinitarg arg = initRecord(1, kGroupBase);
    ASSERT_EQ(initVESODataXBar(xbar.get(), &arg), 0);
    const int group = createDataXBarMCastGroup(xbar.get());
    ASSERT_GE(group, 0);
    EXPECT_EQ(closeDataXBarMCastFlow(xbar.get(), group), -1);
    EXPECT_NE(getDataXBarMCastIDInfo(xbar.get(), group), nullptr);
    destroyVESODataXBar(xbar.get());
}

TEST(MCastFlows, WithoutAMulticastBaseNoGroupFlowOpens)
{
    auto xbar = std::make_unique<dataxbar>();
    vesodataxbarinitarg arg = initRecord(1);
    ASSERT_EQ(initVESODataXBar(xbar.get(), &arg), 0);
    int group = -1;
    EXPECT_EQ(openDataXBarMCastFlow(xbar.get(), &group, nullptr), -1);
    EXPECT_EQ(group, -1);
    EXPECT_EQ(joinDataXBarMCastGroup(xbar.get(), (2 << 16) | 0x0100), -1);
    destroyVESODataXBar(xbar.get());
}

} // namespace
