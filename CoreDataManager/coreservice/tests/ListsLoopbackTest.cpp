// A client application over a real loopback socket and the real cross
// bar asks for the lists, the version and a compound command: the lists
// come with their 144-byte entries, a profile-list request and a list
// reply get no answer, the compound's nested commands answer in order and
// the compound itself sends nothing, and a compound with a bad head runs
// nothing.
#include "CaptureLog.h"
#include "CoreServiceTestSupport.h"
#include "PatientManagerDouble.h"
#include "VESOCSAppProtoAction.h"

#include <cstring>
#include <string>

namespace {

using namespace coreservicetest;

// Plays a client's part against a node with real sockets. Requests are built in host order by the
// protocol's own generators, their headers are turned to network order, and they are sent as data
// frames; nextReply undoes the same steps for what comes back. The doubled patient manager
// supplies the patient and records which operations ran. Silence is tested too: answers come in
// order, so an unwanted one would show up in place of the next expected one, or in the short wait
// at the end.
constexpr int kPatient = 0x10003;

// The request as a client library sends it: header in network order.
Bytes nestedBytes(Bytes message)
{
    // Converts the by-value copy, so the caller's message stays in host order. It deals with the
    // header; the payload is left as the generator wrote it.
    EXPECT_EQ(headerToNetworkProtocolAgent(nullptr, (char*)message.data(), (int)message.size(), 0), 0);
    return message;
}

// Runs a generator on a buffer of 1024 bytes. The size goes in as the room available and comes
// back as the length used, to which the buffer is then cut.
template <typename Build>
Bytes message(Build build)
{
    Bytes buffer(1024);
    int mode = 0;
    int size = (int)buffer.size();
    EXPECT_GT(build(&mode, (char*)buffer.data(), &size), 0);
    buffer.resize((size_t)size);
    return buffer;
}

Bytes frameOf(const Bytes& hostMessage)
{
    return clientFrame(DATAXBAR_FRAME_DATA, 0, nestedBytes(hostMessage));
}

// A control message with a payload of zeroed words. With the default of 0 words it is a bare
// header.
Bytes plain(int16_t command, int words = 0)
{
    return message([&](int*, char* b, int* s) {
        std::memset(b, 0, (size_t)(4 * words));
        return addAppProtocolHeader(VESO_APP_SUBPROTOCOL_CTRL, command, b, 4 * words, s);
    });
}

Bytes start(int32_t patient)
{
    const app_proto_cmd_arg arg = {patient, nullptr, 0};
    return message([&](int* m, char* b, int* s) { return m_g_start_patient(nullptr, m, &arg, b, s); });
}

Bytes speed(int32_t patient)
{
    const app_speed_pat_arg arg = {patient, 2.0f};
    return message([&](int* m, char* b, int* s) { return m_g_speed_patient(nullptr, m, &arg, b, s); });
}

// Joins the inner messages end to end, each with its header already in network order, because
// frameOf later converts the outer header alone. For another kind the block is null.
Bytes compound(int32_t kind, std::initializer_list<Bytes> inner) // kind: VESO_APP_COMPOUND_NESTED
{
    Bytes nested;
    for (const Bytes& m : inner) {
        const Bytes n = nestedBytes(m);
        nested.insert(nested.end(), n.begin(), n.end());
    }
    // Points into nested, which must therefore stay unchanged until the generator has copied it.
    const app_nested_block block = {(const char*)nested.data(), (int32_t)nested.size()};
    msg_compoundcmd_pat_arg arg{};
    arg.kind = kind;
    arg.count = (int32_t)inner.size();
    arg.block = kind == VESO_APP_COMPOUND_NESTED ? &block : nullptr;
    return message([&](int* m, char* b, int* s) { return m_g_compound_command(nullptr, m, &arg, b, s); });
}

// A received message without its header, so word 0 is the first after it. A command of -1 means
// that no usable reply came.
struct Reply {
    int16_t command = -1;
    Bytes payload;
    // Copies the word out, which avoids an unaligned read, and converts it. The index is not
    // checked, so a test has to verify the payload's size first.
    int32_t word(int index, int mode) const
    {
        int32_t w;
        std::memcpy(&w, payload.data() + 4 * index, 4);
        protoFourBytesNetworkToHost(&w, mode);
        return w;
    }
};

// Waits up to five seconds. A frame of another type, or one shorter than the 12-byte header, gives
// the default Reply, whose -1 then fails the test's command check.
Reply nextReply(const Client& c, int mode = 0)
{
    Reply r;
    Frame f = c.nextSkippingAlive(5.0);
    if (f.type != DATAXBAR_FRAME_DATA || f.payload.size() < 12)
        return r;
    // Must come before the command is read from byte 10, since until then the header is in network
    // order.
    EXPECT_EQ(headerToHostProtocolAgent(nullptr, (char*)f.payload.data(), (int)f.payload.size(), mode), 0);
    std::memcpy(&r.command, f.payload.data() + 10, 2);
    r.payload.assign(f.payload.begin() + 12, f.payload.end());
    return r;
}

struct ListsLoopback : ::testing::Test {
    CoreServiceNode cs;
    PatientManagerDouble manager;
    std::unique_ptr<Client> client;

