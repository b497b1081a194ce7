// The simulation events: every builder's event decoded back in every mode,
// with and without an agent; the generic builder under each of its codes
// and refused under a code the table lacks; payloads of the other size
// refused; and the CPR report's floats bit for bit.
#include "CaptureLog.h"
#include "SimTestSupport.h"
#include "VESOSimEventMessages.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using EventBuilder = int (*)(veso_protocol_agent*, int*, const sim_evt_arg*, char*, int*);

// One event with a builder of its own. The size is that of the payload without the header: 8 bytes
// for source and patient, then the data words, so 12 means one data word and 16 means two.
struct Event {
    const char* what;
    EventBuilder build;
    int16_t code;
    int size;
};

// These codes and the generic ones below do not overlap, and together they run from 0x01 to 0x1E
// without a gap. A new event belongs in just one of the two tables.
const Event kEvents[] = {
    {"pacing", m_g_evt_pacing, 0x01, 16},
    {"defibrillation", m_g_evt_defib, 0x02, 12},
    {"chest compression", m_g_evt_chestcomp, 0x03, 12},
    {"SpO2 probe", m_g_evt_spo2probe, 0x04, 12},
    {"needle decompression", m_g_evt_needledecomp, 0x05, 12},
    {"chest tube", m_g_evt_chesttube, 0x06, 16},
    {"haemorrhage control", m_g_evt_hemctrl, 0x07, 16},
    {"cuff pressure", m_g_evt_cuffpress, 0x08, 16},
    {"pulse detection", m_g_evt_pulsedetect, 0x09, 16},
    {"connect", m_g_evt_connect, 0x0A, 12},
    {"defibrillator calibration", m_g_evt_defibcalib, 0x0B, 12},
    {"ventilation", m_g_evt_ventilation, 0x0C, 12},
    {"intubation", m_g_evt_intubation, 0x0D, 12},
    {"shutting down", m_g_evt_shuttingdown, 0x1B, 12},
    {"CPR report", m_g_evt_cprreport, 0x1D, 148},
};

const int16_t kGenericCodes[] = {0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15,
                                 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1C, 0x1E};

// Data words that differ in every byte: a float, an integer, then more.
std::vector<int32_t> dataWords(int count)
{
    // Even places hold the bits of negative floats, starting at -1.0, and odd places hold
    // integers, starting at 0x01010802. For the longest event, 35 words, the last integer is
    // 0x21212822, well inside 32 bits; from index 129 on the multiplication would overflow.
    std::vector<int32_t> words;
    for (int i = 0; i < count; i++)
        words.push_back(i % 2 == 0 ? std::bit_cast<int32_t>(-1.0f - 0.25f * (float)i) : 0x0701 + i * 0x01010101);
    return words;
}

Bytes eventPayload(int32_t source, int32_t patient, const std::vector<int32_t>& words)
{
    // Source and patient take the first 8 bytes, so the data starts at offset 8, as the CPR test
    // relies on.
    Payload p;
    p.word(source).word(patient);
    for (int32_t w : words)
        p.word(w);
    return p.bytes;
}

// Builds through build, then dispatches at root in the mode used.
void expectRoundTrip(const std::function<int(veso_protocol_agent*, int*, char*, int*)>& build, veso_protocol_agent* agent,
                     veso_protocol_agent* root, int asked, const Bytes& payload)
{
    std::vector<char> buffer(VESO_PROTOCOL_MESSAGE_BUFFER);
    int mode = asked;
    int size = (int)buffer.size();
    const int total = VESO_SIM_HEADER_SIZE + (int)payload.size();
    // A failed ASSERT leaves only this helper. The calling test carries on with its next mode or
    // event.
    ASSERT_EQ(build(agent, &mode, buffer.data(), &size), total);
    EXPECT_EQ(size, total);
    EXPECT_EQ(mode, asked == -1 ? 0 : asked);
    Arrival got = receive(root, buffer.data(), total, mode);
    // Event decoders return 0 on success where several data decoders return the length, so only
    // the comparison after this shows that the payload arrived whole.
    EXPECT_EQ(got.result, 0);
    EXPECT_EQ(got.left, payload);
}

