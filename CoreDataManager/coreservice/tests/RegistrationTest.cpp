// Registration with the core service: the component table with its refusals
// and look-ups, requires and declines reaching the provider registered
// under a service id, and a protocol agent handed to the directory, which
// then dispatches its messages.
#include "CaptureLog.h"
#include "VESOApplicationProtocol.h"
#include "VESOCoreServiceProtocol.h"
#include "VESOCoreServiceRegistration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The text captured logs are searched for. Counting it separates a refusal that logs from one that
// only returns -1, so a change of wording in the service breaks these counts.
constexpr const char* kWarning = "Invalid or null argument/variable";

// Each test gets a freshly initialised core, so components and providers never carry over. The
// file-scope attachedCopy and extraSeen do outlive a test.
struct RegistrationTest : ::testing::Test {
    veso_core_service core{};
    void SetUp() override
    {
        cs_core_initarg arg{};
        arg.coreServiceId = 1 << 16;
        arg.host = &core;
        ASSERT_EQ(initVESOCoreService(&core, &arg), 0);
    }
    // gtest calls this after the test body's locals are gone, so a provider living in a body has
    // to be unregistered before the body ends.
    void TearDown() override { EXPECT_EQ(destroyVESOCoreService(&core), 0); }
};

int handleSeven(veso_cs_comp*)
{
    return 7;
}

// A result of 0 counts as having no handle, and the add is refused with -1. With a handle already
// set in the record, the same function does no harm.
int noHandle(veso_cs_comp*)
{
    return 0;
}

// The attach result tells which record it was given: 5 for the stored copy.
veso_cs_comp* attachedCopy = nullptr;
int attachFive(veso_cs_comp* component, void*)
{
    attachedCopy = component;
    return 5;
}

// The record starts zeroed, so a name shorter than the field ends in a zero byte. A name that
// fills the field is cut to its size and gets no terminator. No attach is set; a test that wants
// one adds it.
veso_cs_comp componentNamed(const std::string& name, uint8_t protocol)
{
    veso_cs_comp c{};
    std::memcpy(c.name, name.data(), std::min(name.size(), sizeof(c.name)));
    c.protocol = protocol;
    c.handleOf = handleSeven;
    return c;
}

TEST_F(RegistrationTest, ComponentsAreCopiedGivenAHandleAndFoundByNameAndProtocol)
{
    veso_cs_comp monitor = componentNamed("monitor", 11);
    monitor.attach = attachFive;
    // The attach function's result becomes the result of the add: 5 here, where a component
    // without attach gives 0.
    EXPECT_EQ(addCoreServiceComponent(&core, &monitor, nullptr), 5);
    veso_cs_comp* stored = getCoreServiceComponent(&core, "monitor");
    ASSERT_NE(stored, nullptr);
    EXPECT_NE(stored, &monitor);
    EXPECT_EQ(attachedCopy, stored);
    EXPECT_EQ(stored->handle, 7);
    // The handle is written to the stored copy only, so the caller's record stays as it was and
    // may be a local.
    EXPECT_EQ(monitor.handle, 0);

    veso_cs_comp none = componentNamed("no protocol", CS_NO_PROTOCOL);
    veso_cs_comp given = componentNamed("given handle", 11);
    given.handle = 0x33000001;
    given.handleOf = noHandle; // not called: the handle is set
    EXPECT_EQ(addCoreServiceComponent(&core, &none, nullptr), 0);
    EXPECT_EQ(addCoreServiceComponent(&core, &given, nullptr), 0);
    EXPECT_EQ(getCoreServiceComponent(&core, "given handle")->handle, 0x33000001);

    EXPECT_EQ(getCoreServiceComponentByProtocol(&core, 11), stored); // the first in slot order
    EXPECT_EQ(getCoreServiceComponentByProtocol(&core, CS_NO_PROTOCOL), nullptr);
    EXPECT_EQ(getCoreServiceComponentByProtocol(&core, 12), nullptr);
    varray protocols{};
    initVESOArray(&protocols, 4, 4, 1);
    // Three components are stored but two protocols listed: the one with CS_NO_PROTOCOL is left
    // out, while 11 appears twice because duplicates are kept.
    EXPECT_EQ(getCoreServiceAllComponentProtocols(&core, &protocols), 2);
    ASSERT_EQ(protocols.getSize(&protocols), 2);
    EXPECT_EQ(*(uint8_t*)protocols.get(&protocols, 1), 11);
    deleteVESOArray(&protocols);
}

