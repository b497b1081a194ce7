// Subscribing and unsubscribing a client's variables, the set-up of an
// entry that subscriptions and publications share, and the subscription
// cycle that the owning service runs once per tick of the patient's timer.
//
// An entry's set-up after the agent added or moved it (mode, window,
// variable id, dead-band, group row) is made holding the agent's mutex, and
// the cycle holds the same mutex for its whole pass, so a pass never sees
// an entry half set up.
#include "VESOIds.h"
#include "VESOPatientDataControllerInternal.h"

#include "CSLog.h"
#include "VESOPatientDataService.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

constexpr int kKeepPeriod = 0x7fffffff;

// Mode and period before clamping, from the requested period. The most
// negative period is negated in 64 bits and saturated.
void modeOfPeriod(int requested, int* mode, int* period)
{
    if (requested == 0 || requested == kKeepPeriod) {
        *mode = requested == 0 ? VESO_SUBMODE_ON_CHANGE : VESO_SUBMODE_KEEP;
        *period = 0;
    } else if (requested > 0) {
        *mode = VESO_SUBMODE_ALWAYS;
        *period = requested;
    } else {
        *mode = VESO_SUBMODE_ON_CHANGE;
        *period = (int)std::min<int64_t>(-(int64_t)requested, INT_MAX);
    }
}

bool isFastCoreVariable(const char* name)
{
    return std::strcmp(name, "NECKT_FORCE") == 0 || std::strcmp(name, "NECKT_CLOCK") == 0;
}

// The minimum period of the variable, or 0 for none.
int minimumPeriod(app_patdataservice_datacontroller* c, int direction, const cmpatient_datainfo* info,
                  const char* name, int period)
{
    if (info->kind == VESO_CMVAR_KIND_CORE_SERVICE)
        return isFastCoreVariable(name) ? 12000 : 120000;
    if (pdcPatientIsRemote(c))
        return 0;
    // A patient whose model links are not installed counts as a failed
    // link: the default period, not a call through an empty slot.
    auto link = direction == 0 ? c->ops->addCoreManagerPatientModelSubscription
                               : c->ops->addCoreManagerPatientModelPublication;
    int m = period;
    int rc = link != nullptr ? link(c->patient, name, &m) : -1;
    return rc < 0 ? 12000 : m;
}

bool kindAccepted(app_patdataservice_datacontroller* c, int direction, int kind)
{
    bool remote = pdcPatientIsRemote(c);
    if (direction == 0)
        return remote ? kind != VESO_CMVAR_KIND_READ_ONLY : kind != VESO_CMVAR_KIND_CLIENT_WRITTEN;
    return remote ? kind != VESO_CMVAR_KIND_CLIENT_WRITTEN : kind != VESO_CMVAR_KIND_READ_ONLY;
}

float readValue(app_patdataservice_datacontroller* c, int variable)
{
    float value = 0.0f;
    c->ops->getCoreManagerPatientDataByCMPIDs(c->patient, 1, &variable, &value, nullptr, nullptr);
    return value;
}

// The entry's window: a record of samples (capped) when it asks for two or
// more, replacing any record it had; none otherwise. The reply's window.
int setUpWindow(app_patdataservice_datacontroller* c, veso_pdc_entry* e, int samples)
{
    pdcRemoveBufferedRecord(c, e->head.id);
    if (samples < 2)
        return 0;
    if (addBufferedVariableBySubID(c, e->head.id, &samples) != 0)
        return 0; // served unwindowed
    e->samples = samples;
    return samples * e->head.period_us;
}

} // namespace

bool pdcPatientIsRemote(app_patdataservice_datacontroller* c)
{
    return c->owner != nullptr && c->owner->kind == VESO_PDSAGT_RELAY &&
           serverOfVESOId(c->patient_id) != c->core_service_id;
}

