// The cross bar's face to the services and the flow-control agent under
// it, one layer at a time on a cross bar that is never started: a peer N
// on a blank path with its direct route and a tx/rx agent whose send
// operation keeps what the flow-control agent hands it, to be looked at.
// The largest message either way and the mode it carries, which messages
// a receiver takes, where a send may go, the kind of an endpoint flow's
// neighbour, the service handle a require makes, where a delivered message
// goes, the flow-control messages' exact bodies and the flows they match,
// the flows' ageing, the bounds of the flow tables and the classes of node
// ids.
#include "CaptureLog.h"
#include "ClientFlowSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>

namespace {

using namespace clientflowtest;

constexpr int32_t X = 0x00010000;
constexpr int32_t N = 0x00020000;
constexpr int32_t M = 0x00030000;

constexpr uint32_t kSender = 0x0A000007; // 10.0.0.7, host order
constexpr uint16_t kSenderPort = 0x1234;

// A flow-header message from N for one of our flows.
Bytes fromPeer(int32_t kind, int32_t flow, uint32_t mode, const Bytes& payload, bool address = false)
{
    dataxbar_flow_header h;
    std::memset(&h, 0, sizeof(h));
    h.kind = kind;
    h.pathId = 40;
    h.sourceNode = (uint32_t)N;
    h.destinationNode = (uint32_t)X;
    h.sourceFlow = 9;
    h.destinationFlow = (uint32_t)flow;
    h.groupingMode = mode;
    h.sourceAddress = address ? 1 : 0;
    Bytes b = message(h, {});
    if (address) {
        appendHostWord(b, kSender);
        uint8_t port[2];
        std::memcpy(port, &kSenderPort, sizeof(port));
        b.insert(b.end(), port, port + 2);
    }
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// A cross bar's flow-control message as the incoming thread hands it to
// the dispatch: the data header {no flow, mode 2, no address, kind 0} and
// the body.
Bytes peerControl(const std::vector<int32_t>& body)
{
    Bytes m;
    for (int32_t w : {-1, 2, 0, 0})
        appendHostWord(m, (uint32_t)w);
    for (int32_t w : body)
        appendHostWord(m, (uint32_t)w);
    return m;
}

// A payload whose bytes are not all alike, so that a moved or swapped
// byte shows.
Bytes pattern(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = (uint8_t)(i % 251);
    return b;
}

class XBarServices : public testing::Test {
protected:
    void SetUp() override
    {
        veso_data_tunnel_initarg t = {0, 0, 0, 0, VESO_TUNNEL_BOTH_DIRECTIONS, VESO_TUNNEL_NO_WAIT, 0, 0};
        ASSERT_EQ(initCommunicationDataTunnel(&terminal, &t), 0);
        vesodataxbarinitarg arg = initRecord(1);
        ASSERT_EQ(initVESODataXBar(xbar.get(), &arg), 0);
        path = blankPath(&xbar->phy);
        ASSERT_EQ(addDataXBarNeighbor(&xbar->routing, N, VESO_XBAR_TYPE_CORE_SERVER, path), 1);
        ASSERT_EQ(findDataXBarRoute(&xbar->routing, N, nullptr), 0); // the neighbour's direct route
        agent = createDataXBarTxRxArrayAgent(&xbar->agents, X, N);
        ASSERT_NE(agent, nullptr);
        dataxbar_txrxagent_initarg init = {X, N, xbar.get()};
        ASSERT_EQ(initDataXBarTxRxAgent(agent, &init), 0);
        handed().clear();
        agent->send = catchHanded;
        flow = addDataXBarFlow(fc(), N, -1, -1);
        ASSERT_GE(flow, 0);
    }
    void TearDown() override
    {
        stopVESODataXBar(xbar.get());
        destroyVESODataXBar(xbar.get());
        destroyCommunicationDataTunnel(&terminal);
    }

    dataxbarflowcontrol* fc() { return &xbar->flowControl; }

    // What the flow-control agent handed to N's tx/rx agent, oldest first,
    // in the flow header's form.
    static std::deque<Bytes>& handed()
    {
        static std::deque<Bytes> messages;
        return messages;
    }
    static int catchHanded(dataxbar_txrxagent*, int direction, vesocompathtxrxarg* arg)
    {
        if (direction != 1)
            return -1;
        handed().emplace_back((uint8_t*)arg->buffer, (uint8_t*)arg->buffer + arg->length);
        return arg->length;
    }
    Bytes outgoing()
    {
        if (handed().empty())
            return {};
        Bytes b = handed().front();
        handed().pop_front();
        return b;
    }
    int queuedOutgoing() { return (int)handed().size(); }

    // A message as a tx/rx agent hands it up.
    int deliver(Bytes m)
    {
        vesocompathtxrxarg arg = {nullptr, (char*)m.data(), (int32_t)m.size()};
        return fc()->send(fc(), 0, &arg);
    }

    // Opens the flow at once and queues its data in the terminal tunnel.
    void openOnTerminal(int f)
    {
        ASSERT_EQ(updateDataXBarFlowState(fc(), f, DATAXBAR_FLOW_OPEN), 0);
        xbar_flowuplink_arg link = {-1, &terminal};
        ASSERT_EQ(linkDataXBarFlowTerminal(xbar.get(), f, &link), 0);
    }

    bool flowExists(int f) { return getDataXBarFlowLife(fc(), f) != -1; }

    void setLife(int f, int32_t life)
    {
        DataXBarFlowTableLock lock(fc());
        std::atomic_ref<int32_t>(getDataXBarFlow(fc(), f)->life).store(life);
    }

    std::unique_ptr<dataxbar> xbar = std::make_unique<dataxbar>();
    dataxbar_txrxagent* agent = nullptr;
    veso_data_tunnel terminal;
    int path = -1;
    int flow = -1;
};

// The 16-byte data header, the payload and, with a peer address, 6 more
// bytes may come to 10218 in all; a byte more is refused at once, before
// anything is queued, and the caller's buffer is never changed. What is
// accepted is exactly what the outgoing thread's take can hold.
TEST_F(XBarServices, ASendIsRefusedOnceItsHeadersMakeItLongerThan10218Bytes)
{
    struct Case {
        const char* what;
        int payload;
        bool address;
        bool accepted;
    } const cases[] = {
        {"the largest payload", 10202, false, true},
        {"a byte more", 10203, false, false},
        {"the largest payload with a peer address", 10196, true, true},
        {"a byte more with a peer address", 10197, true, false},
        {"a single byte", 1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes payload = pattern((size_t)c.payload);
        Bytes buffer = payload;
        sockaddr_in peer = loopback(kSenderPort);
        vesocompathtxrxarg arg = {c.address ? &peer : nullptr, (char*)buffer.data(), c.payload};
        int rc = 0;
        CapturedLog log = captureLog([&] { rc = sendToDataXBar(xbar.get(), flow, 0, &arg); });
        EXPECT_TRUE(buffer == payload);
        EXPECT_EQ(log.err, "");
        if (!c.accepted) {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(queuedOutgoing(), 0);
            continue;
        }
        const size_t behind = DATAXBAR_TXRX_HEADER_SIZE + (c.address ? DATAXBAR_SOURCE_ADDRESS_SIZE : 0);
        EXPECT_GT(rc, 0);
        ASSERT_EQ(queuedOutgoing(), 1);
        const Bytes out = outgoing();
        ASSERT_EQ(out.size(), behind + payload.size());
        const dataxbar_flow_header h = headerOf<dataxbar_flow_header>(out);
        EXPECT_EQ(h.kind, DATAXBAR_FLOW_DATA);
        EXPECT_EQ(h.sourceFlow, (uint32_t)flow);
        EXPECT_EQ(h.destinationNode, (uint32_t)N);
        EXPECT_EQ(h.sourceAddress, c.address ? 1 : 0);
        if (c.address) {
            EXPECT_EQ(hostWord(out, DATAXBAR_TXRX_HEADER_SIZE), kLoopback);
            uint16_t port = 0;
            std::memcpy(&port, out.data() + DATAXBAR_TXRX_HEADER_SIZE + 4, sizeof(port));
            EXPECT_EQ(port, kSenderPort);
        }
        EXPECT_TRUE(Bytes(out.begin() + (long)behind, out.end()) == payload);
    }
    EXPECT_EQ(getDataXBarFlowFailedSends(fc(), flow), 0);

    Bytes one = {1};
    vesocompathtxrxarg empty = {nullptr, (char*)one.data(), 0};
    CapturedLog log = captureLog([&] { EXPECT_EQ(sendToDataXBar(xbar.get(), flow, 0, &empty), -1); });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 1u);
    EXPECT_EQ(queuedOutgoing(), 0);
}

// Mode -1 asks for the default, 2; any other mode goes as given. The
// payload is left as it is: its swap belongs to the wire.
TEST_F(XBarServices, AMessageCarriesTheModeItWasSentWithAndMinusOneMeansTwo)
{
    const struct {
        int sent;
        uint32_t carried;
    } cases[] = {{-1, 2}, {0, 0}, {1, 1}, {2, 2}, {4, 4}};
    const Bytes payload = pattern(12);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        Bytes buffer = payload;
        vesocompathtxrxarg arg = {nullptr, (char*)buffer.data(), (int32_t)buffer.size()};
        ASSERT_GT(sendToDataXBar(xbar.get(), flow, c.sent, &arg), 0);
        const Bytes out = outgoing();
        ASSERT_EQ(out.size(), DATAXBAR_TXRX_HEADER_SIZE + payload.size());
        EXPECT_EQ(headerOf<dataxbar_flow_header>(out).groupingMode, c.carried);
        EXPECT_EQ(Bytes(out.begin() + DATAXBAR_TXRX_HEADER_SIZE, out.end()), payload);
    }
}

// Two flows share one terminal tunnel, as a service's flows do. A receiver
// on one flow drops what names the other; the tunnel's own receiver hands
// each message over with its flow. Either takes at most 10218 bytes with
// the header and gives only a payload that fits the caller's buffer; a
// refused message is lost and the next one comes.
TEST_F(XBarServices, AReceiverTakesOnlyItsFlowsMessagesThatFit)
{
    const int other = addDataXBarFlow(fc(), N, -1, -1);
    ASSERT_GE(other, 0);
    openOnTerminal(flow);
    openOnTerminal(other);
    struct Case {
        const char* what;
        bool otherFlow;
        int payload;
        bool address;
        int capacity;
        bool flowTakes, tunnelTakes, tooBig;
    } const cases[] = {
        {"a message of its flow", false, 100, false, 100, true, true, false},
        {"a message of the other flow", true, 100, false, 100, false, true, false},
        {"a payload a byte longer than the caller's buffer", false, 101, false, 100, false, false, false},
        {"the largest message", false, 10202, false, 10240, true, true, false},
        {"a byte more", false, 10203, false, 10240, false, false, true},
        {"the largest message with the sender's address", false, 10196, true, 10240, true, true, false},
        {"a byte more with the sender's address", false, 10197, true, 10240, false, false, true},
    };
    const Bytes marker = counting(4, 200);
    for (bool ownTunnel : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (ownTunnel ? "tunnel receiver: " : "flow receiver: ") << c.what);
            const Bytes payload = pattern((size_t)c.payload);
            ASSERT_GT(deliver(fromPeer(DATAXBAR_FLOW_DATA, c.otherFlow ? other : flow, 3, payload, c.address)), 0);
            ASSERT_GT(deliver(fromPeer(DATAXBAR_FLOW_DATA, flow, 0, marker)), 0);

            std::vector<uint8_t> buffer((size_t)c.capacity);
            sockaddr_in peer;
            std::memset(&peer, 0xEE, sizeof(peer));
            vesocompathtxrxarg in = {&peer, (char*)buffer.data(), c.capacity};
            int mode = -1, from = -1, rc = 0;
            CapturedLog log = captureLog([&] {
                rc = ownTunnel ? recvFromDataXBarAppDataTunnel(xbar.get(), &terminal, &from, &mode, &in)
                               : recvFromDataXBar(xbar.get(), flow, &mode, &in);
            });
            EXPECT_EQ(countOf(log.err, "Trying to retrieve a message too big to fit"), c.tooBig ? 1u : 0u);
            if (ownTunnel ? c.tunnelTakes : c.flowTakes) {
                ASSERT_EQ(rc, c.payload);
                EXPECT_TRUE(Bytes(buffer.begin(), buffer.begin() + rc) == payload);
                EXPECT_EQ(in.length, c.payload);
                EXPECT_EQ(mode, 3);
                if (ownTunnel) {
                    EXPECT_EQ(from, c.otherFlow ? other : flow);
                }
                if (c.address) {
                    ASSERT_EQ(in.peer, &peer);
                    EXPECT_EQ(peer.sin_family, AF_INET);
                    EXPECT_EQ(peer.sin_port, htons(kSenderPort));
                    EXPECT_EQ(peer.sin_addr.s_addr, htonl(kSender));
                    EXPECT_EQ(std::count(peer.sin_zero, peer.sin_zero + sizeof(peer.sin_zero), 0), 8);
                } else {
                    EXPECT_EQ(in.peer, nullptr);
                }
            } else {
                EXPECT_EQ(rc, -1);
            }

            vesocompathtxrxarg next = {nullptr, (char*)buffer.data(), c.capacity};
            ASSERT_EQ(recvFromDataXBar(xbar.get(), flow, nullptr, &next), (int)marker.size());
            EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 4), marker);
            EXPECT_EQ(terminal.queue0.count, 0);
        }
    }
}

