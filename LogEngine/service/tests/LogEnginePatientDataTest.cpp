// A log-engine patient record over a real gateway value store: granted
// subscriptions entered in the map and the pair table, values read by
// LEPID (missing, unmapped, reset and out-of-range elements refused one by
// one), and reads while the core service's side keeps writing.
#include "VESOLogEnginePatientData.h"

#include "CaptureLog.h"
#include "VESOCoreServiceGateway.h"

#include <gtest/gtest.h>

#include <thread>

using namespace com_zir::logengine;

namespace {

constexpr int kPatient = 0x10001;
constexpr const char* kWarning = "Invalid or null argument/variable";

struct PatientOverStore : ::testing::Test {
    veso_eng_gateway gateway{};
    veso_logengine_patient rec{};
    void SetUp() override
    {
        veso_gateway_initarg arg{};
        arg.engineId = 0x12;
        arg.protocol = 9;
        ASSERT_EQ(initVESOCoreServiceGateway(&gateway, &arg), 0);
        ASSERT_EQ(addCoreServiceGatewayPatient(&gateway, kPatient, 0, nullptr), 0);
        lepatient_initarg init = {kPatient, 0, 5000, 16, nullptr};
        ASSERT_EQ(initVESOLogEnginePatient(&rec, &init), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(destroyVESOLogEnginePatient(&rec), 0);
        EXPECT_EQ(destroyVESOCoreServiceGateway(&gateway), 0);
    }
    // Subscription ids 0..n-1 granted, each holding its value.
    void grant(const std::vector<float>& values)
    {
        for (size_t i = 0; i < values.size(); i++)
            ASSERT_EQ(addCoreServiceGatewayPatientData(&gateway, kPatient, (int)i, values[i]), 0);
        rec.dataBlock.values = getCoreServiceGatewayPatient(&gateway, kPatient);
        ASSERT_NE(rec.dataBlock.values, nullptr);
    }
    int pairCount() { return getVSortedArraySize(&rec.dataBlock.pairs); }
};

TEST_F(PatientOverStore, AGrantedSubscriptionIsMappedAndReplacesTheVariablesPair)
{
    CapturedLog log = captureLog([&] { EXPECT_EQ(setLEPatientDataBlockSubscription(&rec, 2, 0), -1); });
    EXPECT_EQ(countOf(log.err, kWarning), 1u); // no data block yet

    grant({10, 11, 12, 13, 14});
    ASSERT_EQ(setLEPatientDataBlockSubscription(&rec, 2, 3), 0);
    le_patdatablock* block = &rec.dataBlock;
    EXPECT_EQ(getVArraySize(&block->subscriptionMap), 4);
    EXPECT_EQ(getLEnginePatientDataBlockVariableLEPID(block, 3), 2);
    EXPECT_EQ(getLEnginePatientDataBlockVariableLEPID(block, 1), -1); // never granted to us

    ASSERT_EQ(setLEPatientDataBlockSubscription(&rec, 1, 0), 0); // below the map's end: overwritten
    EXPECT_EQ(getLEnginePatientDataBlockVariableLEPID(block, 0), 1);
    ASSERT_EQ(setLEPatientDataBlockSubscription(&rec, 2, 4), 0); // re-granted under a new id
    EXPECT_EQ(pairCount(), 2);
    float v = 0;
    const int lepid = 2;
    ASSERT_EQ(getLogEnginePatientDataByLEPIDs(&rec, 1, &lepid, &v), 0);
    EXPECT_EQ(v, 14.0f);

    struct {
        int lepid, subscriptionId;
    } refused[] = {{-1, 0}, {3, -1}, {3, 5}}; // 5: past the value list
    for (auto r : refused) {
        SCOPED_TRACE(r.subscriptionId);
        EXPECT_EQ(setLEPatientDataBlockSubscription(&rec, r.lepid, r.subscriptionId), -1);
    }
    EXPECT_EQ(pairCount(), 2);
    EXPECT_EQ(getVArraySize(&block->subscriptionMap), 5);
}

TEST_F(PatientOverStore, ValuesAreReadByLEPIDAndABadElementFailsAlone)
{
    grant({1.5f, 2.5f, 3.5f});
    ASSERT_EQ(setLEPatientDataBlockSubscription(&rec, 7, 2), 0);
    ASSERT_EQ(setLEPatientDataBlockSubscription(&rec, 4, 0), 0);

    const int all[] = {7, 4};
    float values[] = {0, 0};
    ASSERT_EQ(getLogEnginePatientDataByLEPIDs(&rec, 2, all, values), 0);
    EXPECT_EQ(values[0], 3.5f);
    EXPECT_EQ(values[1], 1.5f);

    const int mixed[] = {7, 5, -1, 4};
    float got[] = {-9, -9, -9, -9};
    ASSERT_EQ(addCoreServiceGatewayPatientData(&gateway, kPatient, 2, 6.0f), 0);
    CapturedLog log = captureLog([&] { EXPECT_EQ(getLogEnginePatientDataByLEPIDs(&rec, 4, mixed, got), -1); });
    EXPECT_EQ(countOf(log.err, kWarning), 2u); // the LEPID without a pair and the negative one
    EXPECT_EQ(got[0], 6.0f);
    EXPECT_EQ(got[1], -9.0f);
    EXPECT_EQ(got[2], -9.0f);
    EXPECT_EQ(got[3], 1.5f);

    ASSERT_EQ(resetCoreServiceGatewayPatient(&gateway, kPatient), 0);
    values[0] = values[1] = -9;
    EXPECT_EQ(getLogEnginePatientDataByLEPIDs(&rec, 2, all, values), -1); // a reset store is not read
    EXPECT_EQ(values[0], -9.0f);
    EXPECT_EQ(values[1], -9.0f);

    captureLog([&] {
        EXPECT_EQ(getLogEnginePatientDataByLEPIDs(nullptr, 2, all, values), -1);
        EXPECT_EQ(getLogEnginePatientDataByLEPIDs(&rec, 0, all, values), -1);
        EXPECT_EQ(getLogEnginePatientDataByLEPIDs(&rec, 2, nullptr, values), -1);
        EXPECT_EQ(getLogEnginePatientDataByLEPIDs(&rec, 2, all, nullptr), -1);
    });
}

TEST_F(PatientOverStore, ReadsRaceNeitherTheCoreServicesWritesNorItsGrowth)
{
    grant({0});
    ASSERT_EQ(setLEPatientDataBlockSubscription(&rec, 0, 0), 0);
    std::thread writer([&] {
        for (int i = 1; i <= 2000; i++) {
            addCoreServiceGatewayPatientData(&gateway, kPatient, 0, (float)i);
            addCoreServiceGatewayPatientData(&gateway, kPatient, 1 + i % 200, 1.0f); // grows the list
        }
    });
    const int lepid = 0;
    float last = 0;
    for (int i = 0; i < 2000; i++) {
        float v = -1;
        ASSERT_EQ(getLogEnginePatientDataByLEPIDs(&rec, 1, &lepid, &v), 0);
        EXPECT_GE(v, last); // the writer only raises index 0
        last = v;
    }
    writer.join();
}

} // namespace
