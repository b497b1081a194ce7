// The inter-service token center: a request sent to a peer server matched
// with its reply. The requester acquires a token for the link it sends on
// and puts the token's id into the request as src_token; the peer's reply
// brings it back as dst_token, the reply handler stores the reply in the
// token and signals it, and the requester waits on it for a bounded time,
// collects the reply and releases the token.
//
// A token takes one reply, and only one that arrived through the link the
// request went out on while the token still waits: a reply for another
// link, for a free token, for one already answered or for one whose wait
// has timed out is refused. A reply stored before the requester waits ends
// that wait at once.
#pragma once

#include "VESOInterServiceProtocol.h"
#include "VESOMisc.h"
#include "VESOThread.h"

#include <cstdint>

constexpr int VESO_XSERVICE_TOKEN_DEFAULT_CAPACITY = 8;
constexpr int VESO_XSERVICE_TOKEN_DEFAULT_TIMEOUT_US = 6000000;
constexpr int VESO_XSERVICE_TOKEN_PEER_SIZE = 16; // a copy of the sender's sockaddr_in

// What a token's condition pair mark records.
constexpr int VESO_XSERVICE_TOKEN_WAITING = 0;  // acquired, no reply yet
constexpr int VESO_XSERVICE_TOKEN_ANSWERED = 1; // a reply is stored
constexpr int VESO_XSERVICE_TOKEN_EXPIRED = 2;  // a wait timed out before a reply

struct xservice_token {
    int32_t id; // -1 while free
    uint8_t peer[VESO_XSERVICE_TOKEN_PEER_SIZE];
    char message[VESO_PROTOCOL_MESSAGE_BUFFER];
    int32_t length;
    interservice_msgaddr address; // the stored reply's; unset while none
    mtxcondpair pair;             // mark: one of the states above
    int32_t timeout;              // microseconds; -1 while free
    int32_t link;                 // the link the request went out on
};

struct xservice_token_center;
typedef int (*xservice_token_acquire_fn)(xservice_token_center*, int timeout, int32_t link);
typedef int (*xservice_token_id_fn)(xservice_token_center*, int id);
typedef int (*xservice_token_message_fn)(xservice_token_center*, int id, proto_msg_txrxarg*);

// Lock order: the table's lock, then a token's pair mutex. Every operation
// takes the table's lock; a wait keeps only the pair mutex while it sleeps.
struct xservice_token_center {
    vesorcarray tokens;
    xservice_token_acquire_fn acquire;
    xservice_token_id_fn release;
    xservice_token_message_fn getMessage;
    xservice_token_message_fn setMessage;
    xservice_token_id_fn signal;
    xservice_token_id_fn wait;
    pthread_mutex_t lock; // guards the table and every token's fields
};

// capacity: negative for 8.
int initVESOXServiceTokenCenter(xservice_token_center* center, int capacity);
int destroyVESOXServiceTokenCenter(xservice_token_center* center);
// A token for a request sent on link (a handle, not -1); timeout 0 or less:
// 6 s. The id, or -1.
int acquireVESOXServiceToken(xservice_token_center* center, int timeout, int32_t link);
int releaseVESOXServiceToken(xservice_token_center* center, int id);
// The argument's length is its capacity; on success its buffer points at
// the token's message area, valid until the token is released.
int getVESOXServiceTokenMessage(xservice_token_center* center, int id, proto_msg_txrxarg* message);
// Stores a reply whose address.dst_link is the token's link; the length.
int setVESOXServiceTokenMessage(xservice_token_center* center, int id, proto_msg_txrxarg* message);
int signalVESOXServiceToken(xservice_token_center* center, int id);
// 0 when a reply is (or becomes) stored, ETIMEDOUT when the token's
// time-out passed first, -1 for a bad argument.
int waitVESOXServiceToken(xservice_token_center* center, int id);
