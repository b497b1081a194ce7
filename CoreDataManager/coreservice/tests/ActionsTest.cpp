// The core-service actions and the application command actions against a
// recording patient manager: each action's lock and its release on every
// path, the locality rule, failed releases, start's reply status, the
// refused flags, kinds and names, apply condition's nesting bound and the
// defaults that send nothing.
#include "CaptureLog.h"
#include "AppActionsFixture.h"
#include "VESOCSAppProtoAction.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace coreservicetest;
using Trail = std::vector<std::string>;


// ---- the core-service actions ----

struct LockedAction {
    // Labels the case in a failure report; it plays no part in the check.
    const char* name;
    std::function<int(veso_core_service*, cs_action_src*, int)> run;
    // The three names are the recording manager's calls in the order expected: lock, then callee,
    // then release.
    const char* lock;
    const char* callee;
    const char* release;
    // What the action gives for a patient of another core service, and for no patient: 0 for most,
    // 0x7FFFFFFF for the bookmark action.
    int foreignResult;
};

// At namespace scope so that the lambdas in the table, which capture nothing, can pass its
// address. Both drug rows share it.
app_drug_admin_para drugParameters{};

// Start and stop take the write lock, the other actions the read lock. An action added with the
// wrong kind of lock fails on the trail, not on its result. The table is built on the first call
// and kept.
const std::vector<LockedAction>& lockedActions()
{
    static const std::vector<LockedAction> all = {
        {"start", csStartPatient, "lockWrite", "x_startPatient", "unlockWrite", 0},
        {"stop", csStopPatient, "lockWrite", "x_stopPatient", "unlockWrite", 0},
        {"pause", csPausePatient, "lockRead", "x_pausePatient", "unlockRead", 0},
        {"resume", csResumePatient, "lockRead", "x_resumePatient", "unlockRead", 0},
        {"speed", [](veso_core_service* c, cs_action_src* s, int p) { return csSpeedPatient(c, s, p, 2.0f); },
         "lockRead", "x_speedPatient", "unlockRead", 0},
        {"reset", [](veso_core_service* c, cs_action_src* s, int p) { return csResetPatient(c, s, p, 1); },
         "lockRead", "x_resetPatient", "unlockRead", 0},
        {"rewind", [](veso_core_service* c, cs_action_src* s, int p) { return csRewindPatient(c, s, p, 4); },
         "lockRead", "x_rewindPatient", "unlockRead", 0},
        {"drug", [](veso_core_service* c, cs_action_src* s, int p) { return csDrugPatient(c, s, p, &drugParameters); },
         "lockRead", "x_drugPatient", "unlockRead", 0},
        {"reset drug",
         [](veso_core_service* c, cs_action_src* s, int p) { return csResetDrugPatient(c, s, p, &drugParameters); },
         "lockRead", "x_resetDrugPatient", "unlockRead", 0},
        {"bookmark list",
         [](veso_core_service* c, cs_action_src* s, int p) { return csBookmarkListPatient(c, s, p, nullptr); },
         "lockRead", "x_getPatientBookmarkList", "unlockRead", 0},
        {"bookmark", [](veso_core_service* c, cs_action_src* s, int p) { return csBookmarkPatient(c, s, p, "b"); },
         "lockRead", "x_bookmarkPatient", "unlockRead", 0x7FFFFFFF},
    };
    return all;
}

