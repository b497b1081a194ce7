// The patient variable records of a real local patient: creation and
// lookups, the store a kind selects, batch reads of every length, and set, instant set and
// override checked against the model patient's live block; records added
// while another thread reads by id; then a stand-alone record set's init
// rules and a shared record table.
#include "ManagerFixture.h"
#include "VESOCoreManagerPatientData.h"

#include "patient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using cdm_test::LocalPatient;
using cdm_test::liveValue;

namespace {

// Makes sure the variable has a record and returns its id. Both 1 (created) and 0 (already there)
// are accepted, so a test may ask for a name twice. A value-returning function cannot use the
// ASSERT macros, hence the explicit -1 when no record is found.
int recordId(veso_coremanager_patient* p, const char* name)
{
    EXPECT_GE(addCoreManagerPatientDataInfo(p, name), 0);
    coremanager_patientdata_entry* e = getCoreManagerPatientDataInfo(p, name);
    EXPECT_NE(e, nullptr);
    return e != nullptr ? e->id : -1;
}

} // namespace

TEST(CoreManagerPatientData, RecordsAreMadeOnceAndKindSelectsTheStore)
{
    LocalPatient f;
    // Every patient carries these two from its initialisation.
    ASSERT_NE(getCoreManagerPatientDataInfo(f.p, "PATIENT_TIME"), nullptr);
    coremanager_patientdata_entry* systemTime = getCoreManagerPatientDataInfo(f.p, "PATIENT_SYSTEMTIME");
    ASSERT_NE(systemTime, nullptr);
    // The top byte of the location selects the store: 1 here, 0 for HR further down.
    EXPECT_EQ(systemTime->location >> 24, 1u); // kind 3: the non-model store

    // The first addition reports 1 for a new record, the repeated one 0 for an existing record,
    // which is not an error.
    EXPECT_EQ(addCoreManagerPatientDataInfo(f.p, "HR"), 1);
    EXPECT_EQ(addCoreManagerPatientDataInfo(f.p, "HR"), 0);
    coremanager_patientdata_entry* hr = getCoreManagerPatientDataInfo(f.p, "HR");
    ASSERT_NE(hr, nullptr);
    // The lookup goes by name; the 0 in front is not HR's id.
    coremanager_patientdata_idinfo key{0, "HR"};
    EXPECT_EQ(getCMPatientDataDataInfo(&f.p->data, &key), hr);
    EXPECT_EQ(hr->location >> 24, 0u); // kind 2: the model store
    // The reference of an id is its whole location word, store byte included; an id without a
    // record gives -1, as 3000 does below.
    EXPECT_EQ(getCMPatientDataReference(&f.p->data, hr->id), (int)hr->location);
    EXPECT_STREQ(getCoreManagerPatientVariableName(f.p, hr->id), "HR");
    EXPECT_EQ(hr->view.id, hr->id);
    EXPECT_EQ(hr->view.kind, 2);

    EXPECT_EQ(addCoreManagerPatientDataInfo(f.p, "NO_SUCH_VARIABLE"), -1);
    std::string longName(32, 'H');
    EXPECT_EQ(getCoreManagerPatientDataInfo(f.p, longName.c_str()), nullptr);
    EXPECT_EQ(getCMPatientDataReference(&f.p->data, 3000), -1);
    EXPECT_NE(getCoreManagerPatientDataBasicUnit(f.p, "HR"), nullptr);
}

