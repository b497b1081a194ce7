// The patient commands and their replies: every builder's message is
// decoded back, in every byte-order mode, to the payload it was built
// from; the wire bytes of a few; and the refusals of what arrives short,
// too long, with a length word beyond what came or a name that does not
// fit its field, each followed by a message that is still decoded.
#include "AppTestSupport.h"
#include "CaptureLog.h"
#include "VESOAppPatientCommands.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Arguments the cases point to.
const app_load_entry entries[2] = {{1.5f, "HR"}, {-2.25f, "SPO2"}};
// The load request sends all of this, 8 + 2 * 36 = 80 bytes. The load reply takes only the 7 from
// it and puts the patient id behind.
const app_load_pat_detail loadDetail = {7, 2, entries};
// On the wire the 9 comes first, then the text's length 13 and the text without a NUL. The reply
// sends the 9 and the patient id and leaves the text out.
const app_import_pat_detail importDetail = {"scenario text", 9};
// The 99 is sent by the save-as reply only; the request has 0 in that place.
const app_name_pat_detail saveAsDetail = {99, "My case"};
const app_name_pat_detail exportDetail = {0, "out.xml"};
// The open reply sends these two in reverse, 6 and then 42, followed by the patient id and the
// result.
const app_open_rpy_detail openDetail = {42, 6};
// Three messages use different parts of this record: the bookmark request sends the name and its
// length, rewind sends only the 5, and the bookmark reply sends the numbers, the length and the
// name.
const app_bookmark_record bookmark = {5, 0, 0, "before shock"};
const app_drug_admin_para drugById = {VESO_APP_DRUG_BY_ID, VESO_APP_DRUG_RATE, 0.5f, 17, nullptr};

// Builds a complete start message in mode 0, 12 bytes of header and one word, to be carried inside
// the apply-condition command. It returns a copy of the bytes because the buffer and the tree end
// with the call.
std::vector<char> wrappedStart()
{
    char buffer[64];
    int size = 64;
    int mode = 0;
    const app_proto_cmd_arg start = {3, nullptr, 0};
    AppServiceTree tree;
    EXPECT_EQ(m_g_start_patient(tree.app, &mode, &start, buffer, &size), 16);
    return std::vector<char>(buffer, buffer + 16);
}

// The defaults suit commands that need only a patient id. The scenario id comes last, so save has
// to pass a null detail to reach it.
app_proto_cmd_arg cmd(int32_t patientId, const void* detail = nullptr, int32_t scenarioId = 0)
{
    return {patientId, detail, scenarioId};
}

