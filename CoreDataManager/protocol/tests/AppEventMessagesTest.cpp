// The patient events: every builder's event decoded back in every mode;
// each decoder's refusal of an event one row short, one word long or
// miscounted; the events as the directory service builds them (no agent,
// mode 0, a 10004-byte buffer, the header in host order) decoded where
// they arrive, in an engine's tree as they are and at a client once their
// header is put in mode 0; and the wire form of a few.
#include "AppTestSupport.h"
#include "CaptureLog.h"
#include "VESOAppEventMessages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The opened and saved-as cases expect 42 as their second payload word, so their builders read
// through this record; its second word is in neither payload.
const int32_t scenario[2] = {42, 0}; // a scenario record: its first word is the id
// Twelve characters. The bookmark, rewind, import and export events send them behind a length word
// of 12 and without a NUL, so those payloads are 3 words + 12 bytes = 24.
const std::string shock = "before shock";

// A series as the peer's buffered samples arrive: {name, time, two words,
// m, m samples}.
Bytes series(const char* name, int32_t time, std::initializer_list<float> samples)
{
    // The fixed part is 32 + 4 * 4 = 48 bytes and each sample adds 4, so a series of two samples
    // is 56 bytes and one of a single sample 52. The decoder results further down are sums of
    // these sizes.
    Payload p;
    p.field(name, 32).word(time).word(0x11).word(-2).word((int32_t)samples.size());
    for (float s : samples)
        p.real(s);
    return p.bytes;
}

const Bytes seriesHr = series("HR", 120000, {72.0f, 72.5f});
const Bytes seriesAbp = series("ABP_SYS", 120012, {118.0f});

// Has the signature of a builder so that it can stand in the case table. Building takes the items
// out of the queue, so one queue could not serve repeated builds; each call fills a fresh one and
// passes the builder's result through.
int buildTwoSeries(veso_protocol_agent* agent, int* mode, char* buffer, int* size)
{
    vqueue q;
    EXPECT_EQ(initVESOQueue(&q, 64, 256, 4, 4, 4), 0);
    q.enque(&q, seriesHr.data(), (int)seriesHr.size());
    q.enque(&q, seriesAbp.data(), (int)seriesAbp.size());
    const app_bufvar_pat_arg arg = {0x00010001, &q};
    const int total = m_g_evt_bufvars_patient(agent, mode, &arg, buffer, size);
    // A successful build must leave the queue empty, while one that built nothing must leave both
    // series in it. The check covers both outcomes because the caller decides on mode and buffer.
    EXPECT_EQ(q.getSize(&q), total > 0 ? 0 : 2);
    deleteVESOQueue(&q);
    return total;
}

// Owns the rows that the value-set and value-onset arguments point to. The two arrays have default
// member initializers, which run before the constructor body, so they know their row size by the
// time the body adds to them, although they are declared below it.
struct Entries {
    Entries()
    {
        // On the wire a set row is a 4-byte value and a 32-byte name, 36 bytes; an onset row has a
        // time word between the two and takes 40.
        set.add(app_evt_set_entry{36.6f, "TEMP"}).add(app_evt_set_entry{-1.0f, "HR"});
        onset.add(app_evt_onset_entry{0.4f, 60000, "FIO2"});
    }
    Rows set{sizeof(app_evt_set_entry)};
    Rows onset{sizeof(app_evt_onset_entry)};
};

// The rows are created on the first call and live until the program ends, so the addresses that
// cases() puts into its arguments stay valid after it has returned.
Entries& entries()
{
    static Entries e;
    return e;
}

