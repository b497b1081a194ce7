// One tick of the neck traction rule: sampling, the running average, the
// report of a changed or held force and the reset after a prolonged hold.
// The thread around it only sleeps, reads and writes.
#include "VESOYKDNeckTractionControl.h"

#include "CSLog.h"
#include "VESOSaturate.h"

#include <algorithm>
#include <cmath>

void initYKDNeckTractionState(ykd_necktraction_state* s)
{
    *s = {};
    s->lastTick = -1;
    s->idle = 1;
}

static void showForce(ykd_necktraction_state* s, float shown, int32_t tick, float outputs[],
                      ykd_necktraction_step* step)
{
    outputs[NECKT_OUT_FORCE] = shown;
    outputs[NECKT_OUT_CLOCK] = static_cast<float>(tick);
    step->write = 1;
    // The no-reading mark is not a force and never reaches the usage maximum.
    if (shown != VESO_NECKT_NO_READING && shown > s->highest) {
        s->highest = shown;
        step->offerMaximum = 1;
    }
}

ykd_necktraction_step stepYKDNeckTraction(ykd_necktraction_state* s, float patientTime, float force,
                                          float outputs[VESO_NECKT_OUTPUTS])
{
    ykd_necktraction_step step = {};
    int32_t tick = vesoSaturate<int32_t>(patientTime / 100.0f);
    if (tick == s->lastTick)
        return step;
    step.newTick = 1;

    int32_t f = std::max(0, vesoSaturate<int32_t>(std::round(force)));
    float capped = static_cast<float>(std::min(f, VESO_NECKT_MAX_FORCE));
    // A board's absurd value saturates the sum rather than overflow it.
    s->sum = static_cast<int32_t>(std::min<int64_t>(int64_t(s->sum) + f, INT32_MAX));
    if (++s->samples == VESO_NECKT_AVERAGE_SAMPLES) {
        float average = static_cast<float>(s->sum) / VESO_NECKT_AVERAGE_SAMPLES;
        outputs[NECKT_OUT_AVERAGE] = average < 1.0f ? 0.0f : average;
        s->sum = 0;
        s->samples = 0;
    }

    if (f != s->lastForce) {
        s->unchangedTicks = 0;
        showForce(s, s->idle ? 0.0f : capped, tick, outputs, &step);
        s->idle = 0;
        s->lastForce = f;
    } else if (!s->idle) {
        if (++s->unchangedTicks < VESO_NECKT_HOLD_TICKS) {
            showForce(s, capped, tick, outputs, &step);
            s->lastForce = f;
        } else {
            step.zeroEngine = 1;
            showForce(s, VESO_NECKT_NO_READING, tick, outputs, &step);
            outputs[NECKT_OUT_AVERAGE] = 0.0f;
            VESO_LOG(WARNING) << "Neck Traction force set to zero due to prolonged force (" << f
                              << " N) applied for " << VESO_NECKT_HOLD_TICKS / 10 << " sec";
            s->sum = 0;
            s->samples = 0;
            s->unchangedTicks = 0;
            s->lastForce = 0;
            s->idle = 1;
        }
    }
    s->lastTick = tick;
    return step;
}
