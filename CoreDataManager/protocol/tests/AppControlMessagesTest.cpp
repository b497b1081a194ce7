// The control messages: every builder's message decoded back in every
// mode; each decoder's refusal of a message one row short, one word long or
// miscounted; the wire bytes of a few; and the compound command's nesting,
// which its decoder walks before anything runs.
#include "AppTestSupport.h"
#include "CaptureLog.h"
#include "VESOAppControlMessages.h"
#include "VESOAppPatientCommands.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

// The words in these records read differently once their bytes are reversed: 0x00010002 turns into
// 0x02000100. A word that a builder or decoder leaves in the wrong byte order therefore fails the
// comparison with the expected payload.
const app_patient_list_entry patient1 = {0x00010001, 42, 5, 1.0f, "Adult male"};
const app_patient_list_entry patient2 = {0x00010002, 0x7FFFFFFF, 7, 2.5f, "Labour"};
// 0xBF800000 has its top bit set and so does not fit a signed word as a positive number. The
// expected payload in cases() casts it to int32_t, which keeps the same 32 bits.
const app_simulator_list_entry simulator = {3, 0x00010001, 0x11, 0xBF800000, "Manikin one"};
const app_patientprofile_list_entry profile = {9, "Trauma", "Blunt chest trauma"};

// Lays out one patient entry as the payload carries it: three words and a float make 16 bytes, and
// the name field takes 128 however short the name is, 144 in all. The sizes 292 and 304 further
// down rest on this.
Bytes patientEntry(const app_patient_list_entry& e)
{
    return Payload().word(e.patientId).word(e.scenarioId).word(e.state).real(e.speed).field(e.name, 128).bytes;
}

// Puts the parts end to end with nothing between them, so that a count word can be followed by
// entries made separately.
Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A start-patient message for patient 3 as a client sends it, in mode 0.
std::vector<char> startMessage()
{
    AppServiceTree tree;
    std::vector<char> buffer(64);
    int size = 64;
    int mode = 0;
    const app_proto_cmd_arg start = {3, nullptr, 0};
    // 16 is the 12-byte header and one payload word. This is an EXPECT because an ASSERT returns
    // without a value and does not compile in a function that has to return one.
    EXPECT_EQ(m_g_start_patient(tree.app, &mode, &start, buffer.data(), &size), 16);
    buffer.resize(16);
    return buffer;
}

// The argument returned only points at the block, so the block and its bytes must live until the
// builder has run. Nothing is checked here: the refusal tests pass a null block or a wrong count
// through on purpose.
msg_compoundcmd_pat_arg compound(const app_nested_block* block, int32_t count, int32_t attributes = 0)
{
    msg_compoundcmd_pat_arg arg = {VESO_APP_COMPOUND_NESTED, 5, {}, attributes, count, block};
    // The text has 16 characters, and the 17th byte is its terminator. The empty braces above have
    // already zeroed the rest of the field.
    std::memcpy(arg.reserved, "carried as it is", 17);
    return arg;
}

// The nested messages wrapped once more, as a client sends it (mode 0):
// in a compound command, or in an apply condition.
std::vector<char> wrap(const std::vector<char>& inner, bool asCompound, int32_t count = 1)
{
    AppServiceTree tree;
    const app_nested_block block = {inner.data(), (int32_t)inner.size()};
    std::vector<char> buffer(VESO_PROTOCOL_MESSAGE_BUFFER);
    int size = (int)buffer.size();
    int mode = 0;
    int total;
    if (asCompound) {
        const msg_compoundcmd_pat_arg arg = compound(&block, count);
        total = m_g_compound_command(tree.app, &mode, &arg, buffer.data(), &size);
    } else {
        // An apply condition is built without a count, so the count parameter has no effect on
        // this path.
        const msg_applycond_pat_arg arg = {1, VESO_APP_APPLYCOND_WRAPPED, 2, &block};
        total = m_g_applycond_patient(tree.app, &mode, &arg, buffer.data(), &size);
    }
    EXPECT_GT(total, 0);
    // A refused build gives a negative total, which resize would take as a huge unsigned size. The
    // caller gets an empty message instead, and the test has already failed on the line above.
    buffer.resize(total < 0 ? 0 : total);
    return buffer;
}