// Each row gives a name, the command, a mode, the builder with its argument, and the payload in
// host order that decoding must leave behind. In this table the number after the receipt equals
// the payload's size in each row, for example 4 + 4 + 4 = 12 for the opened event. The pointers
// inside the arguments lead to objects of static lifetime, because the builders run after this
// function has returned.
std::vector<Case> cases()
{
    const int32_t p = 0x00010002;
    const app_evt_op_pat_arg op = {p, scenario, 1};
    // A null scenario is accepted by the stop and reset builders, which send just the patient id
    // and the result. Open and save-as need the record and refuse null.
    const app_evt_op_pat_arg failed = {p, nullptr, 0};
    const app_evt_bookmark_pat_arg named = {p, 1, (int32_t)shock.size(), shock.c_str()};
    // The payload does not follow the order of this record: the four words 3, p, 1, 1 come first
    // and the name follows in its 128-byte field, 16 + 128 = 144 bytes.
    const app_evt_attach_sim_arg attach = {3, "Manikin one", p, 1, 1};
    // The 2 here is the kind, sent as the second word; the third word, also 2 in the expected
    // payload, is the number of rows. The onset case tells them apart with kind 0x10000 and one
    // row.
    const app_upt_pat_arg set = {p, 2, &entries().set.array};
    const app_upt_pat_arg onset = {p, 0x10000, &entries().onset.array};
    // Shared by the administered and the reset event. The first sends all of it, 16 + 12 = 28
    // bytes with the name's NUL; the second sends only the id and the name, 4 + 12 = 16.
    const msg_evt_drugpat_arg drug = {p, 0, 1, 0.5f, "epinephrine"};
    auto resultOnly = [&](int32_t result) { return Payload().word(p).word(result).bytes; };
    auto withName = [&] { return Payload().word(p).word(1).word(12).text(shock).bytes; };
    using D = Receipt;
    // The payloads also fix what builders add or reorder. The applied condition {p, 7} goes out as
    // p, 0, 7, with a form word of 0 in between, and the buffered series follow their count in the
    // order they were queued.
    return {
        {"opened", 0x111, 0, with(m_g_evt_open_patient, op), Payload().word(p).word(42).word(1).bytes, D::decoded, 12,
         0},
        {"saved as", 0x22, 0, with(m_g_evt_saveas_patient, op), Payload().word(p).word(42).word(1).bytes, D::decoded,
         12, 0},
        {"started", 0x112, 0, with(m_g_evt_start_patient, op), resultOnly(1), D::decoded, 8, 0},
        {"stopped", 0x114, 0, with(m_g_evt_stop_patient, failed), resultOnly(0), D::decoded, 8, 0},
        {"reset", 0x115, 0, with(m_g_evt_reset_patient, failed), resultOnly(0), D::decoded, 8, 0},
        {"closed", 0x116, 0, with(m_g_evt_close_patient, op), resultOnly(1), D::decoded, 8, 0},
        {"saved", 0x1A, 0, with(m_g_evt_save_patient, op), resultOnly(1), D::decoded, 8, 0},
        {"paused", 0x113, 0, with(m_g_evt_pause_patient, app_evt_pause_pat_arg{p, 1, 1}),
         Payload().word(p).word(1).word(1).bytes, D::decoded, 12, 0},
        {"speed", 0x117, 0, with(m_g_evt_speed_patient, app_evt_speed_pat_arg{p, 2.0f, 1}),
         Payload().word(p).real(2.0f).word(1).bytes, D::decoded, 12, 0},
        {"bookmark set", 0x118, 0, with(m_g_evt_bookmark_patient, named), withName(), D::decoded, 24, 0},
        {"rewound", 0x119, 0, with(m_g_evt_rewind_patient, named), withName(), D::decoded, 24, 0},
        {"imported", 0x1B, 0, with(m_g_evt_import_patient, named), withName(), D::decoded, 24, 0},
        {"exported", 0x1C, 0, with(m_g_evt_export_patient, named), withName(), D::decoded, 24, 0},
        {"simulator attached", 0x11A, 0, with(m_g_evt_attachdetach_simulator, attach),
         Payload().word(3).word(p).word(1).word(1).field("Manikin one", 128).bytes, D::decoded, 144, 0},
        {"value set", 0x1E, 0, with(m_g_evt_set_patient, set),
         Payload().word(p).word(2).word(2).real(36.6f).field("TEMP", 32).real(-1.0f).field("HR", 32).bytes, D::decoded,
         84, 0},
        {"value onset", 0x1F, 0, with(m_g_evt_onset_patient, onset),
         Payload().word(p).word(0x10000).word(1).real(0.4f).word(60000).field("FIO2", 32).bytes, D::decoded, 52, 0},
        {"buffered variables", 0x24, 0, buildTwoSeries,
         Payload()
             .word(0x00010001)
             .word(2)
             .raw(seriesHr.data(), seriesHr.size())
             .raw(seriesAbp.data(), seriesAbp.size())
             .bytes,
         D::decoded, 8 + 56 + 52, 0},
        {"drug administered", 0x20, 0, with(m_g_evt_drug_patient, drug),
         Payload().word(p).word(0).word(1).real(0.5f).raw("epinephrine", 12).bytes, D::decoded, 28, 0},
        {"drug reset", 0x23, 0, with(m_g_evt_resetdrug_patient, drug), Payload().word(p).raw("epinephrine", 12).bytes,
         D::decoded, 16, 0},
        {"condition applied", 0x21, 0, with(m_g_evt_applycond_patient, msg_evt_applycond_pat_arg{p, 7}),
         Payload().word(p).word(0).word(7).bytes, D::decoded, 12, 0},
        {"baby delivered", 0x30, 0, with(m_g_evt_babydelivered, app_evt_babydelivered_arg{p, 8, 9}),
         Payload().word(p).word(8).word(9).bytes, D::decoded, 12, 0},
        {"transfer to postpartum", 0x31, 0, with(m_g_evt_transferpostpartum, app_evt_transferpostpartum_arg{p}),
         Payload().word(p).bytes, D::decoded, 4, 0},
        {"labour paused", 0x32, 0, with(m_g_evt_laborpaused, app_evt_laborpaused_arg{p, 1}),
         Payload().word(p).word(1).bytes, D::decoded, 8, 0},
    };
}

