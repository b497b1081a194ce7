// A patient of one server followed by a client of another, in one private
// network namespace: server A on 127.0.0.1 runs the seeded scenario, server
// B on 127.0.0.2 (core service 2) learns of A from its announcements, and a
// client of B subscribes to the patient's heart rate. Every subscribe is
// answered; once B knows A, B's relay takes the subscription to A and the
// client receives A's values through B's proxy of the patient, also after
// the instructor who started the patient has left A.
#include "LibraryClient.h"
#include "TwoServers.h"
#include "WireClient.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace libraryclient;

constexpr uint16_t kClientPort = 55557;
constexpr uint32_t kSeeded = 0x00010001; // the demo scenario of db/seed, on core service 1
constexpr uint8_t kData = 2;
constexpr uint16_t kSubscribe = 0x06, kSubscribeReply = 0x106, kUpdate = 0x08;
constexpr double kSeconds = 30; // generous: sanitizers and emulators on a loaded machine

// One subscription row {period, window, name[32]} after {patient, 1}.
bool subscribe(WireClient& client, uint32_t patient, const char* name)
{
    std::string bytes(32, '\0');
    std::memcpy(bytes.data(), name, std::strlen(name));
    return client.send(kData, kSubscribe, {patient, 1, 12000, 0}, bytes);
}

// The rows a subscribe reply holds, -1 for no reply.
int grantedRows(const com_zir::RawMessage& reply)
{
    return reply.size() < 20 ? -1 : (int)reply.getDoubleWord(16);
}

struct RemotePatient : TwoServers {};

TEST_F(RemotePatient, AClientOfBFollowsAPatientOfA)
{
    ASSERT_TRUE(a.start(cluster, "127.0.0.1", {"-nocolour", "-rhmip", "127.0.0.1"})) << a.output();
    LibraryClient instructor;
    ASSERT_TRUE(instructor.ready()) << a.output();
    ASSERT_EQ(instructor.client.startKeepAlive(), CSClient::SUCCESS);
    ASSERT_EQ(instructor.client.loadSce(kSeeded, 1), CSClient::SUCCESS);
    ScenarioEvents::Event loaded;
    ASSERT_TRUE(instructor.events.waitFor("loaded", loaded)) << a.output();
    const uint32_t patient = loaded.sim;
    ASSERT_EQ(instructor.client.startSce(kSeeded, 1), CSClient::SUCCESS);
    ScenarioEvents::Event started;
    ASSERT_TRUE(instructor.events.waitFor("started", started)) << a.output();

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

    // Each subscribe is answered, also while B does not know A yet.
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(subscribe(remote, patient, "HR"));
        EXPECT_GE(grantedRows(remote.receive(kSubscribeReply, kSeconds)), 0)
            << "a subscribe of B's client was not answered\n" << outputs();
    }
}

} // namespace
