// The neighbour table: self-claims that add and renew neighbours, the
// ageing that forgets a silent one with every entry it announced, the
// neighbour list, and the storing of an announced daemon description with
// its length rules.
#include "CaptureLog.h"
#include "VESOCoreServiceProtocol.h"
#include "VESOIds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Drives a directory service held in the test process, with ids one, two and three standing for
// separate servers. The Directory helper initialises the service, packs self-claims into raw
// message bodies and hands them to the self-claim handler, and the tests then read the neighbour
// record back through find and slotWord. Ageing needs no clock: one call of processCDGSNeighborTTL
// is one pass, so a test decides how many passes lie between two claims. The tests share no state,
// as each builds its own Directory.
constexpr int kOne = 0x10000;
constexpr int kTwo = 0x20000;
constexpr int kThree = 0x30000;

struct Directory {
    veso_core_general_service service{};
    explicit Directory(int id)
    {
        cs_core_initarg arg{};
        arg.coreServiceId = id;
        // EXPECT rather than ASSERT, because a fatal gtest assertion returns from the function and
        // cannot be used in a constructor.
        EXPECT_EQ(initVESOCoreDataGeneralService(&service, &arg), 0);
        // The cross bar gets the same number as the core service, matching the {id, id} pairs used
        // in the claims and keys below.
        EXPECT_EQ(setCDGSXBarID(&service, id), 0);
    }
    ~Directory() { deleteVESOCoreDataGeneralService(&service); }
    // The destructor tears the service down, so a copy would lead to the same service being
    // deleted twice.
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    // A decoded self-claim body: {xbar, core service, count}, records, name bytes.
    int selfclaim(int id, const std::vector<int32_t>& records, const char* name, int nameBytes)
    {
        // One record is four int32 words: slot number, record length in bytes, address and port. A
        // claim with one record and a 4-byte name is therefore 12 + 16 + 4 = 32 bytes.
        body.assign(12 + records.size() * 4 + (size_t)nameBytes, 0);
        const int32_t head[] = {id, id, (int32_t)(records.size() / 4)};
        std::memcpy(body.data(), head, 12);
        if (!records.empty())
            std::memcpy(body.data() + 12, records.data(), records.size() * 4);
        // The name is copied by count, not as a string, so a test can send one without a zero byte
        // or with several.
        if (nameBytes > 0)
            std::memcpy(body.data() + 12 + records.size() * 4, name, (size_t)nameBytes);
        proto_msg_txrxarg message{};
        message.buffer = body.data();
        message.length = (int)body.size();
        const int result = coreactCoreServiceSelfclaim(nullptr, &service, &message);
        // The handler has to leave the message length at 0 whatever it returns, including the -1
        // for a claim without records.
        EXPECT_EQ(message.length, 0);
        return result;
    }
    std::vector<char> body;

    cs_neighbor* find(int id)
    {
        const cs_neighbor_key key = {id, id};
        return findCoreServiceNeighbor(&service, &key);
    }

    void addRemotePatient(int id)
    {
        cs_advertise_patinfo entry{};
        entry.patientId = id;
        // The owning server is taken from the patient id itself, so kTwo | 5 is filed as an entry
        // announced by server two and goes when that neighbour goes.
        ASSERT_EQ(updateCoreServicePatientInfo(&service, serverOfVESOId(id), serverOfVESOId(id), 1, &entry), 0);
    }
    int remotePatients()
    {
        cs_info_list* list = getCDGSAdInfoList(&service.remoteInfo, CDGS_LIST_PATIENTS);
        return list->size(list);
    }
};

int32_t slotWord(cs_neighbor* n, int slot, int word)
{
    int32_t v;
    // Slots are read as raw words: word 0 is the slot number and word 3 the port. The slot must
    // exist, as the pointer from get is used unchecked.
    std::memcpy(&v, (char*)n->daemons.get(&n->daemons, slot, nullptr) + 4 * word, 4);
    return v;
}

TEST(Neighbour, AddReturnsOneForANewKeyAndZeroForAKnownOneWhoseTimeToLiveIsRenewed)
{
    Directory d(kOne);
    const cs_neighbor_key key = {kTwo, kTwo};
    EXPECT_EQ(addCoreServiceNeighbor(&d.service, &key), 1);
    cs_neighbor* n = d.find(kTwo);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->ttl, 8);
    // One pass takes one off the time to live, 8 to 7; adding the known key again puts it back to
    // 8.
    EXPECT_EQ(processCDGSNeighborTTL(&d.service), 0);
    EXPECT_EQ(d.find(kTwo)->ttl, 7);
    EXPECT_EQ(addCoreServiceNeighbor(&d.service, &key), 0);
    EXPECT_EQ(d.find(kTwo)->ttl, 8);
    // Without a cross bar the type is the cross bar's "none".
    EXPECT_EQ(findCoreServiceNeighborType(&d.service, kTwo, kTwo), d.find(kTwo)->xbarType);
    EXPECT_EQ(findCoreServiceNeighborType(&d.service, kThree, kThree), -1);
}

