// The directory's advertise lists on a real directory record of server 1:
// local entries and their advertised copies, remote entries replaced per
// announcing server and aged out, the lock by id, and the list access the
// core service reads through.
#include "CaptureLog.h"
#include "VESOCoreDataGeneralService.h"
#include "VESOIds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

// The server number sits in the upper 16 bits of an id, so kOther | 2 is 0x20002: entry 2 of
// server 2. The id functions of the directory choose the local or the remote list by that part.
constexpr int kLocal = 0x10000;
constexpr int kOther = 0x20000;
constexpr int kThird = 0x30000;

// Builds a stored entry with both key words set to the id's server part. The time to live stays 0,
// because the list sets its own on every add or replacement.
cdgs_patlist_elem patient(int id, const char* name)
{
    cdgs_patlist_elem e{};
    e.key[0] = e.key[1] = serverOfVESOId(id);
    e.patientId = id;
    e.patientType = 3;
    e.templateId = 7;
    std::strcpy(e.name, name);
    e.state = 1;
    e.speed = 1.0f;
    return e;
}

// Builds the wire form, which has just an id and a name. strncpy pads the rest of the name with
// zeros, and would leave a name that fills the field without a terminator.
cs_advertise_patinfo advertisedPatient(int id, const char* name)
{
    cs_advertise_patinfo a{};
    a.patientId = (uint32_t)id;
    std::strncpy(a.name, name, sizeof(a.name));
    return a;
}

cs_advertise_siminfo advertisedSimulator(int id, int state, int attached, const char* name)
{
    cs_advertise_siminfo a{};
    a.simulatorId = (uint32_t)id;
    a.state = (uint32_t)state;
    a.attachedPatient = (uint32_t)attached;
    std::strncpy(a.name, name, sizeof(a.name));
    return a;
}

// A converter for the list access test: it reduces an entry to its 4-byte id, so the row and the
// target array that go with it must both use 4-byte elements.
int toReplyId(cs_info_list*, void* out, const void* in)
{
    *(int32_t*)out = ((const cdgs_adinfo_head*)in)->id;
    return 0;
}

// Each test gets a fresh directory for server 1, with no cross bar, daemon or thread started. The
// tests therefore call the list functions directly, and host merely supplies an address for the
// init record.
struct AdvertiseListsTest : ::testing::Test {
    veso_core_general_service service{};
    int host = 0;

    void SetUp() override
    {
        cs_core_initarg arg{};
        arg.coreServiceId = kLocal;
        arg.host = &host;
        ASSERT_EQ(initVESOCoreDataGeneralService(&service, &arg), 0);
        ASSERT_EQ(setCDGSXBarID(&service, kLocal), 0);
    }
    void TearDown() override { EXPECT_EQ(deleteVESOCoreDataGeneralService(&service), 0); }

    // The ids of a list in list order.
    static std::vector<int> ids(cs_info_list* list)
    {
        // Reads the id through the head that the entry types share, so it serves patients and
        // profiles alike. It takes no lock and must not run while other threads change the list.
        std::vector<int> out;
        for (int i = 0; i < list->size(list); ++i)
            out.push_back(((cdgs_adinfo_head*)list->getAtIndex(list, i))->id);
        return out;
    }
};

TEST_F(AdvertiseListsTest, TheTableSetsUpEightListsWithTheirSizes)
{
    const cs_adinfo_procgrp* rows = cdgs_adinfo_proc();
    // Pairs of stored and advertised size, for patients, profiles, simulators and services in that
    // order. The second number is a layout other servers depend on: a simulator's 140 bytes are
    // three 4-byte words and a 128-byte name.
    const int sizes[][2] = {{160, 132}, {404, 388}, {156, 140}, {272, 264}};
    for (int kind = 0; kind < CDGS_LIST_KINDS; ++kind) {
        EXPECT_EQ(rows[kind].entrySize, sizes[kind][0]) << kind;
        EXPECT_EQ(rows[kind].convertedSize, sizes[kind][1]) << kind;
        EXPECT_EQ(rows[kind].timeToLive, 8) << kind;
    }
    EXPECT_EQ(service.localInfo.profiles.entrySize, 404);
    EXPECT_EQ(service.remoteInfo.services.advertiseSize, 264);
    // This is the starting capacity and no limit; the array grows by half of it, here 32 entries
    // at a time.
    EXPECT_EQ(service.remoteInfo.patients.entries.array.capacity, 64);
}

