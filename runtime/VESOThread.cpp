// Threads, locks and waits of the runtime library. Every thread of the
// server starts in createVESOThread; none is ever cancelled: its owner
// clears a running flag, wakes it and joins it.
#include "VESOThread.h"

#include "VESOTime.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

namespace {

// What a named thread starts with: its body, its argument and its name,
// handed over by the creator and freed by the thread before the body runs.
struct named_start {
    void* (*fn)(void*);
    void* arg;
    char name[VESO_THREAD_NAME_MAX + 1];
};

// The thread names itself, so the name never lands on another thread
// that took the id of one that had already ended.
void* runNamedThread(void* argument)
{
    named_start* start = (named_start*)argument;
    void* (*fn)(void*) = start->fn;
    void* arg = start->arg;
    pthread_setname_np(pthread_self(), start->name);
    delete start;
    return fn(arg);
}

int createThread(pthread_t* id, const pthread_attr_t* attr, void* (*fn)(void*), void* arg, const char* name)
{
    void* (*body)(void*) = fn;
    void* bodyArg = arg;
    named_start* start = nullptr;
    if (name != nullptr) {
        start = new (std::nothrow) named_start{fn, arg, {}};
        if (start == nullptr)
            return ENOMEM;
        std::strncpy(start->name, name, VESO_THREAD_NAME_MAX);
        body = runNamedThread;
        bodyArg = start;
    }
    pthread_t tid;
    int rc = pthread_create(&tid, attr, body, bodyArg);
    if (rc != 0)
        delete start;
    else if (id != nullptr)
        *id = tid;
    return rc;
}

} // namespace

int createVESOThread(pthread_t* id, void* (*fn)(void*), void* arg, const char* name)
{
    if (fn == nullptr)
        return -1;
    return createThread(id, nullptr, fn, arg, name);
}

int createVESOThreadWithStack(pthread_t* id, void* (*fn)(void*), void* arg, size_t stackBytes, const char* name)
{
    if (fn == nullptr)
        return -1;
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc != 0)
        return rc;
    const size_t least = (size_t)PTHREAD_STACK_MIN;
    rc = pthread_attr_setstacksize(&attr, stackBytes < least ? least : stackBytes);
    if (rc == 0)
        rc = createThread(id, &attr, fn, arg, name);
    pthread_attr_destroy(&attr);
    return rc;
}

void exitVESOThread(void* result)
{
    pthread_exit(result);
}

pthread_t getVESOThread()
{
    return pthread_self();
}

pthread_t getVESOThreadID()
{
    return pthread_self();
}

int joinVESOThread(pthread_t id, void** result)
{
    if (id == 0)
        return 0;
    // A thread cannot wait for itself; it is detached so that it frees its
    // resources when it ends.
    if (pthread_equal(id, pthread_self()))
        return pthread_detach(id);
    return pthread_join(id, result);
}

int detachVESOThread(pthread_t id, void**)
{
    if (id == 0)
        return 0;
    return pthread_detach(id);
}

int destroyVESOThread(pthread_t, void*)
{
    return 0;
}

int setVESOThreadHighPrioritySchedule()
{
    struct sched_param param = {};
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    if (param.sched_priority < 0)
        return -1;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0 ? 0 : -1;
}

int initVESOMutex(pthread_mutex_t* m)
{
    return m == nullptr ? -1 : pthread_mutex_init(m, nullptr);
}

int initVESORecursiveMutex(pthread_mutex_t* m)
{
    if (m == nullptr)
        return -1;
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0)
        return -1;
    if (pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) != 0) {
        pthread_mutexattr_destroy(&attr);
        return -1;
    }
    int rc = pthread_mutex_init(m, &attr);
    pthread_mutexattr_destroy(&attr);
    return rc;
}

int destroyVESOMutex(pthread_mutex_t* m)
{
    return m == nullptr ? -1 : pthread_mutex_destroy(m);
}

int lockVESOMutex(pthread_mutex_t* m)
{
    return m == nullptr ? -1 : pthread_mutex_lock(m);
}

int unlockVESOMutex(pthread_mutex_t* m)
{
    return m == nullptr ? -1 : pthread_mutex_unlock(m);
}

int initVESOCond(pthread_cond_t* c)
{
    if (c == nullptr)
        return -1;
    return pthread_cond_init(c, nullptr) == 0 ? 0 : -1;
}

int destroyVESOCond(pthread_cond_t* c)
{
    return c == nullptr ? -1 : pthread_cond_destroy(c);
}

