// The simulator data controller's record and its single adds and removals,
// the publication step and the subscription cycle. An entry's set-up after
// the agent added it (mode, SEPID, group row) is made holding the agent's
// mutex, which the step and the cycle hold for their whole pass, so that
// neither sees an entry half set up.
#include "VESOSimulatorDataControllerInternal.h"

#include "CSLog.h"
#include "VESOSaturate.h"
#include "VESOSimulationEngineDataIdentifier.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

// The groups set up in both agents, as index, period in microseconds and kind. The periods are 1,
// 10, 100, 500, 1000, 3000 and 6000 times the fastest, 12000, up to 72 s.
const veso_datactrl_simsub_grp veso_datactrl_simsub_groups[VESO_SDC_GROUPS] = {
    {0, 12000, 0},    {1, 120000, 0},   {2, 1200000, 0},  {3, 6000000, 0},
    {4, 12000000, 0}, {5, 36000000, 0}, {6, 72000000, 0},
};

namespace {

// A request for this period selects the keep mode; it does not serve as a real period.
constexpr int kKeepPeriod = 0x7fffffff;
constexpr int kFastestPeriod = 12000;
constexpr int32_t kLinkedKinds = 0xF;

bool isDue(const simulator_data_sub_grp* g, int tick)
{
    // The divider test also keeps the modulo from dividing by 0. A divider of 10 makes the group
    // due at ticks 0, 10, 20 and so on; a group without members is never due.
    return g->head.divider > 0 && g->head.sub_ids.array.count > 0 && tick % g->head.divider == 0;
}

template <typename T>
T columnAt(varray* column, int row)
{
    T v;
    std::memcpy(&v, column->get(column, row), sizeof(T));
    return v;
}

float readValue(se_simdataservice_datacontroller* c, int32_t sepid)
{
    float value = 0.0f;
    getSimulationEnginePatientDataBySEPIDs(c->patient, 1, &sepid, &value, nullptr);
    return value;
}

// Copies at most 31 characters; the field stays terminated.
void copyName(char (&field)[VESO_DATASUB_NAME_SIZE], const char* name)
{
    // Writes no terminator of its own: the field must be zeroed beforehand, as the
    // value-initialised key in sdcAddEntry() is.
    std::memcpy(field, name, strnlen(name, VESO_DATASUB_NAME_SIZE - 1));
}

// Mode and period of a single subscription add, by its requested period.
void modeOfPeriod(int requested, const int* defaultPeriod, int* mode, int* period)
{
    *period = requested;
    // 0 asks for changes only and takes the default period if there is one, else stays 0. The keep
    // value stores period 0. Anything else, such as 120000, is sent at that period whether changed
    // or not.
    if (requested == 0) {
        *mode = VESO_SDC_MODE_ON_CHANGE;
        if (defaultPeriod != nullptr)
            *period = *defaultPeriod;
    } else if (requested == kKeepPeriod) {
        *mode = VESO_SDC_MODE_KEEP;
        *period = 0;
    } else {
        *mode = VESO_SDC_MODE_ALWAYS;
    }
}

// Turns a caller's request into an entry: finds the variable, settles mode and period, links it to
// the core service if its kind asks for that, then has sdcAddEntry() add it. Period and value in
// arg are written back on success alone.
int addSingle(se_simdataservice_datacontroller* c, int direction, simsub_arg* arg)
{
    VESO_REQUIRE(c != nullptr && arg != nullptr && arg->name != nullptr && arg->period != nullptr);
    const se_patientdata_info* info = findSimulatorDataControllerVariable(c, arg->name);
    if (info == nullptr) {
        VESO_LOG(WARNING) << "Unable to find variable " << std::string(arg->name, strnlen(arg->name, 32));
        return -1;
    }
    int mode = VESO_SDC_MODE_PUBLICATION;
    int period = *arg->period;
    if (direction == 0)
        modeOfPeriod(*arg->period, arg->defaultPeriod, &mode, &period);
    if (!sdcKindAllows(info, direction))
        return -1;
    int candidate = period;
    if (sdcLinked(info)) {
        const int granted = sdcLinkCoreService(c, direction, info, period);
        if (granted >= 0)
            candidate = granted;
    } else if (direction == 0 && candidate == 0) {
        // Reached by on-change requests left without a period and by keep requests, which both
        // arrive here with 0.
        candidate = kFastestPeriod;
    }
    // The longer period wins: with 12000 asked and 120000 granted it is 120000, with 6000 granted
    // it stays 12000. If linking failed, the requested period stands.
    period = std::max(period, candidate);
    sdc_entry_request r = {arg->alias, info, period, mode, arg->scale != nullptr ? *arg->scale : 0};
    sdc_entry_result out{};
    const int id = sdcAddEntry(c, direction, &r, &out);
    if (id < 0)
        return -1;
    *arg->period = out.period;
    if (arg->value != nullptr)
        *arg->value = out.value;
    return id;
}

} // namespace