std::vector<Case> cases()
{
    // The builders in the table run after cases() has returned, and their arguments point at these
    // bytes, blocks and arrays. They are static so that those pointers still hold then.
    static const std::vector<char> start = startMessage();
    // Two 16-byte messages back to back make the 32 bytes that follow the compound command's own
    // 48.
    static const std::vector<char> twoStarts = [] {
        std::vector<char> two = start;
        two.insert(two.end(), start.begin(), start.end());
        return two;
    }();
    static const app_nested_block nested = {twoStarts.data(), (int32_t)twoStarts.size()};
    static Rows patients(sizeof(app_patient_list_entry));
    static Rows simulators(sizeof(app_simulator_list_entry));
    static Rows profiles(sizeof(app_patientprofile_list_entry));
    // More than one test calls cases(), but the arrays are static and keep their rows. Without
    // this check a second call in the same process would add the rows again, and the reply would
    // carry four patients against the two in the expected payload.
    if (patients.array.count == 0) {
        patients.add(patient1).add(patient2);
        simulators.add(simulator);
        profiles.add(profile);
    }
    // The record has the name in second place, while the message sends the three words first and
    // the name last. The expected payload below follows the message's order, not the record's.
    const app_attach_sim_arg attach = {0x00010002, "Manikin one", 0x00010001, 1};
    // A plain compound command carries no nested messages, so its block may be null although the
    // count is 1. It can be built, but the table expects its decoder to refuse it.
    const msg_compoundcmd_pat_arg plain = {VESO_APP_COMPOUND_PLAIN, 5, {}, 0, 1, nullptr};
    // The list requests take no argument record. This wraps such a builder in the same
    // four-parameter form as the others, so one table can hold them all.
    auto lists = [](int (*build)(veso_protocol_agent*, int*, char*, int*)) {
        return [=](veso_protocol_agent* a, int* m, char* b, int* s) { return build(a, m, b, s); };
    };
    using D = Receipt;
    // After the name come the command code and the mode the builder picks by default, 2 for
    // subscribe events and 0 for the rest. In the D::decoded rows the number behind the receipt is
    // the payload's size: two patients give 4 + 2 * 144 = 292, an attach message 3 * 4 + 128 =
    // 140. The compound command is held to mode 0 because its nested bytes were themselves built
    // in mode 0.
    return {
        {"get patient list", 0x01, 0, lists(m_g_get_patient_list), {}, D::decoded, 0, 0},
        {"get simulator list", 0x03, 0, lists(m_g_get_simulator_list), {}, D::decoded, 0, 0},
        {"get patient profile list", 0x05, 0, lists(m_g_get_patientprofile_list), {}, D::decoded, 0, 0},
        {"patient list reply", 0x02, 0, with(m_g_get_patient_list_reply, app_get_patlst_rpy_arg{0, &patients.array}),
         join({Payload().word(2).bytes, patientEntry(patient1), patientEntry(patient2)}), D::decoded, 292, 0},
        {"empty patient list reply", 0x02, 0, with(m_g_get_patient_list_reply, app_get_patlst_rpy_arg{0, nullptr}),
         Payload().word(0).bytes, D::decoded, 4, 0},
        {"simulator list reply", 0x04, 0,
         with(m_g_get_simulator_list_reply, app_get_patlst_rpy_arg{0, &simulators.array}),
         Payload()
             .word(1)
             .word(3)
             .word(0x00010001)
             .word(0x11)
             .word((int32_t)0xBF800000)
             .field("Manikin one", 128)
             .bytes,
         D::whole, 0, 20},
        {"patient profile list reply", 0x06, 0,
         with(m_g_get_patientprofile_list_reply, app_get_patlst_rpy_arg{0, &profiles.array}),
         Payload().word(1).word(9).field("Trauma", 128).field("Blunt chest trauma", 256).bytes, D::whole, 0, 8},
        {"attach simulator", 0x10, 0, with(m_g_attachdetach_simulator, attach),
         Payload().word(0x00010002).word(0x00010001).word(1).field("Manikin one", 128).bytes, D::decoded, 140, 0},
        {"compound command", 0x11, 0, with(m_g_compound_command, compound(&nested, 2, 0x3)),
         Payload()
             .word(1)
             .word(5)
             .field("carried as it is", 32)
             .word(0x3)
             .word(2)
             .raw(twoStarts.data(), twoStarts.size())
             .bytes,
         D::onlyMode0, 48 + 32, 0},
        {"plain compound command", 0x11, 0, with(m_g_compound_command, plain),
         Payload().word(0).word(5).field("", 32).word(0).word(1).bytes, D::refused, 0, 0},
        {"set active patient type", 0x12, 0,
         [](auto a, int *m, char *b, int *s) { return m_g_set_active_patient_type(a, m, 2, b, s); },
         Payload().word(2).bytes, D::decoded, 4, 0},
        {"set active patient type reply", 0x13, 0,
         [](auto a, int *m, char *b, int *s) { return m_g_set_active_patient_type_reply(a, m, 1, b, s); },
         Payload().word(1).bytes, D::decoded, 4, 0},
        {"subscribe events", 0x20, 2,
         with(m_g_subscribe_events, app_subscribe_evts_arg{0x100, 0x00010001, 0x7FFFFFFF, 0x7FFFFFFF}),
         Payload().word(0x100).word(0x00010001).word(0x7FFFFFFF).word(0x7FFFFFFF).bytes, D::decoded, 16, 0},
    };
}

