// The cross bar's id tables: the sub ids of client connections, the
// any-cast endpoints and the multicast groups, with the records their
// owners keep in them. A table hands out the next index never given before
// while fewer than its maximum have been given, after that the lowest freed
// one; index 0 is taken at initialisation and never handed out.
//
// The tables are changed by the threads that open and close endpoints and
// read by the tx/rx agents' threads, so every operation holds the record's
// id mutex. The sub-id and any-cast tables never grow, so their records
// stay where they are; a multicast record moves when the group table
// changes, and the agents copy what they need under the mutex.
#include "VESODataXBar.h"

#include "CSLog.h"

#include <cstring>

namespace {

// Holds the cross bar's id mutex for a scope.
class IdsLock {
public:
    explicit IdsLock(dataxbar* xbar) : mutex_(&xbar->idsMutex) { lockVESOMutex(mutex_); }
    ~IdsLock() { unlockVESOMutex(mutex_); }
    IdsLock(const IdsLock&) = delete;
    IdsLock& operator=(const IdsLock&) = delete;

private:
    pthread_mutex_t* mutex_;
};

// The two fixed tables of this cross bar's own endpoints.
struct EndpointTable {
    vesouniqueidarray dataxbar::*table;
    bool (*isOf)(int32_t xbar, int32_t id);
    int (*index)(int32_t id);
    int32_t (*idOf)(int32_t xbar, int index);
};

int32_t subIdOf(int32_t xbar, int index)
{
    return xbar | index;
}

int32_t anyCastIdOf(int32_t xbar, int index)
{
    return xbar | 0x8000 | (index << 8);
}

const EndpointTable kSubIds = {&dataxbar::subIds, isDataXBarSubIDOf, dataXBarSubIDIndex, subIdOf};
const EndpointTable kAnyCasts = {&dataxbar::anyCasts, isDataXBarAnyCastIDOf, dataXBarAnyCastIndex, anyCastIdOf};

// Frees an index in use with its record cleared, so that the next holder
// of the index finds nothing of the last one's. The table's warning and -1
// when the index is not in use.
int recycleCleared(vesouniqueidarray* table, int index)
{
    char* record = (char*)table->getInfo(table, index);
    if (record != nullptr)
        std::memset(record + sizeof(int32_t), 0, (size_t)table->records.elementSize - sizeof(int32_t));
    return table->recycle(table, index);
}

int acquireEndpoint(dataxbar* xbar, const EndpointTable& t)
{
    if (xbar == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    IdsLock lock(xbar);
    vesouniqueidarray* table = &(xbar->*t.table);
    const int index = table->create(table);
    return index < 0 ? -1 : t.idOf(xbar->id, index);
}

int releaseEndpoint(dataxbar* xbar, const EndpointTable& t, int id)
{
    if (xbar == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (!t.isOf(xbar->id, id))
        return -1;
    IdsLock lock(xbar);
    return recycleCleared(&(xbar->*t.table), t.index(id));
}

int setEndpointInfo(dataxbar* xbar, const EndpointTable& t, int id, void* info)
{
    if (xbar == nullptr || info == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (!t.isOf(xbar->id, id))
        return -1;
    IdsLock lock(xbar);
    vesouniqueidarray* table = &(xbar->*t.table);
    return table->setInfo(table, t.index(id), info);
}

void* getEndpointInfo(dataxbar* xbar, const EndpointTable& t, int id)
{
    if (xbar == nullptr || !t.isOf(xbar->id, id))
        return nullptr;
    IdsLock lock(xbar);
    vesouniqueidarray* table = &(xbar->*t.table);
    return table->getInfo(table, t.index(id));
}

int compareGroup(const void* key, const void* element)
{
    const int32_t a = ((const dataxbar_mcastidinfo*)key)->group;
    const int32_t b = ((const dataxbar_mcastidinfo*)element)->group;
    return a < b ? -1 : a > b ? 1 : 0;
}

dataxbar_mcastidinfo groupKey(int group)
{
    dataxbar_mcastidinfo key;
    std::memset(&key, 0, sizeof(key));
    key.group = group;
    return key;
}

// With the id mutex held: the stored record of the group, or null.
dataxbar_mcastidinfo* storedGroup(dataxbar* xbar, int group)
{
    const dataxbar_mcastidinfo key = groupKey(group);
    return (dataxbar_mcastidinfo*)xbar->mcastGroups.get(&xbar->mcastGroups, &key);
}

} // namespace

int acquireDataXBarSubID(dataxbar* xbar)
{
    return acquireEndpoint(xbar, kSubIds);
}

int releaseDataXBarSubID(dataxbar* xbar, int subid)
{
    return releaseEndpoint(xbar, kSubIds, subid);
}

int setDataXBarSubIDInfo(dataxbar* xbar, int subid, dataxbar_subidinfo* info)
{
    return setEndpointInfo(xbar, kSubIds, subid, info);
}

dataxbar_subidinfo* getDataXBarSubIDInfo(dataxbar* xbar, int subid)
{
    return (dataxbar_subidinfo*)getEndpointInfo(xbar, kSubIds, subid);
}

int leaveDataXBarSubID(dataxbar* xbar, int subid, int holder)
{
    if (xbar == nullptr || (holder != DATAXBAR_SUBID_AGENT && holder != DATAXBAR_SUBID_FLOW)) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (!isDataXBarSubIDOf(xbar->id, subid))
        return -1;
    IdsLock lock(xbar);
    dataxbar_subidinfo* info = (dataxbar_subidinfo*)xbar->subIds.getInfo(&xbar->subIds, dataXBarSubIDIndex(subid));
    if (info == nullptr)
        return -1;
    // A record its client daemon never filled has no holders to wait for.
    if (info->inUse != 0) {
        (holder == DATAXBAR_SUBID_AGENT ? info->agent : info->flow) = -1;
        if (info->agent != -1 || info->flow != -1)
            return 0;
    }
    return recycleCleared(&xbar->subIds, info->index);
}

int acquireDataXBarAnyCastID(dataxbar* xbar)
{
    return acquireEndpoint(xbar, kAnyCasts);
}

int releaseDataXBarAnyCastID(dataxbar* xbar, int id)
{
    return releaseEndpoint(xbar, kAnyCasts, id);
}

int setDataXBarAnyCastIDInfo(dataxbar* xbar, int id, dataxbar_acastidinfo* info)
{
    return setEndpointInfo(xbar, kAnyCasts, id, info);
}

dataxbar_acastidinfo* getDataXBarAnyCastIDInfo(dataxbar* xbar, int id)
{
    return (dataxbar_acastidinfo*)getEndpointInfo(xbar, kAnyCasts, id);
}

// ---- multicast groups ----

int initVESODataXBarMCastIDGroup(dataxbar* xbar, void*)
{
    if (xbar == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (xbar->mcastEnabled == 0)
        return -1;
    if (initUniqueIDArray(&xbar->mcastPool, DATAXBAR_MAX_MCAST_GROUPS, 0, DATAXBAR_MAX_MCAST_GROUPS,
                          sizeof(int32_t)) != 0 ||
        xbar->mcastPool.create(&xbar->mcastPool) != 0)
        return -1;
    if (initVESOSortedArray(&xbar->mcastGroups, 128, 64, sizeof(dataxbar_mcastidinfo), compareGroup) != 0) {
        destroyUniqueIDArray(&xbar->mcastPool);
        return -1;
    }
    return 0;
}

int destroyVESODataXBarMCastIDGroup(dataxbar* xbar)
{
    if (xbar == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (xbar->mcastEnabled == 0)
        return 0;
    const int rc = destroyUniqueIDArray(&xbar->mcastPool) | deleteVSortedArray(&xbar->mcastGroups);
    return rc == 0 ? 0 : -1;
}

// A group number that cannot be recorded goes back to the pool.
int createDataXBarMCastGroup(dataxbar* xbar)
{
    if (xbar == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (xbar->mcastEnabled == 0)
        return -1;
    IdsLock lock(xbar);
    const int g = xbar->mcastPool.create(&xbar->mcastPool);
    if (g < 0)
        return -1;
    dataxbar_mcastidinfo info = groupKey(xbar->id | (g << 8));
    info.index = g;
    info.agent = -1;
    info.flow = -1;
    info.flag = 1;
    info.groupAddress = xbar->mcastBaseAddress + (uint32_t)g;
    info.interfaceAddress = xbar->ownAddress;
    info.port = (uint16_t)(xbar->mcastBasePort + g);
    int rc;
    if (storedGroup(xbar, info.group) != nullptr) {
        VESO_WARN_INVALID();
        rc = -1;
    } else {
        rc = xbar->mcastGroups.add(&xbar->mcastGroups, &info);
    }
    if (rc != 0) {
        xbar->mcastPool.recycle(&xbar->mcastPool, g);
        return -1;
    }
    return info.group;
}

int destroyDataXBarMCastGroup(dataxbar* xbar, int group)
{
    if (xbar == nullptr || !isDataXBarMCastID(group) || dataXBarOfEndpoint(group) != xbar->id) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (xbar->mcastEnabled == 0)
        return -1;
    IdsLock lock(xbar);
    const dataxbar_mcastidinfo key = groupKey(group);
    int rc = xbar->mcastGroups.remove(&xbar->mcastGroups, &key);
    rc |= xbar->mcastPool.recycle(&xbar->mcastPool, dataXBarMCastIndex(group));
    return rc == 0 ? 0 : -1;
}

int addDataXBarMCastIDInfo(dataxbar* xbar, dataxbar_mcastidinfo* info)
{
    if (xbar == nullptr || info == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (!isDataXBarMCastID(info->group) || xbar->mcastEnabled == 0)
        return -1;
    IdsLock lock(xbar);
    if (storedGroup(xbar, info->group) != nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return xbar->mcastGroups.add(&xbar->mcastGroups, info) == 0 ? 0 : -1;
}

// The record keeps its group id, the table's sort key.
int setDataXBarMCastIDInfo(dataxbar* xbar, int group, dataxbar_mcastidinfo* info)
{
    if (xbar == nullptr || info == nullptr || !isDataXBarMCastID(group) || info->group != group ||
        xbar->mcastEnabled == 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    IdsLock lock(xbar);
    dataxbar_mcastidinfo* stored = storedGroup(xbar, group);
    if (stored == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    *stored = *info;
    return 0;
}

int removeDataXBarMCastIDInfo(dataxbar* xbar, int group)
{
    if (xbar == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (!isDataXBarMCastID(group) || xbar->mcastEnabled == 0)
        return -1;
    IdsLock lock(xbar);
    const dataxbar_mcastidinfo key = groupKey(group);
    return xbar->mcastGroups.remove(&xbar->mcastGroups, &key) == 0 ? 0 : -1;
}

dataxbar_mcastidinfo* getDataXBarMCastIDInfo(dataxbar* xbar, int group)
{
    if (xbar == nullptr || !isDataXBarMCastID(group) || xbar->mcastEnabled == 0)
        return nullptr;
    IdsLock lock(xbar);
    return storedGroup(xbar, group);
}

int getDataXBarEndpointInfo(dataxbar* xbar, int node, dataxbar_endpoint_info* out)
{
    if (xbar == nullptr || out == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    IdsLock lock(xbar);
    if (isDataXBarSubIDOf(xbar->id, node)) {
        const dataxbar_subidinfo* s =
            (const dataxbar_subidinfo*)xbar->subIds.getInfo(&xbar->subIds, dataXBarSubIDIndex(node));
        if (s == nullptr)
            return -1;
        *out = {s->subId, s->agent, s->flow, s->inUse};
    } else if (isDataXBarAnyCastIDOf(xbar->id, node)) {
        const dataxbar_acastidinfo* a =
            (const dataxbar_acastidinfo*)xbar->anyCasts.getInfo(&xbar->anyCasts, dataXBarAnyCastIndex(node));
        if (a == nullptr)
            return -1;
        *out = {a->id, a->agent, a->flow, a->inUse};
    } else if (isDataXBarMCastID(node) && xbar->mcastEnabled != 0) {
        const dataxbar_mcastidinfo* m = storedGroup(xbar, node);
        if (m == nullptr)
            return -1;
        *out = {m->group, m->agent, m->flow, m->flag};
    } else {
        return -1;
    }
    return 0;
}
