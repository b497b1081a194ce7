// The vqueue: a first-in first-out queue of variable-length items copied
// back to back into one linear byte buffer, oldest first, with one header
// per item in a varray. A dequeue moves the remaining bytes to the front, so
// the queue suits small queues that are drained completely. The buffer
// always keeps one byte free, and it shrinks by halves down to its initial
// size once the items fit into half of it.
#include "VESOMisc.h"

#include "CSLog.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

int initVESOQueue(vqueue* q, int initialBytes, int growBytes, int initialItems, int itemGrow, int headerSize)
{
    if (q == nullptr || initialBytes < 0 || growBytes < 0 || initialItems < 0 || itemGrow < 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    std::memset(q, 0, sizeof(*q));
    q->initialBytes = initialBytes;
    q->growBytes = growBytes;
    q->headerSize = headerSize < 4 ? 4 : headerSize;
    if (initVESOArray(&q->headers, initialItems, itemGrow, (unsigned int)q->headerSize) != 0)
        return -1;
    if (initialBytes != 0) {
        q->buffer = (char*)std::calloc((size_t)initialBytes, 1);
        if (q->buffer == nullptr) {
            VESO_LOG(ERROR) << "Error while allocating memory";
            deleteVArray(&q->headers);
            return -1;
        }
        q->capacity = initialBytes;
    }
    q->enque = enqueVQueue;
    q->deque = dequeVQueue;
    q->del = deleteVQueue;
    q->expand = expandVQueue;
    q->reset = resetVQueue;
    q->getSize = getVQueueSize;
    q->getTotalSize = getVQueueTotalSize;
    q->getCapacity = getVQueueCapacity;
    return 0;
}

int deleteVESOQueue(vqueue* q)
{
    return deleteVQueue(q);
}

int expandVQueue(vqueue* q)
{
    if (q == nullptr || q->growBytes == 0 || (int64_t)q->capacity + q->growBytes > INT32_MAX) {
        VESO_WARN_INVALID();
        return -1;
    }
    int32_t grown = q->capacity + q->growBytes;
    char* buffer = (char*)std::realloc(q->buffer, (size_t)grown);
    if (buffer == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    std::memset(buffer + q->capacity, 0, (size_t)q->growBytes);
    q->buffer = buffer;
    q->capacity = grown;
    return 0;
}

int enqueVQueue(vqueue* q, const void* item, int length)
{
    if (q == nullptr || item == nullptr || length < 1) {
        VESO_WARN_INVALID();
        return -1;
    }
    while ((int64_t)q->usedBytes + length >= q->capacity) {
        if (q->expand(q) != 0)
            return -1;
    }
    if (q->headers.add(&q->headers, -1, nullptr) != 0)
        return -1;
    // The header slot may hold bytes of an earlier item: write it whole.
    char* header = (char*)q->headers.get(&q->headers, -1);
    std::memset(header, 0, (size_t)q->headerSize);
    std::memcpy(header, &length, sizeof(int32_t));
    std::memcpy(q->buffer + q->usedBytes, item, (size_t)length);
    q->usedBytes += length;
    q->itemCount++;
    return 0;
}

int dequeVQueue(vqueue* q, void* out, int* length)
{
    if (q == nullptr || out == nullptr || length == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    const char* header = (const char*)q->headers.get(&q->headers, 0);
    if (q->itemCount == 0 || header == nullptr)
        return -1;
    int32_t itemLength;
    std::memcpy(&itemLength, header, sizeof(int32_t));
    if (itemLength > *length) {
        VESO_WARN_INVALID();
        return -1;
    }
    std::memcpy(out, q->buffer, (size_t)itemLength);
    *length = itemLength;
    std::memmove(q->buffer, q->buffer + itemLength, (size_t)(q->usedBytes - itemLength));
    q->usedBytes -= itemLength;
    q->itemCount--;
    q->headers.remove(&q->headers, 0);

    int32_t half = q->capacity / 2;
    if (q->usedBytes < half && half >= q->initialBytes) {
        char* buffer = (char*)std::realloc(q->buffer, (size_t)half);
        if (buffer == nullptr) {
            VESO_WARN_INVALID(); // the larger buffer still serves
        } else {
            q->buffer = buffer;
            q->capacity = half;
        }
    }
    return 0;
}

int deleteVQueue(vqueue* q)
{
    if (q == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    std::free(q->buffer);
    q->buffer = nullptr;
    deleteVArray(&q->headers);
    q->capacity = 0;
    q->itemCount = 0;
    q->usedBytes = 0;
    return 0;
}

int resetVQueue(vqueue* q)
{
    if (q == nullptr || q->buffer == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    q->itemCount = 0;
    q->usedBytes = 0;
    // Not the array's reset: a header array that has no storage yet refuses it.
    q->headers.count = 0;
    return 0;
}

int getVQueueSize(vqueue* q)
{
    if (q == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return q->itemCount;
}

int getVQueueTotalSize(vqueue* q)
{
    if (q == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return q->usedBytes;
}

int getVQueueCapacity(vqueue* q)
{
    if (q == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return q->capacity;
}
