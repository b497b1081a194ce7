// The physical layer's tables: path ids and their reservation for the
// daemon slots, path types, close and link rules, holds that keep a record
// from deletion, daemon information, identities, the service policy and
// the interface table.
#include "CaptureLog.h"
#include "PhyTestSupport.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <sys/ioctl.h>

#include <atomic>
#include <set>
#include <thread>

namespace {

using namespace phytest;

// Each test gets a layer of its own, initialised before the body and then stopped and destroyed
// after it, whether or not the body started it. The tests call the layer's functions directly and
// check return codes, the records those calls leave behind and, where a refusal is only logged,
// the captured log. Most need no running layer because they only read and change tables. The one
// on held paths starts it, since there the layer itself has to do the deleting.
class Phy : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(initVESOPhy(&phy), 0); }
    void TearDown() override
    {
        // Stopping comes first, so that threads a test started have ended before the tables they
        // use are destroyed.
        stopVESOPhy(&phy);
        EXPECT_EQ(destroyVESOPhy(&phy), 0);
    }
    // Adds a path under the next id of the pool, which is what the id -1 asks for, and returns
    // that id.
    int addTCP()
    {
        commu_path tcp;
        std::memset(&tcp, 0, sizeof(tcp));
        // Zero is a valid descriptor, so a record that is merely cleared would name a real file;
        // -1 says there is no socket yet.
        tcp.identity.socket = -1;
        return addCommunicationPath(&phy, -1, &tcp);
    }
    vesophy phy;
};

TEST_F(Phy, PathIdsLeaveTheDaemonSlotsTheirOwn)
{
    // The first id from the pool is 9, so 0 to 8 can be had only by asking for them by number.
    EXPECT_EQ(addTCP(), 9);
    commu_path tcp;
    std::memset(&tcp, 0, sizeof(tcp));
    EXPECT_EQ(addCommunicationPath(&phy, 3, &tcp), 3);
    EXPECT_EQ(addCommunicationPath(&phy, 3, &tcp), -1);
    EXPECT_EQ(addCommunicationPath(&phy, 50, &tcp), -1); // never handed out
    // The two refused requests used up no id: 10 follows 9.
    EXPECT_EQ(addTCP(), 10);
    commu_path* p = getCommunicationPath(&phy, 3);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->state, VESO_PATH_ADDED);
    EXPECT_EQ(p->running, 1);
    EXPECT_EQ(p->owner, &phy);
    EXPECT_EQ(p->recvmsg, recvMsgTCPCommunicationPath);

    // A deleted daemon path gives its id back to its slot, not to the pool.
    EXPECT_EQ(delCommunicationPath(&phy, 3), 0);
    EXPECT_EQ(hasCommunicationPath(&phy, 3), 0);
    // Slot 3 is free again at this point, yet the pool carries on with 11.
    EXPECT_EQ(addTCP(), 11);
    EXPECT_EQ(addCommunicationPath(&phy, 3, &tcp), 3);
}

TEST_F(Phy, APathsTypeIsTwoWhenThereIsNoPath)
{
    const int id = addTCP();
    EXPECT_EQ(getCommunicationPathType(&phy, id), 0);
    EXPECT_EQ(getCommunicationPathType(&phy, 200), 2);
    // An id inside the daemon range counts as no path until one is added there.
    EXPECT_EQ(getCommunicationPathType(&phy, 5), 2);
    EXPECT_EQ(getCommunicationPathType(nullptr, id), 2);
}

TEST_F(Phy, ClosingAnUnopenedPathClosesItOnce)
{
    const int id = addTCP();
    EXPECT_EQ(closeCommunicationPath(&phy, id, nullptr), 0);
    EXPECT_EQ(getCommunicationPath(&phy, id)->state, VESO_PATH_CLOSED);
    // The record outlives the close, and its closed state is what makes a second close fail.
    EXPECT_EQ(closeCommunicationPath(&phy, id, nullptr), -1);
}

