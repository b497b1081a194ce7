// The announcement codec between two directories, server 1 and server 2,
// each under a transparent root agent as the directory holds it: the bytes
// of a self-claim, a patient list and a simulator list as they cross the
// network, decoded back into records and remote entries, the length
// rules that drop a bad datagram before a byte past it is read, and the
// refusal of an announcement from a key no server has.
#include "CaptureLog.h"
#include "VESOCoreServiceProtocol.h"
#include "VESOIds.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

// Ids carry the server number in their upper 16 bits, so kOne is server 1 and kOne | 3 is entry 3
// of that server.
constexpr int kOne = 0x10000;
constexpr int kTwo = 0x20000;
constexpr uint32_t kGroup = 0xEF00007B; // 239.0.0.123
constexpr uint32_t kOwn = 0x7F000002;   // 127.0.0.2

// Appends the most significant byte first whatever the host's byte order, so kTwo gives 00 02 00
// 00. The expected messages are built with this and not with the codec, which keeps them an
// independent check.
void be32(bytes& out, uint32_t v)
{
    // The shift has to be signed: the loop ends when it reaches -8, which an unsigned counter
    // would never do.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back((uint8_t)(v >> shift));
}

// Fills exactly the given field: a shorter string is padded with NUL, a longer one is cut, and one
// that fits exactly gets no terminator.
void text(bytes& out, const std::string& s, size_t field)
{
    for (size_t i = 0; i < field; ++i)
        out.push_back(i < s.size() ? (uint8_t)s[i] : 0);
}

// The 12-byte header of an advertise (sub-protocol 2) or cloud (1) message.
bytes header(int code, uint32_t total, uint8_t subProtocol = 2)
{
    bytes out{2, subProtocol, 0x7F, 0xFF};
    // The total counts these 12 header bytes as well as the body, so a message without a body
    // announces 12.
    be32(out, total);
    out.push_back(0);
    out.push_back(0x7F);
    out.push_back((uint8_t)(code >> 8));
    out.push_back((uint8_t)code);
    return out;
}

// What the cross bar does to a mode-2 message on the way out and back in.
bytes reverseWords(bytes b)
{
    // Bytes behind the last whole word stay as they are. Applying the function twice gives the
    // input back, which is why it serves for both directions.
    for (size_t i = 0; i + 4 <= b.size(); i += 4) {
        std::swap(b[i], b[i + 3]);
        std::swap(b[i + 1], b[i + 2]);
    }
    return b;
}

// One directory with its agents. The agents are given the address of the service member, so a
// Server has to stay where it was constructed while they are in use.
struct Server {
    veso_core_general_service service{};
    veso_protocol_agent root{};
    veso_protocol_agent* cs = nullptr;

    // With daemons, the init record configures the advertise daemon and the
    // info desk as the server's start-up does; else only an empty info desk.
    explicit Server(int id, bool daemons = false)
    {
        // Zeroed first, so that without daemons the group, address and port words are all 0.
        cs_core_initarg arg{};
        arg.coreServiceId = id;
        if (daemons) {
            arg.words[CS_INITARG_GROUP] = (int32_t)kGroup;
            arg.words[CS_INITARG_GROUP_PORT] = 55590;
            arg.words[CS_INITARG_GROUP_INTERFACE] = (int32_t)kOwn;
            arg.words[CS_INITARG_DESK_ADDRESS] = (int32_t)kOwn;
            arg.words[CS_INITARG_DESK_PORT] = 55570;
        }
        // The checks are EXPECT because gtest's ASSERT macros return from the function and cannot
        // be used in a constructor. A failed step is reported, but the steps after it still run.
        EXPECT_EQ(initVESOCoreDataGeneralService(&service, &arg), 0);
        // The cross-bar id equals the core service id, so both key words of what this server
        // announces are the same.
        EXPECT_EQ(setCDGSXBarID(&service, id), 0);
        veso_protoagt_initarg rootArg{VESO_PROTOCOL_NONE, 4, -1, &service, 1};
        EXPECT_EQ(initVESOProtocolAgent(&root, &rootArg), 0);
        veso_protocol_agent agent{};
        EXPECT_EQ(initVESOCSProtocolAgent(&agent, &service), 0);
        EXPECT_EQ(addVESOProtocolAgentSubProtocol(&root, &agent), 0);
        // The local agent ends with the constructor, so the pointer kept for building is looked up
        // in the root.
        cs = getProtocolAgentSubProtocol(&root, VESO_CS_PROTOCOL_ID);
    }
    ~Server()
    {
        // The agents go first because they were initialised with a pointer to the service.
        destroyVESOProtocolAgent(&root);
        deleteVESOCoreDataGeneralService(&service);
    }

