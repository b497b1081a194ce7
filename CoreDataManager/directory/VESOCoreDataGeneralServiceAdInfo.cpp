// The directory's advertise lists: the per-kind table they are set up from,
// the conversions between entries and advertised forms, the keys that group
// a list by owning server, and the operations the directory and the core
// service call. Every list carries its own recursive mutex: holders of the
// lock-by-id functions call list operations that lock again.
//
// Names arriving in an advertised form are copied at most to their field
// less one and always terminated, whatever the sender put there.
#include "VESOCoreDataGeneralService.h"
#include "VESOCoreServiceProtocol.h"

#include "CSLog.h"
#include "VESOIds.h"
#include "VESOThread.h"

#include <cstring>
#include <vector>

namespace {

// Room for a key record of any kind: a whole entry, zeroed except its head.
struct adinfo_key {
    // The list callbacks read any entry through cdgs_adinfo_head, so the head has to lie at the
    // start of every kind. The union takes the size of its largest member, which lets one key type
    // stand in for an entry of any of the four kinds.
    union {
        cdgs_adinfo_head head;
        cdgs_patlist_elem patient;
        cdgs_patproflist_elem profile;
        cdgs_simlist_elem simulator;
        cdgs_servicelist_elem service;
    };
    adinfo_key(int key1, int key2)
    {
        // The clearing has to come before the key words are set, or it would wipe them. It also
        // leaves the id in the head at 0.
        std::memset((void*)this, 0, sizeof(*this));
        head.key[0] = key1;
        head.key[1] = key2;
    }
};

// The scan is bounded by the source field as well as by the target, so a source without a
// terminator is not read past its end. With an 8-byte target and 8 unterminated source bytes, 7
// are copied and the last becomes 0. targetSize must be at least 1, because targetSize - 1 is
// unsigned and would wrap.
void copyName(char* target, size_t targetSize, const char* source, size_t sourceSize)
{
    const size_t length = strnlen(source, std::min(targetSize - 1, sourceSize));
    std::memcpy(target, source, length);
    // Zeroing the whole tail, not just one byte, keeps old bytes of the target from staying behind
    // a shorter name, which matters for records that are handed on as raw bytes.
    std::memset(target + length, 0, targetSize - length);
}

// Compares instead of subtracting, since a difference can overflow: for a = -2147483648 and b = 1
// the subtraction does not fit in 32 bits, while this gives -1.
int compareWord(int32_t a, int32_t b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Orders by key[0], then key[1], then id, so entries with the same key pair are neighbours in a
// sorted list. Key (3, 3) with id 9 comes before key (3, 4) with id 1, because the id only decides
// within one pair.
int sortAdInfoHead(const void* a, const void* b)
{
    const cdgs_adinfo_head* x = (const cdgs_adinfo_head*)a;
    const cdgs_adinfo_head* y = (const cdgs_adinfo_head*)b;
    if (int c = compareWord(x->key[0], y->key[0]))
        return c;
    if (int c = compareWord(x->key[1], y->key[1]))
        return c;
    return compareWord(x->id, y->id);
}

// Turns a key into a search position by editing it in place, so the caller's record changes. From
// key (5, 7) with id 42, mode 0 gives (5, 7), mode 1 gives (5, 8) and mode 2 gives (5, 6), each
// with id 0. Any other mode returns -1 and leaves the key as it was.
int adInfoKey(void* key, int mode)
{
    cdgs_adinfo_head* k = (cdgs_adinfo_head*)key;
    VESO_REQUIRE(k != nullptr);
    if (mode < 0 || mode > 2)
        return -1;
    // With id 0 the key sorts ahead of the entries in its group that have a positive id, so it
    // marks the start of the group rather than one entry.
    k->id = 0;
    if (mode == 1)
        k->key[1] += 1;
    else if (mode == 2)
        k->key[1] -= 1;
    return 0;
}

// Tells whether an entry belongs to the key's group. The id is left out on purpose of the
// comparison, as one key stands for many entries. A null on either side counts as no match instead
// of a broken precondition.
int adInfoCheckKey(const void* key, const void* entry)
{
    const cdgs_adinfo_head* k = (const cdgs_adinfo_head*)key;
    const cdgs_adinfo_head* e = (const cdgs_adinfo_head*)entry;
    if (k == nullptr || e == nullptr)
        return 0;
    return k->key[0] == e->key[0] && k->key[1] == e->key[1] ? 1 : 0;
}

// Rows are indexed by kind, so their order must agree with the CDGS_LIST_ constants that slotOf
// switches on; a swapped row would give a list the wrong entry size and converters. The
// initialisers are positional, so a member added to cs_adinfo_procgrp has to be filled at the same
// place in all four rows.
cs_adinfo_procgrp g_adinfo_proc[CDGS_LIST_KINDS] = {
    {(int32_t)sizeof(cdgs_patlist_elem), (int32_t)sizeof(cs_advertise_patinfo), CDGS_LIST_TTL,
     sortCDGSPatientListKey, patientInfoToAdInfo, {AdInfoToPatientInfo, patientInfoKey, patientInfoCheckKey,
     m_g_cdgs_patientlist}},
    {(int32_t)sizeof(cdgs_patproflist_elem), (int32_t)sizeof(cs_advertise_patprofinfo), CDGS_LIST_TTL,
     sortCDGSPatientProfileListKey, patientProfileInfoToAdInfo, {AdInfoToPatientProfileInfo,
     patientProfileInfoKey, patientProfileInfoCheckKey, m_g_cdgs_patientprofilelist}},
    {(int32_t)sizeof(cdgs_simlist_elem), (int32_t)sizeof(cs_advertise_siminfo), CDGS_LIST_TTL,
     sortCDGSSimulatorListKey, simulatorInfoToAdInfo, {AdInfoToSimulatorInfo, simulatorInfoKey,
     simulatorInfoCheckKey, m_g_cdgs_simulatorlist}},
    {(int32_t)sizeof(cdgs_servicelist_elem), (int32_t)sizeof(cs_advertise_serviceinfo), CDGS_LIST_TTL,
     sortCDGSServiceListKey, serviceInfoToAdInfo, {AdInfoToServiceInfo, serviceInfoKey, serviceInfoCheckKey,
     m_g_cdgs_servicelist}},
};

// Points into a coreservice_advertise_info and owns nothing, so it must not outlive that object.
struct kind_slot {
    cs_info_list* list;
    pthread_mutex_t* mutex;
};

// An unknown kind falls through to the services list instead of failing. Callers therefore pass a
// constant, loop within the range, or check validKind first, as getCDGSAdInfoList does.
kind_slot slotOf(coreservice_advertise_info* info, int kind)
{
    switch (kind) {
    case CDGS_LIST_PATIENTS:
        return {&info->patients, &info->patientsMutex};
    case CDGS_LIST_PROFILES:
        return {&info->profiles, &info->profilesMutex};
    case CDGS_LIST_SIMULATORS:
        return {&info->simulators, &info->simulatorsMutex};
    default:
        return {&info->services, &info->servicesMutex};
    }
}

// The accepted range is also the index range of g_adinfo_proc and of the capacity arrays.
bool validKind(int kind)
{
    return kind >= 0 && kind < CDGS_LIST_KINDS;
}

// The local list of the kind when the id belongs to this server, else the remote one.
cs_info_list* listOfId(veso_core_general_service* service, int kind, int id)
{
    // Only the server part of the id is examined; the id is not looked up, so it need not be
    // present in the list. Lock and unlock each work out the list anew, which means both calls of
    // a pair need the same id and an unchanged coreServiceId to reach the same mutex.
    coreservice_advertise_info* info =
        serverOfVESOId(id) == service->coreServiceId ? &service->localInfo : &service->remoteInfo;
    return slotOf(info, kind).list;
}

// Builds the key on the stack because the list operation takes it as writable: a key callback such
// as adInfoKey may alter it without touching anything the caller holds. Here xbarId becomes key[0]
// and coreServiceId becomes key[1].
int resetRemote(veso_core_general_service* service, int kind, int xbarId, int coreServiceId)
{
    VESO_REQUIRE(service != nullptr);
    adinfo_key key(xbarId, coreServiceId);
    return resetCoreServiceAdListInfo(slotOf(&service->remoteInfo, kind).list, kind, &key);
}

// Uses the same key layout as resetRemote, so both address the same group for the same pair of
// ids. The null check of advertised is left to updateCoreServiceAdListInfo, which accepts null
// when count is 0.
int updateRemote(veso_core_general_service* service, int kind, int xbarId, int coreServiceId, int count,
                 const void* advertised)
{
    VESO_REQUIRE(service != nullptr && coreServiceId >= 0 && count >= 0);
    adinfo_key key(xbarId, coreServiceId);
    return updateCoreServiceAdListInfo(slotOf(&service->remoteInfo, kind).list, kind, &key, count, advertised);
}

// On entry *length is the buffer's size in bytes, and on success it becomes the bytes used, while
// the return value is the number of entries. Callers must not confuse the two.
int copyLocal(veso_core_general_service* service, int kind, void* buffer, int* length)
{
    VESO_REQUIRE(service != nullptr);
    return getCoreServiceAdListInfo(slotOf(&service->localInfo, kind).list, kind, buffer, length);
}

// Add, refresh and remove share a signature, so one route picks the local list and the operation
// comes in as a pointer. The null check of entry is made inside the operation. For a removal the
// entry itself serves as the key.
int localOp(veso_core_general_service* service, int kind, const void* entry,
            int (*op)(cs_info_list*, int, const void*))
{
    VESO_REQUIRE(service != nullptr);
    return op(slotOf(&service->localInfo, kind).list, kind, entry);
}

} // namespace

// Gives the first of CDGS_LIST_KINDS rows; callers index it by kind and have to stay within that
// range themselves.
const cs_adinfo_procgrp* cdgs_adinfo_proc()
{
    return g_adinfo_proc;
}

cs_info_list* getCDGSAdInfoList(coreservice_advertise_info* info, int kind)
{
    // The kind is checked before slotOf because its default branch would otherwise return the
    // services list for a bad kind.
    return info == nullptr || !validKind(kind) ? nullptr : slotOf(info, kind).list;
}

// ---- table callbacks ----

int sortCDGSPatientListKey(const void* a, const void* b)
{
    // The four kinds share one order because it depends on the head alone. A kind that needs
    // another order can change its own function without affecting the rest, but adInfoKey and
    // adInfoCheckKey rely on entries being grouped by the two key words.
    return sortAdInfoHead(a, b);
}

int sortCDGSPatientProfileListKey(const void* a, const void* b)
{
    return sortAdInfoHead(a, b);
}

int sortCDGSSimulatorListKey(const void* a, const void* b)
{
    return sortAdInfoHead(a, b);
}

int sortCDGSServiceListKey(const void* a, const void* b)
{
    return sortAdInfoHead(a, b);
}

// The list argument is ignored here and in the other key callbacks, since the new position follows
// from the key alone.
int patientInfoKey(cs_info_list*, void* key, int mode)
{
    return adInfoKey(key, mode);
}

int patientProfileInfoKey(cs_info_list*, void* key, int mode)
{
    return adInfoKey(key, mode);
}

int simulatorInfoKey(cs_info_list*, void* key, int mode)
{
    return adInfoKey(key, mode);
}

int serviceInfoKey(cs_info_list*, void* key, int mode)
{
    return adInfoKey(key, mode);
}

// Must agree with the sort order: a walk through one group can stop at the first entry that fails
// this check only because sorting keeps the group together.
int patientInfoCheckKey(cs_info_list*, const void* key, const void* entry)
{
    return adInfoCheckKey(key, entry);
}

int patientProfileInfoCheckKey(cs_info_list*, const void* key, const void* entry)
{
    return adInfoCheckKey(key, entry);
}

int simulatorInfoCheckKey(cs_info_list*, const void* key, const void* entry)
{
    return adInfoCheckKey(key, entry);
}

int serviceInfoCheckKey(cs_info_list*, const void* key, const void* entry)
{
    return adInfoCheckKey(key, entry);
}

// Writes the id and the name but not the entry's key words; AdInfoToPatientInfo derives them again
// from the id on the receiving side.
int patientInfoToAdInfo(cs_info_list*, void* advertised, const void* entry)
{
    VESO_REQUIRE(advertised != nullptr && entry != nullptr);
    cs_advertise_patinfo* out = (cs_advertise_patinfo*)advertised;
    const cdgs_patlist_elem* in = (const cdgs_patlist_elem*)entry;
    out->patientId = (uint32_t)in->patientId;
    copyName(out->name, sizeof(out->name), in->name, sizeof(in->name));
    return 0;
}

int AdInfoToPatientInfo(cs_info_list*, void* entry, const void* advertised)
{
    VESO_REQUIRE(advertised != nullptr && entry != nullptr);
    const cs_advertise_patinfo* in = (const cs_advertise_patinfo*)advertised;
    cdgs_patlist_elem* out = (cdgs_patlist_elem*)entry;
    out->patientId = (int32_t)in->patientId;
    // The id has to be stored first, as the key is computed from it. Both words get the same
    // value: if serverOfVESOId yields 5, the entry lands in group (5, 5), whatever key words it
    // held before the conversion.
    out->key[0] = out->key[1] = serverOfVESOId(out->patientId);
    copyName(out->name, sizeof(out->name), in->name, sizeof(in->name));
    return 0;
}

int patientProfileInfoToAdInfo(cs_info_list*, void* advertised, const void* entry)
{
    VESO_REQUIRE(advertised != nullptr && entry != nullptr);
    cs_advertise_patprofinfo* out = (cs_advertise_patprofinfo*)advertised;
    const cdgs_patproflist_elem* in = (const cdgs_patproflist_elem*)entry;
    out->profileId = (uint32_t)in->profileId;
    copyName(out->name, sizeof(out->name), in->name, sizeof(in->name));
    // The description is cut and padded by its own field size, independently of the name, so a
    // long name cannot spill into it.
    copyName(out->description, sizeof(out->description), in->description, sizeof(in->description));
    return 0;
}

int AdInfoToPatientProfileInfo(cs_info_list*, void* entry, const void* advertised)
{
    VESO_REQUIRE(advertised != nullptr && entry != nullptr);
    const cs_advertise_patprofinfo* in = (const cs_advertise_patprofinfo*)advertised;
    cdgs_patproflist_elem* out = (cdgs_patproflist_elem*)entry;
    out->profileId = (int32_t)in->profileId;
    out->key[0] = out->key[1] = serverOfVESOId(out->profileId);
    copyName(out->name, sizeof(out->name), in->name, sizeof(in->name));
    copyName(out->description, sizeof(out->description), in->description, sizeof(in->description));
    return 0;
}

int simulatorInfoToAdInfo(cs_info_list*, void* advertised, const void* entry)
{
    VESO_REQUIRE(advertised != nullptr && entry != nullptr);
    cs_advertise_siminfo* out = (cs_advertise_siminfo*)advertised;
    const cdgs_simlist_elem* in = (const cdgs_simlist_elem*)entry;
    out->simulatorId = (uint32_t)in->simulatorId;
    // State and attached patient travel as unsigned words and are cast back in
    // AdInfoToSimulatorInfo, so a negative value such as -1 goes out as 0xFFFFFFFF and returns as
    // -1.
    out->state = (uint32_t)in->state;
    out->attachedPatient = (uint32_t)in->attachedPatient;
    copyName(out->name, sizeof(out->name), in->name, sizeof(in->name));
    return 0;
}

int AdInfoToSimulatorInfo(cs_info_list*, void* entry, const void* advertised)
{
    VESO_REQUIRE(advertised != nullptr && entry != nullptr);
    const cs_advertise_siminfo* in = (const cs_advertise_siminfo*)advertised;
    cdgs_simlist_elem* out = (cdgs_simlist_elem*)entry;
    out->simulatorId = (int32_t)in->simulatorId;
    // The group comes from the simulator's own id, not from the attached patient, so a patient
    // owned by another server does not move the simulator to a different group.
    out->key[0] = out->key[1] = serverOfVESOId(out->simulatorId);
    out->state = (int32_t)in->state;
    out->attachedPatient = (int32_t)in->attachedPatient;
    copyName(out->name, sizeof(out->name), in->name, sizeof(in->name));
    return 0;
}

int serviceInfoToAdInfo(cs_info_list*, void* advertised, const void* entry)
{
    VESO_REQUIRE(advertised != nullptr && entry != nullptr);
    cs_advertise_serviceinfo* out = (cs_advertise_serviceinfo*)advertised;
    const cdgs_servicelist_elem* in = (const cdgs_servicelist_elem*)entry;
    out->serviceId = (uint32_t)in->serviceId;
    // The same word is written for every service and carries nothing from the entry;
    // AdInfoToServiceInfo does not read it back.
    out->always = 0xFFFFFFFFu;
    copyName(out->name, sizeof(out->name), in->name, sizeof(in->name));
    return 0;
}

// Writes the id and the name only: a received service entry keeps the key
// words of the announcer's key entry it is converted over.
int AdInfoToServiceInfo(cs_info_list*, void* entry, const void* advertised)
{
    VESO_REQUIRE(advertised != nullptr && entry != nullptr);
    const cs_advertise_serviceinfo* in = (const cs_advertise_serviceinfo*)advertised;
    cdgs_servicelist_elem* out = (cdgs_servicelist_elem*)entry;
    // Since no key is derived here, the key words must be in place before the call. Converted over
    // a zeroed entry, a service would end up in group (0, 0).
    out->serviceId = (int32_t)in->serviceId;
    copyName(out->name, sizeof(out->name), in->name, sizeof(in->name));
    return 0;
}

// ---- life of the lists ----

int initCDGSAdvertiseInfo(coreservice_advertise_info* info, const int capacities[CDGS_LIST_KINDS])
{
    VESO_REQUIRE(info != nullptr && capacities != nullptr);
    int result = 0;
    // A failure does not end the loop: the remaining kinds are still set up, and the result is -1
    // if any of them failed.
    for (int kind = 0; kind < CDGS_LIST_KINDS; ++kind) {
        const cs_adinfo_procgrp& row = g_adinfo_proc[kind];
        // A fresh, zeroed argument for each kind keeps values of the previous row from leaking
        // into the next, and members not assigned below stay zero.
        cs_infolst_initarg arg{};
        arg.capacity = capacities[kind];
        arg.entrySize = row.entrySize;
        arg.advertiseSize = row.convertedSize;
        arg.timeToLive = row.timeToLive;
        arg.toAdvertised = row.convert;
        arg.fromAdvertised = row.list.fromAdvertised;
        arg.key = row.list.key;
        arg.checkKey = row.list.checkKey;
        arg.sort = row.sort;
        kind_slot slot = slotOf(info, kind);
        // The short-circuit fixes the order: the list must exist and its mutex must be initialised
        // before setLock joins them. When one step fails, the later steps for that kind are
        // skipped.
        if (initCSInformationList(slot.list, &arg) != 0 || initVESORecursiveMutex(slot.mutex) != 0 ||
            slot.list->setLock(slot.list, slot.mutex) != 0)
            result = -1;
    }
    return result;
}

// Every list and mutex is attempted even after a failure, and the results are merged with a
// bitwise or, so 0 means that each step returned 0. The list goes before the mutex it was given
// through setLock. No thread may hold or use a list at this point, because destroying a locked
// mutex is undefined in POSIX.
int destroyCDGSAdvertiseInfo(coreservice_advertise_info* info)
{
    VESO_REQUIRE(info != nullptr);
    int result = 0;
    for (int kind = 0; kind < CDGS_LIST_KINDS; ++kind) {
        kind_slot slot = slotOf(info, kind);
        result |= destroyCSInformationList(slot.list);
        result |= pthread_mutex_destroy(slot.mutex) == 0 ? 0 : -1;
    }
    return result;
}

int initCoreServiceAdvertiseInfo(veso_core_general_service* service, void*)
{
    VESO_REQUIRE(service != nullptr);
    // Both arrays are indexed by kind in the row order of g_adinfo_proc, so patients get 8 local
    // and 64 remote places while simulators get 8 in both. A new kind needs a number in each
    // array; one left out would silently be 0.
    static const int local[CDGS_LIST_KINDS] = {8, 16, 8, 4};
    static const int remote[CDGS_LIST_KINDS] = {64, 128, 8, 32};
    if (initCDGSAdvertiseInfo(&service->localInfo, local) != 0)
        return -1;
    if (initCDGSAdvertiseInfo(&service->remoteInfo, remote) != 0) {
        // The local lists are complete by now, so they are taken down again before the failure is
        // reported.
        destroyCDGSAdvertiseInfo(&service->localInfo);
        return -1;
    }
    return 0;
}

int destroyCoreServiceAdvertiseInfo(veso_core_general_service* service)
{
    VESO_REQUIRE(service != nullptr);
    // A single bar is used on purpose: both sides are evaluated, whereas a logical or would skip
    // the remote lists after a failure on the local ones.
    return destroyCDGSAdvertiseInfo(&service->localInfo) | destroyCDGSAdvertiseInfo(&service->remoteInfo);
}

// ---- generic operations ----

int addCoreServiceAdListInfo(cs_info_list* list, int kind, const void* entry)
{
    // The kind is only checked for its range and is not compared with the list, so the caller must
    // pair the two correctly. A bad kind returns -1 before the function pointer is examined. The
    // other generic operations follow the same pattern.
    VESO_REQUIRE(list != nullptr && entry != nullptr);
    if (!validKind(kind))
        return -1;
    VESO_REQUIRE(list->add != nullptr);
    return list->add(list, entry);
}

int refreshCoreServiceAdListInfo(cs_info_list* list, int kind, const void* entry)
{
    VESO_REQUIRE(list != nullptr && entry != nullptr);
    if (!validKind(kind))
        return -1;
    VESO_REQUIRE(list->update != nullptr);
    return list->update(list, entry);
}

int removeCoreServiceAdListInfo(cs_info_list* list, int kind, const void* key)
{
    VESO_REQUIRE(list != nullptr && key != nullptr);
    if (!validKind(kind))
        return -1;
    VESO_REQUIRE(list->del != nullptr);
    return list->del(list, key);
}

// The mutex is recursive, so a thread may call other list operations while holding it, but it has
// to unlock as many times as it locked before another thread can enter.
int lockCoreServiceAdListInfo(cs_info_list* list, int kind)
{
    VESO_REQUIRE(list != nullptr);
    if (!validKind(kind))
        return -1;
    VESO_REQUIRE(list->lock != nullptr);
    return list->lock(list);
}

int unlockCoreServiceAdListInfo(cs_info_list* list, int kind)
{
    VESO_REQUIRE(list != nullptr);
    if (!validKind(kind))
        return -1;
    VESO_REQUIRE(list->unlock != nullptr);
    return list->unlock(list);
}

// The key is not const because the list's key callback edits it in place; callers should pass a
// key they no longer need afterwards.
int resetCoreServiceAdListInfo(cs_info_list* list, int kind, void* key)
{
    VESO_REQUIRE(list != nullptr && key != nullptr);
    if (!validKind(kind))
        return -1;
    VESO_REQUIRE(list->resetEntries != nullptr);
    return list->resetEntries(list, key);
}

// An empty announcement is valid: count 0 may come with a null pointer, whereas count 1 with null
// breaks the precondition.
int updateCoreServiceAdListInfo(cs_info_list* list, int kind, void* key, int count, const void* advertised)
{
    VESO_REQUIRE(list != nullptr && key != nullptr && count >= 0 && (count == 0 || advertised != nullptr));
    if (!validKind(kind))
        return -1;
    VESO_REQUIRE(list->refreshKey != nullptr);
    return list->refreshKey(list, key, count, advertised);
}

int getCoreServiceAdListInfo(cs_info_list* list, int kind, void* buffer, int* length)
{
    VESO_REQUIRE(list != nullptr && buffer != nullptr && length != nullptr);
    if (!validKind(kind))
        return -1;
    // The lock spans the size query and the copy, so the count used for the space check is still
    // right while the entries are converted.
    list->lock(list);
    const int count = list->size(list);
    // Computed in 64 bits because count times size could overflow an int and make a buffer look
    // large enough. Three entries of 40 bytes need 120: with *length at 119 the call returns -1
    // and writes nothing. An empty list needs 0 bytes, returns 0 and sets *length to 0.
    const int64_t need = (int64_t)count * list->advertiseSize;
    int result = count;
    if (*length < need) {
        result = -1;
    } else {
        char* out = (char*)buffer;
        // The first failed conversion stops the loop. The result is then -1 and *length keeps its
        // old value, though the buffer may already contain the entries converted before it.
        for (int i = 0; i < count && result >= 0; ++i)
            if (list->toAdvertised(list, out + (size_t)i * list->advertiseSize, list->getAtIndex(list, i)) != 0)
                result = -1;
        if (result >= 0)
            *length = (int)need;
    }
    list->unlock(list);
    return result;
}

// Appends the converted entries to out and keeps what is already there. The converters cast
// without checking, so the row must match the list's entry size and the array's elements must have
// room for the advertised form; otherwise -1 is returned and out is untouched.
int x_getCoreServiceInfoList(cs_info_list* list, varray* out, const cs_adinfo_procgrp* row)
{
    VESO_REQUIRE(list != nullptr && out != nullptr && row != nullptr);
    VESO_REQUIRE(row->convert != nullptr);
    if (row->entrySize != list->entrySize || out->elementSize < row->convertedSize)
        return -1;
    // Built before the lock is taken, so an allocation that throws here cannot leave the list
    // locked. Elements may be larger than the advertised form: with 48-byte elements and a 40-byte
    // form, the last 8 bytes stay zero.
    const std::vector<char> empty((size_t)out->elementSize, 0);
    list->lock(list);
    int result = 0;
    const int count = list->size(list);
    for (int i = 0; i < count; ++i) {
        // If an add fails, its result is returned and the elements appended earlier remain in out.
        // The new element is fetched again at count - 1 for each entry, so no pointer is kept
        // across an add.
        result = out->add(out, -1, empty.data());
        if (result != 0)
            break;
        row->convert(list, out->get(out, out->count - 1), list->getAtIndex(list, i));
    }
    list->unlock(list);
    return result;
}

// ---- kind-specific operations ----

int addCoreServicePatientInfo(veso_core_general_service* service, cdgs_patlist_elem* entry)
{
    // The generic operations take void pointers, so these typed wrappers are where the compiler
    // ties the entry type to its kind. Adding, refreshing and removing work on the local lists.
    return localOp(service, CDGS_LIST_PATIENTS, entry, addCoreServiceAdListInfo);
}

int refreshCoreServicePatientInfo(veso_core_general_service* service, cdgs_patlist_elem* entry)
{
    return localOp(service, CDGS_LIST_PATIENTS, entry, refreshCoreServiceAdListInfo);
}

int removeCoreServicePatientInfo(veso_core_general_service* service, cdgs_patlist_elem* entry)
{
    return localOp(service, CDGS_LIST_PATIENTS, entry, removeCoreServiceAdListInfo);
}

// Reset and update by announcer work on the remote lists, so they leave this server's own patients
// alone.
int resetCoreServicePatientInfo(veso_core_general_service* service, int xbarId, int coreServiceId)
{
    return resetRemote(service, CDGS_LIST_PATIENTS, xbarId, coreServiceId);
}

int updateCoreServicePatientInfo(veso_core_general_service* service, int xbarId, int coreServiceId, int count,
                                 const cs_advertise_patinfo* advertised)
{
    return updateRemote(service, CDGS_LIST_PATIENTS, xbarId, coreServiceId, count, advertised);
}

// Reads the local list only; entries received from other servers are not passed on through this
// call.
int getCoreServicePatientListInfo(veso_core_general_service* service, void* buffer, int* length)
{
    return copyLocal(service, CDGS_LIST_PATIENTS, buffer, length);
}

int addCoreServicePatientProfileInfo(veso_core_general_service* service, cdgs_patproflist_elem* entry)
{
    return localOp(service, CDGS_LIST_PROFILES, entry, addCoreServiceAdListInfo);
}

int refreshCoreServicePatientProfileInfo(veso_core_general_service* service, cdgs_patproflist_elem* entry)
{
    return localOp(service, CDGS_LIST_PROFILES, entry, refreshCoreServiceAdListInfo);
}

int removeCoreServicePatientProfileInfo(veso_core_general_service* service, cdgs_patproflist_elem* entry)
{
    return localOp(service, CDGS_LIST_PROFILES, entry, removeCoreServiceAdListInfo);
}

int resetCoreServicePatientProfileInfo(veso_core_general_service* service, int xbarId, int coreServiceId)
{
    return resetRemote(service, CDGS_LIST_PROFILES, xbarId, coreServiceId);
}

int updateCoreServicePatientProfileInfo(veso_core_general_service* service, int xbarId, int coreServiceId,
                                        int count, const cs_advertise_patprofinfo* advertised)
{
    return updateRemote(service, CDGS_LIST_PROFILES, xbarId, coreServiceId, count, advertised);
}

int getCoreServicePatientProfileListInfo(veso_core_general_service* service, void* buffer, int* length)
{
    return copyLocal(service, CDGS_LIST_PROFILES, buffer, length);
}

int addCoreServiceSimulatorInfo(veso_core_general_service* service, cdgs_simlist_elem* entry)
{
    return localOp(service, CDGS_LIST_SIMULATORS, entry, addCoreServiceAdListInfo);
}

int refreshCoreServiceSimulatorInfo(veso_core_general_service* service, cdgs_simlist_elem* entry)
{
    return localOp(service, CDGS_LIST_SIMULATORS, entry, refreshCoreServiceAdListInfo);
}

int removeCoreServiceSimulatorInfo(veso_core_general_service* service, cdgs_simlist_elem* entry)
{
    return localOp(service, CDGS_LIST_SIMULATORS, entry, removeCoreServiceAdListInfo);
}

int resetCoreServiceSimulatorInfo(veso_core_general_service* service, int xbarId, int coreServiceId)
{
    return resetRemote(service, CDGS_LIST_SIMULATORS, xbarId, coreServiceId);
}

int updateCoreServiceSimulatorInfo(veso_core_general_service* service, int xbarId, int coreServiceId, int count,
                                   const cs_advertise_siminfo* advertised)
{
    return updateRemote(service, CDGS_LIST_SIMULATORS, xbarId, coreServiceId, count, advertised);
}

int getCoreServiceSimulatorListInfo(veso_core_general_service* service, void* buffer, int* length)
{
    return copyLocal(service, CDGS_LIST_SIMULATORS, buffer, length);
}

// The caller has to set the service's key words itself, since they are not derived from the
// service id in either conversion.
int addCoreServiceServiceInfo(veso_core_general_service* service, cdgs_servicelist_elem* entry)
{
    return localOp(service, CDGS_LIST_SERVICES, entry, addCoreServiceAdListInfo);
}

int removeCoreServiceServiceInfo(veso_core_general_service* service, cdgs_servicelist_elem* entry)
{
    return localOp(service, CDGS_LIST_SERVICES, entry, removeCoreServiceAdListInfo);
}

int resetCoreServiceServiceInfo(veso_core_general_service* service, int xbarId, int coreServiceId)
{
    return resetRemote(service, CDGS_LIST_SERVICES, xbarId, coreServiceId);
}

int updateCoreServiceServiceInfo(veso_core_general_service* service, int xbarId, int coreServiceId, int count,
                                 const cs_advertise_serviceinfo* advertised)
{
    return updateRemote(service, CDGS_LIST_SERVICES, xbarId, coreServiceId, count, advertised);
}

// As with the other kinds, *length must hold the buffer size before every call; after a success it
// holds the smaller used size, so a reused variable has to be set again.
int getCoreServiceServiceListInfo(veso_core_general_service* service, void* buffer, int* length)
{
    return copyLocal(service, CDGS_LIST_SERVICES, buffer, length);
}

// ---- lock by id ----

int lockCoreServicePatientInfo(veso_core_general_service* service, int patientId)
{
    // Locks a whole list rather than one patient: ids of two different remote servers share the
    // remote mutex, while an id of this server takes the local one. A thread that needs both
    // should take them in a consistent order, or two threads could block each other.
    VESO_REQUIRE(service != nullptr);
    return lockCoreServiceAdListInfo(listOfId(service, CDGS_LIST_PATIENTS, patientId), CDGS_LIST_PATIENTS);
}

int unlockCoreServicePatientInfo(veso_core_general_service* service, int patientId)
{
    // Must be called by the thread that took the lock, with the id it used; an id from the other
    // side of the local and remote split would reach a different mutex.
    VESO_REQUIRE(service != nullptr);
    return unlockCoreServiceAdListInfo(listOfId(service, CDGS_LIST_PATIENTS, patientId), CDGS_LIST_PATIENTS);
}

int lockCoreServiceSimulatorInfo(veso_core_general_service* service, int simulatorId)
{
    // Simulators have their own mutexes, so holding this lock does not protect the patient a
    // simulator is attached to; that needs lockCoreServicePatientInfo as well.
    VESO_REQUIRE(service != nullptr);
    return lockCoreServiceAdListInfo(listOfId(service, CDGS_LIST_SIMULATORS, simulatorId), CDGS_LIST_SIMULATORS);
}

int unlockCoreServiceSimulatorInfo(veso_core_general_service* service, int simulatorId)
{
    VESO_REQUIRE(service != nullptr);
    return unlockCoreServiceAdListInfo(listOfId(service, CDGS_LIST_SIMULATORS, simulatorId),
                                       CDGS_LIST_SIMULATORS);
}
