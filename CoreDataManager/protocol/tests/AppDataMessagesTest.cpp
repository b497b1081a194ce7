// A patient's variable traffic: every builder's message decoded back in
// every mode; each decoder's refusal of a message one row short, one word
// long or miscounted; the wire form of a few; buffered series walked item
// by item; and the series queue, which only a built message empties.
#include "AppTestSupport.h"
#include "CaptureLog.h"
#include "VESOAppDataMessages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The rows differ in size on the wire: 40 bytes for a subscription, 36 for a publication, 48 and
// 44 for their replies, each ending in a 32-byte name. The payload sizes in cases() and the row
// sizes in the malformed table follow from these.
const app_subscribe_request_row heartRate = {12000, 24000, "HR"};
const app_subscribe_request_row arterial = {-1, 0, "ABP_SYS"};
const app_publish_request_row lactate = {100000, "LACTATE"};
const app_publish_request_row oxygen = {0x7FFFFFFF, "FIO2"};
const app_subscribe_reply_row heartRateGranted = {7, 12000, 24000, 72.5f, "HR"};
const app_subscribe_reply_row arterialGranted = {8, 12000, 0, 118.0f, "ABP_SYS"};
const app_publish_reply_row lactateGranted = {3, 120000, 1.25f, "LACTATE"};
const app_onsetlist_reply_row ramp = {3, 1, 4.0f, 60000, 15000};
// A bookmark's name travels as a length and that many bytes, without padding or terminator: 12
// bytes for this one and 5 for the next. Changing either text changes the sizes checked below.
const app_bookmarklist_record before = {{11, 0, 0, 0}, "before shock"};
const app_bookmarklist_record after = {{12, 1, 2, 3}, "after"};

// A series as the patient data controller queues it: {subscription id,
// time, two words, m, m samples}.
Bytes series(int32_t id, int32_t time, std::initializer_list<float> samples)
{
    Payload p;
    // Five words, 20 bytes, come before the samples. The count is taken from the list itself, so
    // an item made here is consistent; the tests that need a false count write their words by
    // hand.
    p.word(id).word(time).word(0x11).word(-2).word((int32_t)samples.size());
    for (float s : samples)
        p.real(s);
    return p.bytes;
}

// Three samples make this item 20 + 12 = 32 bytes. The next has none and is 20 bytes long, the
// shortest an item can be. Together they are the 52 bytes the queue reports later.
const Bytes seriesA = series(7, 120000, {72.0f, 72.5f, 73.0f});
const Bytes seriesB = series(8, 120012, {});

// A queue of series items that frees itself.
struct Series {
    Series() { EXPECT_EQ(initVESOQueue(&queue, 64, 256, 4, 4, 4), 0); }
    ~Series() { deleteVESOQueue(&queue); }
    // The destructor frees the queue, so a copy would free the same queue a second time.
    Series(const Series&) = delete;
    Series& operator=(const Series&) = delete;
    Series& add(const Bytes& item)
    {
        // The item's size is passed along with it because series vary in length. Returning the
        // object lets calls be chained.
        EXPECT_EQ(queue.enque(&queue, item.data(), (int)item.size()), 0);
        return *this;
    }
    vqueue queue;
};

// The buffered-variables builder with a fresh queue of the two series on
// every call, as the builder empties it.
int buildTwoSeries(veso_protocol_agent* agent, int* mode, char* buffer, int* size)
{
    // The queue lives only for this call. That is enough, because the finished message is in the
    // caller's buffer by the time the destructor runs.
    Series s;
    s.add(seriesA).add(seriesB);
    const app_bufvar_pat_arg arg = {0x00010001, &s.queue};
    return m_g_bufvars_patient(agent, mode, &arg, buffer, size);
}

// Turns a list builder into the form the table of cases needs, with its rows filled in at the time
// of the call. Arg has to have a member named rows or one named entries to take the array.
template <typename Arg>
Builder withRows(int (*build)(veso_protocol_agent*, int*, const Arg*, char*, int*), Arg arg, varray* rows)
{
    return [=](veso_protocol_agent* a, int* m, char* b, int* s) {
        // The lambda's captured values are const, so the rows are set in a copy. The requires test
        // is settled at compile time: update and onset records take the array as entries, the
        // subscription records as rows, and only the matching assignment is compiled.
        Arg copy = arg;
        if constexpr (requires { copy.rows; })
            copy.rows = rows;
        else
            copy.entries = rows;
        return build(a, m, &copy, b, s);
    };
}

