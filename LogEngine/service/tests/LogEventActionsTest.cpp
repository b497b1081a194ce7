// The log actions on patient and simulator events, run through the rows of
// the general service's tree on a log engine whose generator records what
// it delivers: codes, references and arguments per event, the refusals,
// the rows left unlogged, the start and stop bookkeeping, the address
// normalisation, and onset rows each logged with a record of its own.
#include "CaptureLog.h"
#include "LogActionTestSupport.h"
#include "VESOAppEventMessages.h"
#include "VESOApplicationProtocol.h"
#include "VESOIds.h"
#include "VESOLEGSEventActions.h"
#include "VESOSimulationProtocol.h"

#include <gtest/gtest.h>

namespace {

using namespace logactiontest;

// Goes in as the first word of every application event payload here and as the second word of the
// simulator ones.
constexpr int32_t kPatient = 0x10003;
constexpr int32_t kTemplate = 77;
const interservice_msgaddr kFromCore = {0x01000000, 4, 5, 0x12000000, 6, 7};
// The first word is the block's own size in bytes, 3 words of 4 being 12, which the tests read
// back as identLength(). The last word has four equal bytes, so it reads the same in either byte
// order and can be checked although the block travels raw.
const int32_t kIdent[3] = {12, 7, 0x5A5A5A5A};

// Googletest builds a new fixture for each test, so sources, patient entries, subscriptions and
// delivered messages never carry over. Each test starts with one data source registered at
// kFromCore and one patient entry that supplies the template id.
struct EventActions : ::testing::Test {
    ActionEngine e;
    void SetUp() override
    {
        interservice_msgaddr a = kFromCore;
        // The block is found again by address, so events sent from kFromCore resolve to it. A
        // fatal failure in SetUp keeps the test body from running, so no test goes on without its
        // source.
        ASSERT_NE(addLogEngineDataSource(e.centre(), -1, &a, (void*)kIdent), VESO_LOG_NO_REFERENCE);
        legs_patlist_elem p{};
        p.key1 = serverOfVESOId(kPatient);
        p.key2 = kPatient;
        // Events that carry no second reference of their own are expected to log this value, 77,
        // as their second reference.
        p.templateId = kTemplate;
        ASSERT_EQ(addLogEnginePatientInfo(e.service(), &p), 0);
    }
    // Runs one application event through its row in the tree and returns the action's result: in
    // these tests 1 when something was logged, 0 when nothing was, and -1 when the payload was
    // refused.
    int app(int16_t code, Bytes payload, proto_msg_txrxarg* out = nullptr,
            const interservice_msgaddr& address = kFromCore)
    {
        proto_msg_txrxarg msg{};
        veso_protocol_command* row = e.row(VESO_APP_PROTOCOL_ID, VESO_APP_SUBPROTOCOL_EVENT, code);
        const int r = e.run(row, payload, address, &msg);
        // The row may be null, so it is tested before its action is read; rows bound to the
        // get-event action are left out of the length check.
        if (row != nullptr && row->overrideAction != actLEGSGetEventProtocolCommand) {
            EXPECT_EQ(msg.length, 0); // nothing goes back
        }
        // Hands back the message as the action left it, so a caller can see whether its address
        // was rewritten.
        if (out != nullptr)
            *out = msg;
        return r;
    }
    // The same path for simulator events, whose payloads begin with an engine word before the
    // patient.
    int sim(int16_t code, Bytes payload)
    {
        proto_msg_txrxarg msg{};
        const int r = e.run(e.row(VESO_SIM_PROTOCOL_ID, VESO_SIM_SUBPROTOCOL_EVENT, code), payload, kFromCore, &msg);
        EXPECT_EQ(msg.length, 0);
        return r;
    }
};

TEST_F(EventActions, EachPatientEventLogsItsCodeReferencesAndWords)
{
    struct Case {
        int16_t event;
        Bytes payload;
        uint32_t code;
        int32_t second;
        std::vector<uint32_t> payloadWords; // after the core header
    };
    // The expected words begin with a count of the data words after it. For 0x117 the order also
    // changes: the payload carries 2.0 and then 1, while the log holds 2, 1, 2.0. Events 0x111 and
    // 0x22 take the second reference from their own payload, 55 and 56; the others fall back on
    // the template. Event 0x113 picks its code by the flag, 1 giving 0x02000003 and 0 giving
    // 0x02000004.
    const Case cases[] = {
        {0x111, words({kPatient, 55, 1}), 0x02000001, 55, {1, 1}},
        {0x22, words({kPatient, 56, 1}), 0x0200000B, 56, {1, 1}},
        {0x112, words({kPatient, 1}), 0x02000002, kTemplate, {1, 1}},
        {0x113, words({kPatient, 1, 1}), 0x02000003, kTemplate, {1, 1}},
        {0x113, words({kPatient, 0, 1}), 0x02000004, kTemplate, {1, 1}},
        {0x115, words({kPatient, 1}), 0x02000006, kTemplate, {1, 1}},
        {0x116, words({kPatient, 1}), 0x02000007, kTemplate, {1, 1}},
        {0x1A, words({kPatient, 1}), 0x0200000B, kTemplate, {1, 1}},
        {0x117, words({kPatient, bits(2.0f), 1}), 0x02000008, kTemplate, {2, 1, bits(2.0f)}},
        {0x30, words({kPatient, 8, 9}), 0x02000017, kTemplate, {2, 8, 9}},
        {0x32, words({kPatient, 1}), 0x02000019, kTemplate, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Cleared per case, so the size check below counts this event's message alone.
        e.delivered.clear();
        EXPECT_EQ(app(c.event, c.payload), 1);
        // Must be fatal, since the next line indexes the first message.
        ASSERT_EQ(e.delivered.size(), 1u);
        const Delivered& d = e.delivered[0];
        EXPECT_EQ(d.identLength(), 12u);
        EXPECT_EQ(d.netWord(20), 0x5A5A5A5Au); // the rest of the block is raw: the source found by address
        EXPECT_EQ(d.code(), c.code);
        EXPECT_EQ(d.first(), kPatient);
        EXPECT_EQ(d.second(), c.second);
        for (size_t i = 0; i < c.payloadWords.size(); i++)
            EXPECT_EQ(d.word((int)i), c.payloadWords[i]) << i;
    }
}

TEST_F(EventActions, RefusedPayloadsAndUnloggedRowsProduceNothing)
{
    // The results tell two outcomes apart: -1 is a payload the action refuses, 0 an event that is
    // accepted but leaves no log message.
    const struct {
        int16_t event;
        Bytes payload;
        int result;
    } cases[] = {
        {0x113, words({kPatient, 2, 1}), -1},                       // pause flag 2
        {0x1E, words({kPatient, 7, 0}), -1},                        // set kind 7
        {0x1F, words({kPatient, 3, 0}), -1},                        // onset of kind 3
        {0x20, words({kPatient, 1, 0, 0}, "ADRENALINE" + std::string(1, '\0')), -1}, // second word not 0
        {0x112, words({kPatient}), -1},                             // short
        {0x1B, words({kPatient}), 0},                               // import
        {0x1C, words({kPatient}), 0},                               // export
        {0x110, words({kPatient, 1, 1}), 0},                        // loaded: the fallback
        {0x24, words({kPatient, 0}), 0},                            // buffered variables: the fallback
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        int result = 0;
        captureLog([&] { result = app(c.event, c.payload); });
        EXPECT_EQ(result, c.result);
    }
    // Nothing clears the list inside the loop, so this one check covers all the cases above.
    EXPECT_TRUE(e.delivered.empty());
    veso_protocol_command* attach = e.row(VESO_APP_PROTOCOL_ID, VESO_APP_SUBPROTOCOL_EVENT, 0x11A);
    ASSERT_NE(attach, nullptr);
    EXPECT_EQ(attach->overrideAction, actLEGSGetEventProtocolCommand);
    EXPECT_EQ(e.row(VESO_APP_PROTOCOL_ID, VESO_APP_SUBPROTOCOL_EVENT, 0x112)->overrideAction, actLEGSStartPatient);
}

// Calls the actions directly, because a null row or buffer has to reach them as it is.
TEST_F(EventActions, NullArgumentsWarnAndKeepTheLength)
{
    Bytes p = words({kPatient, 1});
    proto_msg_txrxarg msg = {nullptr, p.data(), 8, kFromCore, 0};
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(actLEGSStartPatient(nullptr, e.service(), &msg), -1);
        EXPECT_EQ(actLEGSPacingSimulator(nullptr, e.service(), &msg), -1);
        // Set to null only after the first two calls, so those are refused for their null row and
        // this one for its buffer.
        msg.buffer = nullptr;
        EXPECT_EQ(actLEGSStopPatient(e.row(1, 3, 0x114), e.service(), &msg), -1);
    });
    // A refused call leaves the length at its 8 bytes, two words, where a run through the tree
    // ends with 0.
    EXPECT_EQ(msg.length, 8);
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 3u);
}

