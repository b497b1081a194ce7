// The data controller over the fixture patient: subscribe's rules and
// windows as one table, the cycle by mode and dead-band, sample blocks,
// publications and updates, and requests racing a cycle paced by the
// patient's real scheduler timer.
#include "CaptureLog.h"
#include "CorePatientFixture.h"
#include "VESOAppDataMessages.h"
#include "VESOAppEventMessages.h"
#include "VESOClientRange.h"
#include "VESOInterServiceProtocol.h"

#include "VESOThread.h"

#include <chrono>
#include <climits>
#include <cmath>
#include <functional>
#include <thread>

using namespace pdc_test;

namespace {

struct Arrays {
    varray requests{}, replies{};
    Arrays(int requestSize, int replySize)
    {
        initVESOArray(&requests, 8, 8, requestSize);
        initVESOArray(&replies, 8, 8, replySize);
    }
    ~Arrays()
    {
        deleteVESOArray(&requests);
        deleteVESOArray(&replies);
    }
};

patsub_request_row subRow(int period, int window, const char* name)
{
    patsub_request_row r{period, window, {}};
    std::strncpy(r.name, name, sizeof(r.name) - 1);
    return r;
}

int subscribe(Controller& c, int period, int window, const char* name, patsub_reply_row* reply = nullptr)
{
    Arrays a(sizeof(patsub_request_row), sizeof(patsub_reply_row));
    patsub_request_row r = subRow(period, window, name);
    a.requests.add(&a.requests, -1, &r);
    int rc = x_subscribePatient(c.get(), nullptr, c->patient_id, &a.requests, &a.replies);
    if (rc == 1 && reply != nullptr)
        *reply = *static_cast<patsub_reply_row*>(a.replies.get(&a.replies, 0));
    return rc == 1 ? static_cast<patsub_reply_row*>(a.replies.get(&a.replies, 0))->id : -1;
}

int publish(Controller& c, int period, const char* name, patpub_reply_row* reply = nullptr)
{
    Arrays a(sizeof(patpub_request_row), sizeof(patpub_reply_row));
    patpub_request_row r{period, {}};
    std::strncpy(r.name, name, sizeof(r.name) - 1);
    a.requests.add(&a.requests, -1, &r);
    if (x_publishPatient(c.get(), nullptr, c->patient_id, &a.requests, &a.replies) != 1)
        return -1;
    auto* row = static_cast<patpub_reply_row*>(a.replies.get(&a.replies, 0));
    if (reply != nullptr)
        *reply = *row;
    return row->id;
}

// Calls act(source, rows) with the rows in an array and the attribute in
// the source.
template <typename Row, typename Act>
int withRows(const std::vector<Row>& rows, uint32_t attribute, Act act)
{
    varray a{};
    initVESOArray(&a, 8, 8, sizeof(Row));
    for (auto& r : rows)
        a.add(&a, -1, &r);
    cs_action_src source{};
    source.attribute = attribute;
    int rc = act(&source, &a);
    deleteVESOArray(&a);
    return rc;
}

int update(Controller& c, int kind, std::vector<patdata_update_row> rows, uint32_t attribute = 0)
{
    return withRows(rows, attribute, [&](cs_action_src* source, varray* a) {
        return x_updatePatient(c.get(), source, c->patient_id, kind, a);
    });
}

std::vector<patdata_update_row> rowsOf(varray* list)
{
    std::vector<patdata_update_row> out;
    for (int i = 0; i < list->getSize(list); i++)
        out.push_back(*static_cast<patdata_update_row*>(list->get(list, i)));
    return out;
}

int groupHolding(Controller& c, int id)
{
    for (int i = 0; i < VESO_PDC_GROUPS; i++) {
        patdata_subgrp_idinfo key = {0, veso_datactrl_patsub_groups[i].period_us, 0};
        auto* g = static_cast<patientdata_sub_grp*>(c->subscriptions.getGroup(&c->subscriptions, &key));
        if (g->head.sub_ids.locate(&g->head.sub_ids, &id, nullptr) >= 0)
            return i;
    }
    return -1;
}

// The owning service's loop, on a thread of its own: on every new tick of
// the patient's running scheduler timer, before the cycle, the step the
// test gives (a model moving values), then the subscription and the
// publication steps and the check of what the cycle collected.
class ServiceLoop {
public:
    using Step = std::function<void(int tick)>;
    ServiceLoop(CorePatient& p, Controller& c, Step before, Step after) : p(p)
    {
        EXPECT_EQ(com_zir::model::startPatientScheduler(&scheduler, p.me->scheduler), 0);
        thread = std::thread([this, &c, before, after] {
            int seen = -1;
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (running && std::chrono::steady_clock::now() < deadline) {
                lockVESOCondMutexPair(&this->p.timer->pair);
                if (this->p.timer->tickCount == seen)
                    waitVESOCondForDuration(&this->p.timer->pair, 20000);
                int tick = this->p.timer->tickCount;
                unlockVESOCondMutexPair(&this->p.timer->pair);
                if (tick == seen)
                    continue;
                seen = tick;
                before(tick);
                processDataControllerSubscription(c.get(), tick);
                processDataControllerPublication(c.get(), tick);
                after(tick);
                cycles++;
            }
        });
    }
    ~ServiceLoop() { stop(); }
    void stop()
    {
        if (!thread.joinable())
            return;
        running = false;
        thread.join();
        com_zir::model::stopPatientScheduler(p.me->scheduler);
        joinVESOThread(scheduler, nullptr);
    }
    // Waits until n more cycles ran; false at the deadline.
    bool waitCycles(int n)
    {
        int target = cycles + n;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (cycles < target && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return cycles >= target;
    }
    std::atomic<int> cycles{0};

private:
    CorePatient& p;
    pthread_t scheduler{};
    std::atomic<bool> running{true};
    std::thread thread;
};

} // namespace

TEST(DataController, InitRefusesAMissingPatientAndLooksUpByIdAndName)
{
    CorePatient p;
    app_patdataservice_datacontroller c{};
    cs_patdata_ctrl_initarg init = {0x00010000, 12000, p.timer, nullptr, nullptr, nullptr, patientOps()};
    EXPECT_EQ(initPatientDataController(&c, &init), -1);

    Controller ctl(p);
    EXPECT_EQ(ctl->patient_id, 0x00010002);
    int id = subscribe(ctl, 0, 0, "HR");
    ASSERT_GE(id, 0);
    char name[32];
    int found = -1;
    float value = 0;
    EXPECT_EQ(pdcSubscriptionSubIDToName(ctl.get(), id, name), 0);
    EXPECT_STREQ(name, "HR");
    EXPECT_EQ(pdcSubscriptionNameToSubID(ctl.get(), "HR", &found), 0);
    EXPECT_EQ(found, id);
    EXPECT_EQ(pdcSubscriptionNameToValue(ctl.get(), "HR", &value), 0);
    EXPECT_EQ(value, 10.0f);
    EXPECT_EQ(pdcSubscriptionNameToSubID(ctl.get(), "A_NAME_LONGER_THAN_THIRTY_TWO_CHARS", &found), -1);
    varray ids{};
    initVESOArray(&ids, 2, 2, sizeof(int32_t));
    ids.add(&ids, -1, &id);
    EXPECT_EQ(x_unsubscribePatient(ctl.get(), nullptr, ctl->patient_id, &ids), 0);
    EXPECT_EQ(pdcSubscriptionSubIDToName(ctl.get(), id, name), -1);
    deleteVESOArray(&ids);
}

TEST(DataController, RemovingAListWithAnUnknownIdRemovesTheOthersAndFails)
{
    CorePatient p;
    Controller c(p);
    int hr = subscribe(c, 0, 0, "HR");
    int spo2 = subscribe(c, 0, 0, "SPO2");
    int pub = publish(c, 0, "SPO2");
    varray ids{};
    initVESOArray(&ids, 4, 4, sizeof(int32_t));
    for (int id : {hr, 999, spo2})
        ids.add(&ids, -1, &id);
    EXPECT_EQ(x_unsubscribePatient(c.get(), nullptr, c->patient_id, &ids), -1);
    EXPECT_EQ(pdcEntry(&c->subscriptions, hr), nullptr);
    EXPECT_EQ(pdcEntry(&c->subscriptions, spo2), nullptr);
    ids.reset(&ids);
    for (int id : {pub, -3})
        ids.add(&ids, -1, &id);
    EXPECT_EQ(x_unpublishPatient(c.get(), nullptr, c->patient_id, &ids), -1);
    EXPECT_EQ(pdcEntry(&c->publications, pub), nullptr);
    EXPECT_EQ(x_unpublishPatient(c.get(), nullptr, c->patient_id + 1, &ids), -1); // not this patient
    deleteVESOArray(&ids);
}

TEST(DataController, SubscribeRowsFollowModeMinimumKindAndWindowRules)
{
    struct Case {
        int period, window;
        const char* name;
        bool accepted;
        int mode, appliedPeriod, replyWindow, samples;
    };
    const Case cases[] = {
        {0, 0, "HR", true, 0, 12000, 0, 1},                      // model minimum
        {0x7fffffff, 0, "HR", true, 1, 12000, 0, 1},             // keep
        {-200000, 0, "SPO2", true, 0, 120000, 0, 1},             // negated, rounded down
        {INT_MIN, 0, "SPO2", true, 0, 72000000, 0, 1},           // negated in 64 bits, saturated
        {50000, 0, "HR", true, 2, 12000, 0, 1},                  // rounded to group 1
        {100000000, 0, "HR", true, 2, 72000000, 0, 1},           // group 7
        {1000, 1000000, "HR", false, 0, 0, 0, 0},                // windows need period -1
        {-1, 1000000, "HR", true, 0, 12000, 996000, 83},         // 83 samples
        {-1, 200 * 12000, "HR", true, 0, 12000, 123 * 12000, 123}, // capped at a block's 123
        {-1, 12000, "HR", true, 0, 12000, 0, 1},                 // one sample: not windowed
        {0, 0, "FIO2", false, 0, 0, 0, 0},                       // client-written kind refused
        {0, 0, "EYES", true, 0, 120000, 0, 1},                   // core-service minimum
        {0, 0, "NECKT_CLOCK", true, 0, 12000, 0, 1},
        {0, 0, "ABP", true, 0, 12000, 0, 1},                     // failed registration: 12000
        {0, 0, "NO_SUCH", false, 0, 0, 0, 0},
    };
    CorePatient p;
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.name) + " " + std::to_string(k.period) + "/" + std::to_string(k.window));
        Controller c(p);
        patsub_reply_row reply{};
        int id = subscribe(c, k.period, k.window, k.name, &reply);
        ASSERT_EQ(id >= 0, k.accepted);
        if (!k.accepted)
            continue;
        auto* e = pdcEntry(&c->subscriptions, id);
        EXPECT_EQ(reply.period, k.appliedPeriod);
        EXPECT_EQ(reply.window, k.replyWindow);
        EXPECT_STREQ(reply.name, k.name);
        EXPECT_EQ(reply.value, p.get(k.name));
        EXPECT_EQ(e->head.sub_mode, k.mode);
        EXPECT_EQ(e->samples, k.samples);
        EXPECT_EQ(e->head.period_us, k.appliedPeriod);
    }
}