// Owns the arrays that the cases point at. The members declared below are all initialised before
// the constructor's body runs, so it can fill them although they come later in the text. The two
// that it leaves empty are for the replies that may carry no rows; each still has its reply's row
// size.
struct Lists {
    Lists()
    {
        subscriptions.add(heartRate).add(arterial);
        publications.add(lactate).add(oxygen);
        ids.add(int32_t{7}).add(int32_t{8}).add(int32_t{9});
        updates.add(app_update_entry{3, 36.6f}).add(app_update_entry{4, -1.5f}).add(app_update_entry{5, 0.0f});
        values.add(1.0f).add(2.0f).add(3.0f);
        onsets.add(app_onset_entry{3, 4.0f, 60000}).add(app_onset_entry{4, 0.21f, 1000});
        subscribeReplies.add(heartRateGranted).add(arterialGranted);
        publishReplies.add(lactateGranted);
        ramps.add(ramp);
        bookmarks.add(before).add(after);
    }
    Rows subscriptions{sizeof(app_subscribe_request_row)};
    Rows publications{sizeof(app_publish_request_row)};
    Rows ids{sizeof(int32_t)};
    Rows updates{sizeof(app_update_entry)};
    Rows values{sizeof(float)};
    Rows onsets{sizeof(app_onset_entry)};
    Rows subscribeReplies{sizeof(app_subscribe_reply_row)};
    Rows publishReplies{sizeof(app_publish_reply_row)};
    Rows none{sizeof(app_subscribe_reply_row)};
    Rows nonePublished{sizeof(app_publish_reply_row)};
    Rows ramps{sizeof(app_onsetlist_reply_row)};
    Rows bookmarks{sizeof(app_bookmarklist_record)};
};

// One set of lists, filled on the first call and kept to the end of the process, so pointers into
// it stay good after cases() returns. A test must not add rows to it, because the expected
// payloads count them.
Lists& lists()
{
    static Lists l;
    return l;
}