int broadcastVESOCond(pthread_cond_t* c)
{
    return c == nullptr ? -1 : pthread_cond_broadcast(c);
}

int initDataLock(pthread_rwlock_t* l)
{
    return l == nullptr ? -1 : pthread_rwlock_init(l, nullptr);
}

int destroyDataLock(pthread_rwlock_t* l)
{
    return l == nullptr ? -1 : pthread_rwlock_destroy(l);
}

int lockForWrite(pthread_rwlock_t* l)
{
    return l == nullptr ? -1 : pthread_rwlock_wrlock(l);
}

int unlockFromWrite(pthread_rwlock_t* l)
{
    return l == nullptr ? -1 : pthread_rwlock_unlock(l);
}

int lockForRead(pthread_rwlock_t* l)
{
    return l == nullptr ? -1 : pthread_rwlock_rdlock(l);
}

int unlockFromRead(pthread_rwlock_t* l)
{
    return l == nullptr ? -1 : pthread_rwlock_unlock(l);
}

// ---- the shared lock ----
//
// Only the holding writer ever sets `writer` to itself, so a thread that
// reads its own id there holds the lock, and one that reads another's (or
// 0) does not and cannot come to.

static std::atomic_ref<pthread_t> writerOf(veso_shared_lock* l)
{
    return std::atomic_ref<pthread_t>(l->writer);
}

static bool heldByCaller(veso_shared_lock* l)
{
    return pthread_equal(writerOf(l).load(std::memory_order_relaxed), pthread_self()) != 0;
}

int initVESOSharedLock(veso_shared_lock* l)
{
    if (l == nullptr)
        return -1;
    pthread_rwlockattr_t attr;
    if (pthread_rwlockattr_init(&attr) != 0)
        return -1;
    int rc = pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_READER_NP);
    if (rc == 0)
        rc = pthread_rwlock_init(&l->rw, &attr);
    pthread_rwlockattr_destroy(&attr);
    l->writer = 0;
    l->depth = 0;
    return rc;
}

int destroyVESOSharedLock(veso_shared_lock* l)
{
    return l == nullptr ? -1 : pthread_rwlock_destroy(&l->rw);
}

int lockVESOSharedLock(veso_shared_lock* l)
{
    if (l == nullptr)
        return -1;
    if (heldByCaller(l)) {
        l->depth++;
        return 0;
    }
    const int rc = pthread_rwlock_wrlock(&l->rw);
    if (rc != 0)
        return rc;
    writerOf(l).store(pthread_self(), std::memory_order_relaxed);
    l->depth = 1;
    return 0;
}

int unlockVESOSharedLock(veso_shared_lock* l)
{
    if (l == nullptr)
        return -1;
    if (!heldByCaller(l))
        return pthread_rwlock_unlock(&l->rw);
    if (--l->depth > 0)
        return 0;
    writerOf(l).store(0, std::memory_order_relaxed);
    return pthread_rwlock_unlock(&l->rw);
}

int shareVESOSharedLock(veso_shared_lock* l)
{
    if (l == nullptr)
        return -1;
    if (heldByCaller(l)) {
        l->depth++;
        return 0;
    }
    return pthread_rwlock_rdlock(&l->rw);
}

int unshareVESOSharedLock(veso_shared_lock* l)
{
    return unlockVESOSharedLock(l);
}

int initVESOCondMutexPair(mtxcondpair* p)
{
    if (p == nullptr)
        return -1;
    p->mark = -1;
    p->stamp = -1;
    if (pthread_mutex_init(&p->mutex, nullptr) != 0)
        return -1;
    if (pthread_cond_init(&p->cond, nullptr) != 0) {
        pthread_mutex_destroy(&p->mutex);
        return -1;
    }
    return 0;
}

int destroyVESOCondMutexPair(mtxcondpair* p)
{
    if (p == nullptr)
        return -1;
    int rc = pthread_mutex_destroy(&p->mutex);
    int rc2 = pthread_cond_destroy(&p->cond);
    return rc != 0 ? rc : rc2;
}

int lockVESOCondMutexPair(mtxcondpair* p)
{
    return p == nullptr ? -1 : pthread_mutex_lock(&p->mutex);
}

int unlockVESOCondMutexPair(mtxcondpair* p)
{
    return p == nullptr ? -1 : pthread_mutex_unlock(&p->mutex);
}

int checkVESOCondMutexPair(mtxcondpair* p)
{
    return p == nullptr ? -1 : p->mark;
}

