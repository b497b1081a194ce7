// The needle-decompression and chest-tube worker on its own thread: its
// cycle's volumes and states, its inputs refreshed by itself alone, and
// its stop within one cycle.
#include "ComponentHarness.h"

#include "VESONeedleChesttubeControl.h"

#include <chrono>
#include <vector>

namespace {

class NeedleChesttube : public ComponentHarness {
protected:
    se_ctrl_component* needle = nullptr;

    void SetUp() override
    {
        ComponentHarness::SetUp();
        needle = build(createNeedleChesttubeControlComponent);
        ASSERT_NE(needle, nullptr);
    }
    // The values of a volume the worker writes after the given one, as the
    // patient sees them (it answers nothing back, so each cycle starts from
    // the last).
    std::vector<float> volumes(const char* alias, float from, size_t count)
    {
        std::vector<float> seen;
        float last = from;
        eventually([&] {
            float now = read(alias);
            if (now != last)
                seen.push_back(last = now);
            return seen.size() >= count;
        });
        return seen;
    }
};

TEST_F(NeedleChesttube, ANeedleReleasesItsVolumeAndThenIsNoLongerEnabled)
{
    write("VIPLL", 100.0f);
    write("NEEDLEENL", 1.0f);
    write("HW_NEEDLESTATEL", 1.0f);
    start();
    std::vector<float> seen = volumes("VIPLL", 100.0f, 2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FLOAT_EQ(seen[0], 34.6f);
    EXPECT_FLOAT_EQ(seen[1], 0.0f);
    EXPECT_TRUE(eventually([&] { return read("HW_NEEDLEENL") == 0.0f && read("NEEDLESTATEL") == 0.0f; }));
    EXPECT_EQ(read("VIPLL"), 0.0f);
    EXPECT_EQ(read("HW_NEEDLEENR"), 0.0f); // the right side has no enable
}

TEST_F(NeedleChesttube, ATubeDrainsByItsFlowAndANeedleAddsItsRelease)
{
    write("VIPLL", 1000.0f);
    write("CTFLL", 600.0f);
    write("HW_CHESTTUBEL", 1.0f);
    write("VIPLR", 1000.0f);
    write("CTFLR", 600.0f);
    write("HW_CHESTTUBER", 2.0f);
    start();
    std::vector<float> seen = volumes("VIPLL", 1000.0f, 2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FLOAT_EQ(seen[0], 998.8f);
    EXPECT_FLOAT_EQ(seen[1], 997.6f);
    EXPECT_EQ(read("CHESTTUBEL"), 1.0f);
    EXPECT_EQ(read("CHESTTUBER"), 2.0f); // copied, but no drain
    EXPECT_EQ(read("VIPLR"), 1000.0f);

    write("NEEDLEENL", 1.0f);
    write("HW_NEEDLESTATEL", 1.0f);
    ASSERT_TRUE(eventually([&] { return read("NEEDLESTATEL") == 1.0f; }));
    float before = read("VIPLL");
    seen = volumes("VIPLL", before, 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NEAR(before - seen[0], 66.6f, 1e-3f);
}

TEST_F(NeedleChesttube, SidesAreIndependent)
{
    write("VIPLL", 50.0f);
    write("VIPLR", 200.0f);
    write("NEEDLEENL", 1.0f);        // enabled left, but no needle in place
    write("NEEDLEENR", 1.0f);
    write("HW_NEEDLESTATER", 1.0f);  // right needle in place
    write("HW_NEEDLESTATEL", 0.0f);
    start();
    std::vector<float> seen = volumes("VIPLR", 200.0f, 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FLOAT_EQ(seen[0], 134.6f);
    EXPECT_EQ(read("VIPLL"), 50.0f);
    EXPECT_EQ(read("NEEDLESTATER"), 1.0f);
    EXPECT_EQ(read("NEEDLESTATEL"), 0.0f);
    EXPECT_EQ(read("HW_NEEDLEENL"), 1.0f);
    EXPECT_EQ(read("HW_NEEDLEENR"), 1.0f);
}

TEST_F(NeedleChesttube, TheWorkerAloneRefreshesItsInputsAndStopsWithinItsPeriod)
{
    EXPECT_EQ(needle->plugin.process, nullptr);
    write("VIPLL", 100.0f);
    write("NEEDLEENL", 1.0f);
    start();
    ASSERT_TRUE(eventually([&] { return read("HW_NEEDLEENL") == 1.0f; }));
    cycle(); // the array's cycle leaves this component alone
    auto begin = std::chrono::steady_clock::now();
    disconnect();
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_LT(took, 0.120 + 0.5); // one period and a margin for a loaded machine
    EXPECT_EQ(read("VIPLL"), 100.0f); // destroy leaves the outputs as they were
}

} // namespace
