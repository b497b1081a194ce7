// The engine's component array: the registered components by name, the
// array thread that runs every component's input scan once per tick of the
// "SEP ComponentArray Timer", and the start, stop and reset of the whole
// set with the components' own threads.
//
// The recursive mutex is the table's own lock and is also held across a
// whole cycle and a reset, so no scan runs while components are destroyed
// and a registration waits for the running cycle to end.
#include "VESOSEControlComponent.h"

#include "CSLog.h"

#include <cstdlib>
#include <cstring>

int sortSEControlComponentArrayKey(const void* key, const void* element)
{
    return std::strncmp(((const se_ctrlcomp_key*)key)->name, ((const se_ctrlcomp_key*)element)->name,
                        VESO_CTRLCOMP_NAME_SIZE);
}

int initSEControlComponentArray(se_ctrlcomp_arr* a, se_ctrlcomp_arr_intiarg* arg)
{
    VESO_REQUIRE(a != nullptr && arg != nullptr);
    int capacity = arg->capacity <= 0 ? VESO_CTRLCOMP_ARRAY_CAPACITY : arg->capacity;
    if (initVESORecursiveMutex(&a->lock) != 0)
        return -1;
    if (initVESOResourceArray(&a->components, capacity, 0, capacity, sizeof(se_ctrlcomp_key),
                              sizeof(se_ctrl_component_plugin*), sortSEControlComponentArrayKey) != 0) {
        destroyVESOMutex(&a->lock);
        return -1;
    }
    a->components.setLock(&a->components, &a->lock);
    a->timer = arg->timer;
    a->scheduler = arg->scheduler;
    a->engine = arg->engine;
    seCtrlArrayRunningOf(a).store(1, std::memory_order_relaxed);
    a->thread = 0;
    a->threadBody = runSEControlComponentArray;
    return 0;
}

int destroySEControlComponentArray(se_ctrlcomp_arr* a)
{
    VESO_REQUIRE(a != nullptr);
    int rc = destroyVESOResourceArray(&a->components);
    rc |= destroyVESOMutex(&a->lock);
    a->threadBody = nullptr;
    seCtrlArrayRunningOf(a).store(0, std::memory_order_relaxed);
    a->thread = 0;
    return rc;
}

// The plugin registered under id, or null for an id not in use.
static se_ctrl_component_plugin* pluginOf(se_ctrlcomp_arr* a, int id)
{
    auto* element = (se_ctrl_component_plugin**)getVESOResource(&a->components, id);
    return element == nullptr ? nullptr : *element;
}

int addSEControlComponentArrayComponent(se_ctrlcomp_arr* a, se_ctrl_component_plugin* plugin)
{
    VESO_REQUIRE(a != nullptr && plugin != nullptr);
    se_ctrlcomp_key key = {};
    std::memcpy(key.name, plugin->name, sizeof key.name);
    lockVESOResourceArray(&a->components);
    int id = -1;
    if (locateVESOResource(&a->components, &key) < 0) {
        id = acquireVESOResource(&a->components, &key);
        if (id >= 0 && setVESOResource(&a->components, id, &plugin) != 0) {
            releaseVESOResource(&a->components, id);
            id = -1;
        }
    }
    unlockVESOResourceArray(&a->components);
    return id;
}

int delSEControlComponentArrayComponent(se_ctrlcomp_arr* a, int id)
{
    VESO_REQUIRE(a != nullptr && id >= 0);
    return releaseVESOResource(&a->components, id);
}

int resetSEControlComponentArray(se_ctrlcomp_arr* a)
{
    VESO_REQUIRE(a != nullptr);
    lockVESOResourceArray(&a->components);
    int ids = getVESOResourceArraySize(&a->components);
    for (int id = 0; id < ids; id++) {
        if (getVESOResource(&a->components, id) == nullptr)
            continue;
        se_ctrl_component_plugin* plugin = pluginOf(a, id);
        if (plugin != nullptr) {
            if (plugin->component == nullptr)
                VESO_WARN_INVALID();
            else
                destroySEControlComponent(plugin->component);
        }
        releaseVESOResource(&a->components, id);
    }
    unlockVESOResourceArray(&a->components);
    return 0;
}