// The agent is set up with the size of veso_sdc_entry, which makes the cast valid. Callers hold
// the agent's mutex while they use the pointer and check it for null.
veso_sdc_entry* sdcEntry(veso_cm_patsub_agent* agent, int id)
{
    return static_cast<veso_sdc_entry*>(agent->getSubByID(agent, id));
}

simulator_data_sub_grp* sdcGroupOf(veso_cm_patsub_agent* agent, const veso_sdc_entry* e)
{
    patdata_subgrp_idinfo key = {0, e->head.period_us, 0};
    return static_cast<simulator_data_sub_grp*>(agent->getGroup(agent, &key));
}

bool sdcLinked(const se_patientdata_info* info)
{
    return (info->kind & kLinkedKinds) != 0;
}

bool sdcKindAllows(const se_patientdata_info* info, int direction)
{
    // An unlinked variable may go either way. A linked one needs the read bit to be subscribed and
    // bit 0x1 to be published.
    if (!sdcLinked(info))
        return true;
    return (info->kind & (direction == 0 ? VESO_SEVARIABLE_KIND_READ : 0x1)) != 0;
}

int sdcLinkCoreService(se_simdataservice_datacontroller* c, int direction, const se_patientdata_info* info,
                       int period)
{
    int p = period;
    const char* name = info->unit.row->name;
    const int rc = direction == 0 ? addSEPatientCoreServiceSubscription(c->patient, name, &p)
                                  : addSEPatientCoreServicePublication(c->patient, name, &p);
    return rc < 0 ? -1 : p;
}

int initSEDataControllerDataSubscription(veso_cm_patsub_agent* agent, int)
{
    VESO_REQUIRE(agent != nullptr);
    // Filled by position. The two sizes make the agent's entries and groups big enough for this
    // controller's own types, on which the casts in sdcEntry() and sdcGroupOf() rely.
    patientdata_subscription_initarg init = {VESO_SIMSUB_GROUP_KIND,
                                             (int)sizeof(veso_sdc_entry),
                                             VESO_DATASUB_OVERRIDE_MOVE,
                                             VESO_SDC_AGENT_CAPACITY,
                                             VESO_SDC_GROUP_CAPACITY,
                                             VESO_SDC_GROUP_CAPACITY,
                                             (int)sizeof(simulator_data_sub_grp),
                                             VESO_SIMSUB_GROUP_KIND,
                                             initVESOSEDataSubscriptionGroup,
                                             destroyVESOSEDataSubscriptionGroup,
                                             addSEDataSubscriptionToGroup,
                                             delSEDataSubscriptionFromGroup};
    if (initVESODataSubscriptionAgent(agent, &init) != 0)
        return -1;
    // If a group cannot be added the agent is torn down here, so a caller that gets -1 has nothing
    // of it to destroy.
    for (const veso_datactrl_simsub_grp& g : veso_datactrl_simsub_groups) {
        patdata_subgrp_idinfo group = {g.groupIndex, g.periodUs, g.kind};
        if (agent->addGroup(agent, &group) < 0) {
            destroyVESODataSubscriptionAgent(agent);
            return -1;
        }
    }
    return 0;
}

