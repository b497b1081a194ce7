// cs_info_list: the sorted list of fixed-size entries with unique keys in
// which the directory keeps what it announces and what it hears. The first
// 32-bit word of every entry is its time to live; 0x7fffffff marks an entry
// that ageing and the refresh of the whole list never remove. Besides the
// keyed operations it ages entries, replaces the whole list or one group of
// entries by an announced set, and converts between an entry and its
// advertised form. What a key and a group are is the user's (key and
// check-key functions); the list only orders entries by the sort function.
//
// Locking: the list has no mutex of its own. A caller attaches a recursive
// mutex with setLock; from then on every changing operation holds it for its
// whole run. Pointers returned by get, getAtIndex and getAll stay valid only
// until the next change, so a caller on a shared list holds the lock around
// the lookup and the use.
#pragma once

#include "VESOMisc.h"

#include <pthread.h>
#include <cstdint>

constexpr int32_t CS_INFOLIST_PERMANENT = 0x7fffffff;

struct cs_info_list;

// Writes one form from the other: (list, target, source); 0 or -1.
typedef int (*cs_infolst_convert_fn)(cs_info_list* list, void* target, const void* source);
// what 0: after an add, data the stored entry (its result is the add's);
// what 1: before a removal, data the stored entry;
// what 2: before a replacement, data a cs_infolst_change_pair.
typedef int (*cs_infolst_change_fn)(cs_info_list* list, int what, void* data);
// mode 0: the lowest key of the key's group; 1: the lowest key after the
// group; 2: restore the key entry. 0 or -1.
typedef int (*cs_infolst_key_fn)(cs_info_list* list, void* key, int mode);
// 1 when the entry belongs to the key entry's group, else 0.
typedef int (*cs_infolst_checkkey_fn)(cs_info_list* list, const void* key, const void* entry);

struct cs_infolst_change_pair {
    void* stored;
    const void* replacement;
};

struct cs_infolst_initarg {
    int32_t capacity;      // above 0; the array grows by capacity >> 1
    int32_t entrySize;     // above 4
    int32_t advertiseSize; // above 0
    int32_t timeToLive;    // above 0; given to every added or replaced entry
    cs_infolst_convert_fn toAdvertised;   // null: the default converter
    cs_infolst_convert_fn fromAdvertised; // null: the default; required when the sizes differ
    cs_infolst_change_fn change;
    cs_infolst_key_fn key;
    cs_infolst_checkkey_fn checkKey;
    veso_compare_fn sort; // required
    intptr_t word;        // kept, never read
};

struct cs_info_list {
    int32_t entrySize;
    int32_t advertiseSize;
    int32_t timeToLive;
    cs_infolst_convert_fn toAdvertised;
    cs_infolst_convert_fn fromAdvertised;
    cs_infolst_change_fn change;
    cs_infolst_key_fn key;
    cs_infolst_checkkey_fn checkKey;

    int (*add)(cs_info_list*, const void* entry);
    int (*del)(cs_info_list*, const void* key);
    int (*update)(cs_info_list*, const void* entry);
    int (*resetEntries)(cs_info_list*, void* key);
    int (*refresh)(cs_info_list*, int count, const void* advertised);
    int (*refreshKey)(cs_info_list*, void* key, int count, const void* advertised);
    void* (*get)(cs_info_list*, const void* key);
    void* (*getAtIndex)(cs_info_list*, int index);
    void* (*getAll)(cs_info_list*);
    int (*size)(cs_info_list*);
    int (*ageAll)(cs_info_list*);
    int (*markAll)(cs_info_list*, int value);
    int (*purge)(cs_info_list*);
    int (*refreshWith)(cs_info_list*, int count, const void* advertised, int stride, cs_infolst_convert_fn convert);
    int (*setLock)(cs_info_list*, pthread_mutex_t* mutex);
    int (*lock)(cs_info_list*);
    int (*unlock)(cs_info_list*);

    vsarray entries;
    intptr_t word;
    void* scratch; // one entry, used by the refresh operations
};

int initCSInformationList(cs_info_list* list, const cs_infolst_initarg* arg);
// Frees what the list allocated; an attached mutex stays the caller's.
int destroyCSInformationList(cs_info_list* list);
// Copies entry-size bytes when the two sizes are equal, else -1.
int infoConversionCSInformationList(cs_info_list* list, void* target, const void* source);

int addCSInformationListEntry(cs_info_list* list, const void* entry);
int delCSInformationListEntry(cs_info_list* list, const void* key);
int updateCSInformationListEntry(cs_info_list* list, const void* entry);
int resetCSInformationListEntries(cs_info_list* list, void* key);
int refreshCSInformationList(cs_info_list* list, int count, const void* advertised);
int refreshKeyCSInformationList(cs_info_list* list, void* key, int count, const void* advertised);
void* getCSInformationListEntry(cs_info_list* list, const void* key);
void* getCSInformationListEntryAtIndex(cs_info_list* list, int index);
void* getAllCSInformationListEntries(cs_info_list* list);
int getCSInformationListSize(cs_info_list* list);
int ttlAllCSInformationListEntries(cs_info_list* list);
int markAllCSInformationListEntries(cs_info_list* list, int value);
int purgeCSInformationList(cs_info_list* list);
int refreshCSInformationListWith(cs_info_list* list, int count, const void* advertised, int stride,
                                 cs_infolst_convert_fn convert);
int setCSInformationListLock(cs_info_list* list, pthread_mutex_t* mutex);
int lockCSInformationList(cs_info_list* list);
int unlockCSInformationList(cs_info_list* list);
