// The growable array varray, the sorted array vsarray, the binary-search
// helpers and the small random and clamping helpers. Elements are stored by
// value back to back; the storage grows by a fixed step and never shrinks.
// Every failure leaves the array as it was.
#include "VESOMisc.h"

#include "CSLog.h"
#include "VESOThread.h"

#include <cstdlib>
#include <cstring>

// Implements two containers that keep elements by value, and the searches beneath them. An init
// function must run first: it zeroes the varray, allocates its storage and fills the slots set
// here, through which add and append reach lock, expand and unlock. A vsarray wraps a varray: it
// searches by its comparator for an index, then hands that index to the inner array, which moves
// the bytes and takes the mutex. On the search side, binarySearch finds an equal element, and
// after a miss blocate works out where the key would go. The random helpers stand apart and share
// only the state of rand.
static void fillVArraySlots(varray* a)
{
    a->add = addToVArray;
    a->set = setToVArray;
    a->del = deleteVArray;
    a->get = getFromVArray;
    a->remove = removeFromVArray;
    a->reset = resetVArray;
    a->expand = expandVArray;
    a->getSize = getVArraySize;
    a->getElementSize = getVArrayElementSize;
    a->getCapacity = getVArrayCapacity;
    a->getAll = getAllFromVArray;
    a->setLock = setVArrayLock;
    a->lock = lockVArray;
    a->unlock = unlockVArray;
}

// The record may hold garbage on entry, since it is zeroed before use. For the same reason a live
// array must be deleted before it is initialised again, or its storage is lost. An element size
// above the int range turns negative in the cast and is refused.
int initVESOArray(varray* a, int initialCapacity, int growStep, unsigned int elementSize)
{
    if (a == nullptr || initialCapacity < 0 || growStep < 0 || (int)elementSize < 0) {
        VESO_LOG(ERROR) << "Invalid or null argument/variable";
        return -1;
    }
    std::memset(a, 0, sizeof(*a));
    // With both values 0 the array starts without storage and grows by one element at a time. A
    // step of 0 with a nonzero capacity is kept, and makes the capacity fixed.
    if (initialCapacity == 0 && growStep == 0) {
        a->growStep = 1;
    } else {
        a->initialCapacity = initialCapacity;
        a->growStep = growStep;
        a->capacity = initialCapacity;
    }
    a->elementSize = (int32_t)elementSize;
    if (a->capacity != 0) {
        a->data = (char*)std::calloc((size_t)a->capacity, elementSize);
        if (a->data == nullptr) {
            VESO_LOG(ERROR) << "Unable to allocate array memory";
            // Keeps capacity and data in agreement: no storage means capacity 0. The slots are
            // still null on this path, so the record must not be used through them.
            a->capacity = 0;
            return -1;
        }
    }
    a->mutex = nullptr;
    fillVArraySlots(a);
    return 0;
}

int deleteVESOArray(varray* a)
{
    return deleteVArray(a);
}

// Without a mutex this reports success, so callers can pair lock and unlock without asking whether
// one is attached.
int lockVArray(varray* a)
{
    if (a == nullptr)
        return -1;
    return a->mutex == nullptr ? 0 : lockVESOMutex(a->mutex);
}

int unlockVArray(varray* a)
{
    if (a == nullptr)
        return -1;
    return a->mutex == nullptr ? 0 : unlockVESOMutex(a->mutex);
}

