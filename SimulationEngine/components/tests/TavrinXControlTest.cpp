// The Tavrin data-exchange component through the component harness: eye
// and sound values written into the store reach the block on the array's
// cycle, its thread keeps the heartbeat and the running flag, and the
// driver's sound-ready value comes back as "HW_SNDREADY".
#include "ComponentHarness.h"
#include "TavrinDriver.h"

#include "VESOTavrinXControl.h"

#include <bit>

namespace {

class TavrinXControl : public ComponentHarness {
protected:
    se_ctrl_component* xcontrol = nullptr;
    Driver driver;

    void SetUp() override
    {
        ComponentHarness::SetUp();
        xcontrol = build(createTavrinXControlComponent);
        ASSERT_NE(xcontrol, nullptr);
        ASSERT_TRUE(driver.open());
    }
};

TEST_F(TavrinXControl, OneChangeRewritesAllFifteenValues)
{
    EXPECT_EQ(driver.st.st_size, 76);
    EXPECT_EQ(driver.st.st_mode & 07777, 0660u);
    write("HW_EYELIDPOSL", 6.0f);
    write("HW_EYESBRIGHT", 9.0f);
    write("HW_EYEREDNESSR", 1.0f);
    write("HW_SNDID_ACTIVE", std::bit_cast<float>(0xA0010400u));
    write("HW_SNDVOL_ACTIVE", 0.5f);
    cycle();
    EXPECT_EQ(driver.real(0), 6.0f);
    EXPECT_EQ(driver.real(20), 9.0f);
    EXPECT_EQ(driver.real(44), 9.0f);
    EXPECT_EQ(driver.real(40), 1.0f);
    EXPECT_EQ(driver.bits(48), 0xA0010400u);
    EXPECT_EQ(driver.real(52), 0.5f);

    // The driver's copy spoiled: one change brings every value back.
    for (int offset = 0; offset < 60; offset += 4)
        driver.writeBits(offset, 0xFFFFFFFFu);
    write("HW_EYELIDPOSR", 4.0f);
    cycle();
    EXPECT_EQ(driver.real(24), 4.0f);
    EXPECT_EQ(driver.real(0), 6.0f);
    EXPECT_EQ(driver.real(20), driver.real(44));
    EXPECT_EQ(driver.bits(48), 0xA0010400u);
    EXPECT_EQ(driver.real(56), 0.0f);
}

TEST_F(TavrinXControl, ThreadKeepsHeartbeatRunningFlagAndSoundReady)
{
    start();
    int32_t first = driver.integer(64);
    EXPECT_TRUE(eventually([&] { return driver.integer(64) != first; })) << "the heartbeat advances";

    ASSERT_EQ(setSEPatientState(&patient, VESO_SIMSTATE_PAUSED), 0);
    EXPECT_TRUE(eventually([&] { return driver.byte(72) == 0; }));
    ASSERT_EQ(setSEPatientState(&patient, 0x11), 0);
    EXPECT_TRUE(eventually([&] { return driver.byte(72) == 1; }));
    ASSERT_EQ(setSEPatientState(&patient, 0x17), 0);
    EXPECT_TRUE(eventually([&] { return driver.byte(72) == 1; })) << "a stopped patient shows 1";

    driver.writeReal(68, 1.0f);
    EXPECT_TRUE(eventually([&] { return read("HW_SNDREADY") == 1.0f; }));
    // Out of range and not finite count as not ready.
    driver.writeReal(68, 7.0f);
    EXPECT_TRUE(eventually([&] { return read("HW_SNDREADY") == 0.0f; }));
    driver.writeReal(68, 1.0f);
    EXPECT_TRUE(eventually([&] { return read("HW_SNDREADY") == 1.0f; }));
    driver.writeBits(68, 0x7fc00000u);
    EXPECT_TRUE(eventually([&] { return read("HW_SNDREADY") == 0.0f; }));
}

TEST_F(TavrinXControl, DisconnectRemovesTheBlockAndTheNextConnectMakesItAnew)
{
    start();
    write("HW_EYELIDPOSL", 6.0f);
    cycle();
    disconnect();
    EXPECT_LT(shm_open("tavrinXControlSHM", O_RDWR, 0), 0);

    se_ctrl_component* again = build(createTavrinXControlComponent);
    ASSERT_NE(again, nullptr);
    Driver fresh;
    ASSERT_TRUE(fresh.open());
    EXPECT_EQ(fresh.st.st_size, 76);
    EXPECT_EQ(fresh.real(0), 0.0f);
    EXPECT_EQ(fresh.byte(72), 1);
}

} // namespace
