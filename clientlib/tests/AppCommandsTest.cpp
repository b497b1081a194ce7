// The application protocol's outgoing side byte for byte at a scripted
// loopback server: every command with its refusals, the request senders
// with their splits and their behaviour without a scenario, the publish
// header of option 8, flow control, keep-alive every 3 seconds, and frames
// from several threads that never interleave.
#include "ClientTestSupport.h"

namespace {

using namespace clienttest;
using com_zir::AppClient;
using com_zir::AppProtocol;
using com_zir::CSClientProtocol;

// The simulation id of both the playing and the loaded scenario below; the expected bodies of
// commands such as stop, pause and speed begin with it.
constexpr uint32_t kSim = 77;
// What an events request is expected to carry in a filter word that its mode leaves unused.
constexpr uint32_t kNone = 0x7FFFFFFF;

// The four values in the order in which setScenario takes them, so a test can put the client into
// a scenario without any message from the server.
struct Scenario {
    uint32_t sce, sim, tag, mode;
};
const Scenario kNoScenario = {0, 0, 0, 0};
const Scenario kPlaying = {11, kSim, 5, AppClient::MODE_PLAYING};
const Scenario kLoaded = {3, kSim, 9, AppClient::MODE_LOADED};

// The whole frame of a data message as the client must write it.
Bytes dataFrame(uint8_t sub, uint16_t command, const Bytes& body)
{
    // The length word counts the 12 header bytes as well as the body. With a body of one word it
    // is 16, and the frame's first word, which also counts the 32 bytes in front, is 48.
    const uint32_t size = 12 + (uint32_t)body.size();
    const Bytes header = {1, sub, 0x7F, 0xFF, (uint8_t)(size >> 24), (uint8_t)(size >> 16), (uint8_t)(size >> 8),
                          (uint8_t)size, 0, 0x7F, (uint8_t)(command >> 8), (uint8_t)command};
    return words({32 + size, 32, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}) + header + body;
}

Bytes flowFrame(const Bytes& body)
{
    // A flow-control frame has no 12-byte application header: the body follows the 32 bytes
    // directly, so the usual five-word body makes a frame of 52 bytes. The third, fourth and last
    // header words also differ from those of a data frame.
    return words({32 + (uint32_t)body.size(), 32, 3, 2, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE}) + body;
}

Bytes whole(const Frame& f)
{
    return f.header + f.payload;
}

struct AppCommandsTest : ::testing::Test {
    // The peer is declared first, so it exists before the client and is destroyed after it.
    ScriptedPeer peer;
    TestApp client{CSClientProtocol::OPTION_QUIET};

