// Patient events through a core service with the real manager, its event
// distribution centre (whose receive operation counts here) and two test
// engines registered as the simulation and the log engine: which of the
// three destinations each event reaches, by code and source attribute,
// with and without a log engine.
#include "ManagerFixture.h"
#include "TestEngine.h"
#include "VESOAppEventMessages.h"
#include "VESOCoreDataManagerOperations.h"
#include "VESOCoreService.h"
#include "VESOCoreServiceActions.h"
#include "VESOCoreServiceChainActions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>
#include <string>
#include <utility>
#include <chrono>
#include <thread>

namespace {

using namespace coreservicetest;
using cdm_test::kCoreServiceId;

// The tests set this to zero before the call they examine and read it straight after. No waiting
// is needed, because the centre runs on the thread that sends the event.
std::atomic<int> centerCalls{0};
// Holds ids[0] of the last target. It changes only when the centre is called, so a test must check
// the call count before it trusts this value.
std::atomic<int> centerPatient{0};
Message centerLast; // written and read on the test's own thread
// Stands in as the centre's receive operation. It copies the whole message, header included, so
// the tests can take it apart after the send has returned. The source is expected to be null and
// the second and third target ids to be 0x7FFFFFFF, which means a patient event is addressed by
// its first id alone. The minimum of 12 bytes is the header that payloadWord and centerCode rely
// on.
int countCenter(veso_cs_evt_center*, cs_action_src* source, cs_target_idinfo* target, proto_msg_txrxarg* message)
{
    EXPECT_EQ(source, nullptr);
    EXPECT_EQ(target->ids[1], 0x7FFFFFFF);
    EXPECT_EQ(target->ids[2], 0x7FFFFFFF);
    EXPECT_GE(message->length, 12);
    centerPatient = target->ids[0];
    centerLast.assign(message->buffer, message->buffer + message->length);
    centerCalls++;
    return 0;
}

// Each test gets a new core service with the counting centre and the simulation engine registered.
// The log engine is started but not registered, so a test that wants it in the path registers
// logRecord itself.
struct PatientEvents : ::testing::Test {
    veso_core_service core{};
    TestEngine sim, log;
    EngineRecord simRecord{0x10, 4, 3, &sim.tunnel, {1}, "Simulation Engine"};
    EngineRecord logRecord{0x12, 9, 0x7F, &log.tunnel, {1, 3, 4}, "Log Engine"};

