// The TCP transport against a scripted loopback server: what a receive
// returns when the server sends part of what was asked and falls silent,
// sends nothing, or resets; which buffer options a connection gets; and a
// connection that cannot be made.
#include "CSCommsInterface.h"
#include "ClientTestSupport.h"

#include <dirent.h>

namespace {

using namespace clienttest;
using com_zir::CSCommsInterfaceTCP;
using com_zir::RawMessage;

// The descriptor of this process's socket connected to the given port:
// the transport keeps its own to itself.
int socketConnectedTo(uint16_t port)
{
    DIR* dir = opendir("/proc/self/fd");
    int found = -1;
    while (dirent* e = readdir(dir)) {
        const int fd = atoi(e->d_name);
        sockaddr_in a = {};
        socklen_t n = sizeof(a);
        if (fd > 2 && getpeername(fd, (sockaddr*)&a, &n) == 0 && a.sin_family == AF_INET && ntohs(a.sin_port) == port)
            found = fd;
    }
    closedir(dir);
    return found;
}

int bufferOf(int fd, int option)
{
    int value = 0;
    socklen_t n = sizeof(value);
    getsockopt(fd, SOL_SOCKET, option, &value, &n);
    return value;
}

struct TransportTest : ::testing::Test {
    ScriptedPeer peer;
    CSCommsInterfaceTCP transport{CSCommsInterfaceTCP::Options{0, 0, 0}};

    void connect()
    {
        ASSERT_TRUE(transport.openConnection("127.0.0.1", peer.port()));
        ASSERT_TRUE(peer.accept());
    }
};

TEST_F(TransportTest, ReceivesWhatArrivedBeforeTheTimeOutAndTellsSilenceFromAClose)
{
    connect();
    struct Step {
        const char* what;
        std::function<void()> server;
        int expected;
        size_t grownBy;
    };
    const Step steps[] = {
        {"3 of 8 bytes, then silence", [&] { peer.write({1, 2, 3}); }, 3, 3},
        {"silence", [] {}, -2, 0},
        {"a reset", [&] { peer.reset(); }, 0, 0},
    };
    for (const Step& s : steps) {
        RawMessage m;
        m.write(0xCAFEF00Du);
        s.server();
        const Clock::time_point began = Clock::now();
        EXPECT_EQ(transport.readMessage(8, m), s.expected) << s.what;
        EXPECT_EQ(m.size(), 4 + s.grownBy) << s.what;
        EXPECT_EQ(m.getDoubleWord(0), 0xCAFEF00Du) << s.what;
        if (s.expected != 0) {
            EXPECT_GT(secondsSince(began), 0.5) << s.what << ": the 1-second receive time-out";
        }
    }
}

TEST_F(TransportTest, AClosedPeerReadsAsZeroAndAWriteGoesOutWhole)
{
    connect();
    RawMessage out;
    for (int i = 0; i < 100; i++)
        out.write((unsigned int)i);
    EXPECT_EQ(transport.writeMessage(out), 400);
    EXPECT_EQ(peer.read(400), Bytes(out.begin(), out.end()));
    peer.drop();
    RawMessage m;
    EXPECT_EQ(transport.readMessage(8, m), 0);
    transport.close();
    EXPECT_EQ(transport.readMessage(8, m), -1);
    EXPECT_EQ(transport.writeMessage(out), -1);
}

TEST_F(TransportTest, BufferSizesAreSetOnlyWhenGiven)
{
    // The system's own choice: a plain socket connected the same way.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = loopbackAddress();
    to.sin_port = htons(peer.port());
    ASSERT_EQ(::connect(probe, (sockaddr*)&to, sizeof(to)), 0);
    ASSERT_TRUE(peer.accept());
    const int defaultSend = bufferOf(probe, SO_SNDBUF);
    const int defaultReceive = bufferOf(probe, SO_RCVBUF);
    close(probe);
    connect();
    int fd = socketConnectedTo(peer.port());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(bufferOf(fd, SO_SNDBUF), defaultSend);
    EXPECT_EQ(bufferOf(fd, SO_RCVBUF), defaultReceive);

    // Sizes unlike the defaults; the system keeps twice what it is given.
    transport.setOptions({0, 40000, 24000});
    ASSERT_TRUE(transport.openConnection(loopbackAddress(), peer.port()));
    ASSERT_TRUE(peer.accept());
    fd = socketConnectedTo(peer.port());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(bufferOf(fd, SO_SNDBUF), 48000);
    EXPECT_EQ(bufferOf(fd, SO_RCVBUF), 80000);
}

TEST_F(TransportTest, AConnectionNobodyAcceptsFails)
{
    const uint16_t port = peer.port();
    peer.stopListening();
    EXPECT_FALSE(transport.openConnection(loopbackAddress(), port));
    RawMessage m;
    EXPECT_EQ(transport.readMessage(8, m), -1);
}

TEST(TransportAddressTest, TextAndNumberConvertBothWays)
{
    const uint32_t address = CSCommsInterfaceTCP::convertIPAddressToOctet("192.0.2.17");
    EXPECT_EQ(address, htonl(0xC0000211));
    EXPECT_EQ(CSCommsInterfaceTCP::convertIPOctetToAddress(address), "192.0.2.17");
    EXPECT_EQ(CSCommsInterfaceTCP::convertIPOctetToAddress(0), "0.0.0.0");
}

} // namespace
