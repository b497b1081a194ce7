// The core patient data service agent and service 2's plug-in: an agent
// without a patient, the binding of a local and of a remote patient, the
// update callback's messages to the peer (overrides and buffered samples
// included, a long list in several messages), a require that cannot link
// its flow, the removal of a patient's relays through the decline queue,
// the lookups of a relay towards a neighbour, and a decline that waits for
// a distribution sending to its agent.
#include "CaptureLog.h"
#include "HeldDistribution.h"
#include "ServiceTwoFixture.h"
#include "SubscribeSupport.h"
#include "VESOCSCoreServiceAgent.h"
#include "VESOAppDataMessages.h"
#include "VESOCoreServicePlugin.h"
#include "VESOCoreServicePluginCoreService.h"
#include "VESODataXBar.h"
#include "XBarTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace servicetwotest;

TEST_F(ServiceTwo, AnAgentBindsOnePatientAndTakesItsOwnerAsPeerForARemoteOne)
{
    veso_corepatdataservice_agt* agent = placed(1 << 16, VESO_NO_PATIENT, 0x30000);
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(getCorePDSAgentPatientReference(agent), VESO_NO_PATIENT);
    EXPECT_EQ(agent->base.root.id, 7);
    ASSERT_NE(getCorePDSXServiceProtocolAgent(agent), nullptr);
    ASSERT_NE(getCorePDSAppProtocolAgent(agent), nullptr);
    EXPECT_EQ(getCorePDSXServiceProtocolAgent(agent)->parent, nullptr);
    EXPECT_EQ(getCorePDSAgentCoreService(agent), &core);
    EXPECT_EQ(startCorePDSAgentPatientDataService(agent, nullptr), 0);
    EXPECT_EQ(agent->service.thread, 0u); // nothing to run without a patient

    veso_pdsagt_initarg app = binding(kLocal, VESO_PDSAGT_APPLICATION);
    EXPECT_EQ(setCorePDSAgentPatientData(agent, &app), -1);
    veso_pdsagt_initarg local = binding(kLocal);
    EXPECT_EQ(setCorePDSAgentPatientData(agent, &local), 1);
    EXPECT_EQ(setCorePDSAgentPatientData(agent, &local), 0);
    EXPECT_EQ(getCorePDSAgentPatientReference(agent), kLocal);
    EXPECT_EQ(agent->peerCoreServiceId, 0x30000); // a local patient keeps the peer
    EXPECT_EQ(agent->service.update, csCorePatientDataServiceAgentDataUpdates);
    EXPECT_EQ(agent->service.protocol_agent, &agent->base.root);
    veso_pdsagt_initarg other = binding(0x00010005);
    EXPECT_EQ(setCorePDSAgentPatientData(agent, &other), -1);

    veso_corepatdataservice_agt* relay = placed(0x30000, kRemote, 0x20000);
    ASSERT_NE(relay, nullptr);
    veso_pdsagt_initarg remote = binding(kRemote);
    EXPECT_EQ(setCorePDSAgentPatientData(relay, &remote), 1);
    EXPECT_EQ(relay->peerCoreServiceId, 0x30000);
}