TEST_F(Phy, AFinalLinkFixesTheUplink)
{
    const int id = addCommunicationPath(&phy, -1, nullptr);
    // The last value, 1, asks for an outgoing tunnel; with 0 the path would have none and the
    // checks on it below would dereference null.
    vesocompathinitarg init = {VESO_PATH_TCP, VESO_TCP_CLIENT, 1};
    ASSERT_EQ(initCommunicationPath(&phy, id, &init), 0);
    commu_path* p = getCommunicationPath(&phy, id);
    EXPECT_EQ(p->state, VESO_PATH_INITIALISED);
    // Until it is linked, a path delivers into its own receive tunnel.
    EXPECT_EQ(p->uplink, p->ownRecvTunnel);
    EXPECT_EQ(p->outgoing->directionMode, 1);
    EXPECT_EQ(p->outgoing->blockingKind, VESO_TUNNEL_WAIT);

    veso_data_tunnel first, second;
    initCommunicationDataTunnel(&first, nullptr);
    initCommunicationDataTunnel(&second, nullptr);
    // The 0 leaves the link open to change, so the next link can replace it; the 1 in the next
    // argument makes that one final.
    vesocompathlinkarg notYet = {&first, 0};
    EXPECT_EQ(linkCommunicationPath(&phy, id, &notYet), 0);
    vesocompathlinkarg forGood = {&second, 1};
    EXPECT_EQ(linkCommunicationPath(&phy, id, &forGood), 0);
    EXPECT_EQ(p->uplink, &second);
    int rc = 0;
    CapturedLog log = captureLog([&] { rc = linkCommunicationPath(&phy, id, &notYet); });
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(countOf(log.err, "Access denied! Can not change the communication path's uplink"), 1u);
    EXPECT_EQ(p->uplink, &second);
    destroyCommunicationDataTunnel(&first);
    destroyCommunicationDataTunnel(&second);
}

// A held path survives a deletion attempt and a stopped one is deleted once
// it is let go.
TEST_F(Phy, AHeldPathIsNotDeleted)
{
    ASSERT_EQ(startVESOPhy(&phy), 0);
    const int id = addTCP();
    commu_path* held = holdCommunicationPath(&phy, id);
    ASSERT_NE(held, nullptr);
    int rc = 0;
    captureLog([&] { rc = delCommunicationPath(&phy, id); });
    EXPECT_EQ(rc, -1);
    // Unlike deletion, stopping works on a held path. The record stays readable until the release.
    EXPECT_EQ(stopCommunicationPath(&phy, id, nullptr), 0);
    EXPECT_EQ(held->state, VESO_PATH_STOPPED);
    EXPECT_EQ(held->pathId, id);
    releaseCommunicationPath(held);
    // Nothing here asks for the deletion again; the running layer does it in its own time, hence
    // the wait.
    EXPECT_TRUE(waitUntil([&] { return hasCommunicationPath(&phy, id) == 0; }, 3.0));
}

TEST_F(Phy, DaemonInformationListsTheConfiguredSlots)
{
    uint32_t any = 0, loop = kLoopback;
    ASSERT_EQ(setupTCPDaemon(&phy, 0, nullptr, &loop, 55560), 0);
    ASSERT_EQ(setupTCPDaemon(&phy, 4, nullptr, &any, 55557), 4);
    ASSERT_EQ(setupTCPDaemon(&phy, 7, "Hardware", &loop, 55580), 7);
    uint32_t advertised = 0x0A000001;
    ASSERT_EQ(advertiseTCPDaemon(&phy, 4, &advertised), 0);

    char buffer[64];
    // The size goes in as the buffer's capacity and comes back as the bytes written: three records
    // of 16 make 48.
    int size = sizeof(buffer);
    EXPECT_EQ(getVESOPhyDaemonInfo(&phy, buffer, &size), 3);
    EXPECT_EQ(size, 48);
    // A record is four words in host order: slot, record length, address, port. Slot 4 listens on
    // address 0 but shows the advertised 10.0.0.1.
    const uint32_t expected[12] = {0, 16, kLoopback, 55560, 4, 16, advertised, 55557, 7, 16, kLoopback, 55580};
    EXPECT_EQ(std::memcmp(buffer, expected, sizeof(expected)), 0);
    // Room for two and a half records is refused as a whole.
    size = 40;
    EXPECT_EQ(getVESOPhyDaemonInfo(&phy, buffer, &size), -1);
    EXPECT_EQ(getCommunicationDaemonInfo(getCommunicationDaemon(&phy, 0), buffer, 15), -1);
}

