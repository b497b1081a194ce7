// The neighbour table: records stored by value in a sorted array under one
// recursive mutex (recursive because the ageing pass deletes records while
// it holds it). Lock order: the neighbour table, then a remote list; the
// list operations take their own lock, and nothing holds a list's lock
// while it takes the table's.
#include "VESOCoreServiceNeighbor.h"

#include "CSLog.h"
#include "VESOCDGSWords.h"
#include "VESOCoreDataGeneralService.h"
#include "VESODataXBar.h"
#include "VESOThread.h"

#include <cstddef>
#include <cstring>

namespace {

// Payload size of each daemon slot, indexed by slot number. A new neighbour's list is built from
// it, and an incoming record is accepted only when its length equals the size of the slot it
// names.
const int cs_daemon_infosize[CS_NEIGHBOR_DAEMON_SLOTS] = {CDGS_DAEMON_INFO_SIZE, CDGS_DAEMON_INFO_SIZE,
                                                          CDGS_DAEMON_INFO_SIZE};

vsarray* tableOf(veso_core_general_service* service)
{
    return &service->neighbours.array;
}

int xbarTypeOf(veso_core_general_service* service, int xbarId)
{
    return (int)getDataXBarTypeByID(service->xbar, xbarId);
}

// Holds the table's lock for a scope.
struct table_lock {
    // Holds the table and not the mutex, because locking goes through the array's own lock and
    // unlock, which use the mutex given by setLock.
    vsarray* table;
    explicit table_lock(vsarray* t) : table(t) { table->lock(table); }
    ~table_lock() { table->unlock(table); }
    // A copy would unlock a second time when it goes out of scope.
    table_lock(const table_lock&) = delete;
    table_lock& operator=(const table_lock&) = delete;
};

} // namespace

// Orders by cross bar first, then by core service: {1, 9} comes before {2, 3}. It compares instead
// of subtracting, so ids far apart cannot overflow into the wrong sign.
int sortCDGSNeighborKey(const void* key, const void* element)
{
    const cs_neighbor_key* a = (const cs_neighbor_key*)key;
    const cs_neighbor_key* b = (const cs_neighbor_key*)element;
    if (a->xbarId != b->xbarId)
        return a->xbarId < b->xbarId ? -1 : 1;
    if (a->coreServiceId != b->coreServiceId)
        return a->coreServiceId < b->coreServiceId ? -1 : 1;
    return 0;
}

// The comparator reads stored records through cs_neighbor_key, so both ids must sit at the same
// offsets in the two types. Moving either field would break every search of the table.
static_assert(offsetof(cs_neighbor, xbarId) == offsetof(cs_neighbor_key, xbarId) &&
              offsetof(cs_neighbor, coreServiceId) == offsetof(cs_neighbor_key, coreServiceId));

// Sets up the array first, then the mutex that guards it, and takes the array down again if the
// mutex part fails. A capacity of zero or less becomes 8.
int initCoreServiceNeighborTable(veso_core_general_service* service, int capacity)
{
    VESO_REQUIRE(service != nullptr);
    if (capacity <= 0)
        capacity = 8;
    // Grows by half the capacity, but by at least one: 8 gives 4, while 1 would give 0 and is
    // raised to 1.
    const int step = capacity / 2 > 0 ? capacity / 2 : 1;
    if (initVESOSortedArray(tableOf(service), capacity, step, (int)sizeof(cs_neighbor), sortCDGSNeighborKey) != 0)
        return -1;
    if (initVESORecursiveMutex(&service->neighbours.mutex) != 0 ||
        setCoreServiceNeighborLock(service, &service->neighbours.mutex) != 0) {
        deleteVESOSortedArray(tableOf(service));
        return -1;
    }
    return 0;
}

int destroyCoreServiceNeighborTable(veso_core_general_service* service)
{
    VESO_REQUIRE(service != nullptr);
    vsarray* table = tableOf(service);
    {
        // The inner scope gives the lock back before the array is deleted and the mutex destroyed,
        // since unlocking needs both of them. The records' daemon lists are freed here because the
        // array holds the records only as bytes.
        table_lock held(table);
        for (int i = 0; i < table->getSize(table); ++i)
            destroyCoreServiceNeighbor((cs_neighbor*)table->getAtIndex(table, i));
    }
    const int result = deleteVESOSortedArray(table);
    pthread_mutex_destroy(&service->neighbours.mutex);
    return result;
}

