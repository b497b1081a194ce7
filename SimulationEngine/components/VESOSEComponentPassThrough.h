// The input notification of the components that pass each input to the
// output at its position (the Orlena passive, airway, ECG and system
// monitor components): a changed value is written only when it differs
// from the output's stored one.
#pragma once

#include "VESOSEControlComponent.h"

int passThroughControlInputNotification(void* plugin, int position, int sepid, float value);