TEST_F(AdvertiseListsTest, LocalEntriesAreAddedReplacedAndRemovedByTheirFullKey)
{
    cdgs_patlist_elem p = patient(kLocal | 1, "Anna");
    EXPECT_EQ(addCoreServicePatientInfo(&service, &p), 0);
    // Keys are unique, so a second add is refused rather than taken as a replacement.
    EXPECT_EQ(addCoreServicePatientInfo(&service, &p), -1);
    cdgs_patlist_elem absent = patient(kLocal | 2, "Ben");
    // The reverse rule: a refresh replaces an existing entry and does not add a missing one.
    EXPECT_EQ(refreshCoreServicePatientInfo(&service, &absent), -1);
    p.state = 5;
    EXPECT_EQ(refreshCoreServicePatientInfo(&service, &p), 0);
    EXPECT_EQ(getCoreServicePatientInfo(&service, kLocal | 1)->state, 5);
    // p.ttl was 0; the 8 shows that the list sets the time to live itself.
    EXPECT_EQ(getCoreServicePatientInfo(&service, kLocal | 1)->ttl, 8);
    EXPECT_EQ(hasCoreServiceRunningPatient(&service), 1);
    EXPECT_EQ(removeCoreServicePatientInfo(&service, &p), 0);
    EXPECT_EQ(hasCoreServiceRunningPatient(&service), 0);
    // The list and the entry are valid here, so the refusal comes from kind 4, one past the last
    // kind.
    EXPECT_EQ(addCoreServiceAdListInfo(&service.localInfo.patients, 4, &p), -1);
}

TEST_F(AdvertiseListsTest, ACopyHoldsEveryEntryInAdvertisedFormOrNothing)
{
    // Room for two advertised simulators plus 8 guard bytes. The 0x5A fill makes any stray write
    // visible.
    char buffer[2 * 140 + 8];
    std::memset(buffer, 0x5A, sizeof(buffer));
    int length = 0;
    // An empty list needs no room, so even a length of 0 succeeds with a count of 0.
    EXPECT_EQ(getCoreServiceSimulatorListInfo(&service, buffer, &length), 0);
    EXPECT_EQ(length, 0);

    cdgs_simlist_elem s{};
    s.key[0] = s.key[1] = kLocal;
    s.simulatorId = kLocal | 2;
    std::strcpy(s.name, "SimOne");
    s.state = 0x11;
    s.attachedPatient = kLocal | 1;
    s.word = -1.0f;
    ASSERT_EQ(addCoreServiceSimulatorInfo(&service, &s), 0);
    // The lower id is added second on purpose: the copy must follow the sort order and not the
    // order of adding.
    s.simulatorId = kLocal | 1;
    s.state = 0x19;
    s.attachedPatient = 0x7FFFFFFF;
    ASSERT_EQ(addCoreServiceSimulatorInfo(&service, &s), 0);

    // length is the room on the way in and the bytes used on the way out. With 279 bytes for the
    // 280 needed, the call must fail as a whole, leaving both length and buffer as they were.
    length = 2 * 140 - 1;
    EXPECT_EQ(getCoreServiceSimulatorListInfo(&service, buffer, &length), -1);
    EXPECT_EQ(length, 2 * 140 - 1);
    EXPECT_EQ((unsigned char)buffer[0], 0x5A) << "nothing written";

    length = sizeof(buffer);
    // The result counts entries while length counts bytes: 2 entries of 140 make 280.
    EXPECT_EQ(getCoreServiceSimulatorListInfo(&service, buffer, &length), 2);
    EXPECT_EQ(length, 280);
    // In list order, each {id, state, attached patient, name[128]} in host order.
    std::vector<unsigned char> expected(280, 0);
    // Places a word at a byte offset. The second entry starts at 140, so its name lies at 140 + 12
    // = 152. The bytes not set stay 0, which also checks the padding after each name. The field
    // word is absent, as it is not advertised.
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&expected[at], &v, 4); };
    put(0, kLocal | 1);
    put(4, 0x19);
    put(8, 0x7FFFFFFF);
    std::memcpy(&expected[12], "SimOne", 6);
    put(140, kLocal | 2);
    put(144, 0x11);
    put(148, kLocal | 1);
    std::memcpy(&expected[152], "SimOne", 6);
    EXPECT_EQ(std::memcmp(buffer, expected.data(), 280), 0);
    // Byte 280 is the first guard byte, just past the copied entries.
    EXPECT_EQ((unsigned char)buffer[280], 0x5A);
}

