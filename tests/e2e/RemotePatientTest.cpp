// A patient of one server followed by a client of another, in one private
// network namespace: server A on 127.0.0.1 runs the seeded scenario, server
// B on 127.0.0.2 (core service 2) learns of A from its announcements, and a
// client of B subscribes to the patient's heart rate. Every subscribe is
// answered; once B knows A, B's relay takes the subscription to A and the
// client receives A's values through B's proxy of the patient, also after
// the instructor who started the patient has left A. The flows of B's
// relay are B's own: they leave peers the flows they may ask of B.
#include "DataSubscriber.h"
#include "LibraryClient.h"
#include "Strangers.h"
#include "TwoServers.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

using namespace libraryclient;
using namespace datasubscriber;

constexpr uint32_t kSeeded = 0x00010001; // the demo scenario of db/seed, on core service 1
constexpr double kSeconds = 30;          // generous: sanitizers and emulators on a loaded machine

struct RemotePatient : TwoServers {
    // A runs the seeded patient, loaded and started by the instructor, and
    // B's client (kept alive) subscribes to its heart rate until B's relay
    // to A grants it: the row's id, or -1 with the failure added.
    int32_t followOnB(LibraryClient& instructor, WireClient& remote, uint32_t& patient)
    {
        if (!a.start(cluster, "127.0.0.1", {"-nocolour", "-rhmip", "127.0.0.1"}) || !instructor.ready()) {
            ADD_FAILURE() << a.output();
            return -1;
        }
        patient = instructor.load(kSeeded);
        if (patient == 0 || instructor.start(kSeeded) != patient) {
            ADD_FAILURE() << a.output();
            return -1;
        }
        std::string error;
        if (!b.start(cluster, "127.0.0.2", {"-nocolour", "-csid", "2", "-rhmip", "127.0.0.2"}) ||
            !remote.connect("127.0.0.2", kClientPort, error) || remote.requestFlow().size() < 5) {
            ADD_FAILURE() << error << "\n" << b.output();
            return -1;
        }
        remote.keepAlive();
        // Each subscribe is answered, with no row while B does not know A
        // yet; once it does, the heart rate is granted.
        int answered = 0;
        bool unanswered = false;
        const int32_t id = subscribeUntilGranted(remote, patient, "HR", 2 * kSeconds, &answered, &unanswered);
        EXPECT_FALSE(unanswered) << "a subscribe of B's client was not answered\n" << outputs();
        EXPECT_NE(id, -1) << answered << " answers without the heart rate\n" << outputs();
        return unanswered ? -1 : id;
    }
};

TEST_F(RemotePatient, AClientOfBFollowsAPatientOfA)
{
    LibraryClient instructor;
    WireClient remote;
    uint32_t patient = 0;
    const int32_t id = followOnB(instructor, remote, patient);
    ASSERT_NE(id, -1);

    // A subscribe that grants nothing is answered without rows.
    WireClient local;
    std::string error;
    ASSERT_TRUE(local.connect("127.0.0.1", kClientPort, error)) << error;
    ASSERT_GE(local.requestFlow().size(), 5u) << a.output();
    ASSERT_TRUE(subscribe(local, patient, "NO_SUCH_VARIABLE"));
    EXPECT_EQ(grantedRows(local.receive(kSubscribeReply, kSeconds)), 0) << a.output();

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

// B's relay to A holds flows B opened itself: a stranger on B's peer port
// that asks for 40 flows still gets the 32 that peers may ask of B.
TEST_F(RemotePatient, BsOwnRelayLeavesPeersTheFlowsTheyMayAsk)
{
    LibraryClient instructor;
    WireClient remote;
    uint32_t patient = 0;
    ASSERT_NE(followOnB(instructor, remote, patient), -1);

    using namespace strangers;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from = phytest::loopback(0), to = phytest::loopback(kPeerPort);
    from.sin_addr.s_addr = htonl(0x7F000003);
    to.sin_addr.s_addr = htonl(0x7F000002);
    ASSERT_EQ(bind(fd, (sockaddr*)&from, sizeof(from)), 0) << std::strerror(errno);
    ASSERT_EQ(connect(fd, (sockaddr*)&to, sizeof(to)), 0) << std::strerror(errno);
    phytest::Peer stranger(fd, 0);
    const uint32_t id = 0x70 << 16, serverB = 0x00020000;
    stranger.write(identityFrame(DATAXBAR_IDENTITY, id));
    ASSERT_EQ(stranger.read(36, 5), identityFrame(DATAXBAR_IDENTITY_CONFIRM, serverB)) << b.output();
    Bytes requests;
    for (uint32_t f = 1; f <= 40; f++) {
        const Bytes one = peerFlowRequest(id, f, 3, serverB);
        requests.insert(requests.end(), one.begin(), one.end());
    }
    stranger.write(requests);
    EXPECT_EQ(flowConfirms(stranger, 40, 5), 32u) << b.output();
}

} // namespace
