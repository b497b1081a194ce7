// The simulation converters and default actions: lists filled in payload
// order, values decoded by their scale as floats, a null list that takes
// only the id, and the refusals of counts that do not fill the payload,
// lists that cannot take the records and names without their NUL; the
// copying converters at their exact size; the stubs' effect on the
// message; and a board's request carried from builder to converter.
#include "CaptureLog.h"
#include "SimTestSupport.h"
#include "VESOSESimProtoAction.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A decoded payload in a heap block of exactly its size.
struct Block {
    // Asks the vector to drop spare capacity, so that a converter reading past length() runs off
    // the heap block instead of into unused room.
    explicit Block(const Bytes& payload) : bytes(payload.begin(), payload.end()) { bytes.shrink_to_fit(); }
    const char* data() const { return bytes.data(); }
    int32_t length() const { return (int32_t)bytes.size(); }
    std::vector<char> bytes;
};

// Builds {5, count, rows}, a row being three words and a 32-byte name, 44 bytes. count is written
// as given and need not match the number of names, which lets tests miscount on purpose.
Bytes subscribeRows(int32_t count, const std::vector<std::string>& names)
{
    Payload p;
    p.word(5).word(count);
    int32_t k = 0;
    for (const std::string& field : names) {
        // Each row gets values of its own, so a swapped or skipped row shows: the third (k = 2)
        // holds 36000, 2 and 20.
        p.word(12000 * (k + 1)).word(k).word(10 * k).text(field);
        k++;
    }
    return p.bytes;
}

TEST(SESimProtoAction, SubscribeAppendsOneRecordPerRowInPayloadOrder)
{
    // The second name field is built with an extra argument, "junk", which must not show up in the
    // converted record.
    const Block payload(subscribeRows(3, {nameField("HW_RESET"), nameField("HR", "junk"), nameField("SPO2")}));
    RowList<sim_subscribe_row> list;
    se_msgconv_subsim record = {0, &list.array};
    ASSERT_EQ(coreconvSubscribeSimulator(payload.data(), payload.length(), &record), 0);
    EXPECT_EQ(record.id, 5);
    ASSERT_EQ(list.size(), 3);
    const char* names[] = {"HW_RESET", "HR", "SPO2"};
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(list.at(k).period, 12000 * (k + 1));
        EXPECT_EQ(list.at(k).secondPeriod, k);
        EXPECT_EQ(list.at(k).scale, 10 * k);
        // Compares the whole field, not just the text before the NUL: "HR" has to equal the field
        // built without "junk", so the converter must not pass on what follows the name.
        EXPECT_EQ(std::string(list.at(k).name, sizeof(list.at(k).name)), nameField(names[k]));
    }

    // Publish rows and handles the same way.
    const Block published(Payload().word(6).word(2).word(120000).word(100).text(nameField("HW_CCDEPTH"))
                              .word(0).word(0).text(nameField("HW_DEFIB")).bytes);
    RowList<sim_publish_row> publications;
    // The same record type serves subscribe and publish rows; the list decides the element.
    // Setting id back to 0 makes the check for 6 prove that this call wrote it.
    record = {0, &publications.array};
    ASSERT_EQ(coreconvPublishSimulator(published.data(), published.length(), &record), 0);
    EXPECT_EQ(record.id, 6);
    ASSERT_EQ(publications.size(), 2);
    EXPECT_EQ(publications.at(0).scale, 100);
    EXPECT_STREQ(publications.at(1).name, "HW_DEFIB");

    // After id and count the handles are bare words. They are out of numeric order (9, 1, 4), so a
    // converter that sorted them would fail the checks on the first and last.
    const Block handles(Payload().word(7).word(3).word(9).word(1).word(4).bytes);
    for (auto convert : {coreconvUnsubscribeSimulator, coreconvUnpublishSimulator}) {
        // A fresh list for each converter: they append, so a shared one would hold 6 handles after
        // the second pass.
        RowList<int32_t> ids;
        se_msgconv_unsubsim unsub = {0, &ids.array};
        ASSERT_EQ(convert(handles.data(), handles.length(), &unsub), 0);
        EXPECT_EQ(unsub.id, 7);
        ASSERT_EQ(ids.size(), 3);
        EXPECT_EQ(ids.at(0), 9);
        EXPECT_EQ(ids.at(2), 4);
    }
}