TEST_F(AdvertiseListsTest, AnAnnouncementReplacesOnlyItsServersEntries)
{
    const cs_advertise_patinfo first[] = {advertisedPatient(kOther | 1, "A"), advertisedPatient(kOther | 2, "B")};
    // The two server arguments form the group key; the announced set replaces that group and
    // nothing else.
    ASSERT_EQ(updateCoreServicePatientInfo(&service, kOther, kOther, 2, first), 0);
    const cs_advertise_patinfo third[] = {advertisedPatient(kThird | 1, "C")};
    ASSERT_EQ(updateCoreServicePatientInfo(&service, kThird, kThird, 1, third), 0);
    EXPECT_EQ(ids(&service.remoteInfo.patients), (std::vector<int>{kOther | 1, kOther | 2, kThird | 1}));
    EXPECT_EQ(getCoreServicePatientInfo(&service, kOther | 2)->speed, 0.0f) << "fields the form lacks are 0";

    cs_info_list* remote = &service.remoteInfo.patients;
    // Setting every time to live to 3 tells renewed entries from untouched ones: after the next
    // announcement server 2's entry is back at 8, while server 3's still shows 3.
    remote->markAll(remote, 3);
    const cs_advertise_patinfo again[] = {advertisedPatient(kOther | 2, "B2")};
    // Server 2 now announces one entry, so kOther | 1 disappears simply by being left out, and
    // kOther | 2 takes the new name.
    ASSERT_EQ(updateCoreServicePatientInfo(&service, kOther, kOther, 1, again), 0);
    EXPECT_EQ(ids(remote), (std::vector<int>{kOther | 2, kThird | 1}));
    EXPECT_STREQ(getCoreServicePatientInfo(&service, kOther | 2)->name, "B2");
    EXPECT_EQ(getCoreServicePatientInfo(&service, kOther | 2)->ttl, 8);
    EXPECT_EQ(getCoreServicePatientInfo(&service, kThird | 1)->ttl, 3) << "another server's entry is untouched";

    ASSERT_EQ(resetCoreServicePatientInfo(&service, kThird, kThird), 0);
    EXPECT_EQ(ids(remote), (std::vector<int>{kOther | 2}));
    // A count of 0 with a null pointer is a valid, empty announcement, so it is the key of -1 that
    // gets this call refused and logged.
    CapturedLog log = captureLog([&] { EXPECT_EQ(updateCoreServicePatientInfo(&service, kOther, -1, 0, nullptr), -1); });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 1u);
}

TEST_F(AdvertiseListsTest, AnAnnouncedEntryInAnotherServersNameIsNotTaken)
{
    // An announcer may speak only for ids that carry its own server part. Of these three entries
    // from server 2, the ones with the ids of server 3 and of the receiving server itself are
    // dropped.
    const cs_advertise_patinfo forged[] = {advertisedPatient(kThird | 1, "Forged"),
                                           advertisedPatient(kLocal | 1, "Mine"),
                                           advertisedPatient(kOther | 4, "Own")};
    // The call still returns 0: unfit entries are skipped and do not spoil the rest of the
    // announcement.
    ASSERT_EQ(updateCoreServicePatientInfo(&service, kOther, kOther, 3, forged), 0);
    EXPECT_EQ(ids(&service.remoteInfo.patients), (std::vector<int>{kOther | 4}));
}

