// Every log message, built in modes 0 and 4 with and without the agent
// tree, read back field by field: protocol header, identification block,
// time stamp, core header and payload; and the builders' refusals.
#include "LogTestSupport.h"

#include "CaptureLog.h"
#include "VESOLogCtrlMessages.h"
#include "VESOLogDataMessages.h"
#include "VESOLogPatientMessages.h"
#include "VESOLogSimeMessages.h"

#include <memory>

using namespace logtest;

namespace {

// A varray of records for a list argument; freed with the test.
template <typename T>
struct List {
    varray a{};
    explicit List(const std::vector<T>& rows)
    {
        // The size argument is one more than the number of rows, so an empty list still asks for 1
        // and not 0.
        initVESOArray(&a, (int)rows.size() + 1, 0, sizeof(T));
        // Rows go in by their order in the vector. The expected payloads rely on that: sample
        // {1.25, 7} has to come out before {2.5, 8}.
        for (const T& r : rows)
            a.add(&a, -1, &r);
    }
    ~List() { deleteVESOArray(&a); }
    // The destructor frees the varray, so a copy would free the same storage a second time.
    List(const List&) = delete;
    List& operator=(const List&) = delete;
};

// One framed message: the sub-protocol byte and command expected in its protocol header, the
// builder with its argument bound, and the payload expected behind the core header. The build can
// be run repeatedly, which the test does for both modes, with and without the tree.
struct Case {
    std::string what;
    uint8_t sub;
    int16_t command;
    Build build;
    Wire payload;
};

// The argument records keep a pointer to core.t, so it has to outlive the cases and stay
// unchanged. A test that needs another reference or code takes a copy or a Core of its own. The
// identification block has the default 20 bytes.
Core core;
// 26 capitals and 14 small letters, longer than the 31 characters that fit a 32-byte name field
// with its zero byte.
const std::string kName40 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";

List<log_patdata_sample> samples({{1.25f, 7}, {2.5f, 8}});
List<log_patdata_sample> noSamples({});
List<log_patctg_record> ctg({{5, 0x01020304, 0x05060708, 0x090A0B0C}});
List<log_patctgvs_record> vitals({{1, 2, 3, 4, 5, 6, 7}});
// Ten force bytes and two zero bytes fill three groups of four, the unit in which they are
// converted.
List<log_patnecktraction_record> neck({{9, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {0, 0}}});
List<log_patset_entry> entries({{0x101, "HR"}, {0x202, "RR"}});
List<uint8_t> twoIds({2, 0x10});

// Turns a builder and its argument record into a Build. The record itself is copied here, so later
// changes to the caller's record are not seen, but whatever it points to (core record, list, text)
// is not copied and must still exist when the build runs.
template <typename Arg, typename Fn>
Build bind(Fn fn, Arg arg)
{
    // Shared ownership keeps the lambda copyable, as std::function requires, and still gives the
    // builder a non-const pointer from a const call. Copies of a Build therefore use one and the
    // same record.
    auto held = std::make_shared<Arg>(arg);
    return [fn, held](veso_protocol_agent* agent, int* mode, char* buffer, int* size) {
        return fn(agent, mode, held.get(), buffer, size);
    };
}

// The fixed 32-byte name field: at most 31 characters, the rest zero. "HR" gives two letters and
// 30 zero bytes, so a builder that leaves the tail unfilled fails the comparison.
Bytes name32(const std::string& s)
{
    Bytes b(32, 0);
    std::memcpy(b.data(), s.data(), std::min<size_t>(s.size(), 31));
    return b;
}

// Sub-protocol 2. The payloads begin with a parameter count, and a text counts as one parameter
// together with its length word: {2, 77, 6, "mark-1"} is two parameters.
std::vector<Case> patientCases()
{
    std::vector<Case> cases;
    const std::pair<int16_t, decltype(&m_g_log_pat_open)> ops[] = {
        {1, m_g_log_pat_open}, {2, m_g_log_pat_start}, {3, m_g_log_pat_pause},       {4, m_g_log_pat_resume},
        {5, m_g_log_pat_stop}, {6, m_g_log_pat_reset}, {7, m_g_log_pat_close},       {0xB, m_g_log_pat_save},
        {0x19, m_g_log_pat_laborpaused},
    };
    // The value differs with the command, for example 0xABC1 for command 1 and 0xABD9 for 0x19.
    for (auto [cmd, fn] : ops)
        cases.push_back({"operation " + std::to_string(cmd), 2, cmd,
                         bind(fn, log_patops_arg{&core.t, 0xABC0u + (uint32_t)cmd}),
                         Wire().w(1).w(0xABC0u + (uint32_t)cmd)});
    using Pair = std::pair<int16_t, decltype(&m_g_log_pat_speed)>;
    for (auto [cmd, fn] : {Pair{8, m_g_log_pat_speed}, Pair{0x17, m_g_log_pat_babydelivered}})
        cases.push_back({"pair " + std::to_string(cmd), 2, cmd, bind(fn, log_patspd_arg{&core.t, 3, 0x7FFFFFF0}),
                         Wire().w(2).w(3).w(0x7FFFFFF0)});
    const std::pair<int16_t, decltype(&m_g_log_pat_bookmark)> texts[] = {
        {9, m_g_log_pat_bookmark}, {0xA, m_g_log_pat_rewind}, {0xC, m_g_log_pat_import}, {0xD, m_g_log_pat_export}};
    // Length 6 covers just the letters of "mark-1", so no zero byte is expected after the text.
    for (auto [cmd, fn] : texts)
        cases.push_back({"text " + std::to_string(cmd), 2, cmd, bind(fn, log_patbm_arg{&core.t, 77, 6, "mark-1"}),
                         Wire().w(2).w(77).w(6).text("mark-1")});
    const std::pair<int16_t, decltype(&m_g_log_pat_set)> sets[] = {
        {0xF, m_g_log_pat_set}, {0x10, m_g_log_pat_override}, {0x14, m_g_log_pat_ovrreset},
        {0x16, m_g_log_pat_deltaset}};
    for (auto [cmd, fn] : sets) {
        // Two parameters, then two entries of an id and a 32-byte name: 4 + 4 + 2 * 36 = 80 bytes.
        // The ids are converted with the mode, the names are raw and stay the same in both.
        Wire w = Wire().w(2).w(2).w(0x101);
        w.raw(name32("HR").data(), 32).w(0x202).raw(name32("RR").data(), 32);
        cases.push_back({"set " + std::to_string(cmd), 2, cmd, bind(fn, log_patset_arg{&core.t, &entries.a}), w});
    }
    const std::pair<int16_t, decltype(&m_g_log_pat_onset)> onsets[] = {
        {0x11, m_g_log_pat_onset}, {0x12, m_g_log_pat_onoverride}, {0x15, m_g_log_pat_onovrreset}};
    // The name field keeps the first 31 characters, "A" to "Z" and "a" to "e", and ends in a zero
    // byte.
    for (auto [cmd, fn] : onsets)
        cases.push_back({"onset " + std::to_string(cmd) + ", a 40-character name cut to 31", 2, cmd,
                         bind(fn, log_patonset_arg{&core.t, 0x42, 1500.0f, kName40.c_str()}),
                         Wire().w(3).w(0x42).f(1500.0f).raw(name32(kName40).data(), 32)});
    // With length 0 and no text, the count drops to 1 and not even a length word follows.
    cases.push_back({"condition without a name: one parameter", 2, 0x13,
                     bind(m_g_log_pat_condapply, log_patcond_arg{&core.t, 12, 0, nullptr}), Wire().w(1).w(12)});
    // Length 7 takes in the zero byte after the six letters, hence the explicit length when the
    // expected string is made.
    cases.push_back({"condition by name", 2, 0x13,
                     bind(m_g_log_pat_condapply, log_patcond_arg{&core.t, 0x7FFFFFFF, 7, "asthma"}),
                     Wire().w(2).w(0x7FFFFFFF).w(7).text(std::string("asthma", 7))});
    // Nothing but a parameter count of 0.
    cases.push_back({"transfer to postpartum", 2, 0x18,
                     bind(m_g_log_pat_transferpostpartum, log_pattransferpostpartum_arg{&core.t}), Wire().w(0)});
    // Static because the case keeps a pointer to the record after this function has returned. Its
    // identification block and references equal those of core, so the framing check against core
    // holds for this case too.
    static Core opsCore;
    // The builder takes its command from here: top byte 2 is the sub-protocol, the low part 6 the
    // command expected in the header.
    opsCore.t.code = 0x02000006;
    cases.push_back({"operations by the core record's code", 2, 6, bind(m_g_log_pat_ops, log_patops_arg{&opsCore.t, 9}),
                     Wire().w(1).w(9)});
    return cases;
}

std::vector<Case> dataAndDrugCases()
{
    std::vector<Case> cases;
    cases.push_back({"physiology", 1, 1, bind(m_g_log_patdata, log_patdata_arg{&core.t, 0, &samples.a}),
                     Wire().w(3).w(2).w(0).f(1.25f).w(7).f(2.5f).w(8)});
    // An empty list is a valid message with element count 0. A null list is refused, see
    // BuildersRefuseBadArgumentsAndKeepTheSize.
    cases.push_back({"physiology without samples", 1, 1,
                     bind(m_g_log_patdata, log_patdata_arg{&core.t, 0, &noSamples.a}), Wire().w(3).w(0).w(0)});
    cases.push_back({"CTG tracings", 1, 2, bind(m_g_log_patctgtracings, log_patctg_arg{&core.t, &ctg.a}),
                     Wire().w(2).w(1).w(5).w(0x01020304).w(0x05060708).w(0x090A0B0C)});
    cases.push_back({"CTG vital signs", 1, 3, bind(m_g_log_patctgvitals, log_patctgvs_arg{&core.t, &vitals.a}),
                     Wire().w(2).w(1).w(1).w(2).w(3).w(4).w(5).w(6).w(7)});
    // The forces are expected as three converted words, so mode 0 reverses the bytes within each
    // group of four.
    cases.push_back({"neck traction", 1, 4,
                     bind(m_g_log_patnecktraction, log_patnecktraction_arg{&core.t, &neck.a}),
                     Wire().w(2).w(1).w(9).group({1, 2, 3, 4}).group({5, 6, 7, 8}).group({9, 10, 0, 0})});
    // Length 11 is the ten letters of the name and its zero byte, which the builder adds to the
    // count itself.
    cases.push_back({"drug administered", 3, 1,
                     bind(m_g_log_drug, log_drug_arg{&core.t, 2.5f, 4, "Adrenaline"}),
                     Wire().w(3).f(2.5f).w(4).w(11).text(std::string("Adrenaline", 11))});
    // The name is sent with its zero byte (length 4), the block "abc" exactly as given (length 3),
    // and the null block as a bare length 0. Nothing is padded: the word after "abc" starts at
    // payload offset 27.
    cases.push_back({"drug-mega record", 3, 2,
                     bind(m_g_log_drug_mega, log_drugmega_arg{&core.t, 1, 2, "Oxy", 3, 3, "abc", 0, nullptr}),
                     Wire().w(6).w(1).w(2).w(4).text(std::string("Oxy", 4)).w(3).text("abc").w(3).w(0)});
    // Count 1, length 2, then "X" and its zero byte: 4 + 4 + 2 = 10 bytes.
    cases.push_back({"drug reset of a one-letter name: 10 bytes", 3, 3,
                     bind(m_g_log_drug_reset, log_drugreset_arg{&core.t, "X"}),
                     Wire().w(1).w(2).text(std::string("X", 2))});
    return cases;
}

// Sub-protocol 0x10. The two tables and the CPR report together use each command from 1 to 0x1E
// once.
std::vector<Case> simeCases()
{
    std::vector<Case> cases;
    using One = decltype(&m_g_log_sime_defib);
    using Two = decltype(&m_g_log_sime_pacing);
    const std::pair<int16_t, One> one[] = {
        {2, m_g_log_sime_defib},         {3, m_g_log_sime_chestcomp},      {4, m_g_log_sime_spo2probe},
        {5, m_g_log_sime_needledecomp},  {0xA, m_g_log_sime_connection},   {0xB, m_g_log_sime_defibcalib},
        {0xC, m_g_log_sime_ventilation}, {0xD, m_g_log_sime_intubation},   {0x1B, m_g_log_sime_shuttingdown},
    };
    for (auto [cmd, fn] : one)
        cases.push_back({"event " + std::to_string(cmd), 0x10, cmd,
                         bind(fn, log_sime_uldetect_arg{&core.t, 0x100u + (uint32_t)cmd}),
                         Wire().w(1).w(0x100u + (uint32_t)cmd)});
    const std::pair<int16_t, Two> two[] = {
        {1, m_g_log_sime_pacing},
        {6, m_g_log_sime_chesttube},
        {7, m_g_log_sime_hemctrl},
        {8, m_g_log_sime_cuffpress},
        {9, m_g_log_sime_pulse},
        {0xE, m_g_log_sime_suprapubicpressure},
        {0xF, m_g_log_sime_zavanellimanoeuver},
        {0x10, m_g_log_sime_mcrobertmanoeuver},
        {0x11, m_g_log_sime_shoulderrotationmanoeuver},
        {0x12, m_g_log_sime_patientposition},
        {0x13, m_g_log_sime_uterinecompression},
        {0x14, m_g_log_sime_boggyutresolved},
        {0x15, m_g_log_sime_tractionmanoeuver},
        {0x16, m_g_log_sime_shoulderdystocia},
        {0x17, m_g_log_sime_arrestedlabor},
        {0x18, m_g_log_sime_babyreleased},
        {0x19, m_g_log_sime_extractpostarmmanoeuver},
        {0x1A, m_g_log_sime_babymanualrelease},
        {0x1C, m_g_log_sime_cprsession},
        {0x1E, m_g_log_sime_vadalarm},
    };
    // These events share one payload shape, the count 2 and the record's two numbers, so only the
    // command tells them apart.
    for (auto [cmd, fn] : two)
        cases.push_back({"event " + std::to_string(cmd) + " {2, 5, 70}", 0x10, cmd,
                         bind(fn, log_sime_mldetect_arg{&core.t, 5, 70}), Wire().w(2).w(5).w(70)});
    log_sime_cprreport_arg cpr{&core.t, {}};
    Wire w = Wire().w(35);
    for (int i = 0; i < 35; i++) {
        // Even places hold the negative index, odd places the bits of a float: word 4 is -4, word
        // 3 is 1.5f. A word that is moved, or converted as a number instead of by its bits, shows
        // up.
        cpr.words[i] = i % 2 ? (int32_t)bitsOf(0.5f * (float)i) : -i;
        w.w((uint32_t)cpr.words[i]);
    }
    // The local record may go out of scope, since bind keeps a copy of its 35 words.
    cases.push_back({"CPR report", 0x10, 0x1D, bind(m_g_log_sime_cprreport, cpr), w});
    return cases;
}

// Sub-protocol 0x70. The sign of the length selects the form: zero or more is a length word
// followed by that many raw bytes, -4 is a single converted word.
std::vector<Case> userCases()
{
    std::vector<Case> cases;
    cases.push_back({"user note \"abc\" with its zero byte", 0x70, 1,
                     bind(m_g_log_user_note, log_user_arg{&core.t, 4, "abc"}),
                     Wire().w(1).w(4).text(std::string("abc", 4))});
    cases.push_back({"empty user note", 0x70, 1, bind(m_g_log_user_note, log_user_arg{&core.t, 0, nullptr}),
                     Wire().w(1).w(0)});
    // Static because the argument record holds only its address, which is read when the message is
    // built.
    static const int32_t value = 0x0BADF00D;
    // Length -4 marks one 32-bit value. It is converted with the mode like other words, and no
    // length word precedes it.
    cases.push_back({"user note of one value", 0x70, 1,
                     bind(m_g_log_user_note, log_user_arg{&core.t, -4, (const char*)&value}),
                     Wire().w(1).w(0x0BADF00D)});
    // The bytes include zeros, so both sides must go by the length 5 and not by a terminator. They
    // are raw and look the same in both modes.
    cases.push_back({"embedded log", 0x70, 2,
                     bind(m_g_log_user_embeddedlog, log_user_arg{&core.t, 5, "\x03\x00\x00\x02z"}),
                     Wire().w(1).w(5).raw("\x03\x00\x00\x02z", 5)});
    return cases;
}

std::vector<Case> allFramedCases()
{
    std::vector<Case> all;
    for (auto part : {patientCases, dataAndDrugCases, simeCases, userCases})
        for (Case& c : part())
            all.push_back(std::move(c));
    return all;
}

// Expects a build with this capacity to fail, to leave the size as it was passed in and to log
// nothing. Only the size told to the builder shrinks; the buffer that build() allocates keeps its
// full length.
void expectTooSmall(const Build& b, veso_protocol_agent* agent, int mode, int capacity)
{
    Built refused{};
    const CapturedLog log = captureLog([&] { refused = build(b, agent, mode, capacity); });
    EXPECT_EQ(refused.result, -1);
    EXPECT_EQ(refused.size, capacity);
    EXPECT_EQ(log.err, "");
}

class LogMessages : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs on a tree that was
    // not set up.
    void SetUp() override { ASSERT_NE(initVESOLogProtocolAgent(&tree, nullptr), -1); }
    void TearDown() override { destroyVESOLogProtocolAgent(&tree); }
    veso_protocol_agent tree{};
};