TEST(AppEventMessages, EveryEventDecodesToWhatWasBuiltInEveryMode)
{
    // The directory test below walks the same table, so a row added to cases() must also build
    // with a null agent and mode 0.
    expectEveryCaseDecodesToWhatWasBuilt(cases(), VESO_APP_SUBPROTOCOL_EVENT);
}

TEST(AppEventMessages, DecodersRefuseARowShortAWordLongAndACountThatDoesNotMatch)
{
    // Rows go by the names used in cases(). The third column is the number of bytes in a row of
    // that event: 4 for a word, 36 for a set entry, 40 for an onset entry. The fourth is the
    // payload offset of the count or length word, -1 where there is none, so a count behind the id
    // and the kind is at 8 and the series count behind the id alone at 4. The first flag is true
    // where bytes behind the expected end are tolerated.
    expectMalformedRefused(cases(), {
        {"opened", 0, 4, -1, 0, false, false},
        {"saved as", 0, 4, -1, 0, false, false},
        {"started", 0, 4, -1, 0, false, false},
        {"stopped", 0, 4, -1, 0, false, false},
        {"reset", 0, 4, -1, 0, false, false},
        {"closed", 0, 4, -1, 0, false, false},
        {"saved", 0, 4, -1, 0, false, false},
        {"paused", 0, 4, -1, 0, false, false},
        {"speed", 0, 4, -1, 0, false, false},
        // The name length counts what follows.
        {"bookmark set", 0, 4, 8, 0, false, false},
        {"rewound", 0, 4, 8, 0, false, false},
        {"imported", 0, 4, 8, 0, false, false},
        {"exported", 0, 4, 8, 0, false, false},
        {"simulator attached", 0, 4, -1, 0, false, false},
        {"value set", 0, 36, 8, 36, false, false},
        {"value onset", 0, 40, 8, 40, false, false},
        // One sample short, an item counted that never came; bytes behind
        // the last counted item are allowed.
        {"buffered variables", 0, 4, 4, 0, true, false},
        // Cut short, the name loses its NUL; behind it, bytes are allowed.
        {"drug administered", 0, 4, -1, 0, true, false},
        {"drug reset", 0, 4, -1, 0, true, false},
        {"condition applied", 0, 4, -1, 0, false, false},
        // These take at least their words.
        {"baby delivered", 0, 4, -1, 0, true, false},
        {"transfer to postpartum", 0, 4, -1, 0, true, false},
        {"labour paused", 0, 4, -1, 0, true, false},
    });
}

