// The cross bar's record: the id rule of its initialisation, the pools of
// sub ids, any-cast ids and multicast groups (handed out, refused when
// full, recycled), the endpoint records, the daemon set-up, and the glue
// that makes tx/rx agents for neighbours only.
#include "CaptureLog.h"
#include "XBarTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace xbartest;

// Id of the cross bar the fixture sets up: its number 1 in the upper 16 bits, the lower half zero.
// The tests form its other ids by setting bits in that lower half, such as X | 1 for the first sub
// id.
constexpr int32_t X = 0x00010000;
constexpr uint32_t kGroupBase = 0xEF00007B; // 239.0.0.123

// Each test gets a new record initialised as cross bar 1 with a multicast base address, so its
// pools start with nothing handed out. The exact ids expected below, such as X | 1 from the first
// acquire, depend on that.
class XBar : public testing::Test {
protected:
    void SetUp() override
    {
        vesodataxbarinitarg arg = initRecord(1, kGroupBase);
        ASSERT_EQ(initVESODataXBar(xbar.get(), &arg), 0);
    }
    void TearDown() override { destroyVESODataXBar(xbar.get()); }

    std::unique_ptr<dataxbar> xbar = std::make_unique<dataxbar>();
};

TEST(XBarInit, TheIdMustBeACrossBarId)
{
    auto xbar = std::make_unique<dataxbar>();
    // In order: no number at all, a sub id bit in the lower half, the sign bit set, and lower half
    // bits without a cross bar number. Each is refused with -1 and nothing on the error log.
    for (int32_t id : {0, 0x00010001, (int32_t)0x80010000, 0x00000100}) {
        vesodataxbarinitarg arg = initRecord(1);
        arg.id = id;
        int rc = 0;
        CapturedLog log = captureLog([&] { rc = initVESODataXBar(xbar.get(), &arg); });
        EXPECT_EQ(rc, -1) << std::hex << id;
        EXPECT_EQ(log.err, "") << std::hex << id;
    }
    // The record that was refused four times is initialised here, so a refusal has to leave it fit
    // for another attempt.
    vesodataxbarinitarg arg = initRecord(1);
    ASSERT_EQ(initVESODataXBar(xbar.get(), &arg), 0);
    EXPECT_EQ(getDataXBarID(xbar.get()), X);
    EXPECT_EQ(getDataXBarType(xbar.get()), VESO_XBAR_TYPE_CORE_SERVER);
    EXPECT_STREQ(getDataXBarName(xbar.get()), "Cross bar 1");
    // The phy layer holds a pointer back to the cross bar that contains it.
    EXPECT_EQ(getDataXBarPhy(xbar.get())->xbar, xbar.get());
    // Multicast is off without a base address.
    EXPECT_EQ(createDataXBarMCastGroup(xbar.get()), -1);
    EXPECT_EQ(destroyVESODataXBar(xbar.get()), 0);

    // The getters accept a null cross bar and answer with their "nothing" value: -1, the NONE type
    // or a null pointer.
    EXPECT_EQ(getDataXBarID(nullptr), -1);
    EXPECT_EQ(getDataXBarType(nullptr), VESO_XBAR_TYPE_NONE);
    EXPECT_EQ(getDataXBarTypeByID(nullptr, X), VESO_XBAR_TYPE_NONE);
    EXPECT_EQ(getDataXBarRoutingAgent(nullptr), nullptr);
}

// The two fixed pools: their first id, their size, and reuse only once
// every id has been given.
struct PoolCase {
    const char* name;
    int (*acquire)(dataxbar*);
    int (*release)(dataxbar*, int);
    int32_t first;
    // Distance between neighbouring ids. Sub ids count in the low byte, any-cast ids in the byte
    // above it, so the last any-cast id is X | 0x8100 plus 126 * 0x100, which is X | 0xFF00.
    int32_t step;
    int size;
};