TEST(SESimProtoAction, ValuesAreDividedByTheirScaleAsFloats)
{
    // An update is {id, kind, count} followed by entries of {handle, scale, value}. The entries
    // cover a quotient with a fraction (10 / 4), scale 0 with a float in the value word, and a
    // positive and a negative value over 10.
    const Block update(Payload()
                           .word(5).word(0).word(4)
                           .word(7).word(4).word(10)
                           .word(8).word(0).real(2.75f)
                           .word(9).word(10).word(37)
                           .word(10).word(10).word(-27)
                           .bytes);
    RowList<se_msgconv_update_entry> entries;
    se_msgconv_updatesim record = {0, 0, &entries.array};
    ASSERT_EQ(coreconvUpdateSimulator(update.data(), update.length(), &record), 0);
    EXPECT_EQ(record.id, 5);
    // Set to 1 once the entries are delivered; the null-list test shows it staying 0 when none are
    // taken.
    EXPECT_EQ(record.converted, 1);
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries.at(0).handle, 7);
    EXPECT_EQ(entries.at(0).zero, 0);
    EXPECT_EQ(entries.at(0).value, 2.5f);
    EXPECT_EQ(std::bit_cast<int32_t>(entries.at(1).value), std::bit_cast<int32_t>(2.75f)); // scale 0: bit for bit
    // Exact comparison works because 37 and 10 are exact as floats and IEEE division rounds
    // correctly, giving the same float as the literal 3.7f.
    EXPECT_EQ(entries.at(2).value, 3.7f);
    EXPECT_EQ(entries.at(3).value, -2.7f);

    // The replies divide the same way: 10 by scale 4 is 2.5, not 2.
    const Block subscribed(Payload()
                               .word(5).word(2)
                               .word(0).word(12000).word(0).word(4).word(10).text(nameField("HW_RESET"))
                               .word(1).word(120000).word(3).word(0).real(72.5f).text(nameField("HR"))
                               .bytes);
    // A subscribe reply row is {handle, period, second period, scale, value, name}, 5 * 4 + 32 =
    // 52 bytes. The record keeps the scale next to the value already divided by it.
    RowList<se_msgconv_subsim_reply> replies;
    se_msgconv_subsim reply = {0, &replies.array};
    ASSERT_EQ(coreconvSubscribeSimulatorReply(subscribed.data(), subscribed.length(), &reply), 0);
    ASSERT_EQ(replies.size(), 2);
    EXPECT_EQ(replies.at(0).value, 2.5f);
    EXPECT_EQ(replies.at(0).scale, 4);
    EXPECT_EQ(replies.at(1).handle, 1);
    EXPECT_EQ(replies.at(1).secondPeriod, 3);
    EXPECT_EQ(replies.at(1).value, 72.5f);
    EXPECT_STREQ(replies.at(1).name, "HR");

    // A publish reply row has no second period: {handle, period, scale, value, name}. The scale is
    // -4 here and its sign counts: 10 / -4 is -2.5.
    const Block published(Payload().word(6).word(1).word(4).word(12000).word(-4).word(10).text(nameField("HW_CCDEPTH"))
                              .bytes);
    RowList<se_msgconv_pubsim_reply> publications;
    reply = {0, &publications.array};
    ASSERT_EQ(coreconvPublishSimulatorReply(published.data(), published.length(), &reply), 0);
    ASSERT_EQ(publications.size(), 1);
    EXPECT_EQ(publications.at(0).handle, 4);
    EXPECT_EQ(publications.at(0).value, -2.5f);
}

