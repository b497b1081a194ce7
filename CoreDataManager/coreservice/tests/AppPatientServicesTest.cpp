// The application agent's patient data services over the core-manager
// patient fixture: the table's refusals, removal, and the update callback's
// messages (values, then overrides, long lists split to fit a message,
// every row once and in order).
#include "CorePatientFixture.h"
#include "VESOAppDataMessages.h"
#include "VESOCSAppServiceAgent.h"
#include "UpdateRows.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    std::vector<patdata_bufvars_block> blocks;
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
    if (s.command == VESO_APP_CMD_BUFVARS_PATIENT) {
        int32_t n;
        std::memcpy(&n, m->buffer + 16, 4);
        for (int i = 0, at = 20; i < n && at + 20 <= m->length; i++) {
            patdata_bufvars_block b{};
            std::memcpy(&b, m->buffer + at, 20);
            std::memcpy(b.samples, m->buffer + at + 20, 4 * (size_t)std::clamp(b.count, 0, VESO_PDC_MAX_SAMPLES));
            s.blocks.push_back(b);
            at += 20 + 4 * b.count;
        }
    }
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

// ---- every subscribed value, every served period ----

// A service of the agent over a wide stand-in patient, its thread stopped
// so that the test runs the controller's cycle and the update callback.
struct DrivenService {
    pdc_test::CorePatient patient{VESO_DATASUB_MAX_ENTRIES};
    AppAgent agent;
    veso_patdataservice_agt* service = nullptr;
    app_patdataservice_datacontroller* c = nullptr;

    DrivenService()
    {
        pdc_test::current() = &patient;
        EXPECT_EQ(agent.add(patient, 0x10002), 0);
        app_patdata_agt_idinfo key = {0, 0x10002, 0};
        service = getCSAppServiceAgentAppService(&agent.agent, &key);
        EXPECT_NE(service, nullptr);
        if (service == nullptr)
            return;
        EXPECT_EQ(stopAppPatientDataServiceAgent(service, nullptr), 0);
        c = getAppPatientDataServiceAgentPDC(service);
    }
    // Subscribes W0000 on, one request row each: the subscription ids by
    // wide variable, -1 where refused.
    std::vector<int> subscribe(int n, int period, int window)
    {
        varray requests{}, replies{};
        initVESOArray(&requests, n, 8, sizeof(patsub_request_row));
        initVESOArray(&replies, n, 8, sizeof(patsub_reply_row));
        for (int i = 0; i < n; i++) {
            patsub_request_row r{period, window, {}};
            std::strncpy(r.name, pdc_test::wideName(i).c_str(), sizeof(r.name) - 1);
            requests.add(&requests, -1, &r);
        }
        EXPECT_EQ(x_subscribePatient(c, nullptr, c->patient_id, &requests, &replies), n);
        std::vector<int> ids((size_t)n, -1);
        for (int i = 0; i < replies.getSize(&replies); i++) {
            auto* reply = static_cast<patsub_reply_row*>(replies.get(&replies, i));
            const int w = pdc_test::CorePatient::indexOf(reply->name) - pdc_test::kVariableCount;
            if (w >= 0 && w < n)
                ids[(size_t)w] = reply->id;
        }
        deleteVESOArray(&requests);
        deleteVESOArray(&replies);
        return ids;
    }
    // One cycle at the tick and its messages to the client; the cycle fails
    // when it dropped a window.
    void cycle(int tick, bool drops)
    {
        sent.clear();
        EXPECT_EQ(processDataControllerSubscription(c, tick), drops ? -1 : 0);
        EXPECT_EQ(csAppPatientDataServiceAgentDataUpdates(service, c), 0);
    }
};

// The rows of the value messages of a cycle, taken together; each message
// holds at most 1247.
std::vector<patdata_update_row> valueRowsSent()
{
    std::vector<patdata_update_row> rows;
    for (const Sent& s : sent)
        if (s.command == VESO_APP_CMD_UPDATE_PATIENT && s.kind == 0) {
            EXPECT_LE(s.count, 1247);
            rows.insert(rows.end(), s.rows.begin(), s.rows.end());
        }
    return rows;
}