std::vector<Case> cases()
{
    // Static, because the block below keeps a pointer into this vector and the case built from it
    // runs after the function has returned.
    static const std::vector<char> wrapped = wrappedStart();
    // Must come after the vector it describes, since it takes that vector's address and size when
    // it is initialised.
    static const app_applycond_block block = {wrapped.data(), (int32_t)wrapped.size()};
    using D = Receipt;
    // The number after the name is the command, and the replies here that have a request among
    // these commands use its number plus 0x100, as 0x03 and 0x103. The mode column is what a
    // builder settles on when given -1; the import reply leaves -1 as it is. In the drug rows the
    // second word is 1 for an id and 0 for a name, and the third is 0 for bolus, 1 for rate and 2
    // for normal rate. Names there include their NUL, so "saline" gives 16 + 7 = 23 bytes.
    return {
        {"load", 0x01, 0, with(m_g_load_patient, cmd(0, &loadDetail)),
         Payload().word(7).word(2).real(1.5f).field("HR", 32).real(-2.25f).field("SPO2", 32).bytes, D::decoded, 80, 0},
        {"open", 0x02, 2, with(m_g_open_patient, app_open_pat_arg{0, 42}), Payload().word(0).word(42).bytes,
         D::decoded, 8, 0},
        {"import", 0x0D, 0, with(m_g_import_patient, cmd(0, &importDetail)),
         Payload().word(9).word(13).text("scenario text").bytes, D::whole, 0, 8},
        {"start", 0x03, 2, with(m_g_start_patient, cmd(0x00010001)), Payload().word(0x00010001).bytes, D::decoded, 4,
         0},
        {"speed", 0x04, 2, with(m_g_speed_patient, app_speed_pat_arg{3, 2.5f}), Payload().word(3).real(2.5f).bytes,
         D::decoded, 8, 0},
        {"pause", 0x05, 2, with(m_g_pause_patient, app_pause_pat_arg{3, 1}), Payload().word(3).word(1).bytes,
         D::decoded, 8, 0},
        {"stop", 0x0E, 2, with(m_g_stop_patient, cmd(3)), Payload().word(3).bytes, D::decoded, 4, 0},
        {"save", 0x0A, 2, with(m_g_save_patient, cmd(3, nullptr, 77)), Payload().word(3).word(77).bytes, D::decoded,
         8, 0},
        {"save as", 0x0B, 0, with(m_g_saveas_patient, cmd(3, &saveAsDetail)),
         Payload().word(3).word(0).word(7).text("My case").bytes, D::decoded, 0, 0},
        {"export", 0x0C, 0, with(m_g_export_patient, cmd(3, &exportDetail)),
         Payload().word(3).word(7).text("out.xml").bytes, D::whole, 0, 8},
        {"bookmark", 0x0F, 0, with(m_g_bookmark_patient, app_bookmark_pat_arg{3, &bookmark}),
         Payload().word(3).word(12).text("before shock").bytes, D::decoded, 0, 0},
        {"rewind", 0x10, 2, with(m_g_rewind_patient, app_bookmark_pat_arg{3, &bookmark}),
         Payload().word(3).word(5).bytes, D::decoded, 8, 0},
        {"bookmark list", 0x1A, 2, with(m_g_bookmarklist_patient, cmd(3)), Payload().word(3).bytes, D::refused, 0, 0},
        {"reset", 0x18, 2, with(m_g_reset_patient, app_rst_pat_arg{3, 9}), Payload().word(3).word(9).bytes,
         D::decoded, 8, 0},
        {"drug by its record", 0x13, 2, with(m_g_drug_patient, app_drug_pat_arg{3, &drugById}),
         Payload().word(3).word(1).word(1).real(0.5f).word(17).bytes, D::decoded, 20, 0},
        {"drug bolus", 0x13, 2,
         [](auto a, int* m, char* b, int* s) { return m_g_drugbolus_patient(a, m, 3, 17, 0.5f, b, s); },
         Payload().word(3).word(1).word(0).real(0.5f).word(17).bytes, D::decoded, 20, 0},
        {"drug rate", 0x13, 2,
         [](auto a, int* m, char* b, int* s) { return m_g_drugrate_patient(a, m, 3, 17, 0.5f, b, s); },
         Payload().word(3).word(1).word(1).real(0.5f).word(17).bytes, D::decoded, 20, 0},
        {"drug normal rate", 0x13, 2,
         [](auto a, int* m, char* b, int* s) { return m_g_drugnormrate_patient(a, m, 3, 17, 0.5f, b, s); },
         Payload().word(3).word(1).word(2).real(0.5f).word(17).bytes, D::decoded, 20, 0},
        {"drug bolus by name", 0x13, 0,
         [](auto a, int* m, char* b, int* s) { return m_g_drugbolus_patient_name(a, m, 3, "epinephrine", 1, b, s); },
         Payload().word(3).word(0).word(0).real(1.0f).raw("epinephrine", 12).bytes, D::decoded, 28, 0},
        {"drug rate by name", 0x13, 0,
         [](auto a, int* m, char* b, int* s) { return m_g_drugrate_patient_name(a, m, 3, "atropine", 1, b, s); },
         Payload().word(3).word(0).word(1).real(1.0f).raw("atropine", 9).bytes, D::decoded, 25, 0},
        {"drug normal rate by name", 0x13, 0,
         [](auto a, int* m, char* b, int* s) { return m_g_drugnormrate_patient_name(a, m, 3, "saline", 1, b, s); },
         Payload().word(3).word(0).word(2).real(1.0f).raw("saline", 7).bytes, D::decoded, 23, 0},
        {"apply condition", 0x1B, 0,
         with(m_g_applycond_patient, msg_applycond_pat_arg{1, VESO_APP_APPLYCOND_WRAPPED, 2, &block}),
         Payload().word(1).word(1).word(2).raw(wrapped.data(), wrapped.size()).bytes, D::onlyMode0, 28, 0},
        {"load reply", 0x101, 2, with(m_g_load_patient_reply, cmd(11, &loadDetail)), Payload().word(7).word(11).bytes,
         D::decoded, 8, 0},
        {"open reply", 0x102, 2,
         [](auto a, int* m, char* b, int* s) {
             // This builder takes the result as an extra argument behind the size, so a lambda
             // brings it to the common signature. That 1 is the last word of the expected payload.
             const app_proto_cmd_arg arg = cmd(11, &openDetail);
             return m_g_open_patient_reply(a, m, &arg, b, s, 1);
         },
         Payload().word(6).word(42).word(11).word(1).bytes, D::decoded, 16, 0},
        {"start reply", 0x103, 2, with(m_g_start_patient_reply, app_start_pat_rpy_arg{11, 1}),
         Payload().word(11).word(1).bytes, D::decoded, 8, 0},
        {"save reply", 0x10A, 2, with(m_g_save_patient_reply, app_save_pat_rpy_arg{11, 1}),
         Payload().word(11).word(1).bytes, D::refused, 0, 0},
        {"save as reply", 0x10B, 0, with(m_g_saveas_patient_reply, cmd(11, &saveAsDetail)),
         Payload().word(11).word(99).word(7).text("My case").bytes, D::refused, 0, 0},
        {"import reply", 0x10D, -1, with(m_g_import_patient_reply, cmd(11, &importDetail)),
         Payload().word(9).word(11).bytes, D::whole, 0, 8},
        {"bookmark reply", 0x10F, 0, with(m_g_bookmark_patient_reply, app_bookmark_pat_arg{11, &bookmark}),
         Payload().word(11).word(5).word(0).word(0).word(12).text("before shock").bytes, D::whole, 0, 20},
        {"run training case reply", 0x150, 0,
         with(m_g_run_trainingcase_reply, msg_run_training_case_reply{4, 6, 11, 1}),
         Payload().word(4).word(6).word(11).word(1).bytes, D::decoded, 16, 0},
        {"simulator version reply", 0x151, 0,
         with(m_g_simulator_version_reply, app_mg_simulator_version_reply{"5.1.8", 0, 1}),
         Payload().field("5.1.8", 128).word(0).word(1).bytes, D::decoded, 136, 0},
    };
}

