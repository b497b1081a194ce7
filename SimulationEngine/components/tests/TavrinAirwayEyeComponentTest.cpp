// The Tavrin airway, lung and chest-wall and eye components through the
// component harness: inputs written into the store, one array cycle at a
// time, outputs read back from the store; the eye's thread runs beside the
// cycles.
#include "ComponentHarness.h"

#include "VESOTavrinAirwayControl.h"
#include "VESOTavrinEyeControl.h"
#include "VESOTavrinLCWMControl.h"

#include <cmath>

namespace {

using TavrinComponents = ComponentHarness;

TEST_F(TavrinComponents, AirwayOutputsReachTheStoreAndStayFiniteWithAZeroEffect)
{
    ASSERT_NE(build(createTavrinAirwayControlComponent), nullptr);
    write("RESBREFFL", 1.85f);
    write("RESBREFFR", 1.85f);
    cycle();
    EXPECT_FLOAT_EQ(read("HW_AIRWAYOBSTL"), 50.0f);
    EXPECT_FLOAT_EQ(read("HW_AIRWAYOBSTR"), 50.0f);
    EXPECT_FLOAT_EQ(read("ANXIETY"), 0.5f);
    EXPECT_EQ(read("UAOBSTLEVEL"), 1.0f);

    write("RESBREFFR", 0.0f);
    write("RUAEFF", 0.37f);
    cycle();
    for (const char* alias : TavrinAirwayControlOutputAliases)
        EXPECT_TRUE(std::isfinite(read(alias))) << alias;
    EXPECT_FLOAT_EQ(read("HW_AIRWAYOBSTR"), 10.0f);
}

TEST_F(TavrinComponents, LungChangeOnOneSideLeavesTheOther)
{
    ASSERT_NE(build(createTavrinLCWMControlComponent), nullptr);
    write("VIPLL", 100.0f);
    cycle();
    write("VIPLR", 600.0f);
    write("HW_PM", 1.0f);
    cycle();
    EXPECT_EQ(read("HW_CWDISTENTR"), 1.0f);
    EXPECT_EQ(read("HW_VIPLR"), 600.0f);
    EXPECT_EQ(read("HW_VIPLL"), 100.0f);
    EXPECT_EQ(read("HW_CWDISTENTL"), 0.0f);
    EXPECT_EQ(read("PM"), 1.0f);
}

TEST_F(TavrinComponents, EyeLevelBrightnessAndItsThreadTogether)
{
    se_ctrl_component* eye = build(createTavrinEyeControlComponent);
    ASSERT_NE(eye, nullptr);
    write("EYESBSPD", -1.0f);
    write("EYEBML", 2.0f);
    write("EYEBMR", 2.0f);
    write("MAP", 65.0f);
    write("SAO2", 98.0f);
    write("EYESBRIGHT", 20.0f);
    cycle();
    EXPECT_EQ(read("LOCONSC"), 2.0f);
    EXPECT_EQ(read("HW_EYESBRIGHT"), 16.0f);

    start();
    // The thread's reset starts at level 0 (red eyes) until the pressure or
    // saturation changes again.
    ASSERT_TRUE(eventually([&] { return read("HW_EYEREDNESSL") == 1.0f; }));
    write("MAP", 66.0f);
    cycle();
    EXPECT_TRUE(eventually([&] { return read("HW_EYEREDNESSL") == 0.0f && read("HW_EYEREDNESSR") == 0.0f; }));
    EXPECT_EQ(read("HW_EYELIDPOSL"), 0.0f);
    // A pain episode turns the eyes; a blink speed outside the rows loads no
    // forced row and nothing breaks, while notifications and the thread run
    // together.
    write("PAINLOC", 1.0f);
    for (int i = 0; i < 50; i++) {
        write("EYESBSPD", i % 2 ? 7.0f : NAN);
        write("ANXIETY", 0.02f * (float)i);
        cycle();
    }
    EXPECT_TRUE(eventually([&] { return read("HW_EYEVPOSL") == 0.0f && read("HW_EYEHPOSL") == 0.0f; }));
    write("SAO2", 10.0f);
    cycle();
    EXPECT_EQ(read("LOCONSC"), 4.0f);
    EXPECT_TRUE(eventually([&] { return read("HW_EYELIDPOSL") == 0.0f && read("HW_EYELIDPOSR") == 0.0f; }));
}

} // namespace
