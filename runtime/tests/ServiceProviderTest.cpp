// Service providers, registries and handles: agent tables, the require and
// decline round trip the registry owners perform, and handle composition.
#include "VESOService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Only peer takes part in comparison, so a lookup key can leave slot at 0 whichever slot its agent
// holds.
struct AgentKey {
    int32_t slot;
    int32_t peer;
};

struct Agent {
    int32_t peer;
    int32_t stopped;
};

// The sign of the difference orders two keys: peers 101 and 202 give -101, so 101 sorts first. A
// result of 0 is what makes a key a duplicate, whatever its slot.
int compareAgentKey(const void* a, const void* b)
{
    return ((const AgentKey*)a)->peer - ((const AgentKey*)b)->peer;
}

// base has to stay the first member, because the callbacks receive a pointer to it and cast that
// back to PeerApplicant to reach peer.
struct PeerApplicant {
    veso_service_applicant base;
    int32_t peer;
};

veso_service_provider_initarg initArg(int serviceId, const char* name, int maxAgents)
{
    veso_service_provider_initarg arg{};
    arg.serviceId = serviceId;
    arg.secondWord = -1;
    // arg starts zeroed and the copy stops one byte short, so the name stays terminated even when
    // it is cut.
    std::strncpy(arg.name, name, sizeof(arg.name) - 1);
    arg.maxAgents = maxAgents;
    arg.agentRecordSize = sizeof(Agent);
    arg.agentKeySize = sizeof(AgentKey);
    arg.agentCompare = compareAgentKey;
    return arg;
}

// The callbacks a cross-bar-style owner installs: admit peers (kind 0) only,
// keyed by peer number; decline finds the agent by key and releases it.
int requirePeer(veso_service_provider* p, veso_service_applicant* a, void*)
{
    // The kind is tested before the cast below reads peer, and before the table is touched, so an
    // applicant refused here uses up no slot.
    if (a == nullptr || a->kind != 0)
        return -1;
    AgentKey key{0, ((PeerApplicant*)a)->peer};
    int slot = addServiceProviderAgent(p, &key);
    // A negative slot covers a key that is already in the table.
    if (slot < 0)
        return -1;
    Agent* agent = (Agent*)getServiceProviderAgent(p, slot);
    // The record holds its own copy of the peer, separate from the key in the index. The stop
    // callback of the registry test reads this copy.
    agent->peer = key.peer;
    return slot;
}

int declinePeer(veso_service_provider* p, veso_service_applicant* a, void*)
{
    AgentKey key{0, ((PeerApplicant*)a)->peer};
    vesorcarray* agents = &p->agents;
    int slot = agents->locate(agents, &key);
    // A key that is not in the index gives -1, which is why declining the same applicant twice
    // fails the second time.
    return slot < 0 ? -1 : removeServiceProviderAgent(p, slot);
}

// What a registry owner does with a request for service S.
int requireService(veso_service_array* reg, int serviceId, veso_service_applicant* a)
{
    veso_service_provider* p = getVESOServiceArrayService(reg, serviceId);
    if (p == nullptr)
        return -1;
    // The owner's callback yields a bare slot. Only here is it joined with the service id to form
    // the handle the caller sees.
    int slot = p->require(p, a, nullptr);
    return slot < 0 ? -1 : makeVESOServiceHandle(serviceId, slot);
}

// Only the service id is taken from the handle. The agent is found through the applicant's key, so
// the same applicant data must be passed as for the require.
int declineService(veso_service_array* reg, int handle, veso_service_applicant* a)
{
    veso_service_provider* p = getVESOServiceArrayService(reg, getVESOServiceHandleServiceID(handle));
    return p == nullptr ? -1 : p->decline(p, a, nullptr);
}