int destroySEDataControllerDataSubscription(veso_cm_patsub_agent* agent)
{
    VESO_REQUIRE(agent != nullptr);
    return destroyVESODataSubscriptionAgent(agent);
}

int initSimulatorDataController(se_simdataservice_datacontroller* c, const se_simdata_ctrl_initarg* init)
{
    VESO_REQUIRE(c != nullptr && init != nullptr && init->patient != nullptr);
    c->engineId = init->engineId;
    c->reference = init->reference;
    c->timerPeriod = init->timerPeriod;
    c->timer = init->timer;
    c->wake = init->wake;
    // Lets the first subscription cycle go ahead without waiting, unless the wake pair's mark is
    // itself -1.
    c->lastMark = -1;
    c->patient = init->patient;
    c->owner = init->owner;
    if (initVESOArray(&c->updates, 128, 64, sizeof(se_sdc_update_row)) != 0)
        return -1;
    if (initSEDataControllerDataSubscription(&c->subscriptions, 0) < 0) {
        deleteVESOArray(&c->updates);
        return -1;
    }
    if (initSEDataControllerDataSubscription(&c->publications, 1) < 0) {
        destroySEDataControllerDataSubscription(&c->subscriptions);
        deleteVESOArray(&c->updates);
        return -1;
    }
    if (c->timer != nullptr) {
        c->subscriptions.setSubTimer(&c->subscriptions, c->timer);
        c->publications.setSubTimer(&c->publications, c->timer);
    }
    return 0;
}

int destroySimulatorDataController(se_simdataservice_datacontroller* c)
{
    VESO_REQUIRE(c != nullptr);
    // The three are destroyed even if one reports an error, and the results are merged. Patient,
    // timer and wake pair are not released here.
    int rc = deleteVESOArray(&c->updates);
    rc |= destroySEDataControllerDataSubscription(&c->subscriptions);
    rc |= destroySEDataControllerDataSubscription(&c->publications);
    return rc != 0 ? -1 : 0;
}

se_patientdata_info* findSimulatorDataControllerVariable(se_simdataservice_datacontroller* c, const char* name)
{
    // A name of 32 characters or more does not fit an entry's field; strnlen also stops at that
    // length if the terminator is missing.
    if (c == nullptr || name == nullptr || strnlen(name, VESO_DATASUB_NAME_SIZE) >= VESO_DATASUB_NAME_SIZE)
        return nullptr;
    se_patientdata_info* info = getSimulationEnginePatientDataInfo(c->patient, name);
    if (info != nullptr)
        return info;
    const _VESOVariableBasicUnit_t* unit = getSEVariableBasicUnitByAlias(name);
    if (unit == nullptr || unit->row == nullptr)
        return nullptr;
    return getSimulationEnginePatientDataInfo(c->patient, unit->row->name);
}

int32_t encodeSimulatorDataValue(float value, int32_t scale)
{
    // Scale 0 sends the bit pattern, so 1.0f becomes 0x3F800000. Otherwise 37.5 with scale 100
    // becomes 3750; the product is formed in double because a float holds only 24 significant
    // bits.
    if (scale == 0) {
        int32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    }
    return vesoSaturate<int32_t>((double)scale * (double)value);
}

// ---- adding and removing ----