// A message a tx/rx agent delivers goes straight to the terminal of an open
// flow only when it is data from the flow's own node; other messages for a
// flow and every message of a cross bar go to the incoming thread; the
// rest is refused.
TEST_F(XBarServices, ADeliveredMessageReachesItsFlowOnlyWhenTheFlowIsOpenAndItComesFromItsNode)
{
    const int closed = addDataXBarFlow(fc(), N, -1, -1);
    openOnTerminal(flow);
    xbar_flowuplink_arg link = {-1, &terminal};
    ASSERT_EQ(linkDataXBarFlowTerminal(xbar.get(), closed, &link), 0);
    Bytes fromM = fromPeer(DATAXBAR_FLOW_DATA, flow, 0, counting(8));
    dataxbar_flow_header h = headerOf<dataxbar_flow_header>(fromM);
    h.sourceNode = (uint32_t)M;
    std::memcpy(fromM.data(), &h, sizeof(h));
    enum Goes { ToTerminal, ToIncoming, Refused };
    struct Case {
        const char* what;
        Bytes message;
        Goes goes;
    } const cases[] = {
        {"data of an open flow", fromPeer(DATAXBAR_FLOW_DATA, flow, 0, counting(8)), ToTerminal},
        {"data of a flow not yet open", fromPeer(DATAXBAR_FLOW_DATA, closed, 0, counting(8)), ToIncoming},
        {"flow control for an open flow", fromPeer(DATAXBAR_FLOW_CONTROL, flow, 2, counting(8)), ToIncoming},
        {"a cross bar's flow control", fromPeer(DATAXBAR_FLOW_CONTROL, -1, 2, counting(8)), ToIncoming},
        {"data from a node the flow does not talk to", fromM, Refused},
        {"data for a flow that does not exist", fromPeer(DATAXBAR_FLOW_DATA, flow + 10, 0, counting(8)), Refused},
        {"a destination flow below -1", fromPeer(DATAXBAR_FLOW_DATA, -2, 0, counting(8)), Refused},
        {"less than a header", counting(35), Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int terminalBefore = terminal.queue0.count, incomingBefore = fc()->tunnel.queue0.count;
        const int rc = deliver(c.message);
        EXPECT_EQ(rc == -1, c.goes == Refused);
        EXPECT_EQ(terminal.queue0.count - terminalBefore, c.goes == ToTerminal ? 1 : 0);
        EXPECT_EQ(fc()->tunnel.queue0.count - incomingBefore, c.goes == ToIncoming ? 1 : 0);
    }
}

// A message goes only where the flow has a route, its fixed one while that
// is in the route table, and the next hop has a tx/rx agent; one that
// cannot go is refused at once and counted against the flow.
TEST_F(XBarServices, ASendGoesOnlyAlongARouteWhoseNextHopHasAnAgent)
{
    const int toM = addDataXBarFlow(fc(), M, -1, -1);
    vesocrosstable kept = {N, N, path, 0, 0, 0}, gone = {N, N, path + 1, 0, 0, 0};
    const struct {
        const char* what;
        int flow;
        vesocrosstable* fixed;
        bool dropAgent;
        bool goes;
    } cases[] = {
        {"along the route to its node", flow, nullptr, false, true},
        {"along a fixed route in the table", flow, &kept, false, true},
        {"along a fixed route that has left the table", flow, &gone, false, false},
        {"to a node without a route", toM, nullptr, false, false},
        {"to a next hop without an agent", flow, nullptr, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(setDataXBarFlowPolicy(fc(), c.flow, DATAXBAR_POLICY_FIXED_ROUTE, c.fixed), 0);
        if (c.dropAgent) {
            ASSERT_EQ(delDataXBarArrayTxRxAgent(&xbar->agents, agent->id), 0);
        }
        const int failed = getDataXBarFlowFailedSends(fc(), c.flow);
        Bytes payload = counting(8);
        vesocompathtxrxarg arg = {nullptr, (char*)payload.data(), 8};
        const int rc = sendToDataXBar(xbar.get(), c.flow, 0, &arg);
        EXPECT_EQ(rc > 0, c.goes);
        EXPECT_EQ(queuedOutgoing(), c.goes ? 1 : 0);
        EXPECT_EQ(getDataXBarFlowFailedSends(fc(), c.flow) - failed, c.goes ? 0 : 1);
        if (c.goes)
            outgoing();
    }
}

// Inside a thread's write batch a flow's way out (its view, its route, the
// next hop's agent held) serves the batch's next message of the flow too,
// and the hold ends with the batch; a change of the flow meanwhile is met
// by the first message after it. The messages are the same either way.
TEST_F(XBarServices, AWriteBatchKeepsAFlowsWayForItsNextMessageUntilItEnds)
{
    auto send = [&] {
        Bytes payload = counting(8);
        vesocompathtxrxarg arg = {nullptr, (char*)payload.data(), 8};
        return sendToDataXBar(xbar.get(), flow, 0, &arg);
    };
    auto senders = [&] { return std::atomic_ref<int32_t>(agent->senders).load(); };
    ASSERT_GT(send(), 0);
    EXPECT_EQ(senders(), 0);
    const Bytes alone = outgoing();

    vesocrosstable gone = {N, N, path + 1, 0, 0, 0};
    beginVESOPhyWriteBatch();
    ASSERT_GT(send(), 0);
    EXPECT_EQ(senders(), 1);
    ASSERT_EQ(setDataXBarFlowPolicy(fc(), flow, DATAXBAR_POLICY_FIXED_ROUTE, &gone), 0);
    EXPECT_GT(send(), 0);
    EXPECT_EQ(senders(), 1);
    endVESOPhyWriteBatch();
    EXPECT_EQ(senders(), 0);
    ASSERT_EQ(queuedOutgoing(), 2);
    EXPECT_EQ(outgoing(), alone);
    EXPECT_EQ(outgoing(), alone);

    const int failed = getDataXBarFlowFailedSends(fc(), flow);
    EXPECT_EQ(send(), -1);
    EXPECT_EQ(getDataXBarFlowFailedSends(fc(), flow), failed + 1);
    EXPECT_EQ(queuedOutgoing(), 0);
}

// Outside a write batch each send goes the way the flow and the route table
// give at that moment, however often the thread sent on the flow before:
// the next send after a change of the flow's destination or a route coming
// or going goes the changed way, and a failed send's count is set back to 0
// by the next send that goes. A way kept between sends must keep this.
TEST_F(XBarServices, EverySendMeetsTheLatestChangeOfItsFlowsWay)
{
    auto send = [&](int on) {
        Bytes payload = counting(8);
        vesocompathtxrxarg arg = {nullptr, (char*)payload.data(), 8};
        return sendToDataXBar(xbar.get(), on, 0, &arg);
    };
    auto destinationFlow = [&] { return headerOf<dataxbar_flow_header>(outgoing()).destinationFlow; };
    ASSERT_GT(send(flow), 0);
    ASSERT_GT(send(flow), 0);
    EXPECT_NE(destinationFlow(), 77u);
    outgoing();
    ASSERT_EQ(setDataXBarFlowDestination(fc(), flow, 77, -1), 0);
    ASSERT_GT(send(flow), 0);
    EXPECT_EQ(destinationFlow(), 77u);

    // M is reached through N only while the table holds that route.
    const int toM = addDataXBarFlow(fc(), M, -1, -1);
    vesocrosstable throughN = {M, N, path, 2, DATAXBAR_ROUTE_LIFE, 0};
    EXPECT_EQ(send(toM), -1);
    EXPECT_EQ(getDataXBarFlowFailedSends(fc(), toM), 1);
    ASSERT_EQ(addDataXBarRoute(&xbar->routing, &throughN), 1);
    EXPECT_GT(send(toM), 0);
    EXPECT_EQ(getDataXBarFlowFailedSends(fc(), toM), 0);
    EXPECT_GT(send(toM), 0);
    ASSERT_EQ(delDataXBarRoute(&xbar->routing, &throughN), 0);
    EXPECT_EQ(send(toM), -1);
    EXPECT_EQ(getDataXBarFlowFailedSends(fc(), toM), 1);
    EXPECT_EQ(queuedOutgoing(), 2);
}

// A client, any-cast or group flow on a path that is there already: the id
// says what kind of neighbour it is, and the neighbour lives 24 seconds
// without traffic. An id of no such class of this cross bar gets nothing.
TEST_F(XBarServices, AnEndpointFlowOnAPathTakesItsNeighbourKindFromItsId)
{
    const struct {
        const char* what;
        int32_t id;
        VESODataXBarType type; // -1: refused
    } cases[] = {
        {"a client", acquireDataXBarSubID(xbar.get()), VESO_XBAR_TYPE_CLIENT},
        {"an own any-cast endpoint", acquireDataXBarAnyCastID(xbar.get()), VESO_XBAR_TYPE_ANYCAST},
        {"an own group", X | 0x0100, VESO_XBAR_TYPE_MCAST_GROUP},
        {"another cross bar's group", M | 0x0200, VESO_XBAR_TYPE_MCAST_GROUP},
        {"another cross bar's client", M | 1, -1},
        {"another cross bar's any-cast endpoint", M | 0x8100, -1},
        {"a cross bar", M, -1},
    };
    const int32_t life = 24000000 / xbar->routing.timing.ageingStep;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int flows = fc()->flows.getInuseSize(&fc()->flows);
        const int f = addDataXBarSubIDFlow(xbar.get(), c.id, blankPath(&xbar->phy));
        EXPECT_EQ(getDataXBarTypeByID(xbar.get(), c.id), c.type);
        if (c.type == -1) {
            EXPECT_EQ(f, -1);
            EXPECT_EQ(fc()->flows.getInuseSize(&fc()->flows), flows);
            EXPECT_EQ(findDataXBarTxRxAgent(xbar.get(), X, c.id), nullptr);
            continue;
        }
        ASSERT_GE(f, 0);
        EXPECT_EQ(getDataXBarFlowRemoteXBarID(fc(), f), c.id);
        EXPECT_NE(findDataXBarTxRxAgent(xbar.get(), X, c.id), nullptr);
        lockForRead(&xbar->routing.neighborLock);
        const dataxbar_neighbor* n = findDataXBarNeighbor(&xbar->routing, c.id);
        EXPECT_EQ(n == nullptr ? -1 : n->life, life);
        unlockFromRead(&xbar->routing.neighborLock);
    }
}

// A provider that answers every require with its slot and notes the
// request records it was handed.
struct RecordingProvider {
    veso_service_provider provider;
    dataxbar* xbar = nullptr;
    int32_t slot = 5;
    std::vector<std::array<int32_t, 4>> required, declined;

    static std::array<int32_t, 4> note(veso_service_applicant* applicant, void* request)
    {
        EXPECT_EQ(applicant->kind, 0);
        std::array<int32_t, 4> words;
        std::memcpy(words.data(), request, sizeof(words));
        return words;
    }
    static int require(veso_service_provider* p, veso_service_applicant* a, void* request)
    {
        RecordingProvider* self = (RecordingProvider*)p->host;
        self->required.push_back(note(a, request));
        return self->slot;
    }
    static int decline(veso_service_provider* p, veso_service_applicant* a, void* request)
    {
        ((RecordingProvider*)p->host)->declined.push_back(note(a, request));
        return 0;
    }
    void init(dataxbar* x, int32_t service)
    {
        xbar = x;
        veso_service_provider_initarg arg;
        std::memset(&arg, 0, sizeof(arg));
        arg.serviceId = service;
        arg.secondWord = -1;
        std::snprintf(arg.name, sizeof(arg.name), "Recording Service %d", service);
        arg.agentRecordSize = 4;
        arg.host = this;
        ASSERT_EQ(initServiceProvider(&provider, &arg), 0);
        provider.require = require;
        provider.decline = decline;
        ASSERT_EQ(registerVESODataXBarService(xbar, service, &provider), service);
    }
    ~RecordingProvider()
    {
        unregisterVESODataXBarService(xbar, provider.serviceId);
        destroyServiceProvider(&provider, nullptr);
    }
};

// A service id of -1 stands for the peer service 2; the handle is the
// service id above the slot; a decline hands the handle's two halves back.
TEST_F(XBarServices, ARequireMakesTheHandleOfTheServiceAndItsSlot)
{
    auto peers = std::make_unique<RecordingProvider>(), apps = std::make_unique<RecordingProvider>();
    peers->init(xbar.get(), 2);
    apps->init(xbar.get(), 3);
    const struct {
        int asked;
        RecordingProvider* provider;
        int32_t slot;
        int handle;
    } cases[] = {
        {-1, peers.get(), 7, 0x02000007},
        {3, apps.get(), 5, 0x03000005},
        {3, apps.get(), -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        c.provider->slot = c.slot;
        c.provider->required.clear();
        const int f = addDataXBarFlow(fc(), N, -1, -1);
        EXPECT_EQ(requireVESODataXBarService(xbar.get(), c.asked, f), c.handle);
        ASSERT_EQ(c.provider->required.size(), 1u);
        const std::array<int32_t, 4> request = {c.asked == -1 ? 2 : c.asked, -1, f, N};
        EXPECT_EQ(c.provider->required[0], request);
        DataXBarFlowTableLock lock(fc());
        EXPECT_EQ(getDataXBarFlow(fc(), f)->uplink, c.handle);
    }
    const size_t asked = peers->required.size() + apps->required.size();
    for (int refused : {-2, 4}) {
        CapturedLog log = captureLog([&] { EXPECT_EQ(requireVESODataXBarService(xbar.get(), refused, flow), -1); });
        EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 1u) << refused;
    }
    EXPECT_EQ(peers->required.size() + apps->required.size(), asked);

    ASSERT_EQ(declineVESODataXBarService(xbar.get(), 0x03000005), 0);
    ASSERT_EQ(apps->declined.size(), 1u);
    EXPECT_EQ(apps->declined[0], (std::array<int32_t, 4>{3, 5, -1, 0}));
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(declineVESODataXBarService(xbar.get(), -1), -1);
        EXPECT_EQ(declineVESODataXBarService(xbar.get(), 0x04000005), -1);
    });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 2u);
    EXPECT_TRUE(peers->declined.empty());
}

