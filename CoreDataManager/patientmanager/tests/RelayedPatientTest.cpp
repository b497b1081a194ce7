// A patient relayed between two servers, each a core service with the real
// patient manager on a cross bar of its own, in a private network namespace
// (127.0.0.2 and 127.0.0.3). Server A owns a started adult patient; a
// client's subscribe on B makes B's proxy of it, and B's manager relays it:
// the relay opens a flow to A's service 2, where A's cross bar makes an
// agent; B's subscribe and publish through the relay wait on their tokens
// until A's answers wake them; A then sends the values each period, which B
// takes without logging; B's onset ramps A's variable and gets no answer; a
// subscribe for another patient on that flow is refused; the relay's end
// drops the proxy.
//
// Real: both cross bars, service 2 and its agents, B's client daemon and
// service 3, the managers, A's patient and B's proxy with its relay. In the
// test's hands: B's neighbour record of A (set as a self-claim would leave
// it). The two servers run in two processes, as two servers do: a manager's
// variable tables are the process's own. B drives the show and asks A, over
// a pipe, to check its side at each step.
#include "ClientFlowSupport.h"
#include "NetNamespace.h"
#include "RealPatient.h"
#include "VESOAppDataMessages.h"
#include "VESOAppEventMessages.h"
#include "VESOApplicationProtocol.h"
#include "VESOCSCoreServiceAgent.h"
#include "VESOCoreDataManager.h"
#include "VESOCoreDataManagerOperations.h"
#include "VESOCoreManagerPatient.h"
#include "VESOCoreManagerPatientOnset.h"
#include "VESOCoreService.h"
#include "VESOCoreServiceActions.h"
#include "VESOCoreServiceNeighbor.h"
#include "VESOCoreServicePlugin.h"
#include "VESOCoreServicePluginCoreService.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using namespace clientflowtest;

constexpr uint32_t kGroup = 0xEF00007B; // 239.0.0.123
constexpr int kRequester = 0x03000001;  // the client of B that asks
// A variable the patient record keeps itself: the manager does not yet
// subscribe the model's variables for a data controller.
constexpr const char* kVariable = "TEETH_BRK_THRESHOLD";

// Set-patient events, by the core service whose centre got them.
std::atomic<int> setEvents[3];
int recordEvent(veso_cs_evt_center* center, cs_action_src*, cs_target_idinfo*, proto_msg_txrxarg* message)
{
    int16_t code = 0;
    if (message->length >= 12)
        std::memcpy(&code, message->buffer + 10, sizeof(code)); // the header stays in host order
    const int server = getCoreServiceID(center->owner) >> 16;
    if (code == VESO_APP_EVT_SET_PATIENT && server >= 1 && server <= 2)
        setEvents[server]++;
    return 0;
}

struct Server {
    veso_core_service* core = createVESOCoreService();
    dataxbar xbar{};
    int n = 0;

    // With a client daemon at 127.0.0.1:clientPort when clientPort is not 0.
    void init(int number, uint32_t own, uint16_t groupPort, uint16_t tcpPort, uint16_t clientPort = 0)
    {
        n = number;
        cs_core_initarg arg{};
        arg.coreServiceId = id();
        arg.host = core;
        ASSERT_EQ(initVESOCoreService(core, &arg), 0);
        cs_cdm_initarg manager = {0, id(), 0, 1, 1, 0, 0, core};
        ASSERT_EQ(addCoreServiceDataManager(core, &manager), 0);
        cs_evtcenter_initarg center = {0, 0, recordEvent, core};
        ASSERT_EQ(addCoreServiceEventDistributionCenter(core, &center), 0);

        initPeerServerXBar(&xbar, number, own, kGroup, groupPort, tcpPort);
        if (::testing::Test::HasFatalFailure())
            return;
        ASSERT_EQ(setCoreServiceDataXBar(core, &xbar), 0);
        ASSERT_EQ(addCoreServiceXBarCoreServicePlugin(core), CS_CORE_SERVICE_ID);
        if (clientPort != 0) {
            uint32_t address = 0x7F000001;
            ASSERT_EQ(setDataXBarNCDaemon(&xbar, &address, clientPort), VESOPHY_CLIENT_DAEMON);
            ASSERT_EQ(addCoreServiceXBarAppServicePlugin(core), CS_APP_SERVICE_ID);
        }
        ASSERT_EQ(startVESOCSXBarService(directory(), &xbar), 0);
    }
    // Every agent of services 2 and 3 stopped and gone, as its flow's end
    // leaves it.
    void declineAll()
    {
        veso_service_provider* clients = getCoreServiceXBarPluginServiceProvider(core, CS_APP_SERVICE_ID);
        for (int slot = 0; slot < CS_XBAR_SERVICE_AGENTS; slot++) {
            xbarDeclineCSCoreService(provider(), &xbar, slot, -1);
            if (clients != nullptr)
                xbarDeclineCSAppService(clients, &xbar, slot, -1);
        }
    }
    void finish()
    {
        stopVESODataXBar(&xbar);
        EXPECT_EQ(destroyVESOCoreService(core), 0);
        std::free(core);
        destroyVESODataXBar(&xbar);
    }
    int id() const { return n << 16; }
    veso_core_general_service* directory() { return getCoreServiceDataGeneralService(core); }
    veso_service_provider* provider() { return getCoreServiceXBarPluginServiceProvider(core, CS_CORE_SERVICE_ID); }
    veso_coredatamanager* manager() { return getCoreServiceDataManager(core); }
    veso_corepatdataservice_agt* agent(int slot)
    {
        return static_cast<veso_corepatdataservice_agt*>(getServiceProviderAgent(provider(), slot));
    }
};

