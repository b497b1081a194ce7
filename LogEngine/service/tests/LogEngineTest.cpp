// The log engine on a real core service whose cross bar serves real
// loopback clients: its life cycle and registration as engine 0x12, the
// general service's built-in sources, delivery of a generated message to
// the clients subscribed in the centre (and the drop of one that has gone),
// the value callback's routing, and the start-up step.
#include "CaptureLog.h"
#include "CoreServiceTestSupport.h"
#include "PatientManagerDouble.h"
#include "VESOCoreServiceRegistration.h"
#include "VESOIds.h"
#include "VESOLogDataMessages.h"
#include "VESOLogEngine.h"
#include "VESOLogEngineStartup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace coreservicetest;
using namespace com_zir::logengine;

// No test here adds this patient to the engine's patient manager, so a value notified for it is
// refused, while subscriptions and messages keyed by the same id work without a patient record.
constexpr int kPatient = 0x10003;
// A refused call logs this text once, so the tests count its occurrences to see that each bad
// argument was reported.
constexpr const char* kWarning = "Invalid or null argument/variable";

// Each byte goes through uint8_t before the shift. As a signed char, a byte of 0x90 would be
// sign-extended to 0xFFFFFF90 and the OR would overwrite the higher bytes. The bytes 00 00 00 10
// give 16. The caller must make sure that at + 3 lies within the payload.
int32_t bigWord(const Bytes& b, size_t at)
{
    return (int32_t)((uint32_t)(uint8_t)b[at] << 24 | (uint32_t)(uint8_t)b[at + 1] << 16 |
                     (uint32_t)(uint8_t)b[at + 2] << 8 | (uint32_t)(uint8_t)b[at + 3]);
}

// The client's handle goes in the fourth field. Registration and lookup must build the address the
// same way, because hasSource finds a source by this address alone.
interservice_msgaddr clientAddress(int handle)
{
    return {0x12000000, -1, -1, handle, -1, -1};
}

// An engine without a core service, for tests of the record itself. The init argument stays a
// member because the initialisation writes into it and a test reads the result back.
struct Engine {
    veso_log_engine* engine = createVESOLogEngine(nullptr);
    logengine_initarg init{};
    Engine(int id)
    {
        init = {id, 0, VESO_LOG_ENGINE_SAMPLE_INTERVAL, {id, nullptr, nullptr}};
        EXPECT_EQ(initVESOLogEngine(engine, &init), 0);
    }
    // The order matters: the threads are stopped before the record they work on is destroyed, and
    // the memory is freed last, since destroying leaves the allocation to the caller. The stop is
    // also needed after a failed start, which leaves the threads running.
    ~Engine()
    {
        stopVESOLogEngine(engine);
        EXPECT_EQ(destroyVESOLogEngine(engine), 0);
        std::free(engine);
    }
    legs_registration_center* centre() { return &engine->generalService.centre; }
};

TEST(LogEngineRecord, CreateInitAndAStartWithoutCoreServiceThatRunsButDoesNotRegister)
{
    veso_log_engine* fresh = createVESOLogEngine(nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->id, -1);
    EXPECT_EQ(fresh->engineType, 0x12);
    EXPECT_EQ(fresh->protocol, 9);
    EXPECT_EQ(fresh->registrationHandle, -1);
    EXPECT_EQ(fresh->dataSourceReference, 0);
    EXPECT_EQ(getLogEngineCoreService(fresh), nullptr);
    std::free(fresh);

    Engine e(0x10000);
    // The tunnel and host were passed as null; the initialisation fills them with the engine's own
    // tunnel and the engine itself.
    EXPECT_EQ(e.init.generalService.id, 0x10000);
    EXPECT_EQ(e.init.generalService.tunnel, &e.engine->tunnel);
    EXPECT_EQ(e.init.generalService.host, e.engine);
    // The three built-in sources are permanent; the engine holds its own.
    legs_registration_center* c = e.centre();
    EXPECT_EQ(getVESOResourceArraySize(&c->sources), 3);
    // Each built-in source is found by an address that carries the same word in its first and
    // fourth fields. No reference is given, so the address alone decides, and the identifier's
    // size of 8 bytes comes back through length.
    for (int32_t word : {0x12000000, 0x10000000, 0}) {
        SCOPED_TRACE(word);
        interservice_msgaddr a = {word, -1, -1, word, -1, -1};
        int length = 0;
        EXPECT_NE(getLogEngineDataSource(c, VESO_LOG_NO_REFERENCE, &a, &length), nullptr);
        EXPECT_EQ(length, 8);
    }
    for (int tick = 0; tick < 20; tick++)
        tickLogEngineDataSourceLeases(c);
    EXPECT_EQ(getVESOResourceArraySize(&c->sources), 3);
    const int own = getLogEngineDataSourceReference(e.engine);
    EXPECT_EQ(serverOfVESOId(own), 0x10000);
    interservice_msgaddr self = {0x12000000, -1, -1, 0x12000000, -1, -1};
    int length = 0;
    // One lookup goes by reference without an address, the other by address without a reference;
    // both must end at the same entry.
    EXPECT_EQ(getLogEngineDataSource(c, own, nullptr, &length), getLogEngineDataSource(c, VESO_LOG_NO_REFERENCE, &self, &length));

    // The start returns -1 for want of a registration, yet the general service, the generator and
    // the patient manager all run afterwards. A caller that sees -1 still has to stop the engine.
    captureLog([&] { EXPECT_EQ(startVESOLogEngine(e.engine, nullptr), -1); });
    EXPECT_EQ(e.engine->generalService.running, 1);
    EXPECT_EQ(e.engine->generator.running, 1);
    EXPECT_EQ(e.engine->patientManager.running, 1);
    EXPECT_EQ(e.engine->registrationHandle, -1);
}

