// The information list's operations. Every changing operation holds the
// attached (recursive) mutex for its whole run and calls the others while it
// holds it. Times to live are read and written with memcpy: an entry size
// need not be a multiple of 4, so an entry need not be aligned.
//
// Refresh by key takes an announced entry only when, converted over a copy
// of the key entry, it falls into the key's group: an announcement can
// replace its announcer's entries and nobody else's, and an advertised form
// without key fields gets the announcer's key from the copy.
#include "VESOInformationList.h"

#include "CSLog.h"

#include <cstdlib>
#include <cstring>

namespace {

int32_t ttlOf(const void* entry)
{
    int32_t ttl;
    std::memcpy(&ttl, entry, sizeof(ttl));
    return ttl;
}

void setTtl(void* entry, int32_t ttl)
{
    std::memcpy(entry, &ttl, sizeof(ttl));
}

struct ListLock {
    cs_info_list* list;
    explicit ListLock(cs_info_list* l) : list(l) { list->entries.lock(&list->entries); }
    ~ListLock() { list->entries.unlock(&list->entries); }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;
};

int removeAt(cs_info_list* list, int index)
{
    vsarray* a = &list->entries;
    void* stored = a->getAtIndex(a, index);
    if (stored == nullptr)
        return -1;
    if (list->change != nullptr)
        list->change(list, 1, stored);
    return a->removeAtIndex(a, index);
}

// The positions of the key's group: lower is where the group's lowest key
// is or would be, upper where the lowest key after the group is or would be.
int findGroup(cs_info_list* list, void* key, int* lower, int* upper)
{
    vsarray* a = &list->entries;
    *lower = -1;
    *upper = -1;
    if (list->key(list, key, 0) != 0)
        return -1;
    a->locate(a, key, lower);
    int rc = list->key(list, key, 1);
    if (rc == 0)
        a->locate(a, key, upper);
    if (list->key(list, key, 2) != 0 || rc != 0)
        return -1;
    return *lower < 0 || *upper < 0 ? -1 : 0;
}

// Calls f(index, entry) for every entry of the group from the lower position
// to the upper one, both included; f returns 1 when it removed the entry,
// which moves the next one into its position.
template <class F> void forGroup(cs_info_list* list, const void* key, int lower, int upper, F f)
{
    vsarray* a = &list->entries;
    int index = lower;
    for (int visits = upper - lower + 1; visits > 0; --visits) {
        void* entry = a->getAtIndex(a, index);
        if (entry == nullptr)
            return;
        if (list->checkKey(list, key, entry) != 1 || f(index, entry) == 0)
            ++index;
    }
}

// Adds the scratch entry, or updates the stored entry with its key after
// converting the advertised form once more over a copy of the stored one,
// so that fields the advertised form does not carry keep their values.
int takeScratch(cs_info_list* list, const void* advertised, cs_infolst_convert_fn convert)
{
    void* stored = list->entries.get(&list->entries, list->scratch);
    if (stored == nullptr)
        return addCSInformationListEntry(list, list->scratch);
    std::memcpy(list->scratch, stored, (size_t)list->entrySize);
    if (convert(list, list->scratch, advertised) != 0)
        return -1;
    return updateCSInformationListEntry(list, list->scratch);
}

int deleteMarked(cs_info_list* list, bool keepPermanent)
{
    vsarray* a = &list->entries;
    int result = 0;
    for (int index = 0; index < a->getSize(a);) {
        void* entry = a->getAtIndex(a, index);
        const int32_t ttl = ttlOf(entry);
        if ((keepPermanent && ttl == CS_INFOLIST_PERMANENT) || (!keepPermanent && ttl != 0)) {
            ++index;
            continue;
        }
        if (removeAt(list, index) != 0) {
            VESO_LOG(WARNING) << "Unable to delete entry " << index << " from the CSInformationListEntry";
            result = -1;
            ++index;
        }
    }
    return result;
}

} // namespace

int infoConversionCSInformationList(cs_info_list* list, void* target, const void* source)
{
    VESO_REQUIRE(list != nullptr && target != nullptr && source != nullptr);
    if (list->entrySize != list->advertiseSize)
        return -1;
    std::memcpy(target, source, (size_t)list->entrySize);
    return 0;
}

