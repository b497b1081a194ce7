// The token center's table and its six operations.
//
// Invariants: a token's fields are read and written only under the table's
// lock; its pair's mark changes only with the table's lock and the pair's
// mutex both held, so a waiter that holds just the pair's mutex reads it
// safely. A reply is stored before its token is signalled, and a waiter
// checks the mark before it sleeps, so a reply that comes before the wait
// is not missed. Only a waiting token takes a reply, so the message area
// that getVESOXServiceTokenMessage hands out does not change under its
// reader.
#include "VESOInterServiceTokenCenter.h"

#include "CSLog.h"
#include "VESOTime.h"

#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <sys/time.h>

static_assert(sizeof(sockaddr_in) == VESO_XSERVICE_TOKEN_PEER_SIZE);

namespace {

// Holds the table's lock for one operation.
class TableLock {
public:
    explicit TableLock(xservice_token_center* center) : center_(center) { lockVESOResourceArray(&center_->tokens); }
    ~TableLock() { unlockVESOResourceArray(&center_->tokens); }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;

private:
    xservice_token_center* center_;
};

// The acquired token of id, or null; under the table's lock.
xservice_token* tokenOf(xservice_token_center* center, int id)
{
    if (id < 0)
        return nullptr;
    xservice_token* token = (xservice_token*)getVESOResource(&center->tokens, id);
    return (token != nullptr && token->id == id) ? token : nullptr;
}

// The table's lock held for one operation on the acquired token of id;
// token is null, and the warning written, when id has none.
class HeldToken {
public:
    HeldToken(xservice_token_center* center, int id) : held_(center), token(tokenOf(center, id))
    {
        if (token == nullptr)
            VESO_WARN_INVALID();
    }

private:
    TableLock held_;

public:
    xservice_token* const token;
};

void clearToken(xservice_token* token)
{
    token->id = -1;
    std::memset(token->peer, 0, sizeof(token->peer));
    std::memset(token->message, 0, sizeof(token->message));
    token->length = 0;
    resetXServiceMessageAddress(&token->address);
    token->timeout = -1;
    token->link = -1;
}

// The mark changes with both locks held (the table's is held by the caller).
void markToken(xservice_token* token, int state)
{
    lockVESOCondMutexPair(&token->pair);
    markVESOCondMutexPair(&token->pair, state);
    unlockVESOCondMutexPair(&token->pair);
}

timespec deadlineAfter(int us)
{
    timeval now;
    gettimeofday(&now, nullptr);
    vesoAddMicros(&now, us);
    return timespec{now.tv_sec, (long)now.tv_usec * 1000};
}

bool refusedCenter(xservice_token_center* center)
{
    if (center == nullptr || center->tokens.getSize == nullptr) {
        VESO_WARN_INVALID();
        return true;
    }
    return false;
}

} // namespace