TEST_F(RegistrationTest, RefusedComponentsLeaveNoSlot)
{
    veso_cs_comp first = componentNamed("monitor", 11);
    // Takes the name for the duplicate case below, which uses protocol 12 to show that the name
    // alone decides. The look-up after the loop must still find 11.
    ASSERT_EQ(addCoreServiceComponent(&core, &first, nullptr), 0);
    veso_cs_comp zeroHandle = componentNamed("zero handle", 11);
    zeroHandle.handleOf = noHandle;
    veso_cs_comp noHandleFunction = componentNamed("no handle function", 11);
    noHandleFunction.handleOf = nullptr;
    veso_cs_comp longest = componentNamed(std::string(255, 'c'), 11);
    struct {
        const char* what;
        veso_cs_comp component;
        int result;
        // Only the missing handle function logs the warning; the other refusals are silent, so a
        // caller has just the -1 to go by.
        size_t warnings;
    } cases[] = {
        {"a second monitor", componentNamed("monitor", 12), -1, 0},
        {"an empty name", componentNamed("", 11), -1, 0},
        {"a name of 256", componentNamed(std::string(256, 'c'), 11), -1, 0},
        {"no handle function", noHandleFunction, -1, 1},
        {"a handle of 0", zeroHandle, -1, 0},
        {"a name of 255", longest, 0, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        CapturedLog log = captureLog([&] { EXPECT_EQ(addCoreServiceComponent(&core, &c.component, nullptr), c.result); });
        EXPECT_EQ(countOf(log.err, kWarning), c.warnings);
    }
    EXPECT_EQ(getCoreServiceComponent(&core, "monitor")->protocol, 11);
    EXPECT_EQ(getCoreServiceComponent(&core, "zero handle"), nullptr);
    EXPECT_NE(getCoreServiceComponent(&core, std::string(255, 'c').c_str()), nullptr);
    EXPECT_EQ(getCoreServiceComponent(&core, ""), nullptr);
    // Six cases ran after the first add and only the 255-character name was accepted, so two slots
    // are in use.
    EXPECT_EQ(core.components.getInuseSize(&core.components), 2);

    // The table holds 32; a refused name spent no slot.
    for (int i = 2; i < CS_COMPONENT_SLOTS; i++) {
        // Counting from 2 allows for the two slots already taken: 30 more adds fill the table of
        // 32. Had a refusal kept a slot, one of these would fail.
        veso_cs_comp more = componentNamed("component " + std::to_string(i), 11);
        ASSERT_EQ(addCoreServiceComponent(&core, &more, nullptr), 0) << i;
    }
    veso_cs_comp oneTooMany = componentNamed("one too many", 11);
    captureLog([&] { EXPECT_EQ(addCoreServiceComponent(&core, &oneTooMany, nullptr), -1); });

    CapturedLog log = captureLog([&] {
        EXPECT_EQ(addCoreServiceComponent(nullptr, &first, nullptr), -1);
        EXPECT_EQ(addCoreServiceComponent(&core, nullptr, nullptr), -1);
        EXPECT_EQ(getCoreServiceAllComponentProtocols(&core, nullptr), -1);
    });
    EXPECT_EQ(countOf(log.err, kWarning), 3u);
    EXPECT_EQ(getCoreServiceComponent(nullptr, "monitor"), nullptr);
}

// The callbacks are static and get only the provider, so host leads them back to this object and
// its counter. As host holds this address, an instance must not be copied or moved.
struct RecordingProvider {
    veso_service_provider provider{};
    int declines = 0;
    static int require(veso_service_provider*, veso_service_applicant*, void*) { return 2; }
    static int decline(veso_service_provider* p, veso_service_applicant*, void*)
    {
        ((RecordingProvider*)p->host)->declines++;
        return 0;
    }
    explicit RecordingProvider(int serviceId)
    {
        veso_service_provider_initarg arg{};
        arg.serviceId = serviceId;
        arg.secondWord = -1;
        arg.maxAgents = 4;
        arg.agentRecordSize = 8;
        arg.host = this;
        EXPECT_EQ(initServiceProvider(&provider, &arg), 0);
        provider.require = require;
        provider.decline = decline;
    }
    ~RecordingProvider() { destroyServiceProvider(&provider, nullptr); }
};

TEST_F(RegistrationTest, RequireAndDeclineReachTheProviderOfTheServiceId)
{
    RecordingProvider engine(0x10);
    EXPECT_EQ(registerVESOApplicationService(&core, 0x10, &engine.provider), 0x10);
    veso_service_applicant applicant{4};
    int request = 0;
    // The provider's answer of 2 comes back joined to the service id in the top byte: 0x10 shifted
    // left by 24 bits, plus 2, is 0x10000002.
    EXPECT_EQ(requireApplicationService(&core, 0x10, &applicant, &request), 0x10000002);
    // Decline is given no separate service id; the top byte of the joined value is enough to reach
    // the right provider.
    EXPECT_EQ(declineApplicationService(&core, 0x10000002, &applicant, &request), 0);
    EXPECT_EQ(engine.declines, 1);
    EXPECT_EQ(unregisterVESOApplicationService(&core, 0x10), 0);
    CapturedLog log = captureLog([&] {
        // The same call succeeded above; after unregistering, the id leads to no provider and the
        // call warns like the null arguments do, making six warnings.
        EXPECT_EQ(requireApplicationService(&core, 0x10, &applicant, &request), -1);
        EXPECT_EQ(registerVESOApplicationService(&core, 0x10, nullptr), -1);
        EXPECT_EQ(registerVESOApplicationService(nullptr, 0x10, &engine.provider), -1);
        EXPECT_EQ(unregisterVESOApplicationService(nullptr, 0x10), -1);
        EXPECT_EQ(requireApplicationService(nullptr, 0x10, &applicant, &request), -1);
        EXPECT_EQ(declineApplicationService(nullptr, 0x10000002, &applicant, &request), -1);
    });
    EXPECT_EQ(countOf(log.err, kWarning), 6u);
}

// A protocol the directory does not know, one command, and what its action saw.
constexpr uint8_t kExtraProtocol = 0x0B;
constexpr int16_t kExtraCommand = 5;
struct ExtraSeen {
    int calls = 0;
    void* context = nullptr;
    int32_t payload = 0;
} extraSeen;

// Gives the length left once the header is off, or -1 if it can't be taken off. The action then
// finds the payload at the start of the buffer.
int ripHeader(veso_protocol_command*, proto_msg_txrxarg* m, int)
{
    return ripProtocolMsgHeader(m) == 0 ? m->length : -1;
}

int recordExtra(veso_protocol_command*, void* context, proto_msg_txrxarg* m)
{
    extraSeen.calls++;
    extraSeen.context = context;
    // A message under 4 bytes is still counted as a call, but its payload stays 0 rather than
    // being read past the end.
    if (m->length >= 4)
        std::memcpy(&extraSeen.payload, m->buffer, 4);
    m->length = 0;
    return 0;
}

TEST_F(RegistrationTest, AnAddedProtocolAgentIsDispatchedByTheDirectory)
{
    veso_protoagt_initarg arg = {kExtraProtocol, -1, -1, nullptr, 0};
    veso_protocol_agent extra{};
    ASSERT_EQ(initVESOProtocolAgent(&extra, &arg), 0);
    veso_protocol_command row{};
    ASSERT_EQ(initVESOProtocolCommand(&row, kExtraCommand, ripHeader), 0);
    // The action has to be in the row before the row is added to the agent, and the agent complete
    // before the directory gets it.
    row.overrideAction = recordExtra;
    ASSERT_EQ(addVESOProtocolAgentCommand(&extra, &row), 0);
    veso_core_general_service* directory = getCoreServiceDataGeneralService(&core);
    ASSERT_EQ(addCoreServiceProtocolAgent(&core, &extra), 0);
    veso_protocol_agent* added = getProtocolAgentSubProtocol(&directory->root, kExtraProtocol);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->context, directory); // the root's context, not the caller's

    // A message of that protocol as the root writes it (headers in network
    // order), taken in as the directory's daemons hand theirs to the root.
    std::vector<char> buffer(64, 0);
    // Copied in and out in host order, as only headers are converted. Four different bytes make a
    // swap or a shifted read show up.
    const int32_t payload = 0x01020304;
    std::memcpy(buffer.data(), &payload, 4);
    // Passed by pointer: the buffer's capacity of 64 goes in, and the value afterwards serves as
    // the message length.
    int size = (int)buffer.size();
    ASSERT_GT(capsulateProtocolAgent(added, VESO_PROTOCOL_NONE, kExtraCommand, buffer.data(), 4, &size, 0), 0);
    proto_msg_txrxarg message{};
    message.buffer = buffer.data();
    message.length = size;
    extraSeen = ExtraSeen();
    EXPECT_EQ(directory->root.translate(&directory->root, &message, 0), 0);
    EXPECT_EQ(extraSeen.calls, 1);
    EXPECT_EQ(extraSeen.context, directory);
    EXPECT_EQ(extraSeen.payload, payload);

    // The directory's own protocols stay: another agent of protocol 1 is refused.
    veso_protoagt_initarg appArg = {VESO_APP_PROTOCOL_ID, -1, -1, nullptr, 0};
    veso_protocol_agent second{};
    ASSERT_EQ(initVESOProtocolAgent(&second, &appArg), 0);
    EXPECT_EQ(addCoreServiceProtocolAgent(&core, &second), -1);
    EXPECT_NE(getCoreServiceAppProtocolAgent(directory), &second);
    // A refused agent remains the caller's, so the test destroys it itself.
    destroyVESOProtocolAgent(&second);
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(addCoreServiceProtocolAgent(nullptr, &second), -1);
        EXPECT_EQ(addCoreServiceProtocolAgent(&core, nullptr), -1);
    });
    EXPECT_EQ(countOf(log.err, kWarning), 2u);
}

} // namespace