// An engine's tree: a root of id 1 without header converters and a
// stand-alone event agent as its only sub-protocol.
struct EngineTree {
    EngineTree()
    {
        // The null and the zeros leave the root without converters, so it reads header words as
        // they lie in the buffer. That is what lets a header in host order through.
        veso_protoagt_initarg rootArg = {VESO_APP_PROTOCOL_ID, 1, 0, nullptr, 0};
        EXPECT_EQ(initVESOProtocolAgent(&root, &rootArg), 0);
        veso_protocol_agent events;
        EXPECT_EQ(initVESOAppEventProtocolAgent(&events, nullptr), 0);
        EXPECT_EQ(addVESOProtocolAgentSubProtocol(&root, &events), 0);
    }
    // Only the root is destroyed here; the constructor's event agent gets no destroy call of its
    // own.
    ~EngineTree() { destroyVESOProtocolAgent(&root); }
    // A copy would share what the root holds and both destructors would then destroy it, so
    // copying is ruled out.
    EngineTree(const EngineTree&) = delete;
    EngineTree& operator=(const EngineTree&) = delete;
    veso_protocol_agent root;
};

TEST(AppEventMessages, DirectoryEventsDecodeInTheEnginesAsTheyAreAndAtClientsOnceTheirHeaderIsInMode0)
{
    // Both trees are set up once and serve the whole table. The client refuses one message in each
    // round before it has to decode the next, so a refusal must not disturb its later work.
    EngineTree engine;
    AppServiceTree client; // a tree that reads headers in the message's mode
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        std::vector<char> buffer(VESO_PROTOCOL_MESSAGE_BUFFER);
        // Mode and size are set anew for each case because builders write through both pointers.
        // Size goes in as the room in the buffer.
        int mode = 0;
        int size = VESO_PROTOCOL_MESSAGE_BUFFER;
        const int total = c.build(nullptr, &mode, buffer.data(), &size);
        // This has to be an assertion that ends the test: a result of -1 would otherwise reach
        // resize() as an enormous size.
        ASSERT_EQ(total, VESO_APP_HEADER_SIZE + (int)c.payload.size());
        buffer.resize(total);
        // The header in host order.
        int32_t length;
        // The length is copied out and compared without any conversion. On a little-endian host
        // the opened event's 24 is stored as 18 00 00 00 in hex; a header in mode 0 would give
        // 0x18000000 here instead.
        std::memcpy(&length, buffer.data() + VESO_PROTOCOL_HEADER_TOTAL, 4);
        EXPECT_EQ(length, total);

        // Header and payload differ in order: the root takes the header as it is, while the event
        // decoder turns the payload's words from mode 0, and the result must equal the host-order
        // payload of the case.
        Arrival atEngine = receive(&engine.root, buffer.data(), total, 0);
        EXPECT_EQ(atEngine.result, c.decoderResult);
        EXPECT_EQ(atEngine.left, c.payload);

        // Sent on to a client as it is, its header is misread; with the
        // header put in mode 0, the payload untouched, it decodes.
        EXPECT_EQ(receive(&client.top, buffer.data(), total, 0).result, -1);
        // The conversion works in place, so it gets a copy; the original is still needed for the
        // comparison of the bytes from 12 on.
        std::vector<char> forwarded = buffer;
        // Each level has its own header, and both must be turned. With just one of them converted
        // the client would still misread the other.
        ASSERT_EQ(protoCommandHeaderHostToNetwork(forwarded.data(), 0), 0);
        ASSERT_EQ(protoSubCommandHeaderHostToNetwork(forwarded.data() + VESO_PROTOCOL_HEADER_SIZE, 0), 0);
        EXPECT_EQ(Bytes(forwarded.begin() + 12, forwarded.end()), Bytes(buffer.begin() + 12, buffer.end()));
        Arrival atClient = receive(&client.top, forwarded.data(), total, 0);
        EXPECT_EQ(atClient.result, c.decoderResult);
        EXPECT_EQ(atClient.left, c.payload);
    }
}

