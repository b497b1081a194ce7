// What the Tavrin components share. They compute on private copies of
// their plugin's value arrays: the array thread refreshes the inputs while
// a component's own thread reads them, so every element is taken and put
// back as a relaxed atomic, and a rule never sees a value change under it.
// Their timed phases are measured against a time the caller passes in.
#pragma once

#include "VESOSEControlComponent.h"
#include "VESOSaturate.h"
#include "VESOTime.h"

#include <sys/time.h>

#include <atomic>

// True when at least ms milliseconds lie between since and now.
inline bool tavrinIntervalPassed(const struct timeval* since, const struct timeval* now, float ms)
{
    int elapsed = 0;
    timediffms(const_cast<struct timeval*>(since), const_cast<struct timeval*>(now), &elapsed);
    return elapsed >= vesoSaturate<int>(ms);
}

inline void takeSEValues(float* values, float* copy, int count)
{
    for (int i = 0; i < count; i++)
        copy[i] = seCtrlValue(values, i);
}

inline void putSEValues(float* values, const float* copy, int count)
{
    for (int i = 0; i < count; i++)
        std::atomic_ref<float>(values[i]).store(copy[i], std::memory_order_relaxed);
}

// The plugin's inputs and outputs when it holds at least the given counts,
// else false.
inline bool seValueArrays(se_ctrl_component_plugin* p, int inputs, int outputs, float** in, float** out)
{
    *in = getSEControlComponentPluginInputs(p);
    *out = getSEControlComponentPluginOutputs(p);
    return *in != nullptr && *out != nullptr && p->inputSEPIDs.getSize(&p->inputSEPIDs) >= inputs &&
           p->outputSEPIDs.getSize(&p->outputSEPIDs) >= outputs;
}