// A group of each size (one message, its bound, past it, and the most
// entries a controller holds) of plain, dead-band or windowed entries: each
// served period brings every entry due, once, with its value, in the order
// of the ids. A dead-band entry is due once at first and then when its
// value moved past its band (every other entry here); a windowed entry's
// two samples come as one block, the blocks of a cycle as one message as
// far as it holds them, the rest dropped and counted.
TEST(AppPatientServices, EachServedPeriodBringsEveryDueEntryOfAGroupOnceWithItsValue)
{
    enum Kind { Plain, DeadBand, Windowed };
    struct Case {
        int entries;
        Kind kind;
    };
    std::vector<Case> cases;
    for (int n : {1, 64, 65, 1247, 1248, 3812, 3813})
        for (Kind k : {Plain, DeadBand})
            cases.push_back({n, k});
    for (int n : {1, 65, 200, 3813})
        cases.push_back({n, Windowed});
    // Blocks of two samples counted by their bytes and the name a relay adds.
    const int blocksThatFit = VESO_PDC_MAX_QUEUED_BLOCK_BYTES / (28 + VESO_PDC_RELAYED_NAME_BYTES);
    ASSERT_GT(blocksThatFit, 65);
    ASSERT_LT(blocksThatFit, 200);
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.entries) + (k.kind == Plain ? " plain" : k.kind == DeadBand ? " dead-band" : " windowed"));
        DrivenService d;
        ASSERT_NE(d.c, nullptr);
        const int period = k.kind == Plain ? 12000 : k.kind == DeadBand ? -12000 : -1;
        const std::vector<int> ids = d.subscribe(k.entries, period, k.kind == Windowed ? 2 * 12000 : 0);
        ASSERT_EQ(std::count(ids.begin(), ids.end(), -1), 0);
        // Subscription order is id order here, which the group serves in.
        ASSERT_TRUE(std::is_sorted(ids.begin(), ids.end()));
        auto value = [](int w, int tick) { return pdc_test::wideMarker(w) * (1.0f + 0.0625f * (float)tick); };
        for (int tick = 1; tick <= 3; tick++) {
            SCOPED_TRACE("tick " + std::to_string(tick));
            std::vector<patdata_update_row> due;
            for (int w = 0; w < k.entries; w++) {
                // A dead-band entry of odd number moves by 1 % only.
                const bool moves = k.kind != DeadBand || w % 2 == 0;
                const float v = moves ? value(w, tick) : pdc_test::wideMarker(w) * (1.0f + 0.01f * (float)tick / 3.0f);
                d.patient.set(pdc_test::wideName(w).c_str(), v);
                if (k.kind != Windowed && (moves || tick == 1))
                    due.push_back({ids[(size_t)w], v});
            }
            const int windows = k.kind == Windowed && tick == 2 ? k.entries : 0;
            d.cycle(tick, windows > blocksThatFit);
            EXPECT_EQ(updaterows::firstDifference(valueRowsSent(), due), "");
            if (k.kind != Windowed)
                continue;
            std::vector<patdata_bufvars_block> blocks;
            for (const Sent& s : sent)
                blocks.insert(blocks.end(), s.blocks.begin(), s.blocks.end());
            const int fit = std::min(windows, blocksThatFit);
            ASSERT_EQ((int)blocks.size(), fit);
            EXPECT_LE(sent.size(), 1u);
            for (int w = 0; w < fit; w++) {
                const patdata_bufvars_block& b = blocks[(size_t)w];
                ASSERT_EQ(b.id, ids[(size_t)w]) << "block " << w;
                ASSERT_EQ(b.count, 2) << "block " << w;
                EXPECT_EQ(b.samples[0], value(w, 1)) << "block " << w;
                EXPECT_EQ(b.samples[1], value(w, 2)) << "block " << w;
            }
            EXPECT_EQ(d.c->dropped_blocks, tick >= 2 ? (uint32_t)std::max(k.entries - blocksThatFit, 0) : 0u);
        }
    }
}

} // namespace