void pdcNoteHeldGroups(app_patdataservice_datacontroller* c, int direction)
{
    veso_cm_patsub_agent* agent = direction == 0 ? &c->subscriptions : &c->publications;
    uint32_t held = 0;
    int groups = std::min(agent->groups.getSize(&agent->groups), VESO_PDC_GROUPS);
    for (int i = 0; i < groups; i++) {
        auto* g = static_cast<patientdata_sub_grp*>(agent->groups.getGroupByIndex(&agent->groups, i));
        if (g != nullptr && getVSortedArraySize(&g->head.sub_ids) > 0)
            held |= 1u << i;
    }
    c->held_groups[direction] = held;
}

// Keeps what the cycle needs of a subscription entry under its id, or,
// with a null entry, forgets it; the caller holds the subscriptions'
// mutex. An id the array cannot grow to is left to the cycle's look-up.
static void keepServeWord(app_patdataservice_datacontroller* c, int id, const veso_pdc_entry* e)
{
    varray* words = &c->serving;
    const pdc_serve_word none = {PDC_SERVE_LOOK_UP, 0, 0.0f};
    while (e != nullptr && words->getSize(words) <= id)
        if (words->add(words, -1, &none) != 0)
            return;
    auto* word = id < words->getSize(words) ? static_cast<pdc_serve_word*>(words->get(words, id)) : nullptr;
    if (word == nullptr)
        return;
    if (e == nullptr)
        *word = none;
    else
        *word = {e->samples > 1 ? PDC_SERVE_WINDOWED : PDC_SERVE_PLAIN, (int16_t)e->head.sub_mode, e->deadband};
}

int pdcAddEntry(app_patdataservice_datacontroller* c, int direction, const pdc_entry_request* r, pdc_entry_result* out)
{
    const cmpatient_datainfo* info = c->ops->getCoreManagerPatientDataInfo(c->patient, r->name);
    if (info == nullptr) {
        VESO_LOG(WARNING) << "Unknown variable " << r->name;
        return -1;
    }
    int mode = VESO_SUBMODE_PUBLICATION;
    int period = r->period;
    if (direction == 0)
        modeOfPeriod(r->period, &mode, &period);
    if (!kindAccepted(c, direction, info->kind))
        return -1;
    period = std::max(period, minimumPeriod(c, direction, info, r->name, period));
    int variable = info->id;

    veso_cm_patsub_agent* agent = direction == 0 ? &c->subscriptions : &c->publications;
    veso_datasubscription_idinfo key{};
    if (r->alias != nullptr)
        std::strncpy(key.alias, r->alias, sizeof(key.alias) - 1);
    key.variable_key = VESO_DATASUB_NO_KEY;
    std::strncpy(key.name, r->name, sizeof(key.name) - 1);

    lockVESOMutex(&agent->lock);
    int id = agent->addSub(agent, &period, &key);
    pdcNoteHeldGroups(c, direction);
    veso_pdc_entry* e = id >= 0 ? pdcEntry(agent, id) : nullptr;
    patientdata_sub_grp* g = e != nullptr ? pdcGroupOf(agent, e) : nullptr;
    if (id >= 0 && g == nullptr)
        VESO_WARN_INVALID();
    if (g == nullptr) {
        unlockVESOMutex(&agent->lock);
        return -1;
    }
    int samples = period != 0 ? std::max(r->window / period, 1) : 1;
    e->deadband = -1.0f;
    e->head.sub_mode = mode;
    e->variable_id = variable;
    e->samples = 1;
    out->value = readValue(c, variable);
    pat_subgrp_setarg row = {variable, out->value, VESO_UPDATE_MODE_NONE};
    g->set(g, id, &row);
    out->window = direction == 0 ? setUpWindow(c, e, samples) : 0;
    const cmpatient_basicunit* unit = c->ops->getCoreManagerPatientDataBasicUnit(c->patient, r->name);
    if (unit != nullptr && (unit->flags2 & VESO_UNIT_HAS_DEADBAND) != 0)
        e->deadband = unit->deadband;
    out->period = e->head.period_us;
    if (direction == 0)
        keepServeWord(c, id, e);
    unlockVESOMutex(&agent->lock);

    if (direction == 1 && unit != nullptr && (unit->flags & VESO_UNIT_CANNOT_RAMP) == 0)
        addDataControllerOnSetableVariable(c, id, (int)unit->flags);
    return id;
}

