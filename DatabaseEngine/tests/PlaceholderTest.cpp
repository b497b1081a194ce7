// The operations without a database: fixed results, untouched arguments,
// no output.
#include "CaptureLog.h"
#include "DatabaseEnginePlaceholders.h"

#include <gtest/gtest.h>

using namespace com_zir::databaseengine;

TEST(Placeholders, FixedResultsForAnyArgumentsAndNothingTouched)
{
    varray a;
    ASSERT_EQ(initVESOArray(&a, 4, 2, sizeof(int)), 0);
    int v = 5;
    a.add(&a, -1, &v);
    veso_patient p{};
    const UsageLogCounterType plain = UsageLogCounterType(0);

    CapturedLog log = captureLog([&] {
        EXPECT_EQ(db_loadPatientDeliveryConfiguration(3, &a), -1);
        EXPECT_EQ(db_loadPatientDeliveryConfiguration(0, nullptr), -1);
        EXPECT_EQ(db_loadPatientProfile(1, &p, nullptr, &a), -1);
        EXPECT_EQ(db_loadPatientProfile(1, nullptr, nullptr, nullptr), -1);
        EXPECT_EQ(db_savePatientProfile(&p, &a), -1);
        EXPECT_EQ(db_saveasPatientProfile(nullptr, nullptr), -1);
        EXPECT_EQ(db_saveCTGHistory(1, 2, 3), 0);
        EXPECT_EQ(db_loadPatientActiveDrugs(1, &a), 0);
        EXPECT_EQ(db_savePatientActiveDrugs(1, nullptr), 0);
        EXPECT_EQ(db_loadPatientPCA(1, nullptr), 0);
        EXPECT_EQ(db_incrementUsageLog("CPR", "CHEST_COMPRESSION", 1.0f, plain), 0);
        EXPECT_EQ(db_incrementUsageLog("BLEEDING", "FLUSH_COUNT", 1.0f, plain), 0);
        EXPECT_EQ(db_maxUsageLog("BIRTHING", "MAX_NECKTRACTION", 3.5f, plain), 0);
        EXPECT_EQ(db_incrementUsageLog(nullptr, nullptr, 0.0f, UsageLogCounterType(7)), 0);
    });
    EXPECT_EQ(log.out + log.err, "");

    EXPECT_EQ(a.getSize(&a), 1);
    EXPECT_EQ(*(int*)a.get(&a, 0), 5);
    EXPECT_EQ(p.name[0], '\0');
    a.del(&a);
}