// What reached B's relay, counted around its own actions.
std::atomic<int> updates{0};
std::atomic<uint32_t> updateAttributes{0};
std::atomic<int> answers{0};
veso_protocmd_action_fn answered[0x200];

int countUpdate(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    const int result = actCorePDSAgentUpdatePatientNoLog(row, context, message);
    updateAttributes |= message->attribute;
    updates++;
    return result;
}

int countAnswer(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    answers++;
    return answered[row->code](row, context, message);
}

void watch(veso_corepatdataservice_agt* relay)
{
    veso_protocol_agent* data =
        getProtocolAgentSubProtocol(getCorePDSAppProtocolAgent(relay), VESO_APP_SUBPROTOCOL_DATA);
    getProtocolAgentCommand(data, VESO_APP_CMD_UPDATE_PATIENT)->overrideAction = countUpdate;
    for (int16_t code : {0x06, 0x07, 0x12, 0x106, 0x107}) {
        veso_protocol_command* row = getProtocolAgentCommand(data, code);
        answered[code] = row->overrideAction;
        row->overrideAction = countAnswer;
    }
}

// A reply B's client collects from its token: the stored address and the
// payload words (in the order the decoder left them).
struct Reply {
    interservice_msgaddr address{};
    std::vector<int32_t> words;
};

bool collect(Server& b, int token, Reply* reply)
{
    if (waitCoreServiceXToken(b.directory(), kRequester, token) != 0)
        return false;
    std::vector<char> room(VESO_PROTOCOL_MESSAGE_BUFFER);
    proto_msg_txrxarg m{};
    m.buffer = room.data();
    m.length = (int)room.size();
    const int n = getCoreServiceXTokenMessage(b.directory(), kRequester, token, &m);
    releaseCoreServiceXToken(b.directory(), kRequester, token);
    if (n <= 0)
        return false;
    reply->address = m.address;
    reply->words.resize((size_t)n / 4);
    std::memcpy(reply->words.data(), m.buffer, reply->words.size() * 4);
    return true;
}

bool same(const interservice_msgaddr& a, const interservice_msgaddr& b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

constexpr int kPatient = 0x00010000; // A's first local patient
constexpr int kDeadlineSeconds = 60;

// One byte at a time between the two servers' processes.
bool put(int fd, char c)
{
    return write(fd, &c, 1) == 1;
}

bool take(int fd, char* c, int seconds = kDeadlineSeconds)
{
    pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, seconds * 1000) == 1 && read(fd, c, 1) == 1;
}

int ramps(veso_coremanager_patient* record)
{
    varray list{};
    initVESOArray(&list, 4, 4, sizeof(cmp_onset_listentry));
    const int count = getCoreManagerPatientOnSetableVariableList(record, &list);
    deleteVESOArray(&list);
    return count;
}

