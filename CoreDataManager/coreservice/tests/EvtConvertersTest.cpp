// The event payload converters on payloads that the event builders make
// and the event rows' decoders turn into host order, then every refusal on
// payloads made by hand: lengths, rows and names past what was received,
// refused kinds and flags, and what a refusal leaves in the record.
#include "ConverterPayloads.h"
#include "VESOCSAppProtoEvtConverters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

using namespace convtest;

namespace {

using Builder = std::function<int(int*, char*, int*)>;
using Check = std::function<void(Bytes&)>;

// Both 16-bit halves are nonzero, so a slip shows up in the patient checks: cut to 16 bits it
// would read 3, and with its bytes swapped 0x03000100.
constexpr int32_t kPatient = 0x10003;

// Runs one table of events. Each row's builder writes an event from an argument struct, decoded()
// turns that into payload bytes, and the row's check converts the bytes and compares the record
// with the values put in. The builders capture by reference and run only in the loop at the end,
// so the argument structs and lists must stay alive until then.
TEST(EvtConverters, FillTheirRecordsFromBuiltEvents)
{
    // The open event takes this value by pointer, so it needs a variable that outlives the builder
    // call. It comes back as the record's second word.
    const int32_t scenario = 42;
    const app_evt_op_pat_arg opened = {kPatient, &scenario, 1};
    // A null pointer stands for an absent second word. The stop check expects it to come back as
    // CS_EVT_CONV_NO_WORD, which keeps it apart from a real value.
    const app_evt_op_pat_arg stopped = {kPatient, nullptr, 1};
    const app_evt_pause_pat_arg paused = {kPatient, 1, 1};
    const app_evt_speed_pat_arg speed = {kPatient, 2.5f, 1};
    const app_evt_bookmark_pat_arg bookmark = {kPatient, 1, 10, "shock-0001"};
    // Zeroed first, so the bytes of simulatorName after the copied text are all NUL rather than
    // stack contents.
    app_evt_attach_sim_arg attach{};
    attach.simulatorId = 9;
    std::strcpy(attach.simulatorName, "bed 4");
    attach.patientId = kPatient;
    attach.attachFlag = 1;
    attach.result = 1;
    // Used by both the drug and the reset drug rows. Its kind is 0, because the converter refuses
    // kind 1, as the refusal table below shows.
    const msg_evt_drugpat_arg drug = {kPatient, 0, 1, 0.5f, "Adrenaline"};
    const msg_evt_applycond_pat_arg condition = {kPatient, 77};
    const app_evt_babydelivered_arg baby = {kPatient, 8, 9};
    const app_evt_laborpaused_arg labor = {kPatient, 1};
    const app_evt_transferpostpartum_arg transfer = {kPatient};
    List<app_evt_set_entry> setRows;
    app_evt_set_entry setRow{72.0f, "HeartRate"};
    setRows.array.add(&setRows.array, -1, &setRow);
    // The event carries a numeric kind, and the record carries a mode. Here 3 must come out as
    // CS_CONV_MODE_OVERRIDE_RESET, while the onset event's 0x10000 must come out as
    // CS_CONV_MODE_DELTA. The onset converter refuses kind 3, so the two events do not accept the
    // same set.
    const app_upt_pat_arg set = {kPatient, 3, &setRows.array};
    List<app_evt_onset_entry> onsetRows;
    app_evt_onset_entry onsetRow{90.0f, 5000, "SpO2"};
    onsetRows.array.add(&onsetRows.array, -1, &onsetRow);
    const app_upt_pat_arg onset = {kPatient, 0x10000, &onsetRows.array};

    // The code must belong to the event that the row's builder writes, since decoded() is given
    // both. The check gets only the payload, so all it compares has travelled through the bytes.
    struct {
        const char* what;
        int16_t code;
        Builder build;
        Check check;
    } rows[] = {
        {"open", VESO_APP_EVT_OPEN_PATIENT,
         [&](int* m, char* b, int* s) { return m_g_evt_open_patient(nullptr, m, &opened, b, s); },
         [](Bytes& p) {
             cs_evt_msgconv_oppat r{};
             EXPECT_EQ(coreconvEvtOpenPatient(p.data(), (int)p.size(), &r), 0);
             EXPECT_EQ(r.patientId, kPatient);
             EXPECT_EQ(r.second, 42);
             EXPECT_EQ(r.third, 1);
         }},
        {"stop", VESO_APP_EVT_STOP_PATIENT,
         [&](int* m, char* b, int* s) { return m_g_evt_stop_patient(nullptr, m, &stopped, b, s); },
         [](Bytes& p) {
             cs_evt_msgconv_oppat r{};
             EXPECT_EQ(coreconvEvtStopPatient(p.data(), (int)p.size(), &r), 0);
             EXPECT_EQ(r.patientId, kPatient);
             EXPECT_EQ(r.second, CS_EVT_CONV_NO_WORD);
             EXPECT_EQ(r.third, 1);
         }},
        {"pause", VESO_APP_EVT_PAUSE_PATIENT,
         [&](int* m, char* b, int* s) { return m_g_evt_pause_patient(nullptr, m, &paused, b, s); },
         [](Bytes& p) {
             app_evt_pause_pat_arg r{};
             EXPECT_EQ(coreconvEvtPausePatient(p.data(), (int)p.size(), &r), 0);
             EXPECT_EQ(r.pauseState, 1);
             EXPECT_EQ(r.result, 1);
         }},
        {"speed", VESO_APP_EVT_SPEED_PATIENT,
         [&](int* m, char* b, int* s) { return m_g_evt_speed_patient(nullptr, m, &speed, b, s); },
         [](Bytes& p) {
             app_evt_speed_pat_arg r{};
             EXPECT_EQ(coreconvEvtSpeedPatient(p.data(), (int)p.size(), &r), 0);
             EXPECT_FLOAT_EQ(r.speed, 2.5f);
         }},
        {"bookmark into a buffer", VESO_APP_EVT_BOOKMARK_PATIENT,
         [&](int* m, char* b, int* s) { return m_g_evt_bookmark_patient(nullptr, m, &bookmark, b, s); },
         [](Bytes& p) {
             // The third field works both ways: it goes in as the room in data, 16, and comes back
             // as the number of bytes copied, 10.
             char data[16] = {};
             cs_evt_msgconv_bkpat r = {0, 0, (int32_t)sizeof(data), data};
             EXPECT_EQ(coreconvEvtBookmarkPatient(p.data(), (int)p.size(), &r), 0);
             EXPECT_EQ(r.word1, 1);
             EXPECT_EQ(r.length, 10);
             // Compares exactly the 10 bytes reported by length, so the test does not depend on a
             // NUL after them.
             EXPECT_EQ(std::string(data, 10), "shock-0001");
         }},
        {"rewind into the payload", VESO_APP_EVT_REWIND_PATIENT,
         [&](int* m, char* b, int* s) { return m_g_evt_rewind_patient(nullptr, m, &bookmark, b, s); },
         [](Bytes& p) {
             // With no buffer given, the converter copies nothing and points data into the payload
             // itself.
             cs_evt_msgconv_bkpat r = {0, 0, 0, nullptr};
             EXPECT_EQ(coreconvEvtRewindPatient(p.data(), (int)p.size(), &r), 0);
             // The text follows three 4-byte words, patient, word and length, hence offset 12. The
             // pointer is good only while the payload's storage lives and is not reallocated.
             EXPECT_EQ(r.data, p.data() + 12);
             EXPECT_EQ(r.length, 10);
         }},
        {"attach", VESO_APP_EVT_ATTACHDETACH_SIMULATOR,
         [&](int* m, char* b, int* s) { return m_g_evt_attachdetach_simulator(nullptr, m, &attach, b, s); },
         [](Bytes& p) {
             app_evt_attach_sim_arg r{};
             EXPECT_EQ(coreconvEvtAttachSimulatorToPatient(p.data(), (int)p.size(), &r), 0);
             EXPECT_EQ(r.simulatorId, 9);
             EXPECT_EQ(r.patientId, kPatient);
             EXPECT_EQ(r.attachFlag, 1);
             EXPECT_EQ(r.result, 1);
             EXPECT_STREQ(r.simulatorName, "bed 4");
         }},
        {"drug", VESO_APP_EVT_DRUG_PATIENT,
         [&](int* m, char* b, int* s) { return m_g_evt_drug_patient(nullptr, m, &drug, b, s); },
         [](Bytes& p) {
             // The caller supplies the name buffer and must set r.name before the call. It starts
             // uninitialised, so the string comparison passes only if the converter wrote both the
             // text and its NUL.
             char name[CS_CONV_NAME_SIZE];
             cs_msgconv_drugpat r{};
             r.name = name;
             EXPECT_EQ(coreconvEvtDrugPatient(p.data(), (int)p.size(), &r), 0);
             EXPECT_EQ(r.kind, 0);
             EXPECT_EQ(r.word1, 1);
             EXPECT_STREQ(name, "Adrenaline");
         }},
        {"reset drug", VESO_APP_EVT_RESETDRUG_PATIENT,
         [&](int* m, char* b, int* s) { return m_g_evt_resetdrug_patient(nullptr, m, &drug, b, s); },
         [](Bytes& p) {
             char name[CS_CONV_NAME_SIZE];
             cs_msgconv_drugpat r{};
             r.name = name;
             EXPECT_EQ(coreconvEvtResetDrugPatient(p.data(), (int)p.size(), &r), 0);
             EXPECT_EQ(r.patientId, kPatient);
             EXPECT_STREQ(name, "Adrenaline");
         }},
        {"apply condition", VESO_APP_EVT_APPLYCOND_PATIENT,
         [&](int* m, char* b, int* s) { return m_g_evt_applycond_patient(nullptr, m, &condition, b, s); },
         [](Bytes& p) {
             // The length starts at 5 so that the 0 expected below proves the converter wrote it.
             // Starting from 0 would hide a field that was never stored.
             cs_evt_msgconv_applycond_pat r = {0, 0, 5, nullptr};
             EXPECT_EQ(coreconvEvtApplyCondPatient(p.data(), (int)p.size(), &r), 0);
             EXPECT_EQ(r.conditionId, 77);
             EXPECT_EQ(r.length, 0);
         }},
        {"baby delivered", VESO_APP_EVT_BABYDELIVERED,
         [&](int* m, char* b, int* s) { return m_g_evt_babydelivered(nullptr, m, &baby, b, s); },
         [](Bytes& p) {
             app_evt_babydelivered_arg r{};
             EXPECT_EQ(coreconvEvtBabyDelivered(p.data(), (int)p.size(), &r), 0);
             EXPECT_EQ(r.apgar5, 9);
         }},
        {"labour paused", VESO_APP_EVT_LABORPAUSED,
         [&](int* m, char* b, int* s) { return m_g_evt_laborpaused(nullptr, m, &labor, b, s); },
         [](Bytes& p) {
             app_evt_laborpaused_arg r{};
             EXPECT_EQ(coreconvEvtLaborPaused(p.data(), (int)p.size(), &r), 0);
             EXPECT_EQ(r.pauseFlag, 1);
         }},
        {"transfer", VESO_APP_EVT_TRANSFERPOSTPARTUM,
         [&](int* m, char* b, int* s) { return m_g_evt_transferpostpartum(nullptr, m, &transfer, b, s); },
         [](Bytes& p) {
             app_evt_transferpostpartum_arg r{};
             EXPECT_EQ(coreconvEvtTransferPortpartum(p.data(), (int)p.size(), &r), 0);
             EXPECT_EQ(r.patientId, kPatient);
         }},
        {"set, kind 3", VESO_APP_EVT_SET_PATIENT,
         [&](int* m, char* b, int* s) { return m_g_evt_set_patient(nullptr, m, &set, b, s); },
         [](Bytes& p) {
             List<app_evt_set_entry> out;
             // The record holds only a pointer to the list; the converter adds its rows to the
             // caller's list, so out must outlive the record's use.
             cs_evt_msgconv_setpat r = {0, 0, &out.array};
             EXPECT_EQ(coreconvEvtSetPatient(p.data(), (int)p.size(), &r), 0);
             EXPECT_EQ(r.mode, CS_CONV_MODE_OVERRIDE_RESET);
             // ASSERT leaves the lambda at once, so at(0) is not reached on an empty list. It can
             // do so only because Check returns void.
             ASSERT_EQ(out.size(), 1);
             EXPECT_FLOAT_EQ(out.at(0)->value, 72.0f);
             EXPECT_STREQ(out.at(0)->name, "HeartRate");
         }},
        {"onset", VESO_APP_EVT_ONSET_PATIENT,
         [&](int* m, char* b, int* s) { return m_g_evt_onset_patient(nullptr, m, &onset, b, s); },
         [](Bytes& p) {
             List<app_evt_onset_entry> out;
             cs_evt_msgconv_onsetpat r = {0, 0, &out.array};
             EXPECT_EQ(coreconvEvtOnsetPatient(p.data(), (int)p.size(), &r), 0);
             EXPECT_EQ(r.mode, CS_CONV_MODE_DELTA);
             ASSERT_EQ(out.size(), 1);
             EXPECT_EQ(out.at(0)->duration, 5000);
             EXPECT_STREQ(out.at(0)->name, "SpO2");
         }},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Decoded afresh for each row, so a check that changes its payload cannot affect the next
        // one.
        Bytes payload = decoded(VESO_APP_SUBPROTOCOL_EVENT, row.code, row.build);
        row.check(payload);
    }
}

// A buffered-variables row {name[32], time, reserved, period, n, samples}.
Bytes seriesRow(const std::string& name, std::initializer_list<int32_t> samples, int32_t n)
{
    // The sample count n is passed apart from the samples, so a test can make a row that claims
    // more than it carries. The fixed part is 32 bytes of name and four words, 48 bytes in all.
    Bytes row = text(name, CS_CONV_NAME_SIZE) + hostWords({0, 0, 100, n});
    for (int32_t s : samples)
        row = row + hostWords({s});
    return row;
}

// Checks that each row becomes one queue item, header and samples together, in payload order. A
// row with no samples is still queued.
TEST(EvtConverters, BufferedVariableRowsAreQueuedWhole)
{
    vqueue queue{};
    ASSERT_EQ(initVESOQueue(&queue, 1024, 1024, 8, 8, 4), 0);
    // The 2 after the patient is the row count. Rows differ in length, so the second can be found
    // only by way of the first one's n.
    const Bytes payload = hostWords({kPatient, 2}) + seriesRow("HeartRate", {1, 2, 3}, 3) + seriesRow("SpO2", {}, 0);
    cs_msgconv_updatepat_bufvar r = {0, &queue};
    EXPECT_EQ(coreconvEvtBufVarsPatient(payload.data(), (int)payload.size(), &r), 0);
    ASSERT_EQ(queue.getSize(&queue), 2);
    char item[128];
    // The first row has three samples, 48 + 3 * 4 = 60 bytes; the second has none and stays at 48.
    for (int expected : {60, 48}) {
        // Set again on each pass, because deque overwrites it with the size of the item it
        // returned.
        int length = (int)sizeof(item);
        ASSERT_EQ(queue.deque(&queue, item, &length), 0);
        EXPECT_EQ(length, expected);
    }
    // After the loop the buffer holds the last row taken. The name is its first field, so the
    // buffer can be read directly as a string.
    EXPECT_STREQ(item, "SpO2");
    deleteVESOQueue(&queue);
}

// Wraps each converter as a function from payload to result, so one table can drive them all.
// Accepted payloads stand next to refused ones that differ in one value, which pins the limit
// itself and not just the refusal.
TEST(EvtConverters, RefuseWhatThePayloadDoesNotHold)
{
    using Convert = std::function<int(Bytes&)>;
    // The capacity told to the converter varies, but the real array is 16 bytes either way. A
    // converter that ignored a capacity of 8 would still write its 10 bytes inside the array, and
    // the case would fail on its result.
    auto bookmarkInto = [](int capacity) {
        return [capacity](Bytes& p) {
            char data[16];
            cs_evt_msgconv_bkpat r = {0, 0, capacity, data};
            return coreconvEvtBookmarkPatient(p.data(), (int)p.size(), &r);
        };
    };
    // No buffer is given, so capacity plays no part and the outcome depends on n against the bytes
    // received.
    auto pointAt = [](Bytes& p) {
        cs_evt_msgconv_bkpat r = {0, 0, 0, nullptr};
        return coreconvEvtImportPatient(p.data(), (int)p.size(), &r);
    };
    auto condition = [](Bytes& p) {
        cs_evt_msgconv_applycond_pat r = {0, 0, 0, nullptr};
        return coreconvEvtApplyCondPatient(p.data(), (int)p.size(), &r);
    };
    // A refused list payload appends nothing.
    auto set = [](Bytes& p) {
        List<app_evt_set_entry> out;
        cs_evt_msgconv_setpat r = {0, 0, &out.array};
        const int result = coreconvEvtSetPatient(p.data(), (int)p.size(), &r);
        // A refusal that left rows in the list turns into -2. No case expects that value, so it
        // fails and can be told from a plain refusal.
        return result == 0 || out.size() == 0 ? result : -2;
    };
    auto onset = [](Bytes& p) {
        List<app_evt_onset_entry> out;
        cs_evt_msgconv_onsetpat r = {0, 0, &out.array};
        const int result = coreconvEvtOnsetPatient(p.data(), (int)p.size(), &r);
        return result == 0 || out.size() == 0 ? result : -2;
    };
    auto series = [](Bytes& p) { return queuedOrRefused(p, coreconvEvtBufVarsPatient); };
    auto drug = [](Bytes& p) {
        // A real buffer is supplied so that a refusal comes from the payload; a null name is
        // refused too, as the last test shows for the reset event.
        char name[CS_CONV_NAME_SIZE];
        cs_msgconv_drugpat r{};
        r.name = name;
        return coreconvEvtDrugPatient(p.data(), (int)p.size(), &r);
    };
    auto attach = [](Bytes& p) {
        app_evt_attach_sim_arg r{};
        return coreconvEvtAttachSimulatorToPatient(p.data(), (int)p.size(), &r);
    };
    auto pause = [](Bytes& p) {
        app_evt_pause_pat_arg r{};
        return coreconvEvtPausePatient(p.data(), (int)p.size(), &r);
    };
    auto open = [](Bytes& p) {
        cs_evt_msgconv_oppat r{};
        return coreconvEvtOpenPatient(p.data(), (int)p.size(), &r);
    };
    // Exactly ten bytes with no NUL, so a length of 10 just fits and 11 is one too many.
    const Bytes ten = text("0123456789", 10);
    // The huge counts aim at size arithmetic. A length of 0x7FFFFFFF plus the 12 header bytes
    // overflows a signed 32-bit sum, and 0x40000000 samples of 4 bytes make 2^32, which is 0 in 32
    // bits. Either could look as if it fitted the payload.
    struct {
        const char* what;
        Convert convert;
        // Some refused lists begin with a good row. In the set payload whose name lacks a NUL, the
        // first of two rows is valid and the second is not, so a converter that added rows as it
        // read them would leave one behind and return -2.
        Bytes payload;
        // Texts are sized to sit on the limit: a drug name of 32 characters needs 33 bytes with
        // its NUL, one more than the name buffer, and the short attach payload has 16 + 127 bytes,
        // one less than the full 144.
        int result;
    } cases[] = {
        {"bookmark of 10 into 8", bookmarkInto(8), hostWords({kPatient, 1, 10}) + ten, -1},
        {"bookmark of 10 into 10", bookmarkInto(10), hostWords({kPatient, 1, 10}) + ten, 0},
        {"n past the payload", pointAt, hostWords({kPatient, 1, 11}) + ten, -1},
        {"n of 2^31 - 1", pointAt, hostWords({kPatient, 1, 0x7FFFFFFF}) + ten, -1},
        {"negative n", pointAt, hostWords({kPatient, 1, -1}) + ten, -1},
        {"no n", pointAt, hostWords({kPatient, 1}), -1},
        {"condition data past the payload", condition, hostWords({kPatient, 1, 11}) + ten, -1},
        {"condition data", condition, hostWords({kPatient, 1, 10}) + ten, 0},
        {"condition kind 2", condition, hostWords({kPatient, 2, 0}), -1},
        {"set kind 1", set, hostWords({kPatient, 1, 0}), -1},
        {"onset kind 3", onset, hostWords({kPatient, 3, 0}), -1},
        {"set rows past the payload", set, hostWords({kPatient, 0, 2, 0}) + text("HeartRate", 32), -1},
        {"set count near 2^31", set, hostWords({kPatient, 0, 0x7FFFFFFF, 0}) + text("HeartRate", 32), -1},
        {"set row name without NUL", set,
         hostWords({kPatient, 0, 2, 0}) + text("HeartRate", 32) + hostWords({0}) + text(std::string(32, 'n'), 32), -1},
        {"onset row name without NUL", onset, hostWords({kPatient, 0, 1, 0, 0}) + text(std::string(32, 'n'), 32), -1},
        {"series n past the payload", series, hostWords({kPatient, 2}) + seriesRow("A", {1}, 1) + seriesRow("B", {1}, 2),
         -1},
        {"series n near 2^30", series, hostWords({kPatient, 1}) + seriesRow("A", {1}, 0x40000000), -1},
        {"series negative n", series, hostWords({kPatient, 1}) + seriesRow("A", {}, -1), -1},
        {"series count past the rows", series, hostWords({kPatient, 2}) + seriesRow("A", {1}, 1), -1},
        {"series name without NUL", series, hostWords({kPatient, 1}) + seriesRow(std::string(32, 'n'), {}, 0), -1},
        {"drug kind 1", drug, hostWords({kPatient, 1, 0, 0}) + text("Adrenaline", 11), -1},
        {"drug name of 32", drug, hostWords({kPatient, 0, 0, 0}) + text(std::string(32, 'd'), 33), -1},
        {"drug name without NUL", drug, hostWords({kPatient, 0, 0, 0}) + text("Adrenaline", 10), -1},
        {"drug without a name", drug, hostWords({kPatient, 0, 0, 0}), -1},
        {"attach flag 2", attach, hostWords({9, kPatient, 2, 1}) + text("bed", 128), -1},
        {"attach name without NUL", attach, hostWords({9, kPatient, 1, 1}) + text(std::string(128, 'b'), 128), -1},
        {"attach cut short", attach, hostWords({9, kPatient, 1, 1}) + text("bed", 127), -1},
        {"pause state 2", pause, hostWords({kPatient, 2, 1}), -1},
        {"pause cut short", pause, hostWords({kPatient, 1}), -1},
        {"open cut short", open, hostWords({kPatient, 42}), -1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.convert(c.payload), c.result);
    }
}

// After a -1 the record may be partly written, and how far depends on the event. The records start
// with distinct values that the payloads do not contain, so each field shows whether it was
// stored.
TEST(EvtConverters, ARefusalKeepsWhatWasStoredBeforeIt)
{
    // The drug event refuses its kind before storing anything.
    const Bytes drug = hostWords({kPatient, 1, 2, 3}) + text("Adrenaline", 11);
    char name[CS_CONV_NAME_SIZE] = "untouched";
    cs_msgconv_drugpat d = {5, 6, 7, 8, name, 9};
    EXPECT_EQ(coreconvEvtDrugPatient(drug.data(), (int)drug.size(), &d), -1);
    EXPECT_EQ(d.patientId, 5);
    EXPECT_EQ(d.kind, 6);
    EXPECT_EQ(d.word1, 7);
    EXPECT_STREQ(name, "untouched");
    // The pause event has stored the patient when it refuses the state.
    const Bytes pause = hostWords({kPatient, 2, 1});
    // The patient starts at 0 and must change, while 5 and 6 must stay: the state 2 is refused
    // before it is stored, and the result word after it is not reached.
    app_evt_pause_pat_arg p = {0, 5, 6};
    EXPECT_EQ(coreconvEvtPausePatient(pause.data(), (int)pause.size(), &p), -1);
    EXPECT_EQ(p.patientId, kPatient);
    EXPECT_EQ(p.pauseState, 5);
    EXPECT_EQ(p.result, 6);
}

// Separates missing arguments that are errors from those that are allowed. A null payload, record
// or name buffer is refused, a null list or queue is accepted, and a list or queue whose
// operations are unset is refused.
TEST(EvtConverters, NullArgumentsAndMissingOperations)
{
    const Bytes words = hostWords({kPatient, 0, 0, 0, 0});
    Bytes payload = words;
    cs_evt_msgconv_oppat open{};
    // A length of 12 covers the open event's three words, so only the null pointer can cause the
    // refusal.
    EXPECT_EQ(coreconvEvtOpenPatient(nullptr, 12, &open), -1);
    EXPECT_EQ(coreconvEvtStopPatient(payload.data(), (int)payload.size(), nullptr), -1);
    cs_msgconv_drugpat noBuffer{};
    // The reset event has no kind or other words: the name comes straight after the patient.
    const Bytes drug = hostWords({kPatient}) + text("Adrenaline", 11);
    EXPECT_EQ(coreconvEvtResetDrugPatient(drug.data(), (int)drug.size(), &noBuffer), -1);
    // No list or queue: only the patient is read.
    cs_evt_msgconv_setpat set = {0, 0, nullptr};
    // Only the 4 bytes of the patient are offered, so reading the kind or the count would go past
    // the length and could not give 0.
    EXPECT_EQ(coreconvEvtSetPatient(payload.data(), 4, &set), 0);
    EXPECT_EQ(set.patientId, kPatient);
    cs_msgconv_updatepat_bufvar series = {0, nullptr};
    EXPECT_EQ(coreconvEvtBufVarsPatient(payload.data(), 4, &series), 0);
    // Zeroed, so its add pointer is null. The count word in the payload is 0, so the list is
    // refused even though there is no row to add.
    varray noAdd{};
    cs_evt_msgconv_onsetpat onset = {0, 0, &noAdd};
    EXPECT_EQ(coreconvEvtOnsetPatient(payload.data(), (int)payload.size(), &onset), -1);
    vqueue noEnque{};
    // The record now has a queue, but one without an enqueue operation. As with the list, the row
    // count is 0 and the call must still fail.
    series.queue = &noEnque;
    EXPECT_EQ(coreconvEvtBufVarsPatient(payload.data(), (int)payload.size(), &series), -1);
}

} // namespace