int startSEControlComponentArray(se_ctrlcomp_arr* a)
{
    // A second start would lose the handle of the array thread running.
    VESO_REQUIRE(a != nullptr && a->thread == 0);
    seCtrlArrayRunningOf(a).store(1, std::memory_order_relaxed);
    void* (*body)(void*) = a->threadBody != nullptr ? a->threadBody : runSEControlComponentArray;
    if (createVESOThread(&a->thread, body, a, "se-components") != 0) {
        a->thread = 0;
        return -1;
    }
    int rc = 0;
    int ids = getVESOResourceArraySize(&a->components);
    for (int id = 0; id < ids; id++) {
        se_ctrl_component_plugin* plugin = pluginOf(a, id);
        if (plugin != nullptr && plugin->component != nullptr)
            rc |= startSEControlComponent(plugin->component);
    }
    return rc;
}

int stopSEControlComponentArray(se_ctrlcomp_arr* a)
{
    VESO_REQUIRE(a != nullptr);
    if (seCtrlArrayRunningOf(a).load(std::memory_order_relaxed) == 0)
        return 0;
    seCtrlArrayRunningOf(a).store(0, std::memory_order_relaxed);
    int rc = 0;
    int ids = getVESOResourceArraySize(&a->components);
    for (int id = 0; id < ids; id++) {
        se_ctrl_component_plugin* plugin = pluginOf(a, id);
        if (plugin != nullptr && plugin->component != nullptr)
            rc |= stopSEControlComponent(plugin->component);
    }
    if (a->thread != 0)
        rc |= joinVESOThread(a->thread, nullptr);
    a->thread = 0;
    return rc;
}

void processSEControlComponentArrayCycle(se_ctrlcomp_arr* a)
{
    lockVESOResourceArray(&a->components);
    int ids = getVESOResourceArraySize(&a->components);
    for (int id = 0; id < ids; id++) {
        se_ctrl_component_plugin* plugin = pluginOf(a, id);
        if (plugin != nullptr && plugin->process != nullptr)
            plugin->process(plugin);
    }
    unlockVESOResourceArray(&a->components);
}

static int arrayRunning(void* array)
{
    return seCtrlArrayRunningOf((se_ctrlcomp_arr*)array).load(std::memory_order_relaxed) == 1 ? 1 : 0;
}

// The timer's tick count once it differs from seen, or once the array stops.
// On its scheduler the timer is waited for by its due time, so that the
// scheduler's thread need not wake for it; a timer without one is waited on
// as its watchers do.
static int32_t awaitTick(se_ctrlcomp_arr* a, int32_t seen)
{
    schedtimer* timer = a->timer;
    const int wait = timer->period + timer->period / 4;
    if (a->scheduler != nullptr)
        return waitQuietTimer(a->scheduler, timer, seen, wait, arrayRunning, a);
    lockVESOCondMutexPair(&timer->pair);
    while (timer->tickCount == seen && arrayRunning(a) != 0)
        waitVESOCondForDuration(&timer->pair, wait);
    const int32_t now = timer->tickCount;
    unlockVESOCondMutexPair(&timer->pair);
    return now;
}

void* runSEControlComponentArray(void* array)
{
    auto* a = (se_ctrlcomp_arr*)array;
    if (a == nullptr || a->timer == nullptr) {
        VESO_LOG(ERROR) << "SEControlComponentArray Process Inputs failed";
        return nullptr;
    }
    int32_t seen = 0;
    while (seCtrlArrayRunningOf(a).load(std::memory_order_relaxed) != 0) {
        const int32_t now = awaitTick(a, seen);
        if (arrayRunning(a) == 0)
            break;
        processSEControlComponentArrayCycle(a);
        seen = now;
    }
    return nullptr;
}