TEST_F(AdvertiseListsTest, NamesFromTheWireAreCutToTheFieldLessOneAndTerminated)
{
    cs_advertise_siminfo full = advertisedSimulator(kOther | 1, 0x19, 0x7FFFFFFF, "");
    // Fills the whole field and leaves no terminator, as a sender may. The stored copy must cut
    // 128 characters to 127 so that the last byte can end the string.
    std::memset(full.name, 'x', sizeof(full.name));
    ASSERT_EQ(updateCoreServiceSimulatorInfo(&service, kOther, kOther, 1, &full), 0);
    const cdgs_simlist_elem* stored = getCoreServiceSimulatorInfo(&service, kOther | 1);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(std::string(stored->name), std::string(127, 'x'));
    EXPECT_EQ(stored->state, 0x19);
    EXPECT_EQ(stored->attachedPatient, 0x7FFFFFFF);

    cs_advertise_serviceinfo service1{};
    service1.serviceId = 3;
    service1.always = 0xFFFFFFFF;
    std::memset(service1.name, 'y', sizeof(service1.name));
    ASSERT_EQ(updateCoreServiceServiceInfo(&service, kOther, kOther, 1, &service1), 0);
    // The list holds a single entry, so index 0 is the one just announced. Its name field has 256
    // bytes, hence 255 characters are kept.
    const cdgs_servicelist_elem* s = (const cdgs_servicelist_elem*)service.remoteInfo.services.getAtIndex(
        &service.remoteInfo.services, 0);
    EXPECT_EQ(std::string(s->name), std::string(255, 'y'));
}

TEST_F(AdvertiseListsTest, ProfileAndServiceAnnouncementsApplyLikeTheOthers)
{
    cs_advertise_patprofinfo profile{};
    profile.profileId = kOther | 9;
    std::strcpy(profile.name, "Profile");
    std::strcpy(profile.description, "An adult");
    ASSERT_EQ(updateCoreServicePatientProfileInfo(&service, kOther, kOther, 1, &profile), 0);
    EXPECT_EQ(ids(&service.remoteInfo.profiles), (std::vector<int>{kOther | 9}));
    EXPECT_STREQ(((cdgs_patproflist_elem*)service.remoteInfo.profiles.getAtIndex(&service.remoteInfo.profiles, 0))
                     ->description,
                 "An adult");

    // Service ids carry no server part: each announcer's entries are keyed to it.
    cs_advertise_serviceinfo svc{};
    svc.serviceId = 3;
    std::strcpy(svc.name, "Clients");
    ASSERT_EQ(updateCoreServiceServiceInfo(&service, kOther, kOther, 1, &svc), 0);
    // The same service id from two servers gives two entries, because the announcer's key words
    // take part in the comparison.
    ASSERT_EQ(updateCoreServiceServiceInfo(&service, kThird, kThird, 1, &svc), 0);
    cs_info_list* services = &service.remoteInfo.services;
    ASSERT_EQ(services->size(services), 2);
    EXPECT_EQ(((cdgs_servicelist_elem*)services->getAtIndex(services, 0))->key[1], kOther);
    // An empty announcement removes everything its server had announced. Server 3's entry with the
    // same service id must survive it.
    ASSERT_EQ(updateCoreServiceServiceInfo(&service, kOther, kOther, 0, nullptr), 0);
    ASSERT_EQ(services->size(services), 1);
    EXPECT_EQ(((cdgs_servicelist_elem*)services->getAtIndex(services, 0))->key[1], kThird);
}

TEST_F(AdvertiseListsTest, ARemoteEntryAgesOutAfterEightPeriodsAndALocalOneStays)
{
    // The entry starts at 8. Seven passes bring it down to 1 and it is still listed; the eighth
    // brings it to 0 and removes it.
    const cs_advertise_patinfo one[] = {advertisedPatient(kOther | 1, "A")};
    ASSERT_EQ(updateCoreServicePatientInfo(&service, kOther, kOther, 1, one), 0);
    cdgs_patlist_elem mine = patient(kLocal | 1, "Mine");
    // The local entry stays because the passes below run on the remote list alone; it is not
    // marked permanent.
    ASSERT_EQ(addCoreServicePatientInfo(&service, &mine), 0);
    cs_info_list* remote = &service.remoteInfo.patients;
    for (int period = 0; period < 7; ++period)
        remote->ageAll(remote);
    EXPECT_EQ(remote->size(remote), 1);
    remote->ageAll(remote);
    EXPECT_EQ(remote->size(remote), 0);
    EXPECT_NE(getCoreServicePatientInfo(&service, kLocal | 1), nullptr);
}