// The routing agent's self-claim reads the daemon records on its own
// thread while a daemon is still being set up (the board daemon comes after
// the cross bar runs): each read sees a daemon whole or not at all.
TEST_F(Phy, DaemonInformationIsReadWhileADaemonIsSetUp)
{
    uint32_t loop = kLoopback;
    std::atomic<bool> reading{true};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        for (int i = 0; i < 200000 && reading.load(); i++) {
            char buffer[64];
            int size = sizeof(buffer);
            const int n = getVESOPhyDaemonInfo(&phy, buffer, &size);
            // Count and size must agree in every read: two daemons seen means exactly 32 bytes.
            if (n < 0 || size != 16 * n)
                torn.fetch_add(1);
        }
    });
    for (int slot : {0, 4, 7})
        ASSERT_EQ(setupTCPDaemon(&phy, slot, nullptr, &loop, (uint16_t)(55560 + slot)), slot);
    reading.store(false);
    // Joined before the count is checked, so that no read is still to come.
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

TEST_F(Phy, ADaemonSlotStartsAndStopsItsDaemon)
{
    const uint16_t port = freePort();
    uint32_t loop = kLoopback;
    ASSERT_EQ(setupTCPDaemon(&phy, 0, nullptr, &loop, port), 0);
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(startCommunicationDaemon(&phy, 0), 0);
        EXPECT_EQ(startCommunicationDaemon(&phy, 0), 0);
        // Starting a slot without a daemon is no error.
        EXPECT_EQ(startCommunicationDaemon(&phy, 1), 0); // a free slot
        EXPECT_EQ(stopCommunicationDaemon(&phy, 0), 0);
        EXPECT_EQ(stopCommunicationDaemon(&phy, 0), 0);
    });
    EXPECT_EQ(countOf(log.err, "Communication Daemon [TCP Daemon Process 0] is already running !"), 1u);
    // The repeated stop also returns 0 and logs the attempt, "already stopped" and "is stopped",
    // which gives the counts 2, 1 and 2.
    EXPECT_EQ(countOf(log.err, "Trying to stop Communication Daemon [TCP Daemon Process 0]!"), 2u);
    EXPECT_EQ(countOf(log.err, "Communication Daemon [TCP Daemon Process 0] is already stopped!"), 1u);
    EXPECT_EQ(countOf(log.err, "Communication Daemon [TCP Daemon Process 0] is stopped!"), 2u);
    EXPECT_EQ(getCommunicationPath(&phy, 0)->identity.socket, -1);
}

TEST_F(Phy, IdentitiesRefuseAMissingPortWhereOneIsNeeded)
{
    vesocommident server;
    std::memset(&server, 0, sizeof(server));
    server.role = VESO_TCP_SERVER;
    uint32_t loop = kLoopback;
    int rc = 0;
    CapturedLog log = captureLog([&] { rc = setPathIPSource(&server, &loop, 0); });
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 1u);
    EXPECT_EQ(setPathIPSource(&server, &loop, 55560), 0);
    // An identity keeps address and port in host order, whereas the socket address further down
    // holds them in network order.
    EXPECT_EQ(server.localAddress, kLoopback);
    EXPECT_EQ(server.localPort, 55560);

    vesocommident member = server;
    member.transport = VESO_PATH_UDP;
    member.role = VESO_UDP_MCAST_MEMBER;
    captureLog([&] { rc = setPathIPDestination(&member, &loop, 0); });
    EXPECT_EQ(rc, -1);

    vesocompathtxrxarg arg = {nullptr, nullptr, 0};
    ASSERT_EQ(setCommPathTxRxArgDestination(&arg, &loop, 55590), 0);
    ASSERT_NE(arg.peer, nullptr);
    EXPECT_EQ(arg.peer->sin_family, AF_INET);
    EXPECT_EQ(arg.peer->sin_port, htons(55590));
    EXPECT_EQ(arg.peer->sin_addr.s_addr, htonl(kLoopback));
    // The setter allocated the peer address, and the caller has to free it.
    std::free(arg.peer);
}