TEST(CoreManagerPatientData, BatchReadMarksAMissingIdAndFillsTheRest)
{
    LocalPatient f;
    // One id per store with an unknown id between them, so the batch has to get past the gap and
    // switch stores.
    int ids[3] = {recordId(f.p, "HR"), 3000, recordId(f.p, "PATIENT_SYSTEMTIME")};
    float set[3] = {71.0f, 0.0f, 4.5f};
    EXPECT_EQ(overrideCoreManagerPatientDataByCMPIDs(f.p, 1, &ids[0], &set[0], 7), 0);
    EXPECT_EQ(setCoreManagerPatientDataByCMPIDs(f.p, 1, &ids[2], &set[2], 8), 0);

    // Distinct negative start values tell an untouched element from one that was filled.
    float values[3] = {-1.0f, -2.0f, -3.0f};
    int modes[3] = {}, flags[3] = {};
    // The call returns -1 because of id 3000 and still fills the other two. A caller must not read
    // -1 as "nothing was written".
    EXPECT_EQ(getCoreManagerPatientDataByCMPIDs(f.p, 3, ids, values, modes, flags), -1);
    EXPECT_EQ(values[0], 71.0f);
    EXPECT_EQ(values[1], -2.0f);
    EXPECT_EQ(values[2], 4.5f);
    EXPECT_EQ(modes[0], 7);
    // The flag tells the kind of write: 2 after an override, 1 after a set with a mode.
    EXPECT_EQ(flags[0], 2);
    EXPECT_EQ(modes[2], 8);
    EXPECT_EQ(flags[2], 1);
    int withRefused[2] = {ids[2], 0x7fffffff};
    // Modes and flags are optional and may be null; the values array may not, as the last of these
    // calls shows.
    EXPECT_EQ(getCoreManagerPatientDataByCMPIDs(f.p, 2, withRefused, values, nullptr, nullptr), -1);
    EXPECT_EQ(values[0], 4.5f);
    EXPECT_EQ(getCoreManagerPatientDataByCMPIDs(f.p, 0, ids, values, nullptr, nullptr), -1);
    EXPECT_EQ(getCoreManagerPatientDataByCMPIDs(f.p, 1, ids, nullptr, nullptr, nullptr), -1);

    // Batches short enough to be looked up before the stores are read, and
    // one too long for that, read the same.
    for (int n : {2, 256, 257, 600}) {
        // 256 and 257 lie on either side of the limit between the two ways of reading, and 600 is
        // well past it. The ids repeat in threes, so the longer batches also contain duplicates.
        SCOPED_TRACE(n);
        std::vector<int> batch(n);
        std::vector<float> read(n, -1.0f);
        for (int i = 0; i < n; i++)
            batch[i] = ids[i % 3];
        EXPECT_EQ(getCoreManagerPatientDataByCMPIDs(f.p, n, batch.data(), read.data(), nullptr, nullptr), -1);
        // Each index with remainder 1 holds the unknown id and must keep its -1. For n = 257 the
        // last index is 256, remainder 1, so it stays -1; for n = 256 it is 255, remainder 0, and
        // reads 71.
        for (int i = 0; i < n; i++)
            EXPECT_EQ(read[i], i % 3 == 1 ? -1.0f : set[i % 3]) << i;
    }
}

