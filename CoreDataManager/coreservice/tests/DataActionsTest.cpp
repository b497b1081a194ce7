// The patient data actions over a recording patient manager (the read lock
// and its release) and real data controllers of the core-manager patient
// fixture, found through a plug-in row's controller lookup: one table per
// family of what each action returns and which locks it took.
#include "CorePatientFixture.h"
#include "PatientManagerDouble.h"
#include "CaptureLog.h"
#include "VESOCoreServiceActions.h"
#include "VESOPDCAppProtoAction.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace coreservicetest;
using Trail = std::vector<std::string>;

constexpr int kService = 6;
// The upper half of a patient id names the core service that owns it. The fixture's core service
// is 1 << 16, so 0x10003 is local and 0x20003 belongs to service 2. 0x10009 looks local but is not
// among the manager's patients, so its lock fails.
constexpr int kLocal = 0x10003;
constexpr int kForeign = 0x20003;
constexpr int kUnknown = 0x10009;

// The controllers the agent of slot 0 keeps, by patient.
std::vector<app_patdataservice_datacontroller*> kept;

// The plug-in row's controller lookup. It answers for slot 0, the slot in the source handle, and
// returns null for a patient without a kept controller, which is how a case plays an agent that
// has none.
void* keptController(veso_service_provider*, int slot, int patientId)
{
    for (app_patdataservice_datacontroller* c : kept)
        if (slot == 0 && c->patient_id == patientId)
            return c;
    return nullptr;
}

// This start and stopNothing fill the row's two slots without threads or a cross bar, as the
// actions under test need just the row's controller lookup.
veso_service_provider* startNothing(veso_core_general_service*, veso_service_provider* p, dataxbar*)
{
    return p;
}

int stopNothing(veso_service_provider*, void*)
{
    return 0;
}

// Packs rows into an array the actions can take. The array is static, one for each Row type, and
// every call deletes the previous contents, so a result is good until the next call with the same
// type.
template <typename Row>
varray* rowsOf(std::vector<Row> rows)
{
    static varray a;
    deleteVESOArray(&a);
    initVESOArray(&a, 4, 4, sizeof(Row));
    for (const Row& r : rows)
        a.add(&a, -1, &r);
    return &a;
}

// An empty array for reply rows of the given size. All sizes share the one static array, so a new
// call discards the replies of the call before.
varray* replies(int size)
{
    static varray a;
    deleteVESOArray(&a);
    initVESOArray(&a, 4, 4, size);
    return &a;
}

// One table line: the patient and whether the agent keeps a controller for it, then the action's
// expected return value and the exact lock calls expected of the manager.
struct Case {
    const char* what;
    int patient;
    bool controller; // the caller keeps one for the patient
    int result;
    Trail trail;
};

const Trail kLocked = {"lockRead", "unlockRead"};

// Sets up a core service with one plug-in row and the recording manager. An action goes from the
// source handle (service 6, slot 0) to that row, and from there through keptController to a
// controller that the running case has put in kept.
struct DataActions : ::testing::Test {
    veso_core_service core{};
    PatientManagerDouble manager;
    cs_action_src source{};
    pdc_test::CorePatient local, foreign;

    void SetUp() override
    {
        cs_core_initarg arg{};
        arg.coreServiceId = 1 << 16;
        arg.host = &core;
        ASSERT_EQ(initVESOCoreService(&core, &arg), 0);
        veso_cs_xbar_service_plugin row{};
        row.serviceId = kService;
        row.xbarServiceId = -1;
        row.start = startNothing;
        row.stop = stopNothing;
        row.getPDC = keptController;
        ASSERT_EQ(addCDGSXBarServicePlugin(&core.generalService, &row), kService);
        // The lock succeeds for these two patients; any other id shows as a lockRead without its
        // unlockRead.
        manager.patients = {kLocal, kForeign};
        manager.installIn(&core);
        // The handle must match the row's service id and the slot keptController answers for, or
        // no case would find its controller.
        setAppActionSource(&source, makeVESOServiceHandle(kService, 0), nullptr);
        local.record.reference = kLocal;
        foreign.record.reference = kForeign;
    }
    void TearDown() override
    {
        // kept holds bare pointers to controllers that live on a test's stack, so nothing may stay
        // in it from one test to the next.
        kept.clear();
        EXPECT_EQ(destroyVESOCoreService(&core), 0);
    }

