// What the cross-bar targets share: paths of a physical layer whose
// transport hands out the fuzz input as one datagram, so that an input
// passes the layer's frame checks into its in-process form as a frame
// from a peer does, and whose sends go nowhere. The cross bar around them
// is made once per process and never started.
#pragma once

#include "FuzzSupport.h"
#include "VESODataXBar.h"
#include "VESOPhyState.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace fuzzxbar {

struct Datagram {
    const uint8_t* data;
    size_t size;
};
inline Datagram datagram = {nullptr, 0};

// At most the buffer's capacity, as a receive of a longer datagram gives.
inline int recvDatagram(commu_path*, vesocompathtxrxarg* arg)
{
    size_t n = datagram.size;
    if (n > (size_t)arg->length)
        n = (size_t)arg->length;
    if (n == 0) {
        errno = EAGAIN;
        return -1;
    }
    std::memcpy(arg->buffer, datagram.data, n);
    return (int)n;
}

inline int sendNowhere(commu_path*, vesocompathtxrxarg* arg)
{
    return arg->length;
}

// An open path with a lock, of no transport, whose peer is at the address:
// its id, or -1.
inline int addDatagramPath(vesophy* phy, uint32_t remoteAddress)
{
    commu_path record;
    std::memset(&record, 0, sizeof(record));
    record.identity.transport = VESO_PATH_TRANSPORTS;
    record.identity.remoteAddress = remoteAddress;
    record.identity.socket = -1;
    const int id = addCommunicationPath(phy, -1, &record);
    commu_path* p = getCommunicationPath(phy, id);
    if (p == nullptr)
        return -1;
    p->recvmsg = recvDatagram;
    p->send = sendNowhere;
    p->lock = (pthread_mutex_t*)std::malloc(sizeof(pthread_mutex_t));
    if (p->lock == nullptr || initVESOMutex(p->lock) != 0)
        return -1;
    pathStateOf(p).store(VESO_PATH_OPEN);
    return id;
}

// The input read as one frame on the path: the in-process message in a
// block of exactly its size, empty when the frame was refused.
inline std::vector<char> receiveFrame(vesophy* phy, int path, const uint8_t* data, size_t size)
{
    pathStateOf(getCommunicationPath(phy, path)).store(VESO_PATH_OPEN);
    datagram = {data, size};
    std::vector<char> buffer(VESOPHY_BUFFER_SIZE);
    vesocompathtxrxarg arg = {nullptr, buffer.data(), (int32_t)buffer.size()};
    const int n = recvFromCommunicationPath(phy, path, &arg);
    return n > 0 ? exactBlock((const uint8_t*)buffer.data(), (size_t)n) : std::vector<char>();
}

// Every neighbour and route of the routing agent removed; the ids of the
// neighbours that were there are appended to gone.
inline void forgetNeighbours(dataxbar_mac_network* net, std::vector<int32_t>* gone)
{
    lockForWrite(&net->routeLock);
    lockForWrite(&net->neighborLock);
    while (net->neighbors.getSize(&net->neighbors) > 0) {
        const int32_t id = ((dataxbar_neighbor*)net->neighbors.getAtIndex(&net->neighbors, 0))->id;
        if (gone != nullptr)
            gone->push_back(id);
        if (removeDataXBarNeighborLocked(net, id) != 0)
            std::abort();
    }
    net->routes.reset(&net->routes);
    unlockFromWrite(&net->neighborLock);
    unlockFromWrite(&net->routeLock);
}

} // namespace fuzzxbar
