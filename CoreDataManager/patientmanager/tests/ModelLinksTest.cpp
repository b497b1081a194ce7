// Model links of a real local patient: where a link lands, its entry and
// its first read as one table; the passes of both agents tick by tick on
// the model patient's live block; a remote patient refused; and a patient
// data controller subscribing and publishing through the manager's table.
#include "CaptureLog.h"
#include "ControllerOnPatient.h"
#include "ManagerFixture.h"
#include "VESOCoreManagerPatientModelLinks.h"
#include "VESOCoreServiceDataSubscription.h"

#include <gtest/gtest.h>

#include <cstring>

using cdm_test::LocalPatient;
using cdm_test::liveValue;
using cdm_test::setLiveValue;
using cdm_test::Stored;
using cdm_test::stored;

namespace {

int recordOf(veso_coremanager_patient* p, const char* name)
{
    coremanager_patientdata_entry* e = getCoreManagerPatientDataInfo(p, name);
    return e != nullptr ? e->id : -1;
}

// The group of the link's period holds the link's id with its store slot
// and model reference in the same row.
void expectGroupRow(veso_cm_patsub_agent* agent, const veso_mdldata_subscription_enrty* link)
{
    patdata_subgrp_idinfo key = {-1, link->head.period_us, VESO_GROUP_KIND_MODEL_DATA};
    auto* group = (modeldata_sub_grp*)agent->getGroup(agent, &key);
    ASSERT_NE(group, nullptr);
    int row = group->head.sub_ids.locate(&group->head.sub_ids, &link->head.id, nullptr);
    ASSERT_GE(row, 0);
    EXPECT_EQ(*(int32_t*)group->variable_index.get(&group->variable_index, row), link->store_slot);
    EXPECT_EQ(*(int32_t*)group->model_reference.get(&group->model_reference, row), link->model_reference);
}

} // namespace

TEST(ModelLinks, ALinkLandsInTheGroupOfItsRaisedPeriodAndReadsTheModelFirst)
{
    struct Case {
        const char* what;
        int direction;
        const char* name;
        int requested;
        int rc;
        int period; // written back
        int mode;
    } cases[] = {
        {"subscription at period 0: the 12 ms group", VESO_CMP_MODEL_SUBSCRIPTION, "HR", 0, 0, 12000, 0},
        {"the same subscription again", VESO_CMP_MODEL_SUBSCRIPTION, "HR", 60000, -1, 0, 0},
        {"publication at 500 ms: the 120 ms group", VESO_CMP_MODEL_PUBLICATION, "HR", 500000, 0, 120000, 3},
        {"subscription beyond the last group", VESO_CMP_MODEL_SUBSCRIPTION, "PLETH", 100000000, 0, 72000000, 2},
        {"subscription below the model period", VESO_CMP_MODEL_SUBSCRIPTION, "SAO2", 5000, 0, 12000, 2},
        {"publication of a read-only variable", VESO_CMP_MODEL_PUBLICATION, "ABEATCLK", 12000, -1, 0, 0},
        {"subscription of a core-service variable", VESO_CMP_MODEL_SUBSCRIPTION, "LEFT_CHEST_TUBE_FLOW_RATE", 0,
         -1, 0, 0},
        {"an unknown name", VESO_CMP_MODEL_PUBLICATION, "NO_SUCH_VARIABLE", 0, -1, 0, 0},
        {"a direction beyond publication", 2, "HR", 0, -1, 0, 0},
    };
    LocalPatient f;
    float live = 40.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        live += 1.0f;
        if (c.rc == 0) {
            setLiveValue(f.me, c.name, live);
            ASSERT_GE(addCoreManagerPatientDataInfo(f.p, c.name), 0);
            int id = recordOf(f.p, c.name);
            ASSERT_EQ(updateCMPatientDataByCMPID(&f.p->data, id, -7.0f, {1, 9}), 0);
        }
        int period = c.requested;
        EXPECT_EQ(_addCoreManagerPatientModelSubscription(f.p, c.name, c.direction, &period), c.rc);
        if (c.rc != 0)
            continue;
        EXPECT_EQ(period, c.period);
        bool sub = c.direction == VESO_CMP_MODEL_SUBSCRIPTION;
        veso_mdldata_subscription_enrty* link = sub ? getCMPatientDataModelSubscription(&f.p->data, c.name)
                                                    : getCMPatientDataModelPublication(&f.p->data, c.name);
        ASSERT_NE(link, nullptr);
        coremanager_patientdata_entry* record = getCoreManagerPatientDataInfo(f.p, c.name);
        EXPECT_EQ(link->head.sub_mode, c.mode);
        EXPECT_EQ(link->head.period_us, c.period);
        EXPECT_EQ(link->record_id, record->id);
        EXPECT_EQ((uint32_t)link->store_slot, record->location & 0xffffffu);
        EXPECT_EQ(link->model_reference, getCoreDataManagerModelSubscriptionByName(f.m, c.name)->model_reference);
        expectGroupRow(sub ? &f.p->data.model.subscriptions : &f.p->data.model.publications, link);
        // The first read: the model's value, the flag kept, mode word -1.
        EXPECT_EQ(stored(f.p, c.name), (Stored{live, 1, -1}));
    }
    // The refused repeat left the first link as it was.
    veso_mdldata_subscription_enrty* hr = getCMPatientDataModelSubscription(&f.p->data, "HR");
    EXPECT_EQ(hr->head.period_us, 12000);
    EXPECT_EQ(hr->head.sub_mode, 0);
    // The period-0 group stays empty.
    patdata_subgrp_idinfo zero = {-1, 0, VESO_GROUP_KIND_MODEL_DATA};
    for (veso_cm_patsub_agent* agent : {&f.p->data.model.subscriptions, &f.p->data.model.publications}) {
        auto* group = (modeldata_sub_grp*)agent->getGroup(agent, &zero);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->head.sub_ids.getSize(&group->head.sub_ids), 0);
    }
    EXPECT_EQ(getCMPatientDataModelSubscription(nullptr, "HR"), nullptr);
    EXPECT_EQ(getCMPatientDataModelPublication(&f.p->data, nullptr), nullptr);
}