TEST_F(AdvertiseListsTest, LockByIdTakesTheOwnersSideOfTheList)
{
    struct Case {
        int id;
        pthread_mutex_t* taken;
        pthread_mutex_t* free;
    };
    const Case cases[] = {
        {kLocal | 1, &service.localInfo.patientsMutex, &service.remoteInfo.patientsMutex},
        {kOther | 1, &service.remoteInfo.patientsMutex, &service.localInfo.patientsMutex},
    };
    // The list mutexes are recursive, so a try from the thread that holds one would succeed and
    // prove nothing. The try therefore runs on a thread of its own, and get() waits for its
    // result: 0 if the mutex was free, an error code if it was held.
    auto tryLock = [](pthread_mutex_t* m) {
        return std::async(std::launch::async, [m] {
                   const int rc = pthread_mutex_trylock(m);
                   if (rc == 0)
                       pthread_mutex_unlock(m);
                   return rc;
               })
            .get();
    };
    for (const Case& c : cases) {
        ASSERT_EQ(lockCoreServicePatientInfo(&service, c.id), 0);
        EXPECT_NE(tryLock(c.taken), 0) << std::hex << c.id;
        EXPECT_EQ(tryLock(c.free), 0) << std::hex << c.id;
        ASSERT_EQ(unlockCoreServicePatientInfo(&service, c.id), 0);
        // Free again for another thread, so one unlock undid the whole lock and no recursive hold
        // was left behind.
        EXPECT_EQ(tryLock(c.taken), 0);
    }
    ASSERT_EQ(lockCoreServiceSimulatorInfo(&service, kOther | 1), 0);
    EXPECT_NE(tryLock(&service.remoteInfo.simulatorsMutex), 0);
    ASSERT_EQ(unlockCoreServiceSimulatorInfo(&service, kOther | 1), 0);
}

TEST_F(AdvertiseListsTest, ListAccessFindsLocalAndRemoteEntriesAndConvertsThroughTheRow)
{
    cdgs_patlist_elem mine = patient(kLocal | 1, "Mine");
    ASSERT_EQ(addCoreServicePatientInfo(&service, &mine), 0);
    const cs_advertise_patinfo theirs[] = {advertisedPatient(kOther | 1, "Theirs")};
    ASSERT_EQ(updateCoreServicePatientInfo(&service, kOther, kOther, 1, theirs), 0);

    EXPECT_STREQ(getCoreServicePatientInfo(&service, kLocal | 1)->name, "Mine");
    EXPECT_STREQ(getCoreServicePatientInfo(&service, kOther | 1)->name, "Theirs");
    EXPECT_EQ(getCoreServicePatientInfo(&service, kOther | 2), nullptr);
    EXPECT_EQ(getCoreServicePatientInfo(&service, 0x7FFFFFFF), nullptr);
    EXPECT_EQ(getCoreServicePatientInfo(nullptr, kLocal | 1), nullptr);
    // The id exists, but as a patient: each look-up searches the lists of its own kind.
    EXPECT_EQ(getCoreServicePatientProfileInfo(&service, kLocal | 1), nullptr);
    EXPECT_EQ(hasCoreServiceRunningPatient(nullptr), 0);

    // The row describes one copy: the entry size the list must have, the converted size the target
    // must have, and the converter between them.
    cs_adinfo_procgrp row{(int32_t)sizeof(cdgs_patlist_elem), 4, 8, nullptr, toReplyId, {}};
    varray out{};
    ASSERT_EQ(initVESOArray(&out, 4, 4, 4), 0);
    EXPECT_EQ(x_getPatientList(&service, &out, &row), 0);
    // The second call appends to the same array, so the remote id follows the local one.
    EXPECT_EQ(x_getRemotePatientList(&service, &out, &row), 0);
    ASSERT_EQ(out.count, 2);
    EXPECT_EQ(*(int32_t*)out.get(&out, 0), kLocal | 1);
    EXPECT_EQ(*(int32_t*)out.get(&out, 1), kOther | 1);

    // The row's entry size must match the list's. A simulator's 156 bytes against a patient's 160
    // means the converter would read entries of the wrong type.
    cs_adinfo_procgrp simulatorRow = row;
    simulatorRow.entrySize = sizeof(cdgs_simlist_elem);
    EXPECT_EQ(x_getPatientList(&service, &out, &simulatorRow), -1);
    // Converted items of 8 bytes do not fit the array's 4-byte elements, so the copy is refused
    // before anything is converted.
    cs_adinfo_procgrp wide = row;
    wide.convertedSize = 8;
    EXPECT_EQ(x_getPatientList(&service, &out, &wide), -1);
    cs_adinfo_procgrp noConverter = row;
    noConverter.convert = nullptr;
    CapturedLog log = captureLog([&] { EXPECT_EQ(x_getPatientList(&service, &out, &noConverter), -1); });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 1u);
    EXPECT_EQ(out.count, 2) << "a refused copy appends nothing";
    EXPECT_EQ(x_getSimulatorList(&service, &out, &row), -1);

    // A shallow copy that shares its storage with out. Only out is deleted at the end, as deleting
    // both would free that storage twice.
    varray noAdd = out;
    noAdd.add = nullptr;
    EXPECT_EQ(x_getPatientList(&service, &noAdd, &row), -1);
    EXPECT_EQ(deleteVESOArray(&out), 0);
}