TEST(AppPatientCommands, EveryCommandAndReplyDecodesToWhatWasBuiltInEveryMode)
{
    // Rows marked as refused are built correctly but not accepted on arrival: the bookmark list,
    // the save reply and the save-as reply. The bookmark list's decoder is called directly in a
    // later test.
    expectEveryCaseDecodesToWhatWasBuilt(cases(), VESO_APP_SUBPROTOCOL_DATA);
}

TEST(AppPatientCommands, WordsReachTheWireInTheModesOrder)
{
    // The value must read differently in the two orders, and 0x00010001 does: 00 01 00 01 in mode
    // 0 and 01 00 01 00 in mode 2.
    const app_proto_cmd_arg start = {0x00010001, nullptr, 0};
    struct {
        int mode;
        Bytes payload;
    } wire[] = {{0, {0x00, 0x01, 0x00, 0x01}}, {2, {0x01, 0x00, 0x01, 0x00}}};
    for (const auto& w : wire) {
        // Exactly the 12 header bytes and one word, so the builder has to accept a buffer without
        // a byte to spare.
        char buffer[16];
        int size = 16;
        // A local copy, because the builder takes the mode by pointer and the table is const.
        int mode = w.mode;
        ASSERT_EQ(m_g_start_patient(nullptr, &mode, &start, buffer, &size), 16);
        EXPECT_EQ(Bytes(buffer + 12, buffer + 16), w.payload);
    }

    // A load request of no entries is its two words; a drug by name is
    // built in mode 0 by default and by id in mode 2; the version text is
    // never converted.
    const app_load_pat_detail none = {7, 0, entries};
    const app_proto_cmd_arg load = {0, &none, 0};
    char buffer[256];
    int size = 256;
    // With -1 each builder falls back to its own default, so the mode is put back to -1 before
    // each of the three builds.
    int mode = -1;
    EXPECT_EQ(m_g_load_patient(nullptr, &mode, &load, buffer, &size), 12 + 8);
    // The 7 and the count 0 in big-endian order show that the load builder chose mode 0.
    EXPECT_EQ(Bytes(buffer + 12, buffer + 20), Bytes({0, 0, 0, 7, 0, 0, 0, 0}));
    size = 256;
    mode = -1;
    // Four words and the eleven letters with their NUL make 16 + 12 = 28.
    EXPECT_EQ(m_g_drugbolus_patient_name(nullptr, &mode, 3, "epinephrine", 1.0f, buffer, &size), 12 + 28);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(Bytes(buffer + 12, buffer + 16), Bytes({0, 0, 0, 3}));
    size = 256;
    mode = -1;
    // The id takes the name's place as a fifth word, which gives 20 bytes.
    EXPECT_EQ(m_g_drugbolus_patient(nullptr, &mode, 3, 17, 1.0f, buffer, &size), 12 + 20);
    EXPECT_EQ(mode, 2);
}

