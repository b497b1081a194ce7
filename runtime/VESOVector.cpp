// The vvector and the vsortedvector: variable-length items in one byte
// buffer, each described by a header (length, offset, and for the sorted
// vector the caller's key) in a varray in index order. A second table keeps
// {length, offset} of every item ordered by offset; compaction walks it to
// close the holes that removals leave. Item bytes move only in compaction,
// which runs when an add would not fit behind the append offset.
#include "VESOMisc.h"

#include "CSLog.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// Copies the length and offset out because headers lie headerSize bytes apart in a byte array:
// with a size such as 13 they are not aligned for a direct read through a struct pointer.
static vvectorheader readHeader(const void* header)
{
    vvectorheader h;
    std::memcpy(&h, header, sizeof(h));
    return h;
}

// Offsets are never negative, so the difference cannot overflow. Live items are at least one byte
// long and do not overlap, so two of them never compare equal and an offset identifies one entry.
int sortVVectorElementHeader(const void* a, const void* b)
{
    return readHeader(a).offset - readHeader(b).offset;
}

static void fillVVectorSlots(vvector* v)
{
    v->add = addToVVector;
    v->expand = expandVVector;
    v->get = getFromVVector;
    v->set = setToVVector;
    v->remove = removeFromVVector;
    v->getSize = getVVectorSize;
    v->getCapacity = getVVectorCapacity;
    v->destroy = destroyVVector;
    v->defrag = defragVVector;
}