TEST_F(ServiceTwo, EachCycleSendsValuesOverridesAndSamplesToThePeer)
{
    veso_corepatdataservice_agt* agent = recordingLocalAgent();
    ASSERT_NE(agent, nullptr);
    app_patdataservice_datacontroller* c = getCorePatientDataServiceAgentPDC(agent);

    EXPECT_EQ(csCorePatientDataServiceAgentDataUpdates(&agent->service, c), 0);
    EXPECT_TRUE(sent.empty()); // nothing to send

    patdata_update_row row{1, 2.0f};
    c->overrides.add(&c->overrides, -1, &row);
    EXPECT_EQ(csCorePatientDataServiceAgentDataUpdates(&agent->service, c), 0);
    ASSERT_EQ(sent.size(), 1u); // overrides alone still reach the peer
    EXPECT_EQ(sent[0].command, VESO_APP_CMD_UPDATE_PATIENT);
    EXPECT_EQ(sent[0].kind, 2);
    EXPECT_EQ(sent[0].patientId, kLocal);

    sent.clear();
    c->updates.add(&c->updates, -1, &row);
    EXPECT_EQ(csCorePatientDataServiceAgentDataUpdates(&agent->service, c), 0);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].kind, 0);
    EXPECT_EQ(sent[1].kind, 2);

    // A full window of samples goes out on a cycle without any value.
    c->updates.reset(&c->updates);
    c->overrides.reset(&c->overrides);
    ASSERT_GE(subscribeOnController(c, -1, 4 * 12000, "HR"), 0);
    for (int tick = 1; tick <= 4; tick++)
        ASSERT_EQ(processDataControllerSubscription(c, tick), 0);
    ASSERT_EQ(c->updates.getSize(&c->updates), 0);
    ASSERT_EQ(c->blocks.getSize(&c->blocks), 1);
    sent.clear();
    EXPECT_EQ(csCorePatientDataServiceAgentDataUpdates(&agent->service, c), 0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].command, VESO_APP_CMD_BUFVARS_PATIENT);

    EXPECT_EQ(csCorePatientDataServiceAgentDataUpdates(nullptr, c), -1);
}

// A message holds fewer rows than a cycle can bring, so a long list goes
// out in parts, every row once and in order.
TEST_F(ServiceTwo, ALongListReachesThePeerInSeveralMessages)
{
    veso_corepatdataservice_agt* agent = recordingLocalAgent();
    ASSERT_NE(agent, nullptr);
    app_patdataservice_datacontroller* c = getCorePatientDataServiceAgentPDC(agent);
    // Distinct rows, so that a part sent twice or a row out of place shows.
    const std::vector<patdata_update_row> lists[2] = {updaterows::distinctRows(3000, 0),
                                                      updaterows::distinctRows(1500, 4000)};
    updaterows::addTo(&c->updates, lists[0]);
    updaterows::addTo(&c->overrides, lists[1]);
    EXPECT_EQ(csCorePatientDataServiceAgentDataUpdates(&agent->service, c), 0);
    for (int kind : {0, 2}) {
        std::vector<patdata_update_row> got;
        int messages = 0;
        for (const Sent& s : sent) {
            if (s.kind != kind)
                continue;
            EXPECT_EQ(s.command, VESO_APP_CMD_UPDATE_PATIENT);
            EXPECT_LE(s.length, VESO_PROTOCOL_MESSAGE_BUFFER);
            EXPECT_EQ((int)s.list.size(), s.rows);
            got.insert(got.end(), s.list.begin(), s.list.end());
            messages++;
        }
        EXPECT_EQ(updaterows::firstDifference(got, lists[kind / 2]), "") << "kind " << kind;
        EXPECT_GE(messages, 2) << "kind " << kind;
    }
    // The parts of one list follow each other: all values, then all overrides.
    ASSERT_FALSE(sent.empty());
    EXPECT_TRUE(std::is_partitioned(sent.begin(), sent.end(), [](const Sent& s) { return s.kind == 0; }));
}

TEST_F(ServiceTwo, ARequireThatCannotLinkItsFlowLeavesNoSlot)
{
    CapturedLog log = captureLog([&] { EXPECT_EQ(xbarRequireCSCoreService(provider(), &node.xbar, 0x30000, 77), -1); });
    EXPECT_EQ(getServiceProviderAgentNumber(provider()), 0);
}