    void SetUp() override
    {
        cdm_test::setUpModelEngine();
        cdm_test::initCoreServiceWithManager(&core, false);
        // The receive operation is handed over here, so every patient event the centre accepts in
        // these tests ends in countCenter.
        cs_evtcenter_initarg center = {0, 0, countCenter, &core};
        ASSERT_EQ(addCoreServiceEventDistributionCenter(&core, &center), 0);
        // The server id is set before an engine registers, since the tests look up the simulator
        // entry made at registration under kCoreServiceId.
        ASSERT_EQ(setCDGSXBarID(getCoreServiceDataGeneralService(&core), kCoreServiceId), 0);
        ASSERT_NE(engineRegisterWithCoreService(&core, &simRecord.arg), -1);
        sim.start();
        log.start();
        // The counter is a global and outlives a test, so counts from an earlier test or from the
        // set-up are dropped here.
        centerCalls = 0;
    }
    void TearDown() override
    {
        // The results of both calls are ignored on purpose: the log engine may never have been
        // registered, and a test may already have unregistered either record. Only the destruction
        // of the service must succeed.
        engineUnRegisterWithCoreService(&core, &simRecord.arg);
        engineUnRegisterWithCoreService(&core, &logRecord.arg);
        EXPECT_EQ(destroyVESOCoreService(&core), 0);
    }
    veso_core_general_service* directory() { return getCoreServiceDataGeneralService(&core); }
};

// Runs each case against running totals: note the engines' counts, send the event, send a marker
// that both engines should hear, then compare the growth. The centre needs no marker because its
// call has finished when the send returns.
TEST_F(PatientEvents, EachEventReachesTheDestinationsItsCodeAndSourceAllow)
{
    app_evt_op_pat_arg started = {kCoreServiceId, nullptr, 1};
    varray values{};
    ASSERT_EQ(initVESOArray(&values, 2, 2, sizeof(app_evt_set_entry)), 0);
    app_evt_set_entry hr = {72.0f, "HR"};
    values.add(&values, -1, &hr);
    app_upt_pat_arg set = {kCoreServiceId, 0, &values};
    varray none{};
    // Initialised but left without entries, so the refusal of a set event comes from the missing
    // values and not from a bad array.
    ASSERT_EQ(initVESOArray(&none, 2, 2, sizeof(app_evt_set_entry)), 0);
    app_upt_pat_arg setNothing = {kCoreServiceId, 0, &none};
    app_evt_attach_sim_arg attached = {kCoreServiceId | 9, "mannequin", kCoreServiceId, 1, 1};

    // The last three flags are the destinations expected to hear the event, while withLog says
    // whether the log engine is registered during the case. A result of 0 does not imply a
    // delivery: a suppressed event and a load both succeed and reach nobody.
    struct Case {
        const char* what;
        int code;
        void* argument;
        cs_action_src_attr attribute;
        bool withLog;
        int result;
        bool center, log, sim;
    };
    const Case cases[] = {
        {"start reaches all three", VESO_APP_EVT_START_PATIENT, &started, 0, true, 0, true, true, true},
        {"set skips the simulation engine", VESO_APP_EVT_SET_PATIENT, &set, 0, true, 0, true, true, false},
        {"first row of the table", VESO_APP_EVT_SAVE_PATIENT, &started, 0, true, 0, true, true, false},
        {"last row of the table", VESO_APP_EVT_ATTACHDETACH_SIMULATOR, &attached, 0, true, 0, true, true, true},
        {"no event at all", VESO_APP_EVT_START_PATIENT, &started, CDGS_EVT_NONE, true, 0, false, false, false},
        {"not to the centre", VESO_APP_EVT_START_PATIENT, &started, CDGS_EVT_NO_CENTER, true, 0, false, true, true},
        {"not to the log", VESO_APP_EVT_START_PATIENT, &started, CDGS_EVT_NO_LOG, true, 0, true, false, true},
        {"unknown code", VESO_APP_EVT_BUFVARS_PATIENT, &started, 0, true, -1, false, false, false},
        {"empty set list", VESO_APP_EVT_SET_PATIENT, &setNothing, 0, true, -1, false, false, false},
        {"load builds no message", VESO_APP_EVT_LOAD_PATIENT, &started, 0, true, 0, false, false, false},
        {"without a log engine the others still hear", VESO_APP_EVT_START_PATIENT, &started, 0, false, 0, true,
         false, true},
    };
    bool logRegistered = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Registration changes only when a case asks for the other state. With the present order
        // that happens twice, at the first case and at the last, so a new case without the log
        // engine is best put at the end.
        if (c.withLog != logRegistered) {
            if (c.withLog)
                ASSERT_NE(engineRegisterWithCoreService(&core, &logRecord.arg), -1);
            else
                ASSERT_EQ(engineUnRegisterWithCoreService(&core, &logRecord.arg), 0);
            logRegistered = c.withLog;
        }
        // The engines' counts keep growing over the cases, so each case is judged by its
        // difference from these two values.
        const size_t simBefore = sim.count(), logBefore = log.count();
        centerCalls = 0;
        // A new source for each case, because the send writes its own mark into the attribute word
        // and would carry it into the next case.
        cs_action_src source{};
        source.attribute = c.attribute;
        EXPECT_EQ(cdgsSendPatientEvent(directory(), &source, kCoreServiceId, c.code, c.argument), c.result);
        EXPECT_EQ(centerCalls.load(), c.center ? 1 : 0) << "the centre is called on the caller's thread";
        if (c.center) {
            EXPECT_EQ(centerPatient.load(), kCoreServiceId);
        }
        // A marker behind it through the same tunnels: once it is there,
        // whatever the event sent is there too.
        cs_action_src marker{};
        // The marker skips the centre, so centerLast and centerPatient still describe the event
        // under test. A start event serves because both engines hear it.
        marker.attribute = CDGS_EVT_NO_CENTER;
        ASSERT_EQ(cdgsSendPatientEvent(directory(), &marker, kCoreServiceId, VESO_APP_EVT_START_PATIENT, &started), 0);
        // One more than the event itself adds, for the marker. In the set case, with the log
        // engine registered, the simulation count must grow by 0 + 1 and the log count by 1 + 1.
        // In the last case the log count must grow by 0 + 0, as the marker does not reach an
        // unregistered engine either.
        const size_t simWant = simBefore + (c.sim ? 1 : 0) + 1;
        const size_t logWant = logBefore + (c.log ? 1 : 0) + (logRegistered ? 1 : 0);
        EXPECT_TRUE(sim.waitFor(simWant));
        EXPECT_TRUE(log.waitFor(logWant));
        EXPECT_EQ(sim.count(), simWant);
        EXPECT_EQ(log.count(), logWant);
        // True for a code whose second byte is anything but 1, which is wider than the name says:
        // 0x0105 gives 0x0100 and so false, while 0x0023 gives 0 and 0x0205 gives 0x0200, both
        // true.
        const bool belowHundred = (c.code & 0xFF00) != 0x100;
        // Refused events, suppressed events and loads send no message, so the mark in the
        // attribute word is not examined for them.
        if (c.result == 0 && !(c.attribute & CDGS_EVT_NONE) && c.code != VESO_APP_EVT_LOAD_PATIENT) {
            EXPECT_EQ((source.attribute & CDGS_EVT_NO_SIMULATION) != 0, belowHundred)
                << "the caller's attribute word marks events the simulation engine does not hear";
        }
    }
    EXPECT_EQ(deleteVESOArray(&values), 0);
    EXPECT_EQ(deleteVESOArray(&none), 0);
}

