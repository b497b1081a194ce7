// The list: a singly linked list of separately allocated, zero-filled byte
// buffers of any length. New nodes always go to the end; the index of add
// only has to be valid. A failed allocation leaves the list as it was.
#include "VESOMisc.h"

#include "CSLog.h"

#include <cstdlib>

static void fillVListSlots(list* l)
{
    l->populate = populateVList;
    l->add = addToVList;
    l->set = setToVList;
    l->get = getFromVList;
    l->remove = removeFromVList;
    l->del = deleteVList;
    l->getSize = getVListSize;
}

int initVESOList(list* l)
{
    if (l == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    l->count = 0;
    l->head = nullptr;
    fillVListSlots(l);
    return 0;
}

int initVList(list* l)
{
    return initVESOList(l);
}

int deleteVESOList(list* l)
{
    return deleteVList(l);
}

static void freeNodes(vlistnode* node)
{
    while (node != nullptr) {
        vlistnode* next = node->next;
        std::free(node->buffer);
        std::free(node);
        node = next;
    }
}

// A zero-filled node with a zero-filled buffer of length bytes (none for 0).
static vlistnode* newNode(int length)
{
    vlistnode* node = (vlistnode*)std::calloc(1, sizeof(vlistnode));
    if (node != nullptr && length > 0) {
        node->buffer = (char*)std::calloc((size_t)length, 1);
        if (node->buffer == nullptr) {
            std::free(node);
            node = nullptr;
        }
    }
    if (node == nullptr) {
        VESO_LOG(ERROR) << "Error while allocating memory";
        return nullptr;
    }
    node->length = length;
    return node;
}

static void appendNode(list* l, vlistnode* node)
{
    vlistnode** tail = &l->head;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = node;
    l->count++;
}

int populateVList(list* l, int n)
{
    if (l == nullptr || n < 1) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (l->count != 0)
        return -1;
    for (int i = 0; i < n; i++) {
        vlistnode* node = newNode(0);
        if (node == nullptr) {
            freeNodes(l->head);
            l->head = nullptr;
            l->count = 0;
            return -1;
        }
        appendNode(l, node);
    }
    return 0;
}

void* addToVList(list* l, int index, int length)
{
    if (l == nullptr || length < 0 || index > l->count)
        return nullptr;
    vlistnode* node = newNode(length);
    if (node == nullptr)
        return nullptr;
    appendNode(l, node);
    return node->buffer;
}

// Unlinks and frees node index (index -1: the last); the caller has checked
// that the node exists.
static void unlinkNode(list* l, int index)
{
    if (index == -1)
        index = l->count - 1;
    vlistnode** link = &l->head;
    for (int i = 0; i < index; i++)
        link = &(*link)->next;
    vlistnode* node = *link;
    *link = node->next;
    node->next = nullptr;
    freeNodes(node);
    l->count--;
}

void* setToVList(list* l, int index, int length)
{
    if (l == nullptr || l->head == nullptr || index < -1 || index >= l->count || length < 0)
        return nullptr;
    // The new node is made before the old one goes, so that a failed
    // allocation leaves the list unchanged.
    vlistnode* node = newNode(length);
    if (node == nullptr)
        return nullptr;
    unlinkNode(l, index);
    appendNode(l, node);
    return node->buffer;
}

void* getFromVList(list* l, int index, int* length)
{
    if (l == nullptr || index >= l->count)
        return nullptr;
    vlistnode* node = l->head;
    for (int i = 0; i < index && node != nullptr; i++)
        node = node->next;
    if (node == nullptr)
        return nullptr;
    if (length != nullptr)
        *length = node->length;
    return node->buffer;
}

int removeFromVList(list* l, int index)
{
    if (l == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (l->head == nullptr || index < -1 || index >= l->count)
        return -1;
    unlinkNode(l, index);
    return 0;
}

int deleteVList(list* l)
{
    if (l == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    freeNodes(l->head);
    l->head = nullptr;
    l->count = 0;
    return 0;
}

int getVListSize(list* l)
{
    if (l == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return l->count;
}