// Each kind of flow-control body has one length: a word short or a word
// long, the message does nothing, and only the exact body is acted on. A
// kind outside 0..3 and an empty body do nothing either.
TEST_F(XBarServices, AFlowControlMessageIsTakenOnlyWithTheBodyLengthOfItsKind)
{
    auto peers = std::make_unique<RecordingProvider>();
    peers->init(xbar.get(), 2);
    const int opener = flow;
    ASSERT_EQ(updateDataXBarFlowState(fc(), opener, DATAXBAR_FLOW_REQUEST_SENT), 0);
    // Flows that know N's flow 9, their negotiation over.
    const int kept = addDataXBarFlow(fc(), N, -1, -1), removed = addDataXBarFlow(fc(), N, -1, -1);
    for (int f : {kept, removed}) {
        ASSERT_EQ(setDataXBarFlowDestination(fc(), f, 9, -1), 0);
        ASSERT_EQ(delDataXBarNegotiatingFlow(fc(), f), 0);
    }
    setLife(kept, 3);
    struct Kind {
        const char* what;
        std::vector<int32_t> body;
        std::function<bool()> actedOn;
    } const kinds[] = {
        {"request", {DATAXBAR_FC_REQUEST, N, 9, -1, 2}, [&] { return peers->required.size() == 1; }},
        {"confirm",
         {DATAXBAR_FC_CONFIRM, N, 9, -1, X, opener, -1},
         [&] { return getDataXBarFlowState(fc(), opener) == DATAXBAR_FLOW_CONFIRMED; }},
        {"alive", {DATAXBAR_FC_ALIVE, N, 9, X, kept}, [&] { return getDataXBarFlowLife(fc(), kept) == 8; }},
        {"removal", {DATAXBAR_FC_REMOVAL, N, 9, X, removed}, [&] { return !flowExists(removed); }},
    };
    const dataxbar_fc_arrival arrival = {N, path};
    auto handle = [&](const std::vector<int32_t>& body) {
        Bytes m = peerControl(body);
        return handleDataXBarFlowControlMsg(fc(), &arrival, (char*)m.data(), (int)m.size());
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.what);
        std::vector<int32_t> shorter(k.body.begin(), k.body.end() - 1), longer = k.body;
        longer.push_back(-1);
        for (const auto& wrong : {shorter, longer}) {
            EXPECT_EQ(handle(wrong), -1) << wrong.size() << " words";
            EXPECT_FALSE(k.actedOn()) << wrong.size() << " words";
        }
        EXPECT_EQ(handle(k.body), 0);
        EXPECT_TRUE(k.actedOn());
    }
    EXPECT_EQ(peers->required[0][0], 2);

    const int flows = fc()->flows.getInuseSize(&fc()->flows);
    EXPECT_EQ(handle({4, N, 9, -1, 2}), -1);
    EXPECT_EQ(handle({-1, N, 9, -1, 2}), -1);
    CapturedLog log = captureLog([&] { EXPECT_EQ(handle({}), -1); });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 1u);
    EXPECT_EQ(fc()->flows.getInuseSize(&fc()->flows), flows);
    EXPECT_EQ(peers->required.size(), 1u);
}