TEST_F(EventActions, SetKindsGiveTheirCodesAndOneMessageCarriesEveryRow)
{
    const struct {
        uint32_t kind;
        uint32_t code;
    } kinds[] = {{0, 0x0200000F}, {2, 0x02000010}, {3, 0x02000014}, {0x10000, 0x02000016}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.code);
        e.delivered.clear();
        // Patient, kind and row count; the count of 2 has to match the rows appended below, each a
        // value followed by a name.
        Bytes p = words({kPatient, k.kind, 2});
        for (const char* n : {"HR", "RR"}) {
            Bytes row = words({bits(1.5f)}, name32(n));
            p.insert(p.end(), row.begin(), row.end());
        }
        EXPECT_EQ(app(0x1E, p), 1);
        // Two rows still give one message, unlike the onset event, which logs a message per row.
        ASSERT_EQ(e.delivered.size(), 1u);
        EXPECT_EQ(e.delivered[0].code(), k.code);
    }
}

TEST_F(EventActions, OnsetRowsAreLoggedOneByOneEachWithItsOwnRecord)
{
    // Kind 0 with three rows; each row is a target, a time in milliseconds and a name.
    Bytes p = words({kPatient, 0, 3});
    const struct {
        float target;
        int32_t ms;
        const char* name;
    } rows[] = {{80.0f, 2500, "HR"}, {12.0f, 1000, "RR"}, {95.0f, 0, "SPO2"}};
    for (const auto& r : rows) {
        Bytes row = words({bits(r.target), (uint32_t)r.ms}, name32(r.name));
        p.insert(p.end(), row.begin(), row.end());
    }
    // The result is 1 and not the number of rows, although three messages are delivered.
    EXPECT_EQ(app(0x1F, p), 1);
    ASSERT_EQ(e.delivered.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        const Delivered& d = e.delivered[i];
        // Every row's message carries the source found by address, not a
        // block left over from the row before.
        EXPECT_EQ(d.identLength(), 12u);
        EXPECT_EQ(d.netWord(20), 0x5A5A5A5Au);
        EXPECT_EQ(d.code(), 0x02000011u);
        EXPECT_EQ(d.second(), kTemplate);
        // Built from the whole byte range, so zero bytes inside the message do not cut the search
        // short.
        const std::string all(d.bytes.begin(), d.bytes.end());
        EXPECT_NE(all.find(rows[i].name), std::string::npos);
    }
    e.delivered.clear();
    // Kind 2 takes the same row layout but logs code 0x02000012 in place of 0x02000011.
    Bytes overrides = words({kPatient, 2, 1}, "");
    Bytes row = words({bits(1.0f), 2500}, name32("HR"));
    overrides.insert(overrides.end(), row.begin(), row.end());
    EXPECT_EQ(app(0x1F, overrides), 1);
    ASSERT_EQ(e.delivered.size(), 1u);
    EXPECT_EQ(e.delivered[0].code(), 0x02000012u);
    // With a row count of 0 the event is accepted, returns 0 and logs nothing, so the list still
    // holds just the message from the kind 2 event.
    EXPECT_EQ(app(0x1F, words({kPatient, 0, 0})), 0);
    EXPECT_EQ(e.delivered.size(), 1u);
}

