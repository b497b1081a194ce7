// The client library's lock and thread wrappers, on which the connection
// and application protocols build. A CSMutex is one plain POSIX mutex (not
// recursive). A CSThread holds one joinable thread and never cancels it:
// its owner asks the thread to end, then joins it.
#pragma once

#include <pthread.h>

namespace com_zir {

class CSMutex {
public:
    CSMutex();
    ~CSMutex();
    CSMutex(const CSMutex&) = delete;
    CSMutex& operator=(const CSMutex&) = delete;

    // 0, 1 when the mutex reports busy, 2 on any other error.
    int lock();
    // 0, or 2 on error.
    int unlock();

private:
    pthread_mutex_t mMutex;
};

// Holds a CSMutex for the life of a scope.
class CSMutexGuard {
public:
    explicit CSMutexGuard(CSMutex& mutex) : mMutex(mutex) { mMutex.lock(); }
    ~CSMutexGuard() { mMutex.unlock(); }
    CSMutexGuard(const CSMutexGuard&) = delete;
    CSMutexGuard& operator=(const CSMutexGuard&) = delete;

private:
    CSMutex& mMutex;
};

class CSThread {
public:
    typedef void* (*Function)(void*);

    CSThread() = default;
    // Joins a thread still held: its owner has asked it to end before.
    ~CSThread();
    CSThread(const CSThread&) = delete;
    CSThread& operator=(const CSThread&) = delete;

    // False when a thread is already held or the thread cannot start.
    bool create(Function function, void* argument);
    // Joins the held thread and lets go of it; true when joining succeeded.
    bool waitForThread();
    bool isActive() const { return mActive; }
    pthread_t getId() const { return mActive ? mThread : pthread_t(); }

private:
    pthread_t mThread = pthread_t();
    bool mActive = false;
};

} // namespace com_zir
