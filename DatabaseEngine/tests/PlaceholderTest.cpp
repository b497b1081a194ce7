// The operations without a database, as their callers rely on them: the
// profile and delivery operations fail, so a caller takes its other road;
// the drug, PCA, history and usage operations succeed with nothing loaded.
// Neither kind touches the caller's data or writes a log line.
#include "CaptureLog.h"
#include "DatabaseEnginePlaceholders.h"

#include <gtest/gtest.h>

using namespace com_zir::databaseengine;

TEST(Placeholders, ProfilesFailAndOtherCallsSucceedWithNothingLoaded)
{
    varray drugs;
    ASSERT_EQ(initVESOArray(&drugs, 4, 2, sizeof(int)), 0);
    int v = 5;
    drugs.add(&drugs, -1, &v);
    veso_patient p{};

    CapturedLog log = captureLog([&] {
        EXPECT_EQ(db_loadPatientProfile(1, &p, nullptr, &drugs), -1);
        EXPECT_EQ(db_savePatientProfile(&p, &drugs), -1);
        EXPECT_EQ(db_saveasPatientProfile(&p, &drugs), -1);
        EXPECT_EQ(db_loadPatientDeliveryConfiguration(3, &drugs), -1);
        EXPECT_EQ(db_loadPatientActiveDrugs(1, &drugs), 0);
        EXPECT_EQ(db_savePatientActiveDrugs(1, &drugs), 0);
        EXPECT_EQ(db_loadPatientPCA(1, nullptr), 0);
        EXPECT_EQ(db_saveCTGHistory(1, 2, 3), 0);
        EXPECT_EQ(db_incrementUsageLog("CPR", "CHEST_COMPRESSION", 1.0f, UsageLogCounterType(0)), 0);
        EXPECT_EQ(db_maxUsageLog("BIRTHING", "MAX_NECKTRACTION", 3.5f, UsageLogCounterType(0)), 0);
    });
    EXPECT_EQ(log.out + log.err, "");

    EXPECT_EQ(drugs.getSize(&drugs), 1);
    EXPECT_EQ(*(int*)drugs.get(&drugs, 0), 5);
    EXPECT_EQ(p.name[0], '\0');
    drugs.del(&drugs);
}