int pdcRequireCall(app_patdataservice_datacontroller* c, int patientId, varray* requests, int requestSize,
                   varray* replies, int replySize)
{
    VESO_REQUIRE(c != nullptr && requests != nullptr);
    if (patientId != c->patient_id)
        return -1;
    VESO_REQUIRE(requests->getSize != nullptr && (replies == nullptr || replies->getSize != nullptr));
    if (replies != nullptr && replies->getElementSize(replies) != replySize)
        return -1;
    if (requests->getElementSize(requests) != requestSize)
        return -1;
    return requests->getSize(requests) > 0 ? 0 : -1;
}

int x_subscribePatient(app_patdataservice_datacontroller* c, cs_action_src*, int patientId, varray* requests,
                       varray* replies)
{
    if (pdcRequireCall(c, patientId, requests, sizeof(patsub_request_row), replies, sizeof(patsub_reply_row)) != 0)
        return -1;
    int count = 0;
    int n = requests->getSize(requests);
    for (int i = 0; i < n; i++) {
        patsub_request_row q;
        std::memcpy(&q, requests->get(requests, i), sizeof(q));
        q.name[sizeof(q.name) - 1] = '\0';
        VESO_TRACE(0x1) << "APP subscription for: " << q.name << " period: " << q.period;
        if (q.window != 0 && q.period != -1)
            continue;
        pdc_entry_request r = {nullptr, q.name, q.period, q.window};
        pdc_entry_result out;
        int id = pdcAddEntry(c, 0, &r, &out);
        if (id < 0)
            continue;
        if (replies != nullptr) {
            patsub_reply_row reply = {id, out.period, out.window, out.value, {}};
            std::memcpy(reply.name, q.name, sizeof(reply.name));
            if (replies->add(replies, -1, &reply) < 0)
                continue;
        }
        count++;
    }
    return count > 0 ? count : -1;
}

int _addDataControllerPatientDataSubscription(app_patdataservice_datacontroller* c, int direction, patsub_arg* arg)
{
    VESO_REQUIRE(c != nullptr && arg != nullptr && arg->period != nullptr && arg->name != nullptr);
    int window = arg->window != nullptr ? *arg->window : 0;
    if ((window != 0 && *arg->period != -1) || direction < 0 || direction > 1)
        return -1;
    if (direction == 1)
        window = 0;
    pdc_entry_request r = {arg->alias, arg->name, *arg->period, window};
    pdc_entry_result out;
    int id = pdcAddEntry(c, direction, &r, &out);
    if (id < 0)
        return -1;
    if (arg->value != nullptr)
        *arg->value = out.value;
    if (arg->window != nullptr)
        *arg->window = out.window;
    *arg->period = out.period;
    return id;
}

int addDataControllerPatientDataSubscription(app_patdataservice_datacontroller* c, patsub_arg* arg)
{
    return _addDataControllerPatientDataSubscription(c, 0, arg);
}

int pdcRemoveEntry(app_patdataservice_datacontroller* c, int direction, int id)
{
    veso_cm_patsub_agent* agent = direction == 0 ? &c->subscriptions : &c->publications;
    VESO_REQUIRE(id >= 0);
    lockVESOMutex(&agent->lock);
    veso_pdc_entry* e = pdcEntry(agent, id);
    if (e == nullptr) {
        unlockVESOMutex(&agent->lock);
        VESO_WARN_INVALID();
        return -1;
    }
    int rc = 0;
    if (direction == 0 && e->samples > 1)
        rc |= delBufferedVariableBySubID(c, id);
    if (direction == 1)
        rc |= delDataControllerOnSetableVariableBySubID(c, id);
    veso_datasubscription_idinfo key{};
    key.variable_key = VESO_DATASUB_NO_KEY;
    std::memcpy(key.name, e->head.name, sizeof(key.name));
    rc |= agent->delSub(agent, &key) < 0 ? -1 : 0;
    pdcNoteHeldGroups(c, direction);
    if (direction == 0)
        keepServeWord(c, id, nullptr);
    unlockVESOMutex(&agent->lock);
    return rc;
}