// A's checks, by the letter B sends: F a flow of B got an agent; B that
// agent relays A's patient for B; O the onset ramps A's variable; S the
// agent still relays only that patient.
bool checkA(Server& a, veso_coremanager_patient* record, char what)
{
    const int peer = 2 << 16;
    switch (what) {
    case 'F':
        return waitUntil([&] { return getServiceProviderAgentNumber(a.provider()) == 1; });
    case 'B':
        return findCorePatientDataServiceAgent(a.directory(), peer, kPatient) != nullptr;
    case 'O':
        return waitUntil([&] { return ramps(record) == 1; }, 10.0);
    case 'S':
        return findCorePatientDataServiceAgent(a.directory(), peer, kPatient) != nullptr &&
               findCorePatientDataServiceAgent(a.directory(), peer, kPatient | 5) == nullptr &&
               getServiceProviderAgentNumber(a.provider()) == 1;
    default:
        return false;
    }
}

// Server A: a started adult patient, then B's checks answered until B is done.
void runA(int in, int out, uint16_t groupPort, uint16_t tcpPort)
{
    real_patient::setUpModelEngine();
    auto a = std::make_unique<Server>();
    a->init(1, 0x7F000002, groupPort, tcpPort);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_EQ(startVESODataXBar(&a->xbar), 0);
    patient* model = createPatientWithVESOTemplate(VESO_PATIENT_ADULT);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(initPatient(model, nullptr), 0);
    ASSERT_EQ(addCoreDataManagerPatient(a->manager(), model), kPatient);
    ASSERT_EQ(setCoreDataManagerPatientState(a->manager(), kPatient, 3), 0);
    cs_action_src source{};
    const veso_coredatamanager_ops* ops = getCoreServiceDataManagerOperations(a->core);
    ASSERT_EQ(ops->x_startPatient(a->manager(), &source, kPatient), 0);
    veso_coremanager_patient* record = getCoreDataManagerCMPatient(a->manager(), kPatient);
    ASSERT_TRUE(put(out, 'R'));
    char what;
    while (take(in, &what) && what != 'D') {
        const bool ok = checkA(*a, record, what);
        EXPECT_TRUE(ok) << "A's check " << what;
        put(out, ok ? '1' : '0');
    }
    a->declineAll();
    EXPECT_EQ(ops->x_stopPatient(a->manager(), &source, kPatient), 0);
    a->finish();
}

struct PeerA {
    int in, out;
    bool check(char what)
    {
        char answer = 0;
        return put(out, what) && take(in, &answer) && answer == '1';
    }
};

// A client's subscribe of kVariable of the patient, as the client sends it.
Bytes subscribeFrame(int patientId)
{
    varray rows{};
    initVESOArray(&rows, 1, 1, sizeof(app_subscribe_request_row));
    app_subscribe_request_row row{12000, 0, {}};
    std::strcpy(row.name, kVariable);
    rows.add(&rows, -1, &row);
    const app_sub_pat_arg arg = {patientId, &rows};
    char buffer[1024];
    int mode = 0, size = (int)sizeof(buffer);
    EXPECT_GT(m_g_subscribe_patient(nullptr, &mode, &arg, buffer, &size), 0);
    deleteVESOArray(&rows);
    EXPECT_EQ(headerToNetworkProtocolAgent(nullptr, buffer, size, 0), 0);
    return clientFrame(DATAXBAR_FRAME_DATA, 0, Bytes(buffer, buffer + size));
}

