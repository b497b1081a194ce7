// The log generator: which codes produce messages (a table of cases), the
// host-order copy and the network-order delivery, the identification
// bounds, the bounded queue of copies, and the thread's round, pause and
// stop. The owning engine is a small host over a real registration centre.
#include "VESOLogGenerator.h"
#include "VESOLogPatientMessages.h"
#include "VESOLogSimeMessages.h"

#include "CaptureLog.h"
#include "VESOLogEngineRelaxed.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace com_zir::logengine;

namespace {

// Feeds event codes to the log generator and checks what it returns, delivers and queues. Host
// takes the engine's place: through three callbacks the generator asks it for the subscriber's
// identification and the patient's clock, and hands it the finished message, which Host records.
// Each message goes two ways: the network-order build to the delivery callback, whose result the
// call returns, and a host-order copy into a bounded queue that the generator's thread empties in
// rounds. Most tests leave that thread unstarted, so the queue's count is exact.
constexpr int kNone = 0x7FFFFFFF;
// The only patient whose clock the host knows; a message for another patient fails at the time
// stamp.
constexpr int kPatient = 0x00010001;

// Passed to the generator as its engine by a pointer cast. This works only as long as the
// generator hands the pointer back to the callbacks and never reads it as a real engine.
struct Host {
    legs_registration_center centre = {};
    int ownReference = kNone;
    float patientTime = 12.0f;
    float systemTime = 3.5f;
    // The generator returns this value for a delivered message. A value such as 5 therefore tells
    // a delivery from a message held back (0) or refused (-1); with the default of 0 a test must
    // look at the recorded messages as well.
    int deliverResult = 0;
    std::mutex mutex; // guards what the host records
    std::vector<std::vector<char>> delivered;
    std::vector<int> deliveredModes;

    static Host* of(veso_log_engine* e) { return reinterpret_cast<Host*>(e); }
    veso_log_engine* engine() { return reinterpret_cast<veso_log_engine*>(this); }

    // Copies at most capacity bytes but returns the full length, so the caller can tell that an
    // identification was cut short; 0 means no such source. The centre's lock covers both the
    // lookup and the copy, because the pointer found leads into the centre's own storage.
    static int identification(veso_log_engine* e, le_log_subscriber* s, char* buffer, int capacity)
    {
        Host* h = of(e);
        lockLogEngineRegistrationCenter(&h->centre);
        int length = 0;
        const void* stored = getLogEngineDataSource(&h->centre, s->reference, &s->address, &length);
        if (stored != nullptr)
            std::memcpy(buffer, stored, (size_t)std::min(length, capacity));
        unlockLogEngineRegistrationCenter(&h->centre);
        return stored == nullptr ? 0 : length;
    }
    static int patientTimeOf(veso_log_engine* e, int patient, log_msg_timestamp* stamp)
    {
        Host* h = of(e);
        if (patient != kPatient)
            return -1;
        stamp->patientTime = h->patientTime;
        stamp->systemTime = h->systemTime;
        return 0;
    }
    // Runs on the thread that generates the message, so with two producers it can be entered twice
    // at once; the mutex keeps the two records intact and in step with each other.
    static int deliver(veso_log_engine* e, int, uint8_t, vesocompathtxrxarg* m, int mode)
    {
        Host* h = of(e);
        std::lock_guard<std::mutex> g(h->mutex);
        h->delivered.emplace_back(m->buffer, m->buffer + m->length);
        h->deliveredModes.push_back(mode);
        return h->deliverResult;
    }
};

// The order must match the fields of le_loggen_host: identification, patient time, delivery.
const le_loggen_host kHostOps = {Host::identification, Host::patientTimeOf, Host::deliver};

class Generator : public testing::Test {
protected:
    Host host;
    le_log_gen gen = {};
    // SetUp fills in the reference; the address stays zero, so the host finds this source by its
    // reference alone.
    le_log_subscriber self = {kNone, {}};

