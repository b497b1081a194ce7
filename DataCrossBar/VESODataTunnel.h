// The data tunnel: the in-process queue through which two threads of the
// cross bar, or a service and the cross bar, hand whole messages to each
// other. Up to two independent first-in-first-out directions, each with its
// own condition/mutex pair; direction 0 carries messages in, to the thread
// that owns the tunnel, direction 1 carries them out. Callers call the
// three operations through the record.
#pragma once

#include "VESOCommunicationPath.h"
#include "VESOThread.h"

#include <cstdint>

constexpr int VESO_TUNNEL_BOTH_DIRECTIONS = 2;

// Blocking kinds of a take from an empty direction.
constexpr int VESO_TUNNEL_NO_WAIT = 0;
constexpr int VESO_TUNNEL_WAIT = 1;      // until a message comes or the tunnel is woken
constexpr int VESO_TUNNEL_WAIT_TIMED = 2; // at most the time-out

// The mark a woken pair keeps for good.
constexpr int VESO_TUNNEL_WOKEN = 3;

constexpr int32_t VESO_TUNNEL_DEFAULT_TIMEOUT = 1000000; // microseconds
// Bytes one direction may hold before further messages are refused: far
// above what a service reading at its normal pace leaves queued. Each
// queued message counts its length plus a fixed charge for its entry, so
// that empty messages cannot pile up without bound either.
constexpr int32_t VESO_TUNNEL_DEFAULT_BYTE_LIMIT = 4 * 1024 * 1024;
constexpr int32_t VESO_TUNNEL_MESSAGE_CHARGE = 16;

struct veso_data_tunnel_initarg {
    int32_t byteCapacity;          // carried for the callers; not used by the tunnel
    int32_t secondByteCapacity;    // the same
    int32_t messageCapacity;       // the same
    int32_t secondMessageCapacity; // the same
    int32_t directionMode;         // 0, 1 or 2 (both)
    int32_t blockingKind;
    int32_t timeout;   // microseconds; below 1: the default
    int32_t byteLimit; // per direction; below 1: the default
};

// A message the tunnel owns: a heap copy of its bytes.
struct QueuedMessage {
    int32_t length;
    char* bytes;
};

// One direction: a ring of queued messages, oldest at head, guarded by pair.
struct veso_tunnel_queue {
    QueuedMessage* ring;
    int32_t slots;
    int32_t head;
    int32_t count;
    int64_t bytes;    // what the queued messages count against the byte limit
    uint32_t refused; // messages turned away by the byte limit
};

struct veso_data_tunnel {
    int32_t directionMode;
    int32_t blockingKind;
    int32_t timeout;
    veso_tunnel_queue queue0;
    mtxcondpair pair0;
    veso_tunnel_queue queue1;
    mtxcondpair pair1;
    // receive puts a message in, send takes one out, wake releases waiters.
    int (*receive)(veso_data_tunnel*, int direction, vesocompathtxrxarg*);
    int (*send)(veso_data_tunnel*, int direction, vesocompathtxrxarg*);
    int (*wake)(veso_data_tunnel*);
    int32_t byteLimit;
    // 1: a refusal by the byte limit is left to the owner to report, who
    // knows whose message it was; the tunnel only counts it.
    uint8_t ownerReportsRefusals;
};

veso_data_tunnel* createCommunicationDataTunnel(veso_data_tunnel_initarg* arg);
int initCommunicationDataTunnel(veso_data_tunnel* tunnel, veso_data_tunnel_initarg* arg);
// Frees the queued messages and the pairs; the record stays the caller's.
int destroyCommunicationDataTunnel(veso_data_tunnel* tunnel);

// Copies the message into the direction's queue: its length, or -1 (errno
// ENOBUFS when the direction holds its byte limit).
int commDataTunnelRecvFunc(veso_data_tunnel* tunnel, int direction, vesocompathtxrxarg* arg);
// Takes the oldest message into arg's buffer (capacity: arg's length on
// entry): its length, also left in arg's length, or -1 and length 0.
int commDataTunnelSendFunc(veso_data_tunnel* tunnel, int direction, vesocompathtxrxarg* arg);
int commDataTunnelWakeFunc(veso_data_tunnel* tunnel);
// Undoes a wake: takes of kind 1 wait for messages again. For an owner that
// starts its threads again after a stop woke the tunnel.
int rearmCommunicationDataTunnel(veso_data_tunnel* tunnel);