// Leaves a record with no identity and one daemon entry per slot. On failure the partly built list
// is deleted, so the caller has nothing to clean up.
int initCoreServiceNeighbor(cs_neighbor* neighbor, void*)
{
    VESO_REQUIRE(neighbor != nullptr);
    std::memset(neighbor, 0, sizeof(*neighbor));
    neighbor->xbarId = -1;
    neighbor->coreServiceId = -1;
    neighbor->xbarType = -1;
    neighbor->ttl = -1;
    neighbor->unused = CS_NEIGHBOR_TTL;
    neighbor->status = 0;
    if (initVESOList(&neighbor->daemons) != 0)
        return -1;
    for (int slot = 0; slot < CS_NEIGHBOR_DAEMON_SLOTS; ++slot) {
        void* record = neighbor->daemons.add(&neighbor->daemons, slot, cs_daemon_infosize[slot]);
        if (record == nullptr) {
            neighbor->daemons.del(&neighbor->daemons);
            return -1;
        }
        cdgsPutWord(record, 0);
        // The second word of a daemon record is its own length, the same place the update reads it
        // from.
        cdgsPutWord((char*)record + 4, cs_daemon_infosize[slot]);
    }
    return 0;
}

// Frees the daemon list only; the record's memory belongs to the array or to the caller's stack. A
// record whose list was never set up counts as done.
int destroyCoreServiceNeighbor(cs_neighbor* neighbor)
{
    VESO_REQUIRE(neighbor != nullptr);
    return neighbor->daemons.del == nullptr ? 0 : neighbor->daemons.del(&neighbor->daemons);
}

// Returns 1 for a new neighbour, 0 for a known one whose time to live was refilled, and -1 on
// failure. A neighbour stays in the table only as long as this is called again before its count
// runs out.
int addCoreServiceNeighbor(veso_core_general_service* service, const cs_neighbor_key* key)
{
    VESO_REQUIRE(service != nullptr && key != nullptr);
    vsarray* table = tableOf(service);
    table_lock held(table);
    if (cs_neighbor* known = (cs_neighbor*)table->get(table, key)) {
        known->ttl = CS_NEIGHBOR_TTL;
        known->xbarType = xbarTypeOf(service, key->xbarId);
        return 0;
    }
    cs_neighbor fresh;
    if (initCoreServiceNeighbor(&fresh, nullptr) != 0)
        return -1;
    fresh.xbarId = key->xbarId;
    fresh.coreServiceId = key->coreServiceId;
    fresh.xbarType = xbarTypeOf(service, key->xbarId);
    fresh.ttl = CS_NEIGHBOR_TTL;
    // The array stores the record by value, so after a successful add the daemon list belongs to
    // the stored copy and the local one must not be destroyed. Only a failed add leaves it to be
    // freed here.
    if (table->add(table, &fresh) < 0) {
        destroyCoreServiceNeighbor(&fresh);
        return -1;
    }
    return 1;
}

cs_neighbor* findCoreServiceNeighbor(veso_core_general_service* service, const cs_neighbor_key* key)
{
    if (service == nullptr || key == nullptr) {
        VESO_WARN_INVALID();
        return nullptr;
    }
    vsarray* table = tableOf(service);
    table_lock held(table);
    return (cs_neighbor*)table->get(table, key);
}

int findCoreServiceNeighborType(veso_core_general_service* service, int xbarId, int coreServiceId)
{
    VESO_REQUIRE(service != nullptr);
    const cs_neighbor_key key = {xbarId, coreServiceId};
    vsarray* table = tableOf(service);
    // Taken before the lookup and kept past its return, because the pointer found leads into the
    // array and a delete by another thread would shift the records. The lookup locks again, which
    // the recursive mutex allows.
    table_lock held(table);
    const cs_neighbor* neighbor = findCoreServiceNeighbor(service, &key);
    return neighbor == nullptr ? -1 : neighbor->xbarType;
}

int delCoreServiceNeighbor(veso_core_general_service* service, const cs_neighbor_key* key)
{
    VESO_REQUIRE(service != nullptr && key != nullptr);
    vsarray* table = tableOf(service);
    table_lock held(table);
    int position = 0;
    cs_neighbor* neighbor = (cs_neighbor*)table->get(table, key);
    VESO_REQUIRE(neighbor != nullptr && table->locate(table, key, &position) == 0);
    // The daemon list goes first: once the position is removed, nothing would refer to it any
    // more.
    destroyCoreServiceNeighbor(neighbor);
    return table->removeAtIndex(table, position);
}

// Clears what this neighbour announced from the four remote lists. The results are combined with
// OR, so a failure in one list does not keep the others from being cleared.
int resetCoreServiceAdInfoForNeighbor(veso_core_general_service* service, const cs_neighbor_key* key)
{
    VESO_REQUIRE(service != nullptr && key != nullptr);
    int result = resetCoreServicePatientInfo(service, key->xbarId, key->coreServiceId);
    result |= resetCoreServicePatientProfileInfo(service, key->xbarId, key->coreServiceId);
    result |= resetCoreServiceSimulatorInfo(service, key->xbarId, key->coreServiceId);
    result |= resetCoreServiceServiceInfo(service, key->xbarId, key->coreServiceId);
    return result;
}

