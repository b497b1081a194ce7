// A patient of one server followed by a client of another, in one private
// network namespace: server A on 127.0.0.1 runs the seeded scenario, server
// B on 127.0.0.2 (core service 2) learns of A from its announcements, and a
// client of B subscribes to the patient's heart rate. Every subscribe is
// answered; once B knows A, B's relay takes the subscription to A and the
// client receives A's values through B's proxy of the patient, also after
// the instructor who started the patient has left A.
#include "DataSubscriber.h"
#include "LibraryClient.h"
#include "TwoServers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace libraryclient;
using namespace datasubscriber;

constexpr uint32_t kSeeded = 0x00010001; // the demo scenario of db/seed, on core service 1
constexpr double kSeconds = 30;          // generous: sanitizers and emulators on a loaded machine

struct RemotePatient : TwoServers {};

TEST_F(RemotePatient, AClientOfBFollowsAPatientOfA)
{
    ASSERT_TRUE(a.start(cluster, "127.0.0.1", {"-nocolour", "-rhmip", "127.0.0.1"})) << a.output();
    LibraryClient instructor;
    ASSERT_TRUE(instructor.ready()) << a.output();
    const uint32_t patient = instructor.load(kSeeded);
    ASSERT_NE(patient, 0u) << a.output();
    ASSERT_EQ(instructor.start(kSeeded), patient) << a.output();

    // A subscribe that grants nothing is answered without rows.
    WireClient local;
    std::string error;
    ASSERT_TRUE(local.connect("127.0.0.1", kClientPort, error)) << error;
    ASSERT_GE(local.requestFlow().size(), 5u) << a.output();
    ASSERT_TRUE(subscribe(local, patient, "NO_SUCH_VARIABLE"));
    EXPECT_EQ(grantedRows(local.receive(kSubscribeReply, kSeconds)), 0) << a.output();

    ASSERT_TRUE(b.start(cluster, "127.0.0.2", {"-nocolour", "-csid", "2", "-rhmip", "127.0.0.2"})) << b.output();
    WireClient remote;
    ASSERT_TRUE(remote.connect("127.0.0.2", kClientPort, error)) << error;
    ASSERT_GE(remote.requestFlow().size(), 5u) << b.output();
    remote.keepAlive();

    // Each subscribe is answered, with no row while B does not know A yet;
    // once it does, the heart rate is granted.
    int answered = 0;
    bool unanswered = false;
    const int32_t id = subscribeUntilGranted(remote, patient, "HR", 2 * kSeconds, &answered, &unanswered);
    ASSERT_FALSE(unanswered) << "a subscribe of B's client was not answered\n" << outputs();
    ASSERT_NE(id, -1) << answered << " answers without the heart rate\n" << outputs();

    // A's values reach B's client. A later subscribe adds the patient's
    // time, which goes on after the instructor leaves A.
    EXPECT_GT(valueOf(remote, patient, id, [](float v) { return v > 0.0f; }, kSeconds), 0.0f) << outputs();
    ASSERT_TRUE(subscribe(remote, patient, "PATIENT_TIME"));
    const int32_t clock = grantedId(remote.receive(kSubscribeReply, kSeconds), patient);
    ASSERT_NE(clock, -1) << outputs();
    ASSERT_NE(clock, id);
    const float before = valueOf(remote, patient, clock, [](float v) { return v > 0.0f; }, kSeconds);
    ASSERT_GT(before, 0.0f) << outputs();
    ASSERT_TRUE(instructor.client.close());
    // A second of the patient's own time later (ms of ticks computed).
    EXPECT_GT(valueOf(remote, patient, clock, [&](float v) { return v > before + 1000.0f; }, kSeconds),
              before + 1000.0f)
        << outputs();
    EXPECT_EQ(b.output().find("by its owner and otherwise here"), std::string::npos) << b.output();
    // Every frame of the relay is on a flow the other server is an end of.
    const std::string both = outputs();
    EXPECT_EQ(both.find("a flow it is not an end of"), std::string::npos) << both;
}

} // namespace
