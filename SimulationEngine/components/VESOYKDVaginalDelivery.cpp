// The vaginal-delivery mode of the delivery component: the baby's descent
// (d, in the mechanism's own unit) and rotation (r, degrees) through the
// birth canal, driven by labour progress and contractions, held by
// arrested labour until traction frees it, and by shoulder dystocia with
// its turtle sign until a manoeuvre resolves it. The mode commands the
// delivery mechanism (targets, rates, limits, locks), integrates those
// commands itself and writes the resulting position back to the engine, so
// the mechanism's position variables follow the simulated baby. One cycle
// is a plain function of the state and that cycle's inputs.
#include "VESOYKDDeliveryControl.h"

#include "CSLog.h"
#include "VESOSimEventMessages.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The positions here are descents, not stations. Internal rotation runs from descent 5 to
// rotationZoneEnd(), which are stations 1 and 4 for vertex and breech alike.
constexpr float kRotationZoneStart = 5.0f;
// Slightly past station 4, so the test in arrestedLabor() passes when traction brings the baby
// there.
constexpr float kTractionTargetVertex = 8.79f, kTractionTargetBreech = 8.04f;
constexpr float kZavanelliDeepest = 10.0f;
// A little less than kTurtleCompleted, so the retraction passes the completion test before it
// stops.
constexpr float kTurtleTarget = 17.06f;
constexpr float kTurtleCompleted = 17.1f;
// A contraction target that reaches 18.2 is moved to at least 19.2, inside the 18.7 to 19.7 window
// where the turtle sign can start.
constexpr float kDystociaApproachFrom = 18.2f, kDystociaApproachTo = 19.2f;
constexpr float kTurtleFrom = 18.7f, kTurtleTo = 19.7f;
constexpr float kProbeLost = 19.5f;
constexpr float kNoDescentTime = 356400.0f;
constexpr float kRetractionRate = -0.8000002f; // the float 0xBF4CCCD0

float rotationZoneEnd(int presentation)
{
    return presentation == VESO_YKD_BREECH ? 8.0f : 8.75f;
}

bool vertexWithScheme(const delivery_control_state* s)
{
    return s->config.presentation == VESO_YKD_VERTEX && s->scheme != nullptr;
}

float into360(float a)
{
    a = std::fmod(a, 360.0f);
    return a < 0.0f ? a + 360.0f : a;
}

float signOf(float v)
{
    return v < 0.0f ? -1.0f : 1.0f;
}

// A second non-zero lock in one cycle makes the lock 3.
void setRotationLock(float* out, float lock)
{
    // The cycle clears this output first, so a held value comes from an earlier rule of the same
    // cycle: 2 from rotation() followed by 1 from dystociaLock() gives 3.
    float held = out[YKD_DOUT_HW_LOCK_ROTATION];
    out[YKD_DOUT_HW_LOCK_ROTATION] = held != 0.0f && held != lock ? 3.0f : lock;
}

float initialRotation(const delivery_control_state* s, float station, float descent)
{
    if (s->config.presentation == VESO_YKD_BREECH) {
        // Positions that share an angle are told apart in updateFetusPosition(), which adds 90 for
        // position 0 and subtracts 90 for position 4, so 315 is shown as 45 or 225.
        switch (s->config.breechPosition) {
        case 0:
        case 4:
            return 315.0f;
        case 1:
        case 3:
            return 45.0f;
        case 2:
        case 5:
            return 0.0f;
        case 6:
            return 270.0f;
        case 7:
            return 90.0f;
        default:
            VESO_LOG(WARNING) << "Unknown breech fetal position " << s->config.breechPosition;
            return 0.0f;
        }
    }
    if (s->scheme == nullptr) {
        if (s->config.rotationType == 9)
            return 180.0f;
        if (s->config.rotationType == 10)
            return 0.0f;
        VESO_LOG(WARNING) << "No rotation scheme for vertex presentation!";
        return 0.0f;
    }
    const ykd_rotation_scheme* k = s->scheme;
    if (station < 1.0f)
        return k->initial;
    if (station >= 4.0f)
        return descent > kTurtleFrom ? k->restitution : k->internal;
    // Interpolates the shorter way round between stations 1 and 4, so a delivery can start
    // partway: from 90 to 0, station 2.5 gives 90 - 0.5 * 90 = 45.
    return into360(k->initial + ((station - 1.0f) / 3.0f) * ykdWrap180(k->internal - k->initial));
}