// Neither pool hands out index 0, which leaves 255 sub ids out of 256 values and 127 any-cast ids
// out of 128.
const PoolCase kPools[] = {
    {"sub ids", acquireDataXBarSubID, releaseDataXBarSubID, X | 1, 1, 255},
    {"any-cast ids", acquireDataXBarAnyCastID, releaseDataXBarAnyCastID, X | 0x8100, 0x100, 127},
};

TEST_F(XBar, APoolHandsOutEveryIdOnceBeforeItReusesTheLowestFreed)
{
    for (const PoolCase& pool : kPools) {
        SCOPED_TRACE(pool.name);
        std::vector<int32_t> ids;
        for (int i = 0; i < pool.size; i++)
            ids.push_back(pool.acquire(xbar.get()));
        EXPECT_EQ(ids.front(), pool.first);
        EXPECT_EQ(ids.back(), pool.first + (pool.size - 1) * pool.step);
        EXPECT_EQ(pool.acquire(xbar.get()), -1);
        // The higher id is freed first and yet ids[4] comes back before ids[9], so reuse goes by
        // the lowest number and not by the order of release.
        EXPECT_EQ(pool.release(xbar.get(), ids[9]), 0);
        EXPECT_EQ(pool.release(xbar.get(), ids[4]), 0);
        EXPECT_EQ(pool.acquire(xbar.get()), ids[4]);
        EXPECT_EQ(pool.acquire(xbar.get()), ids[9]);
        EXPECT_EQ(pool.acquire(xbar.get()), -1);
    }
}

TEST_F(XBar, AReleasedIdWaitsUntilEveryIdHasBeenGiven)
{
    EXPECT_EQ(acquireDataXBarSubID(xbar.get()), X | 1);
    EXPECT_EQ(acquireDataXBarSubID(xbar.get()), X | 2);
    EXPECT_EQ(releaseDataXBarSubID(xbar.get(), X | 1), 0);
    // X | 1 is free again at this point, but 3 to 255 have not been given yet, so the pool moves
    // on to 3.
    EXPECT_EQ(acquireDataXBarSubID(xbar.get()), X | 3);
}

// Ids of another cross bar, bare indexes and index 0 (the cross bar's own
// id) are not of this cross bar's classes; an id not in use gives the
// table's warning.
TEST_F(XBar, OnlyThisCrossBarsIdsInUseAreReleasedOrLookedUp)
{
    const int32_t sub = acquireDataXBarSubID(xbar.get());
    // In order: a sub id of cross bar 2, an index without a cross bar number, this cross bar's own
    // id, and the any-cast bit with index 0. Neither release function takes them, and the sub id
    // release refuses them without a log entry.
    for (int32_t other : {0x00020000 | 1, 1, X, X | 0x8000}) {
        int rc = 0;
        CapturedLog log = captureLog([&] { rc = releaseDataXBarSubID(xbar.get(), other); });
        EXPECT_EQ(rc, -1) << std::hex << other;
        EXPECT_EQ(log.err, "") << std::hex << other;
        EXPECT_EQ(getDataXBarSubIDInfo(xbar.get(), other), nullptr) << std::hex << other;
        EXPECT_EQ(releaseDataXBarAnyCastID(xbar.get(), other), -1) << std::hex << other;
    }
    int rc = 0;
    // X | 7 has the form of a sub id of this cross bar but was not handed out, so it gets past the
    // class check and fails in the table, which logs the warning.
    CapturedLog log = captureLog([&] { rc = releaseDataXBarSubID(xbar.get(), X | 7); });
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 1u);
    // The failed releases left the pool as it was: after X | 1 comes X | 2.
    EXPECT_EQ(acquireDataXBarSubID(xbar.get()), X | 2);
    EXPECT_NE(getDataXBarSubIDInfo(xbar.get(), sub), nullptr);
}