TEST_F(LogMessages, EveryFramedMessageReadsBackFieldByField)
{
    for (const Case& c : allFramedCases()) {
        // Mode 0 reverses the bytes of converted fields, mode 4 leaves them in host order. Raw
        // bytes are the same in both.
        for (int mode : {0, 4}) {
            SCOPED_TRACE(c.what + ", mode " + std::to_string(mode));
            const Built plain = build(c.build, nullptr, mode);
            // Must stop the test: after a failed build the byte vector is empty and the slices
            // below would read outside it.
            ASSERT_GT(plain.result, 0);
            EXPECT_EQ(plain.result, plain.size);
            const Bytes payload = c.payload.as(mode);
            // The 40 bytes are the 12-byte protocol header, the 16-byte time stamp and the 12-byte
            // core header. With the 20-byte identification block the payload starts at 60.
            EXPECT_EQ(plain.bytes.size(), core.length() + 40 + payload.size());
            expectProtocolHeader(plain.bytes, c.sub, c.command);
            expectFraming(plain.bytes, core, c.sub, c.command, mode);
            EXPECT_EQ(slice(plain.bytes, 40 + core.length(), payload.size()), payload);

            // The tree writes the same header chain.
            const Built viaTree = build(c.build, &tree, mode);
            EXPECT_EQ(viaTree.bytes, plain.bytes);
            // A capacity of exactly the length works, one byte less fails
            // without a warning.
            EXPECT_EQ(build(c.build, &tree, mode, plain.size).result, plain.size);
            expectTooSmall(c.build, &tree, mode, plain.size - 1);
        }
    }
}