void fetalOutputsMissing(float* out)
{
    for (int o : {YKD_DOUT_FETAL_STATION, YKD_DOUT_FETAL_DESCENT, YKD_DOUT_FETAL_ROTATION, YKD_DOUT_FETAL_POSITION})
        out[o] = VESO_YKD_MISSING;
}

bool releasePending(const float* out)
{
    return out[YKD_DOUT_HW_RELEASE_BABY] != 0.0f;
}

bool released(const float* out)
{
    return out[YKD_DOUT_BABY_RELEASED] != 0.0f;
}

// A release has two steps: a request on HW_RELEASE_BABY, then completion when the grip input reads
// zero. Both can fall in the same cycle. The release event and the usage count belong to the
// completion, and manualRelease selects which event is sent.
void release(delivery_control_state* s, const float* in, float* out, const ykd_delivery_sink* sink)
{
    if (s->shoulderDystocia && in[YKD_DIN_EXTRACT_POSTERIOR_ARM] != 0.0f && !released(out) && !releasePending(out)) {
        VESO_TRACE(VESO_YKD_TRACE) << "Extraction of posterior arm detected";
        out[YKD_DOUT_EXTRACT_POST_ARM_MANEUVER] = 1.0f;
        ykdSendDeliveryEvent(sink, VESO_SIM_EVT_POSTERIOR_ARM_EXTRACTION, -1, -1);
        ykdResolveShoulderDystocia(s, out, sink);
    }
    if (in[YKD_DIN_MANUAL_RELEASE_BABY] != 0.0f && !released(out) && !releasePending(out)) {
        out[YKD_DOUT_HW_RELEASE_BABY] = 1.0f;
        s->manualRelease = 1;
    }
    // Arrival is judged by the engine's position, the limit input at 2 or the simulated descent,
    // and the labour target must have arrived too. A vertex baby with a scheme must also have
    // finished restitution. The resync flag holds this back in the first running cycle after a
    // start or pause.
    float D = s->deliveryDescent;
    // Not after the release: the baby stays at the delivery descent, and the
    // release (its event and usage count) would repeat every cycle.
    if (!released(out) && !releasePending(out) && !s->resync && !s->shoulderDystocia &&
        (s->scheme == nullptr || s->restitutionDone || s->config.presentation == VESO_YKD_BREECH) && s->target >= D &&
        (in[YKD_DIN_HW_FETAL_STATION] >= D || in[YKD_DIN_HW_STATION_LIMIT] == 2.0f || s->descent >= D)) {
        // The cycle returns soon after a release request, before its own position update, so the
        // final position is written here.
        updateFetusPosition(s, out);
        VESO_TRACE(VESO_YKD_TRACE) << "Automatic delivery the baby reaching requested station";
        out[YKD_DOUT_HW_RELEASE_BABY] = 1.0f;
    }
    if (releasePending(out) && in[YKD_DIN_HW_BABY_GRIPPED] == 0.0f) {
        VESO_TRACE(VESO_YKD_TRACE) << "Baby is released";
        out[YKD_DOUT_HW_RELEASE_BABY] = 0.0f;
        out[YKD_DOUT_BABY_RELEASED] = 1.0f;
        ykdCountDeliveryUsage("DELIVERY");
        ykdSendDeliveryEvent(sink, s->manualRelease ? VESO_SIM_EVT_BABY_MANUALLY_RELEASED : VESO_SIM_EVT_BABY_RELEASED,
                             -1, -1);
    }
    bool delivered = in[YKD_DIN_BABY_DELIVERED] != 0.0f;
    bool postpartum = ykdPostpartum(s, in);
    float lost = delivered || postpartum || s->descent >= kProbeLost || released(out) ? 100.0f : 0.0f;
    if (delivered || postpartum)
        fetalOutputsMissing(out);
    if (lost != out[YKD_DOUT_FHR_HW_PROBE_SIGNAL_LOST]) {
        VESO_TRACE(VESO_YKD_TRACE) << "Losing FHR signal";
    }
    out[YKD_DOUT_FHR_HW_PROBE_SIGNAL_LOST] = lost;
}