// Tries each missing part in turn with the others valid, so that a refusal can only come from the
// part left out. The centre must not have been called for any of them.
TEST_F(PatientEvents, RefusesWhatItCannotAddress)
{
    app_evt_op_pat_arg started = {kCoreServiceId, nullptr, 1};
    cs_action_src source{};
    EXPECT_EQ(cdgsSendPatientEvent(nullptr, &source, kCoreServiceId, VESO_APP_EVT_START_PATIENT, &started), -1);
    EXPECT_EQ(cdgsSendPatientEvent(directory(), nullptr, kCoreServiceId, VESO_APP_EVT_START_PATIENT, &started), -1);
    EXPECT_EQ(cdgsSendPatientEvent(directory(), &source, kCoreServiceId, VESO_APP_EVT_START_PATIENT, nullptr), -1);
    cs_target_idinfo target = {{kCoreServiceId, 0x7FFFFFFF, 0x7FFFFFFF}};
    char byte = 0;
    // The buffer is set and the length stays 0, so it is the length and not a null buffer that
    // gets the message refused.
    proto_msg_txrxarg empty{};
    empty.buffer = &byte;
    EXPECT_EQ(distributeCDGSEvent(directory(), &source, &target, &empty), -1);
    EXPECT_EQ(centerCalls.load(), 0);
}

// The events' payload words are big-endian behind the 12-byte header.
int32_t payloadWord(int index)
{
    // Word 0 starts at byte 12 and word 2 at byte 20. The words come from the last message the
    // centre received, so after a call that sent nothing this still reads the earlier one.
    return big32(centerLast, 12 + 4 * (size_t)index);
}