    void SetUp() override
    {
        // The version request that follows the connect is read here, so the first frame a test
        // reads is one that the test itself caused.
        client.connectTo(peer);
        // Ready, the base protocol asks for the server's version.
        ASSERT_EQ(peer.next().command(), 0x51u);
    }
    void scenario(const Scenario& s) { client.setScenario(s.sce, s.sim, s.tag, s.mode); }
};

TEST_F(AppCommandsTest, EveryCommandByteForByteAndItsRefusals)
{
    // One row of the table: the scenario record set before the call, the call, the result it must
    // return and the frames that must reach the peer, in order.
    struct Case {
        const char* what;
        Scenario before;
        std::function<CSClient::Result(AppProtocol&)> call;
        CSClient::Result result;
        std::vector<Bytes> frames; // none: nothing is sent
    };
    // The rows pair each command with its refusals. Starting scenario 3 while it is already loaded
    // sends 0x03 with the record's simulation id, and with none loaded it sends 0x50 with both
    // arguments. A mode that plays at four times the speed needs two frames, the resume and then
    // the speed. The bookmark's text goes out as its length and its digits (305 gives 3, then
    // "305"), while a drug's name ends with a zero byte and has no length.
    const std::vector<Case> cases = {
        {"events, first filter", kNoScenario, [](AppProtocol& c) { return c.eventsSubscribe(256, 9); }, CSClient::SUCCESS,
         {dataFrame(1, 0x20, words({256, 9, kNone, kNone}))}},
        {"events, third filter", kNoScenario, [](AppProtocol& c) { return c.eventsSubscribe(2048, 9); },
         CSClient::SUCCESS, {dataFrame(1, 0x20, words({2048, kNone, kNone, 9}))}},
        {"events, mode 4", kNoScenario, [](AppProtocol& c) { return c.eventsSubscribe(4, 9); }, CSClient::SUCCESS,
         {dataFrame(1, 0x20, words({4, kNone, kNone, kNone}))}},
        {"events, another mode", kNoScenario, [](AppProtocol& c) { return c.eventsSubscribe(8, 9); },
         CSClient::SUCCESS, {dataFrame(1, 0x20, words({8}))}},
        {"refresh", kPlaying, [](AppProtocol& c) { return c.refreshActiveSces(); }, CSClient::SUCCESS,
         {dataFrame(1, 0x01, {})}},
        {"load", kNoScenario, [](AppProtocol& c) { return c.loadSce(3, 4); }, CSClient::SUCCESS,
         {dataFrame(2, 0x02, words({0, 3}))}},
        {"load while one runs", kPlaying, [](AppProtocol& c) { return c.loadSce(3, 4); }, CSClient::SCE_ACTIVE, {}},
        {"start, none loaded", kNoScenario, [](AppProtocol& c) { return c.startSce(3, 4); }, CSClient::SUCCESS,
         {dataFrame(2, 0x50, words({3, 4}))}},
        {"start while one runs", kPlaying, [](AppProtocol& c) { return c.startSce(3, 4); }, CSClient::SCE_ACTIVE, {}},
        {"start the loaded one", kLoaded, [](AppProtocol& c) { return c.startSce(3, 4); }, CSClient::SUCCESS,
         {dataFrame(2, 0x03, words({kSim}))}},
        {"start another than the loaded", kLoaded, [](AppProtocol& c) { return c.startSce(8, 4); },
         CSClient::SCE_ACTIVE, {}},
        {"start a loaded one without a simulation", {3, 0, 9, AppClient::MODE_LOADED},
         [](AppProtocol& c) { return c.startSce(3, 4); }, CSClient::FAILED, {}},
        {"start simulation 0", kNoScenario, [](AppProtocol& c) { return c.sendStartSce(0); }, CSClient::FAILED, {}},
        {"start simulation 5", kNoScenario, [](AppProtocol& c) { return c.sendStartSce(5); }, CSClient::SUCCESS,
         {dataFrame(2, 0x03, words({5}))}},
        {"stop, none", kNoScenario, [](AppProtocol& c) { return c.stopSce(); }, CSClient::NO_ACTIVE_SCE, {}},
        {"stop a loaded one", kLoaded, [](AppProtocol& c) { return c.stopSce(); }, CSClient::SUCCESS,
         {dataFrame(2, 0x0E, words({kSim}))}},
        {"pause a loaded one", kLoaded, [](AppProtocol& c) { return c.pauseSce(true); }, CSClient::NO_ACTIVE_SCE, {}},
        {"pause", kPlaying, [](AppProtocol& c) { return c.pauseSce(true); }, CSClient::SUCCESS,
         {dataFrame(2, 0x05, words({kSim, 1}))}},
        {"resume", kPlaying, [](AppProtocol& c) { return c.pauseSce(false); }, CSClient::SUCCESS,
         {dataFrame(2, 0x05, words({kSim, 0}))}},
        {"speed", kPlaying, [](AppProtocol& c) { return c.changeSpeedSce(2.0f); }, CSClient::SUCCESS,
         {dataFrame(2, 0x04, words({kSim}) + floatWord(2.0f))}},
        // Any other speed, as AppClient.h shows it built by hand.
        {"speed sent by hand", kPlaying,
         [](AppProtocol& c) {
             // The DATA type decides that sendMessage frames this as a data message; the 32 bytes
             // in front are not part of what is built here.
             com_zir::RawMessage m(com_zir::RawMessage::DATA);
             m.write(AppProtocol::sHeader, AppProtocol::APP_HEADER_SIZE);
             // The cast picks the overload that writes a single byte; a plain int would fit both
             // overloads equally and not compile. Offset 1 is the subprotocol and offset 11 the
             // low byte of the command. The length word at offset 4 is not written here, yet the
             // expected frame holds 12 + 8 = 20 there.
             m.writeAt(1, (unsigned char)2);
             m.writeAt(11, (unsigned char)0x04);
             m.write(c.getActiveSce().simId);
             // The f suffix matters, as a double would match several overloads equally. 2.5f is
             // appended as 40 20 00 00.
             m.write(2.5f);
             return c.sendMessage(m);
         },
         CSClient::SUCCESS, {dataFrame(2, 0x04, words({kSim}) + floatWord(2.5f))}},
        {"deliver, none", kNoScenario, [](AppProtocol& c) { return c.deliverBaby(); }, CSClient::NO_ACTIVE_SCE, {}},
        {"deliver", kPlaying, [](AppProtocol& c) { return c.deliverBaby(); }, CSClient::SUCCESS,
         {dataFrame(2, 0x30, words({kSim, 0, 0}))}},
        {"pause the delivery", kPlaying, [](AppProtocol& c) { return c.pauseDelivery(true); }, CSClient::SUCCESS,
         {dataFrame(2, 0x30, words({kSim, 1, 1}))}},
        {"postpartum", kPlaying, [](AppProtocol& c) { return c.transferToPostpartum(); }, CSClient::SUCCESS,
         {dataFrame(2, 0x30, words({kSim, 3, 0}))}},
        {"postpartum of a loaded one", kLoaded, [](AppProtocol& c) { return c.transferToPostpartum(); },
         CSClient::NO_ACTIVE_SCE, {}},
        {"drug", kPlaying, [](AppProtocol& c) { return c.administerDrug("ab", 2, 1.5f); }, CSClient::SUCCESS,
         {dataFrame(2, 0x13, words({kSim, 0, 2}) + floatWord(1.5f) + Bytes{'a', 'b', 0})}},
        {"reset a drug", kPlaying, [](AppProtocol& c) { return c.resetDrugConcentration("ab"); }, CSClient::SUCCESS,
         {dataFrame(2, 0x19, words({kSim, 0}) + Bytes{'a', 'b', 0})}},
        {"drug of a loaded one", kLoaded, [](AppProtocol& c) { return c.administerDrug("ab", 2, 1.5f); },
         CSClient::NO_ACTIVE_SCE, {}},
        {"bookmark 305", kPlaying, [](AppProtocol& c) { return c.bookmarkPatient(305); }, CSClient::SUCCESS,
         {dataFrame(2, 0x0F, words({kSim, 3}) + Bytes{'3', '0', '5'})}},
        {"bookmark a loaded one", kLoaded, [](AppProtocol& c) { return c.bookmarkPatient(7); }, CSClient::SUCCESS,
         {dataFrame(2, 0x0F, words({kSim, 1}) + Bytes{'7'})}},
        {"bookmark, none", kNoScenario, [](AppProtocol& c) { return c.bookmarkPatient(7); }, CSClient::NO_ACTIVE_SCE,
         {}},
        {"rewind a loaded one", kLoaded, [](AppProtocol& c) { return c.rewindPatient(4); }, CSClient::SUCCESS,
         {dataFrame(2, 0x10, words({kSim, 4}))}},
        {"save a loaded one", kLoaded, [](AppProtocol& c) { return c.savePatient(6); }, CSClient::SUCCESS,
         {dataFrame(2, 0x0A, words({kSim, 6}))}},
        {"version", kNoScenario, [](AppProtocol& c) { return c.requestSimulatorVersion(); }, CSClient::SUCCESS,
         {dataFrame(2, 0x51, words({0}))}},
        {"mode stopped", kPlaying, [](AppProtocol& c) { return c.setSimulationMode(0); }, CSClient::SUCCESS,
         {dataFrame(2, 0x0E, words({kSim}))}},
        {"mode loaded", kPlaying, [](AppProtocol& c) { return c.setSimulationMode(1); }, CSClient::FAILED, {}},
        {"mode paused", kPlaying, [](AppProtocol& c) { return c.setSimulationMode(2); }, CSClient::SUCCESS,
         {dataFrame(2, 0x05, words({kSim, 1}))}},
        {"mode playing at 4 times", kPlaying, [](AppProtocol& c) { return c.setSimulationMode(4); },
         CSClient::SUCCESS,
         {dataFrame(2, 0x05, words({kSim, 0})), dataFrame(2, 0x04, words({kSim}) + floatWord(4.0f))}},
        {"mode playing at 8 times of a loaded one", kLoaded, [](AppProtocol& c) { return c.setSimulationMode(5); },
         CSClient::NO_ACTIVE_SCE, {}},
        {"mode 9", kPlaying, [](AppProtocol& c) { return c.setSimulationMode(9); }, CSClient::FAILED, {}},
        {"flow request", kNoScenario, [](AppProtocol& c) { return c.sendFlowControlMessage(AppProtocol::FC_REQUEST); },
         CSClient::SUCCESS, {flowFrame(words({0}) + words({0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 3}))}},
        {"flow removal", kNoScenario, [](AppProtocol& c) { return c.sendFlowControlMessage(AppProtocol::FC_REMOVAL); },
         CSClient::SUCCESS, {flowFrame(words({2, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}))}},
        {"alive", kNoScenario, [](AppProtocol& c) { return c.sendKeepAlive(); }, CSClient::SUCCESS,
         {flowFrame(words({3, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}))}},
        {"a confirm is never sent", kNoScenario,
         [](AppProtocol& c) { return c.sendFlowControlMessage(AppProtocol::FC_CONFIRM); }, CSClient::INVALID_ARGUMENT,
         {}},
    };
    for (const Case& c : cases) {
        // The record is set again for each row, so a row does not depend on what the one before
        // did to it, as the refresh does.
        scenario(c.before);
        EXPECT_EQ(c.call(client), c.result) << c.what;
        // The comparison covers the whole frame, the 32 bytes in front included, and a row with
        // two frames also fixes their order.
        for (const Bytes& expected : c.frames)
            EXPECT_EQ(whole(peer.next()), expected) << c.what;
        // For a refused call this is the real check: the result alone would not show that a frame
        // had gone out all the same. It also keeps a surplus frame from being taken for the next
        // row's.
        EXPECT_TRUE(peer.silent(0.05)) << c.what << ": sent more than expected";
    }
    // The refresh cleared the record.
    scenario(kPlaying);
    // The table looks at results and frames and then overwrites the record, so what the refresh
    // does to the record needs this separate check.
    client.refreshActiveSces();
    EXPECT_EQ(client.getActiveSce().simId, 0u);
}

std::vector<CSClient::InputDef> inputs(size_t count)
{
    std::vector<CSClient::InputDef> defs;
    // Counting from 1000 gives each id six characters, here in1000 to in1299, and makes the order
    // of the texts the same as the order of the numbers. The test below relies on the fixed length
    // when it cuts an id out of a frame.
    for (size_t i = 0; i < count; i++)
        defs.push_back({"in" + std::to_string(1000 + i), CSClient::TYPE_FLOAT, 1});
    return defs;
}

TEST_F(AppCommandsTest, LongSubscriptionsGoOutInHalvesOfAtMost120)
{
    scenario(kPlaying);
    // In one request, 300 entries of 40 bytes would need a frame of 32 + 12 + 8 + 12000 = 12052
    // bytes, more than MAX_FRAME_SIZE allows.
    const std::vector<CSClient::InputDef> many = inputs(300);
    ASSERT_EQ(client.registerInputParameters(many.data(), many.size()), CSClient::SUCCESS);
    // Index of the definition that the next frame must start with; it shows that the parts arrive
    // in order, without a gap or a repeat.
    size_t first = 0;
    // A list over 120 is halved until each part fits: 300 gives 150 and 150, still too long, and
    // these give four parts of 75. Filling parts up to the limit would give 120, 120 and 60
    // instead.
    for (int i = 0; i < 4; i++) {
        const Frame f = peer.nextCommand();
        ASSERT_EQ(f.command(), 0x06u);
        ASSERT_EQ(wordAt(f.body(), 4), 75u);
        // The first 8 bytes stand before the entries, and the count just checked is the second
        // word of them. 75 entries of 40 bytes make a body of 3008.
        ASSERT_EQ(f.body().size(), 8 + 75 * 40u);
        // The entries in order, each period, 0 and the id in 32 bytes.
        const std::string id((const char*)f.body().data() + 16, 6);
        EXPECT_EQ(id, many[first].id);
        first += 75;
    }
    EXPECT_TRUE(peer.silent(0.05));

    std::vector<CSClient::OutputDef> outs;
    // With 121 entries the list is just one over the limit, the smallest that must be split.
    for (int i = 0; i < 121; i++)
        outs.push_back({"out" + std::to_string(1000 + i), CSClient::TYPE_FLOAT});
    ASSERT_EQ(client.registerOutputParameters(outs.data(), outs.size()), CSClient::SUCCESS);
    // Halving an odd count puts the smaller part first: 121 / 2 is 60, which leaves 61. An output
    // entry takes 36 bytes, so the bodies are 2168 and 2204 bytes long.
    for (uint32_t count : {60u, 61u}) {
        const Frame f = peer.nextCommand();
        EXPECT_EQ(f.command(), 0x07u);
        EXPECT_EQ(wordAt(f.body(), 4), count);
        EXPECT_EQ(wordAt(f.body(), 8), 1200u);
        EXPECT_EQ(f.body().size(), 8 + count * 36u);
    }
    EXPECT_TRUE(peer.silent(0.05));
}

TEST_F(AppCommandsTest, WithoutAScenarioTheSendersSendNothing)
{
    const CSClient::InputDef in = {"hr", CSClient::TYPE_FLOAT, 3};
    const CSClient::OutputDef out = {"o", CSClient::TYPE_FLOAT};
    // Registering succeeds although no request can go out: the entry is kept in the table, and the
    // lack of a scenario is not reported as an error.
    EXPECT_EQ(client.registerInputParameters(&in, 1), CSClient::SUCCESS);
    EXPECT_EQ(client.registerOutputParameters(&out, 1), CSClient::SUCCESS);
    // Both entries are confirmed by hand, so the refusals below come from the missing scenario and
    // not from a missing confirmation.
    client.confirmInput("hr", 4);
    client.confirmOutput("o", 5);
    CSClient::Parameter p;
    p.id = "o";
    p.type = CSClient::TYPE_FLOAT;
    p.value.f = 1.0f;
    EXPECT_EQ(client.publishParameters(&p, 1, 0), CSClient::NO_ACTIVE_SCE);
    EXPECT_EQ(client.publishSignalParameter(p, 100), CSClient::NO_ACTIVE_SCE);
    // An empty list is a success even without a scenario, as there is nothing to ask for.
    com_zir::CSClientProtocol::InputEntries none;
    EXPECT_EQ(client.sendInputUnsubscriptionRequest(none), CSClient::SUCCESS);
    EXPECT_EQ(client.unregisterInputParameters({"hr"}), CSClient::SUCCESS); // its request gave 4
    EXPECT_EQ(client.unregisterOutputParameters({"o"}), CSClient::SUCCESS);
    // One check at the end covers every call above, since the fixture has already read the only
    // earlier frame.
    EXPECT_TRUE(peer.silent());
    // Both counts are unsigned, so a sum of 0 means that each is 0: the entries are gone although
    // no request told the server.
    EXPECT_EQ(client.getNumberOfInputParameters(false) + client.getNumberOfOutputParameters(false), 0u);
}

TEST_F(AppCommandsTest, PublicationsAndSignalsWriteIntegersAsFloats)
{
    scenario(kPlaying);
    const CSClient::OutputDef outs[] = {{"f", CSClient::TYPE_FLOAT}, {"n", CSClient::TYPE_INTEGER}};
    ASSERT_EQ(client.registerOutputParameters(outs, 2), CSClient::SUCCESS);
    // Reads the subscription request of the two outputs, so that the next frame is the signal.
    peer.nextCommand();
    CSClient::Parameter signal;
    signal.id = "n";
    signal.type = CSClient::TYPE_INTEGER;
    signal.value.i = 3;
    // The capture spans both refusals, so the comparison below fixes the text of the two lines,
    // their order and that nothing else is printed.
    testing::internal::CaptureStderr();
    // The output is registered but not yet confirmed, so it has no number to send it under. That
    // is a different result from the one for an id that was never registered.
    EXPECT_EQ(client.publishSignalParameter(signal, 250), CSClient::FAILED);
    CSClient::Parameter unknown = signal;
    unknown.id = "x";
    EXPECT_EQ(client.publishSignalParameter(unknown, 250), CSClient::INVALID_ARGUMENT);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "No subscription for: n\nUnknown parameter: x\n");
    client.confirmOutput("f", 8);
    client.confirmOutput("n", 9);
    // The same call now succeeds. The frame names the output by its confirmed number 9, not by its
    // id, and the integer 3 goes out as the float 3.0, bytes 40 40 00 00, before the 250 of the
    // call.
    EXPECT_EQ(client.publishSignalParameter(signal, 250), CSClient::SUCCESS);
    EXPECT_EQ(whole(peer.nextCommand()), dataFrame(2, 0x12, words({kSim, 0, 1, 9}) + floatWord(3.0f) + words({250})));