// HR published every tenth tick and subscribed every tick: a value set
// once reaches the model at the due pass only and then goes back to the
// model, a held one is written on every due pass and never overwritten.
TEST(ModelLinks, PassesMoveSetAndHeldValuesAtTheirGroupsDueTicks)
{
    LocalPatient f;
    veso_cm_patsub_agent& pub = f.p->data.model.publications;
    veso_cm_patsub_agent& sub = f.p->data.model.subscriptions;
    int period = 500000;
    ASSERT_EQ(addCoreManagerPatientModelPublication(f.p, "HR", &period), 0);
    period = 0;
    ASSERT_EQ(addCoreManagerPatientModelSubscription(f.p, "HR", &period), 0);
    int id = recordOf(f.p, "HR");
    setLiveValue(f.me, "HR", 60.0f);

    float once = 77.0f;
    ASSERT_EQ(setCoreManagerPatientDataByCMPIDs(f.p, 1, &id, &once, 4), 0);
    for (int tick = 1; tick < 10; tick++) {
        EXPECT_EQ(_processCMPModelSubscription(f.p, pub, VESO_CMP_MODEL_PUBLICATION, tick), 0);
        EXPECT_EQ(_processCMPModelSubscription(f.p, sub, VESO_CMP_MODEL_SUBSCRIPTION, tick), 0);
    }
    EXPECT_EQ(liveValue(f.me, "HR"), 60.0f);
    EXPECT_EQ(stored(f.p, "HR"), (Stored{77.0f, 1, 4}));
    EXPECT_EQ(_processCMPModelSubscription(f.p, pub, VESO_CMP_MODEL_PUBLICATION, 10), 0);
    EXPECT_EQ(liveValue(f.me, "HR"), 77.0f);
    EXPECT_EQ(stored(f.p, "HR").flag, 0);
    setLiveValue(f.me, "HR", 55.0f);
    EXPECT_EQ(_processCMPModelSubscription(f.p, sub, VESO_CMP_MODEL_SUBSCRIPTION, 11), 0);
    EXPECT_EQ(stored(f.p, "HR").value, 55.0f);

    float held = 88.0f;
    ASSERT_EQ(overrideCoreManagerPatientDataByCMPIDs(f.p, 1, &id, &held, 6), 0);
    for (int tick : {20, 30}) {
        setLiveValue(f.me, "HR", 50.0f);
        EXPECT_EQ(_processCMPModelSubscription(f.p, sub, VESO_CMP_MODEL_SUBSCRIPTION, tick), 0);
        EXPECT_EQ(_processCMPModelSubscription(f.p, pub, VESO_CMP_MODEL_PUBLICATION, tick), 0);
        EXPECT_EQ(liveValue(f.me, "HR"), 88.0f);
        EXPECT_EQ(stored(f.p, "HR"), (Stored{88.0f, 2, 6}));
    }

    CapturedLog log = captureLog([&] {
        EXPECT_EQ(_processCMPModelSubscription(f.p, pub, VESO_CMP_MODEL_PUBLICATION, -1), -1);
        EXPECT_EQ(_processCMPModelSubscription(nullptr, pub, VESO_CMP_MODEL_PUBLICATION, 10), -1);
    });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 2u);
    EXPECT_EQ(_processCMPModelSubscription(f.p, pub, 2, 10), -1);
}

