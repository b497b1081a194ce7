// The needle-decompression and chest-tube component: a worker that every
// 120 ms removes air from the left and right intrapleural volumes while a
// needle is in place or a chest tube drains, and reports the needle and
// tube states to the patient.
#pragma once

#include "VESOSEComponentPattern.h"

#define VESO_NEEDLE_RELEASE 65.4f
#define VESO_NEEDLE_CYCLE_US 120000

se_ctrl_component* createNeedleChesttubeControlComponent();
int initNeedleChesttubeControlComponent(se_ctrl_component* c, veso_simulation_engine* engine);
void* runNeedleChesttubeControlComponent(void* component);
int destroyNeedleChesttubeControlComponent(se_ctrl_component* c);
