// The parameter tables: what registration refuses and says, publication
// that stores nothing unless every parameter is known, unregistration of
// unconfirmed and unknown ids, re-registration after a new connection or a
// new scenario, reading published values back, and the base protocol's
// re-registration on ready and forgetting on closed.
#include "ClientTestSupport.h"

namespace {

using namespace clienttest;
using com_zir::CSClientProtocol;
using com_zir::RawMessage;

// Ids on either side of the length limit: 31 characters are accepted and 32 refused. The
// registration body gives each id a field of 32 bytes, so an accepted id leaves at least one zero
// byte after it.
const std::string k31(31, 'p');
const std::string k32(32, 'p');

// The defaults let a test name only the id when type and rate don't matter to it.
CSClient::InputDef input(const std::string& id, int32_t type = CSClient::TYPE_FLOAT, int32_t rate = 1)
{
    return {id, type, rate};
}

// Sets the float member of the value to match the type; the override mark stays as the default
// constructor leaves it.
CSClient::Parameter floatParameter(const std::string& id, float value)
{
    CSClient::Parameter p;
    p.id = id;
    p.type = CSClient::TYPE_FLOAT;
    p.value.f = value;
    return p;
}

// No client here is connected, so a success means only that the definition entered the local
// table.
TEST(ParameterTablesTest, RegistrationRefusesBadDefinitionsWithTheirMessages)
{
    // One row is one call on a fresh client. A row fills either inputs or outputs: with inputs
    // present, its outputs would be ignored.
    struct Case {
        const char* what;
        std::vector<CSClient::InputDef> inputs;
        std::vector<CSClient::OutputDef> outputs;
        uint32_t options;
        CSClient::Result result;
        std::string message; // empty: nothing on standard error
        // Counts unconfirmed entries too, since nothing is confirmed here.
        size_t left;         // entries in the table afterwards
    };
    // A refused call isn't rolled back. With a, b, a the first two are entered before the third is
    // refused, so 2 are left; with o given twice 1 is left, and the different types don't make the
    // second o a new parameter.
    const Case cases[] = {
        {"the third repeats the first", {input("a"), input("b"), input("a")}, {}, 0, CSClient::INVALID_ARGUMENT,
         "Parameter 'a' is requested more than once in the same subscription call.\n", 2},
        {"an id of 31 characters", {input(k31)}, {}, 0, CSClient::SUCCESS, "", 1},
        {"an id of 32 characters", {input(k32)}, {}, 0, CSClient::INVALID_ARGUMENT,
         "Length of parameter id string '" + k32 + "' exceeds maximum 32\n", 0},
        {"an input of type 0", {input("a", CSClient::TYPE_INVALID)}, {}, 0, CSClient::INVALID_ARGUMENT,
         "Subscription type of parameter id string 'a' is invalid!\n", 0},
        {"an output of type 0", {}, {{"o", CSClient::TYPE_INVALID}}, 0, CSClient::INVALID_ARGUMENT,
         "Invalid parameter type for output id string 'o'!\n", 0},
        {"an output neither float nor integer", {}, {{"o", 7}}, 0, CSClient::INVALID_ARGUMENT,
         "Invalid parameter type for output id string 'o'!\n", 0},
        {"a long output id, quiet", {}, {{k32, CSClient::TYPE_FLOAT}}, CSClientProtocol::OPTION_QUIET,
         CSClient::INVALID_ARGUMENT, "", 0},
        {"the output repeated", {}, {{"o", 1}, {"o", 2}}, 0, CSClient::INVALID_ARGUMENT,
         "Parameter 'o' is requested more than once in the same subscription call.\n", 1},
    };
    for (const Case& c : cases) {
        TestApp client(c.options);
        // Capture starts after the client is built, so only what the registration call itself
        // prints is compared.
        testing::internal::CaptureStderr();
        const CSClient::Result r = c.inputs.empty() ? client.registerOutputParameters(c.outputs.data(), c.outputs.size())
                                                    : client.registerInputParameters(c.inputs.data(), c.inputs.size());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.what;
        EXPECT_EQ(r, c.result) << c.what;
        EXPECT_EQ(c.inputs.empty() ? client.getNumberOfOutputParameters(false) : client.getNumberOfInputParameters(false),
                  c.left)
            << c.what;
    }

    // A repeat across two calls is refused like one within a call, but with its own message. Both
    // calls must use the same client, as the table is what remembers the first.
    TestApp client;
    const CSClient::InputDef a = input("a");
    ASSERT_EQ(client.registerInputParameters(&a, 1), CSClient::SUCCESS);
    testing::internal::CaptureStderr();
    EXPECT_EQ(client.registerInputParameters(&a, 1), CSClient::INVALID_ARGUMENT);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Parameter 'a' already registered.\n");
    // With a count of zero the null array is accepted and nothing is registered.
    EXPECT_EQ(client.registerInputParameters(nullptr, 0), CSClient::SUCCESS);
}

TEST(ParameterTablesTest, PublicationStoresNothingUnlessEveryParameterIsKnown)
{
    TestApp client;
    const CSClient::OutputDef outputs[] = {{"a", CSClient::TYPE_FLOAT}, {"n", CSClient::TYPE_INTEGER}};
    ASSERT_EQ(client.registerOutputParameters(outputs, 2), CSClient::SUCCESS);
    // The known id comes first on purpose: storing parameters one by one until the unknown b
    // turned up would leave 2.5 in a.
    const CSClient::Parameter both[] = {floatParameter("a", 2.5f), floatParameter("b", 1.0f)};
    testing::internal::CaptureStderr();
    EXPECT_EQ(client.publishParameters(both, 2, 0), CSClient::INVALID_ARGUMENT);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unknown parameter ID: b\n");
    CSClient::Parameter back;
    ASSERT_TRUE(client.findPublishedParameter("a", back));
    // Zero is what a registered output holds before its first successful store, so the refused
    // call changed nothing.
    EXPECT_EQ(back.value.f, 0.0f);

    // Without a scenario nothing goes out, but the values stay stored.
    CSClient::Parameter n;
    n.id = "n";
    n.type = CSClient::TYPE_INTEGER;
    n.value.i = -7;
    n.override = 1;
    const CSClient::Parameter known[] = {floatParameter("a", 2.5f), n};
    EXPECT_EQ(client.publishParameters(known, 2, 0), CSClient::NO_ACTIVE_SCE);
    ASSERT_TRUE(client.findPublishedParameter("n", back));
    EXPECT_EQ(back.type, CSClient::TYPE_INTEGER);
    EXPECT_EQ(back.value.i, -7);
    EXPECT_EQ(back.override, 1);
    // The vector starts with one element to show that the call appends and doesn't clear: 1
    // already there plus 2 outputs gives 3, with a at index 1 and n at index 2.
    std::vector<CSClient::Parameter> all(1);
    client.getAllPublishedParameters(all);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].id, "a");
    EXPECT_EQ(all[1].type, CSClient::TYPE_FLOAT);
    EXPECT_EQ(all[1].value.f, 2.5f);
    EXPECT_EQ(all[2].type, CSClient::TYPE_INTEGER);
    EXPECT_FALSE(client.findPublishedParameter("b", back));
    // An empty publication succeeds even without a scenario, where the one with parameters above
    // returned NO_ACTIVE_SCE.
    EXPECT_EQ(client.publishParameters(nullptr, 0, 0), CSClient::SUCCESS);
}