TEST_F(XBar, AnEndpointsRecordIsKeptInItsSlotAndClearedWithIt)
{
    const int32_t sub = acquireDataXBarSubID(xbar.get());
    dataxbar_subidinfo info = {1, sub, 4, 9, 1};
    // The record's first field must match the slot of the id it is stored under. sub is X | 1 and
    // so belongs to slot 1; index 2 is refused with a warning.
    dataxbar_subidinfo wrongSlot = {2, sub, 4, 9, 1};
    CapturedLog log = captureLog([&] { EXPECT_EQ(setDataXBarSubIDInfo(xbar.get(), sub, &wrongSlot), -1); });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 1u);
    ASSERT_EQ(setDataXBarSubIDInfo(xbar.get(), sub, &info), 0);
    dataxbar_endpoint_info endpoint;
    ASSERT_EQ(getDataXBarEndpointInfo(xbar.get(), sub, &endpoint), 0);
    EXPECT_EQ(endpoint.id, sub);
    EXPECT_EQ(endpoint.flow, 9);
    EXPECT_EQ(endpoint.inUse, 1);

    // The next holder of a released slot finds nothing of the last one's.
    ASSERT_EQ(releaseDataXBarSubID(xbar.get(), sub), 0);
    // A freed id returns only when the rest of the pool has been given. These 254 calls use up X |
    // 2 to X | 0xFF, so the next acquire must yield sub again.
    for (int i = 0; i < 254; i++)
        acquireDataXBarSubID(xbar.get());
    ASSERT_EQ(acquireDataXBarSubID(xbar.get()), sub);
    // The lookup is not null because the id is held again, but its record is blank until the new
    // holder sets one.
    EXPECT_EQ(getDataXBarSubIDInfo(xbar.get(), sub)->inUse, 0);
    EXPECT_EQ(getDataXBarSubIDInfo(xbar.get(), sub)->flow, 0);

    const int32_t anyCast = acquireDataXBarAnyCastID(xbar.get());
    dataxbar_acastidinfo a = {1, anyCast, 2, 3, 1, 0, 0};
    ASSERT_EQ(setDataXBarAnyCastIDInfo(xbar.get(), anyCast, &a), 0);
    // The same lookup serves sub ids, any-cast ids and, in a later test, multicast groups; it
    // picks the table from the id. The bare id of a cross bar is no endpoint and gives -1.
    ASSERT_EQ(getDataXBarEndpointInfo(xbar.get(), anyCast, &endpoint), 0);
    EXPECT_EQ(endpoint.flow, 3);
    EXPECT_EQ(getDataXBarEndpointInfo(xbar.get(), 0x00020000, &endpoint), -1);
}

// The sub id of a client is released only when both its agent and its
// flow have let go of it, whichever goes last.
TEST_F(XBar, AClientsSubIdIsReleasedWhenItsAgentAndItsFlowHaveGone)
{
    // One pass for each order of leaving. The second pass gets X | 2, not the X | 1 just released,
    // so the index in the record is worked out from the id.
    for (int flowFirst = 0; flowFirst < 2; flowFirst++) {
        const int32_t sub = acquireDataXBarSubID(xbar.get());
        dataxbar_subidinfo info = {dataXBarSubIDIndex(sub), sub, 3, 5, 1};
        ASSERT_EQ(setDataXBarSubIDInfo(xbar.get(), sub, &info), 0);
        const int first = flowFirst ? DATAXBAR_SUBID_FLOW : DATAXBAR_SUBID_AGENT;
        const int last = flowFirst ? DATAXBAR_SUBID_AGENT : DATAXBAR_SUBID_FLOW;
        EXPECT_EQ(leaveDataXBarSubID(xbar.get(), sub, first), 0);
        // After the first of the two has left, the id must still be held; releasing it now could
        // hand it to a new client while the other side still uses it.
        EXPECT_NE(getDataXBarSubIDInfo(xbar.get(), sub), nullptr);
        EXPECT_EQ(leaveDataXBarSubID(xbar.get(), sub, last), 0);
        EXPECT_EQ(getDataXBarSubIDInfo(xbar.get(), sub), nullptr);
    }
    // A sub id whose record was never filled has nobody to wait for.
    const int32_t bare = acquireDataXBarSubID(xbar.get());
    EXPECT_EQ(leaveDataXBarSubID(xbar.get(), bare, DATAXBAR_SUBID_AGENT), 0);
    EXPECT_EQ(getDataXBarSubIDInfo(xbar.get(), bare), nullptr);
}