// The directory's threads at once: announcements into the remote lists, the
// time thread's ageing and copies, the core service's local changes and
// bracketed lookups. Each list's own recursive mutex keeps them apart.
TEST_F(AdvertiseListsTest, TheDirectorysThreadsShareTheListsThroughTheirMutexes)
{
    constexpr int rounds = 200;
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int i = 0; i < rounds; ++i) {
            // Each round replaces server 2's group by entry 9 and one of the entries 0 to 4, so
            // the list keeps shifting while the other threads use it.
            const cs_advertise_patinfo announced[] = {advertisedPatient(kOther | (i % 5), "P"),
                                                      advertisedPatient(kOther | 9, "Q")};
            updateCoreServicePatientInfo(&service, kOther, kOther, 2, announced);
        }
    });
    threads.emplace_back([&] {
        // Enough for 16 patients, while the thread below uses just the ids 1 to 8, so the copy
        // cannot run out of room.
        char buffer[16 * 132];
        for (int i = 0; i < rounds; ++i) {
            service.remoteInfo.patients.ageAll(&service.remoteInfo.patients);
            // Must be set anew each round, since the previous copy left the number of bytes it
            // used here.
            int length = sizeof(buffer);
            getCoreServicePatientListInfo(&service, buffer, &length);
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; i < rounds; ++i) {
            // Even rounds add ids 1, 3, 5 and 7 and leave them in place; odd rounds add 2, 4, 6
            // and 8 and remove them at once. Later adds of the odd ids are refused as duplicates,
            // which is why the results are not checked.
            cdgs_patlist_elem mine = patient(kLocal | (1 + i % 8), "Mine");
            addCoreServicePatientInfo(&service, &mine);
            if (i % 2)
                removeCoreServicePatientInfo(&service, &mine);
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; i < rounds; ++i) {
            const int id = i % 2 ? kOther | 9 : kLocal | 1;
            // The returned pointer is valid only until the next change of the list, so the lock
            // must cover both the look-up and the use of the entry.
            lockCoreServicePatientInfo(&service, id);
            // Finding nothing is a legitimate outcome: the entry may not have been added yet, or
            // the ageing thread may have run eight passes between two announcements.
            if (cdgs_patlist_elem* e = getCoreServicePatientInfo(&service, id)) {
                EXPECT_EQ(e->patientId, id);
            }
            unlockCoreServicePatientInfo(&service, id);
        }
    });
    // ids() below reads without a lock, so all threads must have ended first.
    for (std::thread& t : threads)
        t.join();
    // What the threads leave behind depends on their timing. One last announcement replaces server
    // 2's whole group, which gives a fixed result and shows that the list still works after the
    // contention.
    const cs_advertise_patinfo last[] = {advertisedPatient(kOther | 9, "Q")};
    ASSERT_EQ(updateCoreServicePatientInfo(&service, kOther, kOther, 1, last), 0);
    EXPECT_EQ(ids(&service.remoteInfo.patients), (std::vector<int>{kOther | 9}));
}

} // namespace