TEST(DataController, ARepeatKeepsItsIdMovesItsEntryAndReplacesOrDropsItsWindow)
{
    CorePatient p;
    Controller c(p);
    int id = subscribe(c, -1, 5 * 12000, "HR");
    ASSERT_GE(id, 0);
    EXPECT_EQ(groupHolding(c, id), 1);
    patsub_reply_row reply{};
    EXPECT_EQ(subscribe(c, -1, 3 * 12000, "HR", &reply), id);
    EXPECT_EQ(reply.window, 3 * 12000); // the record is replaced, not kept
    EXPECT_EQ(c->buffered.getSize(&c->buffered), 1);
    EXPECT_EQ(subscribe(c, 1200000, 0, "HR", &reply), id);
    EXPECT_EQ(groupHolding(c, id), 3);
    EXPECT_EQ(reply.window, 0);
    EXPECT_EQ(c->buffered.getSize(&c->buffered), 0); // no orphaned record
}

TEST(DataController, TheCycleServesDueGroupsAndSendsByModeAndDeadBand)
{
    CorePatient p;
    Controller c(p);
    int always = subscribe(c, 120000, 0, "HR");  // every 10th tick
    int change = subscribe(c, 0, 0, "SPO2");     // SPO2's own minimum: 120000; dead-band 0.05
    int keep = subscribe(c, 0x7fffffff, 0, "ABP");
    int clock = subscribe(c, -12000, 0, "NECKT_CLOCK"); // on change, every tick, dead-band 0.001
    ASSERT_TRUE(always >= 0 && change >= 0 && keep >= 0 && clock >= 0);

    // The first due pass sends the on-change rows once: their group rows
    // start with control word 0 and the values were written plainly (1).
    EXPECT_EQ(processDataControllerSubscription(c.get(), 10), 0);
    auto rows = rowsOf(&c->updates);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].id, clock); // group 1 before group 2
    EXPECT_EQ(rows[1].id, always);
    EXPECT_EQ(rows[2].id, change);
    EXPECT_EQ(processDataControllerSubscription(c.get(), 11), 0);
    EXPECT_TRUE(rowsOf(&c->updates).empty()); // only group 1 due, nothing moved

    p.set("SPO2", 20.5f); // 2.5% of 20: within the dead-band
    p.set("ABP", 99.0f);
    EXPECT_EQ(processDataControllerSubscription(c.get(), 20), 0);
    rows = rowsOf(&c->updates);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, always);
    float kept = 0;
    EXPECT_EQ(pdcSubscriptionNameToValue(c.get(), "ABP", &kept), 0);
    EXPECT_EQ(kept, 99.0f); // mode 1 only follows the value

    p.set("SPO2", 21.5f); // 7.5% from the last value sent
    p.set("NECKT_CLOCK", 50.0f, 2); // override: on the override list
    EXPECT_EQ(processDataControllerSubscription(c.get(), 30), 0);
    rows = rowsOf(&c->updates);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].id, change);
    EXPECT_EQ(rows[1].value, 21.5f);
    auto over = rowsOf(&c->overrides);
    ASSERT_EQ(over.size(), 1u);
    EXPECT_EQ(over[0].id, clock);

    p.set("NECKT_CLOCK", 50.0f, 1); // same number, override ended
    EXPECT_EQ(processDataControllerSubscription(c.get(), 31), 0);
    rows = rowsOf(&c->updates);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, clock);
    EXPECT_TRUE(rowsOf(&c->overrides).empty());

    p.set("NECKT_CLOCK", NAN);
    EXPECT_EQ(processDataControllerSubscription(c.get(), 32), 0);
    EXPECT_EQ(rowsOf(&c->updates).size(), 1u);
    EXPECT_EQ(processDataControllerSubscription(c.get(), 33), 0);
    EXPECT_EQ(rowsOf(&c->updates).size(), 1u); // a NaN last value always counts as a change
}

