// POSIX shared memory, named semaphores, and the shared pair and resource
// built from two of them.
//
// Creation is always exclusive (O_CREAT | O_EXCL), so no other local
// account can slip in an object of its own under one of our names: a stale
// semaphore is removed and created anew, and an existing shared-memory
// object is reused only when our own user owns it. Objects keep mode 0660
// because the peer processes open them.
#include "VESOIPC.h"

#include "CSLog.h"
#include "VESOThread.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

static bool nameFits(const char* name, size_t field)
{
    return strnlen(name, field) < field;
}

// ---- shared memory ----

int createVESOSHM(char* name, long size, veso_shm_info* info)
{
    VESO_LOG(INFO) << "Creating share memory structure";
    if (name == nullptr || info == nullptr || size < 1 || size > INT32_MAX ||
        !nameFits(name, sizeof(info->name))) {
        VESO_WARN_INVALID();
        return -1;
    }
    bool created = true;
    int fd = shm_open(name, O_RDWR | O_CREAT | O_EXCL, 0660);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = shm_open(name, O_RDWR, 0);
    }
    if (fd < 0)
        return -1;
    // Checked on the descriptor we hold, so the name cannot be swapped
    // between the check and the use.
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
        VESO_LOG(ERROR) << "Share memory structure owned by another user: " << name;
        close(fd);
        return -1;
    }
    // An object shorter than the mapping would fault on first access.
    if (ftruncate(fd, (off_t)size) != 0) {
        VESO_LOG(ERROR) << "Unable to size the share memory structure";
        close(fd);
        if (created)
            shm_unlink(name);
        return -1;
    }
    std::strcpy(info->name, name);
    info->size = (int32_t)size;
    info->descriptor = fd;
    info->address = nullptr;
    return fd;
}

int findVESOSHM(veso_shm_info* info)
{
    if (info == nullptr || !nameFits(info->name, sizeof(info->name))) {
        VESO_WARN_INVALID();
        return -1;
    }
    info->descriptor = shm_open(info->name, O_RDWR, 0);
    info->address = nullptr;
    return info->descriptor < 0 ? -1 : info->descriptor;
}

void* attachVESOSHM(veso_shm_info* info)
{
    VESO_LOG(INFO) << "Attaching share memory structure";
    if (info == nullptr || info->descriptor == -1 || info->size < 1) {
        VESO_WARN_INVALID();
        return nullptr;
    }
    // A found object may be shorter than the size the record expects.
    struct stat st;
    void* address = MAP_FAILED;
    if (fstat(info->descriptor, &st) == 0 && st.st_size >= info->size)
        address = mmap(info->address, (size_t)info->size, PROT_READ | PROT_WRITE, MAP_SHARED,
                       info->descriptor, 0);
    if (address == MAP_FAILED) {
        VESO_LOG(ERROR) << "Fail to map the share memory data";
        return nullptr;
    }
    info->address = address;
    return address;
}

int detachVESOSHM(veso_shm_info* info)
{
    if (info == nullptr || info->descriptor == -1 || info->address == nullptr || info->size < 1) {
        VESO_WARN_INVALID();
        return -1;
    }
    VESO_LOG(INFO) << "Detaching share memory structure";
    return munmap(info->address, (size_t)info->size);
}

int destroyVESOSHM(veso_shm_info* info)
{
    if (info == nullptr || info->descriptor == -1) {
        VESO_WARN_INVALID();
        return -1;
    }
    VESO_LOG(INFO) << "Destroying share memory structure";
    int rc = shm_unlink(info->name);
    // The name is gone; the descriptor would only leak.
    close(info->descriptor);
    info->descriptor = -1;
    return rc;
}

// ---- named semaphores ----