TEST(ServiceHandle, PacksServiceIdAndSlot)
{
    int h = makeVESOServiceHandle(22, 3);
    EXPECT_EQ((h >> 24) & 0xff, 22);
    EXPECT_EQ(h & 0xffff, 3);
    EXPECT_EQ(getVESOServiceHandleServiceID(h), 22);
    EXPECT_EQ(getVESOServiceHandleAgentSlot(h), 3);

    // The wildcard slot fills the low bits as 0x7fff below service id 3, and comes back unchanged
    // when the handle is unpacked.
    int all = makeVESOServiceHandle(3, VESO_SERVICE_ALL_AGENTS);
    EXPECT_EQ(all, 0x03007fff);
    EXPECT_EQ(getVESOServiceHandleServiceID(all), 3);
    EXPECT_EQ(getVESOServiceHandleAgentSlot(all), VESO_SERVICE_ALL_AGENTS);

    EXPECT_EQ(makeVESOServiceHandle(64, -1), -1); // a refused require stays -1
    EXPECT_EQ(getVESOServiceHandleServiceID(-1), -1);
    // 128 << 24 sets the sign bit, so the handle would look like a refusal; 127 << 24 is
    // 0x7f000000 and still positive.
    EXPECT_LT(makeVESOServiceHandle(128, 0), 0); // why ids stop at 127
}

TEST(ServiceProvider, RequireAndDeclineThroughARegistry)
{
    veso_service_provider provider{};
    veso_service_provider_initarg arg = initArg(2, "CS Core Service", 4);
    ASSERT_EQ(initServiceProvider(&provider, &arg), 0);
    EXPECT_TRUE(provider.active);
    // Initialising leaves the callbacks null, so the owner has to install both before requests go
    // through the registry.
    EXPECT_EQ(provider.require, nullptr);
    provider.require = requirePeer;
    provider.decline = declinePeer;

    veso_service_array reg;
    int32_t slots = 8;
    ASSERT_EQ(initVESOServiceArray(&reg, &slots), 0);
    ASSERT_EQ(addVESOServiceArrayService(&reg, 2, &provider), 2);

    // The first number is the applicant's kind and the second its peer, so engine is the one
    // requirePeer turns away.
    PeerApplicant a{{0}, 101}, b{{0}, 202}, engine{{4}, 303};
    int ha = requireService(&reg, 2, &a.base);
    int hb = requireService(&reg, 2, &b.base);
    EXPECT_EQ(ha, makeVESOServiceHandle(2, 0));
    EXPECT_EQ(hb, makeVESOServiceHandle(2, 1));
    EXPECT_EQ(requireService(&reg, 2, &engine.base), -1); // the callback refuses the kind
    EXPECT_EQ(requireService(&reg, 2, &a.base), -1);      // a duplicate key
    EXPECT_EQ(requireService(&reg, 9, &a.base), -1);      // no such service
    EXPECT_EQ(getServiceProviderAgentNumber(&provider), 2);
    // The agent of peer 202 sits in slot 1, yet a key with slot 0 finds it, since the comparison
    // ignores slot.
    AgentKey kb{0, 202};
    EXPECT_EQ(((Agent*)findServiceProviderAgent(&provider, &kb))->peer, 202);

    EXPECT_EQ(declineService(&reg, ha, &a.base), 0);
    EXPECT_EQ(getServiceProviderAgentNumber(&provider), 1);
    EXPECT_EQ(getServiceProviderAgent(&provider, 0), nullptr);
    EXPECT_EQ(declineService(&reg, ha, &a.base), -1);
    // New slots come first (slot 2 went to the refused duplicate), then the
    // lowest freed one.
    PeerApplicant c{{0}, 404}, d{{0}, 405};
    // Of the four slots, 0 was freed, 1 holds peer 202 and 2 was used up by the duplicate. So c
    // gets 3, and d falls back to 0.
    EXPECT_EQ(requireService(&reg, 2, &c.base), makeVESOServiceHandle(2, 3));
    EXPECT_EQ(requireService(&reg, 2, &d.base), makeVESOServiceHandle(2, 0));

    // Re-keying an agent moves it in the key index.
    AgentKey moved{0, 505};
    // Only the index entry changes to 505. The record in slot 1 still says peer 202, and the stop
    // callback below relies on that.
    EXPECT_EQ(sortServiceProviderAgent(&provider, 1, &moved), 0);
    EXPECT_EQ(findServiceProviderAgent(&provider, &kb), nullptr);
    EXPECT_NE(findServiceProviderAgent(&provider, &moved), nullptr);

    int stopped = 0;
    // A lambda passed as a plain function pointer cannot capture, so it reaches the local count
    // through this static pointer.
    static int* counter;
    counter = &stopped;
    EXPECT_EQ(stopServiceProvider(&provider, [](void* r) { (*counter)++; return ((Agent*)r)->peer == 202 ? -1 : 0; }),
              -1);
    // All three agents (peers 202, 404 and 405) are visited although one of them fails: the walk
    // does not end at the first -1.
    EXPECT_EQ(stopped, 3);
    EXPECT_EQ(stopServiceProvider(&provider, [](void*) { return 1; }), 0); // only an OR of -1 fails

    // Removing the service only unregisters it. The provider belongs to the test and keeps its
    // agents after the registry is destroyed.
    EXPECT_EQ(removeVESOServiceArrayService(&reg, 2), 0);
    EXPECT_EQ(getVESOServiceArrayService(&reg, 2), nullptr);
    EXPECT_EQ(destroyVESOServiceArray(&reg), 0);
    stopped = 0;
    EXPECT_EQ(destroyServiceProvider(&provider, [](void*) { (*counter)++; return 0; }), 0);
    // Three calls again: stopping the provider released no agent, so destroying it still finds
    // each of them.
    EXPECT_EQ(stopped, 3);
    EXPECT_FALSE(provider.active);
    EXPECT_EQ(provider.decline, nullptr);
}