// What the cycle keeps of each entry under its id follows the entry: a
// repeat that changes its mode or gives it a window, and a new entry that
// takes a removed one's id, are served as they are now.
TEST(DataController, ARepeatOrARecycledIdIsServedAsItsEntryIsNow)
{
    CorePatient p;
    Controller c(p);
    const int id = subscribe(c, 12000, 0, "HR"); // every tick
    ASSERT_GE(id, 0);
    EXPECT_EQ(processDataControllerSubscription(c.get(), 1), 0);
    EXPECT_EQ(rowsOf(&c->updates).size(), 1u);

    // On change: the repeat's fresh group row is sent once, then nothing
    // moved.
    ASSERT_EQ(subscribe(c, -12000, 0, "HR"), id);
    EXPECT_EQ(processDataControllerSubscription(c.get(), 2), 0);
    EXPECT_EQ(processDataControllerSubscription(c.get(), 3), 0);
    EXPECT_TRUE(rowsOf(&c->updates).empty());

    ASSERT_EQ(subscribe(c, -1, 2 * 12000, "HR"), id); // windows of two samples
    EXPECT_EQ(processDataControllerSubscription(c.get(), 4), 0);
    EXPECT_EQ(processDataControllerSubscription(c.get(), 5), 0);
    EXPECT_TRUE(rowsOf(&c->updates).empty());
    EXPECT_EQ(c->blocks.getSize(&c->blocks), 1);

    ASSERT_EQ(subscribe(c, 12000, 0, "HR"), id); // every tick again
    EXPECT_EQ(processDataControllerSubscription(c.get(), 6), 0);
    EXPECT_EQ(rowsOf(&c->updates).size(), 1u);

    // Ids are taken fresh up to the table's bound, then recycled: the
    // removed entry's id comes back to a kept entry.
    varray ids{};
    initVESOArray(&ids, 2, 2, sizeof(int32_t));
    int taken = id;
    for (int round = 0; round < 2 * VESO_DATASUB_MAX_ENTRIES; round++) {
        ids.reset(&ids);
        ids.add(&ids, -1, &taken);
        ASSERT_EQ(x_unsubscribePatient(c.get(), nullptr, c->patient_id, &ids), 0);
        taken = subscribe(c, 0x7fffffff, 0, "ABP");
        ASSERT_GE(taken, 0);
        if (taken == id)
            break;
    }
    deleteVESOArray(&ids);
    ASSERT_EQ(taken, id);
    p.set("ABP", 99.0f);
    EXPECT_EQ(processDataControllerSubscription(c.get(), 10), 0);
    EXPECT_TRUE(rowsOf(&c->updates).empty());
    float kept = 0;
    EXPECT_EQ(pdcSubscriptionNameToValue(c.get(), "ABP", &kept), 0);
    EXPECT_EQ(kept, 99.0f);
}

TEST(DataController, AFullWindowIsQueuedAsABlockWithItsFirstSampleTime)
{
    CorePatient p;
    Controller c(p);
    int id = subscribe(c, -1, 4 * 12000, "HR");
    ASSERT_GE(id, 0);
    for (int round = 0; round < 2; round++) {
        for (int t = 1; t <= 4; t++) {
            int tick = round * 4 + t;
            p.time = 12.0f * tick;
            p.set("HR", (float)tick);
            EXPECT_EQ(processDataControllerSubscription(c.get(), tick), 0);
            EXPECT_TRUE(rowsOf(&c->updates).empty());
            EXPECT_EQ(c->blocks.getSize(&c->blocks), t == 4 ? 1 : 0);
        }
        patdata_bufvars_block block{};
        int length = sizeof(block);
        ASSERT_EQ(c->blocks.deque(&c->blocks, &block, &length), 0);
        EXPECT_EQ(length, 20 + 4 * 4);
        EXPECT_EQ(block.id, id);
        EXPECT_EQ(block.time, 12.0f * (round * 4 + 1));
        EXPECT_EQ(block.period, 12000);
        EXPECT_EQ(block.count, 4);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(block.samples[i], (float)(round * 4 + i + 1));
    }
    varray ids{};
    initVESOArray(&ids, 2, 2, sizeof(int32_t));
    ids.add(&ids, -1, &id);
    EXPECT_EQ(x_unsubscribePatient(c.get(), nullptr, c->patient_id, &ids), 0);
    EXPECT_EQ(c->buffered.getSize(&c->buffered), 0);
    deleteVESOArray(&ids);
}

// The windows that end in one cycle go to the client as one buffered-
// variables message, which holds only so many blocks: a block that would
// not fit is dropped, with one warning for the controller however often it
// happens, so that the queue always builds into one message, also behind
// a relayed patient's inter-service header, and a relaying server can pass
// the blocks on as one event with each variable's name in place of its id.
// Further blocks of the one window stand in for the other windows of a
// busy cycle.
TEST(DataController, TheBlocksOfOneCycleFitOneMessage)
{
    CorePatient p;
    Controller c(p);
    const int samples = VESO_PDC_MAX_SAMPLES;
    const int id = subscribe(c, -1, samples * 12000, "HR");
    ASSERT_GE(id, 0);
    veso_pdc_entry* entry = pdcEntry(&c->subscriptions, id);
    ASSERT_NE(entry, nullptr);
    const int room = VESO_PROTOCOL_MESSAGE_BUFFER - VESO_XSERVICE_HEADER_SIZE;
    const int named = VESO_PDC_BLOCK_BYTES - 4 + VESO_APP_VARIABLE_NAME_SIZE;
    const int fit = (room - VESO_APP_HEADER_SIZE - 8) / named;
    std::vector<char> buffer(VESO_PROTOCOL_MESSAGE_BUFFER);
    size_t warnings = 0;
    for (int window = 0; window < 2; window++) {
        SCOPED_TRACE(window);
        for (int t = 1; t <= samples; t++)
            ASSERT_EQ(processDataControllerSubscription(c.get(), window * samples + t), 0);
        ASSERT_EQ(c->blocks.getSize(&c->blocks), 1);
        int queued = 1;
        CapturedLog log = captureLog([&] {
            for (int other = 1; other < 2 * fit; other++)
                queued += enqueDataControllerBufferedBlock(c.get(), entry) == 0 ? 1 : 0;
        });
        warnings += countOf(log.err, "dropped");
        EXPECT_EQ(queued, fit);
        EXPECT_EQ(c->blocks.getSize(&c->blocks), fit);
        app_bufvar_pat_arg arg = {c->patient_id, &c->blocks};
        int mode = -1;
        int size = room;
        vqueue relayed;
        ASSERT_EQ(initVESOQueue(&relayed, 8192, 4096, 16, 8, 4), 0);
        patdata_bufvars_block block{};
        char item[VESO_APP_VARIABLE_NAME_SIZE + sizeof(block)] = "HR";
        for (int i = 0; i < c->blocks.getSize(&c->blocks); i++) {
            std::memcpy(item + VESO_APP_VARIABLE_NAME_SIZE, (char*)c->blocks.buffer + i * VESO_PDC_BLOCK_BYTES + 4,
                        VESO_PDC_BLOCK_BYTES - 4);
            ASSERT_EQ(relayed.enque(&relayed, item, named), 0);
        }
        EXPECT_EQ(m_g_bufvars_patient(nullptr, &mode, &arg, buffer.data(), &size),
                  VESO_APP_HEADER_SIZE + 8 + fit * VESO_PDC_BLOCK_BYTES);
        app_bufvar_pat_arg event = {c->patient_id, &relayed};
        size = VESO_PROTOCOL_MESSAGE_BUFFER;
        EXPECT_EQ(m_g_evt_bufvars_patient(nullptr, &mode, &event, buffer.data(), &size),
                  VESO_APP_HEADER_SIZE + 8 + fit * named);
        deleteVESOQueue(&relayed);
    }
    EXPECT_EQ(warnings, 1u);
}