TEST(SimEventMessages, EveryEventDecodesToWhatWasBuiltInEveryModeWithAndWithoutAnAgent)
{
    SimBoardTree board;
    SimHostTree host;
    for (const Event& e : kEvents) {
        // The number of data words follows from the size: 1 for 12 bytes, 2 for 16 and 35 for 148.
        // The argument below only points at them, so words must live through every build in this
        // pass.
        const std::vector<int32_t> words = dataWords((e.size - 8) / 4);
        const sim_evt_arg arg = {0x00020003, 0x00010001, words.data()};
        const Bytes payload = eventPayload(arg.sourceReference, arg.patientId, words);
        auto build = [&](veso_protocol_agent* a, int* m, char* b, int* s) { return e.build(a, m, &arg, b, s); };
        for (int asked : {-1, 0, 1, 2, 3, 4}) {
            SCOPED_TRACE(std::string(e.what) + " in mode " + std::to_string(asked));
            expectRoundTrip(build, &board.root, &board.root, asked, payload);
        }
        SCOPED_TRACE(std::string(e.what) + " without an agent");
        expectRoundTrip(build, nullptr, &host.root, -1, payload);

        // Room for the payload and the header exactly, and one byte less.
        std::vector<char> exact(e.size + VESO_SIM_HEADER_SIZE);
        int mode = 0;
        int room = (int)exact.size();
        EXPECT_EQ(e.build(nullptr, &mode, &arg, exact.data(), &room), e.size + 12);
        // The event code is expected in the machine's own byte order even in mode 0, which swaps
        // the payload's words. On a little-endian machine the CPR report's 0x1D therefore appears
        // as 1D 00.
        EXPECT_EQ(Bytes(exact.begin() + 8, exact.begin() + 12), Payload().raw("\x00\x7F", 2).raw(&e.code, 2).bytes);
        room = (int)exact.size() - 1;
        EXPECT_EQ(e.build(nullptr, &mode, &arg, exact.data(), &room), -1);
        // Here not even the payload would fit, whereas the check before it was short by one byte
        // of the whole message.
        room = e.size - 1;
        EXPECT_EQ(e.build(&board.root, &mode, &arg, exact.data(), &room), -1);
    }
}

TEST(SimEventMessages, TheGenericBuilderSendsEveryCodeOfTheTableAndNoOther)
{
    SimBoardTree tree;
    // Two data words make the 16-byte payload that the generic codes carry.
    const std::vector<int32_t> words = {1, -1};
    const sim_evt_arg arg = {0x7FFFFFFF, 0x7FFFFFFF, words.data()};
    const Bytes payload = eventPayload(arg.sourceReference, arg.patientId, words);
    for (int16_t code : kGenericCodes) {
        SCOPED_TRACE(code);
        auto build = [&](veso_protocol_agent* a, int* m, char* b, int* s) {
            return m_g_evt_genericsimulatorevent(a, m, &arg, b, s, (VESOSimulationEventCommand)code);
        };
        expectRoundTrip(build, &tree.root, &tree.root, 0, payload);
    }

    char buffer[64];
    int size = sizeof(buffer);
    int mode = 0;
    CapturedLog log = captureLog([&] {
        // 0x1F is the first code past the highest one in the two tables. It is refused without a
        // log entry, unlike a missing argument.
        EXPECT_EQ(m_g_evt_genericsimulatorevent(&tree.root, &mode, &arg, buffer, &size, (VESOSimulationEventCommand)0x1F),
                  -1);
    });
    EXPECT_EQ(log.err, "");
    // A generic event under a 12-byte code is sent, and refused by that
    // code's decoder.
    size = sizeof(buffer);
    // The builder checks that the code is known, not that the payload suits it: 12 + 16 = 28 bytes
    // go out, while the defibrillation decoder accepts a 12-byte payload only.
    ASSERT_EQ(m_g_evt_genericsimulatorevent(&tree.root, &mode, &arg, buffer, &size, VESO_SIM_EVT_DEFIB), 28);
    EXPECT_EQ(receive(&tree.root, buffer, size, mode).result, -1);
}