TEST(AppPatientCommands, BuildersRefuseMissingRecordsAndNamesTooLongForTheirField)
{
    char buffer[512];
    int size = 512;
    int mode = -1;
    const app_proto_cmd_arg noDetail = {3, nullptr, 0};
    const app_bookmark_pat_arg noBookmark = {3, nullptr};
    // The kind asks for a name and the name is null; the drug builder must notice this before it
    // measures the text.
    const app_drug_admin_para noName = {VESO_APP_DRUG_BY_NAME, 0, 1.0f, 0, nullptr};
    const app_drug_pat_arg drug = {3, &noName};
    const msg_applycond_pat_arg noBlock = {1, VESO_APP_APPLYCOND_WRAPPED, 2, nullptr};
    // A load entry's name field filled to its last byte, so that no NUL ends it. The count in the
    // detail is 1, which makes the builder look at this entry.
    app_load_entry unnamed = {1.0f, {}};
    std::memset(unnamed.name, 'v', sizeof(unnamed.name));
    const app_load_pat_detail unnamedDetail = {7, 1, &unnamed};
    const app_proto_cmd_arg unnamedLoad = {0, &unnamedDetail, 0};
    // Nine calls, and each must log one warning. The argument with the null detail is a valid one
    // for the start command, so the call with a null mode pointer fails for that pointer alone.
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(m_g_load_patient(nullptr, &mode, &noDetail, buffer, &size), -1);
        EXPECT_EQ(m_g_load_patient(nullptr, &mode, &unnamedLoad, buffer, &size), -1);
        EXPECT_EQ(m_g_saveas_patient(nullptr, &mode, &noDetail, buffer, &size), -1);
        EXPECT_EQ(m_g_open_patient_reply(nullptr, &mode, &noDetail, buffer, &size, 1), -1);
        EXPECT_EQ(m_g_rewind_patient(nullptr, &mode, &noBookmark, buffer, &size), -1);
        EXPECT_EQ(m_g_drug_patient(nullptr, &mode, &drug, buffer, &size), -1);
        EXPECT_EQ(m_g_applycond_patient(nullptr, &mode, &noBlock, buffer, &size), -1);
        EXPECT_EQ(m_g_start_patient(nullptr, nullptr, &noDetail, buffer, &size), -1);
        EXPECT_EQ(m_g_start_patient(nullptr, &mode, nullptr, buffer, &size), -1);
    });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 9u);
    EXPECT_EQ(mode, -1); // the drug builder writes back only what it built

    // Names that land in a 128-byte field keep room for their terminator.
    app_bookmark_record full = {5, 0, 0, {}};
    // All 128 bytes are set, so a search for the terminator inside the field finds none.
    std::memset(full.name, 'b', sizeof(full.name));
    const app_bookmark_pat_arg unterminated = {3, &full};
    // A proper C string, unlike the record above, but its 128 characters and the NUL would need
    // 129 bytes.
    const std::string long128(128, 's');
    const app_name_pat_detail longName = {0, long128.c_str()};
    const app_proto_cmd_arg saveAs = {3, &longName, 0};
    log = captureLog([&] {
        EXPECT_EQ(m_g_bookmark_patient(nullptr, &mode, &unterminated, buffer, &size), -1);
        EXPECT_EQ(m_g_bookmark_patient_reply(nullptr, &mode, &unterminated, buffer, &size), -1);
        EXPECT_EQ(m_g_saveas_patient(nullptr, &mode, &saveAs, buffer, &size), -1);
    });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 3u);
    // With a NUL in the last place the same record holds a name of 127 characters and becomes
    // valid, although the argument is still called unterminated. The payload is two words + 127
    // bytes.
    full.name[127] = '\0';
    EXPECT_EQ(m_g_bookmark_patient(nullptr, &mode, &unterminated, buffer, &size), 12 + 8 + 127);

    // Other kinds, and a wrapped message without bytes, build nothing.
    const app_drug_admin_para otherKind = {2, 0, 1.0f, 0, nullptr};
    const app_drug_pat_arg other = {3, &otherKind};
    // The pointer is good and only the length is 0, so the builder has to test the length as well.
    const app_applycond_block empty = {buffer, 0};
    const msg_applycond_pat_arg emptyBlock = {1, VESO_APP_APPLYCOND_WRAPPED, 2, &empty};
    // The null block plays no part in this refusal: the plain form below also has none and is
    // built, so it is the kind 2 that is turned down.
    const msg_applycond_pat_arg kind2 = {1, 2, 2, nullptr};
    // The successful bookmark build may have changed size and mode, so both are reset.
    size = 512;
    mode = -1;
    EXPECT_EQ(m_g_drug_patient(nullptr, &mode, &other, buffer, &size), -1);
    EXPECT_EQ(m_g_applycond_patient(nullptr, &mode, &emptyBlock, buffer, &size), -1);
    EXPECT_EQ(m_g_applycond_patient(nullptr, &mode, &kind2, buffer, &size), -1);
    // A plain condition is built, and refused on receipt.
    const msg_applycond_pat_arg plain = {1, VESO_APP_APPLYCOND_PLAIN, 2, nullptr};
    AppServiceTree tree;
    ASSERT_EQ(m_g_applycond_patient(tree.app, &mode, &plain, buffer, &size), 12 + 12);
    // The builder and the receiving side disagree on purpose here: the plain form can be sent, but
    // the decoder takes only the wrapped one.
    EXPECT_EQ(receive(&tree.top, buffer, size, 0).result, -1);
}