// A flow-control message of the right length acts only on the flow that
// it matches: a confirm must be for this cross bar, from the flow's own
// node, for a flow that awaits it; an alive or removal message from a
// cross bar must name both ends of the flow exactly.
TEST_F(XBarServices, AFlowControlMessageActsOnlyOnTheFlowItMatches)
{
    const int mPath = blankPath(&xbar->phy);
    ASSERT_EQ(addDataXBarNeighbor(&xbar->routing, M, VESO_XBAR_TYPE_CORE_SERVER, mPath), 1);
    const int opener = flow, failed = addDataXBarFlow(fc(), N, -1, -1);
    ASSERT_EQ(updateDataXBarFlowState(fc(), opener, DATAXBAR_FLOW_REQUEST_SENT), 0);
    ASSERT_EQ(updateDataXBarFlowState(fc(), failed, DATAXBAR_FLOW_FAILED), 0);
    const int settled = addDataXBarFlow(fc(), N, -1, -1);
    ASSERT_EQ(setDataXBarFlowDestination(fc(), settled, 9, -1), 0);
    ASSERT_EQ(delDataXBarNegotiatingFlow(fc(), settled), 0);
    setLife(settled, 3);
    const dataxbar_fc_arrival fromN = {N, path}, fromM = {M, mPath};
    const struct {
        const char* what;
        dataxbar_fc_arrival from;
        std::vector<int32_t> body;
        bool warns;
    } cases[] = {
        {"a confirm for another cross bar", fromN, {DATAXBAR_FC_CONFIRM, N, 9, -1, M, opener, -1}, false},
        {"a confirm from another node", fromM, {DATAXBAR_FC_CONFIRM, M, 9, -1, X, opener, -1}, false},
        {"a confirm after the negotiation failed", fromN, {DATAXBAR_FC_CONFIRM, N, 9, -1, X, failed, -1}, true},
        {"an alive message from another flow of the node", fromN, {DATAXBAR_FC_ALIVE, N, 8, X, settled}, false},
        {"an alive message for another cross bar", fromN, {DATAXBAR_FC_ALIVE, N, 9, M, settled}, false},
        {"an alive message from another node", fromM, {DATAXBAR_FC_ALIVE, M, 9, X, settled}, false},
        {"a removal from another flow of the node", fromN, {DATAXBAR_FC_REMOVAL, N, 8, X, settled}, false},
        {"a removal from another node", fromM, {DATAXBAR_FC_REMOVAL, M, 9, X, settled}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes m = peerControl(c.body);
        int rc = 0;
        CapturedLog log =
            captureLog([&] { rc = handleDataXBarFlowControlMsg(fc(), &c.from, (char*)m.data(), (int)m.size()); });
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), c.warns ? 1u : 0u);
        EXPECT_EQ(getDataXBarFlowState(fc(), opener), DATAXBAR_FLOW_REQUEST_SENT);
        EXPECT_EQ(getDataXBarFlowLife(fc(), settled), 3);
    }
    EXPECT_TRUE(flowExists(failed));
}