TEST(AppEventMessages, WireFormOfAFew)
{
    std::vector<char> buffer(VESO_PROTOCOL_MESSAGE_BUFFER);
    int size = (int)buffer.size();
    // With -1 the builder chooses the mode itself and writes its choice back, which is 0 for this
    // event.
    int mode = -1;
    const app_evt_op_pat_arg started = {0x00010002, nullptr, 1};
    ASSERT_EQ(m_g_evt_start_patient(nullptr, &mode, &started, buffer.data(), &size), 20);
    EXPECT_EQ(mode, 0);
    // The two orders side by side in one message: the length 20 and the command lie in host order,
    // little-endian here, while the id 0x00010002 and the result 1 are big-endian.
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 20),
              Payload().raw("\x01\x03\xFF\x7F", 4).word(20).raw("\x00\x7F\x12\x01", 4)
                  .raw("\x00\x01\x00\x02\x00\x00\x00\x01", 8).bytes);

    // The attach event's name lies whole at 16; only the words before it turn.
    const app_evt_attach_sim_arg attach = {0x01020304, "Manikin one", 5, 0, 1};
    // The previous build may have replaced the size, so the full room is restored before the next
    // one. The mode stays at the 0 written back above.
    size = (int)buffer.size();
    // 12 bytes of header, 16 of words and 128 of name make 156, so the name starts at byte 28 of
    // the message.
    ASSERT_EQ(m_g_evt_attachdetach_simulator(nullptr, &mode, &attach, buffer.data(), &size), 156);
    EXPECT_EQ(Bytes(buffer.begin() + 12, buffer.begin() + 16), Bytes({1, 2, 3, 4}));
    EXPECT_EQ(Bytes(buffer.begin() + 28, buffer.begin() + 156), Payload().field("Manikin one", 128).bytes);

    // The drug event for "abc" is 20 bytes, ending with the name and its NUL.
    const msg_evt_drugpat_arg drug = {1, 0, 0, 1.0f, "abc"};
    size = (int)buffer.size();
    ASSERT_EQ(m_g_evt_drug_patient(nullptr, &mode, &drug, buffer.data(), &size), 32);
    EXPECT_EQ(Bytes(buffer.begin() + 28, buffer.begin() + 32), Bytes({'a', 'b', 'c', 0}));

    // A bookmark name of 127 bytes is built, one of 128 refused with the
    // warning; the imported event has no such limit.
    const std::string name(128, 'b');
    // The length member alone decides how much is sent: 127 of the 128 characters, with no NUL at
    // that point. The payload is 3 words + 127 bytes = 139.
    app_evt_bookmark_pat_arg named = {1, 1, 127, name.c_str()};
    size = (int)buffer.size();
    EXPECT_EQ(m_g_evt_bookmark_patient(nullptr, &mode, &named, buffer.data(), &size), 12 + 139);
    named.nameLength = 128;
    CapturedLog log = captureLog([&] {
        size = (int)buffer.size();
        EXPECT_EQ(m_g_evt_bookmark_patient(nullptr, &mode, &named, buffer.data(), &size), -1);
        EXPECT_EQ(m_g_evt_rewind_patient(nullptr, &mode, &named, buffer.data(), &size), -1);
    });
    // One warning for each of the two refused builds. The import below then succeeds with the same
    // argument, using the size set before the first refusal.
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 2u);
    EXPECT_EQ(m_g_evt_import_patient(nullptr, &mode, &named, buffer.data(), &size), 12 + 140);

    // The loaded event builds nothing and its decoder hands over the whole
    // message.
    size = 99;
    // The marker byte and the size of 99 would show any write. The return value is 0 here, not the
    // -1 of a refusal.
    buffer[0] = 'x';
    EXPECT_EQ(m_g_evt_load_patient(nullptr, &mode, &started, buffer.data(), &size), 0);
    EXPECT_EQ(size, 99);
    EXPECT_EQ(buffer[0], 'x');
    AppServiceTree tree;
    std::vector<char> loaded =
        wireMessage(tree.app, VESO_APP_EVT_LOAD_PATIENT, Payload().word(1).bytes, 4, 0, VESO_APP_SUBPROTOCOL_EVENT);
    Arrival got = receive(&tree.top, loaded.data(), (int)loaded.size(), 0);
    EXPECT_EQ(got.result, 0);
    // The 16-byte message has lost its outer 4 bytes by the time the event level gets it, which
    // leaves that level's 8-byte header and the one payload word.
    EXPECT_EQ(got.left.size(), 12u);
}