std::vector<Case> cases()
{
    Lists& l = lists();
    // The null pointers in these three records are placeholders; withRows puts the real array in
    // when a builder is called.
    const app_sub_pat_arg sub = {0x00010001, nullptr};
    // The update case sends this kind as the word 2. The update-all case is given the same record,
    // yet its message carries kind 1, since it holds values without ids.
    const app_upt_pat_arg override2 = {0x00010001, (int32_t)VESO_APP_UPDATE_OVERRIDE, nullptr};
    const app_upt_pat_arg delta = {0x00010001, (int32_t)VESO_APP_UPDATE_DELTA, nullptr};
    using D = Receipt;
    // The results are payload sizes for requests: two subscriptions give 8 + 2 * 40 = 88, two
    // publications 8 + 2 * 36 = 80, three updates 12 + 3 * 8 = 36, and three bare values 12 + 3 *
    // 4 = 24. The subscribe and publish replies expect 0 instead, with rows or without.
    return {
        {"subscribe", 0x06, 0, withRows(m_g_subscribe_patient, sub, &l.subscriptions.array),
         Payload()
             .word(0x00010001)
             .word(2)
             .word(12000)
             .word(24000)
             .field("HR", 32)
             .word(-1)
             .word(0)
             .field("ABP_SYS", 32)
             .bytes,
         D::decoded, 88, 0},
        {"publish", 0x07, 0, withRows(m_g_publish_patient, sub, &l.publications.array),
         Payload().word(0x00010001).word(2).word(100000).field("LACTATE", 32).word(0x7FFFFFFF).field("FIO2", 32).bytes,
         D::decoded, 80, 0},
        {"unsubscribe", 0x14, 2, withRows(m_g_unsubscribe_patient, sub, &l.ids.array),
         Payload().word(0x00010001).word(3).word(7).word(8).word(9).bytes, D::decoded, 20, 0},
        {"unpublish", 0x15, 2, withRows(m_g_unpublish_patient, sub, &l.ids.array),
         Payload().word(0x00010001).word(3).word(7).word(8).word(9).bytes, D::decoded, 20, 0},
        {"update", 0x08, 2, withRows(m_g_update_patient, override2, &l.updates.array),
         Payload().word(0x00010001).word(2).word(3).word(3).real(36.6f).word(4).real(-1.5f).word(5).real(0.0f).bytes,
         D::decoded, 36, 0},
        {"update all", 0x08, 2, withRows(m_g_updateall_patient, override2, &l.values.array),
         Payload().word(0x00010001).word(1).word(3).real(1.0f).real(2.0f).real(3.0f).bytes, D::decoded, 24, 0},
        {"onset", 0x12, 2, withRows(m_g_onset_patient, delta, &l.onsets.array),
         Payload()
             .word(0x00010001)
             .word(0x10000)
             .word(2)
             .word(3)
             .real(4.0f)
             .word(60000)
             .word(4)
             .real(0.21f)
             .word(1000)
             .bytes,
         D::decoded, 36, 0},
        {"buffered variables", 0x17, 2, buildTwoSeries,
         Payload()
             .word(0x00010001)
             .word(2)
             .raw(seriesA.data(), seriesA.size())
             .raw(seriesB.data(), seriesB.size())
             .bytes,
         D::decoded, 8 + 32 + 20, 0},
        {"subscribe reply", 0x106, 0, withRows(m_g_subscribe_patient_reply, sub, &l.subscribeReplies.array),
         Payload()
             .word(0x00010001)
             .word(2)
             .word(7)
             .word(12000)
             .word(24000)
             .real(72.5f)
             .field("HR", 32)
             .word(8)
             .word(12000)
             .word(0)
             .real(118.0f)
             .field("ABP_SYS", 32)
             .bytes,
         D::decoded, 0, 0},
        {"empty subscribe reply", 0x106, 0, withRows(m_g_subscribe_patient_reply, sub, &l.none.array),
         Payload().word(0x00010001).word(0).bytes, D::decoded, 0, 0},
        {"publish reply", 0x107, 0, withRows(m_g_publish_patient_reply, sub, &l.publishReplies.array),
         Payload().word(0x00010001).word(1).word(3).word(120000).real(1.25f).field("LACTATE", 32).bytes, D::decoded, 0,
         0},
        {"empty publish reply", 0x107, 0, withRows(m_g_publish_patient_reply, sub, &l.nonePublished.array),
         Payload().word(0x00010001).word(0).bytes, D::decoded, 0, 0},
        // The server sends these two and refuses them on receipt.
        {"bookmark list reply", 0x11A, 0, withRows(m_g_bookmarklist_patient_reply, sub, &l.bookmarks.array),
         Payload()
             .word(0x00010001)
             .word(2)
             .word(11)
             .word(0)
             .word(0)
             .word(0)
             .word(12)
             .text("before shock")
             .word(12)
             .word(1)
             .word(2)
             .word(3)
             .word(5)
             .text("after")
             .bytes,
         D::refused, 0, 0},
        {"onset list reply", 0x11C, 2, withRows(m_g_onsetlist_patient_reply, sub, &l.ramps.array),
         Payload().word(0x00010001).word(1).word(3).word(1).real(4.0f).word(60000).word(15000).bytes, D::refused, 0, 0},
    };
}

TEST(AppDataMessages, EveryMessageDecodesToWhatWasBuiltInEveryMode)
{
    expectEveryCaseDecodesToWhatWasBuilt(cases(), VESO_APP_SUBPROTOCOL_DATA);
}

TEST(AppDataMessages, DecodersRefuseARowShortAWordLongAndACountThatDoesNotMatch)
{
    // Row size comes third and the count word's payload offset fourth. Most counts follow the
    // patient id at offset 4; updates and onsets have a kind in between, so theirs is at 8. The
    // update payload is tried a second time under the command that does not log, which has to
    // refuse the same damage. Bare values have rows of 4 bytes, where id and value pairs have 8.
    expectMalformedRefused(cases(), {
        {"subscribe", 0, 40, 4, 40, false, false},
        {"publish", 0, 36, 4, 36, false, false},
        {"unsubscribe", 0, 4, 4, 4, false, false},
        {"unpublish", 0, 4, 4, 4, false, false},
        {"update", 0, 8, 8, 8, false, false},
        {"update", VESO_APP_CMD_UPDATE_PATIENT_NOLOG, 8, 8, 8, false, false},
        {"update all", 0, 4, 8, 4, false, false},
        {"onset", 0, 12, 8, 12, false, false},
        // One sample short; a second item counted that never came; bytes
        // behind the last counted item are allowed.
        {"buffered variables", 0, 4, 4, 0, true, false},
        {"subscribe reply", 0, 48, 4, 48, false, false},
        {"publish reply", 0, 44, 4, 44, false, false},
    });
}