int initVESOXServiceTokenCenter(xservice_token_center* center, int capacity)
{
    if (center == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    std::memset(center, 0, sizeof(*center));
    if (capacity < 0)
        capacity = VESO_XSERVICE_TOKEN_DEFAULT_CAPACITY;
    if (initVESOResourceArray(&center->tokens, capacity, 0, capacity, (int)sizeof(int32_t),
                              (int)sizeof(xservice_token), nullptr) != 0)
        return -1;
    // Recursive: the table's own operations take it again inside ours.
    if (initVESORecursiveMutex(&center->lock) != 0) {
        destroyVESOResourceArray(&center->tokens);
        return -1;
    }
    setVESOResourceArrayLock(&center->tokens, &center->lock);
    center->acquire = acquireVESOXServiceToken;
    center->release = releaseVESOXServiceToken;
    center->getMessage = getVESOXServiceTokenMessage;
    center->setMessage = setVESOXServiceTokenMessage;
    center->signal = signalVESOXServiceToken;
    center->wait = waitVESOXServiceToken;
    return 0;
}

int destroyVESOXServiceTokenCenter(xservice_token_center* center)
{
    if (refusedCenter(center))
        return -1;
    lockVESOResourceArray(&center->tokens);
    // A released token's pair was destroyed with it; only those still
    // acquired have one left.
    const int handedOut = getVESOResourceArraySize(&center->tokens);
    for (int id = 0; id < handedOut; id++) {
        xservice_token* token = tokenOf(center, id);
        if (token != nullptr) {
            clearToken(token);
            destroyVESOCondMutexPair(&token->pair);
        }
    }
    setVESOResourceArrayLock(&center->tokens, nullptr);
    int rc = destroyVESOResourceArray(&center->tokens);
    unlockVESOMutex(&center->lock);
    destroyVESOMutex(&center->lock);
    return rc;
}

int acquireVESOXServiceToken(xservice_token_center* center, int timeout, int32_t link)
{
    if (refusedCenter(center))
        return -1;
    if (link == -1) {
        VESO_WARN_INVALID();
        return -1;
    }
    TableLock held(center);
    const int id = acquireVESOResource(&center->tokens, nullptr);
    if (id < 0)
        return -1;
    xservice_token* token = (xservice_token*)getVESOResource(&center->tokens, id);
    if (token == nullptr || initVESOCondMutexPair(&token->pair) != 0) {
        releaseVESOResource(&center->tokens, id);
        return -1;
    }
    clearToken(token);
    token->id = id;
    token->timeout = timeout > 0 ? timeout : VESO_XSERVICE_TOKEN_DEFAULT_TIMEOUT_US;
    token->link = link;
    markVESOCondMutexPair(&token->pair, VESO_XSERVICE_TOKEN_WAITING);
    return id;
}

int releaseVESOXServiceToken(xservice_token_center* center, int id)
{
    if (refusedCenter(center))
        return -1;
    HeldToken held(center, id);
    xservice_token* token = held.token;
    if (token == nullptr)
        return -1;
    destroyVESOCondMutexPair(&token->pair);
    const int rc = releaseVESOResource(&center->tokens, id);
    // The table zeroes a released element; a free token reads id -1.
    clearToken(token);
    return rc;
}

int setVESOXServiceTokenMessage(xservice_token_center* center, int id, proto_msg_txrxarg* message)
{
    if (refusedCenter(center))
        return -1;
    if (message == nullptr || id < 0 || message->buffer == nullptr || message->length <= 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (message->length > VESO_PROTOCOL_MESSAGE_BUFFER)
        return -1;
    HeldToken held(center, id);
    xservice_token* token = held.token;
    if (token == nullptr)
        return -1;
    if (checkVESOCondMutexPair(&token->pair) != VESO_XSERVICE_TOKEN_WAITING) {
        VESO_LOG(WARNING) << "Reply for token " << id << " refused: the token no longer waits";
        return -1;
    }
    if (message->address.dst_link != token->link) {
        VESO_LOG(WARNING) << "Reply for token " << id << " refused: it came through link " << message->address.dst_link
                          << ", the request went out through " << token->link;
        return -1;
    }
    token->length = message->length;
    if (message->peer != nullptr)
        std::memcpy(token->peer, message->peer, sizeof(token->peer));
    else
        std::memset(token->peer, 0, sizeof(token->peer));
    std::memcpy(token->message, message->buffer, (size_t)message->length);
    token->address = message->address;
    markToken(token, VESO_XSERVICE_TOKEN_ANSWERED);
    return token->length;
}

int getVESOXServiceTokenMessage(xservice_token_center* center, int id, proto_msg_txrxarg* message)
{
    if (refusedCenter(center))
        return -1;
    if (message == nullptr || id < 0 || message->buffer == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    HeldToken held(center, id);
    xservice_token* token = held.token;
    if (token == nullptr)
        return -1;
    if (token->length > message->length)
        return -1;
    message->length = token->length;
    message->address = token->address;
    message->buffer = token->message;
    if (message->peer != nullptr)
        std::memcpy(message->peer, token->peer, sizeof(token->peer));
    return token->length;
}

int signalVESOXServiceToken(xservice_token_center* center, int id)
{
    if (refusedCenter(center))
        return -1;
    HeldToken held(center, id);
    xservice_token* token = held.token;
    if (token == nullptr)
        return -1;
    lockVESOCondMutexPair(&token->pair);
    const int rc = signalVESOCondMutex(&token->pair);
    unlockVESOCondMutexPair(&token->pair);
    return rc;
}

int waitVESOXServiceToken(xservice_token_center* center, int id)
{
    if (refusedCenter(center))
        return -1;
    lockVESOResourceArray(&center->tokens);
    xservice_token* token = tokenOf(center, id);
    if (token == nullptr) {
        unlockVESOResourceArray(&center->tokens);
        VESO_WARN_INVALID();
        return -1;
    }
    timespec deadline = deadlineAfter(token->timeout);
    // Lock order: the table, then the pair; the table is let go for the
    // sleep so that the reply handler can store the reply meanwhile.
    lockVESOCondMutexPair(&token->pair);
    unlockVESOResourceArray(&center->tokens);
    int rc = 0;
    while (checkVESOCondMutexPair(&token->pair) == VESO_XSERVICE_TOKEN_WAITING && rc != ETIMEDOUT) {
        rc = waitVESOCondTill(&token->pair, &deadline);
        if (rc != 0 && rc != ETIMEDOUT)
            break;
    }
    unlockVESOCondMutexPair(&token->pair);

    // A reply stored between the time-out and here still counts; otherwise
    // the token expires and takes no late reply.
    TableLock held(center);
    if (tokenOf(center, id) != token)
        return ETIMEDOUT;
    if (checkVESOCondMutexPair(&token->pair) == VESO_XSERVICE_TOKEN_ANSWERED)
        return 0;
    markToken(token, VESO_XSERVICE_TOKEN_EXPIRED);
    return ETIMEDOUT;
}