// Spells out the bytes literally instead of through Wire::group, so the grouping is checked
// without the helper that the general test uses.
TEST_F(LogMessages, NeckTractionForcesTravelInGroupsOfFour)
{
    log_patnecktraction_arg arg{&core.t, &neck.a};
    const Built b = build(bind(m_g_log_patnecktraction, arg), nullptr, 0);
    ASSERT_GT(b.result, 0);
    // Skips the framing and the two words for parameter count and record count: 40 + 20 + 8 = 68.
    // The record's first word, 9, takes four more bytes, so the forces start at 72.
    const size_t record = 40 + core.length() + 8;
    EXPECT_EQ(slice(b.bytes, record + 4, 12), (Bytes{4, 3, 2, 1, 8, 7, 6, 5, 0, 0, 10, 9}));
}

// 40 bytes of framing, a 4-byte count and 35 words of 4 bytes make 184 besides the identification
// block, 204 in total with its 20 bytes. The words can stay zero because only the length matters
// here.
TEST_F(LogMessages, CprReportIsL184BytesAndOneByteLessFails)
{
    log_sime_cprreport_arg arg{&core.t, {}};
    const Build b = bind(m_g_log_sime_cprreport, arg);
    const Built whole = build(b, &tree, 0);
    ASSERT_EQ(whole.result, core.length() + 184);
    const CapturedLog log = captureLog([&] {
        int mode = 0;
        // Allocated at the exact message length, unlike the large buffer in build(), with one byte
        // less announced to the builder.
        std::vector<char> buffer((size_t)whole.size);
        int size = whole.size - 1;
        EXPECT_EQ(b(&tree, &mode, buffer.data(), &size), -1);
        EXPECT_EQ(size, whole.size - 1);
    });
    EXPECT_EQ(log.err, "");
}

