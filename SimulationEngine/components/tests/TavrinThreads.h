// Whether the Tavrin eye and sound threads have started. Each resets its
// private state when it starts, so a test's changes of their inputs come
// after that, as they would on a running simulator.
#pragma once

#include "VESOTavrinEyeControl.h"
#include "VESOTavrinSoundControl.h"
#include "VESOThread.h"

inline bool tavrinEyeAndSoundStarted(se_ctrl_component* eye, se_ctrl_component* sound)
{
    auto* eyeState = static_cast<tavrineye_state*>(eye->state);
    auto* soundState = static_cast<tavrinsound_state*>(sound->state);
    lockVESOMutex(&eyeState->lock);
    bool started = eyeState->phaseDuration > 0.0f;
    unlockVESOMutex(&eyeState->lock);
    lockVESOMutex(&soundState->lock);
    started = started && soundState->screamInterval > 0.0f;
    unlockVESOMutex(&soundState->lock);
    return started;
}