// The growth step is half the initial size: 100 bytes give steps of 50. Sizes 0 and 1 give a step
// of 0, which expandVVector refuses, so the capacity then stays as it is. The slots are filled
// last, so a failure after the memset leaves them null.
int initVESOVector(vvector* v, int initialBytes, int initialItems, int headerSize)
{
    if (v == nullptr || initialBytes < 0 || initialItems < 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    std::memset(v, 0, sizeof(*v));
    v->initialBytes = initialBytes;
    v->growBytes = initialBytes / 2;
    // Each header needs room for at least the length and the offset; a sorted vector's key takes
    // the bytes behind them.
    v->headerSize = headerSize < 8 ? 8 : headerSize;
    // One initial item gives a fixed single header; none, a step of one.
    int itemStep = initialItems / 2;
    if (initVESOArray(&v->headers, initialItems, itemStep, (unsigned int)v->headerSize) != 0)
        return -1;
    if (initVESOSortedArray(&v->offsets, initialItems, itemStep, (int)sizeof(vvectorheader),
                            sortVVectorElementHeader) != 0) {
        deleteVArray(&v->headers);
        return -1;
    }
    if (initialBytes != 0) {
        v->buffer = (char*)std::calloc((size_t)initialBytes, 1);
        if (v->buffer == nullptr) {
            VESO_LOG(ERROR) << "Error while allocating memory";
            deleteVArray(&v->headers);
            deleteVSortedArray(&v->offsets);
            return -1;
        }
        v->capacity = initialBytes;
    }
    fillVVectorSlots(v);
    return 0;
}

int destroyVESOVector(vvector* v)
{
    return destroyVVector(v);
}

// Packs the items in offset order. With lengths 10, 20 and 30 at offsets 0, 10 and 30, removing
// the second leaves a hole at 10; the third moves from 30 to 10 and the append offset becomes 40.
// Pointers handed out by getFromVVector may then point at other bytes.
int defragVVector(vvector* v)
{
    if (v == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (v->count == 0) {
        v->appendOffset = 0;
        return 0;
    }
    int32_t position = 0;
    int entries = v->offsets.getSize(&v->offsets);
    for (int i = 0; i < entries; i++) {
        char* entry = (char*)v->offsets.getAtIndex(&v->offsets, i);
        if (entry == nullptr) {
            VESO_WARN_INVALID();
            return -1;
        }
        vvectorheader moved = readHeader(entry);
        if (moved.offset != position) {
            // Entries go up by offset and position never passes an offset,
            // so a move down never overwrites bytes still to be moved.
            std::memmove(v->buffer + position, v->buffer + moved.offset, (size_t)moved.length);
            // The headers are in index order, not offset order, hence the linear search. Items
            // already moved lie below position, so none of them can match the old offset. Only the
            // offset field is patched, which keeps a sorted vector's key.
            for (int k = 0; k < v->headers.count; k++) {
                char* header = (char*)v->headers.get(&v->headers, k);
                vvectorheader h = readHeader(header);
                if (h.offset == moved.offset && h.length == moved.length) {
                    std::memcpy(header + offsetof(vvectorheader, offset), &position, sizeof(int32_t));
                    break;
                }
            }
            // Patching in place keeps this table sorted: the new offset is above those of the
            // entries before it and below those after it.
            std::memcpy(entry + offsetof(vvectorheader, offset), &position, sizeof(int32_t));
        }
        position += moved.length;
    }
    v->appendOffset = position;
    return 0;
}

// Adds one fixed step to the capacity. It compacts first, so on success appendOffset equals
// usedBytes and all the free space is in one piece at the end.
int expandVVector(vvector* v)
{
    if (v == nullptr || v->growBytes == 0 || (int64_t)v->capacity + v->growBytes > INT32_MAX) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (v->defrag(v) != 0)
        return -1;
    int32_t grown = v->capacity + v->growBytes;
    // The result goes into a local first, so a failed realloc leaves the old buffer and its items
    // in place. A successful one may move the buffer, and the added bytes are not zeroed.
    char* buffer = (char*)std::realloc(v->buffer, (size_t)grown);
    if (buffer == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    v->buffer = buffer;
    v->capacity = grown;
    return 0;
}

// Inserts before index, or appends for -1 and for index == count. The item's bytes go to the
// append offset whatever the index; only the header takes the index position. A null data gives a
// zeroed item. data must not point into this vector's own buffer, which compaction or growth may
// move before the copy.
int addToVVector(vvector* v, int index, const void* data, int length)
{
    if (v == nullptr || length < 1 || index < -1) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (index > v->count)
        return -1;
    // Compaction is tried before growth. With capacity 100, 60 bytes used and append offset 90, an
    // item of 20 does not fit at 90, but after compaction it goes to 60 without growing.
    if ((int64_t)length + v->appendOffset >= v->capacity && v->defrag(v) != 0)
        return -1;
    // usedBytes can stand for the append offset here: either the item fitted already, or the
    // compaction above made the two equal. The >= keeps at least one byte free, so 100 bytes in an
    // empty buffer of 100 still cause a growth.
    while ((int64_t)length + v->usedBytes >= v->capacity) {
        if (v->expand(v) != 0)
            return -1;
    }
    if (v->buffer == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    int position = index == -1 ? v->count : index;
    vvectorheader entry = {length, v->appendOffset};
    if (v->headers.add(&v->headers, position, nullptr) != 0)
        return -1;
    char* header = (char*)v->headers.get(&v->headers, position);
    // Clears the whole header, so the bytes behind length and offset are zero until
    // addToVSortedVector writes the key there.
    std::memset(header, 0, (size_t)v->headerSize);
    std::memcpy(header, &entry, sizeof(entry));
    if (v->offsets.add(&v->offsets, &entry) != 0) {
        // Takes the new header back so that both tables keep describing the same items. The
        // counters change only after both adds have succeeded.
        v->headers.remove(&v->headers, position);
        return -1;
    }
    if (data != nullptr)
        std::memcpy(v->buffer + entry.offset, data, (size_t)length);
    else
        std::memset(v->buffer + entry.offset, 0, (size_t)length);
    v->usedBytes += length;
    v->appendOffset += length;
    v->count++;
    return 0;
}

// The header of item index (-1: the last), or null.
static char* itemHeader(vvector* v, int index)
{
    if (v->count == 0 || index < -1 || index >= v->count)
        return nullptr;
    return (char*)v->headers.get(&v->headers, index);
}

// Returns a pointer into the buffer, not a copy; it holds only until an add compacts or grows, or
// the item is removed. Index -1 gives the last item. A bad index sets *length to 0 without
// logging.
void* getFromVVector(vvector* v, int index, int* length)
{
    if (v == nullptr || length == nullptr)
        return nullptr;
    char* header = itemHeader(v, index);
    if (header == nullptr) {
        *length = 0;
        return nullptr;
    }
    vvectorheader h = readHeader(header);
    *length = h.length;
    return v->buffer + h.offset;
}

// Overwrites an item in place, so it can't get longer. The stored length stays: 4 bytes set into
// an item of 10 leave 6 zero bytes, and a get still reports 10. Unlike get and remove, it refuses
// index -1.
int setToVVector(vvector* v, int index, const void* data, int length)
{
    if (v == nullptr || data == nullptr || length < 1) {
        VESO_WARN_INVALID();
        return -1;
    }
    char* header = index < 0 ? nullptr : itemHeader(v, index);
    if (header == nullptr)
        return -1;
    vvectorheader h = readHeader(header);
    if (length > h.length)
        return -1;
    // The old bytes are cleared before the copy, so data must not point at the item itself.
    std::memset(v->buffer + h.offset, 0, (size_t)h.length);
    std::memcpy(v->buffer + h.offset, data, (size_t)length);
    return 0;
}

// Leaves a hole: usedBytes drops but appendOffset stays, even for the last item, until the next
// compaction. Index -1 removes the last item.
int removeFromVVector(vvector* v, int index)
{
    if (v == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    char* header = itemHeader(v, index);
    if (header == nullptr)
        return -1;
    // A copy is needed because removing the header invalidates the pointer, while the offset is
    // still wanted as the key into the offset table.
    vvectorheader h = readHeader(header);
    std::memset(v->buffer + h.offset, 0, (size_t)h.length);
    v->headers.remove(&v->headers, index);
    v->offsets.remove(&v->offsets, &h);
    v->count--;
    v->usedBytes -= h.length;
    return 0;
}

int getVVectorSize(vvector* v)
{
    if (v == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return v->count;
}

// The capacity is in bytes of item data, not in items.
int getVVectorCapacity(vvector* v)
{
    if (v == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return v->capacity;
}

int destroyVVector(vvector* v)
{
    if (v == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    std::free(v->buffer);
    v->buffer = nullptr;
    deleteVArray(&v->headers);
    deleteVSortedArray(&v->offsets);
    v->capacity = 0;
    v->count = 0;
    v->usedBytes = 0;
    v->appendOffset = 0;
    return 0;
}

// ---- sorted vector ----

static void setVSortedVectorSlots(vsortedvector* v, bool on)
{
    v->locate = on ? locateInVSortedVector : nullptr;
    v->add = on ? addToVSortedVector : nullptr;
    v->getAtIndex = on ? getFromVSortedVectorAtIndex : nullptr;
    v->get = on ? getFromVSortedVector : nullptr;
    v->setAtIndex = on ? setToVSortedVectorAtIndex : nullptr;
    v->set = on ? setToVSortedVector : nullptr;
    v->removeAtIndex = on ? removeFromVSortedVectorAtIndex : nullptr;
    v->remove = on ? removeFromVSortedVector : nullptr;
    v->getSize = on ? getVSortedVectorSize : nullptr;
    v->getCapacity = on ? getVSortedVectorCapacity : nullptr;
    v->destroy = on ? destroyVSortedVector : nullptr;
}

// A null comparator is accepted here and refused with a warning by the calls that search by key.
int initVESOSortedVector(vsortedvector* v, int initialBytes, int initialItems, int headerSize,
                         veso_compare_fn compare)
{
    if (v == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (initVESOVector(&v->vector, initialBytes, initialItems, headerSize) != 0)
        return -1;
    v->compare = compare;
    setVSortedVectorSlots(v, true);
    return 0;
}

int destroyVESOSortedVector(vsortedvector* v)
{
    return destroyVSortedVector(v);
}

// Index of the item whose key equals key, or -1; the vector and key are
// checked by the caller. Logs only a missing comparator.
static int keyIndex(vsortedvector* v, const void* key, int* position)
{
    if (v->compare == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    varray* h = &v->vector.headers;
    // The comparator gets the caller's key first and a stored header second. Since add passes a
    // whole header as key, lookups must pass a key with the same layout. On a miss, position
    // receives the index where the key belongs.
    return bsearchlocate(key, h->data, h->count, h->elementSize, position, v->compare);
}

int locateInVSortedVector(vsortedvector* v, const void* key, int* position)
{
    if (v == nullptr || key == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return keyIndex(v, key, position);
}

// keyHeader must be headerSize bytes long, at least 8, with the key behind the length and offset;
// those two are filled in for the caller. A key already present gives -1 without a log.
int addToVSortedVector(vsortedvector* v, void* keyHeader, const void* data, int length)
{
    if (v == nullptr || keyHeader == nullptr || length < 1 || v->compare == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    int position = 0;
    if (keyIndex(v, keyHeader, &position) >= 0)
        return -1;
    vvector* vec = &v->vector;
    if (vec->add(vec, position, data, length) != 0)
        return -1;
    // The stored header becomes the caller's, with the length and offset
    // that the add chose.
    char* stored = (char*)vec->headers.get(&vec->headers, position);
    // The order matters: the chosen length and offset go into the caller's header first, then the
    // whole header is stored. The other way round, the caller's values would replace the real
    // ones. The caller's copy of the offset goes stale when compaction moves the item.
    std::memcpy(keyHeader, stored, sizeof(vvectorheader));
    std::memcpy(stored, keyHeader, (size_t)vec->headerSize);
    return 0;
}

// Indexes follow key order, so 0 is the item that sorts first and -1 the one that sorts last.
void* getFromVSortedVectorAtIndex(vsortedvector* v, int index, int* length)
{
    return v == nullptr ? nullptr : getFromVVector(&v->vector, index, length);
}

void* getFromVSortedVector(vsortedvector* v, const void* key, int* length)
{
    if (v == nullptr || key == nullptr || length == nullptr)
        return nullptr;
    int index = keyIndex(v, key, nullptr);
    if (index < 0) {
        *length = 0;
        return nullptr;
    }
    return getFromVVector(&v->vector, index, length);
}

int setToVSortedVectorAtIndex(vsortedvector* v, int index, const void* data, int length)
{
    if (v == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return setToVVector(&v->vector, index, data, length);
}

// Only the item's bytes change; the key in the header stays, so the order that the search relies
// on is kept.
int setToVSortedVector(vsortedvector* v, const void* key, const void* data, int length)
{
    if (v == nullptr || key == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    int index = keyIndex(v, key, nullptr);
    return index < 0 ? -1 : setToVVector(&v->vector, index, data, length);
}

int removeFromVSortedVectorAtIndex(vsortedvector* v, int index)
{
    if (v == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return removeFromVVector(&v->vector, index);
}

// The headers behind the removed one keep their relative order, so no new sort is needed.
int removeFromVSortedVector(vsortedvector* v, const void* key)
{
    if (v == nullptr || key == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    int index = keyIndex(v, key, nullptr);
    return index < 0 ? -1 : removeFromVVector(&v->vector, index);
}

int getVSortedVectorSize(vsortedvector* v)
{
    if (v == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return v->vector.count;
}

int getVSortedVectorCapacity(vsortedvector* v)
{
    if (v == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return v->vector.capacity;
}

// The slots become null, so the vector can't be called through them until it is initialised again.
int destroyVSortedVector(vsortedvector* v)
{
    if (v == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    int rc = destroyVVector(&v->vector);
    setVSortedVectorSlots(v, false);
    return rc;
}