TEST_F(EventActions, BookmarkRewindAndDrugsCarryTheirFields)
{
    // The 4 matches the four letters that follow, which have no terminator.
    EXPECT_EQ(app(0x118, words({kPatient, 1, 4}, "MARK")), 1);
    EXPECT_EQ(app(0x119, words({kPatient, 1, 4}, "BACK")), 1);
    EXPECT_EQ(app(0x20, words({kPatient, 0, 2, bits(0.5f)}, name32("ADRENALINE"))), 1);
    EXPECT_EQ(app(0x23, words({kPatient}, name32("ADRENALINE"))), 1);
    // The list is not cleared between the four events, so the indexes below follow the order of
    // the calls.
    ASSERT_EQ(e.delivered.size(), 4u);
    EXPECT_EQ(e.delivered[0].code(), 0x02000009u);
    EXPECT_EQ(e.delivered[1].code(), 0x0200000Au);
    // Bookmark and rewind log -1 as second reference and do not fall back on the template, as the
    // drug event below does.
    for (int i : {0, 1})
        EXPECT_EQ(e.delivered[i].second(), -1);
    EXPECT_EQ(e.delivered[2].code(), 0x03000001u);
    EXPECT_EQ(e.delivered[3].code(), 0x03000003u);
    EXPECT_EQ(e.delivered[2].second(), kTemplate);
    const std::string drug(e.delivered[2].bytes.begin(), e.delivered[2].bytes.end());
    EXPECT_NE(drug.find("ADRENALINE"), std::string::npos);
}