// Returns true when the delivery has ended by the Zavanelli manoeuvre.
bool zavanelli(delivery_control_state* s, const float* in, float* out, const ykd_delivery_sink* sink)
{
    // The output doubles as a latch: once it is set, later cycles that get this far return true,
    // which skips labour and movement and keeps the descent lock at 3.
    bool done = out[YKD_DOUT_ZAVANELLI_MANEUVER] != 0.0f;
    if (!done && s->shoulderDystocia && in[YKD_DIN_SD_RESOLUTION_TYPE] == 5.0f && s->descent <= kZavanelliDeepest) {
        VESO_TRACE(VESO_YKD_TRACE) << "Zavanelli performed! End of delivery";
        out[YKD_DOUT_ZAVANELLI_MANEUVER] = 1.0f;
        ykdSendDeliveryEvent(sink, VESO_SIM_EVT_ZAVANELLI, -1, -1);
        ykdSendDeliveryEvent(sink, VESO_SIM_EVT_SHOULDER_DYSTOCIA, 0, -1);
        // The dystocia ended with the event: no later manoeuvre may resolve
        // it again and release a baby that was pushed back.
        s->shoulderDystocia = 0;
        done = true;
    }
    if (!done)
        return false;
    updateFetusPosition(s, out);
    out[YKD_DOUT_LB_DESCENT_TIME] = kNoDescentTime;
    out[YKD_DOUT_HW_LOCK_DESCENT] = 3.0f;
    return true;
}

// An arrest starts between the requested descent and the end of the rotation zone: for vertex,
// station 2 is descent 6.25, so 6.25 <= d < 8.75. Once traction has resolved it, it cannot start
// again until the request input has been zero.
void arrestedLaborState(delivery_control_state* s, const float* in, const ykd_delivery_sink* sink, float alDescent)
{
    if (in[YKD_DIN_ARRESTED_LABOR] == 0.0f) {
        if (s->arrestedLabor) {
            VESO_TRACE(VESO_YKD_TRACE) << "Arrested labor resolved";
            ykdSendDeliveryEvent(sink, VESO_SIM_EVT_ARRESTED_LABOUR, 0, -1);
        }
        s->arrestedLabor = 0;
        s->arrestedLaborResolved = 0;
    } else if (!s->arrestedLabor && !s->arrestedLaborResolved && s->descent >= alDescent &&
               s->descent < rotationZoneEnd(s->config.presentation)) {
        s->arrestedLabor = 1;
        ykdSendDeliveryEvent(sink, VESO_SIM_EVT_ARRESTED_LABOUR, 1, -1);
        VESO_TRACE(VESO_YKD_TRACE) << "Arrested labor";
    }
}

