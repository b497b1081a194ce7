// Attaching and detaching simulators on a real adult patient of a core
// service with the real manager and directory: the simulator's entry and
// the event after each step, the refusals (attached already, unknown,
// attached to another patient), and two attaches of one free simulator at
// once, of which exactly one succeeds.
#include "ReadyAdultPatient.h"
#include "VESOAppEventMessages.h"
#include "VESOCoreDataManagerSimulator.h"
#include "VESOCoreService.h"
#include "VESOCoreServiceActions.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using cdm_test::kCoreServiceId;

// The id comes to 0x11080: bit 0x80 makes the chain action send the event, and (0x11080 >> 12) &
// 0xF gives the type 1.
constexpr int kEventing = kCoreServiceId | 0x1080; // type 1, with events
constexpr int kQuiet = kCoreServiceId | 0x0010;    // without events
// These repeat the two states the chain action writes, whose own constants are local to its source
// file.
constexpr int kFree = 0x19;
constexpr int kAttached = 0x11;
constexpr int kNone = 0x7FFFFFFF;

struct AttachDetach : cdm_test::ReadyAdultPatient {
    veso_core_general_service* directory = nullptr;
    cs_action_src source{};

    // The base set-up runs first because the directory is taken from the core service it prepares.
    // Both simulators start free and without a patient.
    void SetUp() override
    {
        ReadyAdultPatient::SetUp();
        directory = getCoreServiceDataGeneralService(&core);
        ASSERT_EQ(setCDGSXBarID(directory, kCoreServiceId), 0);
        for (int simulator : {kEventing, kQuiet})
            ASSERT_EQ(addCoreServiceSimulatorInfo(directory, &entry(simulator, kFree, kNone)), 0);
    }

    // Returns one static element, rebuilt on each call, so that callers can pass its address. Two
    // results cannot be used side by side, and only one thread at a time may call it.
    static cdgs_simlist_elem& entry(int simulator, int state, int attachedTo)
    {
        static cdgs_simlist_elem e;
        e = cdgs_simlist_elem{};
        e.key[0] = e.key[1] = kCoreServiceId;
        e.simulatorId = simulator;
        std::snprintf(e.name, sizeof(e.name), "manikin %X", simulator);
        e.state = state;
        e.attachedPatient = attachedTo;
        return e;
    }
    // A simulator missing from the list reads as {-1, -1}, the pair the steps expect for an
    // unknown id. It takes no lock, and is used only in the tests that run a single thread.
    std::pair<int, int> stateOf(int simulator)
    {
        const cdgs_simlist_elem* e = getCoreServiceSimulatorInfo(directory, simulator);
        return e == nullptr ? std::make_pair(-1, -1) : std::make_pair(e->state, e->attachedPatient);
    }
    app_attach_sim_arg request(int simulator, int flag, int patientId)
    {
        app_attach_sim_arg r{};
        r.simulatorId = simulator;
        r.patientId = patientId;
        r.attachFlag = flag;
        return r;
    }
    // Through the core service's action, which picks attach or detach.
    int attachDetach(int simulator, int flag)
    {
        app_attach_sim_arg r = request(simulator, flag, id);
        return csAttachDetachSimulatorPatient(&core, &source, &r);
    }
};