TEST_F(CoreWithDouble, EveryLockedActionTakesItsLockAndReleasesItOnEveryPath)
{
    // Each action goes through the same six situations, and the call record is cleared between
    // them so that a trail shows one call only.
    for (const LockedAction& a : lockedActions()) {
        SCOPED_TRACE(a.name);
        // An action whose neutral result is 0 reports failure as -1. The bookmark action reports
        // it with its own neutral value, so there both are 0x7FFFFFFF.
        const int failed = a.foreignResult == 0 ? -1 : a.foreignResult;

        manager.calls.clear();
        manager.releasesFail = false;
        // 7 is none of the values an action gives by itself here (0, -1, 0x7FFFFFFF), so seeing it
        // proves that the callee's result came through.
        manager.results[a.callee] = 7;
        EXPECT_EQ(a.run(&core, &source, kLocal), 7);
        EXPECT_EQ(manager.trail(), (Trail{a.lock, a.callee, a.release}));

        // Another core service's patient: locked and released, not touched.
        manager.calls.clear();
        EXPECT_EQ(a.run(&core, &source, kForeign), a.foreignResult);
        EXPECT_EQ(manager.trail(), (Trail{a.lock, a.release}));

        // A lock that fails: nothing more.
        manager.calls.clear();
        // A failed lock gives -1 for every action, the bookmark one too. No release may follow, as
        // nothing was locked.
        EXPECT_EQ(a.run(&core, &source, kUnknown), -1);
        EXPECT_EQ(manager.trail(), (Trail{a.lock}));

        // A failed release replaces the result; the callee's effect stays.
        manager.calls.clear();
        manager.releasesFail = true;
        EXPECT_EQ(a.run(&core, &source, kLocal), failed);
        EXPECT_EQ(manager.trail(), (Trail{a.lock, a.callee, a.release}));
        // Switched off again so that the remaining checks and the next action start with working
        // releases.
        manager.releasesFail = false;

        // No patient: no lock, and in this core service no callee either.
        manager.calls.clear();
        EXPECT_EQ(a.run(&core, &source, 0x7FFFFFFF), a.foreignResult);
        EXPECT_TRUE(manager.trail().empty());

        // A missing source or core is -1 for every action, whatever its neutral value.
        EXPECT_EQ(a.run(&core, nullptr, kLocal), -1);
        EXPECT_EQ(a.run(nullptr, &source, kLocal), -1);
        // The record was last cleared before the no-patient call, so this covers both null calls
        // as well.
        EXPECT_TRUE(manager.trail().empty());
    }
}

TEST_F(CoreWithDouble, WithoutAPatientManagerALockCannotBeTaken)
{
    // Takes the patient manager away from the core, which leaves the action nothing to lock with.
    setCoreServiceDataManager(&core, nullptr, nullptr);
    EXPECT_EQ(csStartPatient(&core, &source, kLocal), -1);
    cs_action_ccacess_ctrl none = {kLocal, 0, 0};
    // This control asks for no lock, so it passes with 1 even while there is no manager.
    EXPECT_EQ(checkCSActionPatientConcurrentAccessControl(&core, &source, &none), 1);
    cs_action_ccacess_ctrl odd = {kLocal, 3, 1};
    // The manager is put back first, so the 0 below comes from the control's own values and not
    // from a missing manager. The empty trail shows that no lock was even tried.
    manager.installIn(&core);
    EXPECT_EQ(checkCSActionPatientConcurrentAccessControl(&core, &source, &odd), 0);
    EXPECT_TRUE(manager.trail().empty());
}

