// The core service record: init, name and id through the embedded
// directory, attaching the cross bar with its owner bit, and destroy.
#include "CaptureLog.h"
#include "CoreServiceTestSupport.h"

namespace {

using namespace coreservicetest;

// Builds the smallest init record these tests need: id 1 << 16 = 0x10000, with the core service as
// its own host, which InitNameAndId reads back from the directory. The other fields stay zero.
cs_core_initarg initRecordOf(veso_core_service* core)
{
    cs_core_initarg arg{};
    arg.coreServiceId = 1 << 16;
    arg.host = core;
    return arg;
}

TEST(CoreService, InitNameAndId)
{
    veso_core_service* core = createVESOCoreService();
    ASSERT_NE(core, nullptr);
    cs_core_initarg arg = initRecordOf(core);
    // Each of the four calls has one null argument and logs the message once, hence the count of 4
    // below.
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(initVESOCoreService(core, nullptr), -1);
        EXPECT_EQ(initVESOCoreService(nullptr, &arg), -1);
        EXPECT_EQ(getCoreServiceID(nullptr), -1);
        EXPECT_EQ(setCoreServiceName(core, nullptr), -1);
    });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 4u);
    // A failed init left the record as created.
    EXPECT_EQ(getCoreServiceDataGeneralService(core)->host, nullptr);

    ASSERT_EQ(initVESOCoreService(core, &arg), 0);
    EXPECT_EQ(getCoreServiceID(core), 0x10000);
    EXPECT_EQ(getCoreDataGeneralServiceHost(getCoreServiceDataGeneralService(core)), core);
    EXPECT_EQ(setCoreServiceName(core, "VESO CoreService 10000"), 0);
    EXPECT_STREQ(getCDGSName(getCoreServiceDataGeneralService(core)), "VESO CoreService 10000");
    EXPECT_EQ(destroyVESOCoreService(core), 0);
    // Destroy does not free the record itself, so the one from createVESOCoreService is freed
    // here.
    std::free(core);
}

TEST(CoreService, GettersOfANullCoreServiceAreNullAndSilent)
{
    // Unlike getCoreServiceID, which logs a null core service, these getters must leave the
    // captured log empty.
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(getCoreServiceDataXBar(nullptr), nullptr);
        EXPECT_EQ(getCoreServiceDataManager(nullptr), nullptr);
        EXPECT_EQ(getCoreServiceDataGeneralService(nullptr), nullptr);
        EXPECT_EQ(getCoreServiceEventDistributionCenter(nullptr), nullptr);
        EXPECT_EQ(getCoreServiceSimEngineGateway(nullptr), nullptr);
        EXPECT_EQ(getCoreServiceLogEngineGateway(nullptr), nullptr);
        EXPECT_EQ(getCoreServiceSceEngineGateway(nullptr), nullptr);
    });
    EXPECT_EQ(log.err, "");
}

// A core service that has created its own cross bar.
struct CoreServiceWithItsCrossBar : ::testing::Test {
    veso_core_service core{};
    // Kept after SetUp because a test passes the same record to a second add, which must then fail
    // for the bar already there and not for a bad record.
    vesodataxbarinitarg xbarArg = xbartest::initRecord(1);

    // There is no TearDown: each test calls destroy itself, as what destroy releases is part of
    // what it checks.
    void SetUp() override
    {
        cs_core_initarg arg = initRecordOf(&core);
        ASSERT_EQ(initVESOCoreService(&core, &arg), 0);
        ASSERT_EQ(addCoreServiceDataXBar(&core, &xbarArg), 0);
        ASSERT_NE(getCoreServiceDataXBar(&core), nullptr);
    }
};

TEST_F(CoreServiceWithItsCrossBar, ItIsAttachedOnceAndReleasedByDestroy)
{
    EXPECT_EQ(core.ownerFlags, CS_OWNS_DATAXBAR);
    // The directory takes the cross bar's id: initRecord(1) gives 1 << 16 = 0x10000.
    EXPECT_EQ(getCDGSXBarID(getCoreServiceDataGeneralService(&core)), 0x10000);
    dataxbar* first = getCoreServiceDataXBar(&core);
    CapturedLog log = captureLog([&] { EXPECT_EQ(addCoreServiceDataXBar(&core, &xbarArg), -1); });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 1u);
    EXPECT_EQ(getCoreServiceDataXBar(&core), first);
    EXPECT_EQ(destroyVESOCoreService(&core), 0);
    EXPECT_EQ(getCoreServiceDataXBar(&core), nullptr);
    EXPECT_EQ(core.ownerFlags, 0u);
}

TEST_F(CoreServiceWithItsCrossBar, AnInstalledCrossBarReplacesItAndStaysTheCallers)
{
    dataxbar mine{};
    vesodataxbarinitarg mineArg = xbartest::initRecord(2);
    ASSERT_EQ(initVESODataXBar(&mine, &mineArg), 0);
    // Installing clears the owner bit that the add had set, so the core service's destroy leaves
    // this bar alone and the test can still destroy it afterwards.
    EXPECT_EQ(setCoreServiceDataXBar(&core, &mine), 0);
    EXPECT_EQ(getCoreServiceDataXBar(&core), &mine);
    EXPECT_EQ(core.ownerFlags, 0u);
    // The directory's id follows the new bar: 2 << 16 = 0x20000.
    EXPECT_EQ(getCDGSXBarID(getCoreServiceDataGeneralService(&core)), 2 << 16);
    EXPECT_EQ(destroyVESOCoreService(&core), 0);
    EXPECT_EQ(destroyVESODataXBar(&mine), 0);
}

} // namespace
