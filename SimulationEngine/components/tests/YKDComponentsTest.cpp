// The childbirth components through the component harness: the real engine
// patient store and component array, inputs written into the store, the
// array's cycle run by the test, the workers on their own threads.
#include "ComponentHarness.h"
#include "VESOYKDComponentKinds.h"
#include "VESOYKDControl.h"
#include "VESOYKDDeliveryControl.h"
#include "VESOYKDNeckTractionControl.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <mutex>
#include <vector>

namespace {

// Adds nothing to the harness but a suite name. The tests work through its patient store: they
// write inputs by name, run the array's cycle or start the workers, and read the outputs back.
class YKDComponents : public ComponentHarness {};

TEST_F(YKDComponents, KindsCreateComponentsOfTheirIdentity)
{
    for (const se_ctrl_component_kind& kind : veso_ykd_component_kinds) {
        se_ctrl_component* c = build(kind.create);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->identity.type, kind.type);
        EXPECT_STREQ(c->name, c->identity.text);
    }
}

TEST_F(YKDComponents, PassThroughCopiesEachChangedInputToItsTwin)
{
    se_ctrl_component* c = build(createYKDControlComponent);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->name, "YKD Controls");
    EXPECT_EQ(c->identity.type, 0x201u);
    // Already set by the build, without a cycle: this output has no input twin that could supply
    // it.
    EXPECT_EQ(read("HW_SNDID_HR_FETAL"), 1.0f);
    struct Pair {
        const char *in, *out;
        float value;
    } pairs[] = {{"MSEIZURES", "HW_MSEIZURES", 1.0f},
                 {"SNDVOL_SPEECHVOICE", "HW_SNDVOL_THROAT", 0.7f},
                 {"HW_BATTERY_A", "BATTERY", 55.0f},
                 {"HW_TEETH_BROKEN", "TEETH_BROKEN", 1.0f},
                 {"PATIENT_EYECOLOR", "HW_PATIENT_EYECOLOR", 3.0f}};
    for (const Pair& p : pairs)
        write(p.in, p.value);
    cycle();
    for (const Pair& p : pairs)
        EXPECT_EQ(read(p.out), p.value) << p.in;
    // An index outside the input table is refused with -1.
    EXPECT_EQ(YKDControlInputNotification(&c->plugin, VESO_YKDCONTROL_OUTPUTS, 0, 1.0f), -1);
    disconnect();
    EXPECT_EQ(read("HW_MSEIZURES"), 0.0f) << "destroy clears the outputs";
}

TEST_F(YKDComponents, NeckTractionThreadReportsTheBoardsForceAndStopsWithinItsPoll)
{
    // Written before the build so that the zeroing by init can be seen.
    write("HW_NECK_TRACTION", 9.0f);
    se_ctrl_component* c = build(createYKDNeckTractionControlComponent);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(read("HW_NECK_TRACTION"), 0.0f) << "init zeroes the engine's reading";
    start();
    write("PATIENT_TIME", 100.0f);
    write("HW_NECK_TRACTION", 40.0f);
    cycle();
    // The worker runs on its own thread, so the test waits for the clock count to rise before it
    // reads the force; reading at once could still find the old value.
    ASSERT_TRUE(eventually([&] { return read("NECKT_CLOCK") == 1.0f; }));
    EXPECT_EQ(read("NECKT_FORCE"), 0.0f) << "the first change after idle shows 0";
    // The force stays at 40; the moved patient time brings the second report, which now shows it.
    write("PATIENT_TIME", 200.0f);
    cycle();
    ASSERT_TRUE(eventually([&] { return read("NECKT_CLOCK") == 2.0f; }));
    EXPECT_EQ(read("NECKT_FORCE"), 40.0f);
    auto begin = std::chrono::steady_clock::now();
    disconnect();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(3));
}

// Guards sentEvents, which gateway() fills from a component's thread while the test polls it.
std::mutex sentLock;
std::vector<std::vector<int32_t>> sentEvents; // the four payload words of each

int gateway(veso_simulation_engine*, proto_msg_txrxarg* m, int)
{
    std::vector<int32_t> e;
    for (int i = 0; i < 4; i++) {
        uint32_t w;
        // The payload is the last 16 bytes, in network byte order: in a message of 40 bytes the
        // words start at 24, 28, 32 and 36. memcpy copes with an unaligned buffer; the message
        // must have at least 16 bytes.
        std::memcpy(&w, m->buffer + m->length - 16 + 4 * i, 4);
        e.push_back(int32_t(ntohl(w)));
    }
    std::lock_guard<std::mutex> guard(sentLock);
    sentEvents.push_back(e);
    return 0;
}

