// The board's requests on its simulator data controller: subscribe,
// publish, update, unsubscribe and unpublish, each with the rows the
// simulation protocol's converters give. A request must carry the
// controller's reference; one row that fails does not fail the others.
#include "VESOSimulatorDataControllerInternal.h"

#include "CSLog.h"
#include "VESOSESimProtoAction.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// The largest 32-bit signed value, used in a subscribe row as a marker for keep mode. It is
// replaced before a period is asked for or stored.
constexpr int kKeepPeriod = 0x7fffffff;
constexpr int kFastestPeriod = 12000;

// The length is bounded because a name may fill its whole field and then has no terminator.
std::string rowName(const char* name)
{
    return std::string(name, strnlen(name, VESO_SIM_VARIABLE_NAME_SIZE));
}

const se_patientdata_info* lookUp(se_simdataservice_datacontroller* c, const char* name)
{
    const se_patientdata_info* info = findSimulatorDataControllerVariable(c, name);
    if (info == nullptr)
        VESO_LOG(WARNING) << "Unable to find variable " << rowName(name);
    return info;
}

// One subscribe row: its reply, or -1 when the row fails.
int subscribeRow(se_simdataservice_datacontroller* c, const sim_subscribe_row* row, se_msgconv_subsim_reply* reply)
{
    const se_patientdata_info* info = lookUp(c, row->name);
    if (info == nullptr)
        return -1;
    // period is what the entry gets, requested what the core service is asked for. Period 0 with
    // second period 50000 gives on-change mode and 50000 for both; period 0 with second period 0
    // gives 12000 for the entry but 0 for the request. Keep mode also uses 12000 and 0, and any
    // other period is taken as it stands.
    int mode = VESO_SDC_MODE_ALWAYS;
    int period = row->period;
    int requested = row->period;
    if (row->period == 0) {
        mode = VESO_SDC_MODE_ON_CHANGE;
        period = row->secondPeriod != 0 ? row->secondPeriod : kFastestPeriod;
        requested = row->secondPeriod;
    } else if (row->period == kKeepPeriod) {
        mode = VESO_SDC_MODE_KEEP;
        period = kFastestPeriod;
        requested = 0;
    }
    // Tested before the link, so the core service is not asked for a variable this direction may
    // not reach.
    if (!sdcKindAllows(info, 0))
        return -1;
    if (sdcLinked(info)) {
        const int granted = sdcLinkCoreService(c, 0, info, requested);
        // Starts again from requested, not from the default chosen above. Requested 20000 and
        // granted 50000 give 50000; a refusal returns -1, which loses to any requested period from
        // 0 up, so the entry is still added.
        period = std::max(requested, granted);
    }
    sdc_entry_request r = {nullptr, info, period, mode, row->scale};
    sdc_entry_result out{};
    const int id = sdcAddEntry(c, 0, &r, &out);
    if (id < 0)
        return -1;
    *reply = {id, out.period, row->secondPeriod, row->scale, out.value, {}};
    // The board gets back the name it sent, not the one in info, because the lookup also accepts
    // the alias and the board must recognise its own row.
    std::memcpy(reply->name, row->name, sizeof(reply->name));
    return 0;
}

int publishRow(se_simdataservice_datacontroller* c, const sim_publish_row* row, se_msgconv_pubsim_reply* reply)
{
    const se_patientdata_info* info = lookUp(c, row->name);
    if (info == nullptr || !sdcKindAllows(info, 1))
        return -1;
    int period = row->period;
    // The slower of the two periods wins, and a refusal of -1 leaves a non-negative requested
    // period in force. Unlike in subscribe, period 0 and the keep marker have no special meaning
    // here.
    if (sdcLinked(info))
        period = std::max(row->period, sdcLinkCoreService(c, 1, info, row->period));
    sdc_entry_request r = {nullptr, info, period, VESO_SDC_MODE_PUBLICATION, row->scale};
    sdc_entry_result out{};
    const int id = sdcAddEntry(c, 1, &r, &out);
    if (id < 0)
        return -1;
    *reply = {id, out.period, row->scale, out.value, {}};
    std::memcpy(reply->name, row->name, sizeof(reply->name));
    return 0;
}

// Runs each row through add; the number of rows that count.
template <typename Row, typename Reply, typename Add>
int eachRow(varray* requests, varray* replies, Add add)
{
    int counted = 0;
    const int n = requests->getSize(requests);
    for (int i = 0; i < n; i++) {
        Row row;
        std::memcpy(&row, requests->get(requests, i), sizeof row);
        Reply reply{};
        // A failed row adds no reply, so the reply list can be shorter than the request list and
        // positions in the two need not match.
        if (add(&row, &reply) != 0)
            continue;
        // With a reply list, a row counts only when its reply was stored; without one, success
        // alone counts.
        if (replies == nullptr || replies->add(replies, -1, &reply) >= 0)
            counted++;
    }
    return counted;
}