TEST(AppEventMessages, BuildersRefuseMissingRecordsNamesAndEntries)
{
    std::vector<char> buffer(VESO_PROTOCOL_MESSAGE_BUFFER);
    int size = (int)buffer.size();
    // Still -1 at the end of the test, which shows that a builder that refuses does not write its
    // default mode back.
    int mode = -1;
    const app_evt_op_pat_arg noScenario = {1, nullptr, 1};
    const app_evt_bookmark_pat_arg noName = {1, 1, 3, nullptr};
    // The pointer is valid and only the length is 0, so this refusal depends on the length.
    const app_evt_bookmark_pat_arg emptyName = {1, 1, 0, "x"};
    const msg_evt_drugpat_arg noDrug = {1, 0, 0, 1.0f, nullptr};
    // The field is filled to its last byte, which leaves no room for a NUL.
    app_evt_attach_sim_arg unterminated = {1, {}, 2, 1, 1};
    std::memset(unterminated.simulatorName, 's', sizeof(unterminated.simulatorName));
    Rows none(sizeof(app_evt_set_entry));
    const app_upt_pat_arg noEntries = {1, 0, &none.array};
    // Set rows given to the onset builder, whose entries have one word more. It must refuse them,
    // since reading them as onset entries would run past the rows.
    const app_upt_pat_arg wrongEntries = {1, 0, &entries().set.array};
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(m_g_evt_open_patient(nullptr, &mode, &noScenario, buffer.data(), &size), -1);
        EXPECT_EQ(m_g_evt_saveas_patient(nullptr, &mode, &noScenario, buffer.data(), &size), -1);
        EXPECT_EQ(m_g_evt_export_patient(nullptr, &mode, &noName, buffer.data(), &size), -1);
        EXPECT_EQ(m_g_evt_import_patient(nullptr, &mode, &emptyName, buffer.data(), &size), -1);
        EXPECT_EQ(m_g_evt_drug_patient(nullptr, &mode, &noDrug, buffer.data(), &size), -1);
        EXPECT_EQ(m_g_evt_resetdrug_patient(nullptr, &mode, &noDrug, buffer.data(), &size), -1);
        EXPECT_EQ(m_g_evt_attachdetach_simulator(nullptr, &mode, &unterminated, buffer.data(), &size), -1);
        EXPECT_EQ(m_g_evt_set_patient(nullptr, &mode, &noEntries, buffer.data(), &size), -1);
        EXPECT_EQ(m_g_evt_onset_patient(nullptr, &mode, &wrongEntries, buffer.data(), &size), -1);
        EXPECT_EQ(m_g_evt_laborpaused(nullptr, &mode, nullptr, buffer.data(), &size), -1);
    });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 10u);
    EXPECT_EQ(mode, -1);
}