TEST(AppControlMessages, EveryMessageDecodesToWhatWasBuiltInEveryMode)
{
    expectEveryCaseDecodesToWhatWasBuilt(cases(), VESO_APP_SUBPROTOCOL_CTRL);
}

TEST(AppControlMessages, DecodersRefuseARowShortAWordLongAndACountThatDoesNotMatch)
{
    // The third number is the size of a row, 144 for a patient entry, and the fourth is the
    // payload offset of the count word, or -1 where the message has none. The compound command's
    // count lies at 44, behind two words, the 32 reserved bytes and the attributes. A new message
    // needs its own offsets here, worked out from its layout in cases().
    expectMalformedRefused(cases(), {
        // The list requests take whatever follows their header.
        {"get patient list", 0, 0, -1, 0, true, false},
        {"get simulator list", 0, 0, -1, 0, true, false},
        {"get patient profile list", 0, 0, -1, 0, true, false},
        // Bytes behind the last entry are allowed.
        {"patient list reply", 0, 144, 0, 144, true, false},
        {"attach simulator", 0, 4, -1, 0, false, false},
        {"compound command", 0, 4, 44, 0, false, true},
        {"set active patient type", 0, 4, -1, 0, false, false},
        {"set active patient type reply", 0, 4, -1, 0, false, false},
        {"subscribe events", 0, 4, -1, 0, false, false},
    });
}