int removeListed(se_simdataservice_datacontroller* c, int direction, int id, varray* ids)
{
    if (sdcRequireCall(c, id, ids, (int)sizeof(int32_t), nullptr, 0) != 0)
        return -1;
    int rc = 0;
    const int n = ids->getSize(ids);
    for (int i = 0; i < n; i++) {
        int32_t subscription;
        std::memcpy(&subscription, ids->get(ids, i), sizeof subscription);
        // Each id is tried even after a failure: or-ing a -1 into rc keeps it negative, so one
        // unknown id makes the result -1 although the others are removed.
        rc |= sdcRemoveEntry(c, direction, subscription);
    }
    return rc != 0 ? -1 : 0;
}

} // namespace

int sdcRequireCall(se_simdataservice_datacontroller* c, int id, varray* rows, int rowSize, varray* replies,
                   int replySize)
{
    VESO_REQUIRE(c != nullptr && rows != nullptr);
    // The reference is compared before the rows are looked at.
    if (id != c->reference)
        return -1;
    VESO_REQUIRE(rows->getSize != nullptr && (replies == nullptr || replies->getSize != nullptr));
    // The callers copy a fixed number of bytes from each element, so an array with another element
    // size must not get past this point.
    if (rows->getElementSize(rows) != rowSize)
        return -1;
    if (replies != nullptr && replies->getElementSize(replies) != replySize)
        return -1;
    // An empty list is refused as well, so the loops that follow have at least one row.
    return rows->getSize(rows) > 0 ? 0 : -1;
}

int x_subscribeSimulator(se_simdataservice_datacontroller* c, int id, varray* requests, varray* replies)
{
    if (sdcRequireCall(c, id, requests, sizeof(sim_subscribe_row), replies, sizeof(se_msgconv_subsim_reply)) != 0)
        return -1;
    const int counted = eachRow<sim_subscribe_row, se_msgconv_subsim_reply>(
        requests, replies, [&](const sim_subscribe_row* row, se_msgconv_subsim_reply* reply) {
            return subscribeRow(c, row, reply);
        });
    return counted > 0 ? counted : -1;
}

int x_publishSimulator(se_simdataservice_datacontroller* c, int id, varray* requests, varray* replies)
{
    if (sdcRequireCall(c, id, requests, sizeof(sim_publish_row), replies, sizeof(se_msgconv_pubsim_reply)) != 0)
        return -1;
    return eachRow<sim_publish_row, se_msgconv_pubsim_reply>(
        requests, replies,
        [&](const sim_publish_row* row, se_msgconv_pubsim_reply* reply) { return publishRow(c, row, reply); });
}

int x_updateSimulator(se_simdataservice_datacontroller* c, int id, int pending, varray* rows)
{
    if (sdcRequireCall(c, id, rows, sizeof(se_msgconv_update_entry), nullptr, 0) != 0)
        return -1;
    veso_cm_patsub_agent* agent = &c->publications;
    int stored = 0;
    const int n = rows->getSize(rows);
    // Held over the whole loop, so the entry and group found for a handle stay valid until the
    // value is written, and a thread that takes this lock sees the rows of one message together.
    lockVESOMutex(&agent->lock);
    for (int i = 0; i < n; i++) {
        se_msgconv_update_entry row;
        std::memcpy(&row, rows->get(rows, i), sizeof row);
        // A negative handle is sorted out before the lookup. Unknown handles and entries without a
        // group both end as a null group, which skips the row and goes on.
        veso_sdc_entry* e = row.handle >= 0 ? sdcEntry(agent, row.handle) : nullptr;
        simulator_data_sub_grp* g = e != nullptr ? sdcGroupOf(agent, e) : nullptr;
        if (g == nullptr) {
            VESO_WARN_INVALID();
            continue;
        }
        // A value that is not finite never reaches the engine store, so the
        // patient keeps the last good one. A board that keeps sending such
        // values would log at every update: each variable is told of once.
        if (!std::isfinite(row.value)) {
            if (e->toldNotFinite == 0)
                VESO_LOG(WARNING) << "Board value of " << rowName(e->head.name)
                                  << " is not finite, the last good value is kept";
            e->toldNotFinite = 1;
            continue;
        }
        // The scale of -1 leaves the scale column as it was. If a handle occurs twice in one
        // message, the later value replaces the earlier one and both are counted.
        sim_subgrp_setarg set = {e->sepid, row.value, pending, -1};
        if (g->set(g, row.handle, &set) == 0)
            stored++;
    }
    unlockVESOMutex(&agent->lock);
    return stored;
}

int x_unsubscribeSimulator(se_simdataservice_datacontroller* c, int id, varray* ids)
{
    return removeListed(c, 0, id, ids);
}

int x_unpublishSimulator(se_simdataservice_datacontroller* c, int id, varray* ids)
{
    return removeListed(c, 1, id, ids);
}
