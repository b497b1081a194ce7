// What every control component shares: the identities of all component
// kinds, the engine's side of a component (its patient store and its
// component array, reached through links the engine installs), and the
// steps of create, init and destroy that every kind runs the same way.
// Each kind's file only adds its names, tables and rules.
#pragma once

#include "VESOSEComponentIdentities.h"
#include "VESOSEControlComponent.h"

#include <cstddef>
#include <cstdint>

// What a component needs of the engine that hosts it. The engine installs
// its links once; until then no component can be registered.
struct se_component_engine_links {
    veso_simulationengine_patient* (*patient)(veso_simulation_engine* engine);
    se_ctrlcomp_arr* (*componentArray)(veso_simulation_engine* engine);
};

void setSEComponentEngineLinks(const se_component_engine_links* links);
// The engine's SE patient, or null (no links, or a null engine).
veso_simulationengine_patient* getSimulationEngineSEPatient(veso_simulation_engine* engine);
// Adds the plugin to the engine's component array; the slot, or -1.
int addSimulationEngineControlComponent(veso_simulation_engine* engine, se_ctrl_component_plugin* plugin);


// A new zeroed component (id -1) with its slots set, or null; logs "failed"
// when the record cannot be initialised.
se_ctrl_component* createSEComponentRecord(int (*init)(se_ctrl_component*, veso_simulation_engine*),
                                           int (*destroy)(se_ctrl_component*), void* (*threadBody)(void*));

// How a kind registers its plugin: its static identity record (myident),
// capacities, notification, and whether failures are logged "Failed" first
// (the passive kinds).
struct se_component_kind {
    const se_ctrl_component_identity* identity;
    int inputCapacity;
    int outputCapacity;
    se_ctrl_input_notification notify;
    bool logFailure;
};

// Init steps 1 to 4: checks, name and identity, plugin, registration.
int initSEComponentPlugin(se_ctrl_component* c, veso_simulation_engine* engine, const se_component_kind* kind);

// Init step 5 for a table: adds every alias in order as an input (or an
// output) and stops at the first failure, logging the kind's text with the
// alias appended; 0 or -1.
int addSEComponentAliasTable(se_ctrl_component* c, const char* const* aliases, size_t count, bool output,
                             const char* errorText);

// Destroy: optionally clears the outputs first so the boards see zeros,
// then destroys the plugin and clears the operation slots.
int destroySEComponentPlugin(se_ctrl_component* c, bool clearOutputs);

// Whether a value counts as set: rounded half away from zero it is not 0.
bool isSEComponentValueSet(float value);