TEST(AppControlMessages, WireBytesAndRoom)
{
    // The attach message in mode 0: words big-endian, the name at 12.
    const app_attach_sim_arg attach = {0x00010002, "Manikin one", 0x00010001, 0};
    std::vector<char> buffer(VESO_PROTOCOL_MESSAGE_BUFFER);
    int size = (int)buffer.size();
    int mode = -1;
    // A mode of -1 asks the builder for its default, which it writes back through the pointer. The
    // agent may be null. The total is 12 bytes of header, 12 of words and 128 of name.
    ASSERT_EQ(m_g_attachdetach_simulator(nullptr, &mode, &attach, buffer.data(), &size), 152);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(Bytes(buffer.begin() + 12, buffer.begin() + 24),
              Bytes({0, 1, 0, 2, 0, 1, 0, 1, 0, 0, 0, 0}));
    // The string is read up to its first zero byte, so this also shows that the name is terminated
    // within its field.
    EXPECT_EQ(std::string(buffer.data() + 24), "Manikin one");

    // An empty patient list is 16 bytes in all; two entries need 304.
    const app_get_patlst_rpy_arg none = {0, nullptr};
    // The size goes in as the room available and comes back as the message's length, so it has to
    // be set again before the next build.
    size = (int)buffer.size();
    EXPECT_EQ(m_g_get_patient_list_reply(nullptr, &mode, &none, buffer.data(), &size), 16);
    Rows two(sizeof(app_patient_list_entry));
    two.add(patient1).add(patient2);
    const app_get_patlst_rpy_arg list = {0, &two.array};
    // One byte less than the 12 + 4 + 2 * 144 = 304 that the message needs.
    size = 303;
    EXPECT_EQ(m_g_get_patient_list_reply(nullptr, &mode, &list, buffer.data(), &size), -1);
    size = 304;
    EXPECT_EQ(m_g_get_patient_list_reply(nullptr, &mode, &list, buffer.data(), &size), 304);

    // More entries than a message holds fail the reply as a whole.
    Rows many(sizeof(app_patient_list_entry));
    // 70 entries would take 12 + 4 + 70 * 144 = 10096 bytes. The builder has to return -1 and not
    // a list cut down to the entries that fit.
    for (int i = 0; i < 70; i++)
        many.add(patient1);
    const app_get_patlst_rpy_arg tooMany = {0, &many.array};
    size = (int)buffer.size();
    EXPECT_EQ(m_g_get_patient_list_reply(nullptr, &mode, &tooMany, buffer.data(), &size), -1);

    // Subscribe events defaults to mode 2, whose words are the host's.
    const app_subscribe_evts_arg events = {0, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
    // The calls above left the mode at 0, which the builder would take as a choice. Only -1 brings
    // out its default again.
    mode = -1;
    size = (int)buffer.size();
    ASSERT_EQ(m_g_subscribe_events(nullptr, &mode, &events, buffer.data(), &size), 28);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(Bytes(buffer.begin() + 12, buffer.begin() + 28),
              Payload().word(0).word(0x7FFFFFFF).word(0x7FFFFFFF).word(0x7FFFFFFF).bytes);

    // The active patient type needs room for its word.
    size = 3;
    // The mode is a valid 2 at this point, so the room, one byte short of a word, is what the
    // builder refuses.
    EXPECT_EQ(m_g_set_active_patient_type(nullptr, &mode, 1, buffer.data(), &size), -1);
}

TEST(AppControlMessages, BuildersRefuseMissingRecordsWrongEntriesAndUnterminatedNames)
{
    std::vector<char> buffer(VESO_PROTOCOL_MESSAGE_BUFFER);
    int size = (int)buffer.size();
    int mode = -1;
    // Rows four bytes longer than a simulator entry: the builder must notice the entry size, or it
    // would step through the array at the wrong distance.
    Rows wrongSize(sizeof(app_simulator_list_entry) + 4);
    wrongSize.add(std::array<char, sizeof(app_simulator_list_entry) + 4>{});
    app_patient_list_entry unnamed = patient1;
    // Filling the whole array overwrites the terminator. A builder that looked for the end of this
    // name without a bound would read past the record.
    std::memset(unnamed.name, 'n', sizeof(unnamed.name));
    Rows unterminated(sizeof(app_patient_list_entry));
    unterminated.add(unnamed);
    app_attach_sim_arg attach = {1, {}, 2, 1};
    std::memset(attach.simulatorName, 's', sizeof(attach.simulatorName));
    const msg_compoundcmd_pat_arg noBlock = compound(nullptr, 1);
    const app_get_patlst_rpy_arg wrong = {0, &wrongSize.array};
    const app_get_patlst_rpy_arg badName = {0, &unterminated.array};
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(m_g_get_simulator_list_reply(nullptr, &mode, &wrong, buffer.data(), &size), -1);
        EXPECT_EQ(m_g_get_patient_list_reply(nullptr, &mode, &badName, buffer.data(), &size), -1);
        EXPECT_EQ(m_g_get_patient_list_reply(nullptr, &mode, nullptr, buffer.data(), &size), -1);
        EXPECT_EQ(m_g_attachdetach_simulator(nullptr, &mode, &attach, buffer.data(), &size), -1);
        EXPECT_EQ(m_g_compound_command(nullptr, &mode, &noBlock, buffer.data(), &size), -1);
        EXPECT_EQ(m_g_get_patient_list(nullptr, nullptr, buffer.data(), &size), -1);
        EXPECT_EQ(m_g_subscribe_events(nullptr, &mode, nullptr, buffer.data(), &size), -1);
    });
    // Each of the seven calls above logs the message exactly once. The mode is still -1
    // afterwards, so a refused call does not write its default back.
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 7u);
    EXPECT_EQ(mode, -1);

    // Counts, kinds and room are refused without a word.
    const std::vector<char> start = startMessage();
    const app_nested_block block = {start.data(), (int32_t)start.size()};
    const app_nested_block empty = {start.data(), 0};
    msg_compoundcmd_pat_arg noCount = compound(&block, 0);
    msg_compoundcmd_pat_arg kind2 = compound(&block, 1);
    // Kind 0 is plain and kind 1 nested; 2 is the first value beyond them.
    kind2.kind = 2;
    const msg_compoundcmd_pat_arg noBytes = compound(&empty, 1);
    const msg_compoundcmd_pat_arg good = compound(&block, 1);
    log = captureLog([&] {
        EXPECT_EQ(m_g_compound_command(nullptr, &mode, &noCount, buffer.data(), &size), -1);
        EXPECT_EQ(m_g_compound_command(nullptr, &mode, &kind2, buffer.data(), &size), -1);
        EXPECT_EQ(m_g_compound_command(nullptr, &mode, &noBytes, buffer.data(), &size), -1);
        // The nested message is 16 bytes, so 48 + 15 has room for the command's own words but is
        // one byte short of the whole payload. The 47 below does not even hold those words.
        int room = 48 + 15;
        EXPECT_EQ(m_g_compound_command(nullptr, &mode, &good, buffer.data(), &room), -1);
        room = 47;
        EXPECT_EQ(m_g_compound_command(nullptr, &mode, &good, buffer.data(), &room), -1);
    });
    EXPECT_EQ(log.err, "");
}

