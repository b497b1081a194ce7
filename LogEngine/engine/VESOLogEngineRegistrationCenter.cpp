// The registration centre's containers and operations. A data source lives
// in one slot of the source table (its key record, ordered by address, is
// the table's index) and its identification in the identification store
// under its reference; the two are added and removed together. Every
// patient record always holds its six sub-protocol records.
//
// Each public operation takes the centre's recursive lock, so operations
// that call one another (a removal that drops subscriptions, a tick that
// removes sources) run under the caller's one hold.
#include "VESOIds.h"
#include "VESOLogEngineRegistrationCenter.h"

#include "CSLog.h"
#include "VESOThread.h"

#include <cstring>

namespace com_zir::logengine {

// This list drives both the tables made for a new patient and the fan-out when a subscriber asks
// for all sub-protocols. A value that is not in it has no table, so subscribing to that value
// fails.
const uint8_t veso_legs_subprotocols[VESO_LEGS_SUBPROTOCOLS] = {0x01, 0x02, 0x03, 0x10, 0x60, 0x70};

namespace {

// Holds the centre's lock for one scope, so every early return in the operations below releases
// it. The copy operations are deleted because a copy's destructor would unlock a second time.
struct CentreHold {
    legs_registration_center* centre;
    explicit CentreHold(legs_registration_center* c) : centre(c) { lockLogEngineRegistrationCenter(c); }
    ~CentreHold() { unlockLogEngineRegistrationCenter(centre); }
    CentreHold(const CentreHold&) = delete;
    CentreHold& operator=(const CentreHold&) = delete;
};

int compareInt(int32_t a, int32_t b)
{
    // Compares rather than subtracts, because a difference can overflow: -2147483648 minus 1 would
    // wrap to a positive number and put the smaller value last.
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Destination link, destination service, source link, source service: the
// four words that make two addresses the same party.
int compareLogAddress(const interservice_msgaddr& a, const interservice_msgaddr& b)
{
    int c = compareInt(a.dst_link, b.dst_link);
    if (c == 0)
        c = compareInt(a.dst_service, b.dst_service);
    if (c == 0)
        c = compareInt(a.src_link, b.src_link);
    if (c == 0)
        c = compareInt(a.src_service, b.src_service);
    return c;
}

// Copies the record out instead of casting the pointer, so a key or element may sit at any
// alignment. The pointer must lead to at least sizeof(T) readable bytes, so a search by address
// needs a whole record as its key.
template <typename T> T readRecord(const void* p)
{
    T t;
    std::memcpy(&t, p, sizeof t);
    return t;
}

legs_datasource_info* sourceAt(legs_registration_center* centre, int slot)
{
    return (legs_datasource_info*)getVESOResource(&centre->sources, slot);
}

// A reference of 0x7FFFFFFF finds the source by address, any other
// non-negative one by the slot in its low 16 bits.
legs_datasource_info* findSource(legs_registration_center* centre, int reference, const interservice_msgaddr* address)
{
    if (reference < 0)
        return nullptr;
    // This test has to come before the mask: 0x7FFFFFFF is not negative, and masked with 0xFFFF it
    // would be taken for slot 65535 instead of a search by address. An ordinary reference such as
    // 0x10000003 leads to slot 3.
    if (reference != VESO_LOG_NO_REFERENCE)
        return sourceAt(centre, reference & 0xFFFF);
    if (address == nullptr)
        return nullptr;
    // Only the address counts in this search, since the table's comparison ignores the other
    // fields; they can stay zero.
    legs_datasource_info key = {0, 0, 0, *address};
    int slot = locateVESOResource(&centre->sources, &key);
    return slot < 0 ? nullptr : sourceAt(centre, slot);
}

// Files a copy of the source's identification under its reference. The store is ordered by
// reference alone, so the zero header fields play no part in finding the entry again.
int storeIdentification(legs_registration_center* centre, int reference, const void* identification, int length)
{
    legs_registration_entry_id header = {0, 0, reference};
    return centre->identities.add(&centre->identities, &header, identification, length);
}

int dropIdentification(legs_registration_center* centre, int reference)
{
    legs_registration_entry_id header = {0, 0, reference};
    return centre->identities.remove(&centre->identities, &header);
}

legs_patient_logsubscription* findPatient(legs_registration_center* centre, int patientId)
{
    return (legs_patient_logsubscription*)getFromVSortedArray(&centre->subscriptions, &patientId);
}

legs_subprotocol_logsubscription* findSubProtocol(vsarray* subProtocols, uint8_t subProtocol)
{
    return (legs_subprotocol_logsubscription*)getFromVSortedArray(subProtocols, &subProtocol);
}

// Adds the subscriber to one sub-protocol table unless its address is
// there already: 0, or -1.
int addSubscriberOnce(legs_subprotocol_logsubscription* record, le_log_subscriber* subscriber)
{
    // Subscribers are matched by address, not by reference. A party that subscribes again under a
    // new reference therefore counts as present, and the stored record keeps the old reference.
    if (getFromVSortedArray(&record->subscribers, subscriber) != nullptr)
        return 0;
    return addToVSortedArray(&record->subscribers, subscriber);
}

} // namespace

int sortLEGSDataSourceRegistrationInfo(const void* key, const void* element)
{
    // The table's index depends on the address words only. Lease, reference and slot can therefore
    // change without moving a source in the order, and two sources can't share an address.
    return compareLogAddress(readRecord<legs_datasource_info>(key).address,
                             readRecord<legs_datasource_info>(element).address);
}

int sortLEGSRegistrationEntryIDInfo(const void* key, const void* element)
{
    return compareInt(readRecord<legs_registration_entry_id>(key).reference,
                      readRecord<legs_registration_entry_id>(element).reference);
}

// Patient and sub-protocol records are compared by their first field, so a
// bare patient id or sub-protocol byte serves as a key.
int sortLEGSLogSubscription(const void* key, const void* element)
{
    return compareInt(readRecord<int32_t>(key), readRecord<int32_t>(element));
}

int sortLEGSPatientLogSubscription(const void* key, const void* element)
{
    return compareInt(readRecord<uint8_t>(key), readRecord<uint8_t>(element));
}

int sortLEGSLogSubscriber(const void* key, const void* element)
{
    return compareLogAddress(readRecord<le_log_subscriber>(key).address,
                             readRecord<le_log_subscriber>(element).address);
}

// Builds the three containers and then the lock, and on a failure undoes what was already built,
// in reverse order. The initial memset also clears mutexMade, which keeps the lock functions from
// touching a mutex that doesn't exist yet.
int initVESOLogEngineRegistrationCenter(legs_registration_center* centre, int id)
{
    VESO_REQUIRE(centre != nullptr);
    std::memset(centre, 0, sizeof *centre);
    centre->id = id;
    if (initVESOResourceArray(&centre->sources, 16, 8, VESO_LEGS_MAX_SOURCES, sizeof(legs_datasource_info),
                              sizeof(legs_datasource_info), sortLEGSDataSourceRegistrationInfo) != 0)
        return -1;
    if (initVESOSortedVector(&centre->identities, 4096, 16, sizeof(legs_registration_entry_id),
                             sortLEGSRegistrationEntryIDInfo) != 0) {
        destroyVESOResourceArray(&centre->sources);
        return -1;
    }
    if (initVESOSortedArray(&centre->subscriptions, 8, 4, sizeof(legs_patient_logsubscription),
                            sortLEGSLogSubscription) != 0) {
        destroyVESOSortedVector(&centre->identities);
        destroyVESOResourceArray(&centre->sources);
        return -1;
    }
    if (initVESORecursiveMutex(&centre->mutex) != 0) {
        deleteVESOSortedArray(&centre->subscriptions);
        destroyVESOSortedVector(&centre->identities);
        destroyVESOResourceArray(&centre->sources);
        return -1;
    }
    centre->mutexMade = 1;
    return 0;
}

// Takes no lock, as it destroys the lock itself; the caller must make sure that no other thread
// still uses the centre. Each step runs even when an earlier one fails, and the results are merged
// into one code.
int destroyVESOLogEngineRegistrationCenter(legs_registration_center* centre)
{
    VESO_REQUIRE(centre != nullptr);
    int rc = destroyVESOResourceArray(&centre->sources);
    rc |= destroyVESOSortedVector(&centre->identities);
    // The patient array stores flat records that own nested tables, so those have to be freed one
    // by one before the array that leads to them is deleted.
    for (int i = 0; i < centre->subscriptions.array.count; i++) {
        auto* patient = (legs_patient_logsubscription*)getAtIndexVSortedArray(&centre->subscriptions, i);
        rc |= destroyLEGSPatientLogSubscription(&patient->subProtocols);
    }
    rc |= deleteVESOSortedArray(&centre->subscriptions);
    if (centre->mutexMade != 0) {
        destroyVESOMutex(&centre->mutex);
        centre->mutexMade = 0;
    }
    return rc;
}

int lockLogEngineRegistrationCenter(legs_registration_center* centre)
{
    VESO_REQUIRE(centre != nullptr);
    // Without a mutex, before initialisation or after destruction, locking does nothing and
    // reports success.
    return centre->mutexMade != 0 ? lockVESOMutex(&centre->mutex) : 0;
}

int unlockLogEngineRegistrationCenter(legs_registration_center* centre)
{
    VESO_REQUIRE(centre != nullptr);
    return centre->mutexMade != 0 ? unlockVESOMutex(&centre->mutex) : 0;
}

// Registers a source or renews a known one, and returns the reference to use from then on. Failure
// is reported as VESO_LOG_NO_REFERENCE, not as -1. A negative reference matches no known source,
// so it leads to the path for a new one.
int addLogEngineDataSource(legs_registration_center* centre, int reference, interservice_msgaddr* address,
                           void* identification)
{
    if (centre == nullptr || address == nullptr || identification == nullptr)
        return VESO_LOG_NO_REFERENCE;
    // The identification starts with its own length as an int32. That length sets how many bytes
    // are stored, so it is checked against the minimum first, and the caller's buffer must really
    // be that long.
    int length = readRecord<int32_t>(identification);
    if (length < VESO_LOG_IDENT_MIN)
        return VESO_LOG_NO_REFERENCE;
    CentreHold hold(centre);

    legs_datasource_info* known = findSource(centre, reference, address);
    if (known != nullptr) {
        // Registering again renews the lease but must not turn a permanent source into one that
        // expires. The stored address stays as it was, even if the source was found by reference
        // and the caller passed a different address.
        if (known->lease != VESO_LEGS_PERMANENT)
            known->lease = VESO_LEGS_LEASE;
        // The store is keyed by reference and this source already has an entry, so the old
        // identification is dropped before the new one goes in.
        dropIdentification(centre, known->reference);
        if (storeIdentification(centre, known->reference, identification, length) != 0)
            return VESO_LOG_NO_REFERENCE;
        return known->reference;
    }

    // A full table or another source at this address refuses the key.
    legs_datasource_info key = {0, 0, reference, *address};
    int slot = acquireVESOResource(&centre->sources, &key);
    if (slot < 0)
        return VESO_LOG_NO_REFERENCE;
    // The new reference joins the server part of the centre's id with the slot. findSource takes
    // the slot back out of the low 16 bits, so the server part must leave those bits clear. The
    // reference passed in by the caller is not kept.
    int fresh = (int)((uint32_t)serverOfVESOId(centre->id) | (uint32_t)slot);
    if (storeIdentification(centre, fresh, identification, length) != 0) {
        // A source without an identification must not stay in the table, so the slot just acquired
        // is given back.
        releaseVESOResource(&centre->sources, slot);
        return VESO_LOG_NO_REFERENCE;
    }
    // Every new source has a lease; the built-in ones are made permanent
    // by their registrar.
    legs_datasource_info record = {0, VESO_LEGS_LEASE, fresh, *address};
    // The slot's content and its index key are separate records. The key used to acquire the slot
    // held the caller's reference; this one replaces it with the slot and the final reference. The
    // address is the same, so the sort order holds.
    legs_datasource_info keyed = {slot, 0, fresh, *address};
    if (setVESOResource(&centre->sources, slot, &record) != 0 ||
        setVESOResourceKey(&centre->sources, slot, &keyed) != 0) {
        dropIdentification(centre, fresh);
        releaseVESOResource(&centre->sources, slot);
        return VESO_LOG_NO_REFERENCE;
    }
    return fresh;
}

int refreshLogEngineDataSource(legs_registration_center* centre, int reference, interservice_msgaddr* address,
                               int ticks)
{
    VESO_REQUIRE(centre != nullptr && reference >= 0 &&
                 (reference != VESO_LOG_NO_REFERENCE || address != nullptr));
    CentreHold hold(centre);
    legs_datasource_info* source = findSource(centre, reference, address);
    VESO_REQUIRE(source != nullptr);
    // A tick count of zero or less selects the default lease. The value is overwritten whatever it
    // was, unlike the renewal in addLogEngineDataSource, which leaves a permanent lease alone.
    source->lease = ticks > 0 ? ticks : VESO_LEGS_LEASE;
    return 0;
}

int removeLogEngineDataSource(legs_registration_center* centre, int reference, interservice_msgaddr* address)
{
    VESO_REQUIRE(centre != nullptr && reference >= 0 &&
                 (reference != VESO_LOG_NO_REFERENCE || address != nullptr));
    CentreHold hold(centre);
    legs_datasource_info* source = findSource(centre, reference, address);
    VESO_REQUIRE(source != nullptr);
    // Reference and address are copied before the slot is released, because the last step still
    // needs them to drop the party's subscriptions for every patient. A failure in one step
    // doesn't stop the following ones.
    le_log_subscriber gone = {source->reference, source->address};
    int rc = dropIdentification(centre, gone.reference);
    rc |= releaseVESOResource(&centre->sources, gone.reference & 0xFFFF);
    rc |= removeLogEngineLogSubscriber(centre, &gone);
    return rc;
}

void* getLogEngineDataSource(legs_registration_center* centre, int reference, interservice_msgaddr* address,
                             int* length)
{
    if (centre == nullptr || length == nullptr)
        return nullptr;
    CentreHold hold(centre);
    const legs_datasource_info* source = findSource(centre, reference, address);
    if (source == nullptr)
        return nullptr;
    legs_registration_entry_id header = {0, 0, source->reference};
    return getFromVSortedVector(&centre->identities, &header, length);
}

// Copies the address out under the lock, so the caller's result stays valid when the source is
// later removed. On failure the output is left untouched.
int getLogEngineDataSourceAddress(legs_registration_center* centre, int reference, const interservice_msgaddr* address,
                                  interservice_msgaddr* found)
{
    VESO_REQUIRE(centre != nullptr && found != nullptr);
    CentreHold hold(centre);
    const legs_datasource_info* source = findSource(centre, reference, address);
    if (source == nullptr)
        return -1;
    *found = source->address;
    return 0;
}

int compareLogEngineAddress(const interservice_msgaddr* a, const interservice_msgaddr* b)
{
    return compareLogAddress(*a, *b);
}

int getSimulationEngineRegistrationReference(legs_registration_center* centre)
{
    if (centre == nullptr)
        return VESO_LOG_NO_REFERENCE;
    // Looks the engine up by a fixed address; only its link and service words take part in the
    // match.
    interservice_msgaddr engine = {0x10000000, -1, -1, 0x10000000, -1, -1};
    CentreHold hold(centre);
    const legs_datasource_info* source = findSource(centre, VESO_LOG_NO_REFERENCE, &engine);
    return source == nullptr ? VESO_LOG_NO_REFERENCE : source->reference;
}

// Counts every non-permanent lease down by one and removes the sources that reach zero. A lease of
// 3 survives two ticks and ends on the third unless it is renewed in between.
int tickLogEngineDataSourceLeases(legs_registration_center* centre)
{
    VESO_REQUIRE(centre != nullptr);
    CentreHold hold(centre);
    int rc = 0;
    int handedOut = getVESOResourceArraySize(&centre->sources);
    for (int slot = 0; slot < handedOut; slot++) {
        legs_datasource_info* source = sourceAt(centre, slot);
        if (source == nullptr || source->lease == VESO_LEGS_PERMANENT)
            continue;
        if (--source->lease <= 0) {
            // The removal releases the slot that holds this source, so it is given a copy of the
            // address rather than a pointer into the slot.
            interservice_msgaddr address = source->address;
            rc |= removeLogEngineDataSource(centre, source->reference, &address);
        }
    }
    return rc;
}

// Returns 1 when the patient was added, 0 when already present and -1 on failure. The record is
// built completely in a local variable first, so a patient never shows up in the centre with some
// of its tables missing.
int addLogEnginePatientLogSubscription(legs_registration_center* centre, int patientId)
{
    VESO_REQUIRE(centre != nullptr && patientId != VESO_LOG_NO_REFERENCE);
    CentreHold hold(centre);
    if (findPatient(centre, patientId) != nullptr)
        return 0;
    legs_patient_logsubscription patient = {};
    patient.patientId = patientId;
    if (initVESOSortedArray(&patient.subProtocols, 8, 4, sizeof(legs_subprotocol_logsubscription),
                            sortLEGSPatientLogSubscription) != 0)
        return -1;
    for (uint8_t sp : veso_legs_subprotocols) {
        legs_subprotocol_logsubscription record = {};
        record.subProtocol = sp;
        if (initVESOSortedArray(&record.subscribers, 16, 8, sizeof(le_log_subscriber), sortLEGSLogSubscriber) != 0) {
            destroyLEGSPatientLogSubscription(&patient.subProtocols);
            return -1;
        }
        if (addToVSortedArray(&patient.subProtocols, &record) != 0) {
            // This table was not yet taken into the patient's array, so the cleanup of that array
            // on the next line would miss it.
            deleteVESOSortedArray(&record.subscribers);
            destroyLEGSPatientLogSubscription(&patient.subProtocols);
            return -1;
        }
    }
    if (addToVSortedArray(&centre->subscriptions, &patient) != 0) {
        destroyLEGSPatientLogSubscription(&patient.subProtocols);
        return -1;
    }
    // The locals are not cleaned up here: the nested tables now belong to the record in the
    // centre's array.
    return 1;
}

int addLogEngineLogSubscription(legs_registration_center* centre, le_log_subscriber* subscriber, int patientId,
                                uint8_t subProtocol)
{
    VESO_REQUIRE(centre != nullptr && patientId != VESO_LOG_NO_REFERENCE);
    CentreHold hold(centre);
    // Creates the patient on first use, so subscribers may register before the patient is
    // otherwise known here. It runs ahead of the subscriber check, so a call with a null
    // subscriber still leaves the patient's record behind.
    if (addLogEnginePatientLogSubscription(centre, patientId) < 0)
        return -1;
    VESO_REQUIRE(subscriber != nullptr);
    legs_patient_logsubscription* patient = findPatient(centre, patientId);
    if (patient == nullptr)
        return -1;
    if (subProtocol != VESO_LEGS_ALL_SUBPROTOCOLS) {
        legs_subprotocol_logsubscription* record = findSubProtocol(&patient->subProtocols, subProtocol);
        return record == nullptr ? -1 : addSubscriberOnce(record, subscriber);
    }
    int rc = 0;
    for (uint8_t sp : veso_legs_subprotocols) {
        legs_subprotocol_logsubscription* record = findSubProtocol(&patient->subProtocols, sp);
        rc = record == nullptr ? -1 : addSubscriberOnce(record, subscriber);
    }
    return rc;
}

int removeLogEngineLogSubscription(legs_registration_center* centre, le_log_subscriber* subscriber, int patientId,
                                   uint8_t subProtocol)
{
    VESO_REQUIRE(centre != nullptr && patientId != VESO_LOG_NO_REFERENCE);
    CentreHold hold(centre);
    legs_patient_logsubscription* patient = findPatient(centre, patientId);
    if (patient == nullptr)
        return 0;
    // A missing patient or a subscriber that was not registered counts as success, so a removal
    // can be repeated. Only a sub-protocol without a table gives -1.
    return removeLEGSPatientLogSubscriber(&patient->subProtocols, subProtocol, subscriber) < 0 ? -1 : 0;
}

int removeLogEngineLogSubscriber(legs_registration_center* centre, le_log_subscriber* subscriber)
{
    VESO_REQUIRE(centre != nullptr && subscriber != nullptr);
    CentreHold hold(centre);
    bool stray = false;
    for (int i = 0; i < centre->subscriptions.array.count; i++) {
        auto* patient = (legs_patient_logsubscription*)getAtIndexVSortedArray(&centre->subscriptions, i);
        // The add functions refuse this id, so no record should carry it. The loop skips such a
        // record and finishes the other patients before the check after it reports the problem.
        if (patient->patientId == VESO_LOG_NO_REFERENCE) {
            stray = true;
            continue;
        }
        removeLEGSPatientLogSubscriber(&patient->subProtocols, VESO_LEGS_ALL_SUBPROTOCOLS, subscriber);
    }
    VESO_REQUIRE(!stray);
    return 0;
}

int removeLogEngineAllPatientLogSubscription(legs_registration_center* centre, int patientId)
{
    VESO_REQUIRE(centre != nullptr && patientId != VESO_LOG_NO_REFERENCE);
    CentreHold hold(centre);
    legs_patient_logsubscription* patient = findPatient(centre, patientId);
    if (patient == nullptr)
        return 0;
    // The nested tables are freed before the record is taken out, since the record holds the only
    // way to reach them.
    int rc = destroyLEGSPatientLogSubscription(&patient->subProtocols);
    rc |= removeFromVSortedArray(&centre->subscriptions, &patientId);
    return rc;
}

// Looks up without creating anything. The result points into the centre's own table and the hold
// ends on return, so a caller that walks it must lock the centre around both the call and the
// walk.
vsarray* getLogEngineLogSubscription(legs_registration_center* centre, int patientId, uint8_t subProtocol)
{
    if (centre == nullptr || patientId == VESO_LOG_NO_REFERENCE || subProtocol == VESO_LEGS_ALL_SUBPROTOCOLS)
        return nullptr;
    CentreHold hold(centre);
    legs_patient_logsubscription* patient = findPatient(centre, patientId);
    if (patient == nullptr)
        return nullptr;
    legs_subprotocol_logsubscription* record = findSubProtocol(&patient->subProtocols, subProtocol);
    return record == nullptr ? nullptr : &record->subscribers;
}

// Returns the number of tables the subscriber was taken out of, or -1 for a sub-protocol without a
// table. It takes no lock, as it knows only the patient's tables; the callers here hold the
// centre.
int removeLEGSPatientLogSubscriber(vsarray* subProtocols, uint8_t subProtocol, le_log_subscriber* subscriber)
{
    VESO_REQUIRE(subProtocols != nullptr && subscriber != nullptr);
    int removed = 0;
    if (subProtocol != VESO_LEGS_ALL_SUBPROTOCOLS) {
        legs_subprotocol_logsubscription* record = findSubProtocol(subProtocols, subProtocol);
        if (record == nullptr)
            return -1;
        return removeFromVSortedArray(&record->subscribers, subscriber) == 0 ? 1 : 0;
    }
    for (int i = 0; i < subProtocols->array.count; i++) {
        auto* record = (legs_subprotocol_logsubscription*)getAtIndexVSortedArray(subProtocols, i);
        if (removeFromVSortedArray(&record->subscribers, subscriber) == 0)
            removed++;
    }
    return removed;
}

// Also serves the failure paths of addLogEnginePatientLogSubscription, where only some of the
// tables exist, so it goes by the array's count and not by the fixed list. The patient's own
// record stays for the caller to remove.
int destroyLEGSPatientLogSubscription(vsarray* subProtocols)
{
    VESO_REQUIRE(subProtocols != nullptr);
    int rc = 0;
    for (int i = 0; i < subProtocols->array.count; i++) {
        auto* record = (legs_subprotocol_logsubscription*)getAtIndexVSortedArray(subProtocols, i);
        rc |= deleteVESOSortedArray(&record->subscribers);
    }
    rc |= deleteVESOSortedArray(subProtocols);
    return rc;
}

} // namespace com_zir::logengine