// Follows one patient id through open, save-as and set, comparing the list entry with the words of
// the event. The action's own result tells whether it could report; whether the operation itself
// worked travels in the success field.
TEST_F(PatientEvents, ChainActionsChangeTheListsOnSuccessAndReportEitherWay)
{
    veso_core_general_service* d = directory();
    const int id = kCoreServiceId | 1;
    struct Case {
        const char* what;
        int success;
        const char* name;
        int32_t reportedId;
        const char* entryName; // null: no entry
    };
    const std::string longName(400, 'n');
    // One character short of the list's name size, which leaves room for the terminator.
    const std::string cutName(CDGS_LIST_NAME_SIZE - 1, 'n');
    const Case opens[] = {
        {"failed open", 0, nullptr, 0x7FFFFFFF, nullptr},
        {"open without a name", 1, nullptr, id, "Dorvane"},
        {"a scenario's long name is cut and terminated", 1, longName.c_str(), id, cutName.c_str()},
    };
    for (const Case& c : opens) {
        SCOPED_TRACE(c.what);
        app_pat_temp scenario = {0x00010007, c.name, {}};
        cdgs_chainacion_arg arg{};
        arg.argument = &scenario;
        arg.success = c.success;
        centerCalls = 0;
        // The action returns 0 for the failed open too, since reporting a failure is itself a
        // success. That event carries 0x7FFFFFFF in place of the id that was passed in.
        ASSERT_EQ(chainactOpenPatient(d, id, &arg), 0);
        EXPECT_EQ(centerCalls.load(), 1);
        EXPECT_EQ(payloadWord(0), c.reportedId);
        EXPECT_EQ(payloadWord(2), c.success);
        const cdgs_patlist_elem* entry = getCoreServicePatientInfo(d, id);
        // Holds when both are null or both are set, so a failed open that still left an entry
        // fails here before the entry is read.
        ASSERT_EQ(entry != nullptr, c.entryName != nullptr);
        if (entry != nullptr) {
            EXPECT_EQ(std::string(entry->name), c.entryName);
            EXPECT_EQ(entry->state, 1);
            EXPECT_EQ(entry->speed, 1.0f);
            EXPECT_EQ(entry->templateId, 0x00010007);
            // The expected type 7 equals the low part of the template id 0x00010007, while
            // templateId keeps the whole number.
            EXPECT_EQ(entry->patientType, 7);
            // Every case uses the same id, so the entry must go before the next one opens. The
            // pointer is not used after this.
            EXPECT_EQ(removeCoreServicePatientInfo(d, const_cast<cdgs_patlist_elem*>(entry)), 0);
        }
    }

    // Save-as: a copy leaves the entry; the name length must be 1 to 127.
    app_pat_temp scenario = {0x00010007, nullptr, {}};
    cdgs_chainacion_arg open{};
    open.argument = &scenario;
    open.success = 1;
    ASSERT_EQ(chainactOpenPatient(d, id, &open), 0);
    app_pat_temp target = {0x00010008, "copy", {}};
    // The lengths just outside the permitted range at either end. The refusal comes before
    // anything is reported, so the centre is not called.
    for (int length : {0, 128}) {
        cdgs_chainacion_arg arg{};
        arg.argument = &target;
        arg.success = 1;
        arg.word1 = length;
        centerCalls = 0;
        EXPECT_EQ(chainactSaveAsPatient(d, id, &arg), -1);
        EXPECT_EQ(centerCalls.load(), 0);
    }
    cdgs_chainacion_arg copy{};
    copy.argument = &target;
    copy.success = 1;
    // The length of "copy", passed apart from the string in the target record.
    copy.word1 = 4;
    // With word2 at 1 the save is a copy, so the event is sent and the entry keeps its name. With
    // word2 at 0, below, the open patient becomes the saved one and takes over the target's name
    // and template id.
    copy.word2 = 1;
    centerCalls = 0;
    ASSERT_EQ(chainactSaveAsPatient(d, id, &copy), 0);
    EXPECT_EQ(centerCalls.load(), 1);
    EXPECT_EQ(payloadWord(0), id);
    EXPECT_EQ(payloadWord(1), 1);
    EXPECT_STREQ(getCoreServicePatientInfo(d, id)->name, "Dorvane");
    copy.word2 = 0;
    ASSERT_EQ(chainactSaveAsPatient(d, id, &copy), 0);
    EXPECT_STREQ(getCoreServicePatientInfo(d, id)->name, "copy");
    EXPECT_EQ(getCoreServicePatientInfo(d, id)->templateId, 0x00010008);

    // Set: the update kind as the event reports it.
    varray values{};
    ASSERT_EQ(initVESOArray(&values, 2, 2, sizeof(app_evt_set_entry)), 0);
    app_evt_set_entry hr = {72.0f, "HR"};
    values.add(&values, -1, &hr);
    // The word is translated and not passed through: 4 is reported as 0x10000, 1 as 0 and 2 as 2.
    // Each expected kind differs from word 1 of the message before it, starting from the 1 of the
    // last save-as, so a set that sent nothing would show as a mismatch.
    for (auto [word, kind] : {std::pair{4, 0x10000}, {1, 0}, {2, 2}}) {
        cdgs_chainacion_arg arg{};
        arg.argument = &values;
        arg.word1 = word;
        // Unlike the other actions here, this one takes the core service and not its directory.
        ASSERT_EQ(chainactSetPatient(&core, id, &arg), 0);
        EXPECT_EQ(payloadWord(1), kind);
    }
    EXPECT_EQ(deleteVESOArray(&values), 0);
}