    // Runs each case with fresh controllers (one per patient the case
    // keeps), the publication of SPO2 made first so rows can name it.
    void run(const std::vector<Case>& cases,
             const std::function<int(veso_core_service*, cs_action_src*, int, int)>& action)
    {
        for (const Case& k : cases) {
            SCOPED_TRACE(k.what);
            // Unknown and absent patients fall back to the local record. The controller kept for
            // them then has the local id, so a lookup by the case's own id does not find it.
            pdc_test::CorePatient& p = k.patient == kForeign ? foreign : local;
            pdc_test::Controller c(p);
            patpub_request_row pub{0, "SPO2"};
            // Published on the controller directly, not through the manager. One row accepted
            // returns 1, and as the controller is new, its first publication has id 0, which the
            // action receives as its last argument.
            int spo2 = x_publishPatient(c.get(), nullptr, c->patient_id, rowsOf<patpub_request_row>({pub}),
                                        replies(sizeof(patpub_reply_row))) == 1
                           ? 0
                           : -1;
            ASSERT_EQ(spo2, 0);
            kept.clear();
            if (k.controller)
                kept.push_back(c.get());
            // Cleared just before the action, so that the trail holds this action's locks and
            // nothing earlier.
            manager.calls.clear();
            EXPECT_EQ(action(&core, &source, k.patient, spo2), k.result);
            EXPECT_EQ(manager.trail(), k.trail);
            // The controller goes out of scope at the end of this pass, so its pointer must leave
            // kept first.
            kept.clear();
        }
    }
};

TEST_F(DataActions, SubscribeJudgesAForeignPatientBeforeTheController)
{
    // A foreign patient gives 0 with or without a controller, while a local one without a
    // controller gives -1. An unknown patient fails at the lock, so nothing is released, and no
    // patient at all returns 0 without locking.
    run({{"local", kLocal, true, 1, kLocked},
         {"local, no controller", kLocal, false, -1, kLocked},
         {"foreign, no controller", kForeign, false, 0, kLocked},
         {"foreign, no relay to its owner", kForeign, true, 0, kLocked},
         {"unknown patient", kUnknown, true, -1, {"lockRead"}},
         {"no patient", VESO_NO_PATIENT, false, 0, {}}},
        [](veso_core_service* core, cs_action_src* s, int patient, int) {
            patsub_request_row r{0, 0, "HR"};
            return csSubscribePatient(core, s, patient, rowsOf<patsub_request_row>({r}),
                                      replies(sizeof(patsub_reply_row)));
        });
}

TEST_F(DataActions, PublishAndTheRemovalsNeedTheControllerFirst)
{
    // The difference from subscribing is the third line: without a controller a foreign patient
    // gives -1 here, not 0, because the controller is looked up before the owner is judged.
    const std::vector<Case> cases = {
        {"local", kLocal, true, 1, kLocked},
        {"local, no controller", kLocal, false, -1, kLocked},
        {"foreign, no controller", kForeign, false, -1, kLocked},
        {"foreign", kForeign, true, 0, kLocked},
    };
    run(cases, [](veso_core_service* core, cs_action_src* s, int patient, int) {
        patpub_request_row r{0, "FIO2"};
        return csPublishPatient(core, s, patient, rowsOf<patpub_request_row>({r}), replies(sizeof(patpub_reply_row)));
    });
    // The removals share the table except for the local success, which returns 0 instead of a
    // count of rows. Unpublishing takes away id 0, the SPO2 publication that run has just made.
    std::vector<Case> removal = cases;
    removal[0].result = 0;
    run(removal, [](veso_core_service* core, cs_action_src* s, int patient, int id) {
        return csUnpublishPatient(core, s, patient, rowsOf<int32_t>({id}));
    });
    removal[0].result = -1; // the controller knows no subscription 0
    run(removal, [](veso_core_service* core, cs_action_src* s, int patient, int id) {
        return csUnsubscribePatient(core, s, patient, rowsOf<int32_t>({id}));
    });
}

TEST_F(DataActions, UpdatesReachTheControllerOfAForeignPatient)
{
    // An update for a foreign patient returns 1, the row count, where publishing and onsets return
    // 0: it is applied to the caller's own controller. No patient is refused before any lock.
    run({{"local", kLocal, true, 1, kLocked},
         {"local, no controller", kLocal, false, -1, kLocked},
         {"foreign", kForeign, true, 1, kLocked},
         {"no patient: refused", VESO_NO_PATIENT, true, -1, {}}},
        [](veso_core_service* core, cs_action_src* s, int patient, int id) {
            return csOverridePatient(core, s, patient, rowsOf<patdata_update_row>({{id, 2.0f}}));
        });
}