TEST(LogEngineRecord, StartUpReportsAnEngineThatCannotRegister)
{
    veso_log_engine* engine = nullptr;
    CapturedLog log = captureLog([&] { engine = startServerLogEngine(nullptr); });
    EXPECT_EQ(engine, nullptr);
    EXPECT_EQ(countOf(log.err + log.out, "Failed to start the log engine"), 1u);
}

TEST(LogEngineRecord, NotificationsAndSubscriptionsRefuseBadArguments)
{
    Engine e(0x10000);
    // Four refusals share one capture: a null engine, an unknown patient, a null variable name and
    // an engine without a core service. Each adds one warning, hence the count of 4 below.
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(notifyVESOLogEngine(nullptr, kPatient, 0, 0, 1), -1);
        EXPECT_EQ(notifyVESOLogEngine(e.engine, kPatient, 0, 0, 1), -1); // no such patient
        veso_logengine_patient rec{};
        int period = 0;
        EXPECT_EQ(addLogEngineCoreServiceSubscription(e.engine, &rec, nullptr, &period), -1);
        EXPECT_EQ(addLogEngineCoreServiceSubscription(e.engine, &rec, "HR", &period), -1); // no core service
    });
    EXPECT_EQ(countOf(log.err, kWarning), 4u);
}

// The patient manager double goes into the core before the engine starts, and the engine is
// stopped and destroyed before the core service it is registered with is finished.
struct LogEngineOnCoreService : ::testing::Test {
    CoreServiceNode cs;
    PatientManagerDouble manager;
    veso_log_engine* engine = nullptr;

    void SetUp() override
    {
        cs.init(true, true);
        manager.installIn(&cs.core);
        engine = startServerLogEngine(&cs.core);
        ASSERT_NE(engine, nullptr);
    }
    void TearDown() override
    {
        EXPECT_EQ(stopVESOLogEngine(engine), 0);
        EXPECT_EQ(destroyVESOLogEngine(engine), 0);
        std::free(engine);
        cs.finish();
    }
    // Waits for the confirmation and consumes it, so that the next frame a test reads from this
    // client is the delivered message.
    void connect(const Client& c)
    {
        captureLog([&] {
            c.request();
            EXPECT_EQ(c.nextSkippingAlive().word(0), DATAXBAR_FC_CONFIRM);
        });
    }
    // Registers the client as a data source and subscribes it to the
    // patient's physiology data.
    void subscribe(int handle)
    {
        interservice_msgaddr a = clientAddress(handle);
        // The first word is the identifier's own size in bytes: three 32-bit words make 12. The
        // source is added first because the subscriber record needs the reference it returns.
        const int32_t ident[3] = {12, 1, handle};
        le_log_subscriber s = {addLogEngineDataSource(&engine->generalService.centre, -1, &a, (void*)ident), a};
        ASSERT_NE(s.reference, VESO_LOG_NO_REFERENCE);
        ASSERT_EQ(addLogEngineLogSubscription(&engine->generalService.centre, &s, kPatient, VESO_LOG_SUBPROTOCOL_DATA),
                  0);
    }
    // Sends one physiology message with the single sample 72.5 in the engine's own name. The
    // argument only points to the samples, so the array is deleted after the call. The result is 0
    // when no subscriber had to be dropped.
    int generate()
    {
        varray samples;
        initVESOArray(&samples, 4, 0, sizeof(log_patdata_sample));
        log_patdata_sample sample = {72.5f, 0};
        samples.add(&samples, -1, &sample);
        log_msg_temp core{};
        core.refs = {kPatient, 0x7FFFFFFF};
        log_patdata_arg arg = {&core, 0, &samples};
        le_log_subscriber self = {getLogEngineDataSourceReference(engine), {}};
        const int result = generateLogMessage(&engine->generator, &self, 0x1000001, &arg);
        deleteVESOArray(&samples);
        return result;
    }
    bool hasSource(int handle)
    {
        interservice_msgaddr a = clientAddress(handle);
        int length = 0;
        return getLogEngineDataSource(&engine->generalService.centre, VESO_LOG_NO_REFERENCE, &a, &length) != nullptr;
    }
};