TEST(SESimProtoAction, ANullListTakesOnlyTheId)
{
    // The payload itself is valid and holds one row, so the missing list is the only reason
    // nothing is delivered.
    const Block subscribe(subscribeRows(1, {nameField("HR")}));
    se_msgconv_subsim record = {0, nullptr};
    EXPECT_EQ(coreconvSubscribeSimulator(subscribe.data(), subscribe.length(), &record), 0);
    EXPECT_EQ(record.id, 5);
    EXPECT_EQ(record.list, nullptr);

    // An update with no list is not looked at further: not even its kind.
    const Block update(Payload().word(8).word(1).word(0).bytes);
    se_msgconv_updatesim updated = {0, 0, nullptr};
    EXPECT_EQ(coreconvUpdateSimulator(update.data(), update.length(), &updated), 0);
    EXPECT_EQ(updated.id, 8);
    EXPECT_EQ(updated.converted, 0);
    RowList<se_msgconv_update_entry> entries;
    // The same payload, now with a list to fill, gets as far as the kind word and is refused for
    // it.
    updated.list = &entries.array;
    CapturedLog log = captureLog([&] { EXPECT_EQ(coreconvUpdateSimulator(update.data(), update.length(), &updated), -1); });
    EXPECT_EQ(log.err, ""); // kind 1, refused quietly
    EXPECT_EQ(updated.converted, 0);
}

TEST(SESimProtoAction, CountsThatDoNotFillThePayloadAreRefusedBeforeAnyRowIsRead)
{
    // A correct payload of 8 + 44 = 52 bytes, which the case with a surplus byte extends to 53.
    const Bytes oneRow = subscribeRows(1, {nameField("HR")});
    // The wrapping case aims at 32-bit arithmetic: 0x40000001 * 44 is 11 * 2^32 + 44, which
    // truncates to 44, just the size of the one row present. A check that multiplied in 32 bits
    // would accept it and then read far past the block.
    struct Miscounted {
        const char* what;
        Bytes payload;
    } cases[] = {
        {"counting two with one row", subscribeRows(2, {nameField("HR")})},
        {"counting one with no row", subscribeRows(1, {})},
        {"one byte more than its row", Payload().raw(oneRow.data(), oneRow.size()).raw("\0", 1).bytes},
        {"a negative count", subscribeRows(-1, {})},
        {"a count that wraps to one row", subscribeRows(0x40000001, {nameField("HR")})},
        {"shorter than its count", Payload().word(5).bytes},
    };
    for (const Miscounted& c : cases) {
        SCOPED_TRACE(c.what);
        const Block payload(c.payload);
        RowList<sim_subscribe_row> list;
        se_msgconv_subsim record = {0, &list.array};
        EXPECT_EQ(coreconvSubscribeSimulator(payload.data(), payload.length(), &record), -1);
        // A refusal leaves both list and record as they were: not even the id is taken, unlike the
        // call with a null list.
        EXPECT_EQ(list.size(), 0);
        EXPECT_EQ(record.id, 0);
    }
    // The same wrap for 12-byte entries: 0x40000001 * 12 is 3 * 2^32 + 12, which truncates to the
    // 12 bytes of the single entry.
    const Block update(Payload().word(5).word(0).word(0x40000001).word(7).word(4).word(10).bytes);
    RowList<se_msgconv_update_entry> entries;
    se_msgconv_updatesim updated = {0, 0, &entries.array};
    EXPECT_EQ(coreconvUpdateSimulator(update.data(), update.length(), &updated), -1);
    // Two handles need 8 + 2 * 4 = 16 bytes, but the payload has 12.
    const Block handles(Payload().word(5).word(2).word(1).bytes);
    RowList<int32_t> ids;
    se_msgconv_unsubsim unsub = {0, &ids.array};
    EXPECT_EQ(coreconvUnpublishSimulator(handles.data(), handles.length(), &unsub), -1);
    EXPECT_EQ(ids.size(), 0);
}