TEST_F(DataActions, OnsetsAndLabourFollowTheirRules)
{
    // Onsets differ from updates in the foreign case: the controller is there, yet the result is
    // 0.
    run({{"local", kLocal, true, 1, kLocked},
         {"foreign", kForeign, true, 0, kLocked},
         {"no patient: no lock, no controller", VESO_NO_PATIENT, false, -1, {}}},
        [](veso_core_service* core, cs_action_src* s, int patient, int id) {
            return csOnsetPatient(core, s, patient, rowsOf<patdata_onset_row>({{id, 5.0f, 100}}));
        });
    // The code reaches the controller just for the local patient with a controller: 3 returns 7
    // and 2 returns -1. The other two cases return 0 for both codes, so here a missing controller
    // is no error.
    for (int code : {3, 2}) {
        SCOPED_TRACE(code);
        run({{"local", kLocal, true, code == 3 ? 7 : -1, kLocked},
             {"no controller", kLocal, false, 0, kLocked},
             {"foreign", kForeign, true, 0, kLocked}},
            [code](veso_core_service* core, cs_action_src* s, int patient, int) {
                return csControlLabor(core, s, patient, code, 0);
            });
    }
}

TEST_F(DataActions, ArgumentsAreCheckedAndAFailedReleaseFails)
{
    // The same valid rows go into most calls, so that each call has a single bad argument. All
    // must be refused before the lock, which the empty trail shows.
    varray* rows = rowsOf<patdata_update_row>({{0, 1.0f}});
    EXPECT_EQ(csUpdatePatient(nullptr, &source, kLocal, rows), -1);
    EXPECT_EQ(csUpdatePatient(&core, nullptr, kLocal, rows), -1);
    EXPECT_EQ(csDeltaUpdatePatient(&core, &source, -1, rows), -1);
    EXPECT_EQ(csSubscribePatient(&core, &source, kLocal, rows, nullptr), -1);
    EXPECT_EQ(csDeltaOnsetPatient(&core, &source, kLocal, nullptr), -1);
    EXPECT_EQ(csControlLabor(&core, nullptr, kLocal, 0, 0), -1);
    EXPECT_TRUE(manager.trail().empty());

    // The update itself would return 1, as in the tables above; the failed release turns it into
    // -1. Both lock calls still appear in the trail.
    manager.releasesFail = true;
    run({{"released badly", kLocal, true, -1, kLocked}},
        [](veso_core_service* core, cs_action_src* s, int patient, int id) {
            return csUpdatePatient(core, s, patient, rowsOf<patdata_update_row>({{id, 1.0f}}));
        });
}

// ---- the data controller's protocol actions ----

veso_core_service* theCore = nullptr;
// How a controller's protocol action finds its core service and source handle. The slots are plain
// function pointers, so the lambdas cannot capture the fixture, and theCore carries it for them.
// The handle is the same service 6, slot 0 as the fixture's source.
const veso_pdsagt_owner_ops kCoreOwner = {
    [](void*) -> void* { return theCore; },
    [](void*) { return makeVESOServiceHandle(kService, 0); },
};

// Adds an application protocol agent to the fixture, so that the actions can be run with their
// real command rows. Request and reply share one buffer: an action that replies overwrites the
// payload, so payload must be called again before the next action.
struct ProtocolActions : DataActions {
    veso_protocol_agent app{};
    char buffer[VESO_PROTOCOL_MESSAGE_BUFFER];
    proto_msg_txrxarg message{};

    void SetUp() override
    {
        // The base comes first because the agent is initialised with the core service; TearDown
        // goes the other way round.
        DataActions::SetUp();
        theCore = &core;
        ASSERT_EQ(initVESOAppProtocolAgent(&app, &core), 0);
    }
    void TearDown() override
    {
        destroyVESOAppProtocolAgent(&app);
        DataActions::TearDown();
    }
    veso_protocol_command* row(int16_t code)
    {
        return getProtocolAgentCommand(getProtocolAgentSubProtocol(&app, 2), code);
    }
    // A decoded payload: the patient, the count (or the type and count)
    // and the rows, in host order.
    template <typename Row>
    void payload(std::vector<int32_t> head, const std::vector<Row>& rows)
    {
        // Clears the last reply, so that stale bytes cannot pass for rows.
        std::memset(buffer, 0, sizeof(buffer));
        int at = 0;
        for (int32_t w : head) {
            std::memcpy(buffer + at, &w, 4);
            at += 4;
        }
        for (const Row& r : rows) {
            std::memcpy(buffer + at, &r, sizeof(Row));
            at += (int)sizeof(Row);
        }
        message = {};
        message.buffer = buffer;
        // The length is the bytes written, not the buffer's size: two head words and no rows would
        // give 8.
        message.length = at;
        message.address = source.address;
    }
    int16_t replyCommand() const
    {
        int16_t command;
        // The command is in bytes 10 and 11 of the header, copied in the host's byte order without
        // the swapping that appCommandOf does for received frames.
        std::memcpy(&command, buffer + 10, sizeof(command));
        return command;
    }
};