static int waitSemaphore(sem_t* s)
{
    if (s == nullptr)
        return -1;
    int rc;
    do {
        rc = sem_wait(s);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : -1;
}

// The C library keeps a named semaphore as the file sem.<name> in /dev/shm.
static bool semaphoreOwnedByUs(const char* name)
{
    while (*name == '/')
        name++;
    std::string path = std::string("/dev/shm/sem.") + name;
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_uid == geteuid();
}

// Creates the semaphore exclusively; a stale one of the same name is
// removed first and the new one again created exclusively.
static sem_t* createSemaphore(const char* name, unsigned int value)
{
    sem_t* s = sem_open(name, O_CREAT | O_EXCL, 0660, value);
    if (s == SEM_FAILED && errno == EEXIST) {
        sem_unlink(name);
        s = sem_open(name, O_CREAT | O_EXCL, 0660, value);
    }
    if (s == SEM_FAILED)
        return nullptr;
    if (!semaphoreOwnedByUs(name)) {
        VESO_LOG(ERROR) << "Share memory structure semaphore owned by another user: " << name;
        sem_close(s);
        return nullptr;
    }
    return s;
}

int initVESOSEM(char* name, veso_sem_info* info, int initial)
{
    if (name == nullptr || info == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    VESO_LOG(INFO) << "Initialization of share memory structure semaphore";
    if (!nameFits(name, sizeof(info->name))) {
        VESO_WARN_INVALID();
        return -1;
    }
    sem_t* s = createSemaphore(name, initial < 0 ? 1u : (unsigned int)initial);
    if (s == nullptr)
        return -1;
    // The caller may pass the record's own name: the copy must allow overlap.
    std::memmove(info->name, name, std::strlen(name) + 1);
    info->semaphore = s;
    return 0;
}

// Opens the existing semaphore named in the record; 0, or the error number.
static int openSemaphore(veso_sem_info* info)
{
    VESO_LOG(INFO) << "Looking for share memory structure semaphore";
    if (!nameFits(info->name, sizeof(info->name)))
        return EINVAL;
    sem_t* s = sem_open(info->name, 0);
    if (s == SEM_FAILED)
        return errno == 0 ? EINVAL : errno;
    info->semaphore = s;
    return 0;
}

int findVESOSEM(veso_sem_info* info)
{
    if (info == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return openSemaphore(info) == 0 ? 0 : -1;
}

int tryLockVESOSEM(veso_sem_info* info)
{
    if (info == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (info->semaphore == nullptr)
        return -1;
    if (sem_trywait(info->semaphore) == 0)
        return 1;
    return errno == EAGAIN ? 0 : -1;
}

int lockVESOSEM(veso_sem_info* info)
{
    if (info == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return waitSemaphore(info->semaphore) == 0 ? 1 : -1;
}

int unlockVESOSEM(veso_sem_info* info)
{
    if (info == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return info->semaphore == nullptr ? -1 : sem_post(info->semaphore);
}

int detachVESOSEM(veso_sem_info* info)
{
    if (info == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    VESO_LOG(INFO) << "Detaching share memory structure semaphore";
    return info->semaphore == nullptr ? -1 : sem_unlink(info->name);
}

int destroyVESOSEM(veso_sem_info* info)
{
    if (info == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    VESO_LOG(INFO) << "Destroying share memory structure semaphore";
    if (info->semaphore == nullptr)
        return -1;
    int rc = sem_close(info->semaphore);
    info->semaphore = nullptr; // a second close of the handle would be undefined
    return rc;
}

// ---- shared mutex ----

int initVESOSharedMutex(veso_sem_info* info, char* name)
{
    if (info == nullptr || name == nullptr || !nameFits(name, sizeof(info->name))) {
        VESO_WARN_INVALID();
        return -1;
    }
    std::strcpy(info->name, name);
    VESO_LOG(INFO) << "Initialization of share memory structure semaphore";
    sem_t* s = createSemaphore(name, 1);
    if (s == nullptr)
        return -1;
    info->semaphore = s;
    return 0;
}

int findVESOSharedMutex(veso_sem_info* info)
{
    if (info == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    int err = openSemaphore(info);
    return err == 0 || err == ENOSYS ? 0 : -1;
}

int lockVESOSharedMutex(veso_sem_info* info)
{
    if (info == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return waitSemaphore(info->semaphore);
}

int unlockVESOSharedMutex(veso_sem_info* info)
{
    if (info == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (info->semaphore == nullptr)
        return -1;
    // Drain, then post once: a double unlock cannot admit two holders.
    while (sem_trywait(info->semaphore) == 0) {
    }
    return sem_post(info->semaphore);
}

int detachVESOSharedMutex(veso_sem_info* info)
{
    if (info == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    VESO_LOG(INFO) << "Detaching share memory structure semaphore";
    if (info->semaphore == nullptr)
        return -1;
    return sem_unlink(info->name) == 0 || errno == ENOSYS ? 0 : -1;
}

int destroyVESOSharedMutex(veso_sem_info* info)
{
    return destroyVESOSEM(info);
}

// ---- shared pair and resource ----

// Fills both semaphore names from the base name; false when they do not fit.
static bool setPairNames(veso_shared_mtxcond* pair)
{
    size_t base = strnlen(pair->name, sizeof(pair->name));
    if (base + sizeof("Resource") > sizeof(pair->access.name))
        return false;
    std::memset(pair->access.name, 0, sizeof(pair->access.name));
    std::memset(pair->resource.name, 0, sizeof(pair->resource.name));
    std::memcpy(pair->access.name, pair->name, base);
    std::memcpy(pair->access.name + base, "Access", sizeof("Access"));
    std::memcpy(pair->resource.name, pair->name, base);
    std::memcpy(pair->resource.name + base, "Resource", sizeof("Resource"));
    return true;
}

int initVESOSharedCondMutexPair(veso_shared_mtxcond* pair, char* name)
{
    if (pair == nullptr || (name != nullptr && !nameFits(name, sizeof(pair->name)))) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (name != nullptr)
        std::strcpy(pair->name, name);
    if (!setPairNames(pair)) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (initVESOSEM(pair->access.name, &pair->access, 1) != 0)
        return -1;
    if (initVESOSEM(pair->resource.name, &pair->resource, 0) != 0) {
        // Leave nothing half made behind.
        sem_unlink(pair->access.name);
        sem_close(pair->access.semaphore);
        pair->access.semaphore = nullptr;
        return -1;
    }
    return 0;
}

int findVESOSharedCondMutexPair(veso_shared_mtxcond* pair)
{
    if (pair == nullptr || !setPairNames(pair)) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (findVESOSEM(&pair->access) != 0)
        return -1;
    if (findVESOSEM(&pair->resource) != 0) {
        sem_close(pair->access.semaphore);
        pair->access.semaphore = nullptr;
        return -1;
    }
    return 0;
}

int lockVESOSharedCondMutexPair(veso_shared_mtxcond* pair)
{
    if (pair == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return waitSemaphore(pair->access.semaphore);
}

int unlockVESOSharedCondMutexPair(veso_shared_mtxcond* pair)
{
    if (pair == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return unlockVESOSharedMutex(&pair->access);
}

int waitVESOSharedCond(veso_shared_mtxcond* pair)
{
    if (pair == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    unlockVESOSharedMutex(&pair->access);
    int waited = waitSemaphore(pair->resource.semaphore);
    // The caller holds access again afterwards in every case.
    int relocked = waitSemaphore(pair->access.semaphore);
    return waited == 0 && relocked == 0 ? 0 : -1;
}

int signalVESOSharedCond(veso_shared_mtxcond* pair)
{
    if (pair == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return pair->resource.semaphore == nullptr ? -1 : sem_post(pair->resource.semaphore);
}

int detachVESOSharedCondMutexPair(veso_shared_mtxcond* pair)
{
    if (pair == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (detachVESOSharedMutex(&pair->access) != 0)
        return -1;
    return detachVESOSharedMutex(&pair->resource);
}

int destroyVESOSharedCondMutexPair(veso_shared_mtxcond* pair)
{
    if (pair == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    int access = destroyVESOSEM(&pair->access);
    int resource = destroyVESOSEM(&pair->resource);
    return access | resource; // -1 whenever the resource semaphore is missing
}

int initVESOSharedIPResource(veso_shared_mtxcond* res, char* name)
{
    return initVESOSharedCondMutexPair(res, name);
}

int findVESOSharedIPResource(veso_shared_mtxcond* res)
{
    return findVESOSharedCondMutexPair(res);
}

int lockVESOSharedIPResource(veso_shared_mtxcond* res)
{
    return res == nullptr ? 0 : lockVESOSharedCondMutexPair(res);
}

int unlockVESOSharedIPResource(veso_shared_mtxcond* res)
{
    return res == nullptr ? 0 : unlockVESOSharedCondMutexPair(res);
}

int acquireVESOSharedIPResource(veso_shared_mtxcond* res)
{
    return waitVESOSharedCond(res);
}

int postVESOSharedIPResource(veso_shared_mtxcond* res)
{
    return signalVESOSharedCond(res);
}

int detachVESOSharedIPResource(veso_shared_mtxcond* res)
{
    return detachVESOSharedCondMutexPair(res);
}

int destroyVESOSharedIPResource(veso_shared_mtxcond* res)
{
    return destroyVESOSharedCondMutexPair(res);
}