TEST_F(LogEngineOnCoreService, RegistersAsEngine0x12WithOneHandleInBothPlaces)
{
    // The engine type 0x12 stands in the top byte of the handle: 0x12 shifted left by 24 bits is
    // 0x12000000.
    EXPECT_EQ(engine->registrationHandle, 0x12000000);
    EXPECT_EQ(getLEGSGPHandle(&engine->generalService), engine->registrationHandle);
    EXPECT_EQ(getLogEngineID(engine), 1 << 16);
    EXPECT_EQ(engine->generalService.id, 1 << 16);
    veso_eng_gateway* gateway = getCoreServiceGateway(&cs.core, engine->registrationHandle);
    ASSERT_NE(gateway, nullptr);
    EXPECT_EQ(getCoreServiceGatewayProtocol(gateway), 9);
    EXPECT_STREQ(gateway->info.name, "Log Engine");
    // A missing message is an error, but a valid one that nobody subscribed to is not, even under
    // a sub-protocol number such as 0x7F.
    EXPECT_EQ(sendLogMessages(&engine->generalService, kPatient, VESO_LOG_SUBPROTOCOL_DATA,
                              nullptr, 0), -1);
    char byte = 0;
    vesocompathtxrxarg one = {nullptr, &byte, 1};
    EXPECT_EQ(sendLogMessages(&engine->generalService, kPatient, VESO_LOG_SUBPROTOCOL_DATA, &one, 0), 0); // nobody
    EXPECT_EQ(sendLogMessages(&engine->generalService, kPatient, 0x7F, &one, 0), 0);
}

TEST_F(LogEngineOnCoreService, DeliveryReachesSubscribersAndDropsOneThatHasGone)
{
    Client first(cs.clientPort), second(cs.clientPort);
    connect(first);
    connect(second);
    ASSERT_NE(cs.agent(1), nullptr);
    subscribe(0x03000000);
    subscribe(0x03000001);

    EXPECT_EQ(generate(), 0);
    for (const Client* c : {&first, &second}) {
        Frame f = c->nextSkippingAlive();
        ASSERT_EQ(f.type, DATAXBAR_FRAME_DATA);
        ASSERT_GE(f.payload.size(), 12u);
        EXPECT_EQ(f.payload[0], 9);
        EXPECT_EQ(f.payload[1], VESO_LOG_SUBPROTOCOL_DATA);
        // The word at offset 4 is the length of the whole message, header included.
        EXPECT_EQ(bigWord(f.payload, 4), (int32_t)f.payload.size()); // network byte order
        float value;
        // A sample takes 8 bytes with its value first, so the value of the only sample starts 8
        // bytes before the end.
        const int32_t bits = bigWord(f.payload, f.payload.size() - 8);
        std::memcpy(&value, &bits, 4);
        EXPECT_EQ(value, 72.5f);
    }

    // The second client goes; its agent with it.
    xbarDeclineCSAppService(cs.provider(), nullptr, 1, -1);
    ASSERT_EQ(cs.agent(1), nullptr);
    // This delivery finds the second client gone and removes both its source and its subscription,
    // while the first client still receives the message. The next delivery has nobody to drop and
    // returns 0 again.
    EXPECT_NE(generate(), -1); // the removals' result
    EXPECT_FALSE(hasSource(0x03000001));
    EXPECT_TRUE(hasSource(0x03000000));
    vsarray* left = getLogEngineLogSubscription(&engine->generalService.centre, kPatient, VESO_LOG_SUBPROTOCOL_DATA);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(getVSortedArraySize(left), 1);
    EXPECT_EQ(first.nextSkippingAlive().type, DATAXBAR_FRAME_DATA);

    EXPECT_EQ(generate(), 0);
    EXPECT_EQ(first.nextSkippingAlive().type, DATAXBAR_FRAME_DATA);
}

