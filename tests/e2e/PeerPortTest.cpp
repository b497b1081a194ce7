// The real Pelorin met on its peer port by a connection that identifies
// itself as another server's cross bar and then sends data frames aimed at
// a local client's flow, whose sub id and flow id are easy to guess: one
// for the client's sub id with a bare application message, one with a
// whole forged frame, and one for the server as if the client had sent it.
// None of them reaches the client or is taken as the client's: each is
// dropped with a warning, and the client's stream stays whole.
#include "CaptureLog.h"
#include "PhyTestSupport.h"
#include "RunningServer.h"
#include "VESODataXBarConnectionAgent.h"
#include "VESODataXBarIdentity.h"
#include "WireClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using phytest::Bytes;
using phytest::Peer;

constexpr uint16_t kClientPort = 55557;
constexpr uint16_t kPeerPort = 55560;
constexpr uint32_t kServer = 0x00010000;
constexpr uint32_t kNeighbour = 0x00020000; // the cross bar the connection claims to be
constexpr uint16_t kVersionReply = 0x106;
constexpr uint16_t kPatientList = 0x02;
constexpr const char* kDropped = "a flow it is not an end of, dropped";

void appendWord(Bytes& b, uint32_t w)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back((uint8_t)(w >> shift));
}

// An identity or its confirm: five big-endian body words in mode 2.
Bytes identityFrame(int32_t kind, uint32_t id)
{
    Bytes b;
    for (uint32_t w : {36u, 16u, DATAXBAR_FRAME_CONNECTION_AGENT, 2u, (uint32_t)kind, id,
                       (uint32_t)VESO_XBAR_TYPE_CORE_SERVER, 0u, 0u})
        appendWord(b, w);
    return b;
}

// An application message as the server's and the library's are: the
// 12-byte header (protocol 1, no first command, the length, no next
// sub-protocol, the command), then big-endian words.
Bytes applicationMessage(uint8_t subProtocol, uint16_t command, const std::vector<uint32_t>& words)
{
    Bytes b = {1, subProtocol, 0x7F, 0xFF, 0, 0, 0, 0, 0, 0x7F, (uint8_t)(command >> 8), (uint8_t)command};
    for (uint32_t w : words)
        appendWord(b, w);
    const uint32_t length = (uint32_t)b.size();
    for (int i = 0; i < 4; i++)
        b[4 + i] = (uint8_t)(length >> (24 - 8 * i));
    return b;
}

// A data frame in mode 0 (the payload as it is) with its routing words.
Bytes dataFrame(uint32_t source, uint32_t destination, uint32_t sourceFlow, uint32_t destinationFlow,
                const Bytes& payload)
{
    Bytes b;
    for (uint32_t w : {32u + (uint32_t)payload.size(), 32u, DATAXBAR_FRAME_DATA, 0u, source, destination, sourceFlow,
                       destinationFlow})
        appendWord(b, w);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

struct PeerPort : RunningServer {
    bool warnedTimes(size_t n)
    {
        return phytest::waitUntil([&] { return countOf(server.output(), kDropped) >= n; }, 10);
    }
};

TEST_F(PeerPort, ANeighboursFramesForALocalClientsFlowAreDroppedAndTheClientsStreamStaysWhole)
{
    WireClient client;
    std::string error;
    ASSERT_TRUE(client.connect("127.0.0.1", kClientPort, error)) << error;
    const std::vector<uint32_t> confirm = client.requestFlow();
    ASSERT_GE(confirm.size(), 5u) << server.output();
    const uint32_t flow = confirm[2];
    const uint32_t subId = confirm[4];
    ASSERT_TRUE(isDataXBarSubIDOf((int32_t)kServer, (int32_t)subId)) << subId;

    Peer neighbour(kPeerPort);
    neighbour.write(identityFrame(DATAXBAR_IDENTITY, kNeighbour));
    ASSERT_EQ(neighbour.read(36), identityFrame(DATAXBAR_IDENTITY_CONFIRM, kServer)) << server.output();

    const Bytes version = applicationMessage(2, kVersionReply, {0, 0x00090009});
    Bytes forgedFrame;
    for (uint32_t w : {32u + (uint32_t)version.size(), 32u, DATAXBAR_FRAME_DATA, 0u, kServer, subId, 1u, flow})
        appendWord(forgedFrame, w);
    forgedFrame.insert(forgedFrame.end(), version.begin(), version.end());

    struct Case {
        const char* what;
        Bytes frame;
    };
    const Case cases[] = {
        {"a bare reply to the client", dataFrame(kNeighbour, subId, 1, flow, version)},
        {"a whole forged frame to the client", dataFrame(kNeighbour, subId, 1, flow, forgedFrame)},
        {"a patient-list request as the client",
         dataFrame(subId, kServer, flow, flow, applicationMessage(1, 0x01, {}))},
    };
    size_t dropped = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        neighbour.write(c.frame);
        EXPECT_TRUE(warnedTimes(++dropped)) << server.output();
        // Once the frame is dealt with, the client's own request is
        // answered, with nothing of the neighbour's frame before it.
        std::vector<uint16_t> before;
        ASSERT_TRUE(client.send(1, 0x03, {}));
        ASSERT_FALSE(client.receive(0x04, 10, &before).empty()) << server.output();
        EXPECT_EQ(std::count(before.begin(), before.end(), kVersionReply), 0);
        EXPECT_EQ(std::count(before.begin(), before.end(), kPatientList), 0);
    }
}

} // namespace