TEST_F(ServiceTwo, APatientsRelaysGoThroughTheDeclineQueueAndTakeTheProxyWithThem)
{
    manager.patients = {kRemote};
    veso_corepatdataservice_agt* relay = placed(0x30000, kRemote, 0x30000);
    veso_corepatdataservice_agt* unrelated = placed(0x30000, 0x00030009, 0x30000);
    ASSERT_NE(relay, nullptr);
    ASSERT_NE(unrelated, nullptr);
    const int slot = relay->base.slot;
    EXPECT_EQ(delCSCoreServicePatient(provider(), kRemote), 0);
    EXPECT_EQ(getServiceProviderAgent(provider(), slot), relay); // only queued

    CapturedLog log = captureLog([&] { processCDGSXBarDeclineServiceRequest(directory()); });
    EXPECT_EQ(countOf(log.out, "xbar decline Core Service request !!! remove agent " + std::to_string(slot) + " ret 0"),
              1u);
    EXPECT_EQ(getServiceProviderAgent(provider(), slot), nullptr);
    EXPECT_NE(getServiceProviderAgent(provider(), unrelated->base.slot), nullptr);
    std::vector<std::string> trail = manager.trail();
    EXPECT_EQ(std::count(trail.begin(), trail.end(), "xL_stopRelayedPatient"), 1);

    CapturedLog refused = captureLog([&] {
        EXPECT_EQ(delCSCoreServicePatient(provider(), VESO_NO_PATIENT), -1);
        EXPECT_EQ(delCSCoreServicePatient(nullptr, kRemote), -1);
    });
    EXPECT_EQ(countOf(refused.err, "Invalid or null argument/variable"), 2u);
}

TEST_F(ServiceTwo, ARelayIsOpenedOnlyForAPatientOfAKnownCoreServiceNeighbour)
{
    veso_corepatdataservice_agt* relay = placed(0x30000, kRemote, 0x30000);
    ASSERT_NE(relay, nullptr);
    EXPECT_EQ(addCorePatientDataServiceAgent(directory(), 1 << 16, kLocal), nullptr); // a patient of this server
    EXPECT_EQ(addCorePatientDataServiceAgent(directory(), 0x30000, kRemote), nullptr); // no such neighbour
    manager.neighbours[0x30000] = 3;
    EXPECT_EQ(addCorePatientDataServiceAgent(directory(), 0x30000, kRemote), nullptr); // not a core service
    manager.neighbours[0x30000] = CS_NEIGHBOUR_CORE_SERVICE;
    EXPECT_EQ(addCorePatientDataServiceAgent(directory(), 0x40000, kRemote), nullptr); // another owner
    EXPECT_EQ(addCorePatientDataServiceAgent(directory(), 0x30000, kRemote), relay);
    EXPECT_EQ(addCorePatientDataServiceAgent(directory(), 0x30000, kRemote), relay);
    EXPECT_EQ(findCorePatientDataServiceAgent(directory(), 0x30000, kRemote), relay);
}

// A distribution holds the peer's agent it sends to: the decline that
// ends the agent meanwhile (the peer's flow went) waits before it stops and
// destroys it, and a distribution after the decline finds no agent.
TEST_F(ServiceTwo, ADeclineWaitsForADistributionThatIsSendingToTheAgent)
{
    veso_corepatdataservice_agt* agent = placed(0x30000, VESO_NO_PATIENT, 0x30000);
    ASSERT_NE(agent, nullptr);
    const int slot = agent->base.slot;
    agent->send = helddistribution::heldSend<veso_corepatdataservice_agt>;
    helddistribution::expectDeclineWaitsForDistribution(
        &core, makeVESOServiceHandle(CS_CORE_SERVICE_ID, slot),
        [&] { EXPECT_EQ(xbarDeclineCSCoreService(provider(), nullptr, slot, -1), 0); },
        [&] { return getServiceProviderAgent(provider(), slot) == nullptr; });
}

// The controller look-up of the plug-in row runs on a patient's thread
// while the time thread declines the agent it names: the look-up reads an
// agent only while it serves (ThreadSanitizer reports the unlocked read of
// an agent being set up or destroyed meanwhile).
TEST_F(ServiceTwo, AControllerLookUpMeetsNoAgentThatADeclineIsEnding)
{
    std::atomic<bool> done{false};
    std::thread lookUp([&] {
        while (!done.load())
            for (int slot = 0; slot < 2; slot++)
                getCSCoreServicePluginPDC(provider(), slot, kLocal);
    });
    for (int round = 0; round < 200; round++) {
        veso_corepatdataservice_agt* agent = placed(1 << 16, kLocal, 0x30000);
        ASSERT_NE(agent, nullptr) << round;
        ASSERT_EQ(xbarDeclineCSCoreService(provider(), nullptr, agent->base.slot, -1), 0) << round;
    }
    done.store(true);
    lookUp.join();
    EXPECT_EQ(getServiceProviderAgentNumber(provider()), 0);
}

} // namespace
