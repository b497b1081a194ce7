// The command payload converters on payloads that the codecs' builders make
// and the rows' decoders turn into host order, as an action receives them;
// then every refusal on payloads cut short or made by hand.
#include "CaptureLog.h"
#include "VESOAppDataMessages.h"
#include "ConverterPayloads.h"
#include "VESOCSAppProtoConverters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace convtest;

namespace {

using Builder = std::function<int(int*, char*, int*)>;
using Check = std::function<void(const Bytes&)>;

// Each row runs a full round trip: the builder writes a message from one of the argument records
// below, decoded() turns it into a host-order payload, and the check converts that payload and
// compares fields with the input. The builders capture the records by reference, so the records
// must outlive the loop at the end of the test.
TEST(Converters, FillTheirRecordsFromBuiltPayloads)
{
    const app_open_pat_arg open = {0, 42};
    const app_proto_cmd_arg start = {0x10003, nullptr, 0};
    const app_speed_pat_arg speed = {0x10003, 2.5f};
    const app_pause_pat_arg pause = {0x10003, 1};
    const app_rst_pat_arg reset = {0x10003, 6};
    // Two rows share this record and read different parts of it: rewind expects the id 8 back as
    // snapshotId, bookmark expects the name.
    app_bookmark_record bookmark{};
    bookmark.bookmarkId = 8;
    std::strcpy(bookmark.name, "shock");
    const app_bookmark_pat_arg bookmarkArg = {0x10003, &bookmark};
    // The kind decides which member counts: this record fills only drugId and the next one only
    // drugName, so the two drug rows cover both branches of one command code.
    app_drug_admin_para byNumber{};
    byNumber.kind = VESO_APP_DRUG_BY_ID;
    byNumber.drugId = 17;
    const app_drug_pat_arg drug = {0x10003, &byNumber};
    app_drug_admin_para byName{};
    byName.kind = VESO_APP_DRUG_BY_NAME;
    byName.drugName = "Adrenaline";
    const app_drug_pat_arg namedDrug = {0x10003, &byName};
    app_attach_sim_arg attach{};
    attach.simulatorId = 9;
    std::strcpy(attach.simulatorName, "bed 4");
    attach.patientId = 0x10003;
    attach.attachFlag = 1;
    const app_subscribe_evts_arg events = {1, 0x10003, 5, 6};
    // An entry holds the value first and the name second. The count in loadDetail has to match
    // this array, here 2, and the check reads entry 1 so that a wrong step between entries would
    // show.
    const app_load_entry loadEntries[] = {{72.0f, "HeartRate"}, {97.0f, "SpO2"}};
    const app_load_pat_detail loadDetail = {0x55, 2, loadEntries};
    const app_proto_cmd_arg load = {0, &loadDetail, 0};
    List<app_subscribe_request_row> subscribeRows;
    // One local row is added twice with only the name changed in between, so the test relies on
    // add storing a copy of the element. The period of 1000 stays the same for both rows.
    app_subscribe_request_row subscribeRow{1000, 0, {}};
    std::strcpy(subscribeRow.name, "HeartRate");
    subscribeRows.array.add(&subscribeRows.array, -1, &subscribeRow);
    std::strcpy(subscribeRow.name, "SpO2");
    subscribeRows.array.add(&subscribeRows.array, -1, &subscribeRow);
    const app_sub_pat_arg subscribe = {0x10003, &subscribeRows.array};
    List<app_publish_request_row> publishRows;
    app_publish_request_row publishRow{500, {}};
    std::strcpy(publishRow.name, "Fluid");
    publishRows.array.add(&publishRows.array, -1, &publishRow);
    const app_sub_pat_arg publish = {0x10003, &publishRows.array};
    List<int32_t> ids;
    // The loop variable is gone after each pass, so here too the list has to hold the number
    // itself and not its address.
    for (int32_t id : {4, 5})
        ids.array.add(&ids.array, -1, &id);
    const app_sub_pat_arg unsubscribe = {0x10003, &ids.array};

    // The sub-protocol and code must name an existing command row, because decoded() looks up the
    // decoder by them. They must also fit the builder beside them, or the payload would be decoded
    // by another command's rules.
    struct {
        const char* what;
        uint8_t subProtocol;
        int16_t code;
        Builder build;
        Check check;
    } rows[] = {
        {"open", 2, 0x02, [&](int* m, char* b, int* s) { return m_g_open_patient(nullptr, m, &open, b, s); },
         [](const Bytes& p) {
             cs_msgconv_openpat r{};
             EXPECT_EQ(coreconvOpenPatient(p.data(), (int)p.size(), &r), 0);
             EXPECT_EQ(r.second, 42);
         }},
        {"start", 2, 0x03, [&](int* m, char* b, int* s) { return m_g_start_patient(nullptr, m, &start, b, s); },
         [](const Bytes& p) {
             cs_msgconv_startpat r{};
             EXPECT_EQ(coreconvStartPatient(p.data(), (int)p.size(), &r), 0);
             EXPECT_EQ(r.patientId, 0x10003);
         }},
        {"speed", 2, 0x04, [&](int* m, char* b, int* s) { return m_g_speed_patient(nullptr, m, &speed, b, s); },
         [](const Bytes& p) {
             cs_msgconv_speedpat r{};
             EXPECT_EQ(coreconvSpeedPatient(p.data(), (int)p.size(), &r), 0);
             EXPECT_FLOAT_EQ(r.speed, 2.5f);
         }},
        {"pause", 2, 0x05, [&](int* m, char* b, int* s) { return m_g_pause_patient(nullptr, m, &pause, b, s); },
         [](const Bytes& p) {
             cs_msgconv_pauseresumepat r{};
             EXPECT_EQ(coreconvPausePatient(p.data(), (int)p.size(), &r), 0);
             EXPECT_EQ(r.paused, 1);
         }},
        {"reset", 2, 0x18, [&](int* m, char* b, int* s) { return m_g_reset_patient(nullptr, m, &reset, b, s); },
         [](const Bytes& p) {
             cs_msgconv_rstpat r{};
             EXPECT_EQ(coreconvResetPatient(p.data(), (int)p.size(), &r), 0);
             EXPECT_EQ(r.second, 6);
         }},
        {"rewind", 2, 0x10, [&](int* m, char* b, int* s) { return m_g_rewind_patient(nullptr, m, &bookmarkArg, b, s); },
         [](const Bytes& p) {
             // The rewind message is built from the whole bookmark record, but only its number is
             // expected to come back, under the name snapshotId.
             cs_msgconv_rwdpat r{};
             EXPECT_EQ(coreconvRewindPatient(p.data(), (int)p.size(), &r), 0);
             EXPECT_EQ(r.snapshotId, 8);
         }},
        {"bookmark", 2, 0x0F,
         [&](int* m, char* b, int* s) { return m_g_bookmark_patient(nullptr, m, &bookmarkArg, b, s); },
         [](const Bytes& p) {
             cs_msgconv_bkpat r;
             // Filling the record with 'x' instead of zeros makes a missing terminator visible: if
             // only the five letters were copied, the string would read on into the filler and
             // differ from "shock".
             std::memset(&r, 'x', sizeof(r));
             EXPECT_EQ(coreconvBookmarkPatient(p.data(), (int)p.size(), &r), 0);
             EXPECT_EQ(std::string(r.name), "shock"); // the 5 bytes and a NUL
         }},
        {"drug by number", 2, 0x13, [&](int* m, char* b, int* s) { return m_g_drug_patient(nullptr, m, &drug, b, s); },
         [](const Bytes& p) {
             cs_msgconv_drugpat r{};
             EXPECT_EQ(coreconvDrugPatient(p.data(), (int)p.size(), &r), 0);
             EXPECT_EQ(r.kind, VESO_APP_DRUG_BY_ID);
             EXPECT_EQ(r.number, 17);
         }},
        {"drug by name", 2, 0x13,
         [&](int* m, char* b, int* s) { return m_g_drug_patient(nullptr, m, &namedDrug, b, s); },
         [](const Bytes& p) {
             // The caller owns the name buffer and passes it through r.name. The row for a drug by
             // number leaves that pointer null and still expects 0, since the buffer is needed
             // only when the payload carries a name.
             char name[CS_CONV_NAME_SIZE];
             cs_msgconv_drugpat r{};
             r.name = name;
             EXPECT_EQ(coreconvDrugPatient(p.data(), (int)p.size(), &r), 0);
             EXPECT_STREQ(name, "Adrenaline");
         }},
        {"attach", 1, 0x10,
         [&](int* m, char* b, int* s) { return m_g_attachdetach_simulator(nullptr, m, &attach, b, s); },
         [](const Bytes& p) {
             app_attach_sim_arg r{};
             EXPECT_EQ(coreconvAttachSimulatorToPatient(p.data(), (int)p.size(), &r), 0);
             EXPECT_EQ(r.simulatorId, 9);
             EXPECT_EQ(r.patientId, 0x10003);
             EXPECT_STREQ(r.simulatorName, "bed 4");
         }},
        {"subscribe events", 1, 0x20,
         [&](int* m, char* b, int* s) { return m_g_subscribe_events(nullptr, m, &events, b, s); },
         [](const Bytes& p) {
             app_subscribe_evts_arg r{};
             EXPECT_EQ(coreconvSubscribeEvents(p.data(), (int)p.size(), &r), 0);
             // The first and the last field of the record are compared, so a word lost or shifted
             // between them would show in thirdId.
             EXPECT_EQ(r.kind, 1);
             EXPECT_EQ(r.thirdId, 6);
         }},
        {"load", 2, 0x01, [&](int* m, char* b, int* s) { return m_g_load_patient(nullptr, m, &load, b, s); },
         [](const Bytes& p) {
             // The converter appends to a list that the caller creates and frees; the record only
             // points to it. List's destructor releases it when the check returns.
             List<cs_msgconv_load_element> out;
             cs_msgconv_loadpat r = {0, &out.array};
             EXPECT_EQ(coreconvLoadPatient(p.data(), (int)p.size(), &r), 0);
             EXPECT_EQ(r.id, 0x55);
             // The size is asserted before at(1) is dereferenced. A failed ASSERT leaves only this
             // lambda, so the remaining rows of the table still run.
             ASSERT_EQ(out.size(), 2);
             EXPECT_STREQ(out.at(1)->name, "SpO2");
             EXPECT_FLOAT_EQ(out.at(1)->value, 97.0f);
             EXPECT_EQ(out.at(1)->zero, 0);
         }},
        {"subscribe", 2, 0x06,
         [&](int* m, char* b, int* s) { return m_g_subscribe_patient(nullptr, m, &subscribe, b, s); },
         [](const Bytes& p) {
             List<app_subscribe_request_row> out;
             cs_msgconv_subpat r = {0, &out.array};
             EXPECT_EQ(coreconvSubscribePatient(p.data(), (int)p.size(), &r), 0);
             ASSERT_EQ(out.size(), 2);
             EXPECT_STREQ(out.at(1)->name, "SpO2");
             EXPECT_EQ(out.at(1)->period, 1000);
         }},
        {"publish", 2, 0x07, [&](int* m, char* b, int* s) { return m_g_publish_patient(nullptr, m, &publish, b, s); },
         [](const Bytes& p) {
             List<app_publish_request_row> out;
             // Publish shares its record type with subscribe, but the list elements differ. The
             // element type of the List must therefore match the converter that is called, because
             // it sets the element size the array is initialised with.
             cs_msgconv_subpat r = {0, &out.array};
             EXPECT_EQ(coreconvPublishPatient(p.data(), (int)p.size(), &r), 0);
             ASSERT_EQ(out.size(), 1);
             EXPECT_STREQ(out.at(0)->name, "Fluid");
             EXPECT_EQ(out.at(0)->period, 500);
         }},
        {"unsubscribe", 2, 0x14,
         [&](int* m, char* b, int* s) { return m_g_unsubscribe_patient(nullptr, m, &unsubscribe, b, s); },
         [](const Bytes& p) {
             List<int32_t> out;
             cs_msgconv_unsubpat r = {0, &out.array};
             EXPECT_EQ(coreconvUnsubscribePatient(p.data(), (int)p.size(), &r), 0);
             ASSERT_EQ(out.size(), 2);
             EXPECT_EQ(*out.at(1), 5);
         }},
    };
    for (const auto& row : rows) {
        // All rows run through the same two lines, so the trace is what tells which command a
        // failure belongs to.
        SCOPED_TRACE(row.what);
        row.check(decoded(row.subProtocol, row.code, row.build));
    }
}

TEST(Converters, UpdateAndOnsetMapTheirKinds)
{
    // The expected modes, with -1 for a kind that must be refused. Update and onset agree except
    // on kind 3: update stores mode 3, onset returns -1. Kind 0x10000 becomes mode 4 in both, and
    // 1 and 5 are refused by both.
    struct {
        int32_t kind;
        int update;
        int onset;
    } cases[] = {{0, 1, 1}, {1, -1, -1}, {2, 2, 2}, {3, 3, -1}, {0x10000, 4, 4}, {5, -1, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // The words are patient, kind, a count of 1 and one row {7, 0}. The onset payload below
        // has the same head, but its row is one word longer and ends with the duration 500.
        const Bytes update = hostWords({0x10003, c.kind, 1, 7}) + hostWords({0});
        List<app_update_entry> entries;
        cs_msgconv_updatepat u = {0, 0, &entries.array};
        EXPECT_EQ(coreconvUpdatePatient(update.data(), (int)update.size(), &u), c.update == -1 ? -1 : 0);
        // The mode is compared only after an accepted payload; a refusal promises nothing about
        // the record's contents.
        if (c.update != -1) {
            EXPECT_EQ(u.mode, c.update);
        }
        const Bytes onset = hostWords({0x10003, c.kind, 1, 7, 0, 500});
        List<app_onset_entry> ramps;
        cs_msgconv_onsetpat o = {0, 0, &ramps.array};
        EXPECT_EQ(coreconvOnsetPatient(onset.data(), (int)onset.size(), &o), c.onset == -1 ? -1 : 0);
        if (c.onset != -1) {
            EXPECT_EQ(o.mode, c.onset);
            ASSERT_EQ(ramps.size(), 1);
            EXPECT_EQ(ramps.at(0)->duration, 500);
        }
    }
}

TEST(Converters, BufferedVariableRowsAreQueuedWhole)
{
    vqueue queue{};
    ASSERT_EQ(initVESOQueue(&queue, 1024, 1024, 8, 8, 4), 0);
    // After the patient and the row count 2, each row has five head words, the last being its
    // number of samples, and then the samples. The first row is 5 + 3 words, 32 bytes; the second
    // has no samples and is 20 bytes. Those are the lengths expected from the queue below.
    const Bytes payload = hostWords({0x10003, 2}) + hostWords({11, 0, 0, 100, 3, 1, 2, 3}) + hostWords({12, 0, 0, 100, 0});
    cs_msgconv_updatepat_bufvar r = {0, &queue};
    EXPECT_EQ(coreconvUpdateBufVarPatient(payload.data(), (int)payload.size(), &r), 0);
    ASSERT_EQ(queue.getSize(&queue), 2);
    char item[64];
    // The length goes in as the room in item and comes out as the size of the row taken, so it has
    // to be set again before the second call.
    int length = (int)sizeof(item);
    ASSERT_EQ(queue.deque(&queue, item, &length), 0);
    EXPECT_EQ(length, 32);
    length = (int)sizeof(item);
    ASSERT_EQ(queue.deque(&queue, item, &length), 0);
    EXPECT_EQ(length, 20);
    deleteVESOQueue(&queue);
}

TEST(Converters, RefuseWhatThePayloadDoesNotHold)
{
    char drugName[CS_CONV_NAME_SIZE];
    const std::string longName(127, 'n');
    using Convert = std::function<int(const Bytes&)>;
    // The result -2 marks a refusal that still left rows in the list. No case expects it, so a
    // converter that appends rows before it has checked them all fails the test.
    auto subscribe = [](const Bytes& p) {
        List<app_subscribe_request_row> out;
        cs_msgconv_subpat r = {0, &out.array};
        const int result = coreconvSubscribePatient(p.data(), (int)p.size(), &r);
        return result == 0 || out.size() == 0 ? result : -2; // a refusal appends nothing
    };
    // The second payload word picks the form: 0 for a name, 1 for a number, and 2 is refused. A
    // name starts after four words and may have 31 characters plus its NUL; the one with 32 is
    // refused although it is terminated.
    auto drug = [&](const Bytes& p) {
        cs_msgconv_drugpat r{};
        r.name = drugName;
        return coreconvDrugPatient(p.data(), (int)p.size(), &r);
    };
    auto resetDrug = [&](const Bytes& p) {
        cs_msgconv_drugpat r{};
        r.name = drugName;
        return coreconvResetDrugPatient(p.data(), (int)p.size(), &r);
    };
    // A bookmark name is measured by the length word before it, not by a NUL. 127 is the longest
    // accepted; 128 is refused even with all its bytes present, and 20 is refused because only 5
    // bytes follow.
    auto bookmark = [](const Bytes& p) {
        cs_msgconv_bkpat r{};
        return coreconvBookmarkPatient(p.data(), (int)p.size(), &r);
    };
    auto saveAs = [](const Bytes& p) {
        // The payload comes in const, so the converter gets a writable copy and the table's bytes
        // stay as they are.
        Bytes copy = p;
        cs_msgconv_saveaspat r{};
        return coreconvSaveAsPatient(copy.data(), (int)copy.size(), &r);
    };
    // Each case gets a fresh queue. The limit is 512 bytes a row: 5 + 123 words fit exactly, 5 +
    // 124 do not, though the payload holds them all. In the case cut short the first row is
    // complete, yet it must not be queued, or the result would be -2.
    auto bufvar = [](const Bytes& p) { return queuedOrRefused(p, coreconvUpdateBufVarPatient); };
    auto pause = [](const Bytes& p) {
        cs_msgconv_pauseresumepat r{};
        return coreconvPausePatient(p.data(), (int)p.size(), &r);
    };
    // A subscribe row is 40 bytes: two words and a 32-byte name. Two rows are 80 bytes, so a count
    // of 3, which needs 120, must be refused.
    const Bytes row = hostWords({1000, 0}) + text("HeartRate", 32);
    const Bytes unterminated = hostWords({1000, 0}) + Bytes(32, 'v');
    // The count 0x7FFFFFFF times 40 bytes wraps to -40 in 32 bits, which a plain comparison with
    // the payload size would let through, so the case demands a check that cannot wrap. A negative
    // count is not an error: it gives 0 and no rows.
    struct {
        const char* what;
        Convert convert;
        Bytes payload;
        int result;
    } cases[] = {
        {"two subscribe rows", subscribe, hostWords({1, 2}) + row + row, 0},
        {"a count beyond the rows", subscribe, hostWords({1, 3}) + row + row, -1},
        {"a count that overflows 32 bits", subscribe, hostWords({1, 0x7FFFFFFF}) + row, -1},
        {"a row name without a NUL", subscribe, hostWords({1, 2}) + row + unterminated, -1},
        {"a negative count", subscribe, hostWords({1, -5}), 0},
        {"no count at all", subscribe, hostWords({1}), -1},
        {"a drug name of 31 bytes", drug, hostWords({1, 0, 0, 0}) + text(std::string(31, 'd'), 32), 0},
        {"a drug name of 32 bytes", drug, hostWords({1, 0, 0, 0}) + text(std::string(32, 'd'), 33), -1},
        {"a drug name without a NUL", drug, hostWords({1, 0, 0, 0}) + Bytes(8, 'd'), -1},
        {"a drug number missing", drug, hostWords({1, 1, 0, 0}), -1},
        {"a drug of another kind", drug, hostWords({1, 2, 0, 0, 0}), -1},
        {"a reset drug name without a NUL", resetDrug, hostWords({1, 0}) + Bytes(4, 'd'), -1},
        {"a bookmark name of 127 bytes", bookmark, hostWords({1, 127}) + text(longName, 127), 0},
        {"a bookmark name of 128 bytes", bookmark, hostWords({1, 128}) + text(longName + "n", 128), -1},
        {"a bookmark name past the payload", bookmark, hostWords({1, 20}) + text("short", 5), -1},
        {"a negative bookmark name length", bookmark, hostWords({1, -1}), -1},
        {"a save-as name", saveAs, hostWords({1, 0, 0}) + text("copy", 5), 0},
        {"a save-as name without a NUL", saveAs, hostWords({1, 0, 0}) + Bytes(4, 'c'), -1},
        {"a buffered row of 123 samples", bufvar, hostWords({1, 1, 0, 0, 0, 0, 123}) + Bytes(123 * 4, '\0'), 0},
        {"a buffered row of 124 samples", bufvar, hostWords({1, 1, 0, 0, 0, 0, 124}) + Bytes(124 * 4, '\0'), -1},
        {"a buffered row cut short", bufvar, hostWords({1, 2, 0, 0, 0, 0, 1, 5}) + hostWords({0, 0, 0, 0, 3}), -1},
        {"a negative sample count", bufvar, hostWords({1, 1, 0, 0, 0, 0, -1}), -1},
        {"a pause flag of 2", pause, hostWords({1, 2}), -1},
        {"a pause without its flag", pause, hostWords({1}), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.convert(c.payload), c.result);
    }
}

// A null list makes the update converter stop after the patient. The 99 sits where the kind
// belongs, yet the call succeeds and mode keeps its 0; the payload does not even hold a row count.
TEST(Converters, WithoutAListOnlyThePatientIsStored)
{
    const Bytes payload = hostWords({0x10003, 99});
    cs_msgconv_updatepat r = {0, 0, nullptr};
    EXPECT_EQ(coreconvUpdatePatient(payload.data(), (int)payload.size(), &r), 0);
    EXPECT_EQ(r.patientId, 0x10003);
    EXPECT_EQ(r.mode, 0);

    CapturedLog log = captureLog([&] {
        // The length is a plausible 4, so the refusal has to come from the null pointers and not
        // from a payload that is too short.
        EXPECT_EQ(coreconvStartPatient(nullptr, 4, nullptr), -1);
        cs_msgconv_drugpat d{};
        // This payload is a well-formed drug by name, "x" with its NUL, which leaves the null
        // d.name as the only reason to refuse it.
        const Bytes named = hostWords({1, 0, 0, 0}) + text("x", 2);
        EXPECT_EQ(coreconvDrugPatient(named.data(), (int)named.size(), &d), -1); // no name buffer
    });
    // One message for each of the two refused calls, so neither may fail silently or log twice.
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 2u);
}

} // namespace