// The synchronisation thread, woken late, passes once for the newest tick:
// a group whose due tick it slept through is copied in that pass, so its
// clients do not read a whole period's stale value.
TEST(ModelLinks, ALatePassCopiesTheGroupWhoseDueTickItSleptThrough)
{
    LocalPatient f;
    veso_cm_patsub_agent& sub = f.p->data.model.subscriptions;
    int period = 120000;
    ASSERT_EQ(addCoreManagerPatientModelSubscription(f.p, "HR", &period), 0);
    ASSERT_EQ(period, 120000);
    struct Pass {
        int tick;
        float live;
        bool copied;
    };
    for (const Pass& pass : {Pass{9, 60.0f, false}, Pass{11, 65.0f, true}, Pass{12, 70.0f, false}}) {
        SCOPED_TRACE(pass.tick);
        const float before = stored(f.p, "HR").value;
        setLiveValue(f.me, "HR", pass.live);
        EXPECT_EQ(_processCMPModelSubscription(f.p, sub, VESO_CMP_MODEL_SUBSCRIPTION, pass.tick), 0);
        EXPECT_EQ(stored(f.p, "HR").value, pass.copied ? pass.live : before);
    }
}

TEST(ModelLinks, ARemotePatientHasNone)
{
    cdm_test::Manager f;
    veso_coremanager_patient remote{};
    cmpatient_initarg init{};
    init.kind = VESO_CMPATIENT_REMOTE;
    init.patientId = 0x00020003;
    init.manager = f.m;
    ASSERT_EQ(initVESOCoreManagerPatient(&remote, &init), 0);
    int period = 0;
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(addCoreManagerPatientModelSubscription(&remote, "HR", &period), -1);
        EXPECT_EQ(addCoreManagerPatientModelPublication(&remote, "HR", &period), -1);
    });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 2u);
    EXPECT_EQ(destroyVESOCoreManagerPatient(&remote), 0);
}

// A patient data controller over the manager's patient, calling the
// patient through the manager's operation table as the server does.
TEST(ModelLinks, ADataControllerLinksItsVariablesThroughTheManagersTable)
{
    static int coreService = 0; // not reached by subscriptions and publications
    LocalPatient f;
    cdm_test::ControllerOnPatient c(f.p, &coreService);
    patsub_request_row sub{120000, 0, {}};
    std::strncpy(sub.name, "HR", sizeof(sub.name) - 1);
    patsub_reply_row subbed{};
    EXPECT_EQ(c.request(x_subscribePatient, sub, &subbed), 1);
    EXPECT_EQ(subbed.period, 120000);
    veso_mdldata_subscription_enrty* link = getCMPatientDataModelSubscription(&f.p->data, "HR");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->head.period_us, 120000);

    patpub_request_row pub{0, {}};
    std::strncpy(pub.name, "HR", sizeof(pub.name) - 1);
    patpub_reply_row published{};
    EXPECT_EQ(c.request(x_publishPatient, pub, &published), 1);
    EXPECT_EQ(published.period, 12000);
    EXPECT_NE(getCMPatientDataModelPublication(&f.p->data, "HR"), nullptr);
}