int sdcAddEntry(se_simdataservice_datacontroller* c, int direction, const sdc_entry_request* r,
                sdc_entry_result* out)
{
    veso_cm_patsub_agent* agent = direction == 0 ? &c->subscriptions : &c->publications;
    veso_datasubscription_idinfo key{};
    if (r->alias != nullptr)
        copyName(key.alias, r->alias);
    key.variable_key = VESO_DATASUB_NO_KEY;
    // The variable's own name, not the alias, so two aliases of one variable meet the same entry
    // and the second add is refused.
    copyName(key.name, r->info->unit.row->name);
    VESO_TRACE(0x1) << "SE subscription for: " << key.name << " period: " << r->period << " mode: " << r->mode;

    lockVESOMutex(&agent->lock);
    int period = r->period;
    // A variable the board holds already is refused, not moved.
    const int id = agent->getSubByName(agent, key.name) == nullptr ? agent->addSub(agent, &period, &key) : -1;
    veso_sdc_entry* e = id >= 0 ? sdcEntry(agent, id) : nullptr;
    simulator_data_sub_grp* g = e != nullptr ? sdcGroupOf(agent, e) : nullptr;
    // Null covers a refused add, a missing entry and a missing group. Only the last two, where an
    // id was given out, bring the warning.
    if (g == nullptr) {
        unlockVESOMutex(&agent->lock);
        if (id >= 0)
            VESO_WARN_INVALID();
        return -1;
    }
    e->mode = r->mode;
    e->sepid = r->info->sepid;
    e->toldNotFinite = 0;
    // The current value also becomes the group's last value, so an on-change entry has nothing to
    // report until the value differs from what the caller was given here.
    out->value = readValue(c, e->sepid);
    out->period = e->head.period_us;
    sim_subgrp_setarg row = {e->sepid, out->value, 0, std::max(r->scale, 0)};
    g->set(g, id, &row);
    unlockVESOMutex(&agent->lock);
    return id;
}

int addSEDataControllerDataSubscription(se_simdataservice_datacontroller* c, simsub_arg* arg)
{
    return addSingle(c, 0, arg);
}

int addSEDataControllerDataPublication(se_simdataservice_datacontroller* c, simsub_arg* arg)
{
    return addSingle(c, 1, arg);
}

int sdcRemoveEntry(se_simdataservice_datacontroller* c, int direction, int id)
{
    veso_cm_patsub_agent* agent = direction == 0 ? &c->subscriptions : &c->publications;
    VESO_REQUIRE(id >= 0);
    lockVESOMutex(&agent->lock);
    veso_sdc_entry* e = sdcEntry(agent, id);
    int rc = -1;
    if (e != nullptr) {
        veso_datasubscription_idinfo key{};
        key.variable_key = VESO_DATASUB_NO_KEY;
        // The agent deletes by name, so the id is first turned into the entry's name. It is copied
        // because the entry belongs to the agent and goes with the deletion.
        std::memcpy(key.name, e->head.name, sizeof(key.name));
        rc = agent->delSub(agent, &key) < 0 ? -1 : 0;
    }
    unlockVESOMutex(&agent->lock);
    if (e == nullptr)
        VESO_WARN_INVALID();
    return rc;
}

int delSEDataControllerDataSubscription(se_simdataservice_datacontroller* c, int id)
{
    VESO_REQUIRE(c != nullptr);
    return sdcRemoveEntry(c, 0, id);
}

int delSEDataControllerDataPublication(se_simdataservice_datacontroller* c, int id)
{
    VESO_REQUIRE(c != nullptr);
    return sdcRemoveEntry(c, 1, id);
}

// ---- the tick ----

int processSEDataControllerPublication(se_simdataservice_datacontroller* c, int tick)
{
    VESO_REQUIRE(c != nullptr);
    veso_cm_patsub_agent* agent = &c->publications;
    int rc = 0;
    lockVESOMutex(&agent->lock);
    const int groups = agent->groups.getSize(&agent->groups);
    for (int i = 0; i < groups; i++) {
        auto* g = static_cast<simulator_data_sub_grp*>(agent->groups.getGroupByIndex(&agent->groups, i));
        if (g == nullptr || !isDue(g, tick))
            continue;
        const int members = g->head.sub_ids.getSize(&g->head.sub_ids);
        for (int row = 0; row < members; row++) {
            if (columnAt<int32_t>(&g->pending, row) != 1)
                continue;
            const int32_t sepid = columnAt<int32_t>(&g->sepids, row);
            const float value = columnAt<float>(&g->values, row);
            if (setSimulationEnginePatientDataBySEPIDs(c->patient, 1, &sepid, &value, VESO_SEWRITER_LOCAL) != 0)
                rc = -1;
            // Cleared after a failed write too: the value is not tried again at the next due tick,
            // the remaining rows are still written, and the pass returns -1.
            const int32_t clear = 0;
            std::memcpy(g->pending.get(&g->pending, row), &clear, sizeof clear);
        }
    }
    unlockVESOMutex(&agent->lock);
    return rc;
}