// Messages only the server receives, and payloads that arrive wrong.
TEST(AppPatientCommands, DecodersTakeWhatFitsAndRefuseTheRest)
{
    // The length is given separately so that the caller decides about the NUL. Eleven bytes of
    // "epinephrine" have none, twelve have one, and thirteen of the literal with an explicit \0
    // have two.
    auto drugByName = [](const char* name, size_t n) {
        return Payload().word(3).word(0).word(0).real(1.0f).raw(name, n).bytes;
    };
    // The number after the payload covers its leading words, and the last one is the expected
    // result. Bookmark names are accepted from 0 to 127 bytes with the result 0, whatever their
    // length. Resetting a drug by name gives 8 + 12 = 20, and the word 0x7FFFFFFF stands for no
    // drug named, which leaves 8. Most requests must match their size exactly, while the start
    // reply is taken with 6 bytes.
    expectArrivals(
        {
            {"control labour", 0x30, Payload().word(3).word(1).word(1).bytes, 12, 12},
            {"run training case", 0x50, Payload().word(42).word(0).bytes, 8, 8},
            {"simulator version", 0x51, Payload().word(0).bytes, 4, 4},
            {"reset drug by name", 0x19, Payload().word(3).word(0).raw("epinephrine", 12).bytes, 8, 20},
            {"reset drug, none named", 0x19, Payload().word(3).word(0x7FFFFFFF).bytes, 8, 8},
            {"reset drug, name without its NUL", 0x19, Payload().word(3).word(0).text("epinephrine").bytes, 8, -1},
            {"reset drug of 7 bytes", 0x19, Payload().word(3).raw("abc", 3).bytes, 4, -1},
            {"open one byte short", 0x02, Payload().word(0).raw("\0\0\0", 3).bytes, 4, -1},
            {"start one byte long", 0x03, Payload().word(3).raw("\0", 1).bytes, 4, -1},
            {"load one byte longer than its entries", 0x01,
             Payload().word(7).word(1).real(1.0f).field("HR", 32).raw("\0", 1).bytes, 8, -1},
            {"load counting more entries than came", 0x01, Payload().word(7).word(3).real(1.0f).field("HR", 32).bytes,
             8, -1},
            // 8 + 36 * 0x40000001 wraps to 44 in 32 bits.
            {"load count that overflows", 0x01, Payload().word(7).word(0x40000001).real(1.0f).field("HR", 32).bytes, 8,
             -1},
            {"load of a negative count", 0x01, Payload().word(7).word(-1).bytes, 8, -1},
            {"load entry whose name fills its field", 0x01,
             Payload().word(7).word(1).real(1.0f).text(std::string(32, 'v')).bytes, 8, -1},
            {"bookmark name length 5 with 6 bytes", 0x0F, Payload().word(3).word(5).text("abcdef").bytes, 8, -1},
            {"bookmark name length 6 with 5 bytes", 0x0F, Payload().word(3).word(6).text("abcde").bytes, 8, -1},
            {"bookmark name of 127 bytes", 0x0F, Payload().word(3).word(127).text(std::string(127, 'b')).bytes, 8, 0},
            {"bookmark name of 128 bytes", 0x0F, Payload().word(3).word(128).text(std::string(128, 'b')).bytes, 8, -1},
            {"bookmark name of no bytes", 0x0F, Payload().word(3).word(0).bytes, 8, 0},
            {"bookmark of 7 bytes", 0x0F, Payload().word(3).raw("abc", 3).bytes, 4, -1},
            {"save as without a name", 0x0B, Payload().word(3).word(0).word(0).bytes, 12, -1},
            {"save as name of 200 bytes", 0x0B, Payload().word(3).word(0).word(200).text(std::string(200, 's')).bytes,
             12, -1},
            {"save as name length -1", 0x0B, Payload().word(3).word(0).word(-1).text("x").bytes, 12, -1},
            {"drug name without its NUL", 0x13, drugByName("epinephrine", 11), 16, -1},
            {"drug name with a second NUL", 0x13, drugByName("epinephrine\0", 13), 16, -1},
            {"drug by name without a name", 0x13, drugByName("", 0), 16, -1},
            {"drug by id of 19 bytes", 0x13, Payload().word(3).word(1).word(0).real(1.0f).raw("abc", 3).bytes, 16, -1},
            {"drug of another kind", 0x13, Payload().word(3).word(2).word(0).real(1.0f).word(17).bytes, 16, -1},
            {"drug of 15 bytes", 0x13, Payload().word(3).word(1).word(0).raw("abc", 3).bytes, 12, -1},
            {"apply condition of 12 bytes", 0x1B, Payload().word(1).word(1).word(2).bytes, 12, -1},
            {"run training case reply of 12 bytes", 0x150, Payload().word(4).word(6).word(11).bytes, 12, -1},
            {"simulator version reply of 16 bytes", 0x151, Payload().word(0).word(1).word(0).word(1).bytes, 16, -1},
            {"start reply of 6 bytes", 0x103, Payload().word(11).raw("\0\1", 2).bytes, 4, 6},
        },
        VESO_APP_SUBPROTOCOL_DATA);
}