int16_t centerCode()
{
    int16_t code = 0;
    // The code fills the last two bytes of the 12-byte header. They are copied out because the
    // byte buffer gives no promise of alignment for a direct 16-bit read.
    std::memcpy(&code, centerLast.data() + 10, 2); // the header stays in host order
    return code;
}

// The chain actions that change no list report what the caller did, as it
// did it; the named ones carry the caller's name after its length.
TEST_F(PatientEvents, ActionsThatChangeNoListReportTheirOutcomeEitherWay)
{
    veso_core_general_service* d = directory();
    const int id = kCoreServiceId | 1;
    app_pat_temp named = {0, "case 7", {}};
    using Chain = int (*)(veso_core_general_service*, int, cdgs_chainacion_arg*);
    struct Case {
        const char* what;
        Chain chain;
        void* argument;
        int32_t word1;
        int16_t code;
        // Because -1 is replaced by the outcome of the run, it cannot be used as a literal
        // expected word. The apply condition case has a plain 0 in second place, so its message is
        // the same for both outcomes.
        std::vector<int32_t> words; // -1: the success flag
        const char* name;           // behind the words, without terminator
    };
    const Case cases[] = {
        {"reset", chainactResetPatient, nullptr, 0, VESO_APP_EVT_RESET_PATIENT, {id, -1}, nullptr},
        {"close", chainactClosePatient, nullptr, 0, VESO_APP_EVT_CLOSE_PATIENT, {id, -1}, nullptr},
        {"import", chainactImportPatient, &named, 0, VESO_APP_EVT_IMPORT_PATIENT, {id, -1, 6}, "case 7"},
        {"export", chainactExportPatient, &named, 0, VESO_APP_EVT_EXPORT_PATIENT, {id, -1, 6}, "case 7"},
        {"apply condition", chainactApplyCondPatient, nullptr, 0x42, VESO_APP_EVT_APPLYCOND_PATIENT, {id, 0, 0x42},
         nullptr},
    };
    for (const Case& c : cases) {
        for (int success : {1, 0}) {
            SCOPED_TRACE(std::string(c.what) + (success ? " succeeded" : " failed"));
            cdgs_chainacion_arg arg{};
            arg.argument = c.argument;
            arg.success = success;
            arg.word1 = c.word1;
            // Reset for each run, so that exactly one event must come from each action, whether
            // the operation succeeded or failed.
            centerCalls = 0;
            ASSERT_EQ(c.chain(d, id, &arg), 0);
            ASSERT_EQ(centerCalls.load(), 1);
            EXPECT_EQ(centerCode(), c.code);
            const size_t named = c.name == nullptr ? 0 : std::strlen(c.name);
            // Checks the exact size, so nothing may follow the name, not even a terminator. A
            // reset has 12 + 4 * 2 = 20 bytes, and an import of "case 7" has 12 + 4 * 3 + 6 = 30.
            ASSERT_EQ(centerLast.size(), 12 + 4 * c.words.size() + named);
            for (size_t i = 0; i < c.words.size(); i++) {
                EXPECT_EQ(payloadWord((int)i), c.words[i] == -1 ? success : c.words[i]) << "word " << i;
            }
            if (c.name != nullptr) {
                EXPECT_EQ(std::string(centerLast.end() - (long)named, centerLast.end()), c.name);
            }
        }
    }
    // None of the ten runs may have put the patient in the list.
    EXPECT_EQ(getCoreServicePatientInfo(d, id), nullptr);

    // Refused: a record without a name, the id of no patient, no argument.
    app_pat_temp unnamed = {0, nullptr, {}};
    cdgs_chainacion_arg noName{};
    noName.argument = &unnamed;
    // A valid record whose argument pointer is null. Export refuses it for that, whereas reset is
    // given it only so that the id remains the sole thing wrong.
    cdgs_chainacion_arg plain{};
    centerCalls = 0;
    EXPECT_EQ(chainactImportPatient(d, id, &noName), -1);
    EXPECT_EQ(chainactExportPatient(d, id, &plain), -1);
    EXPECT_EQ(chainactResetPatient(d, 0x7FFFFFFF, &plain), -1);
    EXPECT_EQ(chainactApplyCondPatient(d, id, nullptr), -1);
    // The odd one out among these calls: it returns 0 even with no directory and no argument, and
    // the count below shows that it sends nothing.
    EXPECT_EQ(chainactPacePatient(nullptr, id, nullptr), 0);
    EXPECT_EQ(centerCalls.load(), 0);
}

