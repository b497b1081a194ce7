// Helpers of the client-flow tests: a cross bar with its client daemon on
// a free loopback port and a test application service, and a client that
// speaks the frames a client library writes.
#pragma once

#include "XBarTestSupport.h"

#include "VESONudeClientService.h"

#include <memory>

namespace clientflowtest {

using namespace xbartest;

// Alive cycles of 150 ms: a silent flow goes after 8 of them.
inline constexpr dataxbar_flowcontrol_timing kFastFlows = {20000, 1000000, 150000};

// A service of the test (the application service unless another id is
// given): every required flow gets the service's tunnel, every decline
// unlinks and closes it.
struct TestService {
    veso_service_provider provider;
    veso_data_tunnel tunnel;
    dataxbar* xbar = nullptr;
    std::atomic<int> required{0};
    std::atomic<int> declined{0};
    std::atomic<int> nextSlot{5};
    std::atomic<int> lastHandle{-1};

    static int require(veso_service_provider* p, veso_service_applicant*, void* request)
    {
        TestService* s = (TestService*)p->host;
        int32_t words[4];
        std::memcpy(words, request, sizeof(words));
        const int slot = s->nextSlot++;
        xbar_flowuplink_arg link = {makeVESOServiceHandle(words[0], slot), &s->tunnel};
        linkDataXBarFlowTerminal(s->xbar, words[2], &link);
        s->lastHandle = link.handle;
        s->required++;
        return slot;
    }
    static int decline(veso_service_provider* p, veso_service_applicant*, void*)
    {
        ((TestService*)p->host)->declined++;
        return 0;
    }

    void init(dataxbar* x, int32_t service = DATAXBAR_CLIENT_SERVICE)
    {
        xbar = x;
        veso_service_provider_initarg arg;
        std::memset(&arg, 0, sizeof(arg));
        arg.serviceId = service;
        arg.secondWord = -1;
        std::snprintf(arg.name, sizeof(arg.name), "Test Application Service");
        arg.agentRecordSize = 4;
        arg.host = this;
        ASSERT_EQ(initServiceProvider(&provider, &arg), 0);
        provider.require = require;
        provider.decline = decline;
        veso_data_tunnel_initarg t = {0, 0, 0, 0, VESO_TUNNEL_BOTH_DIRECTIONS, VESO_TUNNEL_WAIT_TIMED, 100000, 0};
        ASSERT_EQ(initCommunicationDataTunnel(&tunnel, &t), 0);
        ASSERT_EQ(registerVESODataXBarService(xbar, service, &provider), service);
    }
    void destroy()
    {
        destroyCommunicationDataTunnel(&tunnel);
        destroyServiceProvider(&provider, nullptr);
    }
};

// A frame as a client writes it: a 32-byte big-endian header and a payload
// swapped by the mode.
inline Bytes clientFrame(uint32_t type, int mode, const Bytes& payload)
{
    Bytes b(payload.size() + DATAXBAR_PHY_HEADER_SIZE + 64);
    std::memcpy(b.data(), payload.data(), payload.size());
    const int n = _msgAttachPhyHeader((char*)b.data(), (int)b.size(), (int)payload.size(), mode, (int)type);
    EXPECT_GT(n, 0);
    b.resize((size_t)n);
    return b;
}

inline Bytes controlBody(std::initializer_list<int32_t> words)
{
    Bytes b;
    for (int32_t w : words)
        appendHostWord(b, (uint32_t)w);
    return b;
}

struct Frame {
    uint32_t type = 0;
    Bytes payload; // flow-control bodies in host order again
    int32_t word(size_t i) const { return (int32_t)hostWord(payload, 4 * i); }
};

struct Client : Peer {
    using Peer::Peer;