TEST(AppDataMessages, WireFormAndTheLimitsOfUpdates)
{
    // One subscription is 48 bytes of payload; in mode 0 only its four
    // words turn, and the name arrives byte for byte.
    Rows one(sizeof(app_subscribe_request_row));
    one.add(heartRate);
    const app_sub_pat_arg sub = {1, &one.array};
    std::vector<char> buffer(VESO_PROTOCOL_MESSAGE_BUFFER);
    int size = (int)buffer.size();
    int mode = -1;
    // The payload is two words, 8 bytes, and one 40-byte row; the header adds 12.
    ASSERT_EQ(m_g_subscribe_patient(nullptr, &mode, &sub, buffer.data(), &size), 12 + 48);
    EXPECT_EQ(mode, 0);
    // The four words are the patient id 1, the count 1, 12000 as 0x2EE0 and 24000 as 0x5DC0, each
    // with its high byte first.
    EXPECT_EQ(Bytes(buffer.begin() + 12, buffer.begin() + 28),
              Bytes({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0x2E, 0xE0, 0, 0, 0x5D, 0xC0}));
    EXPECT_EQ(Bytes(buffer.begin() + 28, buffer.begin() + 60), Payload().field("HR", 32).bytes);

    // An update in its default mode 2 sends the host's words; in mode 0
    // every word turns, the float too.
    Rows entry(sizeof(app_update_entry));
    entry.add(app_update_entry{3, 1.0f});
    const app_upt_pat_arg update = {1, 0, &entry.array};
    size = (int)buffer.size();
    mode = -1;
    // Three words of head and one entry of 8 bytes make the 20. The float begins at payload offset
    // 16, which is byte 28 of the message.
    ASSERT_EQ(m_g_update_patient(nullptr, &mode, &update, buffer.data(), &size), 12 + 20);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(Bytes(buffer.begin() + 12, buffer.begin() + 32),
              Payload().word(1).word(0).word(1).word(3).real(1.0f).bytes);
    size = (int)buffer.size();
    mode = 0;
    ASSERT_EQ(m_g_update_patient(nullptr, &mode, &update, buffer.data(), &size), 12 + 20);
    // 1.0f has the bit pattern 0x3F800000, so its bytes read 3F 80 00 00 once turned.
    EXPECT_EQ(Bytes(buffer.begin() + 28, buffer.begin() + 32), Bytes({0x3F, 0x80, 0, 0}));

    // The kind decides the entry size; kinds above 0x10000, negative ones
    // included, are refused; 0x08 and 0x38 decode alike.
    const Bytes values = Payload().word(1).word(1).word(3).real(1).real(2).real(3).bytes;
    const Bytes entries = Payload().word(1).word(2).word(3).word(1).real(1).word(2).real(2).word(3).real(3).bytes;
    // Marks the whole payload as words to be turned for the wire. That fits update messages, which
    // carry no names; a payload with text needs the shorter length given by hand, as in the last
    // test.
    auto words = [](const char* what, int16_t code, const Bytes& p, int result) {
        return Arrives{what, code, p, (int)p.size(), result};
    };
    // With kind 1 three values fill 12 + 3 * 4 = 24 bytes. The same 24 under kind 2 are refused,
    // because three entries of 8 would need 36. Kind 0x10000 is the last one accepted, at 12 + 8 =
    // 20, and the two-word payload ends before the count.
    expectArrivals(
        {
            words("three values of kind 1", 0x08, values, 24),
            words("three values of kind 1 without logging", 0x38, values, 24),
            words("three values of kind 2", 0x08, Payload().word(1).word(2).word(3).real(1).real(2).real(3).bytes, -1),
            words("three entries of kind 2", 0x08, entries, 36),
            words("three entries of kind 2 without logging", 0x38, entries, 36),
            words("kind 0x10001", 0x08, Payload().word(1).word(0x10001).word(1).word(1).real(1).bytes, -1),
            words("kind -1", 0x08, Payload().word(1).word(-1).word(1).word(1).real(1).bytes, -1),
            words("kind 0x10000", 0x08, Payload().word(1).word(0x10000).word(1).word(1).real(1).bytes, 20),
            words("a head cut short", 0x08, Payload().word(1).word(0).bytes, -1),
        },
        VESO_APP_SUBPROTOCOL_DATA);
}