// Start attaches the server's simulator to the patient and stop frees it
// and drops the entry; a failed stop keeps the entry and the simulator but
// still reports, and still ends the patient's event subscriptions.
TEST_F(PatientEvents, StartAttachesTheServersSimulatorAndStopFreesIt)
{
    veso_core_general_service* d = directory();
    veso_cs_evt_center* center = getCoreServiceEventDistributionCenter(&core);
    const int id = kCoreServiceId | 4;
    // The key under which an open subscribes the patient's events. It must match in every field
    // for the later look-ups to show that the subscription has gone.
    const cs_evt_sub_idinfo patientEvents = {{id, 0x7FFFFFFF, 0x7FFFFFFF}, 4, 3};
    cdgs_chainacion_arg done{};
    done.success = 1;
    app_pat_temp scenario = {0x00010007, nullptr, {}};
    cdgs_chainacion_arg open = done;
    open.argument = &scenario;
    // The open has to come first, as it makes both the list entry whose state the start changes
    // and the subscription that the stop ends.
    ASSERT_EQ(chainactOpenPatient(d, id, &open), 0);
    ASSERT_NE(getCSEvtCenterEventSubscription(center, &patientEvents), nullptr);
    ASSERT_EQ(chainactStartPatient(d, id, &done), 0);
    EXPECT_EQ(getCoreServicePatientInfo(d, id)->state, 5);
    // This pointer is read again after both stops, so the test relies on the simulator's entry
    // staying in place while its state and patient change.
    const cdgs_simlist_elem* simulator = getCoreServiceSimulatorInfo(d, kCoreServiceId);
    ASSERT_NE(simulator, nullptr);
    EXPECT_EQ(simulator->state, 0x11);
    EXPECT_EQ(simulator->attachedPatient, id);

    // Success stays 0, which makes the first stop the failed one. Running it before the good stop
    // shows that a patient can still be stopped after its subscriptions have ended.
    cdgs_chainacion_arg failed{};
    centerCalls = 0;
    ASSERT_EQ(chainactStopPatient(d, id, &failed), 0);
    EXPECT_EQ(centerCalls.load(), 1);
    EXPECT_EQ(centerCode(), VESO_APP_EVT_STOP_PATIENT);
    EXPECT_EQ(payloadWord(1), 0);
    EXPECT_NE(getCoreServicePatientInfo(d, id), nullptr);
    EXPECT_EQ(simulator->attachedPatient, id);
    EXPECT_EQ(getCSEvtCenterEventSubscription(center, &patientEvents), nullptr);

    ASSERT_EQ(chainactStopPatient(d, id, &done), 0);
    EXPECT_EQ(payloadWord(1), 1);
    EXPECT_EQ(getCoreServicePatientInfo(d, id), nullptr);
    // The entry itself survives the stop. Its state goes from 0x11 while attached to 0x19 once
    // free, and 0x7FFFFFFF stands for no attached patient.
    EXPECT_EQ(simulator->state, 0x19);
    EXPECT_EQ(simulator->attachedPatient, 0x7FFFFFFF);
}