// Like Case but without a sub-protocol, because control messages share 0x60.
struct Control {
    std::string what;
    int16_t command;
    Build build;
    Wire payload;
};

// No identification block, time stamp or core header is framed in, so the payload starts right at
// byte 12. The two replies carry their request's command plus 0x100.
TEST_F(LogMessages, ControlMessagesAreHeaderAndPayloadOnly)
{
    // A copy, so that the new reference does not reach core, whose 0x01020304 other cases expect.
    // The identification block is still the shared one.
    log_msg_temp fresh = core.t;
    fresh.reference = 0x7FFFFFFF;
    // The reference, then the identification block: its length and kind are converted words, the
    // other 12 bytes raw, 24 bytes in all.
    Wire reg = Wire().w(0x7FFFFFFF).w((uint32_t)core.length()).w(0x0A0B0C0D);
    reg.raw(core.ident.data() + 8, core.ident.size() - 8);
    const uint8_t ids[] = {2, 0x10};
    // The null list with 0x7FFFFFFF puts that value on the wire where the element count would be.
    // With a list the count comes from the list itself: the records say 5 and 1, yet both messages
    // carry 2. The ids are single bytes and are not converted.
    const Control cases[] = {
        {"register", 1,
         [&](veso_protocol_agent* a, int* m, char* b, int* s) { return m_g_log_register_datasrc(a, m, &fresh, b, s); },
         reg},
        {"register reply", 0x101,
         [&](veso_protocol_agent* a, int* m, char* b, int* s) {
             return m_g_log_register_datasrc_reply(a, m, &core.t, b, s);
         },
         Wire().w(0x01020304)},
        {"unregister", 2,
         [&](veso_protocol_agent* a, int* m, char* b, int* s) {
             return m_g_log_unregister_datasrc(a, m, &core.t, b, s);
         },
         Wire().w(0x01020304)},
        {"subscribe to everything: 12 bytes", 3,
         bind(m_g_log_subscribe_log, log_sublog_arg{&fresh, 42, 0x7FFFFFFF, nullptr}),
         Wire().w(0x7FFFFFFF).w(42).w(0x7FFFFFFF)},
        {"subscribe to {2, 0x10}: 14 bytes, n = 2", 3,
         bind(m_g_log_subscribe_log, log_sublog_arg{&fresh, 42, 5, &twoIds.a}),
         Wire().w(0x7FFFFFFF).w(42).w(2).raw(ids, 2)},
        {"unsubscribe", 4, bind(m_g_log_unsubscribe_log, log_sublog_arg{&core.t, 42, 0x7FFFFFFF, nullptr}),
         Wire().w(0x01020304).w(42).w(0x7FFFFFFF)},
        {"subscribe reply", 0x103, bind(m_g_log_subscribe_log_reply, log_sublog_arg{&core.t, 42, 1, &twoIds.a}),
         Wire().w(0x01020304).w(42).w(2).raw(ids, 2)},
    };
    for (const Control& c : cases) {
        for (int mode : {0, 4}) {
            SCOPED_TRACE(c.what + ", mode " + std::to_string(mode));
            const Built plain = build(c.build, nullptr, mode);
            ASSERT_GT(plain.result, 0);
            const Bytes payload = c.payload.as(mode);
            EXPECT_EQ(plain.bytes.size(), 12 + payload.size());
            expectProtocolHeader(plain.bytes, 0x60, c.command);
            EXPECT_EQ(slice(plain.bytes, 12, payload.size()), payload);
            EXPECT_EQ(build(c.build, &tree, mode).bytes, plain.bytes);
            // For the 14-byte subscription this means a capacity of 25, one less than 12 + 14.
            expectTooSmall(c.build, &tree, mode, plain.size - 1);
        }
    }
}