// The dystocia comes in stages. A request with d between 18.7 and 19.7 starts the turtle sign,
// rotation() finishes the restitution, labourProgress() retracts the baby, and at 17.1 the
// dystocia itself begins. Withdrawing the request during the turtle sign does not stop it; the
// dystocia is then ended in the cycle after it begins.
void shoulderDystociaState(delivery_control_state* s, const float* in, const ykd_delivery_sink* sink)
{
    bool requested = in[YKD_DIN_SHOULDER_DYSTOCIA] != 0.0f;
    float d = s->descent;
    if (!requested && !s->turtleSign) {
        if (s->shoulderDystocia) {
            VESO_TRACE(VESO_YKD_TRACE) << "Instructor turned off shoulder dystocia.";
            ykdSendDeliveryEvent(sink, VESO_SIM_EVT_SHOULDER_DYSTOCIA, 0, -1);
            s->shoulderDystocia = 0;
        }
        s->shoulderDystociaResolved = 0;
    } else if (requested && !s->shoulderDystocia && !s->shoulderDystociaResolved && !s->turtleSign) {
        if (d >= kTurtleFrom && d <= kTurtleTo) {
            VESO_TRACE(VESO_YKD_TRACE) << "Turtle sign starting";
            s->turtleSign = 1;
            s->restitutionInProgress = 1;
            // rotation() does nothing without a scheme, so the restitution has to be marked done
            // here or the retraction would not start.
            if (s->scheme == nullptr)
                s->restitutionDone = 1;
        }
    }
    if (s->turtleSign && s->restitutionDone && d <= kTurtleCompleted) {
        VESO_TRACE(VESO_YKD_TRACE) << "Turtle sign completed";
        s->turtleSign = 0;
        s->shoulderDystociaResolved = 0;
        s->shoulderDystocia = 1;
        ykdSendDeliveryEvent(sink, VESO_SIM_EVT_SHOULDER_DYSTOCIA, 1, -1);
        s->rotationReference = s->scheme != nullptr ? s->scheme->restitution : s->rotation;
    }
}