int processCDGSNeighborTTL(veso_core_general_service* service)
{
    VESO_REQUIRE(service != nullptr);
    vsarray* table = tableOf(service);
    table_lock held(table);
    int result = 0;
    int i = 0;
    while (i < table->getSize(table)) {
        cs_neighbor* neighbor = (cs_neighbor*)table->getAtIndex(table, i);
        // Each pass takes one off. A count of 2 becomes 1 in the first pass and stays; in the
        // second it reaches 0 and the record goes, unless an add refilled it in between.
        if (--neighbor->ttl != 0) {
            ++i;
            continue;
        }
        // The next record moves into this position.
        const cs_neighbor_key key = {neighbor->xbarId, neighbor->coreServiceId};
        // Works from the copied key, since the delete overwrites the record it was read from. The
        // index is not advanced, and the loop reads the size again because the table has shrunk.
        result |= resetCoreServiceAdInfoForNeighbor(service, &key);
        result |= delCoreServiceNeighbor(service, &key);
    }
    return result;
}

// Gives the array the mutex its lock and unlock work on; table_lock depends on this having been
// done.
int setCoreServiceNeighborLock(veso_core_general_service* service, pthread_mutex_t* mutex)
{
    VESO_REQUIRE(service != nullptr && mutex != nullptr);
    vsarray* table = tableOf(service);
    return table->setLock(table, mutex);
}

int x_getCoreServiceList(veso_core_general_service* service, varray* out, void*)
{
    VESO_REQUIRE(service != nullptr && out != nullptr && out->add != nullptr);
    vsarray* table = tableOf(service);
    table_lock held(table);
    int result = 0;
    for (int i = 0; i < table->getSize(table); ++i) {
        const cs_neighbor* neighbor = (const cs_neighbor*)table->getAtIndex(table, i);
        if (neighbor->ttl <= 0)
            continue;
        cs_neighbor_listelem element = {0, neighbor->xbarId, neighbor->coreServiceId, neighbor->xbarType, {},
                                        neighbor->status};
        std::memcpy(element.name, neighbor->name, sizeof(element.name));
        // Inserting at the current size appends, so the output keeps the table's order and
        // whatever it already held. A failed add turns the result to -1 but the remaining
        // neighbours are still tried.
        result |= out->add(out, out->getSize(out), &element) < 0 ? -1 : 0;
    }
    return result;
}

// Copies the announced daemon records into the neighbour's slots and returns the number of bytes
// left unread. Reading stops at the first record that does not fit, and those copied before it
// stay. With two whole records and 5 more bytes, a count of 3 copies two and returns 5.
int updateCoreServiceNeighborDaemonInfo(veso_core_general_service* service, int xbarId, int coreServiceId,
                                        int count, const void* records, int length)
{
    VESO_REQUIRE(service != nullptr && records != nullptr && xbarId >= 0 && coreServiceId >= 0 && count >= 1);
    vsarray* table = tableOf(service);
    table_lock held(table);
    const cs_neighbor_key key = {xbarId, coreServiceId};
    cs_neighbor* neighbor = findCoreServiceNeighbor(service, &key);
    VESO_REQUIRE(neighbor != nullptr);
    // Clears the first word of each slot before reading, so a daemon missing from this message
    // does not keep its old slot number. The other words of such a slot stay as they were.
    for (int slot = 0; slot < CS_NEIGHBOR_DAEMON_SLOTS; ++slot) {
        void* record = neighbor->daemons.get(&neighbor->daemons, slot, nullptr);
        if (record != nullptr)
            cdgsPutWord(record, 0);
    }
    const char* at = (const char*)records;
    int remaining = length;
    for (int i = 0; i < count; ++i) {
        // Every record needs its four words before one of them is read.
        if (remaining < CDGS_DAEMON_INFO_SIZE)
            break;
        const int32_t recordLength = cdgsGetWord(at + 4);
        // The length must be positive for the read position to move on, and within the remaining
        // bytes for the copy to stay inside the message.
        if (recordLength <= 0 || recordLength > remaining)
            break;
        const int32_t slotNumber = cdgsGetWord(at);
        int slotSize = 0;
        void* slot = slotNumber < 0 ? nullptr : neighbor->daemons.get(&neighbor->daemons, slotNumber, &slotSize);
        // The sizes must match exactly, because the copy below writes the whole record, its two
        // leading words included, into a slot of fixed size.
        if (slot == nullptr || slotSize != recordLength)
            break;
        std::memcpy(slot, at, (size_t)recordLength);
        at += recordLength;
        remaining -= recordLength;
    }
    return remaining;
}
