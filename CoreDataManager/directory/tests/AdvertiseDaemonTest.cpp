// The advertise daemon and the info desk on real cross bars: two
// directories in a private network namespace (127.0.0.2 and 127.0.0.3 for
// two hosts) hear each other's self-claims and patient lists on the group
// and ignore their own; the desk (outside a namespace, loopback only) replies
// to the address a plain UDP client sent from; sends before a daemon is
// open are refused.
#include "AdvertiseDaemonSupport.h"

#include <poll.h>

#include <memory>

namespace {

using namespace daemontest;
using namespace xbartest;
using namespace clientflowtest;

// A heard entry takes the whole path here: announce() sends to the group, receive() hands the
// datagram to the other server's agent tree, and the look-ups read what the tree stored.
PRIVATE_NETWORK_NAMESPACE_TEST(AdvertiseDaemon, TwoServersHearEachOtherAndMirrorThePatientList)
{
    std::unique_ptr<Server> a, b;
    startTwoServers(a, b);
    // The assertions in startTwoServers return from that helper alone, so the test checks for
    // itself. The pointers are still null if the loopback setup failed.
    if (a == nullptr || b == nullptr || ::testing::Test::HasFatalFailure())
        return;
    a->addPatient(a->id | 7, "Seven");

    bool heard = false;
    // Datagrams can be lost, so the announcements repeat until both sides have heard. A receive
    // waits about 0.1 s, which bounds a silent run to 40 rounds of 16 waits, or about 64 s.
    for (int period = 0; period < 40 && !heard; ++period) {
        a->announce();
        b->announce();
        for (int i = 0; i < 8; ++i) {
            a->receive();
            b->receive();
        }
        // The look-ups take no lock, because receive() runs the agent tree on this same thread.
        heard = a->neighbour(b->id) != nullptr && b->neighbour(a->id) != nullptr &&
                getCoreServicePatientInfo(&b->service, a->id | 7) != nullptr;
    }
    ASSERT_TRUE(heard);
    EXPECT_STREQ(getCoreServicePatientInfo(&b->service, a->id | 7)->name, "Seven");
    EXPECT_EQ(a->neighbour(a->id), nullptr) << "a server ignores its own self-claim";
    EXPECT_EQ(b->neighbour(b->id), nullptr);
    cs_info_list* remoteOfA = getCDGSAdInfoList(&a->service.remoteInfo, CDGS_LIST_PATIENTS);
    EXPECT_EQ(remoteOfA->size(remoteOfA), 0) << "nor its own patient list";
    a->finish();
    b->finish();
}

TEST(InfoDesk, ARequestIsAnsweredAtTheAddressItCameFromAndATakenPortIsRefused)
{
    Server desk;
    const uint16_t port = freePort();
    desk.init(1, kLoopback, 0, false, port);
    ASSERT_EQ(startCDGSInfoDeskDaemonService(&desk.service), 0);

    const int client = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in own = loopback(0);
    // Port 0 lets the system pick the client's port, so the desk can learn it from the received
    // datagram alone.
    ASSERT_EQ(bind(client, (sockaddr*)&own, sizeof(own)), 0);
    const sockaddr_in to = loopback(port);
    const Bytes question = {1, 2, 3, 4};
    const Bytes frame = clientFrame(DATAXBAR_FRAME_DATA, 0, question);
    std::vector<char> buffer(10004);
    sockaddr_in sender{};
    int n = 0;
    // The question is sent again on each try, since the timed tunnel may return with nothing.
    for (int i = 0; i < 20 && n <= 0; i++) {
        sendto(client, frame.data(), frame.size(), 0, (const sockaddr*)&to, sizeof(to));
        int flow = -1, mode = 0;
        // Unlike Server::receive, this passes an address to fill in; the reply below uses it as
        // its destination.
        vesocompathtxrxarg in = {&sender, buffer.data(), (int32_t)buffer.size()};
        n = recvFromDataXBarAppDataTunnel(&desk.xbar, &desk.service.tunnel, &flow, &mode, &in);
    }
    // Four bytes are the question without its frame header.
    ASSERT_EQ(n, 4);
    char answer[] = {9, 8, 7, 6};
    vesocompathtxrxarg reply = {&sender, answer, 4};
    ASSERT_GT(sendCoreServiceInfoDeskData(&desk.service, &reply, 0), 0);
    // The bounded poll makes a missing reply fail the test instead of blocking in recv.
    pollfd p = {client, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    char datagram[256];
    const ssize_t got = recv(client, datagram, sizeof(datagram), 0);
    int mode = 0;
    // The header is removed in place, so the payload starts at datagram afterwards.
    const int payload = got > 0 ? msgDetachPhyHeader(datagram, (int)got, (int)got, &mode) : -1;
    ASSERT_EQ(payload, 4);
    EXPECT_EQ(std::memcmp(datagram, answer, 4), 0);
    close(client);

    // The first desk must stay open until this start has been refused, as it is what holds the
    // port.
    Server second;
    second.init(2, kLoopback, 0, false, port);
    const CapturedLog log = captureLog([&] { EXPECT_EQ(startCDGSInfoDeskDaemonService(&second.service), -1); });
    EXPECT_NE(log.err.find("Port in use (" + std::to_string(port) + "). Cannot setup communications."),
              std::string::npos);
    second.finish();
    desk.finish();
}

TEST(AdvertiseDaemon, SendsBeforeADaemonIsOpenAreRefused)
{
    veso_core_general_service service{};
    cs_core_initarg init{};
    init.coreServiceId = 0x10000;
    ASSERT_EQ(initVESOCoreDataGeneralService(&service, &init), 0);
    char byte = 1;
    sockaddr_in peer{};
    vesocompathtxrxarg message = {&peer, &byte, 1};
    // Without a peer the desk send has no destination, a second ground for refusal.
    vesocompathtxrxarg noPeer = {nullptr, &byte, 1};
    EXPECT_EQ(startCDGSAdvertiseDaemonService(&service), -1);
    EXPECT_EQ(sendCoreServiceAdvertiseData(&service, &message, 0), -1);
    EXPECT_EQ(sendCoreServiceInfoDeskData(&service, &message, 0), -1);
    EXPECT_EQ(sendCoreServiceInfoDeskData(&service, &noPeer, 0), -1);
    EXPECT_EQ(sendCoreServiceSelfclaim(&service), -1);
    // Kind 4 is one past the last list kind, which are 0 to 3.
    EXPECT_EQ(advertiseCoreServiceAdListInfo(&service, 4, &service), -1);
    deleteVESOCoreDataGeneralService(&service);
}

} // namespace