    // Runs one of the message builders. The mode is passed in and out: with -1 the builder picks
    // one, 2 for a self-claim and 0 for a patient list, while a caller's 0 is kept. A mode-0
    // result is already in network order; a mode-2 result still needs reverseWords.
    bytes build(int (*builder)(veso_protocol_agent*, int*, void*, char*, int*), int* mode)
    {
        std::vector<char> buffer(VESO_PROTOCOL_MESSAGE_BUFFER, 0);
        // Capacity on the way in, message length on the way out.
        int size = (int)buffer.size();
        cdgs_advertise_context context{service.xbarId, service.coreServiceId, &service};
        const int length = builder(cs, mode, &context, buffer.data(), &size);
        // A failed build comes back as an empty vector, which no real message can be, since the
        // header alone is 12 bytes.
        if (length < 0)
            return {};
        EXPECT_EQ(size, length);
        return bytes(buffer.begin(), buffer.begin() + length);
    }

    // Hands a datagram to the root in a buffer of exactly its size, so that
    // a read past it is caught under AddressSanitizer; keeps what is left.
    int receive(const bytes& datagram, int mode, sockaddr_in* from = nullptr)
    {
        // A member and not a local, because message.buffer still points into it when the test
        // looks at the message after the call. The next receive frees it.
        held = std::make_unique<char[]>(datagram.size());
        std::memcpy(held.get(), datagram.data(), datagram.size());
        // Cleared so that nothing from an earlier datagram, such as a length or a peer, is taken
        // for a result of this one.
        message = {};
        message.peer = from;
        message.buffer = held.get();
        message.length = (int)datagram.size();
        return root.translate(&root, &message, mode);
    }
    std::unique_ptr<char[]> held;
    proto_msg_txrxarg message{};

    void addPatient(int id, const char* name)
    {
        cdgs_patlist_elem e{};
        // The key comes from the id and not from the service, so the id decides which server the
        // patient is filed under.
        e.key[0] = e.key[1] = serverOfVESOId(id);
        e.patientId = id;
        std::strcpy(e.name, name);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(addCoreServicePatientInfo(&service, &e), 0);
    }
};