// The service thread, woken late, runs one cycle for the newest tick: a
// slower group whose due tick it slept through is served by that cycle
// (its value sent, a pending publication applied), and a window that can
// get only one sample for several periods starts over with that sample, so
// that every block's samples are one period apart from its time on.
TEST(DataController, ALateCycleServesThePeriodsItSleptThroughAndStartsAWindowOver)
{
    CorePatient p;
    Controller c(p);
    int slow = subscribe(c, 120000, 0, "HR"); // every 10th tick
    int window = subscribe(c, -1, 3 * 12000, "ABP"); // every tick, windows of 3
    int spo2 = publish(c, 0, "SPO2"); // applied every 10th tick
    ASSERT_TRUE(slow >= 0 && window >= 0 && spo2 >= 0);
    auto cycle = [&](int tick) {
        p.time = 12.0f * tick;
        p.set("ABP", (float)tick);
        EXPECT_EQ(processDataControllerSubscription(c.get(), tick), 0);
        EXPECT_EQ(processDataControllerPublication(c.get(), tick), 0);
    };

    cycle(8);
    cycle(9);
    EXPECT_TRUE(rowsOf(&c->updates).empty());
    EXPECT_EQ(update(c, 2, {{spo2, 3.0f}}), 1);
    cycle(11); // tick 10 slept through
    auto rows = rowsOf(&c->updates);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, slow);
    EXPECT_EQ(p.get("SPO2"), 3.0f);
    cycle(12);
    EXPECT_EQ(c->blocks.getSize(&c->blocks), 0) << "the window of 8, 9 and 11 would claim 11 came at 10";
    cycle(13);
    ASSERT_EQ(c->blocks.getSize(&c->blocks), 1);
    patdata_bufvars_block block{};
    int length = sizeof(block);
    ASSERT_EQ(c->blocks.deque(&c->blocks, &block, &length), 0);
    EXPECT_EQ(block.id, window);
    EXPECT_EQ(block.time, 12.0f * 11);
    EXPECT_EQ(block.period, 12000);
    ASSERT_EQ(block.count, 3);
    EXPECT_EQ(block.samples[0], 11.0f);
    EXPECT_EQ(block.samples[1], 12.0f);
    EXPECT_EQ(block.samples[2], 13.0f);
    // On time again: the slow group only at its own tick.
    cycle(19);
    EXPECT_TRUE(rowsOf(&c->updates).empty());
    cycle(20);
    EXPECT_EQ(rowsOf(&c->updates).size(), 1u);
}

TEST(DataController, UpdatesAreAppliedAtTheGroupsDueTickByKind)
{
    CorePatient p;
    Controller c(p);
    patpub_reply_row reply{};
    int spo2 = publish(c, 0, "SPO2", &reply); // minimum 120000: every 10th tick
    ASSERT_GE(spo2, 0);
    EXPECT_EQ(reply.period, 120000);
    int fio2 = publish(c, 0, "FIO2");
    EXPECT_EQ(publish(c, 0, "HR"), -1); // read-only kind refused
    EXPECT_EQ(p.rampsRegistered.size(), 2u); // both units can ramp

    EXPECT_EQ(update(c, 1, {{spo2, 1.0f}, {99, 0.0f}, {spo2, 2.0f}}), 2);
    EXPECT_EQ(update(c, 2, {{spo2, 3.0f}}), 1); // the last in a period wins
    EXPECT_EQ(processDataControllerPublication(c.get(), 5), 0);
    EXPECT_EQ(p.get("SPO2"), 20.0f); // not due
    EXPECT_EQ(processDataControllerPublication(c.get(), 10), 0);
    int changed = 0;
    EXPECT_EQ(p.get("SPO2", &changed), 3.0f);
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(p.rampsReset.size(), 3u); // every stored row cancels a ramp

    EXPECT_EQ(update(c, 3, {{spo2, 0.0f}}), 1); // reset writes the current value back
    EXPECT_EQ(processDataControllerPublication(c.get(), 20), 0);
    EXPECT_EQ(p.get("SPO2", &changed), 3.0f);
    EXPECT_EQ(changed, 1);

    EXPECT_EQ(update(c, 1, {{spo2, 8.0f}}), 1);
    EXPECT_EQ(publish(c, 1200000, "SPO2"), spo2); // a repeat moves it and drops what is pending
    EXPECT_EQ(processDataControllerPublication(c.get(), 100), 0);
    EXPECT_EQ(p.get("SPO2"), 3.0f);

    EXPECT_EQ(update(c, 5, {{fio2, 7.0f}}), 1); // stored, never applied
    EXPECT_EQ(processDataControllerPublication(c.get(), 30), 0);
    EXPECT_EQ(p.get("FIO2"), 30.0f);

    ASSERT_EQ(p.chains.size(), 5u);
    EXPECT_EQ(p.chains[0].rows.size(), 2u); // the unknown id is left out
    EXPECT_EQ(p.chains[0].kind, 1);
    EXPECT_STREQ(p.chains[0].rows[1].name, "SPO2");
    EXPECT_EQ(update(c, 1, {{spo2, 4.0f}}, 0x1), 1);
    EXPECT_EQ(p.chains.size(), 5u); // no set-patient event

    EXPECT_EQ(update(c, 4, {{fio2, 250.0f}, {77, 1.0f}}), 0);
    ASSERT_EQ(p.fluids.size(), 1u);
    EXPECT_EQ(p.fluids[0].mode, 0);
    ASSERT_EQ(p.fluids[0].rows.size(), 2u);
    EXPECT_STREQ(p.fluids[0].rows[0].name, "FIO2");
    EXPECT_EQ(p.fluids[0].rows[0].value, 250.0f);
    EXPECT_EQ(p.fluids[0].rows[0].minus_one, -1);
    EXPECT_STREQ(p.fluids[0].rows[1].name, "");
}