// Agents come and go on two threads while two others read slots: a read
// takes the table's mutex as acquire and release do (ThreadSanitizer
// reports a read without it), and finds a free slot or a record of the pool.
TEST(ServiceProvider, SlotReadsRaceNoAcquireOrRelease)
{
    veso_service_provider provider{};
    veso_service_provider_initarg arg = initArg(3, "stress", 8);
    ASSERT_EQ(initServiceProvider(&provider, &arg), 0);
    provider.require = requirePeer;
    provider.decline = declinePeer;
    constexpr int kRounds = 2000;
    std::atomic<bool> done{false};
    std::atomic<int> refused{0}, outside{0};
    auto comeAndGo = [&](int32_t firstPeer) {
        for (int i = 0; i < kRounds; i++) {
            // The peers alternate between firstPeer and the next number. With bases 100 and 200
            // the two threads never share a key, and each holds at most one agent at a time, so no
            // require should be refused.
            PeerApplicant a{{0}, firstPeer + i % 2};
            // The decline runs only after a successful require, so a round adds at most one to
            // refused.
            if (provider.require(&provider, &a.base, nullptr) < 0 || provider.decline(&provider, &a.base, nullptr) != 0)
                refused++;
        }
    };
    auto readSlots = [&] {
        // The bounds of the record pool are taken once: eight Agent records in a row from the
        // address getAll returns.
        const char* first = static_cast<const char*>(provider.agents.getAll(&provider.agents));
        const char* end = first + 8 * sizeof(Agent);
        while (!done.load())
            for (int slot = 0; slot < 8; slot++) {
                // Only the address is checked. The record's contents are left alone, since the
                // agent may be released as soon as the call returns.
                const char* record = static_cast<const char*>(getServiceProviderAgent(&provider, slot));
                if (record != nullptr && (record < first || record >= end))
                    outside++;
            }
    };
    std::vector<std::thread> readers;
    readers.emplace_back(readSlots);
    readers.emplace_back(readSlots);
    std::thread one(comeAndGo, 100), two(comeAndGo, 200);
    one.join();
    two.join();
    // The readers are told to stop only after both writers have finished, so they read during the
    // whole run. They are joined before the provider is destroyed.
    done.store(true);
    for (std::thread& r : readers)
        r.join();
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(outside.load(), 0);
    EXPECT_EQ(getServiceProviderAgentNumber(&provider), 0);
    EXPECT_EQ(destroyServiceProvider(&provider, nullptr), 0);
}

