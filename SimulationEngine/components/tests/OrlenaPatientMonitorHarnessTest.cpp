// The Orlena components and the patient monitor component built as their
// modules build them, on the component harness: real engine patient
// store, one component-array cycle at a time, the Orlena active worker on
// its own thread, outputs read back from the store.
#include "ComponentHarness.h"
#include "VESOOrlenaControl.h"
#include "VESOPatientMonitorControl.h"

#include <chrono>

// Builds each component through its create function and watches it from the engine store, so
// identity, table sizes and values set at build time are checked along with the running behaviour.
// The passive component copies inside cycle(), while the active one works on its own thread after
// start(), so its results are awaited with eventually() instead of being read at once.
TEST_F(ComponentHarness, PatientMonitorEnablesTheBridge)
{
    se_ctrl_component* c = build(createPatientMonitorControlComponent);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->name, "Patient Monitor Control");
    EXPECT_EQ(c->identity.type, 0x502u);
    EXPECT_EQ(read("HW_PATMON_ENABLED"), 1);
    EXPECT_EQ(c->plugin.outputSEPIDs.getSize(&c->plugin.outputSEPIDs), 0);
}

TEST_F(ComponentHarness, OrlenaPassiveCopiesAcrossAndClearsOnDisconnect)
{
    se_ctrl_component* c = build(createOrlenaPassiveControlComponent);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->identity.type, 0x402u);
    EXPECT_EQ(c->plugin.inputSEPIDs.getSize(&c->plugin.inputSEPIDs), 99);
    EXPECT_EQ(c->plugin.outputSEPIDs.getSize(&c->plugin.outputSEPIDs), 100);
    // Read before the first cycle, so the 6 has to come from the build itself.
    EXPECT_EQ(read("HW_DELIVERY_MODE"), 6);

    // The battery value travels from the HW_ name to the plain one, the other two the opposite
    // way.
    write("HW_BATTERY_A", 80);
    write("SNDVOL_SPEECHVOICE", 30);
    write("PUPIL_DIAMETER_LEFT", 4.5f);
    cycle();
    EXPECT_EQ(read("BATTERY"), 80);
    EXPECT_EQ(read("HW_SNDVOL_THROAT"), 30);
    EXPECT_EQ(read("HW_PUPIL_DIAMETER_LEFT"), 4.5f);

    disconnect();
    EXPECT_EQ(read("BATTERY"), 0);
    EXPECT_EQ(read("HW_SNDVOL_THROAT"), 0);
    // This output has no input to copy from, so clearing must reach beyond the 99 copied
    // positions.
    EXPECT_EQ(read("HW_DELIVERY_MODE"), 0);
}

TEST_F(ComponentHarness, OrlenaActiveWorkerPlaysTheHeadBreathAndEndsWithinItsPeriod)
{
    se_ctrl_component* c = build(createOrlenaActiveControlComponent);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->identity.type, 0x401u);
    EXPECT_EQ(c->plugin.process, nullptr) << "the worker alone refreshes its inputs";
    write("SNDID_BREATH_HEAD", 4);
    write("VTN", 2);
    write("TIN", 1);
    start();
    EXPECT_TRUE(eventually([&] { return read("HW_SNDID_BREATH_HEAD") == 4; }));
    write("INTUBATION", 1);
    EXPECT_TRUE(eventually([&] { return read("HW_SNDID_BREATH_HEAD") == 0; }));
    write("INTUBATION", 0);
    EXPECT_TRUE(eventually([&] { return read("HW_SNDID_BREATH_HEAD") == 4; }));

    auto begin = std::chrono::steady_clock::now();
    disconnect();
    // The limit is far above the 10 ms period, which leaves room for a busy machine but still
    // catches a disconnect that waits much longer.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2)) << "a 10 ms worker";
    EXPECT_EQ(read("HW_SNDID_BREATH_HEAD"), 0);
}