TEST_F(AttachDetach, EachStepLeavesTheSimulatorsEntryAndReportsIt)
{
    // Detach calls the manager directly, because attachDetach() always names the fixture's own
    // patient and could not ask for another one.
    enum Call { Action, Detach };
    struct Step {
        const char* what;
        Call call;
        int simulator;
        int flag;
        int patientId; // for the direct detaches
        int result;
        std::pair<int, int> entry; // {state, attached patient} after it
        bool event;
    };
    const int other = kCoreServiceId | 5; // another patient of this server
    // The steps build on each other and must keep their order: each starts from the entry the one
    // before left. After the detach the entry is free but still names the patient, and the last
    // step, with flag 2, expects exactly that pair again.
    const Step steps[] = {
        {"attach a free simulator", Action, kEventing, 1, 0, 0, {kAttached, kCoreServiceId}, true},
        {"attached already", Action, kEventing, 1, 0, -1, {kAttached, kCoreServiceId}, false},
        {"detach from another patient", Detach, kEventing, 0, other, -1, {kAttached, kCoreServiceId}, false},
        {"detach from a patient of another server", Detach, kEventing, 0, 0x00020000, -1,
         {kAttached, kCoreServiceId}, false},
        {"detach", Action, kEventing, 0, 0, 0, {kFree, kCoreServiceId}, true},
        {"an unknown simulator", Action, kCoreServiceId | 0x1081, 1, 0, -1, {-1, -1}, false},
        {"an unknown simulator is not detached", Action, kCoreServiceId | 0x1081, 0, 0, -1, {-1, -1}, false},
        {"a simulator without events", Action, kQuiet, 1, 0, 0, {kAttached, kCoreServiceId}, false},
        {"a flag that is neither", Action, kEventing, 2, 0, -1, {kFree, kCoreServiceId}, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // Counting starts afresh for each step, so an event sent by a refused step shows up as 1
        // instead of 0.
        eventCount = 0;
        app_attach_sim_arg r = request(s.simulator, s.flag, s.patientId);
        const int result =
            s.call == Action ? attachDetach(s.simulator, s.flag) : x_detachSimulatorToPatient(m, &source, &r);
        EXPECT_EQ(result, s.result);
        EXPECT_EQ(stateOf(s.simulator), s.entry);
        ASSERT_EQ(eventCount, s.event ? 1 : 0);
        if (s.event) {
            EXPECT_EQ(eventWord(0), s.simulator);
            EXPECT_EQ(eventWord(1), id);
            EXPECT_EQ(eventWord(2), s.flag);
            EXPECT_EQ(eventWord(3), 1);
            // The name is the one entry() printed from the id in hexadecimal, copied by the chain
            // action from the list entry into the event.
            EXPECT_STREQ(lastEvent.data() + 12 + 16, "manikin 11080");
        }
    }
}

TEST_F(AttachDetach, ASimulatorAttachedElsewhereIsNotAttached)
{
    const int other = kCoreServiceId | 5;
    // The entry is written straight into the directory, so the other patient needs no model
    // patient for the simulator to count as taken.
    ASSERT_EQ(refreshCoreServiceSimulatorInfo(directory, &entry(kQuiet, kAttached, other)), 0);
    EXPECT_EQ(attachDetach(kQuiet, 1), -1);
    EXPECT_EQ(attachDetach(kQuiet, 0), -1);
    EXPECT_EQ(stateOf(kQuiet), std::make_pair(kAttached, other));
    // A patient without model patient gets no simulator.
    app_attach_sim_arg r = request(kEventing, 1, other);
    EXPECT_EQ(x_attachSimulatorToPatient(m, &source, &r), -1);
    EXPECT_EQ(stateOf(kEventing), std::make_pair(kFree, kNone));
    // Only the refused attach of kEventing could have sent an event; kQuiet sends none even when
    // it succeeds.
    EXPECT_EQ(eventCount, 0);
}

// Both threads attach the same free simulator in each round. If the check for a free entry and the
// change to it were not made under one hold of the lists' lock, both could see it free and both
// return 0. The many rounds give such an overlap a chance to occur.
TEST_F(AttachDetach, OfTwoAttachesAtOnceExactlyOneSucceeds)
{
    constexpr int kRounds = 1000;
    std::barrier start(2);
    // Each thread writes only its own row, and the rows are read after both joins, so the results
    // need no lock.
    int results[2][kRounds] = {};
    auto attacher = [&](int which) {
        for (int round = 0; round < kRounds; round++) {
            // The barrier is passed twice a round: here to let both attaches start together, and
            // below to wait until both have returned.
            start.arrive_and_wait();
            app_attach_sim_arg r = request(kQuiet, 1, id);
            results[which][round] = x_attachSimulatorToPatient(m, &source, &r);
            // Both are done before the entry is freed for the next round.
            start.arrive_and_wait();
            // Only one thread frees the entry, which also keeps entry()'s static element to a
            // single user. The other waits at the next round's barrier until this is done.
            if (which == 0)
                refreshCoreServiceSimulatorInfo(directory, &entry(kQuiet, kFree, kNone));
        }
    };
    std::thread a(attacher, 0);
    std::thread b(attacher, 1);
    a.join();
    b.join();
    for (int round = 0; round < kRounds; round++) {
        SCOPED_TRACE(round);
        // Exactly one 0 makes the sum 1; two successes would give 2, and two refusals 0.
        EXPECT_EQ((results[0][round] == 0) + (results[1][round] == 0), 1);
    }
}

} // namespace