int markVESOCondMutexPair(mtxcondpair* p, int value)
{
    if (p == nullptr)
        return -1;
    p->mark = value;
    return 0;
}

int waitVESOCond(mtxcondpair* p)
{
    return p == nullptr ? -1 : pthread_cond_wait(&p->cond, &p->mutex);
}

int waitVESOCondTill(mtxcondpair* p, struct timespec* deadline)
{
    if (p == nullptr || deadline == nullptr)
        return -1;
    return pthread_cond_timedwait(&p->cond, &p->mutex, deadline);
}

int waitVESOCondForDuration(mtxcondpair* p, int us)
{
    if (p == nullptr)
        return -1;
    struct timeval now;
    gettimeofday(&now, nullptr);
    vesoAddMicros(&now, us);
    struct timespec deadline;
    deadline.tv_sec = now.tv_sec;
    deadline.tv_nsec = (long)now.tv_usec * 1000;
    return pthread_cond_timedwait(&p->cond, &p->mutex, &deadline);
}

int signalVESOCondMutex(mtxcondpair* p)
{
    return p == nullptr ? -1 : pthread_cond_signal(&p->cond);
}

int broadcastVESOCondMutex(mtxcondpair* p)
{
    return p == nullptr ? -1 : pthread_cond_broadcast(&p->cond);
}

int vesoUSleep(int us)
{
    if (us < 0)
        return -1;
    struct timeval end;
    if (gettimeofday(&end, nullptr) != 0)
        return -1;
    vesoAddMicros(&end, us);
    struct timespec deadline;
    deadline.tv_sec = end.tv_sec;
    deadline.tv_nsec = (long)end.tv_usec * 1000;

    mtxcondpair pair;
    if (initVESOCondMutexPair(&pair) != 0)
        return -1;
    int result = -1;
    pthread_mutex_lock(&pair.mutex);
    // Nothing signals this private condition, so a return before the
    // deadline is a spurious wake: wait again for the rest of the time.
    for (;;) {
        int rc = pthread_cond_timedwait(&pair.cond, &pair.mutex, &deadline);
        if (rc == ETIMEDOUT) {
            result = 0;
            break;
        }
        if (rc == EINVAL)
            break;
    }
    pthread_mutex_unlock(&pair.mutex);
    destroyVESOCondMutexPair(&pair);
    return result;
}

// A futex call on a word of the pair. A 32-bit target whose time_t has 64
// bits passes its time-out to the call made for that width.
static long futexOnWord(int* word, int op, int value, const struct timespec* wait)
{
#ifdef SYS_futex_time64
    if constexpr (sizeof(time_t) > sizeof(long))
        return syscall(SYS_futex_time64, word, op, value, wait, nullptr, 0);
#endif
    return syscall(SYS_futex, word, op, value, wait, nullptr, 0);
}

// The mark and the stamp are written under the mutex and read without it:
// every access is atomic, the mark's with release and acquire order, so a
// reader that sees a new mark sees the stamp that came with it.
int bumpVESOCondMutexPair(mtxcondpair* p, const int* stamp)
{
    if (p == nullptr)
        return -1;
    pthread_mutex_lock(&p->mutex);
    if (stamp != nullptr)
        std::atomic_ref<int>(p->stamp).store(*stamp, std::memory_order_relaxed);
    std::atomic_ref<int>(p->mark).fetch_add(1, std::memory_order_release);
    pthread_cond_broadcast(&p->cond);
    pthread_mutex_unlock(&p->mutex);
    futexOnWord(&p->mark, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr);
    return 0;
}

int waitVESOCondMutexPairBump(mtxcondpair* p, int seen, int us)
{
    if (p == nullptr)
        return -1;
    const int mark = readVESOCondMutexPairMark(p);
    if (mark != seen)
        return mark;
    if (us < 1)
        us = 1;
    struct timespec wait;
    wait.tv_sec = us / 1000000;
    wait.tv_nsec = (long)(us % 1000000) * 1000;
    // Returns at once when the mark is no longer seen, as after a wake.
    futexOnWord(&p->mark, FUTEX_WAIT_PRIVATE, seen, &wait);
    return readVESOCondMutexPairMark(p);
}

int readVESOCondMutexPairMark(mtxcondpair* p)
{
    return p == nullptr ? -1 : std::atomic_ref<int>(p->mark).load(std::memory_order_acquire);
}

int readVESOCondMutexPairStamp(mtxcondpair* p)
{
    return p == nullptr ? -1 : std::atomic_ref<int>(p->stamp).load(std::memory_order_relaxed);
}
