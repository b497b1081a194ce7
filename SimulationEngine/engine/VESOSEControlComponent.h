// Control components: the framework every component is built on and the
// engine's array of registered components. A component's plugin binds its
// inputs and outputs to engine variables by alias, in a fixed order that
// gives each one its position; once per engine cycle the array thread scans
// every plugin's inputs and calls the component back for each change, and
// the component writes its outputs into the engine store.
//
// Positions never move: an input or output whose binding fails keeps its
// position as a placeholder (SEPID 0x7fffffff) that scans and writes skip.
// The value and mode arrays are read and written by the array thread and by
// a component's own thread without a lock, so every element goes through
// std::atomic_ref with relaxed order (seCtrlValue and friends below); the
// arrays never change size once the array is started.
#pragma once

#include "VESOSimulationEnginePatient.h"

#include <atomic>
#include <cstdint>

#define VESO_CTRLCOMP_NAME_SIZE 128
#define VESO_CTRLCOMP_MAX_INPUTS 256 // the input scan's copy of the previous values
#define VESO_CTRLCOMP_MIN_CAPACITY 16
#define VESO_CTRLCOMP_ARRAY_CAPACITY 32

struct se_ctrl_component;
struct se_ctrl_component_plugin;

// Returns 0, or -1 when the component could not act on the change; the
// scan goes on with the next changed input either way.
typedef int (*se_ctrl_input_notification)(void* plugin, int index, int sepid, float value);

struct se_ctrl_component_plugin {
    int32_t id; // the component id in the array; -1 until registered
    char name[VESO_CTRLCOMP_NAME_SIZE];
    varray inputSEPIDs;   // int32
    varray inputValues;   // float, as read at the last scan
    varray inputModes;    // int32, the changed word read at the last scan; 2 an override
    se_ctrl_input_notification notify;
    varray outputSEPIDs;  // int32
    varray outputValues;  // float, as last set
    varray outputModes;   // int32, 1
    int (*process)(se_ctrl_component_plugin*);
    veso_simulationengine_patient* patient;
    se_ctrl_component* component;
};

struct se_ctrl_component_identity {
    uint32_t type;
    char text[VESO_CTRLCOMP_NAME_SIZE];
};

struct se_ctrl_component {
    int32_t id; // -1 until registered
    char name[VESO_CTRLCOMP_NAME_SIZE];
    se_ctrl_component_identity identity;
    void* state; // the kind's private state, or null
    se_ctrl_component_plugin plugin;
    uint8_t running; // 1 while the component's own thread runs
    void* (*threadBody)(void* component);
    int (*init)(se_ctrl_component*, veso_simulation_engine*);
    int (*destroy)(se_ctrl_component*);
    pthread_t thread;
    veso_simulation_engine* engine;
};

struct se_ctrlcom_plugin_initarg {
    const char* name;
    int inputCapacity;  // below 16: 16
    int outputCapacity; // below 16: 16
    se_ctrl_input_notification notify;
    veso_simulationengine_patient* patient;
    se_ctrl_component* component;
};

struct se_ctrl_datablk_ent {
    int32_t sepid;
    float value;
};

inline std::atomic_ref<uint8_t> seCtrlComponentRunningOf(se_ctrl_component* c)
{
    return std::atomic_ref<uint8_t>(c->running);
}

// One element of a value array (the result of
// getSEControlComponentPluginInputs or ...Outputs).
inline float seCtrlValue(float* values, int index)
{
    return std::atomic_ref<float>(values[index]).load(std::memory_order_relaxed);
}

int initSEControlComponent(se_ctrl_component* c);
int destroySEControlComponent(se_ctrl_component* c);
int startSEControlComponent(se_ctrl_component* c);
int stopSEControlComponent(se_ctrl_component* c);

int initSEControlComponentPlugin(se_ctrl_component_plugin* p, se_ctrlcom_plugin_initarg* arg);
int destroySEControlComponentPlugin(se_ctrl_component_plugin* p);

// The number of inputs or outputs afterwards, or -1. A failed binding
// still takes its position, as a placeholder; a 257th input is refused.
int addSEControlComponentInputByAlias(se_ctrl_component* c, const char* alias);
int addSEControlComponentOutputByAlias(se_ctrl_component* c, const char* alias);
int addSEControlComponentPluginInput(se_ctrl_component_plugin* p, se_ctrl_datablk_ent* entry);
int addSEControlComponentPluginOutput(se_ctrl_component_plugin* p, se_ctrl_datablk_ent* entry);
// Takes the last input off again (a unit whose binding failed); only while
// the component is being built, before the array scans it. The count left.
int removeSEControlComponentPluginLastInput(se_ctrl_component_plugin* p);

float* getSEControlComponentPluginInputs(se_ctrl_component_plugin* p);
float* getSEControlComponentPluginOutputs(se_ctrl_component_plugin* p);
int isSEControlComponentPluginInputOverriden(se_ctrl_component_plugin* p, int index);

int processSEControlComponentPluginInputs(se_ctrl_component_plugin* p);
int processSEControlComponentPluginOutputs(se_ctrl_component_plugin* p);
int processSEControlComponentPluginOutputBlock(se_ctrl_component_plugin* p, int start, int count);
int doSEControlComponentPluginOutput(se_ctrl_component_plugin* p, int index, int sepid, float value);
int clearControlComponentPluginOutputs(se_ctrl_component_plugin* p);
void setControlComponentParameterValue(se_ctrl_component* c, const char* name, float value);

// ---- the component array ----

struct se_ctrlcomp_key {
    int32_t id;
    char name[VESO_CTRLCOMP_NAME_SIZE];
};

struct se_ctrlcomp_arr {
    vesorcarray components; // se_ctrl_component_plugin* by component id, keyed by name
    pthread_mutex_t lock;   // recursive; held by the table, a whole cycle and a reset
    schedtimer* timer;
    // The timer's, on which the thread waits for it by its due time; null:
    // the thread waits on the timer's pair, as its watchers do.
    vesoscheduler* scheduler;
    void* (*threadBody)(void* array);
    pthread_t thread;
    uint8_t running;
    veso_simulation_engine* engine;
};

struct se_ctrlcomp_arr_intiarg {
    int32_t capacity; // 0 or less: 32
    schedtimer* timer;
    veso_simulation_engine* engine;
    vesoscheduler* scheduler; // the timer's; null for a timer that a watcher's pair wait serves
};

inline std::atomic_ref<uint8_t> seCtrlArrayRunningOf(se_ctrlcomp_arr* a)
{
    return std::atomic_ref<uint8_t>(a->running);
}

int initSEControlComponentArray(se_ctrlcomp_arr* a, se_ctrlcomp_arr_intiarg* arg);
int destroySEControlComponentArray(se_ctrlcomp_arr* a);
int addSEControlComponentArrayComponent(se_ctrlcomp_arr* a, se_ctrl_component_plugin* plugin);
int delSEControlComponentArrayComponent(se_ctrlcomp_arr* a, int id);
int resetSEControlComponentArray(se_ctrlcomp_arr* a);
int startSEControlComponentArray(se_ctrlcomp_arr* a);
int stopSEControlComponentArray(se_ctrlcomp_arr* a);
void* runSEControlComponentArray(void* array);
// One cycle of the array thread: every registered plugin's process
// operation, in id order, under the array's lock.
void processSEControlComponentArrayCycle(se_ctrlcomp_arr* a);
int sortSEControlComponentArrayKey(const void* key, const void* element);
