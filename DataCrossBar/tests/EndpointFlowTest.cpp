// The flows of the cross bar's own endpoints, which open without a
// negotiation: an any-cast endpoint on a UDP server path that a plain
// datagram socket talks to and is answered at its own address, with the
// largest payload either way, and a multicast group of one cross bar that another joins, in a private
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
        std::vector<char> buffer(VESOPHY_BUFFER_SIZE);
        for (int i = 0; i < 50; i++) {
            sockaddr_in from;
            vesocompathtxrxarg in = {&from, buffer.data(), (int32_t)buffer.size()};
            const int n = recvFromDataXBarAppDataTunnel(xbar, &tunnel, flow, nullptr, &in);
            if (n <= 0 || Bytes(buffer.data(), buffer.data() + n) == skip)
                continue;
            if (sender != nullptr && in.peer != nullptr)
                *sender = from;
            return Bytes(buffer.data(), buffer.data() + n);
        }
        return {};
    }
};

int sendOn(dataxbar* xbar, int flow, const Bytes& payload, sockaddr_in* to = nullptr)
{
    vesocompathtxrxarg out = {to, (char*)payload.data(), (int32_t)payload.size()};
    return sendToDataXBar(xbar, flow, 0, &out);
}

// The next datagram as it came, or empty when none came within the time.
Bytes receiveDatagram(int fd, double seconds)
{
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, (int)(seconds * 1000)) != 1)
        return {};
    Bytes datagram(VESOPHY_BUFFER_SIZE);
    const ssize_t n = recv(fd, datagram.data(), datagram.size(), 0);
    datagram.resize(n > 0 ? (size_t)n : 0);
    return datagram;
}

// A data frame in one datagram, as a client writes it; its payload, or
// empty when none came within the time.
Bytes receiveFrame(int fd, double seconds)
{
    Bytes datagram = receiveDatagram(fd, seconds);
    int mode = 0;
    const int payload =
        datagram.empty() ? -1 : msgDetachPhyHeader((char*)datagram.data(), (int)datagram.size(), (int)datagram.size(), &mode);
    datagram.resize(payload < 0 ? 0 : (size_t)payload);
    return datagram;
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
    void TearDown() override
    {
        if (client >= 0)
            close(client);
        node.finish();
    }

    // An any-cast endpoint on a free loopback port: its flow, the
    // endpoint's id in *endpoint.
    int openEndpoint(int* endpoint)
    {
        port = freePort();
        settings[2] = kLoopback;
        settings[3] = port;
        return openDataXBarAnyCastFlow(&node.xbar, endpoint, settings);
    }
    // The client: a datagram socket on a free loopback port.
    void openClient()
    {
        client = socket(AF_INET, SOCK_DGRAM, 0);
        clientAddress = loopback(0);
        ASSERT_EQ(bind(client, (sockaddr*)&clientAddress, sizeof(clientAddress)), 0);
        socklen_t length = sizeof(clientAddress);
        getsockname(client, (sockaddr*)&clientAddress, &length);
    }
    void sendFrame(const Bytes& payload)
    {
        const Bytes frame = clientFrame(DATAXBAR_FRAME_DATA, 0, payload);
        const sockaddr_in to = loopback(port);
        EXPECT_EQ(sendto(client, frame.data(), frame.size(), 0, (const sockaddr*)&to, sizeof(to)),
                  (ssize_t)frame.size());
    }
    // A datagram may come before the path reads: the payload is sent until
    // the terminal hears it. What the terminal heard.
    Bytes sendUntilHeard(const Bytes& payload, Terminal& terminal, int* flow, sockaddr_in* sender)
    {
        Bytes got;
        for (int i = 0; i < 20 && got.empty(); i++) {
            sendFrame(payload);
            got = terminal.next(flow, sender);
        }
        return got;
    }

    uint16_t port = 0;
    uint32_t settings[4] = {0, 0, 0, 0};
    int client = -1;
    sockaddr_in clientAddress;
};