int pdcRemoveEntries(app_patdataservice_datacontroller* c, int direction, int patientId, varray* ids)
{
    VESO_REQUIRE(c != nullptr && ids != nullptr);
    if (patientId != c->patient_id)
        return -1;
    VESO_REQUIRE(ids->getSize != nullptr);
    int n = ids->getSize(ids);
    if (n <= 0 || ids->getElementSize(ids) != (int)sizeof(int32_t))
        return -1;
    int rc = 0;
    for (int i = 0; i < n; i++) {
        int32_t id;
        std::memcpy(&id, ids->get(ids, i), sizeof(id));
        rc |= pdcRemoveEntry(c, direction, id);
    }
    return rc != 0 ? -1 : 0;
}

int x_unsubscribePatient(app_patdataservice_datacontroller* c, cs_action_src*, int patientId, varray* ids)
{
    return pdcRemoveEntries(c, 0, patientId, ids);
}

int delDataControllerPatientDataSubscription(app_patdataservice_datacontroller* c, int id)
{
    VESO_REQUIRE(c != nullptr);
    return pdcRemoveEntry(c, 0, id);
}

// ---- the cycle ----

namespace {

// A group's int32 column as one array of its n rows; null when the column
// holds another count or kind of row than the group's n.
int32_t* columnOf(varray* column, int n)
{
    if (column->getSize(column) != n || column->getElementSize(column) != (int)sizeof(int32_t))
        return nullptr;
    return static_cast<int32_t*>(column->getAll(column));
}

// The group's columns, read as arrays once a cycle rather than row by row
// through the arrays' operations, and the controller's serve words.
struct GroupColumns {
    const int32_t* subIds;
    int32_t* lastValue;
    int32_t* lastChanged;
    const pdc_serve_word* serving;
    int servingCount;
};

// The rows a group sends, gathered a run at a time and added to their list
// in one step: a list's rows keep the order they were sent in.
class SentRows {
public:
    explicit SentRows(varray* list) : mList(list) {}
    SentRows(const SentRows&) = delete;
    SentRows& operator=(const SentRows&) = delete;
    ~SentRows() { flush(); }
    void add(const patdata_update_row& row)
    {
        if (mCount == kRun)
            flush();
        mRows[mCount++] = row;
    }

private:
    static constexpr int kRun = 64;
    void flush()
    {
        appendToVArray(mList, mRows, mCount);
        mCount = 0;
    }
    varray* mList;
    patdata_update_row mRows[kRun];
    int mCount = 0;
};

struct GroupSends {
    SentRows updates;
    SentRows overrides;
};

// One row of a due group: append to its window, keep, or send by mode.
// For a windowed entry -1 when the append or its block failed, else 1; 0
// for every other entry. A cycle that serves more than one due period
// (it came late) can give a window only one sample for them all, so it
// starts the window over: a block's samples are then always one period
// apart, as the block says, and the time between two blocks tells the
// client of the periods that went without a sample. A plain entry is
// served by its serve word; the others are looked up.
int serveRow(app_patdataservice_datacontroller* c, const GroupColumns& g, GroupSends& sends, int row, float value,
             int changed, int due)
{
    int id = g.subIds[row];
    const pdc_serve_word* word = id >= 0 && id < g.servingCount ? &g.serving[id] : nullptr;
    int mode;
    float deadband;
    if (word != nullptr && word->kind == PDC_SERVE_PLAIN) {
        mode = word->mode;
        deadband = word->deadband;
    } else {
        veso_pdc_entry* e = pdcEntry(&c->subscriptions, id);
        if (e == nullptr)
            return 0;
        if (e->samples > 1) {
            if (due > 1)
                pdcRestartBufferedWindow(c, e);
            int rc = enbufBufferedVariableBySubID(c, e, value);
            if (rc == 1)
                rc = enqueDataControllerBufferedBlock(c, e);
            return rc < 0 ? -1 : 1;
        }
        mode = e->head.sub_mode;
        deadband = e->deadband;
    }
    int32_t* lastCell = &g.lastValue[row];
    int32_t* lastChanged = &g.lastChanged[row];
    float last;
    std::memcpy(&last, lastCell, sizeof(last));
    if (mode == VESO_SUBMODE_KEEP) {
        std::memcpy(lastCell, &value, sizeof(value));
        return 0;
    }
    if (mode == VESO_SUBMODE_ON_CHANGE) {
        float d = deadband > 0.0f ? deadband : VESO_PDC_DEFAULT_DEADBAND;
        if (std::fabs(last - value) <= std::fabs(last) * d && changed == *lastChanged)
            return 0;
    }
    (changed == 2 ? sends.overrides : sends.updates).add(patdata_update_row{id, value});
    std::memcpy(lastCell, &value, sizeof(value));
    *lastChanged = changed;
    return 0;
}

// Values and control words of the group's n variables, read at once.
int serveGroup(app_patdataservice_datacontroller* c, patientdata_sub_grp* g, int n, int due)
{
    float values[VESO_DATASUB_MAX_ENTRIES];
    int32_t changed[VESO_DATASUB_MAX_ENTRIES];
    if (n > VESO_DATASUB_MAX_ENTRIES)
        return -1;
    const int32_t* ids = columnOf(&g->reference, n);
    GroupColumns columns = {static_cast<const int32_t*>(getAllFromVSortedArray(&g->head.sub_ids)),
                            columnOf(&g->value, n), columnOf(&g->update_mode, n),
                            static_cast<const pdc_serve_word*>(c->serving.getAll(&c->serving)),
                            c->serving.getSize(&c->serving)};
    if (ids == nullptr || columns.subIds == nullptr || columns.lastValue == nullptr || columns.lastChanged == nullptr ||
        getVSortedArrayElementSize(&g->head.sub_ids) != (int)sizeof(int32_t))
        return -1;
    // -> getCoreManagerPatientDataByCMPIDs (CoreDataManager/patientmanager/VESOCoreManagerPatientData.cpp)
    if (c->ops->getCoreManagerPatientDataByCMPIDs(c->patient, n, ids, values, nullptr, changed) != 0)
        return -1;
    int rc = 0;
    GroupSends sends{SentRows(&c->updates), SentRows(&c->overrides)};
    for (int i = 0; i < n; i++) {
        int served = serveRow(c, columns, sends, i, values[i], changed[i], due);
        if (served != 0)
            rc = served < 0 ? -1 : 0;
    }
    return rc;
}

} // namespace

int processDataControllerSubscription(app_patdataservice_datacontroller* c, int tick)
{
    VESO_REQUIRE(c != nullptr && tick >= 0);
    if (c->updates.reset(&c->updates) != 0 || c->overrides.reset(&c->overrides) != 0 ||
        c->blocks.reset(&c->blocks) != 0)
        return -1;
    veso_cm_patsub_agent* agent = &c->subscriptions;
    int rc = 0;
    lockVESOMutex(&agent->lock);
    pdcForEachDueGroup(agent, c->held_groups[0], c->subscription_tick, tick, [&](patientdata_sub_grp* g, int due) {
        int n = getVSortedArraySize(&g->head.sub_ids);
        if (n > 0)
            rc = serveGroup(c, g, n, due);
    });
    c->subscription_tick = tick;
    unlockVESOMutex(&agent->lock);
    return rc;
}
