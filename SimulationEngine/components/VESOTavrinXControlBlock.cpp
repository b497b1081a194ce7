// The Tavrin eye and sound driver's shared-memory block: creation, removal
// and the per-field access. Fields are reached through std::atomic_ref at
// their offsets in the mapping (every field is naturally aligned and the
// mapping is page-aligned), so neither side ever sees a torn value and the
// code stays free of data races with the driver.
#include "VESOTavrinXControlBlock.h"

#include "CSLog.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

template <typename T>
static std::atomic_ref<T> field(uint8_t* block, int32_t offset)
{
    static_assert(std::atomic_ref<T>::required_alignment <= 4);
    return std::atomic_ref<T>(*reinterpret_cast<T*>(block + offset));
}

static void clearHandle(tavrinxctrl_state* s)
{
    std::memset(&s->handle, 0, sizeof(s->handle));
    std::strcpy(s->handle.name, VESO_TAVRIN_XCTRL_SHM_NAME);
    s->handle.size = VESO_TXC_SIZE;
    s->handle.descriptor = -1;
    s->block = nullptr;
}

int createTavrinXControlBlock(tavrinxctrl_state* s)
{
    if (s == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    clearHandle(s);
    // A block left by an earlier run is never reused: its content and its
    // mode are not ours to trust.
    if (findVESOSHM(&s->handle) != -1)
        destroyVESOSHM(&s->handle);
    VESO_LOG(INFO) << "Creating the Tavrin eye/sound share memory block";
    // The runtime copies the name into the handle, so it must not be given
    // the handle's own copy.
    char name[] = VESO_TAVRIN_XCTRL_SHM_NAME;
    if (createVESOSHM(name, VESO_TXC_SIZE, &s->handle) == -1) {
        clearHandle(s);
        return -1;
    }
    // The creation mode is narrowed by the process's umask; the driver runs
    // as another user of the group, so the mode is set exactly, no wider.
    void* address = nullptr;
    if (fchmod(s->handle.descriptor, 0660) == 0)
        address = attachVESOSHM(&s->handle);
    if (address == nullptr) {
        destroyVESOSHM(&s->handle);
        clearHandle(s);
        return -1;
    }
    s->block = static_cast<uint8_t*>(address);
    stampTavrinXControlHeartbeat(s);
    setTavrinXControlRunning(s, 1);
    return 0;
}

int destroyTavrinXControlBlock(tavrinxctrl_state* s)
{
    if (s == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (s->handle.descriptor == -1 || s->handle.address == nullptr)
        return 0;
    if (detachVESOSHM(&s->handle) != 0)
        return -1;
    // Unmapped now: the address must not be used again, whatever the
    // removal gives.
    s->block = nullptr;
    s->handle.address = nullptr;
    if (destroyVESOSHM(&s->handle) != 0)
        return -1;
    clearHandle(s);
    return 0;
}

void copyTavrinXControlInputs(tavrinxctrl_state* s, const float* inputs)
{
    if (s == nullptr || s->block == nullptr || inputs == nullptr)
        return;
    // Bit patterns, not float values: the sound id at position 12 is an
    // integer pattern kept in a float slot and must reach the driver as is.
    for (int i = 0; i < VESO_TAVRIN_XCTRL_INPUTS; i++) {
        float value = std::atomic_ref<const float>(inputs[i]).load(std::memory_order_relaxed);
        field<uint32_t>(s->block, 4 * i).store(std::bit_cast<uint32_t>(value), std::memory_order_relaxed);
    }
}

void stampTavrinXControlHeartbeat(tavrinxctrl_state* s)
{
    if (s == nullptr || s->block == nullptr)
        return;
    struct timeval now;
    gettimeofday(&now, nullptr);
    field<int32_t>(s->block, VESO_TXC_HEARTBEAT_SEC).store((int32_t)now.tv_sec, std::memory_order_relaxed);
    field<int32_t>(s->block, VESO_TXC_HEARTBEAT_USEC).store((int32_t)now.tv_usec, std::memory_order_relaxed);
}

void setTavrinXControlRunning(tavrinxctrl_state* s, uint8_t running)
{
    if (s == nullptr || s->block == nullptr)
        return;
    field<uint8_t>(s->block, VESO_TXC_RUNNING).store(running, std::memory_order_relaxed);
}

float readTavrinXControlSoundReady(tavrinxctrl_state* s)
{
    if (s == nullptr || s->block == nullptr)
        return 0.0f;
    float ready = field<float>(s->block, VESO_TXC_SNDREADY).load(std::memory_order_relaxed);
    return std::isfinite(ready) && ready >= 0.0f && ready <= 1.0f ? ready : 0.0f;
}

float cycleTavrinXControlBlock(tavrinxctrl_state* s, bool paused)
{
    stampTavrinXControlHeartbeat(s);
    setTavrinXControlRunning(s, paused ? 0 : 1);
    return readTavrinXControlSoundReady(s);
}