TEST_F(XBar, GroupsAreNumberedFromTheBaseAddressAndPort)
{
    const int32_t first = createDataXBarMCastGroup(xbar.get());
    const int32_t second = createDataXBarMCastGroup(xbar.get());
    // The group number sits in the second byte and starts at 1, so the first group is X | 0x0100.
    // The same number is added to the base address and to the base port.
    EXPECT_EQ(first, X | 0x0100);
    ASSERT_EQ(second, X | 0x0200);
    const dataxbar_mcastidinfo* g = getDataXBarMCastIDInfo(xbar.get(), second);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->index, 2);
    EXPECT_EQ(g->groupAddress, kGroupBase + 2); // 239.0.0.125
    EXPECT_EQ(g->port, 55549 + 2);
    EXPECT_EQ(g->interfaceAddress, kLoopback);
    // -1 marks a group that has no agent or flow yet; 0 is not used for this.
    EXPECT_EQ(g->agent, -1);
    EXPECT_EQ(g->flow, -1);

    // Two groups exist already, so 125 more bring the pool to its limit of 127. After that, the
    // number of a destroyed group is the one free number and has to come back.
    for (int i = 2; i < 127; i++)
        ASSERT_GT(createDataXBarMCastGroup(xbar.get()), 0);
    EXPECT_EQ(createDataXBarMCastGroup(xbar.get()), -1);
    EXPECT_EQ(destroyDataXBarMCastGroup(xbar.get(), second), 0);
    EXPECT_EQ(getDataXBarMCastIDInfo(xbar.get(), second), nullptr);
    EXPECT_EQ(createDataXBarMCastGroup(xbar.get()), second);
}

// A number whose group cannot be recorded goes back to the pool.
TEST_F(XBar, AFailedGroupCreationGivesItsNumberBack)
{
    dataxbar_mcastidinfo blocker;
    std::memset(&blocker, 0, sizeof(blocker));
    blocker.index = 1;
    blocker.group = X | 0x0100;
    // This puts a record for group 1 straight into the table without taking number 1 from the
    // pool. The next creation draws number 1, finds its place taken and fails.
    ASSERT_EQ(addDataXBarMCastIDInfo(xbar.get(), &blocker), 0);
    int rc = 0;
    CapturedLog log = captureLog([&] { rc = createDataXBarMCastGroup(xbar.get()); });
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 1u);
    // The blocking record has to go before the count below, or number 1 could not be recorded when
    // its turn comes again.
    ASSERT_EQ(removeDataXBarMCastIDInfo(xbar.get(), X | 0x0100), 0);
    // All 127 numbers are still there: the last one handed out is the
    // number that came back.
    int32_t last = -1;
    int created = 0;
    // Creates groups until the pool is empty: 2 to 127 first, then the returned number 1. Had the
    // failed creation kept its number, the count would be 126.
    for (int32_t g; (g = createDataXBarMCastGroup(xbar.get())) != -1; created++)
        last = g;
    EXPECT_EQ(created, 127);
    EXPECT_EQ(last, X | 0x0100);
}