// The case table expects this command to be refused when it arrives through the tree. Calling the
// decoder directly shows that it works by itself and turns the one payload word into host order.
TEST(AppPatientCommands, TheBookmarkListDecoderStandsInNoRowButDecodesItsWord)
{
    AppServiceTree tree;
    veso_protocol_command* row = getProtocolAgentCommand(tree.sub(2), VESO_APP_CMD_BOOKMARKLIST_PATIENT);
    // What the owning level hands its decoder: its 8-byte header in host
    // order, the payload as it came in mode 0.
    const Bytes level = Payload().raw("\x02\x7F\x1A\x00", 4).word(12).raw("\x00\x00\x00\x03", 4).bytes;
    // Wraps the bytes in the argument a decoder expects. What the decoder leaves is read back
    // through the same object, so it must outlive the call.
    Received r((const char*)level.data(), (int)level.size());
    EXPECT_EQ(m_r_bookmarklist_patient(row, &r.arg, 0), 4);
    EXPECT_EQ(r.left(), Payload().word(3).bytes);
    // The argument is the one just decoded, so the null row is the only reason for the refusal and
    // its single warning.
    CapturedLog log = captureLog([&] { EXPECT_EQ(m_r_bookmarklist_patient(nullptr, &r.arg, 0), -1); });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 1u);
}