// The writes of a model variable without a publication link: only the
// instant set reaches the model's live block.
TEST(CoreManagerPatientData, WritesStoreTheirControlWordsAndOnlyInstantReachesTheModel)
{
    enum Op { Set, Instant, Override };
    struct Case {
        const char* what;
        Op op;
        int mode;
        int flag;      // expected
        int storedMode; // expected
        bool reachesModel;
    } cases[] = {
        {"set, mode -1", Set, -1, 0, -1, false},
        {"set, mode 5", Set, 5, 1, 5, false},
        {"instant set, mode 3", Instant, 3, 1, 3, true},
        {"override, mode 5", Override, 5, 2, 5, false},
    };
    LocalPatient f;
    int id = recordId(f.p, "HR");
    float value = 80.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the record back to 60 with a cleared control word, so that no case passes on what
        // the previous one stored.
        ASSERT_EQ(updateCMPatientDataByCMPID(&f.p->data, id, 60.0f, {0, 0}), 0);
        float before = liveValue(f.me, "HR");
        // Each case writes a new number, 81 to 84, so a stale value cannot match. The instant set
        // writes 83, which the live block must then show; the override after it stores 84 and the
        // live block must stay as it was.
        value += 1.0f;
        int rc = c.op == Set       ? setCoreManagerPatientDataByCMPIDs(f.p, 1, &id, &value, c.mode)
                 : c.op == Instant ? setCoreManagerPatientInstantDataByCMPIDs(f.p, 1, &id, &value, c.mode)
                                   : overrideCoreManagerPatientDataByCMPIDs(f.p, 1, &id, &value, c.mode);
        EXPECT_EQ(rc, 0);
        float stored = 0;
        veso_data_controller control{};
        ASSERT_EQ(getCMPatientDataByCMPID(&f.p->data, id, &stored, &control), 0);
        EXPECT_EQ(stored, value);
        EXPECT_EQ(control.changed, c.flag);
        EXPECT_EQ(control.mode, c.storedMode);
        EXPECT_EQ(liveValue(f.me, "HR"), c.reachesModel ? value : before);
    }
    // The valid id comes first, so a write that fails on the second one has already met a usable
    // entry.
    int bad[2] = {id, 0x7fffffff};
    float values[2] = {1.0f, 2.0f};
    EXPECT_EQ(setCoreManagerPatientDataByCMPIDs(f.p, 2, bad, values, 1), -1);
    EXPECT_EQ(overrideCoreManagerPatientDataByCMPIDs(f.p, 0, bad, values, 1), -1);
    // A failed write pushes nothing at all.
    float live = liveValue(f.me, "HR");
    EXPECT_EQ(setCoreManagerPatientInstantDataByCMPIDs(f.p, 2, bad, values, 1), -1);
    EXPECT_EQ(liveValue(f.me, "HR"), live);
}