TEST(SESimProtoAction, ANameWithoutItsNulIsRefusedAndTheOtherRowsDelivered)
{
    // Fills the 32-byte field completely and leaves no room for a NUL. The 31 letters used for the
    // third row are the longest name that still ends in one.
    const std::string full(32, 'N');
    const Block payload(subscribeRows(3, {nameField("HR"), full, nameField(std::string(31, 'L'))}));
    RowList<sim_subscribe_row> list;
    se_msgconv_subsim record = {0, &list.array};
    CapturedLog log;
    // A bad name costs only its own row: the call still returns 0, so the warning and the shorter
    // list are the only signs of the loss.
    log = captureLog([&] { EXPECT_EQ(coreconvSubscribeSimulator(payload.data(), payload.length(), &record), 0); });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 1u);
    // The list closes up over the refused row, so position 1 holds the payload's third row and
    // list positions no longer match payload positions.
    ASSERT_EQ(list.size(), 2);
    EXPECT_STREQ(list.at(0).name, "HR");
    EXPECT_EQ(list.at(1).period, 36000); // the third row
    EXPECT_EQ(std::string(list.at(1).name), std::string(31, 'L'));
}

TEST(SESimProtoAction, ListsThatCannotTakeTheRecordsAreRefused)
{
    const Block payload(subscribeRows(1, {nameField("HR")}));
    RowList<sim_publish_row> wrongSize; // 40-byte elements for 44-byte records
    RowList<sim_subscribe_row> noAdd;
    // The element size is right here, but without its add function the list has no way to take a
    // record.
    noAdd.array.add = nullptr;
    const Block update(Payload().word(5).word(0).word(1).word(7).word(0).word(1).bytes);
    // 4-byte elements, too small for an update entry with its handle, zero and value.
    RowList<int32_t> handles;
    CapturedLog log = captureLog([&] {
        se_msgconv_subsim record = {0, &wrongSize.array};
        EXPECT_EQ(coreconvSubscribeSimulator(payload.data(), payload.length(), &record), -1);
        record.list = &noAdd.array;
        EXPECT_EQ(coreconvSubscribeSimulator(payload.data(), payload.length(), &record), -1);
        se_msgconv_updatesim updated = {0, 0, &handles.array};
        EXPECT_EQ(coreconvUpdateSimulator(update.data(), update.length(), &updated), -1);
        EXPECT_EQ(coreconvSubscribeSimulator(nullptr, 8, &record), -1);
        EXPECT_EQ(coreconvPublishSimulatorReply(payload.data(), payload.length(), nullptr), -1);
    });
    // One warning for each of the five refusals: wrong element size, no add function, wrong
    // element size for an update, null payload and null record.
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 5u);
    EXPECT_EQ(wrongSize.size(), 0);
}

// One copying converter: its exact payload is copied, 4 bytes less or more
// are refused, null arguments are refused with the warning.
template <typename Record>
void expectCopies(int (*convert)(const char*, int32_t, Record*), const char* what, int size)
{
    SCOPED_TRACE(what);
    // Struct and payload are compared byte for byte below, so their sizes must agree. A failed
    // assertion leaves only this helper; the caller goes on with the next converter.
    ASSERT_EQ((int)sizeof(Record), size);
    Payload p;
    // Gives every word different bytes, so a swap of words or of bytes inside one shows. The
    // longest payload, 148 bytes, ends with word 37, 0x254A6F94, so the product stays within an
    // int.
    for (int i = 0; i < size / 4; i++)
        p.word(0x01020304 * (i + 1));
    const Block exact(p.bytes);
    Record record;
    // The pattern's largest byte is 4 * 37 = 148 (0x94), so 0xAA never occurs in the payload and a
    // byte the converter failed to write makes the comparison below fail.
    std::memset(&record, 0xAA, sizeof(record));
    EXPECT_EQ(convert(exact.data(), exact.length(), &record), 0);
    EXPECT_EQ(std::memcmp(&record, exact.data(), (size_t)size), 0);
    const Block shorter(Bytes(p.bytes.begin(), p.bytes.end() - 4));
    EXPECT_EQ(convert(shorter.data(), shorter.length(), &record), -1);
    const Block longer(Payload().raw(p.bytes.data(), p.bytes.size()).word(0).bytes);
    EXPECT_EQ(convert(longer.data(), longer.length(), &record), -1);
    // Only the calls with null arguments are counted here; each must warn once, hence 2.
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(convert(nullptr, size, &record), -1);
        EXPECT_EQ(convert(exact.data(), size, nullptr), -1);
    });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 2u);
}