TEST(DataController, AReadyPatientGetsUpdatesAtOnceAndAgainAtTheDueTick)
{
    CorePatient p;
    p.record.state = VESO_CMPATIENT_STATE_READY;
    Controller c(p);
    int spo2 = publish(c, 0, "SPO2");
    EXPECT_EQ(update(c, 2, {{spo2, 5.0f}}), 1);
    int changed = 0;
    EXPECT_EQ(p.get("SPO2", &changed), 5.0f);
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(p.instantWrites, 1);
    p.set("SPO2", 1.0f);
    EXPECT_EQ(processDataControllerPublication(c.get(), 10), 0);
    EXPECT_EQ(p.get("SPO2"), 5.0f);
}

TEST(DataController, APublicationNeverDueHonoursTheUpdateKind)
{
    CorePatient p;
    Controller c(p);
    int clock = publish(c, 0, "NECKT_CLOCK"); // 12000
    ASSERT_GE(clock, 0);
    // A remote relay's model variable has no minimum and stays in group 0.
    CorePatient remote;
    remote.record.reference = 0x00020005;
    Controller relay(remote, VESO_PDSAGT_RELAY);
    int spo2 = publish(relay, 0, "SPO2");
    ASSERT_GE(spo2, 0);
    EXPECT_EQ(pdcEntry(&relay->publications, spo2)->head.period_us, 0);
    EXPECT_EQ(update(relay, 2, {{spo2, 6.0f}}), 1);
    int changed = 0;
    EXPECT_EQ(remote.get("SPO2", &changed), 6.0f);
    EXPECT_EQ(changed, 2); // an override stays an override
}

TEST(DataController, TheCycleOnThePatientsTimerServesGroupsOnTheirDueTicks)
{
    CorePatient p;
    Controller c(p);
    int hr = subscribe(c, 120000, 0, "HR");      // always, every 10th tick
    int clock = subscribe(c, 12000, 0, "NECKT_CLOCK"); // always, every tick
    ASSERT_TRUE(hr >= 0 && clock >= 0);
    std::mutex seenLock;
    std::vector<std::pair<int, patdata_update_row>> seen; // tick, row
    std::atomic<bool> unsubscribed{false};
    std::atomic<int> rowsAfterUnsubscribe{0};
    ServiceLoop loop(
        p, c,
        [&](int tick) {
            p.set("HR", (float)tick);
            p.set("NECKT_CLOCK", (float)-tick);
        },
        [&](int tick) {
            bool gone = unsubscribed;
            std::lock_guard<std::mutex> g(seenLock);
            for (const patdata_update_row& r : rowsOf(&c->updates)) {
                seen.push_back({tick, r});
                if (gone && r.id == clock)
                    rowsAfterUnsubscribe++;
            }
        });
    ASSERT_TRUE(loop.waitCycles(25));
    varray ids{};
    initVESOArray(&ids, 2, 2, sizeof(int32_t));
    ids.add(&ids, -1, &clock);
    EXPECT_EQ(x_unsubscribePatient(c.get(), nullptr, c->patient_id, &ids), 0);
    deleteVESOArray(&ids);
    unsubscribed = true;
    ASSERT_TRUE(loop.waitCycles(12));
    loop.stop();

    EXPECT_EQ(rowsAfterUnsubscribe, 0);
    int hrRows = 0;
    for (auto& [tick, row] : seen) {
        if (row.id == hr) {
            hrRows++;
            EXPECT_EQ(tick % 10, 0) << tick;
            EXPECT_EQ(row.value, (float)tick);
        } else {
            EXPECT_EQ(row.id, clock);
            EXPECT_EQ(row.value, (float)-tick);
        }
    }
    EXPECT_GE(hrRows, 3);
}

TEST(DataController, RequestsRacingTheCycleOnThePatientsTimer)
{
    CorePatient p;
    Controller c(p);
    ServiceLoop loop(p, c, [](int) {}, [](int) {});
    const char* names[] = {"HR", "SPO2", "ABP", "NECKT_CLOCK"};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; i < 400 && std::chrono::steady_clock::now() < deadline; i++) {
        const char* name = names[i % 4];
        int id = subscribe(c, i % 3 == 0 ? -1 : 12000, i % 3 == 0 ? 3 * 12000 : 0, name);
        ASSERT_GE(id, 0);
        p.set(name, (float)i);
        if (i % 2 == 1) {
            ASSERT_EQ(delDataControllerPatientDataSubscription(c.get(), id), 0);
        }
    }
    EXPECT_TRUE(loop.waitCycles(20));
}

TEST(DataController, TheServiceFindsItsCoreServiceAndHandleByKind)
{
    struct Case {
        int kind;
        bool core;
        int handle;
    };
    const Case cases[] = {
        {VESO_PDSAGT_APPLICATION, true, 0x03000001}, {VESO_PDSAGT_RELAY, true, 0x03000001},
        {VESO_PDSAGT_COMPONENT, true, 0x03000001},   {VESO_PDSAGT_GATEWAY, true, -2},
        {VESO_PDSAGT_GATEWAY_A, true, -1},           {5, false, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.kind);
        veso_patdataservice_agt service{};
        service.kind = k.kind;
        service.slot = 0x1fffe; // low 16 bits, sign-extended
        service.owner = &service;
        service.owner_ops = &kOwnerOps;
        EXPECT_EQ(getPatientDataServiceAgentCoreService(&service) != nullptr, k.core);
        EXPECT_EQ(getPatientDataServiceAgentServiceHandle(&service), k.handle);
    }
    EXPECT_EQ(getPatientDataServiceAgentCoreService(nullptr), nullptr);
    EXPECT_EQ(getPatientDataServiceAgentServiceHandle(nullptr), -1);
}