// A flow loses one life a cycle from 8 and goes in the eighth; a kept flow
// does not age while its sends succeed and loses 4 a cycle once one failed,
// going in the second; a flow still negotiating does not age at all.
TEST_F(XBarServices, AFlowAgesByItsPolicyAndGoesWhenItsLifeIsSpent)
{
    uint8_t on = 1;
    const int plain = flow;
    const int kept = addDataXBarFlow(fc(), N, -1, -1);
    ASSERT_EQ(setDataXBarFlowPolicy(fc(), kept, DATAXBAR_POLICY_KEEP, &on), 0);
    // Nothing routes to M: a send on this kept flow fails and counts.
    const int failing = addDataXBarFlow(fc(), M, -1, -1);
    ASSERT_EQ(setDataXBarFlowPolicy(fc(), failing, DATAXBAR_POLICY_KEEP, &on), 0);
    Bytes payload = counting(4);
    vesocompathtxrxarg out = {nullptr, (char*)payload.data(), 4};
    ASSERT_EQ(sendToDataXBar(xbar.get(), failing, 0, &out), -1);
    ASSERT_EQ(getDataXBarFlowFailedSends(fc(), failing), 1);
    const int negotiating = addDataXBarFlow(fc(), N, -1, -1);
    for (int f : {plain, kept, failing})
        ASSERT_EQ(delDataXBarNegotiatingFlow(fc(), f), 0);

    const struct {
        const char* what;
        int flow;
        int goneInCycle; // 0: still there after 16 cycles
    } cases[] = {{"plain", plain, 8}, {"kept", kept, 0}, {"kept, failing", failing, 2}, {"negotiating", negotiating, 0}};
    std::map<int, int> gone;
    for (int cycle = 1; cycle <= 16; cycle++) {
        processDataXBarFlowTTL(fc());
        for (const auto& c : cases)
            if (!flowExists(c.flow) && gone.count(c.flow) == 0)
                gone[c.flow] = cycle;
    }
    for (const auto& c : cases)
        EXPECT_EQ(gone.count(c.flow) == 0 ? 0 : gone[c.flow], c.goneInCycle) << c.what;
    EXPECT_EQ(getDataXBarFlowLife(fc(), kept), DATAXBAR_FLOW_LIFE);
}