    void SetUp() override
    {
        // The handlers are set before the node starts, so they are in place when the first client
        // message arrives.
        ASSERT_EQ(setCoreServiceAppProtocolDefaultActions(), 0);
        cs.init(true, true);
        manager.installIn(&cs.core);
        manager.patients = {kPatient};
        cdgs_patlist_elem p{};
        p.patientId = kPatient;
        p.templateId = 0x00010005;
        p.state = 3;
        p.speed = 1.0f;
        std::strcpy(p.name, "Adam");
        // The lists are filled before the client connects, so its first request already finds an
        // entry.
        ASSERT_EQ(PatientManagerDouble::listPatient(getCoreServiceDataGeneralService(&cs.core), p), 0);
        cdgs_simlist_elem s{};
        s.simulatorId = 0x10001;
        s.attachedPatient = 0x7FFFFFFF;
        s.state = 0x19;
        std::strcpy(s.name, "Bench");
        ASSERT_EQ(PatientManagerDouble::listSimulator(getCoreServiceDataGeneralService(&cs.core), s), 0);
        client = std::make_unique<Client>(cs.clientPort);
        client->request();
        // The node confirms the requested flow with a flow control frame; the tests send data once
        // that has been seen.
        Frame confirm = client->nextSkippingAlive();
        ASSERT_EQ(confirm.type, DATAXBAR_FRAME_FLOW_CONTROL);
    }
    void TearDown() override
    {
        // Closes the client's end before the node it is connected to is shut down.
        client.reset();
        cs.finish();
    }
};

TEST_F(ListsLoopback, ListsAndVersionAreAnsweredAndListRepliesAreNot)
{
    const Bytes listReply = message([&](int* m, char* b, int* s) {
        const app_get_patlst_rpy_arg arg = {0, nullptr};
        return m_g_get_patient_list_reply(nullptr, m, &arg, b, s);
    });
    // This request and the list reply after it are sent first on purpose: if either were answered,
    // that answer would be read where the patient list is expected.
    client->write(frameOf(plain(VESO_APP_CMD_GET_PATIENTPROFILE_LIST)));
    client->write(frameOf(listReply));
    client->write(frameOf(plain(VESO_APP_CMD_GET_PATIENT_LIST)));
    client->write(frameOf(plain(VESO_APP_CMD_GET_SIMULATOR_LIST)));
    client->write(frameOf(message([&](int*, char* b, int* s) {
        std::memset(b, 0, 4);
        return addAppProtocolHeader(VESO_APP_SUBPROTOCOL_DATA, VESO_APP_CMD_SIMULATOR_VERSION, b, 4, s);
    })));

    // Messages of one flow are handled in order: the first answer is the patient list's.
    const Reply patients = nextReply(*client);
    EXPECT_EQ(patients.command, VESO_APP_CMD_GET_PATIENT_LIST_REPLY);
    // A 4-byte count and one entry of 144 bytes.
    ASSERT_EQ(patients.payload.size(), 4u + 144u);
    EXPECT_EQ(patients.word(0, 0), 1);
    EXPECT_EQ(patients.word(1, 0), kPatient);
    EXPECT_EQ(patients.word(2, 0), 0x00010005);
    EXPECT_EQ(patients.word(3, 0), 3);
    // Byte 20 is 4 for the count and 16 into the entry, behind four words of numbers.
    EXPECT_EQ(std::string((const char*)patients.payload.data() + 20), "Adam");

    const Reply simulators = nextReply(*client);
    EXPECT_EQ(simulators.command, VESO_APP_CMD_GET_SIMULATOR_LIST_REPLY);
    ASSERT_EQ(simulators.payload.size(), 4u + 144u);
    EXPECT_EQ(simulators.word(1, 0), 0x10001);
    EXPECT_EQ(simulators.word(2, 0), 0x7FFFFFFF);
    EXPECT_EQ(simulators.word(3, 0), 0x19);
    EXPECT_EQ(std::string((const char*)simulators.payload.data() + 20), "Bench");

    const Reply version = nextReply(*client);
    EXPECT_EQ(version.command, VESO_APP_CMD_SIMULATOR_VERSION + VESO_APP_CMD_REPLY);
    ASSERT_EQ(version.payload.size(), 136u);
    EXPECT_EQ(std::string((const char*)version.payload.data()), "5.1.8");
    // 136 bytes are 34 words, so word 33 is the last one, at byte 132.
    EXPECT_EQ(version.word(33, 0), 1);
    // Type 0xFF stands for no frame within the 0.3 seconds, so the three answers above were the
    // only ones.
    EXPECT_EQ(client->nextSkippingAlive(0.3).type, 0xFFu);
}

TEST_F(ListsLoopback, ACompoundAnswersThroughItsNestedCommandsOnly)
{
    // A bad head (kind 0) ends the compound before any nested command runs.
    Bytes badHead = compound(VESO_APP_COMPOUND_NESTED, {start(kPatient)});
    // Zeroes the kind, the first word behind the header. The nested start is still valid, so had
    // it been run, the trail below would show a second one.
    std::memset(badHead.data() + VESO_APP_HEADER_SIZE, 0, 4);
    client->write(frameOf(badHead));
    client->write(frameOf(compound(VESO_APP_COMPOUND_NESTED, {speed(kPatient), start(kPatient)})));
    // The start's reply comes first although the speed command precedes it, and nothing follows:
    // the speed command runs, as the trail shows, but sends no reply.
    const Reply started = nextReply(*client, 2);
    EXPECT_EQ(started.command, VESO_APP_CMD_START_PATIENT + VESO_APP_CMD_REPLY);
    EXPECT_EQ(started.word(0, 2), kPatient);
    EXPECT_EQ(started.word(1, 2), 1);
    // A single start, so the bad compound ran nothing. Each nested command takes its own lock,
    // read for the speed and write for the start, and releases it before the next begins.
    EXPECT_EQ(manager.trail(),
              (std::vector<std::string>{"lockRead", "x_speedPatient", "unlockRead", "lockWrite", "x_startPatient",
                                        "unlockWrite"}));
    EXPECT_EQ(client->nextSkippingAlive(0.3).type, 0xFFu);
}

} // namespace