// The array only borrows the mutex and never destroys it. Null detaches it.
int setVArrayLock(varray* a, pthread_mutex_t* m)
{
    if (a == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    a->mutex = m;
    return 0;
}

// Adds one step of capacity. The block may move, so pointers obtained earlier from get or getAll
// are invalid afterwards. A growth step of 0 fails here, which is how add to a full fixed array is
// refused.
int expandVArray(varray* a)
{
    if (a == nullptr || a->growStep == 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    a->lock(a);
    // With capacity 4, step 2 and 8-byte elements, the block grows from 32 to 48 bytes, and bytes
    // 32 to 47 are zeroed below.
    size_t newCapacity = (size_t)a->capacity + (size_t)a->growStep;
    size_t oldBytes = (size_t)a->capacity * (size_t)a->elementSize;
    size_t newBytes = newCapacity * (size_t)a->elementSize;
    // Never a zero-byte request: realloc may answer it with null.
    char* grown = (char*)std::realloc(a->data, newBytes != 0 ? newBytes : 1);
    // A failed realloc leaves the old block valid, and a->data still points to it, so the contents
    // survive.
    if (grown == nullptr) {
        a->unlock(a);
        VESO_LOG(ERROR) << "Error while realloc on the array";
        return -1;
    }
    std::memset(grown + oldBytes, 0, newBytes - oldBytes);
    a->data = grown;
    a->capacity = (int32_t)newCapacity;
    a->unlock(a);
    return 0;
}

// Inserts before index, where index may equal count and -1 means the end. The element must not
// point into this array, because growing or shifting would change what it points to before it is
// copied.
int addToVArray(varray* a, int index, const void* element)
{
    if (a == nullptr || index < -1) {
        VESO_WARN_INVALID();
        return -1;
    }
    a->lock(a);
    if (index > a->count) {
        a->unlock(a);
        VESO_WARN_INVALID();
        return -1;
    }
    // Growth comes before any element moves, so a failure here leaves the contents untouched. One
    // step is enough, as only one slot is needed.
    if (a->count >= a->capacity && a->expand(a) != 0) {
        a->unlock(a);
        return -1;
    }
    if (a->data == nullptr) {
        a->unlock(a);
        VESO_WARN_INVALID();
        return -1;
    }
    if (index == -1)
        index = a->count;
    size_t size = (size_t)a->elementSize;
    char* slot = a->data + (size_t)index * size;
    if (index < a->count)
        std::memmove(slot + size, slot, (size_t)(a->count - index) * size);
    // A null element reserves the slot without writing it. The slot then keeps its earlier bytes,
    // which are zero only if it was never used.
    if (element != nullptr)
        std::memcpy(slot, element, size);
    a->count++;
    a->unlock(a);
    return 0;
}

// Unlike add, this takes no index and refuses null elements unless n is 0.
int appendToVArray(varray* a, const void* elements, int n)
{
    if (a == nullptr || n < 0 || (n > 0 && elements == nullptr)) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (n == 0)
        return 0;
    a->lock(a);
    // Comparing with the free room avoids overflow in count + n. With capacity 4, count 3, step 2
    // and n 6, the room goes 1, 3, 5, 7, so three expansions run. If a later one fails, the
    // capacity gained stays but count is unchanged.
    while (n > a->capacity - a->count) {
        if (a->expand(a) != 0) {
            a->unlock(a);
            return -1;
        }
    }
    std::memcpy(a->data + (size_t)a->count * (size_t)a->elementSize, elements, (size_t)n * (size_t)a->elementSize);
    a->count += n;
    a->unlock(a);
    return 0;
}

// Overwrites an existing element only. Unlike get and remove, it does not take -1 for the last
// one.
int setToVArray(varray* a, int index, const void* element)
{
    if (a == nullptr || index < 0 || element == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    a->lock(a);
    if (index >= a->count) {
        a->unlock(a);
        return -1;
    }
    std::memcpy(a->data + (size_t)index * a->elementSize, element, (size_t)a->elementSize);
    a->unlock(a);
    return 0;
}

// Takes no lock and forgets the mutex. Slots, element size and growth step stay, so an array with
// a nonzero step can be filled again without a new init.
int deleteVArray(varray* a)
{
    if (a == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    std::free(a->data);
    a->data = nullptr;
    a->capacity = 0;
    a->count = 0;
    a->mutex = nullptr;
    return 0;
}

// The result points into the storage, so it holds only until the array grows or is deleted, and an
// insertion or removal before it puts another element there. Index -1 gives the last element.
void* getFromVArray(varray* a, int index)
{
    if (a == nullptr || index < -1 || a->count == 0 || index >= a->count)
        return nullptr;
    if (index == -1)
        index = a->count - 1;
    return a->data + (size_t)index * a->elementSize;
}

int removeFromVArray(varray* a, int index)
{
    if (a == nullptr || index < -1) {
        VESO_WARN_INVALID();
        return -1;
    }
    a->lock(a);
    if (a->count == 0 || index >= a->count) {
        a->unlock(a);
        return -1;
    }
    // Removing the last element needs no move. With count 5 and index 1, the three elements behind
    // it move down one place.
    if (index != -1 && index < a->count - 1) {
        size_t size = (size_t)a->elementSize;
        char* slot = a->data + (size_t)index * size;
        std::memmove(slot, slot + size, (size_t)(a->count - index - 1) * size);
    }
    a->count--;
    a->unlock(a);
    return 0;
}

// Only the count goes back to 0; capacity and old bytes stay. An array that has no storage yet
// gets -1.
int resetVArray(varray* a)
{
    if (a == nullptr || a->data == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    a->lock(a);
    a->count = 0;
    a->unlock(a);
    return 0;
}

int getVArraySize(varray* a)
{
    return a == nullptr ? -1 : a->count;
}

int getVArrayElementSize(varray* a)
{
    return a == nullptr ? -1 : a->elementSize;
}

int getVArrayCapacity(varray* a)
{
    return a == nullptr ? -1 : a->capacity;
}

void* getAllFromVArray(varray* a)
{
    return a == nullptr ? nullptr : a->data;
}

// ---- sorted array ----

int initVESOSortedArray(vsarray* a, int initialCapacity, int growStep, int elementSize,
                        veso_compare_fn compare)
{
    if (a == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // An empty placeholder (capacity and step 0) needs no comparator until
    // something is added to it.
    if (compare == nullptr && (initialCapacity != 0 || growStep != 0)) {
        VESO_WARN_INVALID();
        return -1;
    }
    // A negative element size becomes a large unsigned value here, and initVESOArray refuses it
    // when it casts it back.
    if (initVESOArray(&a->array, initialCapacity, growStep, (unsigned int)elementSize) != 0)
        return -1;
    a->compare = compare;
    a->add = addToVSortedArray;
    a->set = setToVSortedArray;
    a->locate = locateInVSortedArray;
    a->del = deleteVSortedArray;
    a->reset = resetVSortedArray;
    a->get = getFromVSortedArray;
    a->getAtIndex = getAtIndexVSortedArray;
    a->removeAtIndex = removeFromIndexVSortedArray;
    a->remove = removeFromVSortedArray;
    a->getSize = getVSortedArraySize;
    a->getElementSize = getVSortedArrayElementSize;
    a->getCapacity = getVSortedArrayCapacity;
    a->getAll = getAllFromVSortedArray;
    a->setLock = setVSortedArrayLock;
    a->lock = lockVSortedArray;
    a->unlock = unlockVSortedArray;
    return 0;
}

int deleteVESOSortedArray(vsarray* a)
{
    return deleteVSortedArray(a);
}

// Refuses a duplicate key with -1 and leaves the stored element alone. Only the inner add takes
// the mutex; the search before it runs without.
int addToVSortedArray(vsarray* a, const void* element)
{
    if (a == nullptr || element == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    varray* v = &a->array;
    // The first element goes in without a comparison.
    if (v->count == 0)
        return v->add(v, 0, element);
    int position = 0;
    if (bsearchfind(element, v->data, v->count, v->elementSize, &position, a->compare) == 0)
        return -1;
    return v->add(v, position, element);
}

// Replaces the element that compares equal to the new one, so the order holds without moving
// anything. A missing key is not inserted.
int setToVSortedArray(vsarray* a, const void* element)
{
    if (a == nullptr || element == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    varray* v = &a->array;
    if (v->count == 0)
        return -1;
    int position = 0;
    if (bsearchonly(element, v->data, v->count, v->elementSize, &position, a->compare) != 0)
        return -1;
    return v->set(v, position, element);
}

int locateInVSortedArray(vsarray* a, const void* key, int* position)
{
    if (a == nullptr || key == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    varray* v = &a->array;
    return bsearchlocate(key, v->data, v->count, v->elementSize, position, a->compare);
}

// Clears the whole record, slots and comparator included. Unlike a plain varray, it needs a new
// init before it can be used again.
int deleteVSortedArray(vsarray* a)
{
    if (a == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    std::free(a->array.data);
    std::memset(a, 0, sizeof(*a));
    return 0;
}

int resetVSortedArray(vsarray* a)
{
    if (a == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return resetVArray(&a->array);
}

// The result points at the stored element. Changing the bytes the comparator reads would break the
// order that later searches rely on.
void* getFromVSortedArray(vsarray* a, const void* key)
{
    if (a == nullptr || key == nullptr || a->array.count == 0)
        return nullptr;
    varray* v = &a->array;
    int index = -1;
    if (bsearchonly(key, v->data, v->count, v->elementSize, &index, a->compare) != 0)
        return nullptr;
    return v->data + (size_t)index * v->elementSize;
}

// Index is the rank by key, and -1 gives the element that sorts last.
void* getAtIndexVSortedArray(vsarray* a, int index)
{
    return a == nullptr ? nullptr : getFromVArray(&a->array, index);
}

int removeFromIndexVSortedArray(vsarray* a, int index)
{
    if (a == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return removeFromVArray(&a->array, index);
}

int removeFromVSortedArray(vsarray* a, const void* key)
{
    if (a == nullptr || key == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    varray* v = &a->array;
    if (v->count == 0)
        return -1;
    int index = -1;
    if (bsearchonly(key, v->data, v->count, v->elementSize, &index, a->compare) != 0)
        return -1;
    // Keys are unique, so removing one element removes the key, and closing the gap keeps the
    // order.
    return v->remove(v, index);
}

int getVSortedArraySize(vsarray* a)
{
    return a == nullptr ? -1 : a->array.count;
}

int getVSortedArrayElementSize(vsarray* a)
{
    return a == nullptr ? -1 : a->array.elementSize;
}

int getVSortedArrayCapacity(vsarray* a)
{
    return a == nullptr ? -1 : a->array.capacity;
}

void* getAllFromVSortedArray(vsarray* a)
{
    return a == nullptr ? nullptr : a->array.data;
}

int setVSortedArrayLock(vsarray* a, pthread_mutex_t* m)
{
    // Null is refused, so unlike setVArrayLock this cannot detach a mutex.
    if (a == nullptr || m == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    a->array.mutex = m;
    return 0;
}

int lockVSortedArray(vsarray* a)
{
    return a == nullptr ? -1 : lockVArray(&a->array);
}

int unlockVSortedArray(vsarray* a)
{
    return a == nullptr ? -1 : unlockVArray(&a->array);
}

// ---- binary search ----

static inline const void* elementAt(void* base, int index, int size)
{
    // The product is formed in size_t because it can pass the int range: index 70000 with size
    // 40000 gives 2800000000.
    return (const char*)base + (size_t)index * (size_t)size;
}

// Returns the index at which key keeps the order, behind any equal element. Each round tests the
// middle element and one neighbour, and stops when key falls between them. For 10, 20, 30, 40, 50
// and key 15, middle 2 is too high and so is its neighbour 20, so high becomes 1; at middle 1, 15
// lies between 10 and 20, and the result is 1.
int blocate(const void* key, void* base, int count, int size, veso_compare_fn compare)
{
    if (key == nullptr || base == nullptr || compare == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (count <= 0)
        return 0;
    // Upper bound: the number of elements that sort before or equal to key.
    int low = 0;
    int high = count - 1;
    int middle = count / 2;
    for (;;) {
        if (compare(key, elementAt(base, middle, size)) < 0) {
            if (middle == 0)
                return 0;
            if (compare(key, elementAt(base, middle - 1, size)) > 0)
                return middle;
            high = middle - 1;
        } else {
            if (middle + 1 == count)
                return count;
            if (compare(key, elementAt(base, middle + 1, size)) < 0)
                return middle + 1;
            // The neighbour is already known not to sort after key, so the search can go on from
            // it.
            low = middle + 1;
        }
        int next = low + (high - low + 1) / 2;
        if (next == middle)
            return -1; // the comparator is not a consistent order
        middle = next;
    }
}

// Returns the index of an equal element, or -1.
static int binarySearch(const void* key, void* base, int count, int size, veso_compare_fn compare)
{
    // Searches the half-open range from low up to but excluding high. Unsigned arithmetic keeps
    // low + high from overflowing, since both are at most 2^31 - 1.
    unsigned int low = 0;
    unsigned int high = (unsigned int)count;
    while (low < high) {
        unsigned int middle = (low + high) / 2;
        int c = compare(key, elementAt(base, (int)middle, size));
        if (c < 0)
            high = middle;
        else if (c > 0)
            low = middle + 1;
        else
            return (int)middle;
    }
    return -1;
}

// Returns 0 for a match and -1 for both a miss and bad arguments. On a miss position receives the
// insertion index, so it may be null only if a match or an empty table is certain.
int bsearchfind(const void* key, void* base, int count, int size, int* position, veso_compare_fn compare)
{
    if (key == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // This precedes the check of base, because an empty array may have no storage and still counts
    // as an ordinary miss.
    if (count <= 0) {
        if (position != nullptr)
            *position = 0;
        return -1;
    }
    if (base == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    int index = binarySearch(key, base, count, size, compare);
    if (index >= 0) {
        if (position != nullptr)
            *position = index;
        return 0;
    }
    if (position == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    *position = blocate(key, base, count, size, compare);
    return -1;
}

int bsearchlocate(const void* key, void* base, int count, int size, int* position, veso_compare_fn compare)
{
    if (count <= 0) {
        if (position != nullptr)
            *position = 0;
        return -1;
    }
    int index = -1;
    // Index starts at -1, so position receives -1 if bsearchfind refuses its arguments. Without a
    // position, bsearchonly is used, as it needs nowhere to put an insertion index.
    if (position != nullptr) {
        int rc = bsearchfind(key, base, count, size, &index, compare);
        *position = index;
        return rc == 0 ? index : -1;
    }
    return bsearchonly(key, base, count, size, &index, compare) == 0 ? index : -1;
}

int bsearchonly(const void* key, void* base, int count, int size, int* position, veso_compare_fn compare)
{
    if (key == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (count <= 0) {
        if (position != nullptr)
            *position = -1;
        return -1;
    }
    if (base == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    int index = binarySearch(key, base, count, size, compare);
    // A miss among existing elements leaves position untouched, while an empty table sets it to
    // -1. Callers must go by the return value.
    if (index < 0)
        return -1;
    if (position != nullptr)
        *position = index;
    return 0;
}

// ---- random and clamping helpers ----

float ufunc(float x)
{
    return x >= 0.0f ? x : 0.0f;
}

// rand() yields 0 .. 2^31 - 1 here; read as a fixed-point fraction with 31
// bits, rounded once to float. Scaling by a power of two is exact, so the
// only rounding is the conversion of r itself.
float nextFloat()
{
    return (float)std::rand() * (1.0f / 2147483648.0f);
}

int inprob(float percent)
{
    // The early returns use up no random number. Drawing here as well would shift every later draw
    // in the replayed sequence.
    if (percent <= 0.0f)
        return 0;
    if (percent >= 100.0f)
        return 1;
    float d = nextFloat() * 100.0f;
    // The comparison is strict: at 25 percent a draw of 0.2 gives 20 and succeeds, while 0.25
    // gives exactly 25 and fails.
    return percent > d ? 1 : 0;
}