TEST_F(Phy, TheServicePolicyHoldsTheSourceAddress)
{
    sockaddr_in source;
    // The whole structure is compared bytewise later, so its padding needs known values too.
    std::memset(&source, 0, sizeof(source));
    source.sin_addr.s_addr = htonl(kLoopback);
    EXPECT_EQ(setVESOPhyServicePolicy(&phy, 2, &source), -1);
    EXPECT_EQ(setVESOPhyServicePolicy(&phy, VESOPHY_POLICY_SOURCE, &source), 0);
    EXPECT_EQ(phy.policyFlags & 1u, 1u);
    sockaddr_in out;
    // One byte less than the 16 of a socket address is refused.
    EXPECT_EQ(getVESOPhyServicePolicy(&phy, VESOPHY_POLICY_SOURCE, &out, 15), -1);
    EXPECT_EQ(getVESOPhyServicePolicy(&phy, VESOPHY_POLICY_SOURCE, &out, sizeof(out)), 0);
    EXPECT_EQ(std::memcmp(&out, &source, sizeof(out)), 0);
    // A null source withdraws the policy and clears its flag.
    EXPECT_EQ(setVESOPhyServicePolicy(&phy, VESOPHY_POLICY_SOURCE, nullptr), 0);
    EXPECT_EQ(phy.policyFlags & 1u, 0u);
}

// The interface table against the kernel's own list of IPv4 addresses.
TEST_F(Phy, TheInterfaceTableListsThisMachinesIPv4Interfaces)
{
    const int n = checkVESONetworkInterfaces(&phy.interfaces);
    ASSERT_GT(n, 0);

    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    std::vector<ifreq> requests(64);
    ifconf conf;
    conf.ifc_len = (int)(requests.size() * sizeof(ifreq));
    conf.ifc_req = requests.data();
    ASSERT_EQ(ioctl(fd, SIOCGIFCONF, &conf), 0);
    close(fd);
    std::set<std::pair<std::string, uint32_t>> kernel, table;
    // The kernel has rewritten the length to the bytes it filled in, so the division gives the
    // number of entries.
    for (size_t i = 0; i < conf.ifc_len / sizeof(ifreq); i++)
        kernel.insert({requests[i].ifr_name, ((sockaddr_in*)&requests[i].ifr_addr)->sin_addr.s_addr});
    for (int i = 0; i < n; i++) {
        auto* e = (vesophy_netif_entry*)phy.interfaces.getAtIndex(&phy.interfaces, i);
        table.insert({e->name, e->address.sin_addr.s_addr});
        EXPECT_EQ(e->address.sin_family, AF_INET);
        if (i > 0) {
            auto* before = (vesophy_netif_entry*)phy.interfaces.getAtIndex(&phy.interfaces, i - 1);
            EXPECT_LT((int32_t)before->address.sin_addr.s_addr, (int32_t)e->address.sin_addr.s_addr);
        }
        if (e->address.sin_addr.s_addr == htonl(kLoopback)) {
            EXPECT_STREQ(e->name, "lo");
            EXPECT_EQ(e->up, 1);
        }
    }
    EXPECT_EQ(table, kernel);
    // Makes sure the loopback entry exists, as the checks inside the loop would otherwise be
    // skipped unnoticed.
    EXPECT_EQ(table.count({"lo", htonl(kLoopback)}), 1u);
}

} // namespace