TEST(AppEventMessages, DecodersTakeTheFormsTheyKnowAndRefuseTheRest)
{
    AppServiceTree tree;
    const Bytes hr = series("HR", 1, {1.0f});
    const std::string full(32, 'v');
    // The number after the payload covers its leading words, the part whose byte order is turned,
    // and stops before names and odd bytes. The last number is the result: condition data of 3
    // bytes gives 12 + 3 = 15, and one set row gives 12 + 36 = 48. Names written with text() fill
    // their field without a NUL and are refused.
    expectArrivals({
        {"condition data of 3 bytes", 0x21, Payload().word(1).word(1).word(3).raw("abc", 3).bytes, 12, 15},
        {"condition data one byte short", 0x21, Payload().word(1).word(1).word(3).raw("ab", 2).bytes, 12, -1},
        {"condition of form 0 one word long", 0x21, Payload().word(1).word(0).word(7).word(0).bytes, 16, -1},
        {"condition of form 2", 0x21, Payload().word(1).word(2).word(7).bytes, 12, -1},
        {"value set of kind 0x10001", 0x1E, Payload().word(1).word(0x10001).word(1).real(1).field("HR", 32).bytes, 16,
         -1},
        {"value set of kind 3", 0x1E, Payload().word(1).word(3).word(1).real(1).field("HR", 32).bytes, 16, 48},
        {"value set of a name that fills its field", 0x1E, Payload().word(1).word(0).word(1).real(1).text(full).bytes,
         16, -1},
        {"value onset of a name that fills its field", 0x1F,
         Payload().word(1).word(0).word(1).real(1).word(1000).text(full).bytes, 20, -1},
        {"attach of a name that fills its field", 0x11A,
         Payload().word(1).word(2).word(1).word(1).text(std::string(128, 's')).bytes, 16, -1},
        {"drug name without its NUL", 0x20, Payload().word(1).word(0).word(0).real(1).text("abc").bytes, 16, -1},
        {"drug event of its words alone", 0x20, Payload().word(1).word(0).word(0).real(1).bytes, 16, -1},
        {"drug reset of the patient id alone", 0x23, Payload().word(1).bytes, 4, -1},
        {"series named to the end of its field", 0x24,
         Payload().word(1).word(1).text(full).word(1).word(0).word(0).word(0).bytes, 8, -1},
    }, VESO_APP_SUBPROTOCOL_EVENT);

    // Buffered series: a second item whose samples run past the payload,
    // and bytes behind the last counted item.
    // In mode 2 the host's words are the wire's.
    auto seriesEvent = [&](const Bytes& payload) {
        std::vector<char> m =
            wireMessage(tree.app, VESO_APP_EVT_BUFVARS_PATIENT, payload, 0, 2, VESO_APP_SUBPROTOCOL_EVENT);
        return receive(&tree.top, m.data(), (int)m.size(), 2).result;
    };
    Bytes two = Payload().word(1).word(2).raw(hr.data(), hr.size()).raw(hr.data(), hr.size()).bytes;
    EXPECT_EQ(seriesEvent(two), 8 + 2 * 52);
    // Four bytes less take away the second item's only sample while its count still says 1. The
    // whole event is refused, including the first item, which is complete.
    Bytes pastTheEnd(two.begin(), two.end() - 4);
    EXPECT_EQ(seriesEvent(pastTheEnd), -1);
    Bytes trailing = Payload().word(1).word(1).raw(hr.data(), hr.size()).raw("\0\0\0\0\0\0", 6).bytes;
    // The result counts the six trailing bytes too: 8 + 52 + 6 = 66.
    EXPECT_EQ(seriesEvent(trailing), 8 + 52 + 6);
}

} // namespace