    CSClient::Parameter values[2];
    values[0].id = "f";
    values[0].type = CSClient::TYPE_FLOAT;
    values[0].value.f = 0.25f;
    values[1].id = "n";
    values[1].type = CSClient::TYPE_INTEGER;
    values[1].value.i = -12;
    // The third word of the body is the number of values, and pairs of confirmed number and value
    // follow in the order of the array. The integer -12 is sent as the float -12.0, bytes C1 40 00
    // 00.
    EXPECT_EQ(client.publishParameters(values, 2, AppProtocol::PUBLISH_OVERRIDE), CSClient::SUCCESS);
    EXPECT_EQ(whole(peer.nextCommand()),
              dataFrame(2, 0x08, words({kSim, 2, 2, 8}) + floatWord(0.25f) + words({9}) + floatWord(-12.0f)));
}

TEST(AppNoLogTest, OptionEightPublishesWithTheNoLoggingUpdate)
{
    ScriptedPeer peer;
    // The options are fixed when the client is constructed, so this test cannot use the fixture's
    // client and repeats its connection steps.
    TestApp client(CSClientProtocol::OPTION_QUIET | CSClientProtocol::OPTION_NO_LOG_UPDATE);
    // The scenario is set before the connection opens, and the publication below still carries its
    // simulation id, so connecting must leave the record alone.
    client.setScenario(1, kSim, 0, AppClient::MODE_PLAYING);
    client.connectTo(peer);
    // Ready, the base protocol asks for the server's version.
    ASSERT_EQ(peer.next().command(), 0x51u);
    const CSClient::OutputDef out = {"f", CSClient::TYPE_FLOAT};
    ASSERT_EQ(client.registerOutputParameters(&out, 1), CSClient::SUCCESS);
    peer.nextCommand();
    client.confirmOutput("f", 8);
    CSClient::Parameter p;
    p.id = "f";
    p.type = CSClient::TYPE_FLOAT;
    p.value.f = 1.0f;
    EXPECT_EQ(client.publishParameters(&p, 1, AppProtocol::PUBLISH_DELTA), CSClient::SUCCESS);
    // The option changes the command from 0x08 to 0x38 and the second word of the body; the count
    // and the pair of number and value keep their places.
    EXPECT_EQ(whole(peer.nextCommand()), dataFrame(2, 0x38, words({kSim, 0x10000, 1, 8}) + floatWord(1.0f)));
}