int initCSInformationList(cs_info_list* list, const cs_infolst_initarg* arg)
{
    VESO_REQUIRE(list != nullptr && arg != nullptr);
    if (arg->capacity <= 0 || arg->entrySize <= 4 || arg->advertiseSize <= 0 || arg->timeToLive <= 0)
        return -1;
    VESO_REQUIRE(arg->sort != nullptr);
    VESO_REQUIRE(arg->fromAdvertised != nullptr || arg->entrySize == arg->advertiseSize);
    std::memset(list, 0, sizeof(*list));
    list->scratch = std::calloc(1, (size_t)arg->entrySize);
    VESO_REQUIRE(list->scratch != nullptr);
    const int growStep = arg->capacity >> 1 > 0 ? arg->capacity >> 1 : 1;
    if (initVESOSortedArray(&list->entries, arg->capacity, growStep, arg->entrySize, arg->sort) != 0) {
        std::free(list->scratch);
        list->scratch = nullptr;
        return -1;
    }
    list->entrySize = arg->entrySize;
    list->advertiseSize = arg->advertiseSize;
    list->timeToLive = arg->timeToLive;
    list->toAdvertised = arg->toAdvertised != nullptr ? arg->toAdvertised : infoConversionCSInformationList;
    list->fromAdvertised = arg->fromAdvertised != nullptr ? arg->fromAdvertised : infoConversionCSInformationList;
    list->change = arg->change;
    list->key = arg->key;
    list->checkKey = arg->checkKey;
    list->word = arg->word;

    list->add = addCSInformationListEntry;
    list->del = delCSInformationListEntry;
    list->update = updateCSInformationListEntry;
    list->resetEntries = resetCSInformationListEntries;
    list->refresh = refreshCSInformationList;
    list->refreshKey = refreshKeyCSInformationList;
    list->get = getCSInformationListEntry;
    list->getAtIndex = getCSInformationListEntryAtIndex;
    list->getAll = getAllCSInformationListEntries;
    list->size = getCSInformationListSize;
    list->ageAll = ttlAllCSInformationListEntries;
    list->markAll = markAllCSInformationListEntries;
    list->purge = purgeCSInformationList;
    list->refreshWith = refreshCSInformationListWith;
    list->setLock = setCSInformationListLock;
    list->lock = lockCSInformationList;
    list->unlock = unlockCSInformationList;
    return 0;
}

int destroyCSInformationList(cs_info_list* list)
{
    VESO_REQUIRE(list != nullptr);
    std::free(list->scratch);
    list->scratch = nullptr;
    return deleteVESOSortedArray(&list->entries);
}

int addCSInformationListEntry(cs_info_list* list, const void* entry)
{
    VESO_REQUIRE(list != nullptr && entry != nullptr);
    ListLock held(list);
    vsarray* a = &list->entries;
    if (a->add(a, entry) != 0)
        return -1;
    void* stored = a->get(a, entry);
    setTtl(stored, list->timeToLive);
    return list->change != nullptr ? list->change(list, 0, stored) : 0;
}

int delCSInformationListEntry(cs_info_list* list, const void* key)
{
    VESO_REQUIRE(list != nullptr && key != nullptr);
    ListLock held(list);
    vsarray* a = &list->entries;
    int index = -1;
    if (a->getSize(a) == 0 || bsearchonly(key, a->getAll(a), a->getSize(a), list->entrySize, &index, a->compare) != 0)
        return -1;
    return removeAt(list, index);
}

int updateCSInformationListEntry(cs_info_list* list, const void* entry)
{
    VESO_REQUIRE(list != nullptr && entry != nullptr);
    ListLock held(list);
    void* stored = list->entries.get(&list->entries, entry);
    if (stored == nullptr)
        return -1;
    if (list->change != nullptr) {
        cs_infolst_change_pair pair{stored, entry};
        list->change(list, 2, &pair);
    }
    std::memmove(stored, entry, (size_t)list->entrySize);
    if (ttlOf(entry) != CS_INFOLIST_PERMANENT)
        setTtl(stored, list->timeToLive);
    return 0;
}

int resetCSInformationListEntries(cs_info_list* list, void* key)
{
    VESO_REQUIRE(list != nullptr && key != nullptr);
    if (list->key == nullptr || list->checkKey == nullptr)
        return delCSInformationListEntry(list, key);
    ListLock held(list);
    if (list->entries.getSize(&list->entries) == 0)
        return 0;
    int lower, upper;
    if (findGroup(list, key, &lower, &upper) != 0)
        return -1;
    int result = 0;
    forGroup(list, key, lower, upper, [&](int index, void*) {
        result |= removeAt(list, index);
        return 1;
    });
    return result;
}

int refreshCSInformationList(cs_info_list* list, int count, const void* advertised)
{
    VESO_REQUIRE(list != nullptr);
    return refreshCSInformationListWith(list, count, advertised, list->advertiseSize, list->fromAdvertised);
}

