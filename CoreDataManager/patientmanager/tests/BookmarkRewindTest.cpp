// Bookmark and rewind of the running seeded patient through the core
// service's actions: the bookmarked model value and patient variable come
// back after they were changed, each action reports its event, and names
// that are not a snapshot number, a missing row and a missing snapshot are
// refused without touching the patient.
#include "SeededPatient.h"

#include "VESOAppEventMessages.h"
#include "VESOCoreDataManagerBookmark.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using cdm_test::SentEvent;
using cdm_test::Stored;
using cdm_test::stored;

struct BookmarkRewind : cdm_test::SeededPatient {
    void hold(const char* name, float value)
    {
        coremanager_patientdata_entry* e = getCoreManagerPatientDataInfo(record(), name);
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(overrideCoreManagerPatientDataByCMPIDs(record(), 1, &e->id, &value, -1), 0);
    }
};

TEST_F(BookmarkRewind, TheBookmarkedValuesReturnAfterARewind)
{
    // The scenario holds a model factor and the patient's systolic pressure,
    // which its record holds in the model too.
    const int snapshot = insertSnapshot(std::nullopt);
    const std::pair<float, int32_t> factor = {1.2f, VESO_FLAG_HELD};
    ASSERT_EQ(modelValue("SACOMPLIANCE_FACTOR"), factor);
    ASSERT_EQ(stored(record(), "BP_SYS"), (Stored{120.0f, VESO_CMVAR_FLAG_HELD, -1}));

    ASSERT_EQ(csBookmarkPatient(core, &source, id, std::to_string(snapshot).c_str()), snapshot);
    std::vector<SentEvent> sent = takeEvents();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code(), VESO_APP_EVT_BOOKMARK_PATIENT);
    EXPECT_EQ(sent[0].word(0), id);
    EXPECT_EQ(sent[0].word(1), 1);
    EXPECT_EQ(sent[0].counted(2), std::to_string(snapshot));

    setModel("SACOMPLIANCE_FACTOR", 2.0f, VESO_FLAG_HELD);
    setModel("SBP", 60.0f, VESO_FLAG_HELD);
    hold("BP_SYS", 90.0f);
    ASSERT_TRUE(runFor(0.1f));
    ASSERT_EQ(stored(record(), "BP_SYS").value, 90.0f);

    logged([&] { ASSERT_EQ(csRewindPatient(core, &source, id, snapshot), 0); });
    EXPECT_EQ(modelValue("SACOMPLIANCE_FACTOR"), factor);
    EXPECT_EQ(modelValue("SBP"), std::make_pair(120.0f, (int32_t)VESO_FLAG_HELD));
    EXPECT_EQ(stored(record(), "BP_SYS"), (Stored{120.0f, VESO_CMVAR_FLAG_HELD, -1}));
    sent = takeEvents();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code(), VESO_APP_EVT_REWIND_PATIENT);
    EXPECT_EQ(sent[0].word(1), 1);
    EXPECT_EQ(sent[0].counted(2), std::to_string(snapshot));
    EXPECT_EQ(getCoreManagerPatientState(record()), VESO_PATIENT_STATE_RUNNING);
}

TEST_F(BookmarkRewind, NamesThatAreNoSnapshotNumberAreRefused)
{
    const int snapshot = insertSnapshot(std::nullopt);
    const std::string tooLarge = "2147483647"; // 0x7FFFFFFF stands for no snapshot
    for (const std::string& name : {std::string("abc"), std::string("12x"), std::string("-1"), std::string(""),
                                    std::string(" 5"), std::string("+5"), std::to_string(snapshot) + " ", tooLarge,
                                    std::string("99999999999999999999")}) {
        SCOPED_TRACE("name \"" + name + "\"");
        logged([&] { EXPECT_EQ(csBookmarkPatient(core, &source, id, name.c_str()), -1); });
        EXPECT_TRUE(errHas("Invalid or null argument/variable") || outHas("Invalid or null argument/variable"));
        EXPECT_TRUE(takeEvents().empty());
    }
    // Nothing was stored: a rewind to the row finds no document.
    logged([&] { EXPECT_EQ(csRewindPatient(core, &source, id, snapshot), -1); });
    EXPECT_EQ(getCoreManagerPatientState(record()), VESO_PATIENT_STATE_RUNNING);
}

TEST_F(BookmarkRewind, AMissingRowOrSnapshotFailsAndIsReported)
{
    const int missing = insertSnapshot(std::nullopt) + 1000;
    // A number without row: stored nowhere, reported with success 0.
    logged([&] { EXPECT_EQ(csBookmarkPatient(core, &source, id, std::to_string(missing).c_str()), 0x7FFFFFFF); });
    std::vector<SentEvent> sent = takeEvents();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code(), VESO_APP_EVT_BOOKMARK_PATIENT);
    EXPECT_EQ(sent[0].word(1), 0);
    EXPECT_EQ(sent[0].counted(2), std::to_string(missing));

    // A rewind to it restores nothing and sends no event; nor does a
    // snapshot id that is none.
    for (int snapshot : {missing, 0x7FFFFFFF, -1}) {
        SCOPED_TRACE(snapshot);
        setModel("SACOMPLIANCE_FACTOR", 2.0f, VESO_FLAG_HELD);
        logged([&] { EXPECT_EQ(csRewindPatient(core, &source, id, snapshot), -1); });
        EXPECT_TRUE(takeEvents().empty());
        EXPECT_EQ(modelValue("SACOMPLIANCE_FACTOR").first, 2.0f);
    }
    // A patient of another core service is not this manager's.
    EXPECT_EQ(x_bookmarkPatient(manager, &source, 0x00020000, "5"), -1);
    EXPECT_EQ(x_rewindPatient(manager, &source, 0x00020000, 5), -1);
    EXPECT_TRUE(takeEvents().empty());
}

} // namespace