// A load lists the patient as loaded (state 0, no speed, no template)
// without event subscriptions, and sends nothing; a failed one lists
// nothing.
TEST_F(PatientEvents, ALoadListsThePatientAndSendsNothing)
{
    veso_core_general_service* d = directory();
    veso_cs_evt_center* center = getCoreServiceEventDistributionCenter(&core);
    const int id = kCoreServiceId | 2;
    const cs_evt_sub_idinfo patientEvents = {{id, 0x7FFFFFFF, 0x7FFFFFFF}, 4, 3};
    // The failed load runs first, with the id of no patient, and still returns 0. The list size of
    // 1 checked after the loop then proves that it added nothing.
    for (int success : {0, 1}) {
        SCOPED_TRACE(success);
        cdgs_chainacion_arg arg{};
        arg.success = success;
        centerCalls = 0;
        EXPECT_EQ(chainactLoadPatient(d, success ? id : 0x7FFFFFFF, &arg), 0);
        EXPECT_EQ(centerCalls.load(), 0);
        EXPECT_EQ(getCSEvtCenterEventSubscription(center, &patientEvents), nullptr);
    }
    const cdgs_patlist_elem* entry = getCoreServicePatientInfo(d, id);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->state, 0);
    EXPECT_EQ(entry->speed, 0.0f);
    EXPECT_EQ(entry->templateId, 0x7FFFFFFF);
    EXPECT_EQ(entry->patientType, 0);
    EXPECT_STREQ(entry->name, "Dorvane");
    cs_info_list* patients = getCDGSAdInfoList(&d->localInfo, CDGS_LIST_PATIENTS);
    EXPECT_EQ(patients->size(patients), 1);
    // Only a missing argument record is refused, whereas a record that says the load failed is
    // accepted.
    EXPECT_EQ(chainactLoadPatient(d, id, nullptr), -1);
}