TEST_F(LogEngineOnCoreService, ThePatientListGivesEachPatientsProfileAndARefreshReplacesEntries)
{
    legs_patlist_elem none{};
    none.key1 = serverOfVESOId(kPatient);
    none.key2 = kPatient;
    CapturedLog log = captureLog([&] { EXPECT_EQ(removeLogEnginePatientInfo(nullptr, &none), -1); });
    EXPECT_EQ(countOf(log.err, kWarning), 1u);
    // 0x7FFFFFFF is the answer for a patient without an entry; the last check gets it for an
    // invalid id too.
    EXPECT_EQ(getLEGSPatientProfileReference(&engine->generalService, kPatient), 0x7FFFFFFF);

    manager.patients = {kPatient};
    cdgs_patlist_elem p{};
    p.patientId = kPatient;
    p.templateId = 0x00010005;
    std::strcpy(p.name, "Adam");
    ASSERT_EQ(PatientManagerDouble::listPatient(getCoreServiceDataGeneralService(&cs.core), p), 0);
    EXPECT_EQ(refreshLogEnginePatientInfo(&engine->generalService), 1);
    EXPECT_EQ(refreshLogEnginePatientInfo(&engine->generalService), 1); // replaced, not doubled
    EXPECT_EQ(getVSortedArraySize(&engine->generalService.patients), 1);
    EXPECT_EQ(getLEGSPatientProfileReference(&engine->generalService, kPatient), 0x00010005);
    legs_patlist_elem* entry = getLogEnginePatientInfo(&engine->generalService, kPatient);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->name, "Adam");
    EXPECT_EQ(getLEGSPatientProfileReference(&engine->generalService, 0x7FFFFFFF), 0x7FFFFFFF);
}

// A host-order message {protocol, sub-protocol, 0x7FFF, total, 0, 0x7F,
// command} with a 4-byte payload, as the engine's actions leave a reply.
int hostMessage(char* buffer, uint8_t protocol, uint8_t subProtocol, int16_t command)
{
    const int16_t none = 0x7FFF;
    const int32_t total = 16;
    buffer[0] = (char)protocol;
    buffer[1] = (char)subProtocol;
    // The fields are copied with memcpy because a char buffer promises no alignment for wider
    // types. The total of 16 is the 12-byte header plus the 4-byte payload.
    std::memcpy(buffer + 2, &none, 2);
    std::memcpy(buffer + 4, &total, 4);
    buffer[8] = 0;
    buffer[9] = 0x7F;
    std::memcpy(buffer + 10, &command, 2);
    std::memset(buffer + 12, 7, 4);
    return total;
}

TEST_F(LogEngineOnCoreService, AMessageSentToTheCoreServiceReachesTheClientItIsAddressedTo)
{
    Client c(cs.clientPort);
    connect(c);
    std::vector<char> buffer(VESO_PROTOCOL_MESSAGE_BUFFER);
    proto_msg_txrxarg msg{};
    msg.buffer = buffer.data();
    msg.length = hostMessage(buffer.data(), 9, VESO_LOG_SUBPROTOCOL_CTRL, 0x103);
    // The second field names the receiving client; the first is the engine's own handle.
    msg.address = {0x12000000, 0x03000000, -1, -1, -1, -1};

    // Without a handle the send is refused. The same message is sent again below and arrives with
    // a total of 16, so a refusal must leave its bytes in host order; swapping them twice would
    // spoil the header.
    setLEGSGPHandle(&engine->generalService, -1);
    EXPECT_EQ(sendLogEngineCoreServiceData(&engine->generalService, &msg, 0), -1); // no registration
    setLEGSGPHandle(&engine->generalService, engine->registrationHandle);
    EXPECT_GT(sendLogEngineCoreServiceData(&engine->generalService, &msg, 0), 16);
    Frame f = c.nextSkippingAlive();
    ASSERT_EQ(f.type, DATAXBAR_FRAME_DATA);
    ASSERT_EQ(f.payload.size(), 16u);
    EXPECT_EQ(f.payload[0], 9);
    EXPECT_EQ(f.payload[1], VESO_LOG_SUBPROTOCOL_CTRL);
    EXPECT_EQ(bigWord(f.payload, 4), 16);
    // The command arrives high byte first: 01 03 reads as 0x103.
    EXPECT_EQ((uint8_t)f.payload[10] << 8 | (uint8_t)f.payload[11], 0x103);

    captureLog([&] {
        proto_msg_txrxarg empty{};
        EXPECT_EQ(sendLogEngineCoreServiceData(&engine->generalService, &empty, 0), -1);
    });
}

} // namespace