TEST(AppClosedTest, AModeChangeWhoseFirstHalfIsRefusedSendsNoSpeed)
{
    TestApp client;
    // With a playing scenario in the record, the refusal below can only come from the missing
    // connection, as this client never opens one.
    client.setScenario(1, kSim, 0, AppClient::MODE_PLAYING);
    // When connected this mode takes two steps, the resume and then the speed; the result of the
    // first is what the caller gets back.
    EXPECT_EQ(client.setSimulationMode(AppClient::MODE_PLAYING_4X), CSClient::NOT_CONNECTED);
    // The requests of the parameter tables count as accepted meanwhile.
    const CSClient::InputDef in = {"hr", CSClient::TYPE_FLOAT, 1};
    EXPECT_EQ(client.registerInputParameters(&in, 1), CSClient::SUCCESS);
}

TEST_F(AppCommandsTest, KeepAliveSendsEveryThreeSecondsAndStopsAtOnce)
{
    EXPECT_EQ(client.startKeepAlive(), CSClient::SUCCESS);
    // A second start is refused while the first is still running, so there is never more than one
    // sender for the intervals measured below.
    EXPECT_EQ(client.startKeepAlive(), CSClient::CONNECTION_FAILED);
    std::vector<double> at;
    const Clock::time_point began = Clock::now();
    // Frames are due at about 0, 3 and 6 seconds. The limit of 10 ends the loop when they come too
    // slowly, and the count after it then fails.
    while (at.size() < 3 && secondsSince(began) < 10) {
        const Frame f = peer.next(10);
        ASSERT_TRUE(f.valid());
        ASSERT_EQ(f.type(), 3u);
        EXPECT_EQ(wordAt(f.payload, 0), 3u);
        at.push_back(secondsSince(began));
    }
    ASSERT_EQ(at.size(), 3u);
    // The first frame goes out at the start and not after a first interval.
    EXPECT_LT(at[0], 0.5);
    // Gaps between neighbours are compared, not times since the start, so a small delay in one
    // round does not add up over the later ones.
    for (size_t i = 1; i < at.size(); i++) {
        EXPECT_NEAR(at[i] - at[i - 1], 3.0, 0.5);
    }
    const Clock::time_point stopping = Clock::now();
    EXPECT_EQ(client.stopKeepAlive(), CSClient::SUCCESS);
    // The stop comes shortly after a frame, with nearly a whole interval still to run, so a sender
    // that slept it out would take almost 3 seconds.
    EXPECT_LT(secondsSince(stopping), 0.5);
    // The wait must be longer than the interval of 3 seconds, or a sender that was still running
    // could pass unnoticed.
    EXPECT_TRUE(peer.silent(3.5));
    // A stopped sender can be started again. It is left running, so the client is also destroyed
    // while its keep-alive is active.
    EXPECT_EQ(client.startKeepAlive(), CSClient::SUCCESS);
}