TEST(AppControlMessages, DecodersRefuseNamesThatFillTheirField)
{
    expectArrivals(
        {
            {"attach", VESO_APP_CMD_ATTACHDETACH_SIMULATOR,
             Payload().word(1).word(2).word(1).text(std::string(128, 's')).bytes, 12, -1},
            {"patient list reply", VESO_APP_CMD_GET_PATIENT_LIST_REPLY,
             Payload().word(1).word(1).word(2).word(5).real(1.0f).text(std::string(128, 'p')).bytes, 4, -1},
        },
        VESO_APP_SUBPROTOCOL_CTRL);
}

// A compound command as its decoder hands it to the core service.
Arrival decodeCompound(const std::vector<char>& message)
{
    // The tree is local, so each message meets a fresh set of agents and no result depends on the
    // one before. The message must have been built in mode 0, the mode passed on here.
    AppServiceTree tree;
    return receive(&tree.top, message.data(), (int)message.size(), 0);
}

// A compound command of one nested message whose header says `total`,
// built by hand so that nothing checks it on the way out.
std::vector<char> compoundWithNestedTotal(int32_t total, int bytes)
{
    std::vector<char> nested(bytes, '\0');
    nested[0] = 1;
    nested[1] = VESO_APP_SUBPROTOCOL_DATA;
    int32_t word = total;
    // The total sits at offset 4 of a message header and is copied in as raw bytes, so it must be
    // turned to mode 0's big-endian order first: 17 becomes 00 00 00 11.
    protoFourBytesHostToNetwork(&word, 0);
    std::memcpy(nested.data() + 4, &word, 4);
    AppServiceTree tree;
    const app_nested_block block = {nested.data(), (int32_t)nested.size()};
    const msg_compoundcmd_pat_arg arg = compound(&block, 1);
    std::vector<char> buffer(VESO_PROTOCOL_MESSAGE_BUFFER);
    int size = (int)buffer.size();
    int mode = 0;
    // The builder runs before resize does, so the pointer from data() is still good while it
    // writes.
    buffer.resize(m_g_compound_command(tree.app, &mode, &arg, buffer.data(), &size));
    return buffer;
}