TEST_F(YKDComponents, DeliveryDirectModeFollowsTheInputsAndLeavesItsEndValues)
{
    // The record is global and outlives a test, so events of an earlier one have to go first.
    sentEvents.clear();
    vesoSECoreServiceSend = gateway;
    ASSERT_EQ(setSEPatientCoreServicePatient(&patient, 7, 1), 0);
    se_ctrl_component* c = build(createYKDDeliveryControlComponent);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->name, "YKD Delivery Controls");
    start();
    float t = 1000.0f;
    // Moves the patient time at each poll, because a delivery cycle that finds it unchanged treats
    // the patient as paused.
    auto running = [&](const std::function<bool()>& condition) {
        return eventually([&] {
            t += 10.0f; // patient time runs
            write("PATIENT_TIME", t);
            return condition();
        });
    };
    // Direct mode: the fetal values and so the dilation are missing.
    EXPECT_TRUE(running([&] {
        return read("HW_DELIVERY_MODE") == 1.0f && read("FETAL_STATION") == VESO_YKD_MISSING &&
               read("CERVIX_DILATION") == VESO_YKD_MISSING && read("HW_UPPER_STATION") == -99.0f;
    }));
    write("IUP_F", 40.0f);
    ASSERT_TRUE(running([&] { return read("HW_CONTRACTION") == 1.0f; }));
    write("PATIENT_POSITION", 2.0f);
    ASSERT_TRUE(running([&] {
        std::lock_guard<std::mutex> guard(sentLock);
        return !sentEvents.empty();
    }));
    {
        std::lock_guard<std::mutex> guard(sentLock);
        // The first two words are the patient's reference and the 7 given to
        // setSEPatientCoreServicePatient above.
        EXPECT_EQ(sentEvents[0], (std::vector<int32_t>{getSEPatientReference(&patient), 7, 2, 0}));
    }
    disconnect();
    EXPECT_EQ(read("HW_RELEASE_BABY"), 1.0f);
    EXPECT_EQ(read("HW_CONTRACTION"), 0.0f);
    EXPECT_EQ(read("HW_DELIVERY_MODE"), 0.0f);
    EXPECT_EQ(read("FETAL_STATION"), VESO_YKD_MISSING);
    EXPECT_EQ(read("CERVIX_DILATION"), VESO_YKD_MISSING);
    // The hook is a global too and is cleared after disconnect, when the component no longer
    // sends.
    vesoSECoreServiceSend = nullptr;
}

// A vertex baby at the delivery descent, without a rotation scheme.
int deliveryAtTerm(int, varray* list)
{
    // Handed to the list as raw rows of 32 + 4 + 4 = 40 bytes, so this layout must equal that of
    // the list's own rows.
    struct {
        char name[32];
        float value;
        uint32_t unused;
    } entries[] = {{"DELIVERY_TYPE", 0.0f, 0}, {"FETAL_PRESENTATION", 1.0f, 0}, {"LB_INITIAL_STATION", 14.46f, 0},
                   {"LB_ROTATION_TYPE", 9.0f, 0}};
    for (const auto& e : entries)
        if (list->add(list, -1, &e) != 0)
            return -1;
    return 0;
}

TEST_F(YKDComponents, DeliveryThreadRunsTheVaginalDeliveryFromTheConfiguration)
{
    sentEvents.clear();
    vesoSECoreServiceSend = gateway;
    auto loader = vesoYKDLoadDeliveryConfiguration;
    // Replaced before the build, so the component finds this loader whenever it reads its
    // configuration; the old one is put back at the end.
    vesoYKDLoadDeliveryConfiguration = deliveryAtTerm;
    se_ctrl_component* c = build(createYKDDeliveryControlComponent);
    ASSERT_NE(c, nullptr);
    // Set before the thread starts, since an open gripper would let the release complete before
    // the test can see it held back.
    write("HW_BABY_GRIPPED", 1.0f);
    start();
    float t = 1000.0f;
    auto running = [&](const std::function<bool()>& condition) {
        return eventually([&] {
            t += 10.0f;
            write("PATIENT_TIME", t);
            return condition();
        });
    };
    // The mode writes the simulated position into the mechanism's variables.
    EXPECT_TRUE(running([&] { return read("HW_FETAL_STATION") == 19.5f && read("HW_FETAL_ROTATION") == 180.0f; }));
    EXPECT_TRUE(running([&] { return read("HW_RELEASE_BABY") == 1.0f; }));
    EXPECT_EQ(read("BABY_RELEASED"), 0.0f) << "the gripper still holds the baby";
    write("HW_BABY_GRIPPED", 0.0f);
    EXPECT_TRUE(running([&] { return read("BABY_RELEASED") == 1.0f && read("HW_RELEASE_BABY") == 0.0f; }));
    EXPECT_TRUE(running([&] {
        std::lock_guard<std::mutex> guard(sentLock);
        return !sentEvents.empty();
    }));
    disconnect();
    // Back to 1 although the completed release had cleared it: the end values are written on
    // disconnect, as in the direct mode.
    EXPECT_EQ(read("HW_RELEASE_BABY"), 1.0f);
    EXPECT_EQ(read("FETAL_STATION"), VESO_YKD_MISSING);
    vesoYKDLoadDeliveryConfiguration = loader;
    vesoSECoreServiceSend = nullptr;
}

} // namespace