// Two targets are at work: s->target advances with time while labour runs, and the output target
// runs ahead of it for the current contraction. Between contractions no descent rate is set, so
// the baby stops and catches up during the next one.
void labourProgress(delivery_control_state* s, const float* in, float* out, const ykd_delivery_sink* sink,
                    float alDescent)
{
    float v = in[YKD_DIN_LB_DESCENT_RATE] / 60.0f;
    float d = s->descent, D = s->deliveryDescent, R = s->contractionRemaining;
    bool labourPaused = in[YKD_DIN_LABOR_PAUSED] != 0.0f;
    bool sdRequested = in[YKD_DIN_SHOULDER_DYSTOCIA] != 0.0f;
    bool alRequested = in[YKD_DIN_ARRESTED_LABOR] != 0.0f;

    if (s->shoulderDystocia || s->turtleSign)
        s->target = kTurtleTarget;
    else if (s->arrestedLabor)
        s->target = std::max(alDescent, d);
    else if (v > 0.0f) {
        if (!labourPaused)
            s->target += v * s->step;
    } else
        s->target = d;

    // The rate is per minute and v per second. With D = 19.5, a target of 13.5 and a rate of 1.2,
    // v is 0.02 and the time left is 6 / 0.02 = 300 seconds.
    out[YKD_DOUT_LB_DESCENT_TIME] =
        v > 0.0f ? std::clamp(std::round((D - s->target) / v), 0.0f, kNoDescentTime) : kNoDescentTime;

    // Call this only with R above zero, because it divides by R. Growth aims at where labour will
    // be when the contraction ends: target 12, v 0.02 and R 40 give 12.8, and from d = 11.6 the
    // rate is 1.2 / 40 = 0.03. Near the delivery descent the target goes at least 0.5 beyond it,
    // so that release() sees it reached.
    auto contractionRule = [&](bool growth) {
        float target = s->target;
        if (v > 0.0f && growth) {
            target = s->target + R * v;
            if (sdRequested && !s->shoulderDystocia && !s->shoulderDystociaResolved && target >= kDystociaApproachFrom)
                target = std::max(target, kDystociaApproachTo);
            else if (target >= D - 0.5f)
                target = std::max(target, D + 0.5f);
        }
        out[YKD_DOUT_HW_TARGET_FETAL_STATION] = target;
        float speed = sink != nullptr && sink->speed != nullptr ? sink->speed(sink->context) : 1.0f;
        out[YKD_DOUT_HW_DESCENT_RATE] = std::clamp(std::max(v, (target - d) / R) * speed, 0.01f, 0.5f);
    };
    // While the restitution is still turning, neither this branch nor the contraction branch below
    // applies, so the baby is held in place.
    if (s->turtleSign && s->restitutionDone) {
        out[YKD_DOUT_HW_TARGET_FETAL_STATION] = kTurtleTarget;
        out[YKD_DOUT_HW_DESCENT_RATE] = d > kTurtleTarget ? kRetractionRate : 0.0f;
    } else if (s->arrestedLabor) {
        // Traction moves the baby on at 0.2 per second; without it a contraction only holds the
        // baby at the arrest target.
        if (s->tractionEffort > 0.0f) {
            out[YKD_DOUT_HW_TARGET_FETAL_STATION] =
                s->config.presentation == VESO_YKD_BREECH ? kTractionTargetBreech : kTractionTargetVertex;
            out[YKD_DOUT_HW_DESCENT_RATE] = 0.2f;
        } else if (R > 0.0f) {
            contractionRule(false);
        }
    } else if (R > 0.0f && !s->turtleSign) {
        contractionRule(!s->shoulderDystocia && !labourPaused);
    }

    // This output is the largest descent moveMechanism() moves to. An awaited arrest stops the
    // baby 0.5 past its descent and an awaited dystocia at 19.2, so a strong contraction cannot
    // run past the range where that state begins.
    if (alRequested && !s->arrestedLabor && !s->arrestedLaborResolved && d <= alDescent + 1.0f)
        out[YKD_DOUT_HW_LOWER_STATION] = alDescent + 0.5f;
    else if (sdRequested && !s->shoulderDystocia && !s->shoulderDystociaResolved && d <= kTurtleTo)
        out[YKD_DOUT_HW_LOWER_STATION] = kDystociaApproachTo;
    else
        out[YKD_DOUT_HW_LOWER_STATION] = VESO_YKD_OPEN_LOWER_STATION;

    // The smallest descent a retraction can reach: two units back from the deepest point so far,
    // 15.1 during the turtle sign and dystocia, or open for resolution type 5, where the baby is
    // pushed back.
    if (!s->turtleSign && !s->shoulderDystocia)
        out[YKD_DOUT_HW_UPPER_STATION] = s->deepestDescent - 2.0f;
    else
        out[YKD_DOUT_HW_UPPER_STATION] = in[YKD_DIN_SD_RESOLUTION_TYPE] == 5.0f ? VESO_YKD_OPEN_UPPER_STATION : 15.1f;

    if (in[YKD_DIN_NECKT_AVERAGE] > 25.0f)
        out[YKD_DOUT_HW_LOCK_DESCENT] = 4.0f;
    else
        out[YKD_DOUT_HW_LOCK_DESCENT] = s->turtleSign || R > 0.0f ? 3.0f : 1.0f;
}