// Reads a word in host order. The copy avoids a misaligned access, as the offsets lie in plain
// char buffers.
int32_t wordAt(const char* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

TEST(AnnouncementProtocol, ASelfClaimCrossesAsTheLayoutGivesAndDecodesBack)
{
    Server one(kOne, true), two(kTwo);
    ASSERT_EQ(setCDGSName(&one.service, "CoreSvc09"), 0);

    int mode = -1;
    const bytes built = one.build(m_g_cdgs_selfclaim, &mode);
    EXPECT_EQ(mode, 2);
    // 68 is the 12-byte header, 12 bytes of key and record count, two records of 16 bytes and the
    // name padded to 12.
    bytes expected = header(1, 68);
    be32(expected, kOne);
    be32(expected, kOne);
    be32(expected, 2);
    // Each record is the slot, its size in bytes, the address and the port; slot 0 is the
    // advertise daemon and slot 1 the info desk.
    for (uint32_t w : {0u, 16u, kGroup, 55590u, 1u, 16u, kOwn, 55570u})
        be32(expected, w);
    // The name is text but is reversed word by word with the rest: "Core" crosses as "eroC",
    // "Svc0" as "0cvS", and "9" with its three NULs as three NULs and "9".
    for (const char* group : {"eroC", "0cvS"})
        text(expected, group, 4);
    expected.insert(expected.end(), {0, 0, 0, '9'});
    const bytes network = reverseWords(built);
    EXPECT_EQ(network, expected);

    // The self-claim action takes the decoded body: the name's 12 bytes are left after the records.
    EXPECT_EQ(two.receive(reverseWords(network), 2), 12);
    EXPECT_EQ(two.message.length, 0);
    const cs_neighbor_key key = {kOne, kOne};
    cs_neighbor* neighbour = findCoreServiceNeighbor(&two.service, &key);
    ASSERT_NE(neighbour, nullptr);
    EXPECT_STREQ(neighbour->name, "CoreSvc09");
    // The same eight words as on the network, now expected in host order: the first four belong to
    // slot 0, the last four to slot 1.
    const int32_t records[] = {0, 16, (int32_t)kGroup, 55590, 1, 16, (int32_t)kOwn, 55570};
    for (int slot = 0; slot < 2; ++slot) {
        const char* stored = (const char*)neighbour->daemons.get(&neighbour->daemons, slot, nullptr);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(wordAt(stored + 4 * i), records[4 * slot + i]) << slot << " " << i;
    }
}

TEST(AnnouncementProtocol, TheNameIsPaddedWithNulToAMultipleOfFourOnly)
{
    struct Case {
        const char* name;
        int total;
        int nuls;
    };
    // Behind the body header, the record of the info desk.
    for (const Case& c : {Case{"Six456", 48, 2}, Case{"Eight678", 48, 0}, Case{"", 40, 0}}) {
        Server one(kOne);
        ASSERT_EQ(setCDGSName(&one.service, c.name), 0);
        int mode = -1;
        const bytes built = one.build(m_g_cdgs_selfclaim, &mode);
        ASSERT_EQ((int)built.size(), c.total) << c.name;
        // Offset 40 is the header (12), the key and count (12) and the one record (16). An
        // eight-character name leaves no NUL behind it, so a reader has to go by the length and
        // not look for a terminator.
        const std::string tail(built.begin() + 40, built.end());
        EXPECT_EQ(tail, std::string(c.name) + std::string(c.nuls, '\0')) << c.name;
    }
}

TEST(AnnouncementProtocol, TheHeaderIsTheSameOnTheNetworkInBothModes)
{
    Server one(kOne);
    int two = -1, zero = 0;
    const bytes inTwo = reverseWords(one.build(m_g_cdgs_selfclaim, &two));
    // No reverseWords here: passing mode 0 makes the builder write network order itself.
    const bytes inZero = one.build(m_g_cdgs_selfclaim, &zero);
    // The 20 is the padded name the service has when the test sets none; 24 covers the header, key
    // and count, and 16 the record of the info desk.
    const bytes head = header(1, 24 + 16 + 20);
    EXPECT_EQ(bytes(inTwo.begin(), inTwo.begin() + 12), head);
    EXPECT_EQ(bytes(inZero.begin(), inZero.begin() + 12), head);
}

TEST(AnnouncementProtocol, APatientListCrossesByteForByteAndFillsTheOtherServersRemoteList)
{
    Server one(kOne), two(kTwo);
    // Added in falling order on purpose: the message is expected to list them by rising id.
    one.addPatient(kOne | 2, "Ben");
    one.addPatient(kOne | 1, "Anna");
    int mode = -1;
    const bytes built = one.build(m_g_cdgs_patientlist, &mode);
    EXPECT_EQ(mode, 0);
    // Each patient takes 132 bytes, a 4-byte id and a 128-byte name, so two of them make 288 in
    // all.
    bytes expected = header(2, 24 + 2 * 132);
    be32(expected, kOne);
    be32(expected, kOne);
    be32(expected, 2);
    be32(expected, kOne | 1);
    text(expected, "Anna", 128);
    be32(expected, kOne | 2);
    text(expected, "Ben", 128);
    EXPECT_EQ(built, expected);

    EXPECT_EQ(two.receive(built, 0), 0);
    EXPECT_EQ(two.message.length, 0) << "no reply";
    const cdgs_patlist_elem* anna = getCoreServicePatientInfo(&two.service, kOne | 1);
    ASSERT_NE(anna, nullptr);
    EXPECT_STREQ(anna->name, "Anna");
    EXPECT_EQ(anna->key[0], kOne);
    EXPECT_STREQ(getCoreServicePatientInfo(&two.service, kOne | 2)->name, "Ben");

    // Its own announcement coming back is no error: the result is 0, not -1, and nothing is
    // stored.
    EXPECT_EQ(one.receive(built, 0), 0);
    EXPECT_EQ(one.service.remoteInfo.patients.size(&one.service.remoteInfo.patients), 0)
        << "a server ignores its own announcement";

    // A list replaces what the server announced before, so a count of 0 removes Anna and Ben at
    // the receiver.
    bytes empty = header(2, 24);
    be32(empty, kOne);
    be32(empty, kOne);
    be32(empty, 0);
    EXPECT_EQ(two.receive(empty, 0), 0);
    EXPECT_EQ(two.service.remoteInfo.patients.size(&two.service.remoteInfo.patients), 0);
}

TEST(AnnouncementProtocol, ASimulatorListCrossesByteForByteAndDecodesIntoEntries)
{
    Server one(kOne), two(kTwo);
    cdgs_simlist_elem s{};
    s.key[0] = s.key[1] = kOne;
    s.simulatorId = kOne | 3;
    std::strcpy(s.name, "SimOne");
    s.state = 0x11;
    s.attachedPatient = kOne | 1;
    // Set to something other than 0 so that the check at the end can tell a field that was not
    // sent from one that was.
    s.word = -1.0f;
    ASSERT_EQ(addCoreServiceSimulatorInfo(&one.service, &s), 0);
    int mode = -1;
    const bytes built = one.build(m_g_cdgs_simulatorlist, &mode);
    // An entry takes 140 bytes: the id, the state and the attached patient, 4 bytes each, and the
    // name of 128.
    bytes expected = header(5, 24 + 140);
    for (uint32_t w : {(uint32_t)kOne, (uint32_t)kOne, 1u, (uint32_t)(kOne | 3), 0x11u, (uint32_t)(kOne | 1)})
        be32(expected, w);
    text(expected, "SimOne", 128);
    EXPECT_EQ(built, expected);

    EXPECT_EQ(two.receive(built, 0), 0);
    const cdgs_simlist_elem* got = getCoreServiceSimulatorInfo(&two.service, kOne | 3);
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got->name, "SimOne");
    EXPECT_EQ(got->state, 0x11);
    EXPECT_EQ(got->attachedPatient, kOne | 1);
    EXPECT_EQ(got->word, 0.0f) << "never announced";
}