// Server B: the proxy a client's subscribe makes, the relay and everything
// asked through it.
void showB(Server& b, PeerA& a, uint16_t clientPort)
{
    char ready = 0;
    ASSERT_TRUE(take(a.in, &ready) && ready == 'R') << "A did not start";
    ASSERT_TRUE(waitUntil([&] { return hasDataXBarNeighbor(&b.xbar.routing, 1 << 16) == 1; }))
        << "the cross bars did not find each other";
    const int pid = kPatient;
    // Until B knows A as a neighbouring core service there is no relay, and
    // the addition leaves nothing behind.
    EXPECT_EQ(addCoreDataManagerRemotePatient(b.manager(), pid), VESO_NO_PATIENT);
    EXPECT_EQ(getCoreDataManagerCMPatient(b.manager(), pid), nullptr);
    EXPECT_EQ(b.manager()->patients.getInuseSize(&b.manager()->patients), 0);
    EXPECT_EQ(b.manager()->locks.locks.getInuseSize(&b.manager()->locks.locks), 0);
    EXPECT_EQ(getServiceProviderAgentNumber(b.provider()), 0);
    const cs_neighbor_key neighbour = {1 << 16, 1 << 16};
    ASSERT_EQ(addCoreServiceNeighbor(b.directory(), &neighbour), 1);
    findCoreServiceNeighbor(b.directory(), &neighbour)->xbarType = CS_NEIGHBOUR_CORE_SERVICE;

    // A client of B subscribes A's patient: B's manager makes the proxy and
    // its relay, whose flow to A's service 2 gets an agent there.
    Client client(clientPort);
    client.request();
    ASSERT_EQ(client.nextSkippingAlive().word(0), DATAXBAR_FC_CONFIRM);
    client.write(subscribeFrame(pid));
    Frame answer = client.nextSkippingAlive(10.0);
    ASSERT_EQ(answer.type, DATAXBAR_FRAME_DATA);
    ASSERT_GE(answer.payload.size(), 12u);
    uint16_t command = 0;
    std::memcpy(&command, answer.payload.data() + 10, sizeof(command));
    EXPECT_EQ(ntohs(command), 0x106) << "the client's subscribe was not answered";
    veso_corepatdataservice_agt* relay = findCorePatientDataServiceAgent(b.directory(), 1 << 16, pid);
    ASSERT_NE(relay, nullptr);
    EXPECT_NE(getCorePatientDataServiceAgentPDC(relay), nullptr) << "the relay is bound to the proxy";
    EXPECT_TRUE(a.check('F'));

    // The proxy: no model patient, no action lock, its own timer ticking.
    veso_coremanager_patient* proxy = getCoreDataManagerCMPatient(b.manager(), pid);
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->kind, VESO_CMPATIENT_REMOTE);
    EXPECT_EQ(proxy->actionLock, nullptr);
    EXPECT_EQ(getCoreManagerPatientState(proxy), VESO_PATIENT_STATE_CREATED);
    EXPECT_EQ(getCoreDataManagerMEPatient(b.manager(), pid), nullptr);
    cmpatient_ident card{};
    ASSERT_EQ(getCoreManagerPatientIDCard(proxy, &card), 0);
    ASSERT_NE(card.timer, nullptr);
    EXPECT_STREQ(card.timer->name, "CMP Timer");
    EXPECT_TRUE(waitUntil([&] { return getCoreManagerPatientTime(proxy) > 0.0f; }));
    EXPECT_EQ(lockCoreDataManagerPatientForWrite(b.manager(), pid), 0);
    EXPECT_EQ(lockCoreDataManagerPatientForWrite(b.manager(), pid), 0) << "actions on a proxy are not serialised";
    // A second addition finds the proxy and opens nothing more.
    EXPECT_EQ(addCoreDataManagerRemotePatient(b.manager(), pid), pid);
    EXPECT_EQ(getServiceProviderAgentNumber(b.provider()), 1);
    EXPECT_EQ(b.manager()->patients.getInuseSize(&b.manager()->patients), 1);
    watch(relay);
    const int relayHandle = getCSServiceAgentServiceHandle(&relay->base);

    // The subscribe binds A's patient to A's agent and is answered to the
    // flipped address, which wakes the client waiting on its token.
    varray rows;
    ASSERT_EQ(initVESOArray(&rows, 1, 1, sizeof(app_subscribe_request_row)), 0);
    app_subscribe_request_row subscription{12000, 0, {}};
    std::strcpy(subscription.name, kVariable);
    rows.add(&rows, -1, &subscription);
    int token = -1;
    ASSERT_EQ(xg_subscribePatient(relay, kRequester, &token, pid, &rows), 0);
    deleteVESOArray(&rows);
    Reply reply;
    ASSERT_TRUE(collect(b, token, &reply)) << "the subscribe was not answered";
    EXPECT_EQ(reply.address.src_service, -1);
    EXPECT_EQ(getVESOServiceHandleServiceID(reply.address.src_link), CS_CORE_SERVICE_ID) << "from A's agent";
    EXPECT_EQ(reply.address.src_token, -1);
    EXPECT_TRUE(same(reply.address, {-1, reply.address.src_link, -1, kRequester, relayHandle, token}));
    EXPECT_TRUE(a.check('B'));

    // Each period A's relay sends the value; B takes it without a log copy.
    ASSERT_TRUE(waitUntil([&] { return updates.load() >= 3; }, 10.0)) << "no values came from A";
    EXPECT_EQ(updateAttributes.load() & 0x1, 0x1u);
    EXPECT_EQ(setEvents[2].load(), 0);

    // B publishes the variable and ramps it on A: the ramp runs there and
    // nothing comes back while the values go on.
    ASSERT_EQ(initVESOArray(&rows, 1, 1, sizeof(app_publish_request_row)), 0);
    app_publish_request_row publication{12000, {}};
    std::strcpy(publication.name, kVariable);
    rows.add(&rows, -1, &publication);
    ASSERT_EQ(xg_publishPatient(relay, kRequester, &token, pid, &rows), 0);
    deleteVESOArray(&rows);
    ASSERT_TRUE(collect(b, token, &reply)) << "the publish was not answered";
    ASSERT_GE(reply.words.size(), 3u);
    const int answersBefore = answers.load();
    ASSERT_EQ(initVESOArray(&rows, 1, 1, sizeof(app_onset_entry)), 0);
    app_onset_entry onset{reply.words[2], 150.0f, 60000};
    rows.add(&rows, -1, &onset);
    ASSERT_EQ(xg_onsetPatient(relay, kRequester, pid, &rows), 0);
    deleteVESOArray(&rows);
    EXPECT_TRUE(a.check('O')) << "the onset did not ramp A's variable";
    const int seen = updates.load();
    ASSERT_TRUE(waitUntil([&] { return updates.load() >= seen + 3; }, 10.0));
    EXPECT_EQ(answers.load(), answersBefore) << "the onset was answered";

    // A subscribe for another patient on the same flow is refused: A's
    // agent keeps its patient and the waiting token is never answered.
    ASSERT_EQ(initVESOArray(&rows, 1, 1, sizeof(app_subscribe_request_row)), 0);
    rows.add(&rows, -1, &subscription);
    std::vector<char> request(VESO_PROTOCOL_MESSAGE_BUFFER);
    app_sub_pat_arg arg = {pid | 5, &rows};
    int mode = -1, size = (int)request.size();
    ASSERT_GT(m_g_subscribe_patient(getCorePDSAppProtocolAgent(relay), &mode, &arg, request.data(), &size), 0);
    deleteVESOArray(&rows);
    const int waiting = acquireCoreServiceXToken(b.directory(), kRequester, 500000, relayHandle);
    ASSERT_GE(waiting, 0);
    proto_msg_txrxarg m{};
    m.buffer = request.data();
    m.length = size;
    const interservice_msgaddr address = {kRequester, -1, waiting, -1, -1, -1};
    ASSERT_GT(sendCorePDSAgentData(relay, mode, &m, &address), 0);
    EXPECT_EQ(waitCoreServiceXToken(b.directory(), kRequester, waiting), ETIMEDOUT);
    EXPECT_EQ(releaseCoreServiceXToken(b.directory(), kRequester, waiting), 0);
    EXPECT_TRUE(a.check('S'));
    EXPECT_EQ(answers.load(), answersBefore);
}

