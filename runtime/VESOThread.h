// Thin layer over POSIX threads: the one thread-creation wrapper of the
// server, joining (never cancelling), real-time FIFO priority, plain and
// recursive mutexes, condition variables, read-write locks, the shared lock
// whose writer may take it again, the mtxcondpair on which threads wait and
// are woken, and a sleep built on a timed wait.
// The wrappers do not log; they return -1 for a null argument and otherwise
// the POSIX result.
#pragma once

#include <pthread.h>
#include <cstddef>
#include <ctime>

struct mtxcondpair {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    int mark;  // a cycle counter or a state code of the pair's users; -1 after init
    int stamp; // what the last bump was for, in its users' terms; -1 after init
};

// name is what `top -H`, `ps -L`, perf and a debugger show for the thread:
// a short one per role (docs/threads.md lists them), at most
// VESO_THREAD_NAME_MAX characters, a longer one cut there; null keeps the
// creator's name.
constexpr size_t VESO_THREAD_NAME_MAX = 15; // the kernel's bound, 16 bytes with the end
int createVESOThread(pthread_t* id, void* (*fn)(void*), void* arg, const char* name = nullptr);
// The same with a stack of the given size (at least the system's minimum),
// for the threads a server runs by the hundred: one set per connection.
int createVESOThreadWithStack(pthread_t* id, void* (*fn)(void*), void* arg, size_t stackBytes,
                              const char* name = nullptr);
void exitVESOThread(void* result);
pthread_t getVESOThread();
pthread_t getVESOThreadID();
int joinVESOThread(pthread_t id, void** result);
int detachVESOThread(pthread_t id, void** result);
int destroyVESOThread(pthread_t id, void* result);
int setVESOThreadHighPrioritySchedule();

int initVESOMutex(pthread_mutex_t* m);
int initVESORecursiveMutex(pthread_mutex_t* m);
int destroyVESOMutex(pthread_mutex_t* m);
int lockVESOMutex(pthread_mutex_t* m);
int unlockVESOMutex(pthread_mutex_t* m);

int initVESOCond(pthread_cond_t* c);
int destroyVESOCond(pthread_cond_t* c);
int broadcastVESOCond(pthread_cond_t* c);

int initDataLock(pthread_rwlock_t* l);
int destroyDataLock(pthread_rwlock_t* l);
int lockForWrite(pthread_rwlock_t* l);
int unlockFromWrite(pthread_rwlock_t* l);
int lockForRead(pthread_rwlock_t* l);
int unlockFromRead(pthread_rwlock_t* l);

// A lock that readers share and a writer holds alone, for data that many
// threads read at the same instant and few write. The holding writer may
// take it again, as a writer or as a reader, and lets go as often as it
// took it; a reader must not ask for it as a writer while it reads.
// Readers are preferred, so a reader may take it again while it reads.
struct veso_shared_lock {
    pthread_rwlock_t rw;
    pthread_t writer; // the holding writer, 0 when none; read by others atomically
    int depth;        // the holding writer's takes; touched only by that writer
};

int initVESOSharedLock(veso_shared_lock* l);
int destroyVESOSharedLock(veso_shared_lock* l);
int lockVESOSharedLock(veso_shared_lock* l);
int unlockVESOSharedLock(veso_shared_lock* l);
int shareVESOSharedLock(veso_shared_lock* l);
int unshareVESOSharedLock(veso_shared_lock* l);

int initVESOCondMutexPair(mtxcondpair* p);
int destroyVESOCondMutexPair(mtxcondpair* p);
int lockVESOCondMutexPair(mtxcondpair* p);
int unlockVESOCondMutexPair(mtxcondpair* p);
int checkVESOCondMutexPair(mtxcondpair* p);
int markVESOCondMutexPair(mtxcondpair* p, int value);
int waitVESOCond(mtxcondpair* p);
int waitVESOCondTill(mtxcondpair* p, struct timespec* deadline);
int waitVESOCondForDuration(mtxcondpair* p, int us);
int signalVESOCondMutex(mtxcondpair* p);
int broadcastVESOCondMutex(mtxcondpair* p);

// A bump that wakes many waiters without their meeting on the pair's mutex
// as they wake: under the mutex the stamp is set (when stamp is not null)
// and the mark raised, the condition broadcast for those waiting on it, and
// those waiting by waitVESOCondMutexPairBump woken on the mark's own word.
// Every writer of a pair that such waiters use bumps it this way.
int bumpVESOCondMutexPair(mtxcondpair* p, const int* stamp);
// Without the mutex: waits until the mark differs from seen, at most us
// microseconds; the mark read last. A wake-up may come early: the caller
// compares the mark again.
int waitVESOCondMutexPairBump(mtxcondpair* p, int seen, int us);
// The mark and the stamp read without the mutex; the stamp as of the mark
// read just before it.
int readVESOCondMutexPairMark(mtxcondpair* p);
int readVESOCondMutexPairStamp(mtxcondpair* p);

// Sleeps the full duration; 0 when it has passed, -1 for a negative
// argument or a failure.
int vesoUSleep(int us);