TEST(SESimProtoAction, CopyingConvertersTakeExactlyTheirPayload)
{
    // Record is deduced from each converter's last parameter, so the size given here is checked
    // against the struct that converter really fills. A changed record layout therefore fails in
    // this list.
    expectCopies(coreconvEvtPacingSimulator, "pacing", 16);
    expectCopies(coreconvEvtDefibSimulator, "defibrillation", 12);
    expectCopies(coreconvEvtNeedleDecompSimulator, "needle decompression", 12);
    expectCopies(coreconvEvtUnilateralDetectSimulator, "unilateral detection", 12);
    expectCopies(coreconvEvtMultilateralDetectSimulator, "multilateral detection", 16);
    expectCopies(coreconvEvtGenericEventSimulator, "generic event", 16);
    expectCopies(coreconvEvtCPRReportSimulator, "CPR report", 148);
    expectCopies(coreconvEvtChestCompSimulator, "chest compression", 12);
    expectCopies(coreconvEvtIntubateSimulator, "intubation", 12);
    expectCopies(coreconvEvtConnectSimulator, "connect", 12);
    expectCopies(coreconvEvtDefibCalibSimulator, "defibrillator calibration", 12);
    expectCopies(coreconvEvtSpO2ProbeSimulator, "SpO2 probe", 12);
    expectCopies(coreconvEvtVentilateSimulator, "ventilation", 12);
    expectCopies(coreconvEvtChestTubeSimulator, "chest tube", 16);
    expectCopies(coreconvEvtCuffPressSimulator, "cuff pressure", 16);
    expectCopies(coreconvEvtPulseDetectSimulator, "pulse detection", 16);
    expectCopies(coreconvEvtHemCtrlSimulator, "haemorrhage control", 16);
    expectCopies(coreconvSetupFlushSimulator, "flush", 8);
    expectCopies(coreconvPatientMonitorCalibration, "patient-monitor calibration", 12);

    // These three read neither payload nor record, so null arguments and length 0 are accepted
    // where the copying converters refuse them.
    for (auto nothing : {coreconvConnectSimulator, coreconvDisconnectSimulator, coreconvPauseSimulator})
        EXPECT_EQ(nothing(nullptr, 0, nullptr), 0);
}

TEST(SESimProtoAction, TheStubsLeaveNoReplyOrTheDecodedPayload)
{
    // noReply marks the actions that must empty the message; the others must leave the decoded
    // payload as it was.
    struct Stub {
        const char* what;
        veso_protocmd_action_fn action;
        bool noReply;
    } stubs[] = {
        {"pause", coreactPauseSimulator, true},
        {"update", coreactUpdateSimulator, true},
        {"version", coreactVersionSimulator, true},
        {"subscribe reply", coreactSubscribeSimulatorReply, true},
        {"publish reply", coreactPublishSimulatorReply, true},
        {"version reply", coreactVersionSimulatorReply, true},
        {"connect", coreactConnectSimulator, true},
        {"disconnect", coreactDisconnectSimulator, true},
        {"subscribe", coreactSubscribeSimulator, false},
        {"publish", coreactPublishSimulator, false},
        {"unsubscribe", coreactUnsubscribeSimulator, false},
        {"unpublish", coreactUnpublishSimulator, false},
    };
    for (const Stub& s : stubs) {
        SCOPED_TRACE(s.what);
        const Bytes payload = Payload().word(5).word(1).word(9).bytes;
        // Built anew for each stub, because an action may empty the message it is given.
        Received r((const char*)payload.data(), (int)payload.size());
        EXPECT_EQ(s.action(veso_sim_data_cmd, nullptr, &r.arg), 0);
        // Checks the bytes as well as the return value: 0 alone would not tell the two groups of
        // stubs apart.
        EXPECT_EQ(r.left(), s.noReply ? Bytes() : payload);
        // Only the stubs that clear the message are tried with a null one; they must refuse it
        // with -1 and one warning.
        if (s.noReply) {
            CapturedLog log = captureLog([&] { EXPECT_EQ(s.action(veso_sim_data_cmd, nullptr, nullptr), -1); });
            EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 1u);
        }
    }
}