TEST_F(ProtocolActions, SubscribeRepliesWithTheRowsTheReplyHolds)
{
    pdc_test::Controller c(local);
    // The action is given the controller but no core service, so without these owner operations it
    // could not reach the manager's lock.
    c.service.owner_ops = &kCoreOwner;
    kept.push_back(c.get());
    payload<patsub_request_row>({kLocal, 1}, {{0, 0, "HR"}});
    EXPECT_GE(actPatientDataControllerSubscribePatient(row(0x06), c.get(), &message), 0);
    // The reply's command is the request's plus 0x100: 0x06 becomes 0x106, and 0x07 becomes 0x107
    // for publishing.
    EXPECT_EQ(replyCommand(), 0x106);
    // A 12-byte header, the patient and count in 8 bytes, and one 48-byte reply row: 68 bytes.
    EXPECT_EQ(message.length, VESO_APP_HEADER_SIZE + 8 + 48);

    // 249 rows: the first 208 fill a 10004-byte reply, the rest are refused.
    std::vector<patsub_request_row> many(249, patsub_request_row{0, 0, "HR"});
    payload<patsub_request_row>({kLocal, 249}, many);
    CapturedLog log = captureLog([&] {
        EXPECT_GE(actPatientDataControllerSubscribePatient(row(0x06), c.get(), &message), 0);
    });
    // 12 + 8 + 208 * 48 = 10004.
    EXPECT_EQ(message.length, 10004);
    EXPECT_NE(log.err.find("only the first 208"), std::string::npos);

    payload<patsub_request_row>({kUnknown, 1}, {{0, 0, "HR"}}); // the lock fails
    // A failed action must leave the length alone, as there is no reply to send.
    int before = message.length;
    EXPECT_EQ(actPatientDataControllerSubscribePatient(row(0x06), c.get(), &message), -1);
    EXPECT_EQ(message.length, before);
    kept.clear();
}

TEST_F(ProtocolActions, UpdatesAndOnsetsOfAnUnknownTypeRunNothing)
{
    pdc_test::Controller c(local);
    c.service.owner_ops = &kCoreOwner;
    kept.push_back(c.get());
    // Published first so that id 0, which the rows below name, exists on this controller.
    patpub_request_row pub{0, "SPO2"};
    payload<patpub_request_row>({kLocal, 1}, {pub});
    EXPECT_GE(actPatientDataControllerPublishPatient(row(0x07), c.get(), &message), 0);
    EXPECT_EQ(replyCommand(), 0x107);

    struct Case {
        int type;
        bool onset;
        int result;
    };
    // Message kinds: 0 change, 2 override, 3 override reset, 0x10000 delta.
    const Case cases[] = {{0, false, 1}, {9, false, -1}, {1, false, -1}, {2, true, 1}, {3, true, -1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.type);
        manager.calls.clear();
        if (k.onset)
            payload<patdata_onset_row>({kLocal, k.type, 1}, {{0, 5.0f, 100}});
        else
            payload<patdata_update_row>({kLocal, k.type, 1}, {{0, 5.0f}});
        // Taken before the call because the action changes the length on success: an accepted
        // update or onset has no reply and sets it to 0.
        int given = message.length;
        int rc = k.onset ? actPatientDataControllerOnsetPatient(row(0x12), c.get(), &message)
                         : actPatientDataControllerUpdatePatient(row(0x08), c.get(), &message);
        EXPECT_EQ(rc, k.result);
        // The converters refuse an unknown kind: the message stays as it came.
        EXPECT_EQ(message.length, k.result == -1 ? given : 0);
        // An unknown kind is refused before the lock, so the trail is empty exactly when the
        // result is -1.
        EXPECT_EQ(manager.trail().empty(), k.result == -1);
    }
    EXPECT_EQ(actPatientDataControllerUpdatePatient(row(0x08), nullptr, &message), -1);

    // The onset list names the ramp by the client's publication id.
    char list[VESO_PROTOCOL_MESSAGE_BUFFER];
    proto_msg_txrxarg m{};
    m.buffer = list;
    // Going in, the length is the room in the buffer; coming out, it is the size of the message
    // built.
    m.length = sizeof(list);
    int mode = -1;
    // One onset row of 20 bytes after the 12-byte header and 8 bytes of patient and count, 40 in
    // all.
    EXPECT_EQ(genPatientDataControllerOnsetListMsg(&app, &mode, c.get(), &m), VESO_APP_HEADER_SIZE + 8 + 20);
    EXPECT_EQ(m.length, VESO_APP_HEADER_SIZE + 8 + 20);
    // A new controller for the same patient has no onsets: the builder returns 0 and leaves the
    // length as it was, so 0 means nothing to send, while -1 below is a bad argument.
    pdc_test::Controller other(local);
    m.length = sizeof(list);
    EXPECT_EQ(genPatientDataControllerOnsetListMsg(&app, &mode, other.get(), &m), 0);
    EXPECT_EQ(m.length, (int)sizeof(list));
    EXPECT_EQ(genPatientDataControllerOnsetListMsg(&app, nullptr, c.get(), &m), -1);
    kept.clear();
}

} // namespace