TEST(DataController, CallsAreRefusedForAnotherPatientOrRowsOfTheWrongSize)
{
    CorePatient p;
    Controller c(p);
    int pid = c->patient_id;
    varray rows40{}, rows36{}, rows8{}, ids{}, replies48{}, replies44{}, wrong{}, empty{};
    initVESOArray(&rows40, 2, 2, sizeof(patsub_request_row));
    initVESOArray(&rows36, 2, 2, sizeof(patpub_request_row));
    initVESOArray(&rows8, 2, 2, sizeof(patdata_update_row));
    initVESOArray(&ids, 2, 2, sizeof(int32_t));
    initVESOArray(&replies48, 2, 2, sizeof(patsub_reply_row));
    initVESOArray(&replies44, 2, 2, sizeof(patpub_reply_row));
    initVESOArray(&wrong, 2, 2, 12);
    initVESOArray(&empty, 2, 2, sizeof(patsub_request_row));
    patsub_request_row sub = subRow(0, 0, "HR");
    patpub_request_row pub{0, "SPO2"};
    patdata_update_row up{0, 1.0f};
    int32_t id = 0;
    char twelve[12] = {};
    rows40.add(&rows40, -1, &sub);
    rows36.add(&rows36, -1, &pub);
    rows8.add(&rows8, -1, &up);
    ids.add(&ids, -1, &id);
    wrong.add(&wrong, -1, twelve);

    EXPECT_EQ(x_subscribePatient(nullptr, nullptr, pid, &rows40, &replies48), -1);
    EXPECT_EQ(x_subscribePatient(c.get(), nullptr, pid + 1, &rows40, &replies48), -1);
    EXPECT_EQ(x_subscribePatient(c.get(), nullptr, pid, &empty, &replies48), -1);
    EXPECT_EQ(x_subscribePatient(c.get(), nullptr, pid, &rows40, &replies44), -1);
    EXPECT_EQ(x_subscribePatient(c.get(), nullptr, pid, &wrong, &replies48), -1);
    EXPECT_EQ(x_publishPatient(c.get(), nullptr, pid + 1, &rows36, &replies44), -1);
    EXPECT_EQ(x_publishPatient(c.get(), nullptr, pid, &rows36, &replies48), -1);
    EXPECT_EQ(x_publishPatient(c.get(), nullptr, pid, &rows40, &replies44), -1);
    EXPECT_EQ(x_updatePatient(c.get(), nullptr, pid + 1, 1, &rows8), -1);
    EXPECT_EQ(x_updatePatient(c.get(), nullptr, pid, 1, &wrong), -1);
    EXPECT_EQ(x_unsubscribePatient(c.get(), nullptr, pid, &wrong), -1);
    EXPECT_EQ(getVArraySize(&replies48) + getVArraySize(&replies44), 0);
    EXPECT_EQ(x_publishPatient(c.get(), nullptr, pid, &rows36, &replies44), 1);
    EXPECT_EQ(x_updatePatient(c.get(), nullptr, pid, 1, &rows8), 1);
    for (varray* a : {&rows40, &rows36, &rows8, &ids, &replies48, &replies44, &wrong, &empty})
        deleteVESOArray(a);
}

int onset(Controller& c, int kind, std::vector<patdata_onset_row> rows, uint32_t attribute = 0)
{
    return withRows(rows, attribute, [&](cs_action_src* source, varray* a) {
        return x_onsetPatient(c.get(), source, c->patient_id, kind, a);
    });
}

TEST(DataController, OnsetsRampByKindAndTheEventListsOnlyWhatTookEffect)
{
    CorePatient p;
    Controller c(p);
    int spo2 = publish(c, 12000, "SPO2");
    int fio2 = publish(c, 12000, "FIO2");
    int abp = publish(c, 12000, "ABP"); // its unit says it cannot ramp
    ASSERT_GE(spo2, 0);
    ASSERT_GE(fio2, 0);
    ASSERT_GE(abp, 0);

    EXPECT_EQ(onset(c, 1, {{spo2, 50.0f, 1000}, {abp, 1.0f, 1000}, {77, 1.0f, 1000}, {-1, 1.0f, 1000}}, 0x1), 1);
    EXPECT_EQ(onset(c, 2, {{fio2, 20.0f, 500}}), 1);
    EXPECT_EQ(onset(c, 1, {{77, 1.0f, 10}, {abp, 1.0f, 10}}), 0); // nothing started: no event
    EXPECT_EQ(onset(c, 4, {{spo2, 250.0f, 60000}, {77, 1.0f, 10}}), 0);
    EXPECT_EQ(onset(c, 1, {{spo2, 1.0f, -5}}), 0); // a negative duration is refused

    ASSERT_EQ(p.ramps.size(), 2u);
    EXPECT_EQ(p.ramps[0].id, CorePatient::indexOf("SPO2"));
    EXPECT_EQ(p.ramps[0].target, 50.0f);
    EXPECT_EQ(p.ramps[0].durationMs, 1000);
    EXPECT_EQ(p.ramps[0].changed, 1);
    EXPECT_EQ(p.ramps[1].changed, 2); // kind 2: the steps are overrides

    ASSERT_EQ(p.fluids.size(), 1u);
    EXPECT_EQ(p.fluids[0].mode, 1);
    ASSERT_EQ(p.fluids[0].rows.size(), 2u);
    EXPECT_STREQ(p.fluids[0].rows[0].name, "SPO2");
    EXPECT_EQ(p.fluids[0].rows[0].duration_ms, 60000);
    EXPECT_STREQ(p.fluids[0].rows[1].name, "");

    struct Event {
        int kind;
        uint32_t attribute;
        std::vector<std::string> names;
    };
    const Event events[] = {{1, 0x1, {"SPO2"}}, {2, 0, {"FIO2"}}, {4, 0, {"SPO2"}}};
    ASSERT_EQ(p.otherChains.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        const OtherChainCall& e = p.otherChains[i];
        EXPECT_EQ(e.action, "onset");
        EXPECT_EQ(e.patientId, c->patient_id);
        EXPECT_EQ(e.word1, events[i].kind);
        EXPECT_EQ(e.attribute, events[i].attribute);
        ASSERT_EQ(e.rows.size(), events[i].names.size());
        EXPECT_EQ(e.rows[0].name, events[i].names[0]);
    }
    EXPECT_EQ(p.otherChains[2].rows[0].duration_ms, 60000);
    EXPECT_EQ(p.chains.size(), 0u); // no set event

    p.generalService = false;
    EXPECT_EQ(onset(c, 1, {{spo2, 5.0f, 100}}), 1);
    EXPECT_EQ(p.otherChains.size(), 3u);
}

// A fluid that the fluid administration refuses (not finite, negative, past
// its largest volume) still goes there, which refuses it, but neither the
// set event nor the onset event reports it: it was never given. The
// largest volume itself is given and reported.
TEST(DataController, ARefusedFluidIsLeftOutOfTheSetAndOnsetEvents)
{
    CorePatient p;
    Controller c(p);
    int fio2 = publish(c, 12000, "FIO2");
    int spo2 = publish(c, 12000, "SPO2");
    const float refused[] = {2 * VESO_FLUID_VOLUME_MAX_ML, -1.0f, NAN, 1e38f};
    for (float volume : refused) {
        SCOPED_TRACE(volume);
        const size_t sets = p.chains.size(), onsets = p.otherChains.size();
        update(c, VESO_UPDATE_KIND_FLUIDS, {{fio2, 250.0f}, {spo2, volume}});
        onset(c, VESO_ONSET_KIND_FLUIDS, {{fio2, 250.0f, 1000}, {spo2, volume, 1000}});
        ASSERT_EQ(p.chains.size(), sets + 1);
        ASSERT_EQ(p.otherChains.size(), onsets + 1);
        ASSERT_EQ(p.chains.back().rows.size(), 1u);
        EXPECT_EQ(std::string(p.chains.back().rows[0].name), "FIO2");
        EXPECT_EQ(p.chains.back().rows[0].value, 250.0f);
        ASSERT_EQ(p.otherChains.back().rows.size(), 1u);
        EXPECT_EQ(std::string(p.otherChains.back().rows[0].name), "FIO2");
        ASSERT_EQ(p.fluids.back().rows.size(), 2u); // the administration decides
    }
    update(c, VESO_UPDATE_KIND_FLUIDS, {{spo2, VESO_FLUID_VOLUME_MAX_ML}});
    onset(c, VESO_ONSET_KIND_FLUIDS, {{spo2, VESO_FLUID_VOLUME_MAX_ML, 1000}});
    ASSERT_EQ(p.chains.back().rows.size(), 1u);
    EXPECT_EQ(p.chains.back().rows[0].value, VESO_FLUID_VOLUME_MAX_ML);
    ASSERT_EQ(p.otherChains.back().rows.size(), 1u);
    EXPECT_EQ(p.otherChains.back().rows[0].target, VESO_FLUID_VOLUME_MAX_ML);
}