void runB(PeerA a, uint16_t groupPort, uint16_t tcpPort)
{
    real_patient::setUpModelEngine();
    auto b = std::make_unique<Server>();
    const uint16_t clientPort = freePort();
    b->init(2, 0x7F000003, groupPort, tcpPort, clientPort);
    if (!::testing::Test::HasFatalFailure() && startVESODataXBar(&b->xbar) == 0)
        showB(*b, a, clientPort);
    // The relay's end drops the proxy with it.
    b->declineAll();
    EXPECT_EQ(getCoreDataManagerCMPatient(b->manager(), kPatient), nullptr);
    EXPECT_EQ(b->manager()->patients.getInuseSize(&b->manager()->patients), 0);
    EXPECT_EQ(setEvents[2].load(), 0);
    put(a.out, 'D');
    b->finish();
}

PRIVATE_NETWORK_NAMESPACE_TEST(RelayedPatient, BRelaysAPatientOfAThroughServiceTwo)
{
    std::string why;
    ASSERT_TRUE(netnstest::setUpLoopback(true, &why)) << why;
    const uint16_t groupPort = freePort(), tcpPort = freePort();
    int toB[2], toA[2];
    ASSERT_EQ(pipe(toB), 0);
    ASSERT_EQ(pipe(toA), 0);
    fflush(stdout);
    fflush(stderr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(toB[1]);
        close(toA[0]);
        runB(PeerA{toB[0], toA[1]}, groupPort, tcpPort);
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    close(toB[0]);
    close(toA[1]);
    runA(toA[0], toB[1], groupPort, tcpPort);
    close(toB[1]);
    int status = -1;
    const bool ended = waitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, kDeadlineSeconds);
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "server B failed; its output is above";
    close(toA[0]);
}

} // namespace