TEST_F(CoreWithDouble, TheActionsWithoutLockDoNothing)
{
    // Null arguments throughout: a result of 0 shows that these actions do not look at them.
    EXPECT_EQ(csImportPatient(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(csLoadPatient(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(csExportPatient(nullptr, nullptr, kLocal, nullptr), 0);
    EXPECT_TRUE(manager.trail().empty());

    cs_action_src filled;
    const interservice_msgaddr address = {1, 2, 3, 4, 5, 6};
    // Filled with ones so that the attribute of 0 expected below must have been written by the
    // call and cannot be left over from the stack.
    std::memset(&filled, 0xFF, sizeof(filled));
    setCoreServiceActionSource(&filled, &address, nullptr);
    EXPECT_EQ(filled.attribute, 0u);
    // The token is the sixth value of the address above, which shows that the address was copied
    // that far.
    EXPECT_EQ(filled.address.dst_token, 6);
}

// ---- the application command actions ----

TEST_F(AppActions, StartAlwaysRepliesWithItsStatus)
{
    struct {
        // The result is what the manager's start is told to give; the status is what the client
        // must read in the reply.
        const char* what;
        int patient;
        int result;
        int32_t status;
        Trail trail;
    } cases[] = {
        {"no patient", 0x7FFFFFFF, 0, 0, {}},
        {"refused", kLocal, -1, 0, {"lockWrite", "x_startPatient", "unlockWrite"}},
        {"started", kLocal, 0, 1, {"lockWrite", "x_startPatient", "unlockWrite"}},
        {"unknown patient", kUnknown, 0, 0, {"lockWrite"}},
    };
    // The status turns the result round: a start giving 0 is answered with 1, while a refusal, a
    // failed lock and no patient are all answered with 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        manager.calls.clear();
        manager.results["x_startPatient"] = c.result;
        // Dispatch gives 2 in all four cases, so the client learns of a failure only from the
        // status word.
        EXPECT_EQ(dispatch(startRequest(c.patient)), 2);
        // Two 4-byte words follow the header: the patient, then the status.
        EXPECT_EQ(message.length, VESO_APP_HEADER_SIZE + 8);
        EXPECT_EQ(replyCommand(), 0x103);
        EXPECT_EQ(replyWord(0, 2), c.patient);
        EXPECT_EQ(replyWord(1, 2), c.status);
        EXPECT_EQ(manager.trail(), c.trail);
    }
}

TEST_F(AppActions, CommandsWithoutReplySendNothing)
{
    const app_speed_pat_arg speed = {kLocal, 2.0f};
    // One message serves both commands: flag 1 pauses and 0 resumes. Any other value, such as the
    // 2 below, must be refused before a lock is taken.
    const app_pause_pat_arg pause = {kLocal, 1};
    const app_pause_pat_arg resume = {kLocal, 0};
    const app_pause_pat_arg badPause = {kLocal, 2};
    const app_rst_pat_arg reset = {kLocal, 5};
    const app_proto_cmd_arg stop = {kLocal, nullptr, 0};
    const app_proto_cmd_arg stopNobody = {0x7FFFFFFF, nullptr, 0};
    app_bookmark_record snapshot{};
    // The rewind message takes its target from this record.
    snapshot.bookmarkId = 4;
    const app_bookmark_pat_arg rewind = {kLocal, &snapshot};
    // Each case holds a request, the dispatch result and the manager calls it may cause. The empty
    // trails belong to requests that end before any lock: a bad flag, an unknown drug kind and a
    // stop for no patient.
    struct {
        const char* what;
        Request request;
        int result;
        Trail trail;
    } cases[] = {
        {"speed", built([&](int* m, char* b, int* s) { return m_g_speed_patient(nullptr, m, &speed, b, s); }), 0,
         {"lockRead", "x_speedPatient", "unlockRead"}},
        {"pause", built([&](int* m, char* b, int* s) { return m_g_pause_patient(nullptr, m, &pause, b, s); }), 0,
         {"lockRead", "x_pausePatient", "unlockRead"}},
        {"resume", built([&](int* m, char* b, int* s) { return m_g_pause_patient(nullptr, m, &resume, b, s); }), 0,
         {"lockRead", "x_resumePatient", "unlockRead"}},
        {"pause flag 2", built([&](int* m, char* b, int* s) { return m_g_pause_patient(nullptr, m, &badPause, b, s); }),
         -1, {}},
        {"reset", built([&](int* m, char* b, int* s) { return m_g_reset_patient(nullptr, m, &reset, b, s); }), 9,
         {"lockRead", "x_resetPatient", "unlockRead"}},
        {"stop", built([&](int* m, char* b, int* s) { return m_g_stop_patient(nullptr, m, &stop, b, s); }), 9,
         {"lockWrite", "x_stopPatient", "unlockWrite"}},
        {"stop nobody", built([&](int* m, char* b, int* s) { return m_g_stop_patient(nullptr, m, &stopNobody, b, s); }),
         0, {}},
        {"rewind", built([&](int* m, char* b, int* s) { return m_g_rewind_patient(nullptr, m, &rewind, b, s); }), 9,
         {"lockRead", "x_rewindPatient", "unlockRead"}},
        {"reset drug by name", raw(2, 0x19, [] {
             // Kind 0 is followed by the drug's name as terminated text. The case for all drugs
             // uses 0x7FFFFFFF and carries no name.
             Bytes b = words({kLocal, 0});
             b.insert(b.end(), {'A', 'd', 'r', '\0'});
             return b;
         }()), 9, {"lockRead", "x_resetDrugPatient", "unlockRead"}},
        {"reset all drugs", raw(2, 0x19, words({kLocal, 0x7FFFFFFF})), 9,
         {"lockRead", "x_resetDrugPatient", "unlockRead"}},
        {"reset drug of another kind", raw(2, 0x19, words({kLocal, 1})), -1, {}},
        {"labour without a data service", raw(2, 0x30, words({kLocal, 0, 0})), 0, {"lockRead", "unlockRead"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        manager.calls.clear();
        // Speed and pause are told to fail with -1 and yet 0 is expected, so those commands do not
        // pass the manager's result on. Reset, stop, rewind and reset drug do, which the 9 shows.
        manager.results = {{"x_resetPatient", 9}, {"x_stopPatient", 9}, {"x_rewindPatient", 9},
                           {"x_resetDrugPatient", 9}, {"x_speedPatient", -1}, {"x_pausePatient", -1}};
        EXPECT_EQ(dispatch(c.request), c.result);
        // Holds for the refused requests too: nothing is sent back in any of these cases.
        EXPECT_EQ(message.length, 0);
        EXPECT_EQ(manager.trail(), c.trail);
    }
}

TEST_F(AppActions, DrugNamesMustFitTheirField)
{
    // 31 characters and the terminator make 32 bytes, the longest name accepted; one more
    // character is refused.
    const std::string fits(31, 'd');
    const std::string tooLong(32, 'd');
    struct {
        const std::string* name;
        int result;
        // Three calls are the lock, the callee and the release. None means that the name was
        // refused before the lock.
        size_t calls;
    } cases[] = {{&fits, 0, 3}, {&tooLong, -1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name->size());
        manager.calls.clear();
        app_drug_admin_para para{};
        para.kind = VESO_APP_DRUG_BY_NAME;
        para.administration = VESO_APP_DRUG_RATE;
        para.amount = 1.5f;
        para.drugName = c.name->c_str();
        const app_drug_pat_arg arg = {kLocal, &para};
        EXPECT_EQ(dispatch(built([&](int* m, char* b, int* s) { return m_g_drug_patient(nullptr, m, &arg, b, s); })),
                  c.result);
        EXPECT_EQ(message.length, 0);
        EXPECT_EQ(manager.calls.size(), c.calls);
    }
    // Checked after both cases: the manager still holds the drug of the first, because the second
    // never reached it.
    EXPECT_EQ(manager.drugName, fits);
    EXPECT_EQ(manager.drug.administration, VESO_APP_DRUG_RATE);
    EXPECT_FLOAT_EQ(manager.drug.amount, 1.5f);
}

TEST_F(AppActions, ABookmarkIsAnsweredOnlyForAPatientTheManagerHolds)
{
    app_bookmark_record named{};
    std::strcpy(named.name, "before shock");
    const app_bookmark_pat_arg arg = {kLocal, &named};
    const Request request =
        built([&](int* m, char* b, int* s) { return m_g_bookmark_patient(nullptr, m, &arg, b, s); });
    // The bookmark id the manager hands out; it must come back as the second word of the reply.
    manager.results["x_bookmarkPatient"] = 0x44;

    // Attempted, yet not answered: the manager holds no record of it.
    EXPECT_EQ(dispatch(request), -1);
    EXPECT_EQ(manager.trail(), (Trail{"lockRead", "x_bookmarkPatient", "unlockRead"}));

    // From here the manager holds a record of the patient, the only thing that differs between the
    // two dispatches.
    manager.withRecord = {kLocal};
    EXPECT_EQ(dispatch(request), 0);
    EXPECT_EQ(replyCommand(), 0x10F);
    EXPECT_EQ(replyWord(0, 0), kLocal);
    EXPECT_EQ(replyWord(1, 0), 0x44);
    // The length of "before shock", 12 characters.
    EXPECT_EQ(replyWord(4, 0), 12);
    // The name starts behind five 4-byte words, at byte 20 of the payload. It is read by its
    // length, so the test does not count on a terminator.
    EXPECT_EQ(std::string(buffer + VESO_APP_HEADER_SIZE + 20, 12), "before shock");
}

TEST_F(AppActions, SubscribeEventsByFlags)
{
    // The subscriptions are kept by the event centre, so it has to exist before the first
    // dispatch.
    ASSERT_EQ(addCoreServiceEventDistributionCenter(&core, nullptr), 0);
    cs_evt_sub_idinfo patients;
    setCSAllProtocolEventSubscriptionIDInfo(&patients, 1, 3);
    struct {
        int32_t flags;
        int result;
        size_t all;
        size_t patientEvents;
    } cases[] = {{0, 0, 1, 0}, {1, 0, 1, 1}, {4, -1, 1, 1}, {2, -1, 1, 1}};
    // The cases share one event centre and build on each other, so their order matters. Flags 0
    // adds the subscriber for all events, flags 1 the one for patient events, and the refused 4
    // and 2 must leave both counts at 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        const app_subscribe_evts_arg arg = {c.flags, 0x7FFFFFFF, 0, 0};
        EXPECT_EQ(dispatch(built([&](int* m, char* b, int* s) { return m_g_subscribe_events(nullptr, m, &arg, b, s); })),
                  c.result);
        EXPECT_EQ(message.length, 0);
        std::vector<interservice_msgaddr> listed;
        ASSERT_EQ(copyCSEvtCenterSubscribers(core.eventCenter, &csevtdist_allevt_idinfo, &listed), 0);
        EXPECT_EQ(listed.size(), c.all);
        // The same vector is used again. The 0 expected in the first case, right after a count of
        // 1, shows that copying replaces the old entries.
        ASSERT_EQ(copyCSEvtCenterSubscribers(core.eventCenter, &patients, &listed), 0);
        EXPECT_EQ(listed.size(), c.patientEvents);
    }
}

// An apply condition around the message, header in network order as it
// travels nested.
Request applyCondition(const Request& inner)
{
    // Works on a copy, as the header conversion rewrites the bytes in place and the caller's
    // request is used again.
    Bytes nested = inner.bytes;
    EXPECT_EQ(headerToNetworkProtocolAgent(nullptr, nested.data(), (int)nested.size(), 0), 0);
    // Only points into the copy above, so the message has to be built before that goes out of
    // scope.
    const app_applycond_block block = {nested.data(), (int32_t)nested.size()};
    const msg_applycond_pat_arg arg = {0, VESO_APP_APPLYCOND_WRAPPED, 0, &block};
    return built([&](int* m, char* b, int* s) {
        *m = 0;
        return m_g_applycond_patient(nullptr, m, &arg, b, s);
    });
}

TEST_F(AppActions, ApplyConditionRunsItsCommandWithoutEventsTwoLevelsDeepAtMost)
{
    // Each request wraps the one before it, so the third holds a start command three levels down.
    const Request once = applyCondition(startRequest(kLocal));
    const Request twice = applyCondition(once);
    const Request thrice = applyCondition(twice);
    struct {
        const char* what;
        const Request* request;
        int result;
    } cases[] = {{"one level", &once, 2}, {"two levels", &twice, 2}, {"three levels", &thrice, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        manager.calls.clear();
        // The message comes in with attribute 0x8, so the test can tell the bits it brought along
        // from those added on the way.
        EXPECT_EQ(dispatch(*c.request, 0x8), c.result);
        if (c.result == -1) {
            // A refusal for depth must come before the inner command takes its lock, so not even a
            // lock may be recorded.
            EXPECT_TRUE(manager.calls.empty());
            continue;
        }
        // An assertion and not an expectation, since the next lines index into the calls. Entry 1
        // is the callee, between lock and release.
        ASSERT_EQ(manager.calls.size(), 3u);
        EXPECT_EQ(manager.calls[1].what, "x_startPatient");
        // The incoming 0x8 is kept and 0x2 is added, giving 0xA. A second level ORs in the same
        // bit, so the value is the same for both depths.
        EXPECT_EQ(manager.calls[1].attribute, 0x8u | 0x2u);
        EXPECT_EQ(replyCommand(), 0x103);
        EXPECT_EQ(replyWord(1, 2), 1);
    }
    // The bound is per dispatch: a plain command afterwards still runs.
    EXPECT_EQ(dispatch(once), 2);
}

TEST_F(AppActions, LoadRepliesWithTheNewPatient)
{
    // The payload opens with 0x55, which the reply must repeat, and the number of rows that
    // follow, 2.
    Bytes payload = words({0x55, 2});
    for (const char* name : {"HeartRate", "SpO2"}) {
        // A row is 36 bytes: a 4-byte float, then 32 for the name. The zero fill supplies the
        // name's terminator and padding.
        Bytes row(36, '\0');
        const float value = 1.0f;
        std::memcpy(row.data(), &value, 4);
        std::strcpy(row.data() + 4, name);
        payload.insert(payload.end(), row.begin(), row.end());
    }
    manager.loadedPatient = kLocal;
    EXPECT_EQ(dispatch(raw(2, 0x01, payload)), 2);
    EXPECT_EQ(manager.loadedValues, 2);
    EXPECT_EQ(replyCommand(), 0x101);
    EXPECT_EQ(replyWord(0, 2), 0x55);
    // The second word is the patient the manager created, not one the client named.
    EXPECT_EQ(replyWord(1, 2), kLocal);

    // The manager now reports that no patient came of the load. Then there is no reply at all,
    // unlike start, which answers failures too.
    manager.loadedPatient = 0x7FFFFFFF;
    EXPECT_EQ(dispatch(raw(2, 0x01, payload)), -1);
    EXPECT_EQ(message.length, 0);
}

TEST(AppDefaultActions, DoNothingAndLogNothing)
{
    veso_protocmd_action_fn all[] = {
        coreactSubscribePatient,      coreactPublishPatient,         coreactUnsubscribePatient,
        coreactUnpublishPatient,      coreactUpdatePatient,          coreactOnsetPatient,
        coreactUpdateBufVarsPatient,  coreactLoadPatientReply,       coreactOpenPatientReply,
        coreactStartPatientReply,     coreactSubscribePatientReply,  coreactPublishPatientReply,
        coreactImportPatientReply,    coreactBookmarkPatientReply,   coreactRunTrainingCaseReply,
        coreactSimulatorVersionReply, coreactSetActivePatientTypeReply,
    };
    char bytes[16] = {1};
    // The calls run under log capture, so a warning from any of these actions would show up in the
    // comparison at the end.
    CapturedLog log = captureLog([&] {
        for (veso_protocmd_action_fn action : all) {
            proto_msg_txrxarg m{};
            m.buffer = bytes;
            m.length = 16;
            // Row and context are null on purpose: these defaults must accept them, and only the
            // message's length may change.
            EXPECT_EQ(action(nullptr, nullptr, &m), 0);
            EXPECT_EQ(m.length, 0);
        }
    });
    EXPECT_EQ(log.err, "");
}

TEST(AppActionFrame, RefusesMissingArgumentsWithTheWarning)
{
    veso_core_service core{};
    char bytes[16] = {};
    proto_msg_txrxarg m{};
    m.buffer = bytes;
    m.length = 4;
    // A zeroed row that belongs to no agent's table, so the search for its agent finds nothing.
    veso_protocol_command orphan{};
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(coreactStartPatient(nullptr, &core, &m), -1);
        EXPECT_EQ(coreactStopPatient(&orphan, nullptr, &m), -1);
        EXPECT_EQ(coreactStartPatient(&orphan, &core, &m), -1); // no application agent owns the row
    });
    // One warning for each of the three refused calls.
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 3u);
    // A refused frame leaves the message as it was, where the default actions above set the length
    // to 0.
    EXPECT_EQ(m.length, 4);
}

} // namespace