TEST(AnnouncementProtocol, AListLongerThanOneMessageIsNotBuilt)
{
    Server one(kOne);
    for (int i = 1; i <= 75; ++i)
        one.addPatient(kOne | i, "P");
    int mode = -1;
    // 75 patients make 24 + 9900 = 9924 bytes and still fit; the 76th would make 10056. The list
    // is then refused as a whole and not cut short.
    EXPECT_EQ(one.build(m_g_cdgs_patientlist, &mode).size(), 24u + 75 * 132);
    one.addPatient(kOne | 76, "P");
    EXPECT_TRUE(one.build(m_g_cdgs_patientlist, &mode).empty());
}

// A message with the given code and body words, followed by extra bytes.
bytes datagram(int code, std::vector<uint32_t> words, size_t extra)
{
    bytes body;
    for (uint32_t w : words)
        be32(body, w);
    // The extra zero bytes stand for names or for strays, and need not make whole words.
    body.resize(body.size() + extra, 0);
    // The total is taken from the real body, so the header agrees with the datagram and a refusal
    // comes from the rules for the body.
    bytes out = header(code, (uint32_t)(12 + body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

TEST(AnnouncementProtocol, DatagramsThatBreakALengthRuleAreDropped)
{
    struct Case {
        const char* what;
        bytes message;
    };
    const uint32_t one = kOne;
    // The first list has 8 + 3 = 11 body bytes. A count of 0x7FFFFFFF times 132 wraps to -132 in
    // 32 bits, and 0x10000000 records of 16 bytes wrap to 0, so a check on the wrapped product
    // could be fooled. The two daemon records need 12 + 32 = 44 bytes where 40 are sent.
    const Case cases[] = {
        {"list body shorter than 12", datagram(2, {one, one}, 3)},
        {"self-claim body shorter than 12", datagram(1, {one, one}, 0)},
        {"two patients announced, one sent", datagram(2, {one, one, 2, one | 1}, 128)},
        {"one patient and a stray byte", datagram(2, {one, one, 1, one | 1}, 129)},
        {"a count whose product overflows", datagram(2, {one, one, 0x7FFFFFFF, one | 1}, 128)},
        {"a negative count", datagram(2, {one, one, 0xFFFFFFFF}, 0)},
        {"a simulator list sized for patients", datagram(5, {one, one, 1, one | 1}, 128)},
        {"a profile list one byte short", datagram(3, {one, one, 1, one | 1}, 383)},
        {"a service list one byte long", datagram(6, {one, one, 1, one | 1, 0xFFFFFFFF}, 257)},
        {"a daemon record past the body", datagram(1, {one, one, 2, 0, 16, kGroup, 55590, 1}, 8)},
        {"a record count that wraps when multiplied", datagram(1, {one, one, 0x10000000, 0, 16, kGroup, 55590}, 0)},
        {"an unknown code", datagram(4, {one, one, 0}, 0)},
    };
    Server two(kTwo);
    for (const Case& c : cases) {
        EXPECT_EQ(two.receive(c.message, 0), -1) << c.what;
        // One receiver serves all the cases, so an entry stored by mistake would show in the cases
        // after it too.
        for (cs_info_list* list : {&two.service.remoteInfo.patients, &two.service.remoteInfo.simulators,
                                   &two.service.remoteInfo.profiles, &two.service.remoteInfo.services})
            EXPECT_EQ(list->size(list), 0) << c.what;
    }
    // The same lengths done right are taken.
    EXPECT_EQ(two.receive(datagram(2, {one, one, 1, one | 1}, 128), 0), 0);
    // The claim ends right behind its record, so 0 bytes are left for a name, where the named
    // claim in the first test left 12.
    EXPECT_EQ(two.receive(datagram(1, {one, one, 1, 0, 16, kGroup, 55590}, 0), 0), 0);
    const cs_neighbor_key key = {kOne, kOne};
    EXPECT_NE(findCoreServiceNeighbor(&two.service, &key), nullptr);
}

// Any host on the group can send refused announcements at will: the
// refusal says what was refused, from whom and why, at most once a second,
// the next record counting those left out. The refusals of the tests before
// may hold the second, so the first record is waited for.
TEST(AnnouncementProtocol, ARefusalSaysWhatFromWhomAndWhyAtMostOnceASecond)
{
    Server two(kTwo);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(0x7F000009);
    from.sin_port = htons(55590);
    // The length is right for a count of 0, and the low 16 bits of both ids are clear; it is the
    // sign bit that keeps 0x80000000 from being a server id.
    const bytes refused = datagram(2, {0x80000000u, 0x80000000u, 0}, 0);
    auto refuse = [&](int times) {
        return captureLog([&] {
                   for (int i = 0; i < times; i++)
                       EXPECT_EQ(two.receive(refused, 0, &from), -1);
               })
            .err;
    };
    // Sends one refused announcement about every 20 ms until a record appears, for at most three
    // seconds. Each silent try is a refusal too and adds to the number left out. If no record
    // comes, the text returned has no "refused" in it and the caller's check fails.
    auto awaitRecord = [&] {
        std::string err;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (countOf(err, "refused") == 0 && std::chrono::steady_clock::now() < until) {
            err = refuse(1);
            if (countOf(err, "refused") == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return err;
    };
    std::string err = awaitRecord();
    EXPECT_EQ(countOf(err, "Announcement (patient list) from 127.0.0.9:55590 refused: cross-bar id 0x80000000 and "
                           "core service id 0x80000000 are not both a server id"),
              1u)
        << err;
    EXPECT_EQ(countOf(err, "Invalid or null argument/variable"), 0u) << err;
    EXPECT_EQ(two.message.length, 0) << "no reply";

    // This has to follow the record directly, so that all 50 fall within its second.
    err = refuse(50);
    EXPECT_EQ(countOf(err, "refused"), 0u) << "within the second: " << err;
    err = awaitRecord();
    EXPECT_EQ(countOf(err, "refused"), 1u) << err;
    const size_t note = err.find(" similar records left out)");
    ASSERT_NE(note, std::string::npos) << err;
    // Takes the number between the bracket and the note: from "(53 similar records left out)" it
    // reads 53. The check is for at least 50 because the tries of awaitRecord are counted as well.
    const size_t open = err.rfind('(', note);
    EXPECT_GE(std::stoll(err.substr(open + 1, note - open - 1)), 50) << err;

    // A self-claim without a daemon record says so too.
    awaitRecord();
    const uint32_t one = kOne;
    std::string claim;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // The limit may swallow the first claims, so the claim is repeated until one is logged. Unlike
    // a list, where a count of 0 is valid, a self-claim with no record is refused.
    while (countOf(claim, "refused") == 0 && std::chrono::steady_clock::now() < until) {
        claim = captureLog([&] { EXPECT_EQ(two.receive(datagram(1, {one, one, 0}, 0), 0, &from), -1); }).err;
        if (countOf(claim, "refused") == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(countOf(claim, "Announcement (self-claim) from 127.0.0.9:55590 refused: it describes 0 daemons"), 1u)
        << claim;
    EXPECT_EQ(countOf(claim, "Invalid or null argument/variable"), 0u) << claim;
}

// A server's cross-bar id and core service id are its server id, 1 to
// 32767, shifted left by 16. An announcement of any kind naming another
// key is refused before its words are used: the list key's next server
// (core service id + 1) overflowed for 0x7FFFFFFF, at once for a list and
// at the neighbour's expiry for a self-claim.
TEST(AnnouncementProtocol, AnAnnouncementFromAKeyNoServerHasIsRefused)
{
    const uint32_t one = kOne;
    const struct {
        const char* what;
        uint32_t xbarId, coreServiceId;
    } keys[] = {
        {"core service id 0x7FFFFFFF", one, 0x7FFFFFFF},
        {"cross-bar id 0x7FFFFFFF", 0x7FFFFFFF, one},
        {"both 0x7FFFFFFF", 0x7FFFFFFF, 0x7FFFFFFF},
        {"core service id with low bits", one, one | 1},
        {"cross-bar id with low bits", one | 0x8000, one},
        {"core service id 0", one, 0},
        {"cross-bar id 0", 0, one},
        {"the largest negative", 0x80000000u, one},
    };
    // Each body has the length its kind calls for, so the key is the only thing left to refuse.
    const struct {
        const char* what;
        int code;
        std::vector<uint32_t> body; // behind the key
        size_t extra;
    } kinds[] = {
        {"self-claim", 1, {1, 0, 16, kGroup, 55590}, 8},
        {"patient list", 2, {1, 0x7FFF0001}, 128},
        {"profile list", 3, {1, 0x7FFF0001}, 384},
        {"simulator list", 5, {1, 0x7FFF0002, 0x11, 0x7FFF0001}, 128},
        {"service list", 6, {1, 3, 0xFFFFFFFF}, 256},
    };
    Server two(kTwo);
    for (const auto& k : keys) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(kind.what) + " from " + k.what);
            std::vector<uint32_t> words = {k.xbarId, k.coreServiceId};
            words.insert(words.end(), kind.body.begin(), kind.body.end());
            int rc = 0;
            CapturedLog log = captureLog([&] { rc = two.receive(datagram(kind.code, words, kind.extra), 0); });
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(two.message.length, 0) << "no reply";
            EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 0u) << "the refusal says why";
            // The casts keep the bit pattern, so 0x80000000 is looked up as the negative number it
            // would be stored as.
            const cs_neighbor_key key = {(int)k.xbarId, (int)k.coreServiceId};
            EXPECT_EQ(findCoreServiceNeighbor(&two.service, &key), nullptr);
            for (cs_info_list* list : {&two.service.remoteInfo.patients, &two.service.remoteInfo.simulators,
                                       &two.service.remoteInfo.profiles, &two.service.remoteInfo.services})
                EXPECT_EQ(list->size(list), 0);
        }
    }
    // The ageing that forgets neighbours finds none of them.
    for (int period = 0; period < CS_NEIGHBOR_TTL; ++period)
        EXPECT_EQ(processCDGSNeighborTTL(&two.service), 0);
    // The highest server id is a key like any other.
    const uint32_t last = 0x7FFF0000;
    // The list is taken although no self-claim from this server has come yet.
    EXPECT_EQ(two.receive(datagram(2, {last, last, 1, last | 1}, 128), 0), 0);
    EXPECT_EQ(two.service.remoteInfo.patients.size(&two.service.remoteInfo.patients), 1);
    // The claim makes the server a neighbour. With no further claim, the periods below use up its
    // time, and its patient list goes with it.
    EXPECT_EQ(two.receive(datagram(1, {last, last, 1, 0, 16, kGroup, 55590}, 0), 0), 0);
    for (int period = 0; period < CS_NEIGHBOR_TTL; ++period)
        EXPECT_EQ(processCDGSNeighborTTL(&two.service), 0);
    EXPECT_EQ(two.service.remoteInfo.patients.size(&two.service.remoteInfo.patients), 0)
        << "gone with its neighbour";
}

TEST(AnnouncementProtocol, CloudComputingCodesAreAcceptedAndIgnored)
{
    Server two(kTwo);
    // A bare header of 12 bytes is enough. Code 4, unknown among the announcements, is accepted
    // here, and 7 is the first one refused.
    for (int code = 1; code <= 6; ++code) {
        bytes m = header(code, 12, 1);
        EXPECT_EQ(two.receive(m, 0), 0) << code;
    }
    EXPECT_EQ(two.receive(header(7, 12, 1), 0), -1);
}

TEST(AnnouncementProtocol, CapsulatingWithoutAnAgentWritesTheHeaderInHostOrder)
{
    // The payload starts at the front of the buffer and is moved up by 12 bytes to make room for
    // the header, so the buffer has to hold both.
    char buffer[20] = {'a', 'b', 'c', 'd'};
    // The room available, and exactly what is needed: 12 bytes of header and 4 of payload.
    int size = 16;
    EXPECT_EQ(capsulateInCSAdvertiseProtocol(nullptr, 5, buffer, 4, &size, 0), 16);
    EXPECT_EQ(size, 16);
    EXPECT_EQ(buffer[0], 2);
    EXPECT_EQ(buffer[1], 2);
    EXPECT_EQ(wordAt(buffer + 4), 16);
    int16_t code;
    std::memcpy(&code, buffer + 10, 2);
    EXPECT_EQ(code, 5);
    EXPECT_EQ(std::memcmp(buffer + 12, "abcd", 4), 0);
    // One byte less than header and payload need, so the call has to fail.
    size = 15;
    EXPECT_EQ(capsulateInCSAdvertiseProtocol(nullptr, 5, buffer, 4, &size, 0), -1);
}

// A server on all interfaces (own address 0) still opens its desk on the
// information port.
TEST(AnnouncementProtocol, AnInfoDeskOnAllInterfacesKeepsItsPort)
{
    veso_core_general_service service{};
    cs_core_initarg arg{};
    arg.coreServiceId = kTwo;
    // Only the port is given; the address word stays 0, which stands for all interfaces.
    arg.words[CS_INITARG_DESK_PORT] = 55570;
    ASSERT_EQ(initVESOCoreDataGeneralService(&service, &arg), 0);
    EXPECT_EQ(getCDGSDaemonServicePath(&service, 1)->address, 0u);
    EXPECT_EQ(getCDGSDaemonServicePath(&service, 1)->port, 55570);
    deleteVESOCoreDataGeneralService(&service);
}

TEST(AnnouncementProtocol, TheDaemonDescriptionHasOneRecordPerConfiguredDaemon)
{
    Server bare(kOne);
    char buffer[40];
    int length = sizeof(buffer);
    EXPECT_EQ(getCoreServiceDaemonInfo(&bare.service, buffer, &length), 1) << "init always configures the info desk";
    EXPECT_EQ(length, 16);
    Server one(kOne, true);
    // A second configuration of the info desk is refused and logged, and must not overwrite the
    // first.
    CapturedLog log = captureLog([&] { EXPECT_EQ(setCDGSInfoDeskDaemonService(&one.service, 1, 2), -1); });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 1u);
    EXPECT_EQ(getCDGSDaemonServicePath(&one.service, 1)->address, kOwn) << "the first configuration stays";
    EXPECT_EQ(getCDGSDaemonServicePath(&one.service, 3), nullptr);

    // Set again because the call before left the 16 bytes it used in here, too few for two
    // records.
    length = sizeof(buffer);
    EXPECT_EQ(getCoreServiceDaemonInfo(&one.service, buffer, &length), 2);
    EXPECT_EQ(length, 32);
    EXPECT_EQ(describeCoreServiceDaemonInfo(buffer + 16, 16), 0);
    // The second record starts at 16 and its address is the third word, hence 24. The description
    // is in host order.
    EXPECT_EQ(wordAt(buffer + 24), (int32_t)kOwn);
    // Room for the first record but not for the second: the call fails and does not report one
    // daemon.
    length = 20;
    EXPECT_EQ(getCoreServiceDaemonInfo(&one.service, buffer, &length), -1);

    Server silent(kTwo);
    // A group of 0 is accepted, but the advertise daemon is left unconfigured, so its port reads 0
    // and not 55590.
    ASSERT_EQ(setCDGSAdvertiseDaemonService(&silent.service, 0, 55590, kOwn), 0);
    EXPECT_EQ(getCDGSDaemonServicePath(&silent.service, 0)->port, 0);
}

} // namespace
