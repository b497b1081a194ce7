// The Tavrin eye and sound driver's block, seen from the driver's side: the
// test opens the object by name as the driver does and reads and writes it
// at the literal byte offsets the driver knows, never through the server's
// own offset table.
#include "TavrinDriver.h"
#include "VESOTavrinXControlBlock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

class TavrinBlockTest : public ::testing::Test {
protected:
    tavrinxctrl_state state = {};

    void SetUp() override { shm_unlink("tavrinXControlSHM"); }
    void TearDown() override
    {
        destroyTavrinXControlBlock(&state);
        shm_unlink("tavrinXControlSHM");
    }
};

TEST_F(TavrinBlockTest, StaleObjectIsReplacedByAFreshZeroedBlockOfMode0660)
{
    // A stale object of the wrong size, mode and content, as an earlier run
    // or another program might leave it.
    int fd = shm_open("tavrinXControlSHM", O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 200), 0);
    uint8_t junk[200];
    std::memset(junk, 0xAB, sizeof(junk));
    ASSERT_EQ(write(fd, junk, sizeof(junk)), 200);
    close(fd);

    // Under a restrictive umask the mode must still be 0660 exactly.
    mode_t old = umask(077);
    ASSERT_EQ(createTavrinXControlBlock(&state), 0);
    umask(old);

    Driver d;
    ASSERT_TRUE(d.open());
    EXPECT_EQ(d.st.st_size, 76);
    EXPECT_EQ(d.st.st_mode & 07777, 0660u);
    for (int offset = 0; offset < 60; offset += 4)
        EXPECT_EQ(d.bits(offset), 0u) << "offset " << offset;
    EXPECT_EQ(d.bits(68), 0u);
    EXPECT_EQ(d.base[72], 1);
    EXPECT_EQ(d.base[73] | d.base[74] | d.base[75], 0);
    struct timeval now;
    gettimeofday(&now, nullptr);
    EXPECT_LE(std::abs(now.tv_sec - d.integer(60)), 2);
    EXPECT_GE(d.integer(64), 0);
    EXPECT_LT(d.integer(64), 1000000);
}

TEST_F(TavrinBlockTest, InputsLandAtTheirOffsetsAndTheSoundIdBitForBit)
{
    ASSERT_EQ(createTavrinXControlBlock(&state), 0);
    Driver d;
    ASSERT_TRUE(d.open());

    // Sound ids are integer patterns in a float slot: a small id is a
    // denormal, and -1.0 is the one id kept as a float.
    for (uint32_t id : {0x00000007u, std::bit_cast<uint32_t>(-1.0f), 0x7fc00123u, 0x0001e240u}) {
        float inputs[15];
        for (int i = 0; i < 15; i++)
            inputs[i] = 0.25f * (float)(i + 1);
        inputs[12] = std::bit_cast<float>(id);
        copyTavrinXControlInputs(&state, inputs);
        for (int i = 0; i < 15; i++) {
            if (i != 12) {
                EXPECT_EQ(d.real(4 * i), 0.25f * (float)(i + 1)) << "offset " << 4 * i;
            }
        }
        EXPECT_EQ(d.bits(48), id);
    }
    // The server never writes the driver's field.
    EXPECT_EQ(d.bits(68), 0u);
}

TEST_F(TavrinBlockTest, HeartbeatAndRunningFlagFollowTheCycle)
{
    ASSERT_EQ(createTavrinXControlBlock(&state), 0);
    Driver d;
    ASSERT_TRUE(d.open());
    std::memset(d.base + 60, 0, 8);

    cycleTavrinXControlBlock(&state, true);
    EXPECT_EQ(d.base[72], 0);
    EXPECT_GT(d.integer(60), 0);
    cycleTavrinXControlBlock(&state, false);
    EXPECT_EQ(d.base[72], 1);
}

TEST_F(TavrinBlockTest, SoundReadyIsTakenOnlyWhenFiniteAndWithinZeroToOne)
{
    ASSERT_EQ(createTavrinXControlBlock(&state), 0);
    Driver d;
    ASSERT_TRUE(d.open());

    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float written;
        float taken;
    } cases[] = {
        {1.0f, 1.0f}, {0.0f, 0.0f}, {0.5f, 0.5f}, {-0.0f, 0.0f}, {-0.5f, 0.0f},
        {1.0001f, 0.0f}, {inf, 0.0f}, {-inf, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };
    for (const auto& c : cases) {
        d.writeReal(68, c.written);
        EXPECT_EQ(cycleTavrinXControlBlock(&state, false), c.taken) << "written " << c.written;
    }
}

TEST_F(TavrinBlockTest, DestroyFreesTheNameAndNothingIsTouchedWithoutABlock)
{
    ASSERT_EQ(createTavrinXControlBlock(&state), 0);
    ASSERT_EQ(destroyTavrinXControlBlock(&state), 0);
    EXPECT_EQ(state.block, nullptr);
    EXPECT_EQ(state.handle.descriptor, -1);
    EXPECT_LT(shm_open("tavrinXControlSHM", O_RDWR, 0), 0);

    // A destroyed block is not written and reads as not ready; destroying
    // again is harmless.
    float inputs[15] = {};
    copyTavrinXControlInputs(&state, inputs);
    EXPECT_EQ(cycleTavrinXControlBlock(&state, false), 0.0f);
    EXPECT_EQ(destroyTavrinXControlBlock(&state), 0);

    // Made anew after a destroy, as a reconnect does.
    ASSERT_EQ(createTavrinXControlBlock(&state), 0);
    Driver d;
    ASSERT_TRUE(d.open());
    EXPECT_EQ(d.st.st_size, 76);
}

} // namespace