TEST(AppControlMessages, ACompoundCommandsNestedLengthsMustFillItWithinBounds)
{
    // Lengths below a header would make the core service step by nothing.
    for (int32_t total : {0, 4, 8, 11})
        EXPECT_EQ(decodeCompound(compoundWithNestedTotal(total, 16)).result, -1) << total;
    // A total of 17 reaches one byte past the 16 that are there; 16 fills them exactly. The
    // accepted result is the payload without the outer header, 48 + 16.
    EXPECT_EQ(decodeCompound(compoundWithNestedTotal(17, 16)).result, -1);
    EXPECT_EQ(decodeCompound(compoundWithNestedTotal(16, 16)).result, 48 + 16);
    // Bytes the count does not name, and a count beyond the messages.
    std::vector<char> start = startMessage();
    std::vector<char> twoStarts = start;
    twoStarts.insert(twoStarts.end(), start.begin(), start.end());
    // A count of 1 leaves the second message's 16 bytes over, and a count of 3 asks for a message
    // after the 32 bytes are used up. Only 2 ends exactly at the end.
    EXPECT_EQ(decodeCompound(wrap(twoStarts, true, 1)).result, -1);
    EXPECT_EQ(decodeCompound(wrap(twoStarts, true, 3)).result, -1);
    EXPECT_EQ(decodeCompound(wrap(twoStarts, true, 2)).result, 48 + 32);
}

TEST(AppControlMessages, ACompoundCommandNestsAFewLevelsAndNoMore)
{
    // The server's own use: a compound command carrying an apply condition.
    std::vector<char> message = wrap(wrap(startMessage(), false), true);
    EXPECT_EQ(decodeCompound(message).result, (int)message.size() - 12);

    // Compound commands and apply conditions inside one another count alike.
    std::vector<char> inner = startMessage();
    // Odd levels add a compound command and even ones an apply condition, and the outer wrap below
    // adds one more, so the depth tested is levels + 1. It runs from 2 to two past the limit, and
    // the last accepted depth is the limit itself.
    for (int levels = 1; levels <= VESO_APP_MAX_NESTING + 1; levels++) {
        inner = wrap(inner, levels % 2 == 1);
        // The outermost message is always a compound command, since that is the decoder under
        // test. It is kept apart from inner, so each round deepens the nesting by just one.
        std::vector<char> outer = wrap(inner, true);
        SCOPED_TRACE(levels + 1);
        EXPECT_EQ(decodeCompound(outer).result, levels + 1 <= VESO_APP_MAX_NESTING ? (int)outer.size() - 12 : -1);
    }
}

TEST(AppControlMessages, ACompoundCommandsAttributeBitsAreCutToThoseDefined)
{
    std::vector<char> start = startMessage();
    const app_nested_block block = {start.data(), (int32_t)start.size()};
    // The low four bits are 0101 and all higher bits are set. After decoding only 0x5 may remain,
    // so the upper 28 bits have to be dropped.
    const msg_compoundcmd_pat_arg arg = compound(&block, 1, (int32_t)0xFFFFFFF5);
    AppServiceTree tree;
    std::vector<char> buffer(VESO_PROTOCOL_MESSAGE_BUFFER);
    int size = (int)buffer.size();
    int mode = 0;
    buffer.resize(m_g_compound_command(tree.app, &mode, &arg, buffer.data(), &size));
    Arrival got = decodeCompound(buffer);
    // An ASSERT, because the next line reads at offset 40 of the decoded payload and a refused
    // message gives no ground for that read. The attributes lie there behind two words and the 32
    // reserved bytes.
    ASSERT_EQ(got.result, 48 + 16);
    EXPECT_EQ(appGetInt32((const char*)got.left.data() + 40), 0x5);
}

} // namespace
