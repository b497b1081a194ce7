// Failure reporting of com_zir::utils::Mutex.
#include "Mutex.h"

#include "CSLog.h"

#include <cerrno>

namespace com_zir {
namespace utils {

Mutex::Mutex()
{
    // Null attributes give the platform's default mutex type. A failure is only logged, and
    // construction still completes.
    int rc = pthread_mutex_init(&mMutex, nullptr);
    if (rc != 0)
        VESO_LOG(ERROR) << "Mutex initialization failed, ERROR code: " << rc;
}

Mutex::~Mutex()
{
    // No thread may still hold the mutex here: POSIX leaves destroying a locked one undefined.
    int rc = pthread_mutex_destroy(&mMutex);
    if (rc != 0)
        VESO_LOG(ERROR) << "Mutex destructor failed, ERROR code: " << rc;
}

int Mutex::lockSilently(int* err)
{
    int rc = pthread_mutex_lock(&mMutex);
    // Stored on success too, as 0, so the caller need not preset it.
    if (err != nullptr)
        *err = rc;
    if (rc == 0)
        return SUCCESS;
    // Callers get a Result, not the POSIX number: EINVAL, for instance, returns ERR_UNKNOWN and
    // leaves EINVAL in err.
    return rc == EBUSY ? ERR_BUSY : ERR_UNKNOWN;
}

int Mutex::unlockSilently(int* err)
{
    int rc = pthread_mutex_unlock(&mMutex);
    if (err != nullptr)
        *err = rc;
    return rc == 0 ? SUCCESS : ERR_UNKNOWN;
}

int Mutex::lock()
{
    int rc = 0;
    // The record below takes the log mutex through lockSilently, so reporting never re-enters this
    // method.
    int result = lockSilently(&rc);
    if (result == ERR_BUSY)
        VESO_LOG(ERROR) << "Mutex lock failed, ERROR code: ERR_BUSY";
    else if (result == ERR_UNKNOWN)
        VESO_LOG(ERROR) << "Mutex lock failed, ERROR code: ERR_UNKNOWN (" << rc << ")";
    return result;
}

int Mutex::unlock()
{
    int rc = 0;
    int result = unlockSilently(&rc);
    // unlockSilently has no busy result, so one message covers every failure.
    if (result != SUCCESS)
        VESO_LOG(ERROR) << "Mutex unlock failed, ERROR code: ERR_UNKNOWN (" << rc << ")";
    return result;
}

} // namespace utils
} // namespace com_zir