namespace {

// Waits for the publication thread to raise the wake pair's mark, at most
// four times 3000 us, and remembers the mark seen.
void awaitCycleValues(se_simdataservice_datacontroller* c)
{
    if (c->wake == nullptr)
        return;
    lockVESOCondMutexPair(c->wake);
    // The mark is tested again after each wait, because a wait can end without it being raised.
    // Four waits of 3000 us add up to 12000, one period of the fastest group; after that the cycle
    // goes on with the values there are.
    for (int i = 0; i < VESO_SDC_WAKE_WAITS && c->wake->mark == c->lastMark; i++)
        waitVESOCondForDuration(c->wake, VESO_SDC_WAKE_WAIT_US);
    c->lastMark = c->wake->mark;
    unlockVESOCondMutexPair(c->wake);
}

// One due group of the subscription agent: the rows of its members that
// are to be sent, and its last values replaced by those just read.
void collectGroup(se_simdataservice_datacontroller* c, simulator_data_sub_grp* g)
{
    static_assert(VESO_DATASUB_MAX_ENTRIES * 8 < 64 * 1024, "the work buffers fit the thread's stack");
    int32_t sepids[VESO_DATASUB_MAX_ENTRIES];
    float values[VESO_DATASUB_MAX_ENTRIES];
    const int members = std::min(g->head.sub_ids.getSize(&g->head.sub_ids), VESO_DATASUB_MAX_ENTRIES);
    for (int row = 0; row < members; row++)
        sepids[row] = columnAt<int32_t>(&g->sepids, row);
    // One call reads the whole group. If it fails the last values stay as they were, so a change
    // can still be found at the next due tick.
    if (getSimulationEnginePatientDataBySEPIDs(c->patient, members, sepids, values, nullptr) != 0)
        return;
    veso_cm_patsub_agent* agent = &c->subscriptions;
    for (int row = 0; row < members; row++) {
        const int32_t id = *static_cast<int32_t*>(g->head.sub_ids.getAtIndex(&g->head.sub_ids, row));
        const veso_sdc_entry* e = sdcEntry(agent, id);
        // Read before the next line overwrites it. The new value is stored for keep entries too,
        // which then send nothing.
        const float last = columnAt<float>(&g->values, row);
        std::memcpy(g->values.get(&g->values, row), &values[row], sizeof(float));
        if (e == nullptr || e->mode == VESO_SDC_MODE_KEEP)
            continue;
        // A comparison with a NaN counts as a change.
        if (e->mode == VESO_SDC_MODE_ON_CHANGE && std::fabs(last - values[row]) <= std::fabs(last) * 0.0f)
            continue;
        // On-change entries get here only if the value differs at all, since the tolerance factor
        // is 0: 5.0 after 5.0 is skipped, 5.1 is sent. An infinity that stays is sent again, as
        // inf - inf is NaN.
        se_sdc_update_row update = {id, columnAt<int32_t>(&g->scales, row), values[row]};
        c->updates.add(&c->updates, -1, &update);
    }
}

} // namespace

int processSEDataControllerSubscription(se_simdataservice_datacontroller* c, int tick)
{
    VESO_REQUIRE(c != nullptr);
    // The rows of the previous tick go first, so updates holds just this tick's when the function
    // returns.
    if (c->updates.reset(&c->updates) != 0)
        return -1;
    // Waits before the agent's mutex is taken, so adds and removals are not held up for the up to
    // 12000 us this can last.
    awaitCycleValues(c);
    veso_cm_patsub_agent* agent = &c->subscriptions;
    lockVESOMutex(&agent->lock);
    const int groups = agent->groups.getSize(&agent->groups);
    for (int i = 0; i < groups; i++) {
        auto* g = static_cast<simulator_data_sub_grp*>(agent->groups.getGroupByIndex(&agent->groups, i));
        if (g != nullptr && isDue(g, tick))
            collectGroup(c, g);
    }
    unlockVESOMutex(&agent->lock);
    return 0;
}