TEST(ServiceProvider, InitDefaultsNameAndUnsetTables)
{
    veso_service_provider p{};
    // A maximum of 0 asks for the default, checked below as 256 agents.
    veso_service_provider_initarg arg = initArg(22, "", 0);
    // The byte after these 255 stays zero from initArg and ends the name.
    std::memset(arg.name, 'n', 255);
    // Without a usable key size or a compare function the key size falls back to 4 and no index is
    // kept, so a lookup by key finds nothing.
    arg.agentKeySize = -1;
    arg.agentCompare = nullptr;
    ASSERT_EQ(initServiceProvider(&p, &arg), 0);
    EXPECT_EQ(p.agents.maximum, 256);
    EXPECT_EQ(p.agents.keySize, 4);
    EXPECT_EQ(getServiceProviderServiceID(&p), 22);
    char name[256];
    EXPECT_EQ(getServiceProviderServiceName(&p, name, 256), 0);
    EXPECT_EQ(std::string(name), std::string(255, 'n'));
    std::memset(name, 'x', sizeof(name));
    // 255 characters and their terminator need 256 bytes. A buffer one byte short is refused
    // whole, not filled with a cut name.
    EXPECT_EQ(getServiceProviderServiceName(&p, name, 255), -1);
    EXPECT_EQ(name[0], 'x'); // untouched
    EXPECT_EQ(addServiceProviderAgent(&p, nullptr), 0); // no key index: keyless agents
    AgentKey k{};
    EXPECT_EQ(findServiceProviderAgent(&p, &k), nullptr);
    destroyServiceProvider(&p, nullptr);

    // A record size of 0 is refused without a message on stderr.
    arg.agentRecordSize = 0;
    CaptureStderr();
    EXPECT_EQ(initServiceProvider(&p, &arg), -1);
    EXPECT_EQ(GetCapturedStderr(), "");

    // A provider that was never initialised.
    veso_service_provider blank{};
    EXPECT_EQ(removeServiceProviderAgent(&blank, 0), 0);
    EXPECT_EQ(getServiceProviderAgent(&blank, 0), nullptr);
    // The result is 0 even with a callback that returns -1, as there are no agents to hand it.
    EXPECT_EQ(destroyServiceProvider(&blank, [](void*) { return -1; }), 0);
    CaptureStderr();
    // Unlike the three calls above, counting and adding report -1 on a blank provider, and an
    // argument error reaches stderr.
    EXPECT_EQ(getServiceProviderAgentNumber(&blank), -1);
    EXPECT_EQ(addServiceProviderAgent(&blank, nullptr), -1);
    EXPECT_NE(GetCapturedStderr().find("Invalid or null argument/variable"), std::string::npos);
}

TEST(ServiceArray, ReplacesByIdAndRefusesWhenFull)
{
    veso_service_array reg;
    ASSERT_EQ(initVESOServiceArray(&reg, nullptr), 0);
    EXPECT_EQ(reg.services.maximum, 32);
    veso_service_provider first{}, second{};
    EXPECT_EQ(addVESOServiceArrayService(&reg, 3, &first), 3);
    // Adding under an id already present replaces the pointer and takes no second entry, hence the
    // in-use size of 1.
    EXPECT_EQ(addVESOServiceArrayService(&reg, 3, &second), 3);
    EXPECT_EQ(getVESOServiceArrayService(&reg, 3), &second);
    EXPECT_EQ(reg.services.getInuseSize(&reg.services), 1);
    CaptureStderr();
    // An unknown id gives -1 but logs nothing.
    EXPECT_EQ(removeVESOServiceArrayService(&reg, 7), -1);
    EXPECT_EQ(GetCapturedStderr(), "");
    destroyVESOServiceArray(&reg);

    int32_t two = 2;
    ASSERT_EQ(initVESOServiceArray(&reg, &two), 0);
    EXPECT_EQ(addVESOServiceArrayService(&reg, 1, &first), 1);
    // One provider may be registered under two ids; this fills both entries.
    EXPECT_EQ(addVESOServiceArrayService(&reg, 2, &first), 2);
    CaptureStderr();
    // A third id does not fit. The add fails quietly and the two existing entries stay as they
    // were.
    EXPECT_EQ(addVESOServiceArrayService(&reg, 5, &first), -1);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(getVESOServiceArrayService(&reg, 5), nullptr);
    EXPECT_EQ(getVESOServiceArrayService(&reg, 2), &first);
    destroyVESOServiceArray(&reg);
}

} // namespace