// A board's request as the engine's actions take it: built on the board,
// dispatched through the engine's tree, converted into records.
TEST(SESimProtoAction, ABoardsRequestsArriveAsTheirConvertersRecords)
{
    // Separate trees for the two ends: the board's wraps the messages, the engine's dispatches
    // them.
    SimBoardTree board;
    SimBoardTree engine;
    RowList<sim_subscribe_row> rows{{namedRow(sim_subscribe_row{0, 0, 1, {}}, nameField("HW_RESET")),
                                     namedRow(sim_subscribe_row{120000, 0, 10, {}}, nameField("HW_CCDEPTH"))}};
    RowList<sim_update_entry> entries{{{1, 10, 37}}};
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        char buffer[512];
        int size = sizeof(buffer);
        // Passed to the builder by pointer and then to the dispatch, so both ends convert the
        // words by the same mode.
        int used = mode;
        const sim_sub_sim_arg subscribe = {3, &rows.array};
        // Header 12, then 8 for id and count and 2 * 44 for the rows, which makes 96. The builder
        // leaves the total, 108, in size.
        ASSERT_EQ(m_g_subscribe_simulator(&board.root, &used, &subscribe, buffer, &size), 12 + 96);
        Received r(buffer, size);
        // The dispatch returns the length without the header, and the converter below reads the
        // decoded payload in place from r.arg.
        ASSERT_EQ(translateProtocolAgent(&engine.root, &r.arg, used), 96);
        RowList<sim_subscribe_row> received;
        se_msgconv_subsim record = {0, &received.array};
        ASSERT_EQ(coreconvSubscribeSimulator(r.arg.buffer, r.arg.length, &record), 0);
        EXPECT_EQ(record.id, 3);
        ASSERT_EQ(received.size(), 2);
        // Compares the whole struct, name field included, so the row must survive the conversion
        // to the mode's byte order and back unchanged.
        EXPECT_EQ(std::memcmp(&received.at(1), &rows.at(1), sizeof(sim_subscribe_row)), 0);

        // The first build left 108 in size; without the reset the second would take that for the
        // buffer's capacity.
        size = sizeof(buffer);
        const sim_upt_sim_arg update = {3, 0, &entries.array};
        // Header 12, then id, kind and count (12) and one entry of 12 bytes.
        ASSERT_EQ(m_g_update_simulator(&board.root, &used, &update, buffer, &size), 12 + 24);
        Received u(buffer, size);
        ASSERT_EQ(translateProtocolAgent(&engine.root, &u.arg, used), 24);
        RowList<se_msgconv_update_entry> values;
        se_msgconv_updatesim updated = {0, 0, &values.array};
        ASSERT_EQ(coreconvUpdateSimulator(u.arg.buffer, u.arg.length, &updated), 0);
        ASSERT_EQ(values.size(), 1);
        EXPECT_EQ(values.at(0).handle, 1);
        // The value travels as 37 with scale 10 and is divided only in the converter; the builder
        // sends both words as they are.
        EXPECT_EQ(values.at(0).value, 3.7f);
    }
}

} // namespace