TEST_F(AnyCastTest, ADatagramReachesTheEndpointsFlowAndIsAnsweredAtItsSender)
{
    int endpoint = -1;
    const int flow = openEndpoint(&endpoint);
    ASSERT_GE(flow, 0);
    EXPECT_EQ(endpoint, node.id() | 0x8100);
    EXPECT_EQ(isDataXBarFlowOpen(&node.xbar.flowControl, flow), 1);
    const dataxbar_acastidinfo* record = getDataXBarAnyCastIDInfo(&node.xbar, endpoint);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->flow, flow);
    EXPECT_EQ(record->agent, locateDataXBarTxRxArrayAgent(&node.xbar.agents, node.id(), endpoint));
    EXPECT_EQ(getDataXBarTypeByID(&node.xbar, endpoint), VESO_XBAR_TYPE_ANYCAST);
    Terminal terminal(&node.xbar, flow, -1);

    openClient();
    const Bytes question = counting(20);
    int from = -1;
    sockaddr_in sender = {};
    EXPECT_EQ(sendUntilHeard(question, terminal, &from, &sender), question);
    EXPECT_EQ(from, flow);
    EXPECT_EQ(sender.sin_family, AF_INET);
    EXPECT_EQ(sender.sin_port, clientAddress.sin_port);
    EXPECT_EQ(sender.sin_addr.s_addr, htonl(kLoopback));

    const Bytes answer = counting(12, 50);
    ASSERT_GT(sendOn(&node.xbar, flow, answer, &sender), 0);
    EXPECT_EQ(receiveFrame(client, 5.0), answer);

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

// The largest payload of an any-cast datagram is 10196 bytes: behind the
// agents' 36-byte header and the sender's 6-byte address it fills the
// 10238 bytes that the tx/rx agents' and the flow-control agent's takes
// hold, behind the data header and the address the 10218 bytes of the
// service's. A byte more is lost on the way in and refused on the way out.
// An answer sent with mode -1 leaves in mode 2, its words reversed.
TEST_F(AnyCastTest, TheLargestPayloadCrossesBothWaysAndAByteMoreDoesNot)
{
    int endpoint = -1;
    const int flow = openEndpoint(&endpoint);
    ASSERT_GE(flow, 0);
    Terminal terminal(&node.xbar, flow, -1);
    openClient();
    const Bytes hello = counting(4);
    int from = -1;
    sockaddr_in sender = {};
    ASSERT_EQ(sendUntilHeard(hello, terminal, &from, &sender), hello);

    Bytes largest(10196);
    for (size_t i = 0; i < largest.size(); i++)
        largest[i] = (uint8_t)(i % 251);
    sendFrame(largest);
    EXPECT_TRUE(terminal.next(&from, nullptr, hello) == largest);
    const Bytes marker = counting(8, 100);
    sendFrame(Bytes(largest.size() + 1, 7));
    sendFrame(marker);
    EXPECT_EQ(terminal.next(&from, nullptr, hello), marker);

    vesocompathtxrxarg answer = {&sender, (char*)largest.data(), (int32_t)largest.size()};
    ASSERT_GT(sendToDataXBar(&node.xbar, flow, -1, &answer), 0);
    const Bytes datagram = receiveDatagram(client, 5.0);
    ASSERT_EQ(datagram.size(), DATAXBAR_PHY_HEADER_SIZE + largest.size());
    EXPECT_EQ(bigEndianWord(datagram, 0), datagram.size());
    EXPECT_EQ(bigEndianWord(datagram, 12), 2u);
    Bytes reversed = largest;
    for (size_t i = 0; i < reversed.size(); i += 4)
        std::reverse(reversed.begin() + (long)i, reversed.begin() + (long)i + 4);
    EXPECT_TRUE(Bytes(datagram.begin() + DATAXBAR_PHY_HEADER_SIZE, datagram.end()) == reversed);
    Bytes longer(largest.size() + 1, 7);
    answer = {&sender, (char*)longer.data(), (int32_t)longer.size()};
    EXPECT_EQ(sendToDataXBar(&node.xbar, flow, -1, &answer), -1);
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