TEST_F(AppCommandsTest, FramesOfSeveralThreadsNeverInterleave)
{
    scenario(kPlaying);
    const CSClient::OutputDef out = {"f", CSClient::TYPE_FLOAT};
    ASSERT_EQ(client.registerOutputParameters(&out, 1), CSClient::SUCCESS);
    peer.nextCommand();
    client.confirmOutput("f", 8);
    // The keep-alive sender is a further writer beside the three threads started below.
    ASSERT_EQ(client.startKeepAlive(), CSClient::SUCCESS);
    constexpr int kRounds = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; t++) {
        // The thread number is captured by value, because the loop changes t while the threads
        // run; the rest is shared by reference.
        threads.emplace_back([&, t] {
            // Results are not looked at here: a call that failed would show as a frame missing
            // from the counts.
            for (int i = 0; i < kRounds; i++) {
                CSClient::Parameter p;
                p.id = "f";
                p.type = CSClient::TYPE_FLOAT;
                p.value.f = (float)i;
                if (t == 0)
                    client.publishParameters(&p, 1, 0);
                else if (t == 1)
                    client.administerDrug(std::string(200, 'd'), 1, 1.0f);
                else
                    client.sendKeepAlive();
            }
        });
    }
    int publications = 0, drugs = 0, alive = 0;
    // The threads send 3 * 300 = 900 frames, and the keep-alive sender adds its first one at the
    // start, which makes 901.
    while (publications + drugs + alive < 3 * kRounds + 1) {
        const Frame f = peer.next();
        ASSERT_TRUE(f.valid());
        // The second word is the fixed header length. Had the bytes of two frames mixed, the
        // reader would lose its place, and this word or one of the comparisons below would no
        // longer match.
        ASSERT_EQ(wordAt(f.header, 4), 32u);
        if (f.type() == 3) {
            ASSERT_EQ(whole(f), flowFrame(words({3, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF})));
            alive++;
        } else if (f.command() == 0x08) {
            // The value differs from round to round, so only the length is compared: simulation
            // id, mode, count, number and value are five words.
            ASSERT_EQ(f.body().size(), 20u);
            publications++;
        } else {
            ASSERT_EQ(whole(f), dataFrame(2, 0x13, words({kSim, 0, 1}) + floatWord(1.0f) + text(std::string(200, 'd')) +
                                                       Bytes{0}));
            drugs++;
        }
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(publications, kRounds);
    EXPECT_EQ(drugs, kRounds);
    EXPECT_GE(alive, kRounds + 1);
    client.stopKeepAlive();
}

} // namespace
