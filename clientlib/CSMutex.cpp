// The client library's mutex and thread wrappers (see CSMutex.h).
#include "CSMutex.h"

#include <cerrno>

namespace com_zir {

CSMutex::CSMutex()
{
    pthread_mutex_init(&mMutex, nullptr);
}

CSMutex::~CSMutex()
{
    pthread_mutex_destroy(&mMutex);
}

int CSMutex::lock()
{
    const int rc = pthread_mutex_lock(&mMutex);
    if (rc == 0)
        return 0;
    return rc == EBUSY ? 1 : 2;
}

int CSMutex::unlock()
{
    return pthread_mutex_unlock(&mMutex) == 0 ? 0 : 2;
}

CSThread::~CSThread()
{
    waitForThread();
}

bool CSThread::create(Function function, void* argument)
{
    if (mActive || function == nullptr)
        return false;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, function, argument) != 0)
        return false;
    mThread = thread;
    mActive = true;
    return true;
}

bool CSThread::waitForThread()
{
    // A thread cannot join itself; it stays held for its owner.
    if (!mActive || pthread_equal(mThread, pthread_self()))
        return false;
    mActive = false;
    return pthread_join(mThread, nullptr) == 0;
}

} // namespace com_zir
