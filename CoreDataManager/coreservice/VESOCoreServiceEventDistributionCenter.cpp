// The event distribution center's operations: its life, the resources, the
// subscription entries and their subscribers, the per-patient and
// per-simulator entries, and the keys with their orders.
//
// Every edit of an entry or a subscriber list holds the recursive mutex,
// and so does the existence check before an insertion: the entries may be
// moved by another thread's insertion while they are searched. Deliveries
// do not read a list in place: they copy it under the mutex.
#include "VESOCoreServiceEventDistributionCenter.h"

#include "CSLog.h"
#include "VESOThread.h"

#include <cstdlib>
#include <cstring>

// Keeps two sorted arrays: the registered resources, and the subscription entries, each with its
// own sorted subscriber list. A key is usable through the lookup only while its protocol pair is
// registered, so the order of calls is resource first, then entry, then subscriber. The subscribe
// calls build a key and hand it to editSubscriber, which edits an entry but does not create one.
// Keys sort by their first id before anything else, which puts a patient's entries side by side;
// the patient and simulator removals rely on this to delete a run of neighbours.
const cs_evt_sub_idinfo csevtdist_allevt_idinfo = {{CS_EVT_ANY_ID, CS_EVT_ANY_ID, CS_EVT_ANY_ID},
                                                   CS_EVT_ANY_PROTOCOL, CS_EVT_ANY_PROTOCOL};