TEST(AppDataMessages, BuildersRefuseEmptyListsWrongRowsAndUnterminatedNames)
{
    std::vector<char> buffer(VESO_PROTOCOL_MESSAGE_BUFFER);
    int size = (int)buffer.size();
    int mode = -1;
    Rows empty(sizeof(app_subscribe_request_row));
    Rows emptyRamps(sizeof(app_onsetlist_reply_row));
    Rows wrongSize(sizeof(app_publish_request_row));
    // Publish rows are handed to the subscribe builder below, so the array is well formed and only
    // its row size is wrong.
    wrongSize.add(lactate);
    app_subscribe_request_row unnamed = heartRate;
    // This leaves no terminator in the name, and the bookmark below gets the same treatment. The
    // builders must refuse both, even though a bookmark's name is sent with a length.
    std::memset(unnamed.name, 'v', sizeof(unnamed.name));
    Rows unterminated(sizeof(app_subscribe_request_row));
    unterminated.add(unnamed);
    app_bookmarklist_record fullName = before;
    std::memset(fullName.name, 'b', sizeof(fullName.name));
    Rows unterminatedBookmark(sizeof(app_bookmarklist_record));
    unterminatedBookmark.add(fullName);
    // An existing queue without items and a null queue are separate cases, and both are refused.
    Series noItems;
    const app_bufvar_pat_arg noSeries = {1, &noItems.queue};
    const app_bufvar_pat_arg noQueue = {1, nullptr};
    const app_sub_pat_arg noRows = {1, nullptr};
    // Takes the rows by reference, because the record returned points at their array; with a copy
    // it would point at an object that is gone.
    auto sub = [](Rows& r) { return app_sub_pat_arg{1, &r.array}; };
    CapturedLog log = captureLog([&] {
        app_sub_pat_arg a = sub(empty);
        EXPECT_EQ(m_g_subscribe_patient(nullptr, &mode, &a, buffer.data(), &size), -1);
        a = sub(emptyRamps);
        EXPECT_EQ(m_g_onsetlist_patient_reply(nullptr, &mode, &a, buffer.data(), &size), -1);
        a = sub(wrongSize);
        EXPECT_EQ(m_g_subscribe_patient(nullptr, &mode, &a, buffer.data(), &size), -1);
        a = sub(unterminated);
        EXPECT_EQ(m_g_subscribe_patient(nullptr, &mode, &a, buffer.data(), &size), -1);
        a = sub(unterminatedBookmark);
        EXPECT_EQ(m_g_bookmarklist_patient_reply(nullptr, &mode, &a, buffer.data(), &size), -1);
        EXPECT_EQ(m_g_unpublish_patient(nullptr, &mode, &noRows, buffer.data(), &size), -1);
        EXPECT_EQ(m_g_update_patient(nullptr, &mode, nullptr, buffer.data(), &size), -1);
        EXPECT_EQ(m_g_bufvars_patient(nullptr, &mode, &noSeries, buffer.data(), &size), -1);
        EXPECT_EQ(m_g_bufvars_patient(nullptr, &mode, &noQueue, buffer.data(), &size), -1);
    });
    // The nine calls above log once each, empty lists included. The mode stays -1, so none of them
    // got as far as writing its default back.
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 9u);
    EXPECT_EQ(mode, -1);

    // A bookmark list whose entries do not all fit is not sent shortened.
    const app_sub_pat_arg two = sub(lists().bookmarks);
    // The head takes 8 bytes; each bookmark takes five words, the last being the name's length,
    // and then its 12 or 5 characters. That makes 65 bytes.
    const int payload = 8 + 20 + 12 + 20 + 5;
    size = payload + 12;
    EXPECT_EQ(m_g_bookmarklist_patient_reply(nullptr, &mode, &two, buffer.data(), &size), payload + 12);
    // Here the first bookmark would still fit and only the end of the second would not. The answer
    // must be -1 and not a message with one bookmark.
    size = payload - 1;
    EXPECT_EQ(m_g_bookmarklist_patient_reply(nullptr, &mode, &two, buffer.data(), &size), -1);
}

