// The eye and lung and chest-wall rules of the Dorvane set (see
// VESODorvaneControl.h). Both run in the input notification on the
// component-array thread, on the plugin's value arrays.
#include "VESODorvaneControl.h"

#include "CSLog.h"

#define EYE_SAO2_MIN 75.0f
#define EYE_BLOCKADE_MAX 30.0f
#define EYE_MINUTE_VOLUME_MIN 1500.0f // "VTN" x "RR"
#define LCWM_ETCO2_MIN 15.0f
#define LCWM_VIPL_DISTENDED 500.0f

// Blink mode 2 is automatic: the eye blinks while the patient is well
// oxygenated, ventilated and not blocked; any other mode is passed on.
static void eyeBlinkRule(const float* inputs, float* outputs, int blinkMode)
{
    if (inputs[blinkMode] != 2.0f) {
        outputs[blinkMode] = inputs[blinkMode];
        return;
    }
    bool blinks = inputs[EYE_SAO2] >= EYE_SAO2_MIN && inputs[EYE_BLOCKADE] <= EYE_BLOCKADE_MAX &&
                  inputs[EYE_VTN] * inputs[EYE_RR] >= EYE_MINUTE_VOLUME_MIN;
    outputs[blinkMode] = blinks ? 1.0f : 0.0f;
}

int eyeControlRecompute(const float* inputs, float* outputs, int position)
{
    if (!inputs || !outputs || position < 0 || position >= DORVANE_EYE_INPUTS) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (position >= EYE_SAO2) {
        eyeBlinkRule(inputs, outputs, EYE_BML);
        eyeBlinkRule(inputs, outputs, EYE_BMR);
    } else if (position == EYE_BML || position == EYE_BMR) {
        eyeBlinkRule(inputs, outputs, position);
    } else {
        outputs[position] = inputs[position];
    }
    return 0;
}

int lcwmControlRecompute(const float* inputs, float* outputs, int position)
{
    if (!inputs || !outputs || position < 0 || position >= DORVANE_LCWM_INPUTS) {
        VESO_WARN_INVALID();
        return -1;
    }
    switch (position) {
    case LCWM_IN_CO2EN:
    case LCWM_IN_ETCO2:
    case LCWM_IN_HW_PM:
        outputs[LCWM_OUT_PM] = inputs[LCWM_IN_HW_PM];
        outputs[LCWM_OUT_HW_CO2EN] = inputs[LCWM_IN_ETCO2] < LCWM_ETCO2_MIN ? 0.0f : 1.0f;
        break;
    case LCWM_IN_HW_CCDEPTH:
        outputs[LCWM_OUT_PCC] = PCC_DEPTH_FACTOR * inputs[LCWM_IN_HW_CCDEPTH];
        break;
    case LCWM_IN_HW_INTUBATION:
        outputs[LCWM_OUT_INTUBATION] = inputs[LCWM_IN_HW_INTUBATION];
        break;
    default: {
        // One side: three inputs from FESBL or FESBR, three outputs from HW_FESBL or HW_FESBR.
        int right = position >= LCWM_IN_FESBR;
        const float* in = inputs + (right ? LCWM_IN_FESBR : LCWM_IN_FESBL);
        float* out = outputs + (right ? LCWM_OUT_HW_FESBR : LCWM_OUT_HW_FESBL);
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2] > LCWM_VIPL_DISTENDED ? 1.0f : 0.0f;
        break;
    }
    }
    return 0;
}

// Recomputes by rule on the plugin's values, then writes all outputs.
static int notifyByRule(void* plugin, int position, int (*rule)(const float*, float*, int))
{
    auto* p = static_cast<se_ctrl_component_plugin*>(plugin);
    if (!p || !p->component) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (rule(getSEControlComponentPluginInputs(p), getSEControlComponentPluginOutputs(p), position) != 0)
        return -1;
    return processSEControlComponentPluginOutputs(p);
}

int eyeControlInputNotification(void* plugin, int position, int, float)
{
    return notifyByRule(plugin, position, eyeControlRecompute);
}

int lcwmControlInputNotification(void* plugin, int position, int, float)
{
    return notifyByRule(plugin, position, lcwmControlRecompute);
}
