// The neck traction thread held at one force for 60 s of patient time,
// tick by tick through the component harness: about half a minute of real
// time, since the thread looks every 50 ms.
#include "ComponentHarness.h"
#include "VESOYKDNeckTractionControl.h"

#include <gtest/gtest.h>

namespace {

class NeckTractionHold : public ComponentHarness {};

TEST_F(NeckTractionHold, SixtySecondsUnchangedGiveTheNoReadingValueAndZeroTheEngine)
{
    se_ctrl_component* c = build(createYKDNeckTractionControlComponent);
    ASSERT_NE(c, nullptr);
    start();
    write("HW_NECK_TRACTION", 30.0f);
    int tick = 0;
    auto next = [&] {
        tick++;
        write("PATIENT_TIME", 100.0f * float(tick));
        cycle();
        return eventually([&] { return read("NECKT_CLOCK") == float(tick); });
    };
    ASSERT_TRUE(next()); // the first change after idle: 0 shown
    for (int held = 1; held < VESO_NECKT_HOLD_TICKS; held++) {
        ASSERT_TRUE(next()) << held;
        ASSERT_EQ(read("NECKT_FORCE"), 30.0f) << held;
    }
    EXPECT_EQ(read("NECKT_AVERAGE"), 30.0f);
    ASSERT_TRUE(next());
    EXPECT_EQ(read("NECKT_FORCE"), VESO_NECKT_NO_READING);
    EXPECT_EQ(read("NECKT_AVERAGE"), 0.0f);
    EXPECT_EQ(read("HW_NECK_TRACTION"), 0.0f);
}

} // namespace