TEST(Neighbour, ASilentNeighbourIsForgottenOnTheEighthPassWithItsRemoteEntries)
{
    Directory d(kOne);
    // Both neighbours come from claims, two and three in key order, and each then gets one remote
    // patient so that the clean-up can be told apart by server.
    ASSERT_GE(d.selfclaim(kTwo, {0, 16, 1, 2}, "two\0", 4), 0);
    ASSERT_GE(d.selfclaim(kThree, {0, 16, 1, 2}, "thr\0", 4), 0);
    d.addRemotePatient(kTwo | 5);
    d.addRemotePatient(kThree | 6);
    // Two starts at 8 and is down to 1 after seven passes, so it must still be found in each of
    // them; the eighth pass brings it to 0 and removes it.
    for (int pass = 1; pass <= 7; ++pass) {
        ASSERT_EQ(processCDGSNeighborTTL(&d.service), 0);
        // Server three keeps claiming; two falls silent.
        ASSERT_GE(d.selfclaim(kThree, {0, 16, 1, 2}, "thr\0", 4), 0);
        ASSERT_NE(d.find(kTwo), nullptr) << pass;
    }
    // Two is first in the table: deleting it must still age three in the same pass.
    const int threeBefore = d.find(kThree)->ttl;
    EXPECT_EQ(processCDGSNeighborTTL(&d.service), 0);
    EXPECT_EQ(d.find(kTwo), nullptr);
    ASSERT_NE(d.find(kThree), nullptr);
    // Compared with the value read just before the pass, so the check shows exactly one step of
    // ageing for three, neither skipped nor doubled by the removal in front of it.
    EXPECT_EQ(d.find(kThree)->ttl, threeBefore - 1);
    EXPECT_EQ(d.remotePatients(), 1);
    EXPECT_NE(getCoreServicePatientInfo(&d.service, kThree | 6), nullptr);
}

TEST(Neighbour, TheListCopiesLiveNeighboursInKeyOrder)
{
    Directory d(kOne);
    ASSERT_GE(d.selfclaim(kThree, {0, 16, 1, 2}, "three\0\0\0", 8), 0);
    ASSERT_GE(d.selfclaim(kTwo, {0, 16, 1, 2}, "two\0", 4), 0);
    // Setting the time to live to 0 by hand gives a dead entry that is still in the table, which
    // an ageing pass would have removed. The list has to skip it.
    d.find(kThree)->ttl = 0;
    varray out{};
    // The element size must be that of cs_neighbor_listelem, because the entries are read back
    // through that type.
    ASSERT_EQ(initVESOArray(&out, 4, 4, sizeof(cs_neighbor_listelem)), 0);
    EXPECT_EQ(x_getCoreServiceList(&d.service, &out, nullptr), 0);
    ASSERT_EQ(out.getSize(&out), 1);
    const auto* e = (const cs_neighbor_listelem*)out.get(&out, 0);
    EXPECT_EQ(e->xbarId, kTwo);
    EXPECT_STREQ(e->name, "two");
    deleteVESOArray(&out);
}

TEST(Neighbour, ServersOwnSelfClaimIsIgnored)
{
    Directory d(kOne);
    // The claim is well formed and carries the server's own id, so the result 0 and the empty list
    // come from the id alone.
    EXPECT_EQ(d.selfclaim(kOne, {0, 16, 1, 2}, "one\0", 4), 0);
    varray out{};
    ASSERT_EQ(initVESOArray(&out, 4, 4, sizeof(cs_neighbor_listelem)), 0);
    EXPECT_EQ(x_getCoreServiceList(&d.service, &out, nullptr), 0);
    EXPECT_EQ(out.getSize(&out), 0);
    deleteVESOArray(&out);
}

