// The neighbour table of the directory service: one record per server whose
// self-claim was heard on the advertise daemon, keyed {cross-bar id, core
// service id}, with its cross-bar type, announced name and daemon slots and
// a time to live that every self-claim renews and every time-thread period
// ages. A neighbour whose time to live runs out is forgotten together with
// every entry it had announced into the remote lists.
#pragma once

#include "VESOMisc.h"

#include <pthread.h>
#include <cstdint>

struct veso_core_general_service;

// Periods of 2 seconds a neighbour lives after its last self-claim.
constexpr int CS_NEIGHBOR_TTL = 8;
constexpr int CS_NEIGHBOR_NAME_SIZE = 128;
constexpr int CS_NEIGHBOR_DAEMON_SLOTS = 3;

struct cs_neighbor_key {
    int32_t xbarId;
    int32_t coreServiceId;
};

struct cs_neighbor {
    int32_t xbarId;
    int32_t coreServiceId;
    int32_t xbarType;
    char name[CS_NEIGHBOR_NAME_SIZE];
    int32_t ttl;
    int32_t unused;
    int32_t status;
    list daemons; // three 16-byte daemon info records, one per slot number
};

// The neighbour table and the recursive mutex attached to it.
struct cs_neighbor_table {
    vsarray array;
    pthread_mutex_t mutex;
};

// One element of the neighbour list that x_getCoreServiceList appends.
struct cs_neighbor_listelem {
    int32_t zero;
    int32_t xbarId;
    int32_t coreServiceId;
    int32_t xbarType;
    char name[CS_NEIGHBOR_NAME_SIZE];
    int32_t status;
};
static_assert(sizeof(cs_neighbor_listelem) == 148);

// Table set-up for the directory's init: capacity 0 or less means 8, the
// growth step is half the capacity. Tear-down frees every record's slots.
int initCoreServiceNeighborTable(veso_core_general_service* service, int capacity);
int destroyCoreServiceNeighborTable(veso_core_general_service* service);

int initCoreServiceNeighbor(cs_neighbor* neighbor, void* ignored);
int destroyCoreServiceNeighbor(cs_neighbor* neighbor);
// 1 for a new neighbour, 0 for a known one (its time to live renewed), -1.
int addCoreServiceNeighbor(veso_core_general_service* service, const cs_neighbor_key* key);
cs_neighbor* findCoreServiceNeighbor(veso_core_general_service* service, const cs_neighbor_key* key);
// The manager's form of the look-up: the neighbour's cross-bar type, or -1.
int findCoreServiceNeighborType(veso_core_general_service* service, int xbarId, int coreServiceId);
int delCoreServiceNeighbor(veso_core_general_service* service, const cs_neighbor_key* key);
int resetCoreServiceAdInfoForNeighbor(veso_core_general_service* service, const cs_neighbor_key* key);
int processCDGSNeighborTTL(veso_core_general_service* service);
int setCoreServiceNeighborLock(veso_core_general_service* service, pthread_mutex_t* mutex);
int x_getCoreServiceList(veso_core_general_service* service, varray* out, void* ignored);
int sortCDGSNeighborKey(const void* key, const void* element);

// Stores a neighbour's daemon description; the bytes left after the taken
// records (the neighbour's name), or -1.
int updateCoreServiceNeighborDaemonInfo(veso_core_general_service* service, int xbarId, int coreServiceId,
                                        int count, const void* records, int length);