// Has to run after labourProgress(), whose rate and target it reads. The first stage turns the
// baby to the internal angle by the end of the rotation zone; the second, the restitution, starts
// at descent 18.7 or with the turtle sign.
void rotation(delivery_control_state* s, float* out)
{
    if (!vertexWithScheme(s))
        return;
    const ykd_rotation_scheme* k = s->scheme;
    float d = s->descent;
    float end = rotationZoneEnd(s->config.presentation);
    if (!s->internalRotationDone) {
        float turn = ykdWrap180(k->internal - k->initial);
        if (d >= end) {
            VESO_TRACE(VESO_YKD_TRACE) << "Internal rotation completed.";
            s->internalRotationDone = 1;
        } else {
            float remaining = ykdWrap180(k->internal - s->rotation);
            float rate = out[YKD_DOUT_HW_DESCENT_RATE];
            float target = out[YKD_DOUT_HW_TARGET_FETAL_STATION];
            if (d > kRotationZoneStart && rate > 0.0f && std::fabs(remaining) > 1.0f && d < target &&
                signOf(remaining) == signOf(turn)) {
                out[YKD_DOUT_HW_TARGET_FETAL_ROTATION] = k->internal;
                // Both forms spread the remaining angle over the time to the end of the zone: 45
                // degrees with 3 units to go at 0.1 per second is 45 / 30 = 1.5 degrees per
                // second. The 5 percent added below lets the turn finish slightly early.
                float r = target < end ? (remaining * (target - d) / (end - d)) / ((target - d) / rate)
                                       : remaining / ((end - d) / rate);
                out[YKD_DOUT_HW_ROTATION_RATE] = r * 1.05f;
            }
            setRotationLock(out, turn >= 0.0f ? 2.0f : 1.0f);
        }
        return;
    }
    if (s->restitutionDone || !(s->restitutionInProgress || d >= kTurtleFrom))
        return;
    float remaining = ykdWrap180(k->restitution - s->rotation);
    if (std::fabs(remaining) <= 1.0f) {
        VESO_TRACE(VESO_YKD_TRACE) << "Restitution rotation completed.";
        s->restitutionDone = 1;
        s->restitutionInProgress = 0;
        // During a turtle sign the finished restitution only clears the way for the retraction;
        // otherwise it requests the release, which release() completes in a later cycle.
        if (!s->turtleSign && !s->shoulderDystocia) {
            out[YKD_DOUT_HW_RELEASE_BABY] = 1.0f;
            VESO_TRACE(VESO_YKD_TRACE) << "... releasing the baby now that the restitution is done.";
        }
        return;
    }
    s->restitutionInProgress = 1;
    out[YKD_DOUT_HW_TARGET_FETAL_ROTATION] = k->restitution;
    out[YKD_DOUT_HW_ROTATION_RATE] = remaining > 0.0f ? 22.5f : -22.5f;
    if (std::fabs(remaining) >= 75.0f)
        setRotationLock(out, remaining > 0.0f ? 2.0f : 1.0f);
}

// As in rotation(), lock 2 goes with a positive turn and 1 with a negative one. Type 4 from a
// reference of 90 gets 2, because its manoeuvre increases the angle. Types without a rotation or
// push-back get 3.
void dystociaLock(const delivery_control_state* s, const float* in, float* out)
{
    if (!s->shoulderDystocia)
        return;
    float type = in[YKD_DIN_SD_RESOLUTION_TYPE];
    bool low = s->rotationReference <= 180.0f;
    if (type == 4.0f || type == 5.0f)
        setRotationLock(out, low ? 2.0f : 1.0f);
    else if (type == 3.0f)
        setRotationLock(out, low ? 1.0f : 2.0f);
    else
        setRotationLock(out, 3.0f);
}