    void SetUp() override
    {
        ASSERT_EQ(initVESOLogEngineRegistrationCenter(&host.centre, 0x12000000), 0);
        interservice_msgaddr a = {0x12000000, -1, -1, 0x12000000, -1, -1};
        // The smallest identification: a length of 8 bytes, counting itself, and the kind 9.
        int32_t ident[2] = {8, 9};
        host.ownReference = addLogEngineDataSource(&host.centre, kNone, &a, ident);
        self.reference = host.ownReference;
        ASSERT_EQ(initVESOLogGenerator(&gen, host.engine(), &kHostOps), 0);
    }
    void TearDown() override
    {
        // The generator goes first, because its identification callback reads the centre destroyed
        // on the next line.
        EXPECT_EQ(destroyVESOLogGenerator(&gen), 0);
        destroyVESOLogEngineRegistrationCenter(&host.centre);
    }
    // Read through leLoad because the generator's thread may be changing the count at the same
    // time.
    int queued() { return leLoad(gen.queued); }
    int patientOp(int code, log_msg_temp* core, uint32_t value = 1)
    {
        log_patops_arg arg = {core, value};
        return generateLogMessage(&gen, &self, code, &arg);
    }
};

// Each message needs a fresh record, because the generator writes the code and the time stamp into
// it. With no identification set, the generator asks the host for one.
log_msg_temp freshCore(int first = kPatient, int second = 77)
{
    log_msg_temp core = {};
    core.refs = {first, second};
    return core;
}

TEST_F(Generator, WhichCodesProduceAMessage)
{
    // The top byte of a code selects the sub-protocol and the low 16 bits the command, so
    // 0x02AB0002 gives the same result as 0x02000002. In the results, 5 is a delivery, 0 a message
    // left out without error and -1 a refusal. The sub-protocol also decides which reference names
    // the patient: the first for 0x02, the second for 0x10.
    struct Case {
        const char* what;
        int code;
        float patientTime;
        int first, second;
        int result;
        bool sent;
    } cases[] = {
        {"data command 5 has no row", 0x01000005, 12.0f, kPatient, 0, 0, false},
        {"control is never generated", 0x60000001, 12.0f, kPatient, 0, -1, false},
        {"patient command 14 has no row", 0x0200000E, 12.0f, kPatient, 0, 0, false},
        {"an unknown sub-protocol", 0x05000001, 12.0f, kPatient, 0, -1, false},
        {"start at patient time 0", 0x02000002, 0.0f, kPatient, 0, 5, true},
        {"open at patient time 0 is held back", 0x02000001, 0.0f, kPatient, 0, 0, false},
        {"override at patient time 0 is held back", 0x02000010, 0.0f, kPatient, 0, 0, false},
        {"open once the clock runs", 0x02000001, 12.0f, kPatient, 0, 5, true},
        {"both references none", 0x02000002, 12.0f, kNone, kNone, -1, false},
        {"a patient the host does not know", 0x02000002, 12.0f, 0x00010009, 0, -1, false},
        {"a simulator event names its patient second", 0x1000001B, 12.0f, 0x10000000, kPatient, 5, true},
        {"a simulator event without a patient", 0x1000001B, 12.0f, kPatient, kNone, -1, false},
        {"bits 16 to 23 are not read", 0x02AB0002, 12.0f, kPatient, 0, 5, true},
        {"a negative code", (int)0x82000002, 12.0f, kPatient, 0, -1, false},
    };
    host.deliverResult = 5;
    for (const Case& c : cases) {
        host.patientTime = c.patientTime;
        // Deliveries and copies pile up over the cases, so each case is judged by the difference
        // it makes.
        size_t before = host.delivered.size();
        int queuedBefore = queued();
        log_msg_temp core = freshCore(c.first, c.second);
        log_sime_uldetect_arg arg = {&core, 1}; // the same layout as the patient operations' argument
        EXPECT_EQ(generateLogMessage(&gen, &self, c.code, &arg), c.result) << c.what;
        EXPECT_EQ(host.delivered.size() - before, c.sent ? 1u : 0u) << c.what;
        // The two ways must agree: a message that is not delivered must not leave a copy in the
        // queue either.
        EXPECT_EQ(queued() - queuedBefore, c.sent ? 1 : 0) << c.what;
    }
}

TEST_F(Generator, SetIsHeldBackOnlyAtPatientTimeZero)
{
    log_patset_entry entry = {0x42C80000u, "HRPM"};
    varray entries;
    ASSERT_EQ(initVESOArray(&entries, 2, 2, sizeof entry), 0);
    addToVArray(&entries, -1, &entry);
    host.patientTime = 0.0f;
    log_msg_temp core = freshCore();
    log_patset_arg arg = {&core, &entries};
    EXPECT_EQ(generateLogMessage(&gen, &self, 0x0200000F, &arg), 0);
    // The result of 0 proves nothing here, since the host's delivery would return 0 too; the empty
    // record shows that the message was held back.
    EXPECT_TRUE(host.delivered.empty());
    host.patientTime = 12.0f;
    host.deliverResult = 3;
    // The record is reset in place, so the pointer to it in arg stays valid.
    core = freshCore();
    EXPECT_EQ(generateLogMessage(&gen, &self, 0x0200000F, &arg), 3);
    EXPECT_EQ(host.delivered.size(), 1u);
    deleteVArray(&entries);
}

TEST_F(Generator, NoSourceForTheSubscriberSendsNothing)
{
    // Neither the reference nor the address is known to the centre, so the host reports a length
    // of 0. The generator treats that as nothing to send, not as an error.
    le_log_subscriber stranger = {kNone, {0x01000005, 1, 1, 0x12000000, 1, 1}};
    log_msg_temp core = freshCore();
    log_patops_arg arg = {&core, 1};
    EXPECT_EQ(generateLogMessage(&gen, &stranger, 0x02000002, &arg), 0);
    EXPECT_EQ(queued(), 0);
    EXPECT_TRUE(host.delivered.empty());
}

// The delivered message is the network-order build and the queued copy the
// host-order build of the same core record, identification and stamp.
TEST_F(Generator, BuildsAHostCopyAndANetworkDelivery)
{
    log_msg_temp core = freshCore();
    // The four bytes of the value all differ, so a wrong byte order cannot go unnoticed.
    ASSERT_EQ(patientOp(0x02000006, &core, 0x01020304), 0);
    ASSERT_EQ(host.delivered.size(), 1u);
    EXPECT_EQ(host.deliveredModes[0], 0);
    // The generator leaves the code and the stamp in the caller's record, which is what lets the
    // test rebuild the same message below.
    EXPECT_EQ(core.code, 0x02000006);
    EXPECT_EQ(core.timestamp.patientTime, 12.0f);
    EXPECT_EQ(core.timestamp.systemTime, 3.5f);
    EXPECT_GE(core.timestamp.year, 2024);
    EXPECT_GE(core.timestamp.month, 1);
    EXPECT_LE(core.timestamp.month, 12);

    const int32_t ident[2] = {8, 9};
    log_msg_temp expected = core;
    // The host supplied the identification during the call, so the rebuild is given the same 8
    // bytes explicitly.
    expected.ident = (const char*)ident;
    log_patops_arg arg = {&expected, 0x01020304};
    char network[VESO_LOGGEN_BUFFER_SIZE];
    char local[VESO_LOGGEN_BUFFER_SIZE];
    // Mode 0 builds in network order and mode 4, below, in host order. The size goes in as the
    // buffer's capacity and comes back as the length of the message.
    int mode = 0, size = sizeof network;
    ASSERT_GT(m_g_log_pat_reset(&gen.agent, &mode, &arg, network, &size), 0);
    EXPECT_EQ(std::vector<char>(network, network + size), host.delivered[0]);
    int localMode = 4, localSize = sizeof local;
    ASSERT_GT(m_g_log_pat_reset(&gen.agent, &localMode, &arg, local, &localSize), 0);
    ASSERT_NE(std::memcmp(network, local, (size_t)size), 0) << "the two byte orders differ";

    char taken[VESO_LOGGEN_BUFFER_SIZE];
    vesocompathtxrxarg copy = {nullptr, taken, sizeof taken};
    // Despite its name, send on side 0 takes the queued copy out into the buffer given and returns
    // its length.
    ASSERT_EQ(gen.tunnel.send(&gen.tunnel, 0, &copy), localSize);
    EXPECT_EQ(std::memcmp(taken, local, (size_t)localSize), 0);
}

TEST_F(Generator, IdentificationLengthBounds)
{
    host.deliverResult = 5;
    // The longest fitting identification is 10004 - 40 - 8 = 9956 bytes; with 40 more bytes and a
    // payload of 8 the message is exactly 10004 long, and one byte more fails. The warnings column
    // separates two refusals: 10004 and -8 are rejected as arguments, with a warning, while 9957
    // and 10003 pass that check and fail silently when the message is built.
    struct Case {
        int length;
        int result;
        size_t warnings;
    } cases[] = {
        {10004 - 40 - 8, 5, 0}, // the longest whose message (payload {1; value}) still fits
        {10004 - 40 - 7, -1, 0},
        {10003, -1, 0},         // accepted, but no message of it fits the buffer
        {10004, -1, 1},
        {-8, -1, 1},
    };
    for (const Case& c : cases) {
        // At least 8 bytes, because the length word must fit and a negative length cannot size the
        // vector.
        std::vector<char> ident((size_t)std::max(c.length, 8), 0);
        std::memcpy(ident.data(), &c.length, 4);
        log_msg_temp core = freshCore();
        // An identification already set in the record is used in place of the host's; otherwise
        // these lengths would have no effect.
        core.ident = ident.data();
        int result = 0;
        CapturedLog log = captureLog([&] { result = patientOp(0x02000002, &core); });
        EXPECT_EQ(result, c.result) << c.length;
        EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), c.warnings) << c.length << log.err;
    }
}

