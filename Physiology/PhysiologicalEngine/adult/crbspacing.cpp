// Pacing of the beat scheduler: the internal pacer and the PACING signal,
// checked once per step, and the pulses of the simulator's hardware, which
// arrive on the simulation engine's thread through ModelExternalApi::pace.
// A pulse captures when its current is above PACINGCAPCTRL; PACINGDELAY
// then decides: -1 armed, 0 to 35 the milliseconds since a capture (the
// step counts them up), 36 or more due, -2 latched after a paced beat until
// the signal falls back to the threshold or below.
//
// Hardware pulses reach the beat scheduler constructed last. Everything
// here that touches a model runs under the class's mutex, which the model's
// own two operations hold for their whole run, so a pulse falls between
// them. The mutex is not recursive: none of this is called from inside
// those operations, except applyPacing, which runs with it already held.
#include "crbs.h"

#include "ModelExternalApi.h"

#include <climits>
#include <cmath>

namespace com_zir {
namespace model {

namespace {

// A capture this many ms old (or a hardware capture at once) paces.
const int kPacingDue = 36;
const int kArmed = -1;
const int kLatched = -2;
// The rate attributed to every paced beat.
const float kPacedRate = 70.0f;

} // namespace

CRBSModel* CRBSModel::instance = nullptr;

void CRBSModel::registerPacingInstance(CRBSModel* model)
{
    sMutex.lock();
    instance = model;
    sMutex.unlock();
    ModelExternalApi::setPaceReceiver(&CRBSModel::pace);
}

void CRBSModel::withdrawPacingInstance(CRBSModel* model)
{
    // Only the live scheduler's own destruction ends its pacing: an older
    // one going away leaves the newer one reachable.
    sMutex.lock();
    if (instance == model)
        instance = nullptr;
    sMutex.unlock();
}

void CRBSModel::pace(float current)
{
    sMutex.lock();
    if (instance != nullptr)
        instance->pacingTransition(current > instance->input.PACINGCAPCTRL.value, kPacingDue, 0, true);
    sMutex.unlock();
}

int CRBSModel::vPacing(bool capture, unsigned int delay)
{
    sMutex.lock();
    pacingTransition(capture, delay > (unsigned int)INT_MAX ? INT_MAX : (int)delay, 0, true);
    sMutex.unlock();
    return 0;
}

void CRBSModel::applyPacing(float dt)
{
    // The internal pacer adds its current to the signal in the step it fires.
    float signal = input.PACING.value;
    if (input.PACINGRATE.value > 0) {
        state.PACINGTIME.value += dt;
        const float period = 60000.0f / input.PACINGRATE.value;
        if (state.PACINGTIME.value >= period) {
            const float rest = state.PACINGTIME.value - period;
            state.PACINGTIME.value = fabsf(rest) > dt ? 0.0f : rest;
            signal = signal + input.PACINGCURRENT.value;
        }
    } else {
        state.PACINGTIME.value = 0;
    }
    const int wholeStep = (int)truncf(dt);
    pacingTransition(signal > input.PACINGCAPCTRL.value, wholeStep, wholeStep, false);
}

bool CRBSModel::ventricleFreeForPacing() const
{
    return state.VBEATTIME_S.value == -1 || state.VBEAT_S.value == V_ASYSTOLE;
}

void CRBSModel::pacingTransition(bool capture, int armedDelay, int countStep, bool external)
{
    int& delay = state.PACINGDELAY.value;
    const bool free = ventricleFreeForPacing();

    if (delay >= kPacingDue) {
        // Due: paces at the next transition, with or without a capture; a
        // busy ventricle is taken over without resetting the periods.
        pacedStart(free, capture);
    } else if (delay == kArmed) {
        // A capture counts only while the ventricle is free.
        if (free && capture) {
            delay = armedDelay;
            if (external && delay >= kPacingDue)
                pacedStart(true, capture);
        }
    } else if (delay == kLatched) {
        if (!capture)
            delay = kArmed;
    } else if (delay >= 0 && !external) {
        delay += countStep;
    }
}

void CRBSModel::pacedStart(bool periodReset, bool capture)
{
    // With both chambers idle, the next atrial beat comes a full interval
    // after the paced one.
    if (periodReset && state.VBEATTIME_S.value == -1 && state.ABEATTIME_S.value == -1) {
        state.ABEATPERIOD_S.value = 0;
        state.AVBEATPERIOD.value = 0;
    }
    state.ABEATTIME_S.value = -1;
    if (state.AVBEATTIME.value == -1)
        state.AVBEATPERIOD.value = 0;
    else
        state.AVBEATTIME.value = -1;
    // A paced beat, like a PVC, leaves VBEATCLK alone.
    state.VBEAT_S.value = pvcBeatType;
    state.VBEATTIME_S.value = 0;
    state.VBEATPERIOD_S.value = 0;
    state.VBEATRATE_S.value = kPacedRate;
    state.PACINGDELAY.value = capture ? kLatched : kArmed;
}

} // namespace model
} // namespace com_zir