void moveMechanism(delivery_control_state* s, const float* in, float* out, const ykd_delivery_sink* sink)
{
    if (in[YKD_DIN_LABOR_PAUSED] != 0.0f) {
        out[YKD_DOUT_HW_DESCENT_RATE] = 0.0f;
        out[YKD_DOUT_HW_ROTATION_RATE] = 0.0f;
    } else {
        float rate = out[YKD_DOUT_HW_DESCENT_RATE];
        float target = out[YKD_DOUT_HW_TARGET_FETAL_STATION];
        float& d = s->descent;
        // The baby moves only towards the target and stops at the nearer of target and limit: from
        // 8.7 with rate 0.2, step 1 and target 8.79 it ends at 8.79, not 8.9.
        if (rate > 0.0f && d < target && d < out[YKD_DOUT_HW_LOWER_STATION])
            d = std::min(d + rate * s->step, std::min(target, out[YKD_DOUT_HW_LOWER_STATION]));
        else if (rate < 0.0f && d > target && d > out[YKD_DOUT_HW_UPPER_STATION])
            d = std::max(d + rate * s->step, std::max(target, out[YKD_DOUT_HW_UPPER_STATION]));
        float turn = out[YKD_DOUT_HW_ROTATION_RATE] * s->step;
        float diff = ykdWrap180(out[YKD_DOUT_HW_TARGET_FETAL_ROTATION] - s->rotation);
        // The sign of the rate decides the way round. For a positive turn a difference of -170
        // becomes 190, but one from -90 to 0 counts as already passed and stops the turn.
        if (turn > 0.0f) {
            if (diff < -90.0f)
                diff += 360.0f;
            if (diff > 0.0f)
                s->rotation = into360(s->rotation + std::min(diff, turn));
        } else if (turn < 0.0f) {
            if (diff > 90.0f)
                diff -= 360.0f;
            if (diff < 0.0f)
                s->rotation = into360(s->rotation + std::max(diff, turn));
        }
    }
    if (sink != nullptr && sink->store != nullptr) {
        if (in[YKD_DIN_HW_FETAL_ROTATION] != s->rotation)
            sink->store(sink->context, "HW_FETAL_ROTATION", s->rotation);
        if (in[YKD_DIN_HW_FETAL_STATION] != s->descent)
            sink->store(sink->context, "HW_FETAL_STATION", s->descent);
    }
}

} // namespace

// The configuration and the rotation scheme must be filled in before this call. The outputs are
// zeroed first, then those with another starting value are set. Recording the patient time makes a
// first cycle at the same time count as paused.
void ykdVaginalDeliveryStart(delivery_control_state* s, const float* in, float* out)
{
    std::fill(out, out + VESO_YKDDELIVERY_OUTPUTS, 0.0f);
    int presentation = s->config.presentation;
    float d0 = ykdDescentOfStation(presentation, s->config.initialStation);
    float d = d0 > 0.0f ? d0 : 0.0f;
    s->descent = s->target = s->deepestDescent = d;
    out[YKD_DOUT_HW_TARGET_FETAL_STATION] = d;
    s->rotation = initialRotation(s, s->config.initialStation, d);
    out[YKD_DOUT_HW_TARGET_FETAL_ROTATION] = s->rotation;
    out[YKD_DOUT_LB_DESCENT_TIME] = VESO_YKD_MISSING;
    fetalOutputsMissing(out);
    s->resync = 1;
    s->deliveryDescent = presentation == VESO_YKD_BREECH ? 23.5f : 19.5f;
    s->lastPatientTime = in[YKD_DIN_PATIENT_TIME];
}

// Caps each rate at the gap to the engine's reported position divided by 0.2 seconds, to slow down
// near the target: a gap of 0.05 limits a rate of 0.5 to 0.25. Very small rates are raised to
// 0.01, or 0.05 for rotation, and a closed gap gives zero.
void ykdShapeMechanismRates(const float* in, float* out)
{
    float rate = out[YKD_DOUT_HW_DESCENT_RATE];
    if (rate != 0.0f) {
        float target = std::max(out[YKD_DOUT_HW_UPPER_STATION],
                                std::min({out[YKD_DOUT_HW_TARGET_FETAL_STATION], out[YKD_DOUT_HW_LOWER_STATION], 24.0f}));
        out[YKD_DOUT_HW_TARGET_FETAL_STATION] = target;
        rate = std::clamp(rate, -4.0f, 4.0f);
        float gap = rate > 0.0f ? target - in[YKD_DIN_HW_FETAL_STATION] : in[YKD_DIN_HW_FETAL_STATION] - target;
        if (gap <= 0.0f)
            rate = 0.0f;
        else if (std::fabs(rate) > gap / 0.2f)
            rate = signOf(rate) * gap / 0.2f;
        else if (std::fabs(rate) < 0.01f)
            rate = signOf(rate) * 0.01f;
        out[YKD_DOUT_HW_DESCENT_RATE] = rate;
    }
    float turn = out[YKD_DOUT_HW_ROTATION_RATE];
    if (turn != 0.0f) {
        turn = std::clamp(turn, -35.0f, 35.0f);
        float gap = std::fabs(ykdWrap180(out[YKD_DOUT_HW_TARGET_FETAL_ROTATION] - in[YKD_DIN_HW_FETAL_ROTATION]));
        if (gap == 0.0f)
            turn = 0.0f;
        else
            turn = signOf(turn) * std::max(std::min(std::fabs(turn), gap / 0.2f), 0.05f);
        out[YKD_DOUT_HW_ROTATION_RATE] = turn;
    }
}

