// The module map and the configure set: which simulator modules the engine
// builds control components for, and the compile functions that create,
// initialise and fill each module's components in their fixed order. The
// components are created through the table of component kinds, so a kind
// that start-up did not register is reported and skipped like any other
// failing step.
#pragma once

#include "VESOSEControlComponent.h"
#include "VESOMisc.h"

#include <cstdint>

#define VESO_SENGINE_MODULES 7
#define VESO_SENGINE_MODULE_NAME_SIZE 128
#define VESO_SENGINE_CONFIGURE_SET_CAPACITY 32

// Negative on failure, 0 or more on success; the argument is always null.
typedef int (*se_module_compile_fn)(veso_simulation_engine* engine, void* arg);

struct se_ctrlcomp_module {
    uint32_t moduleId;
    char name[VESO_SENGINE_MODULE_NAME_SIZE];
    se_module_compile_fn compile;
};

extern const se_ctrlcomp_module veso_sengine_module_map[VESO_SENGINE_MODULES];

// One module the engine's owner configures; only the id is read.
struct se_ctrlcomp_cfgarr {
    uint32_t moduleId;
};

// The configure set holds copies of module-map rows (room for 32, fixed).
int initSEControlComponentConfigArray(varray* set);
int destroySEControlComponentConfigArray(varray* set);
// -1 with the warning when the module id is not in the map.
int addSEControlConfigureSetComponent(varray* set, const se_ctrlcomp_cfgarr* entry);
// The sum of the module results, 0 for an empty set, -1 when any failed.
int compileSEControlComponentConfigureSet(varray* set, veso_simulation_engine* engine);

int compileDorvaneControlComponents(veso_simulation_engine* engine, void* arg);
int compileTavrinControlComponents(veso_simulation_engine* engine, void* arg);
int compileYKDControlComponents(veso_simulation_engine* engine, void* arg);
int compileZEBControlComponents(veso_simulation_engine* engine, void* arg);
int compileOrlenaControlComponents(veso_simulation_engine* engine, void* arg);
int compileFOLANControlComponents(veso_simulation_engine* engine, void* arg);
int compileBrevianControlComponents(veso_simulation_engine* engine, void* arg);

// The steps the module sets share: -1 on failure, else a positive value
// (the YKD event-notification step: the init result).
int compileCounterActiveControlComponent(veso_simulation_engine* engine);
int compileCPRControlComponent(veso_simulation_engine* engine);
int compileECGControlComponent(veso_simulation_engine* engine);
int compileNeedleChestTubeControlComponent(veso_simulation_engine* engine);
int compileYKDLCWMControlComponent(veso_simulation_engine* engine);
int compileDorvanePulseControlComponent(veso_simulation_engine* engine);
int compileEventNotificationControlComponent(veso_simulation_engine* engine, uint32_t moduleId, int channels);
int compileYKDEventNotificationControlComponent(veso_simulation_engine* engine);
