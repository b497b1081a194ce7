// The patient monitor component: the only component of the compatibility
// module, it tells the boards that the bridge to an external patient
// monitor is enabled. It has no variables, no state and no thread.
#pragma once

#include "VESOSEComponentPattern.h"

se_ctrl_component* createPatientMonitorControlComponent();
int initPatientMonitorControlComponent(se_ctrl_component* c, veso_simulation_engine* engine);
int destroyPatientMonitorControlComponent(se_ctrl_component* c);