// Removing a remote patient ends its event subscriptions here and sends no
// event; this server's own patients are not removed this way.
TEST_F(PatientEvents, RemovingARemotePatientEndsItsSubscriptionsWithoutAnEvent)
{
    veso_core_general_service* d = directory();
    veso_cs_evt_center* center = getCoreServiceEventDistributionCenter(&core);
    const int remote = 0x00030004;
    // Built from this server's own id, unlike the remote one, and that is what the removal has to
    // tell apart.
    const int own = kCoreServiceId | 3;
    // Both are subscribed at the centre directly, without an open or a load, so the test sees the
    // effect on subscriptions alone.
    for (int id : {remote, own})
        ASSERT_EQ(addCSEvtCenterPatient(center, id), 0);
    auto subscribed = [&](int id) {
        const cs_evt_sub_idinfo key = {{id, 0x7FFFFFFF, 0x7FFFFFFF}, 4, 3};
        return getCSEvtCenterEventSubscription(center, &key) != nullptr;
    };
    ASSERT_TRUE(subscribed(remote));
    cdgs_chainacion_arg arg{};
    centerCalls = 0;
    // The refusal must also leave no trace, hence the look at the subscription straight after it.
    EXPECT_EQ(chainactRemoveXRPatient(d, own, &arg), -1);
    EXPECT_TRUE(subscribed(own));
    EXPECT_EQ(chainactRemoveXRPatient(d, remote, &arg), 0);
    EXPECT_FALSE(subscribed(remote));
    EXPECT_EQ(chainactRemoveXRPatient(d, 0x7FFFFFFF, &arg), -1);
    EXPECT_EQ(centerCalls.load(), 0);
    EXPECT_EQ(delCDGSServiceAgentPatient(d, -1, 0x7FFFFFFF), -1);
}

// Relies on the simulation engine registered by the set-up. It follows the simulator list through
// a log engine joining, the simulation engine leaving and a second record taking its place.
TEST_F(PatientEvents, TheSimulationEngineGetsTheServersSimulatorEntryTheLogEngineNone)
{
    veso_core_general_service* d = directory();
    const cdgs_simlist_elem* named = getCoreServiceSimulatorInfo(d, kCoreServiceId);
    ASSERT_NE(named, nullptr);
    EXPECT_STREQ(named->name, "Simulation Engine");
    EXPECT_EQ(named->attachedPatient, 0x7FFFFFFF);
    ASSERT_NE(engineRegisterWithCoreService(&core, &logRecord.arg), -1);
    cs_info_list* simulators = getCDGSAdInfoList(&d->localInfo, CDGS_LIST_SIMULATORS);
    // Still 1 after the log engine joined, so only the simulation engine accounts for an entry.
    EXPECT_EQ(simulators->size(simulators), 1);

    // Unregistering takes the entry away, so the one found further down can only come from the
    // second record. The tear-down unregisters simRecord once more, which is harmless there
    // because it ignores the result.
    ASSERT_EQ(engineUnRegisterWithCoreService(&core, &simRecord.arg), 0);
    EXPECT_EQ(getCoreServiceSimulatorInfo(d, kCoreServiceId), nullptr);
    EngineRecord unnamed{0x10, 4, 3, &sim.tunnel, {1}, ""};
    ASSERT_NE(engineRegisterWithCoreService(&core, &unnamed.arg), -1);
    const cdgs_simlist_elem* entry = getCoreServiceSimulatorInfo(d, kCoreServiceId);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->name, "New VESO Simulator 10000");
    EXPECT_EQ(engineUnRegisterWithCoreService(&core, &unnamed.arg), 0);
}

// Guards the order and completeness of the generator table. A new event changes the count here,
// and perhaps the first or last row as well.
TEST(PatientEventTable, SortedOnceByCodeWithEveryRowBuilt)
{
    // Stops the test on a different count, because the loop and the check of rows[22] index the
    // table by this number.
    ASSERT_EQ(cdgsEventGeneratorCount(), 23);
    const cdgs_evt_gen_row* rows = cdgs_evt_gen_func();
    for (int i = 0; i < 23; ++i) {
        EXPECT_NE(rows[i].generate, nullptr);
        if (i > 0) {
            // The codes are compared as signed 16-bit values, so 0x8001 counts as -32767 and sorts
            // before 0x0001. The strict comparison also rules out two rows with the same code.
            EXPECT_LT((int16_t)rows[i - 1].code, (int16_t)rows[i].code);
        }
    }
    EXPECT_EQ(rows[0].code, VESO_APP_EVT_SAVE_PATIENT);
    EXPECT_EQ(rows[22].code, VESO_APP_EVT_ATTACHDETACH_SIMULATOR);
}

} // namespace