void ykdVaginalDeliveryCycle(delivery_control_state* s, const float* input, float* out, const ykd_delivery_sink* sink)
{
    // A private copy, so the requests cleared below for breech do not reach the caller. The input
    // must hold all VESO_YKDDELIVERY_INPUTS values.
    float in[VESO_YKDDELIVERY_INPUTS];
    std::memcpy(in, input, sizeof in);
    // Must be worked out before copyDirectInputToOutput(), which records the new patient time.
    bool pausedNow = in[YKD_DIN_PATIENT_TIME] == s->lastPatientTime;
    if (!pausedNow && s->maneuverCountdown > 0.0f) {
        s->maneuverCountdown -= 100.0f;
        if (s->maneuverCountdown <= 0.0f) {
            s->maneuverCountdown = 0.0f;
            out[YKD_DOUT_SHOULDER_ROTATION_MANEUVER] = 0.0f;
            out[YKD_DOUT_TRACTION_MANEUVER] = 0.0f;
        }
    }
    if (s->config.presentation == VESO_YKD_BREECH)
        in[YKD_DIN_SHOULDER_DYSTOCIA] = in[YKD_DIN_ARRESTED_LABOR] = 0.0f;

    out[YKD_DOUT_HW_UPPER_STATION] = VESO_YKD_OPEN_UPPER_STATION;
    out[YKD_DOUT_HW_LOWER_STATION] = VESO_YKD_OPEN_LOWER_STATION;
    // With these cleared, a rule that sets nothing means no movement and no lock, and
    // setRotationLock() combines only this cycle's locks.
    for (int o : {YKD_DOUT_HW_LOCK_ROTATION, YKD_DOUT_HW_LOCK_DESCENT, YKD_DOUT_HW_DESCENT_RATE, YKD_DOUT_HW_ROTATION_RATE})
        out[o] = 0.0f;
    copyDirectInputToOutput(s, in, out, sink);

    if (s->paused) {
        if (!s->resync)
            VESO_LOG(WARNING) << "Delivery control: SCE is paused...";
        s->resync = 1;
        return;
    }
    release(s, in, out, sink);
    if (released(out) || in[YKD_DIN_BABY_DELIVERED] != 0.0f || ykdPostpartum(s, in) || releasePending(out)) {
        out[YKD_DOUT_LB_DESCENT_TIME] = 0.0f;
        return;
    }
    // Cleared only after release() has tested it, so one full cycle runs before an automatic
    // delivery is possible.
    s->resync = 0;
    if (zavanelli(s, in, out, sink))
        return;
    // The state rules come first, so labourProgress() acts on an arrest or dystocia in the cycle
    // it begins. The rotation rules then add their rate and locks, and moveMechanism() integrates
    // the finished commands.
    float alDescent = ykdDescentOfStation(s->config.presentation, in[YKD_DIN_AL_STATION]);
    arrestedLaborState(s, in, sink, alDescent);
    shoulderDystociaState(s, in, sink);
    labourProgress(s, in, out, sink, alDescent);
    rotation(s, out);
    dystociaLock(s, in, out);
    // Reports the position before this cycle's movement; the moved position appears in the next
    // cycle.
    updateFetusPosition(s, out);
    moveMechanism(s, in, out, sink);
    s->deepestDescent = std::max(s->deepestDescent, s->descent);
}