TEST_F(XBar, AnotherCrossBarsGroupIsKnownButNotOurs)
{
    dataxbar_mcastidinfo theirs;
    std::memset(&theirs, 0, sizeof(theirs));
    theirs.index = 3;
    theirs.group = 0x00020300;
    theirs.flow = 7;
    ASSERT_EQ(addDataXBarMCastIDInfo(xbar.get(), &theirs), 0);
    CapturedLog log = captureLog([&] {
        // Two refusals, one warning each: a group that is already recorded cannot be added again,
        // and a group of another cross bar cannot be destroyed here. The lookup after them shows
        // that the record survived both.
        EXPECT_EQ(addDataXBarMCastIDInfo(xbar.get(), &theirs), -1);
        EXPECT_EQ(destroyDataXBarMCastGroup(xbar.get(), theirs.group), -1);
    });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 2u);
    ASSERT_NE(getDataXBarMCastIDInfo(xbar.get(), theirs.group), nullptr);
    EXPECT_EQ(getDataXBarMCastIDInfo(xbar.get(), theirs.group)->flow, 7);
    theirs.flow = 8;
    // Setting replaces the record of a known group, where adding it a second time is refused.
    EXPECT_EQ(setDataXBarMCastIDInfo(xbar.get(), theirs.group, &theirs), 0);
    dataxbar_endpoint_info endpoint;
    ASSERT_EQ(getDataXBarEndpointInfo(xbar.get(), theirs.group, &endpoint), 0);
    EXPECT_EQ(endpoint.flow, 8);
    // Ids outside the group class.
    for (int32_t bad : {0x00020000, 0x00028300, 0x00020301, 0x00000300}) {
        EXPECT_EQ(removeDataXBarMCastIDInfo(xbar.get(), bad), -1) << std::hex << bad;
        EXPECT_EQ(getDataXBarMCastIDInfo(xbar.get(), bad), nullptr) << std::hex << bad;
    }
}

vesocommident serverIdentity(uint32_t transport, uint32_t role, uint16_t port)
{
    vesocommident ident;
    std::memset(&ident, 0, sizeof(ident));
    ident.transport = transport;
    ident.role = role;
    ident.localAddress = kLoopback;
    ident.localPort = port;
    // The zeroed record would otherwise name descriptor 0, which is a valid socket number; -1 says
    // that none is open.
    ident.socket = -1;
    return ident;
}

void* noTask(void*)
{
    return nullptr;
}

TEST_F(XBar, ACustomDaemonIsATCPServerInASlotWithATask)
{
    int context = 0;
    xbar_daemon_arg arg = {7, "Hardware Daemon", noTask, &context};
    // Each case differs from the accepted set-up in one respect: slot 9 lies past the last daemon
    // slot, 8; the second uses UDP; the third has the client role.
    struct Refusal {
        vesocommident ident;
        int slot;
    } const refused[] = {{serverIdentity(VESO_PATH_TCP, VESO_TCP_SERVER, 1), 9},
                         {serverIdentity(VESO_PATH_UDP, VESO_TCP_SERVER, 1), 7},
                         {serverIdentity(VESO_PATH_TCP, VESO_TCP_CLIENT, 1), 7}};
    for (Refusal r : refused) {
        arg.slot = r.slot;
        int rc = 0;
        CapturedLog log = captureLog([&] { rc = setDataXBarDaemon(xbar.get(), &r.ident, &arg); });
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(log.err, "");
    }
    vesocommident ident = serverIdentity(VESO_PATH_TCP, VESO_TCP_SERVER, 55563);
    arg.slot = 7;
    arg.task = nullptr;
    CapturedLog log = captureLog([&] { EXPECT_EQ(setDataXBarDaemon(xbar.get(), &ident, &arg), -1); });
    // A missing task logs a warning, unlike the slot, transport and role refusals above, which
    // stay silent.
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 1u);
    arg.task = noTask;
    ASSERT_EQ(setDataXBarDaemon(xbar.get(), &ident, &arg), 7);
    comm_daemon* d = getCommunicationDaemon(&xbar->phy, 7);
    EXPECT_STREQ(d->name, "Hardware Daemon");
    EXPECT_EQ(d->threadFunction, noTask);
    // The context given with the task is kept on the daemon's path.
    EXPECT_EQ(d->path->context, &context);
    EXPECT_EQ(d->path->identity.localPort, 55563);
    // The last daemon slot is a slot too.
    arg.slot = 8;
    ident.localPort = 55564;
    EXPECT_EQ(setDataXBarDaemon(xbar.get(), &ident, &arg), 8);
}