// A build that must return -1; warns says whether it also logs the argument warning.
struct Refusal {
    std::string what;
    Build build;
    bool warns;
};

TEST_F(LogMessages, BuildersRefuseBadArgumentsAndKeepTheSize)
{
    static Core noIdent;
    noIdent.t.ident = nullptr;
    // The block states a length of 4, less than its own length and kind words, though the memory
    // behind it still holds 8 bytes.
    static Core shortIdent(4);
    static Core badOps;
    // Sub-protocol 2 with command 0xE, which none of the patient builders above uses.
    badOps.t.code = 0x0200000E;
    List<uint8_t> noIds({});
    // Only the count is wrong, and there are no elements behind it, so the refusal has to come
    // before any element is read.
    varray negative{};
    negative.count = -1;
    negative.elementSize = sizeof(log_patdata_sample);
    // Negative counts, lengths and commands, and command 0xE through the tree, are refused
    // silently. The other cases, among them missing pointers and an empty bookmark, log the
    // warning.
    const Refusal cases[] = {
        {"an empty bookmark", bind(m_g_log_pat_bookmark, log_patbm_arg{&core.t, 1, 0, ""}), true},
        {"a bookmark without text", bind(m_g_log_pat_rewind, log_patbm_arg{&core.t, 1, 3, nullptr}), true},
        {"subscribe for patient 0x7FFFFFFF",
         bind(m_g_log_subscribe_log, log_sublog_arg{&core.t, 0x7FFFFFFF, 0x7FFFFFFF, nullptr}), true},
        {"subscribe with an empty list", bind(m_g_log_subscribe_log, log_sublog_arg{&core.t, 1, 0, &noIds.a}), true},
        {"subscribe without core record", bind(m_g_log_subscribe_log, log_sublog_arg{nullptr, 1, 0x7FFFFFFF, nullptr}),
         true},
        {"register without identification", bind(m_g_log_register_datasrc, noIdent.t), true},
        {"a core record without identification", bind(m_g_log_pat_open, log_patops_arg{&noIdent.t, 1}), true},
        {"an identification block shorter than its two words", bind(m_g_log_pat_open, log_patops_arg{&shortIdent.t, 1}),
         true},
        {"a physiology sample without list", bind(m_g_log_patdata, log_patdata_arg{&core.t, 0, nullptr}), true},
        {"a negative element count", bind(m_g_log_patdata, log_patdata_arg{&core.t, 0, &negative}), false},
        {"a condition of length -5", bind(m_g_log_pat_condapply, log_patcond_arg{&core.t, 1, -5, "x"}), false},
        {"a drug without name", bind(m_g_log_drug, log_drug_arg{&core.t, 1.0f, 1, nullptr}), true},
        {"a drug-mega block of length -2",
         bind(m_g_log_drug_mega, log_drugmega_arg{&core.t, 1, 2, "a", 3, -2, "xx", 0, nullptr}), false},
        {"a user note of length -5", bind(m_g_log_user_note, log_user_arg{&core.t, -5, "abc"}), false},
        {"a negative simulator command",
         [](veso_protocol_agent* a, int* m, char* b, int* s) {
             log_sime_uldetect_arg arg{&core.t, 1};
             return _m_g_log_sime_unilateraldetect(a, m, &arg, b, s, -1);
         },
         false},
        {"no argument record",
         [](veso_protocol_agent* a, int* m, char* b, int* s) { return m_g_log_pat_open(a, m, nullptr, b, s); }, true},
        {"no mode",
         [](veso_protocol_agent* a, int*, char* b, int* s) {
             log_patops_arg arg{&core.t, 1};
             return m_g_log_pat_open(a, nullptr, &arg, b, s);
         },
         true},
        {"patient command 0xE through the tree", bind(m_g_log_pat_ops, log_patops_arg{&badOps.t, 1}), false},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        Built b{};
        const CapturedLog log = captureLog([&] { b = build(c.build, &tree, 0, 4000); });
        EXPECT_EQ(b.result, -1);
        // The caller's size survives a refusal, so the same variable can be passed to the next
        // build.
        EXPECT_EQ(b.size, 4000);
        // The silent cases must not log this text at all, the others exactly once, so a check
        // repeated on the way out of nested calls would fail.
        EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), c.warns ? 1u : 0u) << log.err;
    }
}

// The code that the tree refuses is built when there is no agent, since the header is then written
// from the code as it stands. Mode -1 is replaced by 0 through the pointer; build() takes the mode
// by value and would hide that, so the builder is called directly.
TEST_F(LogMessages, NoAgentBuildsAnyCommandAndModeMinusOneBecomesZero)
{
    static Core any;
    any.t.code = 0x0200000E;
    int mode = -1;
    std::vector<char> buffer(VESO_PROTOCOL_MESSAGE_BUFFER);
    // Holds the capacity going in and the message length coming out, which is why the message is
    // cut to it below.
    int size = (int)buffer.size();
    log_patops_arg arg{&any.t, 3};
    ASSERT_GT(m_g_log_pat_ops(nullptr, &mode, &arg, buffer.data(), &size), 0);
    EXPECT_EQ(mode, 0);
    const Bytes m(buffer.begin(), buffer.begin() + size);
    expectProtocolHeader(m, 2, 0xE);
    expectFraming(m, any, 2, 0xE, 0);
}

} // namespace