// The client is declared after the peer and so is destroyed first, while the peer it is connected
// to still exists.
struct ConnectedTablesTest : ::testing::Test {
    ScriptedPeer peer;
    TestApp client{CSClientProtocol::OPTION_QUIET};

    void SetUp() override
    {
        // The second argument, 0x20001, is the word that opens the registration and unregistration
        // bodies checked below.
        client.setScenario(11, 0x20001, 5, com_zir::AppClient::MODE_PLAYING);
        client.connectTo(peer);
        // Ready, the base protocol asks for the server's version.
        ASSERT_EQ(peer.next().command(), 0x51u);
    }
};

TEST_F(ConnectedTablesTest, UnregistrationSendsOnlyTheConfirmedIds)
{
    const CSClient::InputDef inputs[] = {input("a"), input("b")};
    ASSERT_EQ(client.registerInputParameters(inputs, 2), CSClient::SUCCESS);
    ASSERT_EQ(peer.nextCommand().command(), 0x06u);
    // Stands in for the server's answer. The 42 given here is what the unregistration later
    // carries in place of the text id.
    client.confirmInput("b", 42);
    EXPECT_TRUE(client.hasInputParameter("b", true));
    EXPECT_FALSE(client.hasInputParameter("a", true));
    EXPECT_EQ(client.getNumberOfInputParametersWaitingForConfirmation(), 1u);

    // Never confirmed: gone, and nothing said to the server.
    EXPECT_EQ(client.unregisterInputParameters({"a"}), CSClient::SUCCESS);
    EXPECT_FALSE(client.hasInputParameter("a", false));
    EXPECT_TRUE(peer.silent());
    // An id that was never registered counts as success too, and also sends nothing.
    EXPECT_EQ(client.unregisterInputParameters({"nobody"}), CSClient::SUCCESS);
    EXPECT_TRUE(peer.silent());

    EXPECT_EQ(client.unregisterAllInputParameters(), CSClient::SUCCESS);
    Frame f = peer.nextCommand();
    EXPECT_EQ(f.command(), 0x14u);
    // The scenario's word, a count of 1, then the number b was confirmed with.
    EXPECT_EQ(f.body(), words({0x20001, 1, 42}));
    // The table is empty as soon as the call has returned; the peer has sent no answer to the
    // unregistration.
    EXPECT_EQ(client.getNumberOfInputParameters(false), 0u);
    EXPECT_EQ(client.getNumberOfInputParameters(true), 0u);
}

