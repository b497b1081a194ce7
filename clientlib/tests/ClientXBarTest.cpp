// The client library against a real cross bar on loopback: its client
// daemon on a free port and a test application service registered as
// service 3. A subclass of the application protocol asks for the flow when
// connected and is ready at the confirm; a command reaches the service
// byte for byte, the service's answer comes back raw, and alive messages
// every 3 seconds keep the flow, which falls silent without them.
#include "ClientFlowSupport.h"
#include "FlowRequestingClient.h"

namespace {

using namespace clientflowtest;
using com_zir::AppProtocol;
using com_zir::CSClient;
using com_zir::RawMessage;

// Flows live 8 cycles of 0.6 s after the last message they heard: longer
// than the alive period, short enough to see a silent flow go.
constexpr dataxbar_flowcontrol_timing kClientFlows = {20000, 1000000, 600000};

class FlowClient : public FlowRequestingClient {
public:
    ~FlowClient() override { stopMainThread(); }

    void keep(RawMessage& message) override
    {
        std::lock_guard<std::mutex> g(lock);
        received.push_back(message);
    }
    std::vector<RawMessage> data()
    {
        std::lock_guard<std::mutex> g(lock);
        return received;
    }

    std::mutex lock;
    std::vector<RawMessage> received;
};

struct ClientXBarTest : ClientFlowFixture {
    void SetUp() override { start(kClientFlows); }
};

TEST_F(ClientXBarTest, TheClientGetsItsFlowExchangesDataAndKeepsItAlive)
{
    FlowClient client;
    ASSERT_EQ(client.openConnection(htonl(kLoopback), clientPort), CSClient::SUCCESS);
    ASSERT_TRUE(waitUntil([&] { return client.getState() == CSClient::READY; }));
    EXPECT_EQ(service.required.load(), 1);
    ASSERT_EQ(client.confirm.size(), (size_t)DATAXBAR_FC_CONFIRM_SIZE);
    EXPECT_EQ(client.confirm.getInt(4), node.id());
    const int flow = client.confirm.getInt(8);
    ASSERT_TRUE(flowExists(flow));

    // Ready, the base protocol asks for the server's version first.
    Bytes got;
    ASSERT_EQ(serviceReceives(&got), flow);
    EXPECT_EQ(got, (Bytes{1, 2, 0x7F, 0xFF, 0, 0, 0, 16, 0, 0x7F, 0, 0x51, 0, 0, 0, 0}));

    ASSERT_EQ(client.eventsSubscribe(AppProtocol::EVENT_SECOND, 0x01020304), CSClient::SUCCESS);
    ASSERT_EQ(serviceReceives(&got), flow);
    EXPECT_EQ(got, (Bytes{1, 1, 0x7F, 0xFF, 0, 0, 0, 28, 0, 0x7F, 0, 0x20, 0, 0, 2, 0,
                          0x7F, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 0x7F, 0xFF, 0xFF, 0xFF}));

    const Bytes answer = {1, 3, 0x7F, 0xFF, 0, 0, 0, 20, 0, 0x7F, 0x01, 0x12, 9, 8, 7, 6, 5, 4, 3, 2};
    vesocompathtxrxarg out = {nullptr, (char*)answer.data(), (int)answer.size()};
    ASSERT_GT(sendToDataXBar(&node.xbar, flow, 0, &out), 0);
    ASSERT_TRUE(waitUntil([&] { return !client.data().empty(); }));
    EXPECT_EQ(client.data()[0].getType(), RawMessage::DATA);
    const RawMessage raw = client.data()[0];
    EXPECT_EQ(Bytes(raw.begin(), raw.end()), answer);

    // Alive messages every 3 s keep the flow well past its silent life...
    ASSERT_EQ(client.startKeepAlive(), CSClient::SUCCESS);
    const Clock::time_point kept = Clock::now();
    while (secondsSince(kept) < 8 * 0.6 * 1.6) {
        ASSERT_TRUE(flowExists(flow));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // ...and without them it goes, and the connection with it.
    ASSERT_EQ(client.stopKeepAlive(), CSClient::SUCCESS);
    EXPECT_TRUE(waitUntil([&] { return !flowExists(flow); }, 10.0));
    EXPECT_TRUE(waitUntil([&] { return client.getState() == CSClient::CLOSED; }, 5.0));
}

} // namespace