TEST_F(Generator, RefusedArguments)
{
    log_msg_temp core = freshCore();
    log_patops_arg arg = {&core, 1};
    log_patops_arg empty = {nullptr, 1};
    // Zeroed but never initialised, so it has no host callbacks; the generator must refuse it
    // before calling through them.
    le_log_gen bare = {};
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(generateLogMessage(nullptr, &self, 0x02000002, &arg), -1);
        EXPECT_EQ(generateLogMessage(&gen, nullptr, 0x02000002, &arg), -1);
        EXPECT_EQ(generateLogMessage(&gen, &self, 0x02000002, nullptr), -1);
        EXPECT_EQ(generateLogMessage(&gen, &self, 0x02000002, &empty), -1);
        EXPECT_EQ(generateLogMessage(&bare, &self, 0x02000002, &arg), -1);
        EXPECT_EQ(initVESOLogGenerator(nullptr, host.engine(), &kHostOps), -1);
        EXPECT_EQ(stopVESOLogGenerator(nullptr), -1);
    });
    // One warning for each of the seven calls above.
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 7u);
    // Stop announces itself before it checks its argument, so the line appears even for a null
    // generator.
    EXPECT_EQ(countOf(log.out, "Stopping the log generator..."), 1u);
    // The patient is the first reference for 0x70 and the second for 0x10; control, 0x60, has
    // none, and neither does a null pair of references.
    EXPECT_EQ(getLogMessageCorePatientReference(0x70, 1, &core.refs), kPatient);
    EXPECT_EQ(getLogMessageCorePatientReference(0x10, 1, &core.refs), 77);
    EXPECT_EQ(getLogMessageCorePatientReference(0x60, 1, &core.refs), kNone);
    EXPECT_EQ(getLogMessageCorePatientReference(0x01, 1, nullptr), kNone);
}