TEST_F(EventActions, EventsOfTheSimulationEngineAreLoggedForItsBuiltInSource)
{
    // No source was registered at this address, so a logged message has to get its identification
    // another way.
    const interservice_msgaddr fromEngine = {0x10000005, -1, 2, 0x10000009, -1, 4};
    Bytes p = words({kPatient, 0, 1});
    Bytes row = words({bits(1.0f)}, name32("HR"));
    p.insert(p.end(), row.begin(), row.end());
    proto_msg_txrxarg msg{};
    EXPECT_EQ(app(0x1E, p, &msg, fromEngine), 1);
    // The low digits, 5 in the source and 9 in the destination, are gone after the action, while
    // the token keeps its value.
    EXPECT_EQ(msg.address.src_service, 0x10000000);
    EXPECT_EQ(msg.address.dst_service, 0x10000000);
    EXPECT_EQ(msg.address.src_token, 2);
    ASSERT_EQ(e.delivered.size(), 1u);
    EXPECT_EQ(e.delivered[0].netWord(16), 4u); // the simulation engine's built-in block: kind 4

    // Only set, onset, drug and drug reset are normalised.
    EXPECT_EQ(app(0x113, words({kPatient, 1, 1}), &msg, fromEngine), 0); // no source at that address
    EXPECT_EQ(msg.address.src_service, 0x10000005);
}

// The patient manager's part (it needs a core service) is shown by the
// whole-program test, whose messages carry the manager's patient time.
TEST_F(EventActions, StopRemovesThePatientsEntryAndSubscriptions)
{
    // SetUp has already added the patient's entry; with this subscription there are two records
    // for the stop to remove.
    le_log_subscriber s = {VESO_LOG_NO_REFERENCE, kFromCore};
    ASSERT_NE(addLogEngineLogSubscription(e.centre(), &s, kPatient, 2), -1);
    captureLog([&] { app(0x114, words({kPatient, 1})); });
    ASSERT_EQ(e.delivered.size(), 1u);
    EXPECT_EQ(e.delivered[0].code(), 0x02000005u);
    // Both lookups return null once the stop has run, which is why the subscription is added again
    // for the second half.
    EXPECT_EQ(getLogEnginePatientInfo(e.service(), kPatient), nullptr);
    EXPECT_EQ(getLogEngineLogSubscription(e.centre(), kPatient, 2), nullptr);

    // Patient 0x7FFFFFFF goes through the generator and removes nothing.
    ASSERT_NE(addLogEngineLogSubscription(e.centre(), &s, kPatient, 2), -1);
    captureLog([&] { app(0x114, words({0x7FFFFFFF, 1})); });
    EXPECT_NE(getLogEngineLogSubscription(e.centre(), kPatient, 2), nullptr);
}