int refreshKeyCSInformationList(cs_info_list* list, void* key, int count, const void* advertised)
{
    VESO_REQUIRE(list != nullptr && key != nullptr && count >= 0 && (count == 0 || advertised != nullptr));
    VESO_REQUIRE(list->key != nullptr && list->checkKey != nullptr);
    ListLock held(list);
    int lower, upper;
    if (findGroup(list, key, &lower, &upper) != 0)
        return -1;
    forGroup(list, key, lower, upper, [&](int, void* entry) {
        setTtl(entry, 0);
        return 0;
    });
    const char* form = (const char*)advertised;
    for (int i = 0; i < count; ++i, form += list->advertiseSize) {
        std::memcpy(list->scratch, key, (size_t)list->entrySize);
        if (list->fromAdvertised(list, list->scratch, form) != 0 || list->checkKey(list, key, list->scratch) != 1)
            continue;
        takeScratch(list, form, list->fromAdvertised);
    }
    if (findGroup(list, key, &lower, &upper) != 0)
        return -1;
    int result = 0;
    forGroup(list, key, lower, upper, [&](int index, void* entry) {
        if (ttlOf(entry) != 0)
            return 0;
        result |= removeAt(list, index);
        return 1;
    });
    return result;
}

void* getCSInformationListEntry(cs_info_list* list, const void* key)
{
    if (list == nullptr || key == nullptr)
        return nullptr;
    return list->entries.get(&list->entries, key);
}

void* getCSInformationListEntryAtIndex(cs_info_list* list, int index)
{
    if (list == nullptr || index < 0)
        return nullptr;
    return list->entries.getAtIndex(&list->entries, index);
}

void* getAllCSInformationListEntries(cs_info_list* list)
{
    return list == nullptr ? nullptr : list->entries.getAll(&list->entries);
}

int getCSInformationListSize(cs_info_list* list)
{
    VESO_REQUIRE(list != nullptr);
    return list->entries.getSize(&list->entries);
}

// An entry at 1 or below is deleted instead of counted down: one whose time
// to live was marked to 0 goes with the next pass rather than sinking below
// 0, where neither ageing nor purge would ever remove it.
int ttlAllCSInformationListEntries(cs_info_list* list)
{
    VESO_REQUIRE(list != nullptr);
    ListLock held(list);
    vsarray* a = &list->entries;
    for (int index = 0; index < a->getSize(a);) {
        void* entry = a->getAtIndex(a, index);
        const int32_t ttl = ttlOf(entry);
        if (ttl == CS_INFOLIST_PERMANENT) {
            ++index;
        } else if (ttl > 1) {
            setTtl(entry, ttl - 1);
            ++index;
        } else if (removeAt(list, index) != 0) {
            ++index;
        }
    }
    return 0;
}

int markAllCSInformationListEntries(cs_info_list* list, int value)
{
    VESO_REQUIRE(list != nullptr && value >= 0);
    ListLock held(list);
    vsarray* a = &list->entries;
    for (int index = 0; index < a->getSize(a); ++index)
        setTtl(a->getAtIndex(a, index), value);
    return 0;
}

int purgeCSInformationList(cs_info_list* list)
{
    VESO_REQUIRE(list != nullptr);
    ListLock held(list);
    return deleteMarked(list, false);
}

int refreshCSInformationListWith(cs_info_list* list, int count, const void* advertised, int stride,
                                 cs_infolst_convert_fn convert)
{
    VESO_REQUIRE(list != nullptr && count >= 0 && (count == 0 || advertised != nullptr));
    VESO_REQUIRE(convert != nullptr && stride > 0);
    ListLock held(list);
    vsarray* a = &list->entries;
    if (count == 0)
        return deleteMarked(list, true);
    for (int index = 0; index < a->getSize(a); ++index) {
        void* entry = a->getAtIndex(a, index);
        if (ttlOf(entry) != CS_INFOLIST_PERMANENT)
            setTtl(entry, 0);
    }
    int result = 0;
    const char* form = (const char*)advertised;
    for (int i = 0; i < count; ++i, form += stride) {
        std::memset(list->scratch, 0, (size_t)list->entrySize);
        if (convert(list, list->scratch, form) != 0) {
            result = -1;
            continue;
        }
        result |= takeScratch(list, form, convert);
    }
    return result | deleteMarked(list, false);
}

int setCSInformationListLock(cs_info_list* list, pthread_mutex_t* mutex)
{
    VESO_REQUIRE(list != nullptr);
    return list->entries.setLock(&list->entries, mutex);
}

int lockCSInformationList(cs_info_list* list)
{
    VESO_REQUIRE(list != nullptr);
    return list->entries.lock(&list->entries);
}

int unlockCSInformationList(cs_info_list* list)
{
    VESO_REQUIRE(list != nullptr);
    return list->entries.unlock(&list->entries);
}
