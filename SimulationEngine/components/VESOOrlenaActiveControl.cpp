// The Orlena active component's computation (see VESOOrlenaControl.h).
// Its worker is the only thread that refreshes its inputs, so these run
// on values nothing else writes meanwhile.
#include "VESOOrlenaControl.h"

const char* const OrlenaActiveControlInputAliases[ORLENA_ACTIVE_INPUTS] = {
    "PATIENT_TIME",
    "SNDID_BREATH_HEAD",
    "MSEIZURES",
    "VTN",
    "INTUBATION",
    "PM",
    "TIN",
};

void orlenaActiveStart(orlena_active_state* s, const float* inputs)
{
    s->previousTime = s->currentTime = inputs[ORLENA_ACTIVE_PATIENT_TIME];
    s->holdOff = 0.0f;
}

float orlenaActiveStep(orlena_active_state* s, const float* inputs)
{
    if (inputs[ORLENA_ACTIVE_PM] >= 3.0f)
        s->holdOff = ORLENA_ACTIVE_HOLDOFF;
    else if (s->holdOff > 0.0f)
        s->holdOff -= (s->currentTime - s->previousTime) / 1000.0f;

    bool breathes = inputs[ORLENA_ACTIVE_VTN] > 1.0f && inputs[ORLENA_ACTIVE_TIN] > 0.0f;
    bool free = inputs[ORLENA_ACTIVE_INTUBATION] == 0.0f && inputs[ORLENA_ACTIVE_MSEIZURES] == 0.0f;
    return (breathes && free && s->holdOff <= 0.0f) ? inputs[ORLENA_ACTIVE_SNDID_BREATH_HEAD] : 0.0f;
}

void orlenaActiveAdvance(orlena_active_state* s, const float* inputs)
{
    s->previousTime = s->currentTime;
    s->currentTime = inputs[ORLENA_ACTIVE_PATIENT_TIME];
}