TEST(SimEventMessages, APayloadOfTheOtherSizeIsRefused)
{
    SimBoardTree tree;
    const Bytes twelve = Payload().word(1).word(2).word(3).bytes;
    const Bytes sixteen = Payload().word(1).word(2).word(3).word(4).bytes;
    for (const Event& e : kEvents) {
        SCOPED_TRACE(e.what);
        for (const Bytes* wrong : {&twelve, &sixteen}) {
            // An event's own size is passed over, so most events meet one wrong size. The CPR
            // report, at 148 bytes, must refuse both.
            if ((int)wrong->size() == e.size)
                continue;
            std::vector<char> m = simMessage(&tree.root, VESO_SIM_SUBPROTOCOL_EVENT, e.code, *wrong,
                                             (int)wrong->size(), 0);
            EXPECT_EQ(receive(&tree.root, m.data(), (int)m.size(), 0).result, -1);
        }
    }
    // 0x12 is one of the generic codes, whose payload is 16 bytes, so 12 are too few.
    std::vector<char> m = simMessage(&tree.root, VESO_SIM_SUBPROTOCOL_EVENT, 0x12, twelve, 12, 0);
    EXPECT_EQ(receive(&tree.root, m.data(), (int)m.size(), 0).result, -1);
}

TEST(SimEventMessages, TheCprReportsFloatsComeOutBitExactAndMode2LeavesWordsInPlace)
{
    float entry[VESO_SIM_CPR_REPORT_ENTRY_WORDS];
    for (int i = 0; i < VESO_SIM_CPR_REPORT_ENTRY_WORDS; i++)
        entry[i] = (float)i * 1.1f - 7.3f;
    // Negative zero compares equal to zero and differs only in its sign bit, which is why the
    // checks below use memcmp and not a comparison of floats.
    entry[3] = -0.0f;
    const sim_evt_arg arg = {12, 0x00010001, entry};
    SimBoardTree tree;
    // The buffer holds exactly the 148 bytes of payload and 12 of header, leaving nothing to
    // spare.
    char buffer[VESO_SIM_EVENT_CPRREPORT_SIZE + VESO_SIM_HEADER_SIZE];
    int size = sizeof(buffer);
    int mode = 0;
    ASSERT_EQ(m_g_evt_cprreport(&tree.root, &mode, &arg, buffer, &size), 160);
    Arrival got = receive(&tree.root, buffer, size, mode);
    ASSERT_EQ(got.result, 0);
    ASSERT_EQ(got.left.size(), 148u);
    EXPECT_EQ(std::memcmp(got.left.data() + 8, entry, sizeof(entry)), 0);

    // Mode 2 swaps no 32-bit word: the payload lies on the wire as in
    // memory.
    size = sizeof(buffer);
    mode = 2;
    ASSERT_EQ(m_g_evt_cprreport(&tree.root, &mode, &arg, buffer, &size), 160);
    // The entry follows the header and the source and patient words, at 12 + 8 = 20. This must be
    // checked before receive is handed the buffer.
    EXPECT_EQ(std::memcmp(buffer + 12 + 8, entry, sizeof(entry)), 0);
    got = receive(&tree.root, buffer, size, mode);
    EXPECT_EQ(got.result, 0);
    EXPECT_EQ(std::memcmp(got.left.data() + 8, entry, sizeof(entry)), 0);
}

TEST(SimEventMessages, BuildersAndDecodersRefuseMissingArguments)
{
    char buffer[64];
    int size = sizeof(buffer);
    int mode = -1;
    const sim_evt_arg noData = {1, 2, nullptr};
    // One word is all the data a connect event has, so in those calls the only thing wrong is the
    // null that each one passes.
    const int32_t word = 1;
    const sim_evt_arg arg = {1, 2, &word};
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(m_g_evt_defib(nullptr, &mode, &noData, buffer, &size), -1);
        EXPECT_EQ(m_g_evt_defib(nullptr, &mode, nullptr, buffer, &size), -1);
        EXPECT_EQ(m_g_evt_connect(nullptr, &mode, &arg, nullptr, &size), -1);
        EXPECT_EQ(m_g_evt_connect(nullptr, &mode, &arg, buffer, nullptr), -1);
        EXPECT_EQ(m_g_evt_connect(nullptr, nullptr, &arg, buffer, &size), -1);
        proto_msg_txrxarg none = {};
        EXPECT_EQ(m_r_evt_connect(nullptr, &none, 0), -1);
        EXPECT_EQ(m_r_evt_cprreport(veso_sim_event_cmd, nullptr, 0), -1);
    });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 7u);
    // The refusals come before the mode is settled, so the -1 is not replaced by 0.
    EXPECT_EQ(mode, -1);
}

} // namespace