// Each class of node id at the edges of its range, for this cross bar X;
// index 0 of every class is the cross bar itself and never an endpoint.
TEST(NodeIds, EachClassTakesExactlyItsRange)
{
    enum Class { None, CrossBar, SubId, AnyCast, Group };
    const struct {
        int32_t id;
        Class of;
        int index;
    } cases[] = {
        {X, CrossBar, 0},
        {0x7FFF0000, CrossBar, 0},
        {0, None, 0},
        {(int32_t)0x80000000, None, 0},
        {X | 1, SubId, 1},
        {X | 0xFF, SubId, 255},
        {X | 0x01FF, None, 0},
        {N | 1, None, 0}, // another cross bar's client
        {X | 0x8100, AnyCast, 1},
        {X | 0xFF00, AnyCast, 127},
        {X | 0x8000, None, 0},
        {X | 0x8101, None, 0},
        {N | 0x8100, None, 0}, // another cross bar's endpoint
        {X | 0x0100, Group, 1},
        {X | 0x7F00, Group, 127},
        {N | 0x0300, Group, 3}, // groups of any creator
        {0x00000100, None, 0},
        {X | 0x0101, None, 0},
        {(int32_t)(0x80000000u | (uint32_t)X | 0x0100u), None, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id);
        EXPECT_EQ(isDataXBarID(c.id), c.of == CrossBar);
        EXPECT_EQ(isDataXBarSubIDOf(X, c.id), c.of == SubId);
        EXPECT_EQ(isDataXBarAnyCastIDOf(X, c.id), c.of == AnyCast);
        EXPECT_EQ(isDataXBarMCastID(c.id), c.of == Group);
        const int index = c.of == SubId    ? dataXBarSubIDIndex(c.id)
                          : c.of == AnyCast ? dataXBarAnyCastIndex(c.id)
                          : c.of == Group   ? dataXBarMCastIndex(c.id)
                                            : 0;
        EXPECT_EQ(index, c.index);
    }
}

