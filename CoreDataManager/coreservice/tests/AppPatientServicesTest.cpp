// The application agent's patient data services over the core-manager
// patient fixture: the table's refusals, removal, and the update callback's
// messages (values, then overrides, long lists split to fit a message,
// every row once and in order).
#include "CorePatientFixture.h"
#include "VESOAppDataMessages.h"
#include "VESOCSAppServiceAgent.h"
#include "UpdateRows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace {

struct Sent {
    int16_t command;
    int32_t kind;
    int32_t count;
    int length;
    std::vector<patdata_update_row> rows;
};
std::vector<Sent> sent;

int recordSend(veso_csservice_agt*, int, int, vesocompathtxrxarg* m)
{
    Sent s{};
    std::memcpy(&s.command, m->buffer + 10, 2);
    std::memcpy(&s.kind, m->buffer + 16, 4);
    std::memcpy(&s.count, m->buffer + 20, 4);
    s.length = m->length;
    if (s.command == VESO_APP_CMD_UPDATE_PATIENT)
        s.rows = updaterows::rowsAt(m->buffer + 24, s.count);
    sent.push_back(s);
    return m->length;
}

struct AppAgent {
    veso_csappservice_agt agent{};
    AppAgent()
    {
        EXPECT_EQ(initCSAppServiceAgentPatientServices(&agent), 0);
        veso_protoagt_initarg root = {VESO_PROTOCOL_NONE, 6, 0, &agent, 0};
        EXPECT_EQ(initVESOProtocolAgent(&agent.base.root, &root), 0);
        agent.send = recordSend;
        sent.clear();
    }
    ~AppAgent()
    {
        EXPECT_EQ(destroyCSAppServiceAgentPatientServices(&agent), 0);
        destroyVESOProtocolAgent(&agent.base.root);
    }
    // The services' threads read the fixture's patient: the test names it
    // once, before the first add.
    int add(pdc_test::CorePatient& p, int patientId)
    {
        veso_pdsagt_initarg init{};
        init.core_service_id = 0x10000;
        init.kind = VESO_PDSAGT_APPLICATION;
        init.patient_id = patientId;
        init.patient = &p.record;
        init.owner = &agent;
        init.ops = pdc_test::patientOps();
        return addCSAppServiceAgentAppService(&agent, &init);
    }
};

TEST(AppPatientServices, OnePerPatientAtMost32AndRemovalOfNoneIsFine)
{
    pdc_test::CorePatient p;
    pdc_test::current() = &p;
    AppAgent a;
    EXPECT_EQ(a.add(p, 0x10002), 0);
    EXPECT_EQ(a.add(p, 0x10002), -1); // a second for the same patient
    for (int i = 1; i < CS_APP_PATIENT_SERVICES; i++)
        ASSERT_EQ(a.add(p, 0x10002 + i), 0) << i;
    EXPECT_EQ(a.add(p, 0x10100), -1); // the 33rd

    app_patdata_agt_idinfo key = {0, 0x10003, 0};
    veso_patdataservice_agt* s = getCSAppServiceAgentAppService(&a.agent, &key);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->patient_id, 0x10003);
    EXPECT_EQ(s->protocol_agent, &a.agent.base.root);
    EXPECT_EQ(delCSAppServiceAgentAppService(&a.agent, &key), 0);
    EXPECT_EQ(getCSAppServiceAgentAppService(&a.agent, &key), nullptr);
    EXPECT_EQ(delCSAppServiceAgentAppService(&a.agent, &key), 0); // none left
    EXPECT_EQ(a.add(p, 0x10100), 0);                            // its slot is free again
    EXPECT_EQ(stopCSAppServiceAgentPatientServices(&a.agent), 0);
}

TEST(AppPatientServices, TheUpdateCallbackSendsValuesThenOverridesAndSplitsLongLists)
{
    pdc_test::CorePatient p;
    pdc_test::current() = &p;
    AppAgent a;
    ASSERT_EQ(a.add(p, 0x10002), 0);
    app_patdata_agt_idinfo key = {0, 0x10002, 0};
    veso_patdataservice_agt* s = getCSAppServiceAgentAppService(&a.agent, &key);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(stopAppPatientDataServiceAgent(s, nullptr), 0); // the test drives the callback
    app_patdataservice_datacontroller* c = getAppPatientDataServiceAgentPDC(s);

    EXPECT_EQ(csAppPatientDataServiceAgentDataUpdates(s, c), 0);
    EXPECT_TRUE(sent.empty()); // nothing to send

    // Distinct rows, so that a part sent twice or a row out of place shows.
    const std::vector<patdata_update_row> values = updaterows::distinctRows(3813, 0);
    const std::vector<patdata_update_row> overrides = updaterows::distinctRows(1300, 5000);
    updaterows::addTo(&c->updates, values);
    updaterows::addTo(&c->overrides, overrides);
    EXPECT_EQ(csAppPatientDataServiceAgentDataUpdates(s, c), 0);
    ASSERT_EQ(sent.size(), 6u);
    const int counts[] = {1247, 1247, 1247, 72, 1247, 53};
    std::vector<patdata_update_row> got[2];
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i].command, VESO_APP_CMD_UPDATE_PATIENT);
        EXPECT_EQ(sent[i].kind, i < 4 ? 0 : 2);
        EXPECT_EQ(sent[i].count, counts[i]);
        EXPECT_LE(sent[i].length, 10004);
        got[i < 4 ? 0 : 1].insert(got[i < 4 ? 0 : 1].end(), sent[i].rows.begin(), sent[i].rows.end());
    }
    EXPECT_EQ(updaterows::firstDifference(got[0], values), "") << "values";
    EXPECT_EQ(updaterows::firstDifference(got[1], overrides), "") << "overrides";
    EXPECT_EQ(c->updates.getSize(&c->updates), 3813); // the controller owns its lists
    EXPECT_EQ(csAppPatientDataServiceAgentDataUpdates(nullptr, c), -1);
}

} // namespace
