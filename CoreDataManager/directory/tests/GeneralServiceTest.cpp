// The directory's record as the core service's cross-bar services use it:
// its key, name and host, and the action source of a service handle.
#include "CaptureLog.h"
#include "VESOCoreDataGeneralService.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each test starts from a record freshly set up by init, and TearDown requires its delete to
// succeed, so a test has to leave the record initialised. host is never read; only its address
// matters, as the pointer the record must hand back.
struct GeneralServiceTest : ::testing::Test {
    veso_core_general_service service{};
    int host = 0;

    void SetUp() override
    {
        cs_core_initarg arg{};
        // 1 << 16 is 0x10000, and the default name ends in the same id in hexadecimal, hence
        // CoreService_10000.
        arg.coreServiceId = 1 << 16;
        arg.host = &host;
        ASSERT_EQ(initVESOCoreDataGeneralService(&service, &arg), 0);
    }
    void TearDown() override { EXPECT_EQ(deleteVESOCoreDataGeneralService(&service), 0); }
};

TEST_F(GeneralServiceTest, InitGivesTheKeyTheDefaultNameAndTheHost)
{
    EXPECT_STREQ(getCDGSName(&service), "CoreService_10000");
    EXPECT_EQ(getCDGSCoreServiceID(&service), 0x10000);
    // The cross-bar id is separate from the core service id: it stays -1 after init until it is
    // set, even though the test then gives it the same value.
    EXPECT_EQ(getCDGSXBarID(&service), -1);
    EXPECT_EQ(setCDGSXBarID(&service, 0x10000), 0);
    EXPECT_EQ(getCDGSXBarID(&service), 0x10000);
    EXPECT_EQ(getCoreDataGeneralServiceHost(&service), &host);
    EXPECT_EQ(getCoreDataGeneralServiceHost(nullptr), nullptr);
    EXPECT_EQ(getCDGSName(nullptr), nullptr);
}

TEST_F(GeneralServiceTest, NamesUpTo127CharactersAreTaken)
{
    const std::string longest(127, 'n');
    EXPECT_EQ(setCDGSName(&service, longest.c_str()), 0);
    EXPECT_EQ(getCDGSName(&service), longest);
    // One character more is refused outright instead of being cut to 127, so the earlier name
    // still stands after both failed calls.
    const std::string tooLong(128, 'x');
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(setCDGSName(&service, tooLong.c_str()), -1);
        EXPECT_EQ(setCDGSName(&service, nullptr), -1);
    });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 2u);
    EXPECT_EQ(getCDGSName(&service), longest);
    EXPECT_EQ(setCDGSName(&service, "Ward"), 0);
    EXPECT_STREQ(getCDGSName(&service), "Ward");
}

// Works without the fixture because neither call initialises the record, which leaves nothing to
// delete.
TEST(GeneralServiceInit, RefusesNullArguments)
{
    veso_core_general_service service{};
    cs_core_initarg arg{};
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(initVESOCoreDataGeneralService(nullptr, &arg), -1);
        EXPECT_EQ(initVESOCoreDataGeneralService(&service, nullptr), -1);
    });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 2u);
}

TEST(ActionSource, NamesTheHandleAsSourceAndDestination)
{
    // Left uninitialised, so every field checked below must have been written by the call itself.
    cs_action_src source;
    const cs_action_src_attr quiet = 0x2;
    setAppActionSource(&source, 0x03000002, &quiet);
    EXPECT_EQ(source.address.src_service, 0x03000002);
    EXPECT_EQ(source.address.dst_service, 0x03000002);
    for (int32_t unset : {source.address.src_link, source.address.src_token, source.address.dst_link,
                          source.address.dst_token})
        EXPECT_EQ(unset, -1);
    EXPECT_EQ(source.attribute, 0x2u);
    // A null attribute clears the 0x2 left by the first call; it does not keep the old value.
    setAppActionSource(&source, 0x03000001, nullptr);
    EXPECT_EQ(source.attribute, 0u);
    setAppActionSource(nullptr, 1, nullptr);
}

} // namespace