TEST_F(XBar, ThePeerDaemonAdvertisesOnlyAnAddress)
{
    uint32_t any = 0, advertised = 0x0A000005;
    ASSERT_EQ(setDataXBarTCPDaemon(xbar.get(), &any, 55560), VESOPHY_TCP_DAEMON);
    comm_daemon* d = getCommunicationDaemon(&xbar->phy, VESOPHY_TCP_DAEMON);
    EXPECT_STREQ(d->name, "TCP Daemon Process");
    ASSERT_EQ(advertiseDataXBarTCPDaemon(xbar.get(), &advertised, 12345), 0);
    EXPECT_EQ(d->advertised.localAddress, advertised);
    // The port passed to the advertise call, 12345, is not taken over; the advertised port stays
    // the one the daemon was set up with.
    EXPECT_EQ(d->advertised.localPort, 55560);

    uint32_t source = kLoopback;
    ASSERT_EQ(bindDataXBarSource(xbar.get(), &source), 0);
    sockaddr_in policy;
    ASSERT_EQ(getVESOPhyServicePolicy(&xbar->phy, VESOPHY_POLICY_SOURCE, &policy, sizeof(policy)), 0);
    // The source policy fixes the address alone: family and port stay 0. The address is given in
    // host byte order and stored in network byte order.
    EXPECT_EQ(policy.sin_family, 0);
    EXPECT_EQ(policy.sin_port, 0);
    EXPECT_EQ(policy.sin_addr.s_addr, htonl(kLoopback));
}

TEST_F(XBar, TxRxAgentsAreMadeForNeighboursAndKeptWhileTheyHaveARoute)
{
    const int32_t peer = 0x00020000;
    // No agent can be made while the peer is not a neighbour. Afterwards 1 means that an agent was
    // made and 0 that it existed already.
    EXPECT_EQ(addDataXBarTxRxAgent(xbar.get(), X, peer), -1);
    const int path = blankPath(&xbar->phy);
    ASSERT_EQ(addDataXBarNeighbor(&xbar->routing, peer, VESO_XBAR_TYPE_CORE_SERVER, path), 1);
    EXPECT_EQ(addDataXBarTxRxAgent(xbar.get(), X, peer), 1);
    EXPECT_EQ(addDataXBarTxRxAgent(xbar.get(), X, peer), 0);
    EXPECT_NE(findDataXBarTxRxAgent(xbar.get(), X, peer), nullptr);
    // The agent cannot be deleted as long as the neighbour entry gives it a route, so the
    // neighbour has to be removed first.
    EXPECT_EQ(delDataXBarTxRxAgent(xbar.get(), X, peer), -1);

    // Only the path registered for the neighbour can be linked to its agent; another path number
    // is refused.
    EXPECT_EQ(linkCommunicationPathToTxRxAgent(xbar.get(), peer, path + 1), -1);
    EXPECT_EQ(linkCommunicationPathToTxRxAgent(xbar.get(), peer, path), 0);
    // The path's uplink points into the agent itself. Deleting the agent must therefore reset it
    // to null, or the path would keep a pointer to an agent that is gone.
    EXPECT_EQ(getCommunicationPath(&xbar->phy, path)->uplink, &findDataXBarTxRxAgent(xbar.get(), X, peer)->tunnel);

    // Once the neighbour is gone the agent goes, and the path is unlinked.
    ASSERT_EQ(delDataXBarNeighbor(&xbar->routing, peer), 0);
    EXPECT_EQ(delDataXBarTxRxAgent(xbar.get(), X, peer), 0);
    EXPECT_EQ(findDataXBarTxRxAgent(xbar.get(), X, peer), nullptr);
    EXPECT_EQ(getCommunicationPath(&xbar->phy, path)->uplink, nullptr);
    EXPECT_EQ(delDataXBarTxRxAgent(xbar.get(), X, peer), -1);
}

} // namespace