// A run of messages through one tree, as one connection's receiving thread
// sees them: each bad one is refused and the next is still decoded.
TEST(AppPatientCommands, ARefusedMessageLeavesTheNextOneDecoded)
{
    // One tree for the whole run. A new tree for each message would hide anything a refused
    // message leaves behind.
    AppServiceTree tree;
    const int mode = 0;
    const std::vector<char> good = wireMessage(tree.app, VESO_APP_CMD_START_PATIENT, Payload().word(3).bytes, 4, mode);
    // Seven payload bytes where the command needs two words. The header agrees with what is sent,
    // so it is the decoder that has to refuse, unlike the message cut off after it was built.
    std::vector<char> oneByteShort = wireMessage(tree.app, VESO_APP_CMD_OPEN_PATIENT,
                                                 Payload().word(0).raw("\0\0\0", 3).bytes, 4, mode);
    std::vector<char> cutOff =
        wireMessage(tree.app, VESO_APP_CMD_OPEN_PATIENT, Payload().word(0).word(42).bytes, 8, mode);
    cutOff.pop_back(); // the header says 20, 19 bytes came
    // The length word claims 40 bytes and only 5 follow. Trusting it would make the decoder read
    // 35 bytes past the message.
    std::vector<char> lengthBeyond = wireMessage(tree.app, VESO_APP_CMD_BOOKMARK_PATIENT,
                                                 Payload().word(3).word(40).text("short").bytes, 8, mode);
    std::vector<char> unknown = wireMessage(tree.app, VESO_APP_CMD_START_PATIENT, Payload().word(3).bytes, 4, mode);
    unknown[11] = 0x77; // data command 0x77 (big-endian on the wire)
    // Starts as a copy of the good message, so that the changed byte is the only difference.
    std::vector<char> unknownLevel = good;
    unknownLevel[1] = 9; // a sub-protocol the tree lacks: dropped with 0

    // The steps point to the messages, and the good one is used again after each bad one. A 0
    // means the message was passed over, a -1 that it was refused.
    struct Step {
        const char* what;
        const std::vector<char>* message;
        int result;
    } run[] = {
        {"good", &good, 4},
        {"one byte short of its payload", &oneByteShort, -1},
        {"good", &good, 4},
        {"shorter than its header says", &cutOff, -1},
        {"good", &good, 4},
        {"name length beyond what came", &lengthBeyond, -1},
        {"good", &good, 4},
        {"unknown command", &unknown, -1},
        {"good", &good, 4},
        {"unknown sub-protocol", &unknownLevel, 0},
        {"good", &good, 4},
    };
    for (const Step& s : run) {
        SCOPED_TRACE(s.what);
        // The length passed is the number of bytes that came, not the one in the header; the
        // cut-off message goes in with 19 against a header of 20.
        Arrival got = receive(&tree.top, s.message->data(), (int)s.message->size(), mode);
        EXPECT_EQ(got.result, s.result);
        // Only the good message has a positive result, and only then is there a decoded payload to
        // compare.
        if (s.result > 0) {
            EXPECT_EQ(got.left, Payload().word(3).bytes);
        }
    }
}

TEST(AppPatientCommands, TheImportReplyKeepsItsWordsInHostOrderAndTheModeAsGiven)
{
    const app_proto_cmd_arg arg = {11, &importDetail, 0};
    char buffer[32];
    int size = 32;
    int mode = -1;
    // Two words behind the 12 header bytes. The text in the detail is not sent.
    ASSERT_EQ(m_g_import_patient_reply(nullptr, &mode, &arg, buffer, &size), 20);
    EXPECT_EQ(mode, -1);
    // Compared with host-order words without any turning. The bytes would differ on a
    // little-endian host if the builder had put them in mode 0.
    EXPECT_EQ(Bytes(buffer + 12, buffer + 20), Payload().word(9).word(11).bytes);
}

} // namespace