TEST(Neighbour, ASelfClaimStoresDaemonSlotsAndTheNameWithATerminator)
{
    Directory d(kOne);
    // The body is 12 + 32 + 8 bytes. The result 8 is what is left once both records are taken,
    // that is, the name. These 8 bytes hold no zero byte, so the terminator checked below has to
    // come from the storing code.
    EXPECT_EQ(d.selfclaim(kTwo, {0, 16, 0x7F000003, 55590, 1, 16, 0x7F000003, 55570}, "CoreSvc9", 8), 8);
    cs_neighbor* n = d.find(kTwo);
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n->name, "CoreSvc9");
    EXPECT_EQ(slotWord(n, 0, 3), 55590);
    EXPECT_EQ(slotWord(n, 1, 0), 1);
    EXPECT_EQ(slotWord(n, 1, 3), 55570);
    // A later claim with only slot 0 keeps slot 1's address and port, its slot word 0.
    EXPECT_EQ(d.selfclaim(kTwo, {0, 16, 0x7F000003, 55591}, "CoreSvc9", 8), 8);
    n = d.find(kTwo);
    EXPECT_EQ(slotWord(n, 0, 3), 55591);
    EXPECT_EQ(slotWord(n, 1, 0), 0);
    EXPECT_EQ(slotWord(n, 1, 3), 55570);
    // A name longer than the field keeps its terminator.
    std::vector<char> longName(200, 'x');
    EXPECT_EQ(d.selfclaim(kTwo, {0, 16, 1, 2}, longName.data(), (int)longName.size()), 200);
    // 127 characters are kept of the 200 sent, with the terminator at index 127; the return value
    // still counts all 200 name bytes.
    EXPECT_EQ(std::strlen(d.find(kTwo)->name), 127u);
}

TEST(Neighbour, DaemonRecordsThatBreakALengthRuleStopTheStoring)
{
    // left is the expected return value, the bytes not consumed. A bad first record leaves
    // everything, 16 + 4 = 20; in the last case the good first record takes 16 of 32 and the
    // second stops the storing with 16 left.
    struct Case {
        const char* what;
        std::vector<int32_t> records;
        int trailing;
        int left;
    };
    const Case cases[] = {
        {"length field 0", {0, 0, 1, 2}, 4, 20},
        {"length above what is left", {0, 64, 1, 2}, 4, 20},
        {"length not the slot's size", {0, 8, 1, 2}, 4, 20},
        {"slot number without a slot", {3, 16, 1, 2}, 4, 20},
        {"negative slot number", {-1, 16, 1, 2}, 4, 20},
        {"first good, second length 0", {0, 16, 1, 2, 1, 0, 1, 2}, 0, 16},
    };
    for (const Case& c : cases) {
        // A fresh directory for each case, so a slot stored by one case cannot affect the next.
        Directory d(kOne);
        const cs_neighbor_key key = {kTwo, kTwo};
        // The neighbour is added directly because the storing function is called here without a
        // self-claim, and it refuses a neighbour that is not in the table.
        ASSERT_EQ(addCoreServiceNeighbor(&d.service, &key), 1);
        const int length = (int)c.records.size() * 4 + c.trailing;
        std::vector<char> bytes((size_t)length, 0);
        std::memcpy(bytes.data(), c.records.data(), c.records.size() * 4);
        EXPECT_EQ(updateCoreServiceNeighborDaemonInfo(&d.service, kTwo, kTwo, (int)c.records.size() / 4,
                                                      bytes.data(), length),
                  c.left)
            << c.what;
    }
    // A record cut short by the datagram is not read.
    Directory d(kOne);
    const cs_neighbor_key key = {kTwo, kTwo};
    ASSERT_EQ(addCoreServiceNeighbor(&d.service, &key), 1);
    std::vector<int32_t> cut = {0, 16};
    // One record is announced but only 8 of its 16 bytes are there, so all 8 are returned as left.
    EXPECT_EQ(updateCoreServiceNeighborDaemonInfo(&d.service, kTwo, kTwo, 1, cut.data(), 8), 8);
}

TEST(Neighbour, BadArgumentsAreRefusedWithTheWarning)
{
    Directory d(kOne);
    const cs_neighbor_key absent = {kTwo, kTwo};
    const int32_t record[] = {0, 16, 1, 2};
    const CapturedLog log = captureLog([&] {
        EXPECT_EQ(delCoreServiceNeighbor(&d.service, &absent), -1);
        EXPECT_EQ(updateCoreServiceNeighborDaemonInfo(&d.service, kTwo, kTwo, 1, record, 16), -1);
        EXPECT_EQ(updateCoreServiceNeighborDaemonInfo(&d.service, -1, kTwo, 1, record, 16), -1);
        EXPECT_EQ(findCoreServiceNeighbor(nullptr, &absent), nullptr);
        EXPECT_EQ(x_getCoreServiceList(&d.service, nullptr, nullptr), -1);
        // A self-claim with no records still adds the neighbour; its
        // refusal says why (at most once a second, so it is not counted).
        EXPECT_EQ(d.selfclaim(kTwo, {}, "", 0), -1);
    });
    // The neighbour was absent for the first calls, so finding it now shows that the refused claim
    // added it before its records were looked at.
    EXPECT_NE(d.find(kTwo), nullptr);
    // The five warnings belong to the five calls before the self-claim.
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 5u);
}

} // namespace