// A client's value beyond what the patient takes reaches it held as the
// patient holds it (its client range, then the catalogue of the patient's
// type: the stand-in's bounds FIO2 to 21 .. 100), by every road (a set at
// the due tick, an override, the immediate write of a ready patient, a
// ramp's target), and the events tell the value applied. A refusal is
// warned of once per variable; the held values share one record a second
// per controller, which names the first and counts the others.
TEST(DataController, ClientValuesAreHeldAsThePatientHoldsThemAndTheEventsTellIt)
{
    CorePatient p;
    Controller c(p);
    int fin2o = publish(c, 12000, "FIN2O");
    int fio2 = publish(c, 12000, "FIO2");
    ASSERT_GE(fin2o, 0);
    ASSERT_GE(fio2, 0);
    int tick = 0;
    int changed = 0;
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(update(c, 1, {{fin2o, 1e38f}, {fio2, 1e6f}}), 2);
        EXPECT_EQ(processDataControllerPublication(c.get(), ++tick), 0);
        EXPECT_EQ(p.get("FIN2O"), 100.0f);
        EXPECT_EQ(p.get("FIO2"), 100.0f); // no range: the catalogue's bound

        EXPECT_EQ(update(c, 2, {{fin2o, -1e38f}, {fio2, 5.0f}}), 2);
        EXPECT_EQ(processDataControllerPublication(c.get(), ++tick), 0);
        EXPECT_EQ(p.get("FIN2O", &changed), 0.0f);
        EXPECT_EQ(changed, 2);
        EXPECT_EQ(p.get("FIO2"), 21.0f);
        EXPECT_EQ(update(c, 2, {{fin2o, 50.0f}}), 1);
        EXPECT_EQ(processDataControllerPublication(c.get(), ++tick), 0);
        EXPECT_EQ(p.get("FIN2O"), 50.0f);

        EXPECT_EQ(onset(c, 1, {{fio2, 1e6f, 1000}}), 1);
        EXPECT_EQ(update(c, 1, {{fin2o, NAN}}), 0);
        EXPECT_EQ(update(c, 1, {{fin2o, INFINITY}}), 0);

        p.record.state = VESO_CMPATIENT_STATE_READY;
        EXPECT_EQ(update(c, 2, {{fio2, 1e9f}}), 1);
        EXPECT_EQ(p.get("FIO2"), 100.0f); // at once, before any step
    });
    // Six values held within a second, one record; one refusal, once.
    EXPECT_EQ(countOf(log.err, "WARNING"), 2u) << log.err;
    EXPECT_EQ(countOf(log.err, "Client value 1e+38 of FIN2O is beyond its range, 100 is applied"), 1u) << log.err;
    EXPECT_EQ(countOf(log.err, "Client value of FIN2O is not finite, the last good value is kept"), 1u) << log.err;

    ASSERT_EQ(p.chains.size(), 4u); // the refused values send none
    ASSERT_EQ(p.chains[0].rows.size(), 2u);
    EXPECT_EQ(p.chains[0].rows[0].value, 100.0f);
    EXPECT_EQ(p.chains[0].rows[1].value, 100.0f);
    EXPECT_EQ(p.chains[1].rows[0].value, 0.0f);
    EXPECT_EQ(p.chains[1].rows[1].value, 21.0f);
    EXPECT_EQ(p.chains[3].rows[0].value, 100.0f);
    ASSERT_EQ(p.ramps.size(), 1u);
    EXPECT_EQ(p.ramps[0].target, 100.0f); // the ramp heads for what the patient holds
    ASSERT_EQ(p.otherChains.size(), 1u);
    EXPECT_EQ(p.otherChains[0].rows[0].target, 100.0f);

    // A second later the next held value is recorded, counting the ones
    // left out since.
    c->held_pace.lastUs -= VESO_REFUSAL_RECORD_PERIOD_US;
    log = captureLog([&] { EXPECT_EQ(update(c, 2, {{fio2, 0.0f}}), 1); });
    EXPECT_EQ(countOf(log.err, "Client value 0 of FIO2 is beyond its range, 21 is applied (5 similar records left out)"),
              1u)
        << log.err;

    // Another controller is told of its own.
    Controller second(p);
    int own = publish(second, 12000, "FIN2O");
    log = captureLog([&] {
        EXPECT_EQ(update(second, 1, {{own, 1e6f}}), 1);
        EXPECT_EQ(update(second, 1, {{own, -5.0f}}), 1);
    });
    EXPECT_EQ(countOf(log.err, "WARNING"), 1u) << log.err;
    EXPECT_EQ(countOf(log.err, "Client value 1e+06 of FIN2O is beyond its range, 100 is applied"), 1u) << log.err;
}

// A fluid goes to the fluid administration as it came, and its event tells
// it only when the administration takes it: a volume of 0 to the largest
// over no time or more.
TEST(DataController, AFluidIsToldOnlyWhenItIsGiven)
{
    CorePatient p;
    Controller c(p);
    int fin2o = publish(c, 12000, "FIN2O");
    ASSERT_GE(fin2o, 0);
    EXPECT_EQ(update(c, 4, {{fin2o, 250.0f}, {fin2o, -1.0f}, {fin2o, 1e38f}}), 0);
    ASSERT_EQ(p.fluids.size(), 1u);
    ASSERT_EQ(p.fluids[0].rows.size(), 3u);
    EXPECT_EQ(p.fluids[0].rows[0].value, 250.0f);
    ASSERT_EQ(p.chains.size(), 1u);
    ASSERT_EQ(p.chains[0].rows.size(), 1u);
    EXPECT_EQ(p.chains[0].rows[0].value, 250.0f);

    EXPECT_EQ(onset(c, VESO_ONSET_KIND_FLUIDS, {{fin2o, 500.0f, 60000}, {fin2o, 500.0f, -1}, {fin2o, 1e38f, 1000}}),
              0);
    ASSERT_EQ(p.fluids.size(), 2u);
    EXPECT_EQ(p.fluids[1].rows.size(), 3u);
    ASSERT_EQ(p.otherChains.size(), 1u);
    ASSERT_EQ(p.otherChains[0].rows.size(), 1u);
    EXPECT_EQ(p.otherChains[0].rows[0].target, 500.0f);
    EXPECT_EQ(p.otherChains[0].rows[0].duration_ms, 60000);
}

TEST(DataController, TheOnsetListKeepsTheClientsOwnRampsUnderTheirIds)
{
    CorePatient p;
    Controller c(p);
    Controller other(p);
    int spo2 = publish(c, 12000, "SPO2");
    int fio2 = publish(c, 12000, "FIO2");
    ASSERT_EQ(onset(c, 1, {{fio2, 20.0f, 500}, {spo2, 50.0f, 1000}}), 2);

    varray items{};
    initVESOArray(&items, 4, 4, sizeof(patdata_onset_item));
    EXPECT_EQ(getDataControllerOnSetableVariableList(c.get(), &items), 2);
    ASSERT_EQ(getVArraySize(&items), 2);
    int32_t first = 0;
    std::memcpy(&first, static_cast<patdata_onset_item*>(items.get(&items, 0))->name, 4);
    EXPECT_EQ(first, fio2);
    EXPECT_EQ(static_cast<patdata_onset_item*>(items.get(&items, 1))->snapshot.target, 50.0f);
    items.reset(&items);
    EXPECT_EQ(getDataControllerOnSetableVariableList(other.get(), &items), 0);
    EXPECT_EQ(getVArraySize(&items), 0);
    EXPECT_EQ(getDataControllerOnSetableVariableList(c.get(), nullptr), -1);
    deleteVESOArray(&items);
}