// Without its thread the generator still delivers every message; the queue
// of host-order copies stops at 1024.
TEST_F(Generator, TheQueueOfCopiesIsBounded)
{
    host.deliverResult = 1;
    // 1124 messages against a queue of 1024: the last 100 copies are dropped, yet those messages
    // are still delivered and return the host's result as before.
    for (int i = 0; i < VESO_LOGGEN_ROUND + 100; i++) {
        log_msg_temp core = freshCore();
        ASSERT_EQ(patientOp(0x02000003, &core), 1) << i;
    }
    EXPECT_EQ(host.delivered.size(), (size_t)VESO_LOGGEN_ROUND + 100);
    EXPECT_EQ(queued(), VESO_LOGGEN_ROUND);
    // The generator's own counter and the tunnel's real queue length must agree at the bound too.
    EXPECT_EQ(gen.tunnel.queue0.count, VESO_LOGGEN_ROUND);
}

// Polls every 2 ms until the condition holds or the limit has passed. The condition runs on the
// calling thread while the generator's thread works, so it may read only what is shared with
// proper synchronisation, as queued() does.
template <typename F> bool waitFor(F condition, std::chrono::milliseconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A round takes 1024 copies; the next waits for the pause, which a stop
// cuts short.
TEST_F(Generator, ARoundThenAPauseThatAStopEnds)
{
    // In milliseconds, so 10 minutes: far longer than the test, which means that only a stop can
    // end the pause. It is set before the thread starts.
    gen.interval = 600000;
    // Exactly one round is queued before the thread starts, so the queue runs empty just as the
    // round is used up.
    for (int i = 0; i < VESO_LOGGEN_ROUND; i++) {
        log_msg_temp core = freshCore();
        ASSERT_EQ(patientOp(0x02000004, &core), 0);
    }
    EXPECT_EQ(stopVESOLogGenerator(&gen), 0) << "not running";
    ASSERT_EQ(startVESOLogGenerator(&gen, nullptr), 0);
    EXPECT_EQ(startVESOLogGenerator(&gen, nullptr), 0) << "running already";
    ASSERT_TRUE(waitFor([&] { return queued() == 0; }, std::chrono::seconds(20)));
    log_msg_temp core = freshCore();
    ASSERT_EQ(patientOp(0x02000004, &core), 0);
    // Time enough for a thread that was not pausing to take the new copy.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(queued(), 1) << "the round is over; the thread pauses";
    auto before = std::chrono::steady_clock::now();
    CapturedLog log = captureLog([&] { EXPECT_EQ(stopVESOLogGenerator(&gen), 0); });
    // The bound is generous for slow machines and still far below the 10 minutes that an unbroken
    // pause would take.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(60)) << "the pause is 10 minutes";
    EXPECT_EQ(countOf(log.out, "Log generator stopped"), 1u);
    // Stopping does not drain the queue; the copy that arrived during the pause is still there.
    EXPECT_EQ(queued(), 1);
}

// Two producers and the draining thread share the generator; run under
// ThreadSanitizer this shows they do so without races.
TEST_F(Generator, ProducersAndTheThreadShareTheGenerator)
{
    // A pause of 1 ms makes the thread go through many rounds while the producers are running.
    gen.interval = 1;
    ASSERT_EQ(startVESOLogGenerator(&gen, nullptr), 0);
    auto produce = [&](int code) {
        for (int i = 0; i < 600; i++) {
            // The record and the argument belong to one call, so the producers share only the
            // generator, the subscriber and the host.
            log_msg_temp core = freshCore();
            log_patops_arg arg = {&core, (uint32_t)i};
            EXPECT_EQ(generateLogMessage(&gen, &self, code, &arg), 0);
        }
    };
    std::thread a(produce, 0x02000003);
    std::thread b(produce, 0x02000004);
    a.join();
    b.join();
    // The producers may outrun the thread, but copies beyond the bound are dropped and not queued.
    EXPECT_LE(queued(), VESO_LOGGEN_ROUND);
    ASSERT_TRUE(waitFor([&] { return queued() == 0; }, std::chrono::seconds(20)));
    EXPECT_EQ(stopVESOLogGenerator(&gen), 0);
    // 2 × 600 messages, whatever happened to their copies. Deliveries are made on the producers'
    // threads, which have been joined, so the record can be read without the mutex.
    EXPECT_EQ(host.delivered.size(), 1200u);
}

} // namespace