TEST(AppDataMessages, TheBookmarkListsHeaderTravelsInItsPayloadsMode)
{
    AppServiceTree tree;
    const app_sub_pat_arg arg = {1, &lists().bookmarks.array};
    for (int mode : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(mode);
        std::vector<char> buffer(VESO_PROTOCOL_MESSAGE_BUFFER);
        int size = (int)buffer.size();
        // The builder gets a copy of the mode through a pointer, and the loop's own value is what
        // the header is read back with.
        int used = mode;
        ASSERT_GT(m_g_bookmarklist_patient_reply(tree.app, &used, &arg, buffer.data(), &size), 0);
        // Reading the header in the payload's mode only gives the right total and command if it
        // was written in that mode. In another byte order the total would come out turned.
        ASSERT_EQ(headerToHostProtocolAgent(&tree.top, buffer.data(), size, mode), 0);
        // The total at offset 4 must equal the size the builder handed back, and the command 0x11A
        // ends the header with its low byte first, as the host holds it.
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 12),
                  Payload().raw("\x01\x02\xFF\x7F", 4).word(size).raw("\x00\x7F\x1A\x01", 4).bytes);
    }
}

// What the buffered-variables decoder leaves, for a payload in host order
// sent in mode 0.
Arrival decodeSeries(const Bytes& payload)
{
    AppServiceTree tree;
    // The words are turned in place, so this works on a copy. The caller keeps its payload in host
    // order and can compare it with what the decoder leaves.
    Bytes wire = payload;
    // Every word of the payload is a word, save trailing odd bytes.
    protoMsgFourBytesHostToNetwork(wire.data(), (int)(wire.size() - wire.size() % 4), 0);
    std::vector<char> m = wireMessage(tree.app, VESO_APP_CMD_BUFVARS_PATIENT, wire, 0, 0);
    return receive(&tree.top, m.data(), (int)m.size(), 0);
}

TEST(AppDataMessages, BufferedSeriesAreWalkedItemByItem)
{
    const Bytes good = Payload().word(1).word(2).raw(seriesA.data(), 32).raw(seriesB.data(), 20).bytes;
    Arrival got = decodeSeries(good);
    EXPECT_EQ(got.result, 60);
    // The decoder has to turn every word of both items back, samples included, to leave the
    // payload as it was before sending.
    EXPECT_EQ(got.left, good);

    Bytes trailing = good;
    trailing.insert(trailing.end(), {9, 9});
    got = decodeSeries(trailing);
    // The two extra bytes count towards the result, 60 + 2, but belong to no item, so they are cut
    // off before the comparison.
    EXPECT_EQ(got.result, 62);
    EXPECT_EQ(Bytes(got.left.begin(), got.left.end() - 2), good);

    // A sample count past the payload, one that wraps 4m in 32 bits, and a
    // second item whose fixed part is cut off.
    Bytes tooMany = Payload().word(1).word(1).word(7).word(0).word(0).word(0).word(4).real(1).real(2).real(3).bytes;
    // The item claims 4 samples, 16 bytes, where only 12 are left.
    EXPECT_EQ(decodeSeries(tooMany).result, -1);
    // 4 * 0x40000000 is 2^32, which is 0 in 32 bits. A decoder that multiplied in 32 bits would
    // take this item for one without samples and accept it.
    Bytes wraps = Payload().word(1).word(1).word(7).word(0).word(0).word(0).word(0x40000000).bytes;
    EXPECT_EQ(decodeSeries(wraps).result, -1);
    // The second item has two of the five words that come before its samples, so its sample count
    // lies beyond the payload. The last check in this group stops even earlier, before the number
    // of items.
    Bytes cutOff = Payload().word(1).word(2).raw(seriesB.data(), 20).word(8).word(0).bytes;
    EXPECT_EQ(decodeSeries(cutOff).result, -1);
    EXPECT_EQ(decodeSeries(Payload().word(1).bytes).result, -1);
    // No series: the head alone, whatever follows.
    EXPECT_EQ(decodeSeries(Payload().word(1).word(0).raw("\1\2", 2).bytes).result, 10);
}