// Each table of the flow-control agent holds its bound and takes a flow
// again once one has gone: the flows of one connection, the connections
// (one per remote node) and the flows still negotiating.
TEST(FlowTables, EachTableHoldsItsBoundAndTakesAFlowAgainOnceOneGoes)
{
    const struct {
        const char* what;
        std::function<int32_t(int)> node; // of the i-th flow
        bool settle;                      // the flow's negotiation ends at once
        int bound;
    } cases[] = {
        {"flows of one connection", [](int) { return N; }, true, DATAXBAR_FC_FLOWS_PER_CONNECTION},
        {"connections", [](int i) { return (i + 2) << 16; }, true, DATAXBAR_FC_CONNECTIONS},
        {"negotiating flows", [](int i) { return (i / DATAXBAR_FC_FLOWS_PER_CONNECTION + 2) << 16; }, false,
         DATAXBAR_FC_CONNECTIONS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto fc = std::make_unique<dataxbarflowcontrol>();
        dataxbarflowcontrol_initarg init = {X, 0, 0, 0, 0, nullptr};
        ASSERT_EQ(initDataXBarFlowControlAgent(fc.get(), &init), 0);
        std::vector<int> flows;
        for (int i = 0; i <= c.bound; i++) {
            const int f = addDataXBarFlow(fc.get(), c.node(i), -1, -1);
            if (f < 0)
                break;
            if (c.settle) {
                ASSERT_EQ(delDataXBarNegotiatingFlow(fc.get(), f), 0);
            }
            flows.push_back(f);
        }
        EXPECT_EQ((int)flows.size(), c.bound);
        EXPECT_EQ(fc->flows.getInuseSize(&fc->flows), c.bound);
        ASSERT_EQ(delDataXBarFlow(fc.get(), flows.back()), 0);
        if (!c.settle) {
            ASSERT_EQ(delDataXBarNegotiatingFlow(fc.get(), flows.back()), 0);
        }
        EXPECT_GE(addDataXBarFlow(fc.get(), c.node(c.bound - 1), -1, -1), 0);
        EXPECT_EQ(destroyDataXBarFlowControlAgent(fc.get()), 0);
    }
}

} // namespace