namespace {

int compareInt(int32_t a, int32_t b)
{
    // Compares instead of subtracting, because the wildcard id is the largest int32_t: 0x7FFFFFFF
    // minus -1 would overflow and could reverse the order.
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Holds the mutex for a scope, so early returns release it too. Scopes nest, as when
// addCSEvtCenterPatient locks and then calls insertEntry, which is why the mutex must be
// recursive.
class CenterLock {
public:
    explicit CenterLock(veso_cs_evt_center* center) : mCenter(center) { lockVESOMutex(&mCenter->mutex); }
    ~CenterLock() { unlockVESOMutex(&mCenter->mutex); }
    // A copy would unlock the mutex a second time when it was destroyed.
    CenterLock(const CenterLock&) = delete;
    CenterLock& operator=(const CenterLock&) = delete;

private:
    veso_cs_evt_center* mCenter;
};

// A capacity and its grow step: the default pair, or the capacity with half
// of it.
void capacityOf(int asked, int fallback, int fallbackStep, int* capacity, int* step)
{
    *capacity = asked <= 0 ? fallback : asked;
    *step = asked <= 0 ? fallbackStep : (asked / 2 > 0 ? asked / 2 : 1);
}

cs_evt_sub_idinfo keyOf(int32_t first, int32_t second, int32_t third, uint8_t protocol, uint8_t subProtocol)
{
    cs_evt_sub_idinfo key;
    // Also clears the padding after the two bytes. The comparators read single fields, so the
    // order does not depend on it.
    std::memset(&key, 0, sizeof(key));
    key.ids[0] = first;
    key.ids[1] = second;
    key.ids[2] = third;
    key.protocol = protocol;
    key.subProtocol = subProtocol;
    return key;
}

// The pair is matched exactly, not as a pattern: a registered pair of two 0x7F bytes admits keys
// with those bytes, but does not admit a key with (1, 3).
bool resourceOfKey(veso_cs_evt_center* center, const cs_evt_sub_idinfo* key)
{
    cs_evt_idinfo resource = {key->protocol, key->subProtocol};
    return getCSEvtCenterEventResource(center, &resource) != nullptr;
}

// Accepts 0 to 0x7FFFFFFE. Refusing the wildcard keeps a call for one patient from editing the
// entry that stands for any patient.
bool validId(int id)
{
    return id >= 0 && id != CS_EVT_ANY_ID;
}

// The entry at index freed and removed; the caller holds the mutex.
int removeEntryAt(veso_cs_evt_center* center, int index)
{
    auto* entry = (cs_evt_subscription*)center->subscriptions.getAtIndex(&center->subscriptions, index);
    if (entry == nullptr)
        return -1;
    // The list is freed first because its header lives inside the entry, which the next line
    // removes.
    const int result = deleteVESOSortedArray(&entry->subscribers);
    // The entry is removed even if freeing its list reported an error; the OR keeps that error in
    // the result.
    return result | center->subscriptions.removeAtIndex(&center->subscriptions, index);
}

// Inserts the entry of the key with an empty subscriber list; the caller
// has checked the resource.
int insertEntry(veso_cs_evt_center* center, const cs_evt_sub_idinfo* key)
{
    CenterLock lock(center);
    cs_evt_subscription entry;
    std::memset(&entry, 0, sizeof(entry));
    entry.key = *key;
    if (center->subscriptions.add(&center->subscriptions, &entry) != 0)
        return -1;
    // The list is set up in the stored element, not in the local entry, which is gone after the
    // return.
    auto* stored = (cs_evt_subscription*)center->subscriptions.get(&center->subscriptions, key);
    if (stored == nullptr)
        return -1;
    if (initVESOSortedArray(&stored->subscribers, CS_EVT_SUBSCRIBERS_INITIAL, CS_EVT_SUBSCRIBERS_GROW,
                            (int)sizeof(cs_evt_subscriber), sortCoreServiceEventSubscriber) != 0) {
        // Takes the entry back out, so that later lookups cannot find one whose subscriber list
        // was not set up.
        center->subscriptions.remove(&center->subscriptions, key);
        return -1;
    }
    return 0;
}

// Adds (or removes) the subscriber in the entry of the key; 0 without
// change when the resource or entry is missing.
int editSubscriber(veso_cs_evt_center* center, const cs_evt_subscriber* subscriber, const cs_evt_sub_idinfo* key,
                   bool adding)
{
    // Covers both the lookup and the edit, because the entry pointer refers to an element of the
    // shared array.
    CenterLock lock(center);
    cs_evt_subscription* entry = getCSEvtCenterEventSubscription(center, key);
    if (entry == nullptr)
        return 0;
    if (adding)
        return entry->subscribers.add(&entry->subscribers, subscriber) == 0 ? 0 : -1;
    return entry->subscribers.remove(&entry->subscribers, subscriber) == 0 ? 0 : -1;
}

} // namespace

// ---- keys ----

void setCSAllEventSubscriptionIDInfo(cs_evt_sub_idinfo* key)
{
    if (key != nullptr)
        *key = csevtdist_allevt_idinfo;
}

int isCSAllEventSubscriptionIDInfo(const cs_evt_sub_idinfo* key)
{
    // The helper runs first and returns 0 for a null key, so the short circuit protects the two
    // reads that follow it.
    return isCSAllProtocolEventSubscriptionIDInfo(key) && key->protocol == CS_EVT_ANY_PROTOCOL &&
           key->subProtocol == CS_EVT_ANY_PROTOCOL;
}

void setCSAllProtocolEventSubscriptionIDInfo(cs_evt_sub_idinfo* key, uint8_t protocol, uint8_t subProtocol)
{
    if (key != nullptr)
        *key = keyOf(CS_EVT_ANY_ID, CS_EVT_ANY_ID, CS_EVT_ANY_ID, protocol, subProtocol);
}

// Looks at the ids only, so the all-events key passes as well. The event fan-out relies on that to
// skip its protocol-wide delivery when the exact key already has three wildcard ids.
int isCSAllProtocolEventSubscriptionIDInfo(const cs_evt_sub_idinfo* key)
{
    return key != nullptr && key->ids[0] == CS_EVT_ANY_ID && key->ids[1] == CS_EVT_ANY_ID &&
           key->ids[2] == CS_EVT_ANY_ID;
}

// Orders by protocol and then sub-protocol, so (1, 3) comes before (4, 3), and (4, 3) before
// (0x7F, 0x7F).
int sortCoreServiceEventIDInfo(const void* a, const void* b)
{
    const auto* x = (const cs_evt_idinfo*)a;
    const auto* y = (const cs_evt_idinfo*)b;
    if (x->protocol != y->protocol)
        return x->protocol < y->protocol ? -1 : 1;
    return compareInt(x->subProtocol, y->subProtocol);
}

// The arguments may point to a bare key or to a whole entry, because the key is the entry's first
// member; keep it there. Wildcard ids sort after real ones: for patient 5, a key with simulator 2
// as third id precedes the key with a wildcard third id.
int sortCoreServiceEventSubscriptionEntry(const void* a, const void* b)
{
    const auto* x = (const cs_evt_sub_idinfo*)a;
    const auto* y = (const cs_evt_sub_idinfo*)b;
    for (int i = 0; i < 3; i++)
        if (x->ids[i] != y->ids[i])
            return compareInt(x->ids[i], y->ids[i]);
    if (x->protocol != y->protocol)
        return x->protocol < y->protocol ? -1 : 1;
    return compareInt(x->subProtocol, y->subProtocol);
}

// Destination second, destination first, source second, source first; the
// third fields are not compared.
int sortCoreServiceEventSubscriber(const void* a, const void* b)
{
    const interservice_msgaddr& x = ((const cs_evt_subscriber*)a)->address;
    const interservice_msgaddr& y = ((const cs_evt_subscriber*)b)->address;
    if (x.dst_link != y.dst_link)
        return compareInt(x.dst_link, y.dst_link);
    if (x.dst_service != y.dst_service)
        return compareInt(x.dst_service, y.dst_service);
    if (x.src_link != y.src_link)
        return compareInt(x.src_link, y.src_link);
    // Zero here makes two subscribers the same one, for adding as well as for removing.
    return compareInt(x.src_service, y.src_service);
}

// ---- life ----

veso_cs_evt_center* createVESOCoreServiceEventDistributionCenter()
{
    // The zeroed memory matters: null function pointers are how destroy and the lookups recognise
    // arrays that were not set up. Returns null when allocation fails, and the caller frees the
    // block after destroy.
    return (veso_cs_evt_center*)std::calloc(1, sizeof(veso_cs_evt_center));
}

int initVESOCoreServiceEventDistributionCenter(veso_cs_evt_center* center, cs_evtcenter_initarg* arg)
{
    VESO_REQUIRE(center != nullptr && arg != nullptr && arg->receive != nullptr && arg->owner != nullptr);
    center->owner = arg->owner;
    center->receive = arg->receive;
    if (initVESORecursiveMutex(&center->mutex) != 0)
        return -1;
    int capacity;
    int step;
    // An asked capacity of 20 gives a step of 10. For 1, the half rounds down to 0, so the step is
    // raised to 1 to let the array still grow.
    capacityOf(arg->resourceCapacity, 16, 8, &capacity, &step);
    if (initVESOSortedArray(&center->resources, capacity, step, (int)sizeof(cs_evt_idinfo),
                            sortCoreServiceEventIDInfo) != 0)
        return -1;
    capacityOf(arg->subscriptionCapacity, 128, 64, &capacity, &step);
    if (initVESOSortedArray(&center->subscriptions, capacity, step, (int)sizeof(cs_evt_subscription),
                            sortCoreServiceEventSubscriptionEntry) != 0)
        return -1;
    // Lets destroy see an agent that was not set up. initCSEDCProtocolAgent must therefore run
    // after this function, or its work would be wiped here.
    std::memset(&center->agent, 0, sizeof(center->agent));
    return 0;
}

int destroyVESOCoreServiceEventDistributionCenter(veso_cs_evt_center* center)
{
    // Takes no lock, since the mutex itself is destroyed below; other threads must have stopped
    // using the center. The center's own memory is left to the caller.
    VESO_REQUIRE(center != nullptr);
    center->owner = nullptr;
    center->receive = nullptr;
    int result = 0;
    vsarray* entries = &center->subscriptions;
    // The subscriber lists go before the array that holds their headers. A null getSize means the
    // array was not set up, and the loop is skipped.
    for (int i = 0; entries->getSize != nullptr && i < entries->getSize(entries); i++) {
        auto* entry = (cs_evt_subscription*)entries->getAtIndex(entries, i);
        if (entry != nullptr)
            result |= deleteVESOSortedArray(&entry->subscribers);
    }
    if (entries->getSize != nullptr)
        result |= deleteVESOSortedArray(entries);
    if (center->resources.getSize != nullptr)
        result |= deleteVESOSortedArray(&center->resources);
    if (center->agent.commands.getSize != nullptr)
        result |= destroyVESOProtocolAgent(&center->agent);
    result |= destroyVESOMutex(&center->mutex);
    // Errors are gathered with OR, so one failed step does not stop the remaining ones.
    return result == 0 ? 0 : -1;
}

int initCSEDCProtocolAgent(veso_protocol_agent* agent, void* context)
{
    veso_protoagt_initarg arg = {VESO_PROTOCOL_NONE, 2, 0, context, 0};
    return initVESOProtocolAgent(agent, &arg);
}

// ---- resources ----

int addCSEvtCenterEventResource(veso_cs_evt_center* center, uint8_t protocol, uint8_t subProtocol, void*)
{
    // Both bytes must be the wildcard or neither: (0x7F, 0x7F) and (1, 3) are accepted, (1, 0x7F)
    // is refused.
    if (center == nullptr || ((protocol == CS_EVT_ANY_PROTOCOL) != (subProtocol == CS_EVT_ANY_PROTOCOL)))
        return -1;
    cs_evt_idinfo resource = {protocol, subProtocol};
    return center->resources.add(&center->resources, &resource) == 0 ? 0 : -1;
}

int delCSEvtCenterEventResource(veso_cs_evt_center* center, uint8_t protocol, uint8_t subProtocol, void*)
{
    // Refuses a wildcard in either byte, so the resource behind the all-events key cannot be
    // removed this way.
    VESO_REQUIRE(center != nullptr && protocol != CS_EVT_ANY_PROTOCOL && subProtocol != CS_EVT_ANY_PROTOCOL);
    cs_evt_idinfo resource = {protocol, subProtocol};
    // Entries made for this resource stay in the array, but getCSEvtCenterEventSubscription no
    // longer returns them. delCSEvtCenterPatient still removes them, as it does not consult the
    // resources.
    return center->resources.remove(&center->resources, &resource) == 0 ? 0 : -1;
}

cs_evt_idinfo* getCSEvtCenterEventResource(veso_cs_evt_center* center, const cs_evt_idinfo* resource)
{
    if (center == nullptr || resource == nullptr || center->resources.get == nullptr)
        return nullptr;
    return (cs_evt_idinfo*)center->resources.get(&center->resources, resource);
}

// ---- subscription entries ----

cs_evt_subscription* getCSEvtCenterEventSubscription(veso_cs_evt_center* center, const cs_evt_sub_idinfo* key)
{
    if (center == nullptr || key == nullptr || !resourceOfKey(center, key))
        return nullptr;
    // The result points into the array, so the caller should hold the mutex for as long as it uses
    // the pointer.
    return (cs_evt_subscription*)center->subscriptions.get(&center->subscriptions, key);
}

int addCSEvtCenterEventSubscription(veso_cs_evt_center* center, const cs_evt_sub_idinfo* key)
{
    VESO_REQUIRE(center != nullptr && key != nullptr);
    CenterLock lock(center);
    // Zero is returned both for an unregistered resource and for an existing entry, so success
    // does not prove that an entry was made. An existing entry keeps its subscribers.
    if (!resourceOfKey(center, key) || getCSEvtCenterEventSubscription(center, key) != nullptr)
        return 0;
    return insertEntry(center, key);
}

int delCSEvtCenterEventSubscription(veso_cs_evt_center* center, const cs_evt_sub_idinfo* key)
{
    VESO_REQUIRE(center != nullptr && key != nullptr);
    CenterLock lock(center);
    if (getCSEvtCenterEventSubscription(center, key) == nullptr)
        return 0;
    int position = 0;
    const int index = center->subscriptions.locate(&center->subscriptions, key, &position);
    return index < 0 ? 0 : removeEntryAt(center, index);
}

int copyCSEvtCenterSubscribers(veso_cs_evt_center* center, const cs_evt_sub_idinfo* key,
                               std::vector<interservice_msgaddr>* out)
{
    VESO_REQUIRE(center != nullptr && key != nullptr && out != nullptr);
    CenterLock lock(center);
    cs_evt_subscription* entry = getCSEvtCenterEventSubscription(center, key);
    VESO_REQUIRE(entry != nullptr);
    const int count = entry->subscribers.getSize(&entry->subscribers);
    const auto* all = (const cs_evt_subscriber*)entry->subscribers.getAll(&entry->subscribers);
    // Cleared only once the entry is found, so a failed call leaves the caller's vector as it was.
    // An entry without subscribers gives an empty vector and 0.
    out->clear();
    for (int i = 0; i < count; i++)
        out->push_back(all[i].address);
    return 0;
}

// ---- subscribers ----

int subCSEvtCenterEvent(veso_cs_evt_center* center, const cs_evt_subscriber* subscriber, const cs_evt_sub_idinfo* key)
{
    VESO_REQUIRE(center != nullptr && subscriber != nullptr && key != nullptr);
    return editSubscriber(center, subscriber, key, true);
}

int unsubCSEvtCenterEvent(veso_cs_evt_center* center, const cs_evt_subscriber* subscriber,
                          const cs_evt_sub_idinfo* key)
{
    VESO_REQUIRE(center != nullptr && subscriber != nullptr && key != nullptr);
    return editSubscriber(center, subscriber, key, false);
}

int subCSEvtCenterAllEvents(veso_cs_evt_center* center, const cs_evt_subscriber* subscriber)
{
    VESO_REQUIRE(center != nullptr && subscriber != nullptr);
    // The entry for this key must already exist; addCoreServiceEventDistributionCenter adds it
    // when it attaches the center.
    return editSubscriber(center, subscriber, &csevtdist_allevt_idinfo, true);
}

int subCSEvtCenterAllPatientEvents(veso_cs_evt_center* center, const cs_evt_subscriber* subscriber)
{
    VESO_REQUIRE(center != nullptr && subscriber != nullptr);
    const cs_evt_sub_idinfo key = keyOf(CS_EVT_ANY_ID, CS_EVT_ANY_ID, CS_EVT_ANY_ID, 1, 3);
    return editSubscriber(center, subscriber, &key, true);
}

int subCSEvtCenterPatientEvent(veso_cs_evt_center* center, const cs_evt_subscriber* subscriber, int patientId)
{
    VESO_REQUIRE(center != nullptr && subscriber != nullptr && validId(patientId));
    // Patient 5 gives the ids 5, wildcard, wildcard with the pair (1, 3). addCSEvtCenterPatient
    // makes that entry if the pair is registered, and without it editSubscriber returns 0 and
    // stores nothing.
    const cs_evt_sub_idinfo key = keyOf(patientId, CS_EVT_ANY_ID, CS_EVT_ANY_ID, 1, 3);
    return editSubscriber(center, subscriber, &key, true);
}

int subCSEvtCenterSimulatorEvent(veso_cs_evt_center* center, const cs_evt_subscriber* subscriber, int simulatorId)
{
    VESO_REQUIRE(center != nullptr && subscriber != nullptr && validId(simulatorId));
    // The simulator id goes in the third place and the patient stays a wildcard.
    // delCSEvtCenterSimulator clears keys of this form with its first call.
    const cs_evt_sub_idinfo key = keyOf(CS_EVT_ANY_ID, CS_EVT_ANY_ID, simulatorId, 4, 3);
    return editSubscriber(center, subscriber, &key, true);
}

int removeCSEventSubscriber(veso_cs_evt_center* center, const cs_evt_subscriber* subscriber)
{
    VESO_REQUIRE(center != nullptr && subscriber != nullptr);
    CenterLock lock(center);
    vsarray* entries = &center->subscriptions;
    // One count is enough, because the loop edits the lists inside the entries and not the entry
    // array, and the lock keeps other threads out.
    const int count = entries->getSize(entries);
    int result = 0;
    for (int i = 0; i < count; i++) {
        auto* entry = (cs_evt_subscription*)entries->getAtIndex(entries, i);
        // A miss does not end the loop. A subscriber in two of five lists leaves both, and the
        // result is still -1.
        if (entry == nullptr || entry->subscribers.remove(&entry->subscribers, subscriber) != 0)
            result = -1;
    }
    return result;
}

// ---- patients and simulators ----

int addCSEvtCenterPatient(veso_cs_evt_center* center, int patientId)
{
    VESO_REQUIRE(center != nullptr && validId(patientId));
    int result = 0;
    // Makes one entry per registered resource, the wildcard pair included: with (1, 3) and (0x7F,
    // 0x7F) registered, patient 5 gets two.
    for (int i = 0; i < center->resources.getSize(&center->resources); i++) {
        const auto* resource = (const cs_evt_idinfo*)center->resources.getAtIndex(&center->resources, i);
        const cs_evt_sub_idinfo key =
            keyOf(patientId, CS_EVT_ANY_ID, CS_EVT_ANY_ID, resource->protocol, resource->subProtocol);
        CenterLock lock(center);
        // An entry already present is left alone with its subscribers, so a repeated call does not
        // reset them. A failed insertion is recorded and the next resource is still tried.
        if (center->subscriptions.get(&center->subscriptions, &key) == nullptr && insertEntry(center, &key) != 0)
            result = -1;
    }
    return result;
}

int delCSEvtCenterPatient(veso_cs_evt_center* center, int patientId)
{
    VESO_REQUIRE(center != nullptr && validId(patientId));
    CenterLock lock(center);
    vsarray* entries = &center->subscriptions;
    // A search key only, which need not exist; with zeros after the patient id it sorts ahead of
    // the patient's entries made here.
    const cs_evt_sub_idinfo lowest = keyOf(patientId, 0, 0, 0, 0);
    int position = -1;
    const int index = entries->locate(entries, &lowest, &position);
    // Without an exact match, the position tells where the key would go, which is where the
    // patient's run begins.
    const int at = index >= 0 ? index : position;
    if (at < 0)
        return -1;
    for (;;) {
        // The index stays fixed because a removal moves the next entry into it. With entries for
        // patients 3, 5, 5, 8 and patient 5 asked, index 1 is removed twice, then patient 8 ends
        // the loop.
        auto* entry = (cs_evt_subscription*)entries->getAtIndex(entries, at);
        if (entry == nullptr || entry->key.ids[0] != patientId)
            break;
        if (removeEntryAt(center, at) != 0)
            return -1;
    }
    return 0;
}

int addCSEvtCenterSimulator(veso_cs_evt_center* center, int patientId, int simulatorId)
{
    VESO_REQUIRE(center != nullptr && validId(patientId));
    int result = 0;
    for (int i = 0; i < center->resources.getSize(&center->resources); i++) {
        const auto* resource = (const cs_evt_idinfo*)center->resources.getAtIndex(&center->resources, i);
        // Simulator entries are made for protocol 4 only; with no such resource registered,
        // nothing is added and the result is 0.
        if (resource->protocol != 4)
            continue;
        const cs_evt_sub_idinfo key = keyOf(patientId, CS_EVT_ANY_ID, simulatorId, 4, resource->subProtocol);
        result |= addCSEvtCenterEventSubscription(center, &key);
    }
    return result == 0 ? 0 : -1;
}

int delCSEvtCenterSimulator(veso_cs_evt_center* center, int patientId, int simulatorId)
{
    VESO_REQUIRE(center != nullptr);
    CenterLock lock(center);
    // The single bar runs both removals even if the first fails: one for keys with a wildcard
    // patient, one for keys with this patient. The lock spans both, so other threads holding the
    // mutex do not see the half-done state.
    const int result =
        _delCSEvtCenterSimulator(center, CS_EVT_ANY_ID, simulatorId) | _delCSEvtCenterSimulator(center, patientId, simulatorId);
    return result == 0 ? 0 : -1;
}

int _delCSEvtCenterSimulator(veso_cs_evt_center* center, int patientId, int simulatorId)
{
    // Takes no lock itself, so the caller must hold the mutex. The wildcard passes this check on
    // purpose of the first call in delCSEvtCenterSimulator, which validId would refuse.
    VESO_REQUIRE(center != nullptr && patientId >= 0);
    vsarray* entries = &center->subscriptions;
    const cs_evt_sub_idinfo lower = keyOf(patientId, CS_EVT_ANY_ID, simulatorId, 4, 0);
    // The upper bound is exclusive, so the range covers sub-protocols 0 to 0x7E. The pair (4,
    // 0x7F) cannot be registered as a resource.
    const cs_evt_sub_idinfo upper = keyOf(patientId, CS_EVT_ANY_ID, simulatorId, 4, CS_EVT_ANY_PROTOCOL);
    int position = -1;
    int index = entries->locate(entries, &lower, &position);
    const int from = index >= 0 ? index : position;
    index = entries->locate(entries, &upper, &position);
    const int to = index >= 0 ? index : position;
    // Both bounds are found before anything is removed, since removals shift the array. With from
    // 4 and to 6, index 4 is removed twice.
    for (int i = from; i < to; i++)
        if (removeEntryAt(center, from) != 0)
            return -1;
    return 0;
}