    // The next frame, or type 0xFF when none came.
    Frame next(double seconds = 5.0) const
    {
        Frame f;
        f.type = 0xFF;
        Bytes header = read(DATAXBAR_PHY_HEADER_SIZE, seconds);
        if (header.size() != DATAXBAR_PHY_HEADER_SIZE)
            return f;
        const uint32_t total = bigEndianWord(header, 0);
        Bytes all = header;
        Bytes rest = read(total - DATAXBAR_PHY_HEADER_SIZE, seconds);
        all.insert(all.end(), rest.begin(), rest.end());
        int mode = 0;
        const int n = msgDetachPhyHeader((char*)all.data(), (int)all.size(), (int)all.size(), &mode);
        if (n < 0)
            return f;
        f.type = bigEndianWord(header, 8);
        f.payload.assign(all.begin(), all.begin() + n);
        return f;
    }
    // The next frame that is not a flow-control alive message.
    Frame nextSkippingAlive(double seconds = 5.0) const
    {
        for (;;) {
            Frame f = next(seconds);
            if (!(f.type == DATAXBAR_FRAME_FLOW_CONTROL && f.payload.size() >= 4 && f.word(0) == DATAXBAR_FC_ALIVE))
                return f;
        }
    }
    void request() const { write(clientFrame(DATAXBAR_FRAME_FLOW_CONTROL, 2, controlBody({0, -1, -1, -1, 3}))); }
    void alive() const { write(clientFrame(DATAXBAR_FRAME_FLOW_CONTROL, 2, controlBody({3, -1, -1, -1, -1}))); }
    void removal() const { write(clientFrame(DATAXBAR_FRAME_FLOW_CONTROL, 2, controlBody({2, -1, -1, -1, -1}))); }
};

struct ClientFlowFixture : ::testing::Test {
    Node node;
    TestService service;
    uint16_t clientPort = 0;

    void start(const dataxbar_flowcontrol_timing& timing)
    {
        node.init(1);
        ASSERT_EQ(setDataXBarFlowControlTiming(&node.xbar.flowControl, &timing), 0);
        clientPort = freePort();
        uint32_t address = kLoopback;
        ASSERT_EQ(setDataXBarNCDaemon(&node.xbar, &address, clientPort), VESOPHY_CLIENT_DAEMON);
        service.init(&node.xbar);
        node.start();
        ASSERT_TRUE(listening(&node.xbar.phy, VESOPHY_CLIENT_DAEMON));
    }
    void TearDown() override
    {
        node.finish();
        service.destroy();
    }
    dataxbarflowcontrol* fc() { return &node.xbar.flowControl; }

    // Sends the request and checks the confirm: the client's flow id.
    int negotiate(const Client& c, int32_t* subid = nullptr)
    {
        c.request();
        Frame confirm = c.nextSkippingAlive();
        EXPECT_EQ(confirm.type, DATAXBAR_FRAME_FLOW_CONTROL);
        if (confirm.payload.size() != DATAXBAR_FC_CONFIRM_SIZE)
            return -1;
        EXPECT_EQ(confirm.word(0), DATAXBAR_FC_CONFIRM);
        EXPECT_EQ(confirm.word(1), node.id());
        EXPECT_TRUE(isDataXBarSubIDOf(node.id(), confirm.word(4)));
        EXPECT_EQ(confirm.word(5), -1);
        if (subid != nullptr)
            *subid = confirm.word(4);
        return confirm.word(2);
    }

    bool flowExists(int flow)
    {
        return getDataXBarFlowLife(fc(), flow) != -1;
    }

    // A payload from the service's tunnel: its flow id, or -1.
    int serviceReceives(Bytes* payload)
    {
        char buffer[256];
        for (int i = 0; i < 50; i++) {
            vesocompathtxrxarg arg = {nullptr, buffer, sizeof(buffer)};
            int flow = -1;
            const int n = recvFromDataXBarAppDataTunnel(&node.xbar, &service.tunnel, &flow, nullptr, &arg);
            if (n >= 0) {
                payload->assign(buffer, buffer + n);
                return flow;
            }
        }
        return -1;
    }
};

} // namespace clientflowtest