TEST(AppDataMessages, TheSeriesQueueIsEmptiedOnlyByABuiltMessage)
{
    Series s;
    s.add(seriesA).add(seriesB);
    // The record points at the queue and does not own it, so the same record serves for all the
    // builds below, and each sees the queue as the last one left it.
    const app_bufvar_pat_arg arg = {1, &s.queue};
    const int payload = 8 + 32 + 20;
    std::vector<char> buffer(VESO_PROTOCOL_MESSAGE_BUFFER);
    int mode = -1;

    // Too little room for the payload, for the header behind it, and an
    // agent without a data sub-protocol: the series stay queued.
    veso_protocol_agent lone;
    ASSERT_EQ(initVESOProtocolAgent(&lone, nullptr), 0);
    // The rooms are 59, 60 and 71 bytes for a message of 72. The last two hold the whole payload,
    // so a builder that emptied the queue while copying, before it knew the header would fit,
    // would lose the series here.
    for (int room : {payload - 1, payload, payload + 11}) {
        int size = room;
        EXPECT_EQ(m_g_bufvars_patient(nullptr, &mode, &arg, buffer.data(), &size), -1) << room;
        EXPECT_EQ(s.queue.getSize(&s.queue), 2);
    }
    CapturedLog log = captureLog([&] {
        int size = (int)buffer.size();
        EXPECT_EQ(m_g_bufvars_patient(&lone, &mode, &arg, buffer.data(), &size), -1);
    });
    // Room was ample in this call, so the refusal comes from the agent. Unlike a lack of room, it
    // is logged.
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 1u);
    destroyVESOProtocolAgent(&lone);
    EXPECT_EQ(s.queue.getSize(&s.queue), 2);
    // The number of items alone would not show a shortened series; the total of 32 + 20 bytes
    // does.
    EXPECT_EQ(s.queue.getTotalSize(&s.queue), 52);

    // Exactly enough room, 72 bytes, must succeed. This is also the proof that the refused calls
    // did no harm, as both series are still there to be sent.
    int size = payload + 12;
    EXPECT_EQ(m_g_bufvars_patient(nullptr, &mode, &arg, buffer.data(), &size), payload + 12);
    EXPECT_EQ(s.queue.getSize(&s.queue), 0);
    EXPECT_EQ(Bytes(buffer.begin() + 12 + 8, buffer.begin() + 12 + 8 + 32), seriesA); // mode 2: the host's words

    // The emptied queue takes new series and builds them alone.
    s.add(seriesB);
    size = (int)buffer.size();
    // 12 + 8 + 20 leaves no space for anything of the first series, so the builder has started
    // from an empty queue.
    EXPECT_EQ(m_g_bufvars_patient(nullptr, &mode, &arg, buffer.data(), &size), 12 + 8 + 20);
    EXPECT_EQ(s.queue.getSize(&s.queue), 0);
}

TEST(AppDataMessages, DecodersRefuseNamesThatFillTheirField)
{
    // 32 letters fill the name field and leave no byte for a terminator. Lengths and counts are
    // all correct in the messages below, so the name is the only ground for refusing them.
    const std::string full(32, 'v');
    // The number behind each payload is how many bytes of words precede the name and are to be
    // turned: four words make 16 for subscribe, three make 12 for publish, and the replies have
    // six and five. Turning further would reorder the letters.
    expectArrivals(
        {
            {"subscribe", 0x06, Payload().word(1).word(1).word(12000).word(0).text(full).bytes, 16, -1},
            {"publish", 0x07, Payload().word(1).word(1).word(12000).text(full).bytes, 12, -1},
            {"subscribe reply", 0x106, Payload().word(1).word(1).word(7).word(12000).word(0).real(1).text(full).bytes,
             24, -1},
            {"publish reply", 0x107, Payload().word(1).word(1).word(3).word(12000).real(1).text(full).bytes, 20, -1},
        },
        VESO_APP_SUBPROTOCOL_DATA);
}

} // namespace