TEST_F(EventActions, SimulatorFamiliesLogTheEventCommandWithEngineAndPatient)
{
    // The first two payload words, 5 and the patient, become the two references; what remains is
    // the expected data, logged behind its count.
    const struct {
        int16_t event;
        Bytes payload;
        std::vector<uint32_t> data;
    } cases[] = {
        {0x01, words({5, kPatient, 10, 20}), {10, 20}},
        {0x02, words({5, kPatient, 30}), {30}},
        {0x05, words({5, kPatient, 31}), {31}},
        {0x1B, words({5, kPatient, 1}), {1}},
        {0x09, words({5, kPatient, 1, 2}), {1, 2}},
        {0x1C, words({5, kPatient, 1, 0xFFFFFFFF}), {1, 0xFFFFFFFF}},
        {0x1E, words({5, kPatient, 3, 4}), {3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        e.delivered.clear();
        EXPECT_EQ(sim(c.event, c.payload), 1);
        ASSERT_EQ(e.delivered.size(), 1u);
        const Delivered& d = e.delivered[0];
        // The code is the event number joined to 0x10000000, so event 0x1B is logged as
        // 0x1000001B.
        EXPECT_EQ(d.code(), 0x10000000u | (uint32_t)c.event);
        EXPECT_EQ(d.first(), 5);
        EXPECT_EQ(d.second(), kPatient);
        EXPECT_EQ(d.patient, kPatient);
        EXPECT_EQ(d.word(0), c.data.size());
        for (size_t i = 0; i < c.data.size(); i++)
            EXPECT_EQ(d.word(1 + (int)i), c.data[i]);
    }
    e.delivered.clear();
    // Patient 0x7FFFFFFF is refused here, whereas the application's stop event lets it through.
    captureLog([&] { EXPECT_EQ(sim(0x01, words({5, 0x7FFFFFFF, 1, 2})), -1); });
    captureLog([&] { EXPECT_EQ(sim(0x01, words({5, kPatient, 1})), -1); }); // short
    EXPECT_TRUE(e.delivered.empty());
    // Ties the action table to the tree: the row found for each listed code must carry that
    // entry's action.
    for (const veso_protocmd_action& a : legs_sime_evt_cmd_act)
        EXPECT_EQ(e.row(VESO_SIM_PROTOCOL_ID, VESO_SIM_SUBPROTOCOL_EVENT, (int16_t)a.code)->overrideAction, a.action);
}

TEST_F(EventActions, ACPRReportCarriesItsEntryUnchanged)
{
    std::vector<uint32_t> entry;
    Bytes p = words({5, kPatient});
    for (uint32_t i = 0; i < 35; i++) {
        // Word i repeats the byte i + 1, from 0x01010101 up to 0x23232323, so the 35 words all
        // differ and a dropped or shifted one shows up.
        entry.push_back(0x01010101u * (i + 1));
        Bytes w = words({entry.back()});
        p.insert(p.end(), w.begin(), w.end());
    }
    // Two leading words and 35 entry words make 37 words of 4 bytes, 148 in all.
    ASSERT_EQ(p.size(), 148u);
    EXPECT_EQ(sim(0x1D, p), 1);
    ASSERT_EQ(e.delivered.size(), 1u);
    const Delivered& d = e.delivered[0];
    EXPECT_EQ(d.code(), 0x1000001Du);
    // The count covers the entry alone; the engine and patient words have moved to the references.
    EXPECT_EQ(d.word(0), 35u);
    for (int i = 0; i < 35; i++)
        EXPECT_EQ(d.word(1 + i), entry[(size_t)i]) << i;
}

} // namespace