TEST(DataController, OnsetsAreRefusedByArgumentAndForARemotePatient)
{
    CorePatient p;
    Controller c(p);
    int spo2 = publish(c, 12000, "SPO2");
    EXPECT_EQ(withRows<patdata_onset_row>({{spo2, 1.0f, 10}}, 0,
                                          [&](cs_action_src* s, varray* a) {
                                              return x_onsetPatient(c.get(), s, c->patient_id + 1, 1, a);
                                          }),
              -1);
    EXPECT_EQ(x_onsetPatient(c.get(), nullptr, c->patient_id, 1, nullptr), -1);
    EXPECT_EQ(onset(c, 1, {}), -1);

    // The key forms never find a publication; the name forms do.
    EXPECT_EQ(setDataControllerOnSetableVariableByVarkey(c.get(), VESO_DATASUB_NO_KEY, 1.0f, 10, 1), -1);
    EXPECT_EQ(resetDataControllerOnSetableVariableByVarkey(c.get(), 3), -1);
    EXPECT_EQ(setDataControllerOnSetableVariableByVarname(c.get(), "SPO2", 1.0f, -1, 1), -1);
    EXPECT_EQ(setDataControllerOnSetableVariableByVarname(c.get(), "SPO2", 1.0f, 10, 1), 0);
    EXPECT_EQ(resetDataControllerOnSetableVariableByVarname(c.get(), "SPO2"), 0);
    EXPECT_EQ(delDataControllerOnSetableVariableByVarname(c.get(), "SPO2"), 0);
    EXPECT_EQ(delDataControllerOnSetableVariableByVarname(c.get(), "HR"), -1);
    EXPECT_EQ(processDataControllerOnsetVariables(c.get(), 3), 0);
    EXPECT_EQ(processDataControllerOnsetVariables(nullptr, 3), -1);

    c.service.owner_ops = nullptr; // no core service behind the owner
    EXPECT_EQ(onset(c, 1, {{spo2, 1.0f, 10}}), -1);

    c.service.owner_ops = &kOwnerOps;
    {
        CorePatient far;
        far.record.reference = 0x00020002; // lives on another server
        Controller remote(far);
        int id = publish(remote, 12000, "SPO2");
        EXPECT_EQ(onset(remote, 1, {{id, 1.0f, 10}}), -1);
        EXPECT_EQ(onset(remote, 4, {{id, 1.0f, 10}}), -1);
        EXPECT_TRUE(far.otherChains.empty());
        EXPECT_TRUE(far.fluids.empty());
    }
    current() = &p;
}

TEST(DataController, LabourActionsWriteTheirVariableThenSendTheirEvent)
{
    struct Case {
        const char* what;
        int action;
        int value;
        std::vector<std::string> hidden;
        bool general;
        int result;
        const char* variable; // written, or null
        float written;
        const char* event;    // or null
        int word1, word2;
    };
    const Case cases[] = {
        {"deliver", 0, 0, {}, true, 7, "BABY_DELIVERED", 1.0f, "deliver", 8, 9},
        {"deliver without scores", 0, 0, {"APGAR_1", "APGAR_5"}, true, 7, "BABY_DELIVERED", 1.0f, "deliver", -1, -1},
        {"pause", 1, 0, {}, true, 7, "LABOR_PAUSED", 0.0f, "paused", 0, 0},
        {"resume", 1, 1, {}, true, 7, "LABOR_PAUSED", 1.0f, "paused", 1, 0},
        {"postpartum", 3, 0, {}, true, 7, "PATIENT_IN_POSTPARTUM", 1.0f, "postpartum", 0, 0},
        {"unknown action", 2, 0, {}, true, -1, nullptr, 0.0f, nullptr, 0, 0},
        {"no variable", 1, 0, {"LABOR_PAUSED"}, true, -1, nullptr, 0.0f, nullptr, 0, 0},
        {"no general service", 3, 0, {}, false, 0, "PATIENT_IN_POSTPARTUM", 1.0f, nullptr, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CorePatient p;
        Controller c(p);
        p.set("APGAR_1", 7.5f);
        p.set("APGAR_5", 8.5f);
        p.hidden = k.hidden;
        p.generalService = k.general;
        cs_action_src source{};
        source.attribute = 0x5;
        EXPECT_EQ(x_controlLabor(c.get(), &source, c->patient_id, k.action, k.value), k.result);
        for (const char* name : {"BABY_DELIVERED", "LABOR_PAUSED", "PATIENT_IN_POSTPARTUM"}) {
            float before = 10.0f * (CorePatient::indexOf(name) + 1);
            bool written = k.variable != nullptr && std::strcmp(name, k.variable) == 0;
            EXPECT_EQ(p.get(name), written ? k.written : before) << name;
        }
        ASSERT_EQ(p.otherChains.size(), k.event != nullptr ? 1u : 0u);
        if (k.event != nullptr) {
            EXPECT_EQ(p.otherChains[0].action, k.event);
            EXPECT_EQ(p.otherChains[0].patientId, c->patient_id);
            EXPECT_EQ(p.otherChains[0].attribute, 0x5u);
            EXPECT_EQ(p.otherChains[0].word1, k.word1);
            EXPECT_EQ(p.otherChains[0].word2, k.word2);
        }
    }
}

TEST(DataController, LabourIsRefusedByArgumentAndTheOwnFunctionsMatchTheAction)
{
    CorePatient p;
    Controller c(p);
    EXPECT_EQ(x_controlLabor(nullptr, nullptr, c->patient_id, 0, 0), -1);
    EXPECT_EQ(x_controlLabor(c.get(), nullptr, c->patient_id + 1, 0, 0), -1);
    EXPECT_EQ(_laborControlDeliverBaby(c.get(), nullptr, c->patient_id), 7);
    EXPECT_EQ(_laborControlPauseLabor(c.get(), nullptr, c->patient_id, 3), 7);
    EXPECT_EQ(_laborControlTransferPostpartum(c.get(), nullptr, c->patient_id), 7);
    ASSERT_EQ(p.otherChains.size(), 3u);
    EXPECT_EQ(p.otherChains[0].action, "deliver");
    EXPECT_EQ(p.otherChains[0].attribute, 0u); // a null source sends an empty one
    EXPECT_EQ(p.otherChains[1].word1, 3);
    EXPECT_EQ(p.get("LABOR_PAUSED"), 3.0f);
    EXPECT_EQ(p.otherChains[2].action, "postpartum");
    c.service.owner_ops = nullptr;
    EXPECT_EQ(x_controlLabor(c.get(), nullptr, c->patient_id, 3, 0), -1);
}