TEST_F(ConnectedTablesTest, ReregistrationMakesInputsWaitAgainAndOutputsKeepTheirValues)
{
    // Registered as b, then a, to show that the order of registration doesn't decide the order in
    // the message.
    const CSClient::InputDef inputs[] = {input("b", CSClient::TYPE_FLOAT, 3), input("a", CSClient::TYPE_INTEGER, 1)};
    ASSERT_EQ(client.registerInputParameters(inputs, 2), CSClient::SUCCESS);
    const CSClient::OutputDef out = {"o", CSClient::TYPE_FLOAT};
    ASSERT_EQ(client.registerOutputParameters(&out, 1), CSClient::SUCCESS);
    // Takes the two registration frames off the connection; left there, they would be read in
    // place of the frames checked later.
    peer.nextCommand();
    peer.nextCommand();
    client.confirmInput("a", 1);
    client.confirmInput("b", 2);
    client.confirmOutput("o", 9);
    const CSClient::Parameter p = floatParameter("o", 5.5f);
    ASSERT_EQ(client.publishParameters(&p, 1, 0), CSClient::SUCCESS);
    peer.nextCommand();

    ASSERT_EQ(client.reregisterAllInputParameters(), CSClient::SUCCESS);
    // Both inputs lose their confirmation but stay in the table, so 2 wait and 0 are confirmed
    // until the server answers again.
    EXPECT_EQ(client.getNumberOfInputParametersWaitingForConfirmation(), 2u);
    EXPECT_EQ(client.getNumberOfInputParameters(true), 0u);
    Frame f = peer.nextCommand();
    EXPECT_EQ(f.command(), 0x06u);
    Bytes a(32, 0), b(32, 0);
    a[0] = 'a';
    b[0] = 'b';
    // After the scenario's word and the count of 2 come the entries in id order: a, registered
    // with rate 1, goes out with 12000, and b, with rate 3, with 120000. Each id is padded with
    // zeros to 32 bytes.
    EXPECT_EQ(f.body(), words({0x20001, 2, 12000, 0}) + a + words({120000, 0}) + b);

    ASSERT_EQ(client.reregisterAllOutputParameters(), CSClient::SUCCESS);
    f = peer.nextCommand();
    EXPECT_EQ(f.command(), 0x07u);
    CSClient::Parameter back;
    // The value published before re-registration is still there; a table built anew would give 0.
    ASSERT_TRUE(client.findPublishedParameter("o", back));
    EXPECT_EQ(back.value.f, 5.5f);
}

TEST(ParameterTablesReadyTest, ReadyReregistersTheTablesAndClosedForgetsThem)
{
    ScriptedPeer peer;
    TestApp client(CSClientProtocol::OPTION_QUIET);
    const CSClient::InputDef in = input("hr");
    const CSClient::OutputDef out = {"o", CSClient::TYPE_FLOAT};
    ASSERT_EQ(client.registerInputParameters(&in, 1), CSClient::SUCCESS);
    ASSERT_EQ(client.registerOutputParameters(&out, 1), CSClient::SUCCESS);
    // Set before connecting, so that a scenario is already active when the client becomes ready
    // and registers its tables again.
    client.setScenario(11, 7, 5, com_zir::AppClient::MODE_PLAYING);
    client.connectTo(peer);
    // The order is fixed: the version request, then inputs, then outputs. The test itself makes no
    // registration call after connecting.
    EXPECT_EQ(peer.next().command(), 0x51u);
    EXPECT_EQ(peer.next().command(), 0x06u);
    EXPECT_EQ(peer.next().command(), 0x07u);
    client.forceCloseConnection();
    // Polls for the state, so the test doesn't rely on the close being complete when the call
    // returns.
    ASSERT_TRUE(waitUntil([&] { return client.getState() == CSClient::CLOSED; }));
    // Asks for unconfirmed entries as well: the peer confirmed neither parameter, so a count of
    // confirmed ones would be zero even if the tables had been kept.
    EXPECT_EQ(client.getNumberOfInputParameters(false), 0u);
    EXPECT_EQ(client.getNumberOfOutputParameters(false), 0u);
}

} // namespace
