// com_zir::utils::Mutex: a small non-recursive mutex object whose lock and
// unlock report busy or failed instead of aborting. The logger and a few
// model and patient classes use it.
#pragma once

#include <pthread.h>

namespace com_zir {
namespace utils {

class Mutex {
public:
    enum Result { SUCCESS = 0, ERR_BUSY = 1, ERR_UNKNOWN = 2 };

    Mutex();
    virtual ~Mutex();

    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Both report a failure as an ERROR record.
    int lock();
    int unlock();

    // The same without any record: for the logger itself, whose own
    // failures cannot be reported through the lock that failed. The POSIX
    // error number is stored through err.
    int lockSilently(int* err);
    int unlockSilently(int* err);

private:
    pthread_mutex_t mMutex;
};

} // namespace utils
} // namespace com_zir