// A rewind or a new subscription adds records while a data controller reads
// its records by id in batches: the reads keep their values, and the newest
// record a reader finds is already complete (its variable's preset). Under
// ThreadSanitizer this also shows the two paths share one lock order.
TEST(CoreManagerPatientData, RecordsAddedWhileBatchesAreRead)
{
    LocalPatient f;
    // One record in each store, so every batch of the reader crosses both.
    int ids[2] = {recordId(f.p, "HR"), recordId(f.p, "PATIENT_SYSTEMTIME")};
    const float held[2] = {71.0f, 4.5f};
    ASSERT_EQ(overrideCoreManagerPatientDataByCMPIDs(f.p, 2, ids, held, 1), 0);
    // Ids are handed out in sequence, so a record with this id or a higher one was added during
    // the test.
    const int existing = getCMPatientDataCount(&f.p->data);
    std::vector<std::string> names;
    // Collects the described variables that have no record yet; ids without a description are
    // skipped.
    for (int cdmId = 0; cdmId < 2 * VESO_VARIABLE_MAP_ROWS; cdmId++) {
        cdm_data_description* d = getCoreDataManagerDataInfoByCDMID(f.m, cdmId);
        if (d != nullptr && d->unit.row != nullptr && getCoreManagerPatientDataInfo(f.p, d->unit.row->name) == nullptr)
            names.emplace_back(d->unit.row->name);
    }
    ASSERT_GT(names.size(), 100u);

    std::atomic<bool> added{false};
    std::atomic<int> reads{0};
    // A plain int is enough: the reader alone changes it, and the main thread looks at it after
    // the join.
    int wrong = 0;
    std::thread reader([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int n = 0; n < 1000000 && std::chrono::steady_clock::now() < deadline; n++) {
            // Even if the additions finish at once, the reader completes 101 batches before it
            // stops.
            if (added.load() && n > 100)
                break;
            float values[3] = {};
            // The third id is the newest record at this moment; count minus one is its id.
            int batch[3] = {ids[0], ids[1], getCMPatientDataCount(&f.p->data) - 1};
            if (getCoreManagerPatientDataByCMPIDs(f.p, 3, batch, values, nullptr, nullptr) != 0 ||
                values[0] != held[0] || values[1] != held[1])
                wrong++;
            const char* newest = getCoreManagerPatientVariableName(f.p, batch[2]);
            _VESOVariableBasicUnit_t* unit = newest != nullptr ? getCoreManagerPatientDataBasicUnit(f.p, newest) : nullptr;
            // Records from before the test may hold values other than their preset, so the
            // comparison is limited to new ones. A mismatch means that the count included a record
            // before its value was in place.
            if (batch[2] >= existing && (unit == nullptr || values[2] != unit->row->preset))
                wrong++;
            reads.fetch_add(1);
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Additions begin after the reader has finished one batch, so that the two really overlap.
    while (reads.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    int created = 0;
    for (const std::string& name : names)
        created += addCoreManagerPatientDataInfo(f.p, name.c_str()) == 1;
    added.store(true);
    reader.join();

    EXPECT_EQ(wrong, 0);
    EXPECT_GT(created, 100);
    for (const std::string& name : names) {
        coremanager_patientdata_entry* e = getCoreManagerPatientDataInfo(f.p, name.c_str());
        // A name whose addition was refused has no record and is left out of the final check.
        if (e == nullptr)
            continue;
        float value = -1.0f;
        ASSERT_EQ(getCoreManagerPatientDataByCMPIDs(f.p, 1, &e->id, &value, nullptr, nullptr), 0) << name;
        EXPECT_EQ(value, getCoreManagerPatientDataBasicUnit(f.p, name.c_str())->row->preset) << name;
    }
}

TEST(CoreManagerPatientData, StandAloneRecordSets)
{
    coremanager_patientdata own{}, shared{};
    vesorcarray other{};
    struct Case {
        const char* what;
        patientdata_initarg init;
        int rc;
    } refused[] = {
        {"own table with a shared one", {0, 1, &other}, -1},
        {"shared table missing", {0, 0, nullptr}, -1},
    };
    for (Case& c : refused) {
        SCOPED_TRACE(c.what);
        // The same object is used for both refusals and then for the valid init, so a refused init
        // must leave it usable.
        EXPECT_EQ(initCMPatientData(&own, &c.init), c.rc);
    }
    patientdata_initarg ownInit = {100, 1, nullptr};
    ASSERT_EQ(initCMPatientData(&own, &ownInit), 0);
    // The requested 100 is raised to the minimum capacity.
    EXPECT_EQ(own.table->maximum, VESO_CMP_MIN_CAPACITY);
    EXPECT_EQ(own.owner, nullptr);
    // With the own-table flag at 0 the set works on the other set's table, which must therefore
    // outlive it.
    patientdata_initarg sharedInit = {5000, 0, own.table};
    ASSERT_EQ(initCMPatientData(&shared, &sharedInit), 0);

    _VESOVariableIdentifier_t unknown = {9000, "SOMETHING", VESO_CMVAR_KIND_UNKNOWN, 0.0f};
    _VESOVariableIdentifier_t drug = {9001, "A_DRUG", VESO_CMVAR_KIND_CORE_SERVICE, 2.5f};
    // A variable of unknown kind has no store to go to and is refused; the next call refuses a
    // usable variable because of its id.
    EXPECT_EQ(addCMPatientDataDataInfo(&own, 3, &unknown), -1);
    EXPECT_EQ(addCMPatientDataDataInfo(&own, 0x7fffffff, &drug), -1);
    EXPECT_EQ(addCMPatientDataDataInfo(&own, 4, &drug), 1);
    // The shared table knows the record; its value lives in the owner's store.
    EXPECT_EQ(addCMPatientDataDataInfo(&shared, 4, &drug), 0);
    coremanager_patientdata_idinfo key{0, "A_DRUG"};
    coremanager_patientdata_entry* e = getCMPatientDataDataInfo(&shared, &key);
    ASSERT_NE(e, nullptr);
    float v = 0;
    // The entry found through the shared set is read by id through the owning one, and gives the
    // drug's preset of 2.5.
    EXPECT_EQ(getCMPatientDataByCMPID(&own, e->id, &v, nullptr), 0);
    EXPECT_EQ(v, 2.5f);

    // The borrower goes first, because the table it uses belongs to the other set.
    EXPECT_EQ(destroyCMPatientData(&shared), 0);
    EXPECT_EQ(destroyCMPatientData(&own), 0);
}
