// The delivery component's per-cycle rules, shared by the direct and the
// vaginal-delivery mode: delivery mode, neonate sounds, contractions and
// speech, cervix dilation, the uterus after birth, the manoeuvres of
// arrested labour and shoulder dystocia, the patient position, and the
// fetal position outputs. Each rule reads the input values and the output
// values of the previous cycle and writes output values; the thread writes
// them to the engine. Events leave through the sink, counters through the
// database engine's usage log.
#include "VESOYKDDeliveryControl.h"

#include "CSLog.h"
#include "DatabaseEnginePlaceholders.h"
#include "VESOSaturate.h"
#include "VESOSimEventMessages.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using com_zir::databaseengine::db_incrementUsageLog;
using com_zir::databaseengine::UsageLogCounterType;

namespace {

// Entries are read by byte offset, not through a struct: entry i starts at 40 * i and its value at
// 40 * i + 32, so both sizes must follow the caller's layout.
constexpr int kConfigNameSize = 32;
constexpr int kConfigEntrySize = 40; // name[32], f32 value, 4 bytes unused

int32_t roundedInt(float v)
{
    return vesoSaturate<int32_t>(std::round(v));
}

} // namespace

void ykdCountDeliveryUsage(const char* counter)
{
    db_incrementUsageLog("BIRTHING", counter, 1.0f, UsageLogCounterType(0));
}

void ykdSendDeliveryEvent(const ykd_delivery_sink* sink, int command, int a, int b)
{
    if (sink != nullptr && sink->event != nullptr)
        sink->event(sink->context, command, a, b);
}

namespace {

// The sink's clock is preferred and the system clock is the fallback. The 90 seconds in uterus()
// are measured with this time, not by adding up s->step.
timeval now(const ykd_delivery_sink* sink)
{
    timeval tv = {};
    if (sink != nullptr && sink->now != nullptr)
        sink->now(sink->context, &tv);
    else
        gettimeofday(&tv, nullptr);
    return tv;
}

} // namespace

// fmod keeps the sign of d, so a single correction lands in (-180, 180]: 350 becomes -10 and -180
// becomes 180. Callers read the sign as the shorter way round.
float ykdWrap180(float d)
{
    d = std::fmod(d, 360.0f);
    if (d > 180.0f)
        d -= 360.0f;
    else if (d <= -180.0f)
        d += 360.0f;
    return d;
}

// Type 4 is postpartum whatever the input says. Types 0 and 1 follow the input, of which only the
// low byte counts after conversion; other types give false.
bool ykdPostpartum(const delivery_control_state* s, const float* in)
{
    int type = s->config.deliveryType;
    return ((type == 0 || type == 1) && (vesoSaturate<uint32_t>(in[YKD_DIN_PATIENT_IN_POSTPARTUM]) & 0xffu) != 0) ||
           type == 4;
}

// The guard lets several manoeuvres call this in one cycle with a single event and release
// request. The resolved flag keeps shoulderDystociaState() from starting a new dystocia while the
// request input is still on.
void ykdResolveShoulderDystocia(delivery_control_state* s, float* out, const ykd_delivery_sink* sink)
{
    if (!s->shoulderDystocia)
        return;
    s->shoulderDystociaResolved = 1;
    s->shoulderDystocia = 0;
    ykdSendDeliveryEvent(sink, VESO_SIM_EVT_SHOULDER_DYSTOCIA, 0, -1);
    out[YKD_DOUT_HW_RELEASE_BABY] = 1.0f;
    VESO_TRACE(VESO_YKD_TRACE) << "Shoulder dystocia resolved, releasing the baby";
}

namespace {

// Type 0 gives 1 before birth and 5 in postpartum, types 1 to 5 give 2 to 6, and any other type
// gives 0. Type 4 therefore also gives 5.
void deliveryMode(const delivery_control_state* s, const float* in, float* out)
{
    int type = s->config.deliveryType;
    float mode = 0.0f;
    if (type == 0)
        mode = in[YKD_DIN_PATIENT_IN_POSTPARTUM] != 0.0f ? 5.0f : 1.0f;
    else if (type >= 1 && type <= 5)
        mode = float(type + 1);
    out[YKD_DOUT_HW_DELIVERY_MODE] = mode;
    out[YKD_DOUT_DELIVERY_WARNING] = 0.0f;
}

void neonateSounds(const delivery_control_state* s, const float* in, float* out)
{
    int type = s->config.deliveryType;
    bool on = in[YKD_DIN_NEONATE_SOUNDS_ENABLED] != 0.0f && in[YKD_DIN_BABY_DELIVERED] != 0.0f &&
              (type == 0 || type == 1);
    out[YKD_DOUT_HW_NEONATE_SOUNDS] = on ? in[YKD_DIN_NEONATE_SOUNDS] : 0.0f;
    out[YKD_DOUT_HW_NEONATE_SOUNDS_VOL] = on ? in[YKD_DIN_NEONATE_SOUNDS_VOL] : 0.0f;
    out[YKD_DOUT_HW_NEONATE_SOUNDS_ENABLED] = on ? 1.0f : 0.0f;
    // Passed through unconditionally here; contractions() may clear it afterwards, so this rule
    // has to run first.
    out[YKD_DOUT_HW_SNDID_BREATH_HEAD] = in[YKD_DIN_SNDID_BREATH_HEAD];
}

void contractions(delivery_control_state* s, const float* in, float* out)
{
    float start = in[YKD_DIN_CSTART_F], end = in[YKD_DIN_CEND_F], t = in[YKD_DIN_TLASP_F];
    float m = std::min(0.2f * (end - start), 0.15f);
    bool open = in[YKD_DIN_CAMPL_F] > 10.0f && (start + m) * 60.0f < t && t < (end - m) * 60.0f;
    bool changed = start != s->contractionStart || end != s->contractionEnd;
    bool strong = std::round(in[YKD_DIN_IUP_F]) >= 35.0f;
    float speech = 0.0f;
    if (open) {
        if (!s->inContraction || changed) {
            s->inContraction = 1;
            s->contractionStart = start;
            s->contractionEnd = end;
            // Set once from t and then counted down by the cycle's step. With bounds 0 and 1 and t
            // = 10 it starts at 60 - 10 - 9 = 41 seconds.
            s->contractionRemaining = std::max(0.0f, end * 60.0f - t - m * 60.0f);
            VESO_TRACE(VESO_YKD_TRACE) << "New contraction starting, remaining time: " << s->contractionRemaining;
        } else {
            s->contractionRemaining = std::max(0.0f, s->contractionRemaining - s->step);
        }
        speech = strong ? 1.0f : 0.0f;
    } else if (s->inContraction || changed) {
        s->inContraction = 0;
        s->contractionStart = start;
        s->contractionEnd = end;
        // Zero means no push: labourProgress() divides by this value only when it is above zero,
        // and arrestedLabor() drops the traction effort.
        s->contractionRemaining = 0.0f;
        VESO_TRACE(VESO_YKD_TRACE) << "End of contraction";
    }
    out[YKD_DOUT_HW_CONTRACTION] = strong ? 1.0f : 0.0f;
    out[YKD_DOUT_HW_UA_SPEECH] = speech;

    // A PM of 3 or more keeps restarting the mute, so silence lasts until 10 seconds of patient
    // time after it drops below 3.
    if (in[YKD_DIN_PM] >= 3.0f)
        s->speechMute = 10.0f;
    else if (s->speechMute > 0.0f)
        s->speechMute -= s->step;
    if (in[YKD_DIN_VTN] <= 1.0f || in[YKD_DIN_TIN] <= 0.0f || in[YKD_DIN_INTUBATION] != 0.0f || s->speechMute > 0.0f ||
        in[YKD_DIN_MSEIZURES] != 0.0f) {
        out[YKD_DOUT_HW_UA_SPEECH] = 0.0f;
        out[YKD_DOUT_HW_SNDID_BREATH_HEAD] = 0.0f;
    }
    if (in[YKD_DIN_SAO2] < 50.0f || in[YKD_DIN_MAP] < 60.0f)
        out[YKD_DOUT_HW_UA_SPEECH] = 0.0f;
}

// Vertex steps exclude their upper bound, so station 0 gives 9, while the first two breech steps
// include it, so station 0 gives 8. Other presentations have no dilation.
float dilationOfStation(int presentation, float s)
{
    if (presentation == VESO_YKD_VERTEX)
        return s < -2.5f ? 5.0f : s < -2.0f ? 6.0f : s < -1.0f ? 7.0f : s < 0.0f ? 8.0f : s < 1.0f ? 9.0f : 10.0f;
    if (presentation == VESO_YKD_BREECH)
        return s <= -2.0f ? 7.0f : s <= 0.0f ? 8.0f : s < 3.0f ? 9.0f : 10.0f;
    return VESO_YKD_MISSING;
}

// In the vaginal-delivery cycle this reads the previous cycle's station, because
// updateFetusPosition() runs later. Right after ykdVaginalDeliveryStart() the station is missing,
// and so is the dilation.
void cervixDilation(const delivery_control_state* s, const float* in, float* out)
{
    static const float byCervixType[] = {0, 1, 1, 3, 2, 3, 4, 5};
    int type = s->config.deliveryType;
    float station = out[YKD_DOUT_FETAL_STATION];
    float dilation;
    if (type == 4 || type == 5 || in[YKD_DIN_PATIENT_IN_POSTPARTUM] != 0.0f || in[YKD_DIN_BABY_DELIVERED] != 0.0f ||
        station == VESO_YKD_MISSING)
        dilation = VESO_YKD_MISSING;
    else if (type != 0) {
        int c = s->config.cervixType;
        dilation = c >= 0 && c < int(sizeof byCervixType / sizeof *byCervixType) ? byCervixType[c] : VESO_YKD_MISSING;
    } else
        dilation = dilationOfStation(s->config.presentation, station);
    out[YKD_DOUT_CERVIX_DILATION] = dilation;
}

// In uterine state 1 the boggy level starts at 1 and falls by 0.2 with each compression at
// efficiency 1 or 2, so five bring it to about 0. Efficiency 1 can then resolve the condition;
// with efficiency 2 the level returns to 1 once more than 90 seconds pass without a decrement.
// Outside postpartum only the labour clock runs.
void uterus(delivery_control_state* s, const float* in, float* out, const ykd_delivery_sink* sink)
{
    int type = s->config.deliveryType;
    if (!ykdPostpartum(s, in)) {
        out[YKD_DOUT_HW_UTERUS_BOGGY] = 0.0f;
        out[YKD_DOUT_HW_UTERUS_REVERSION_LOCK] = 0.0f;
        out[YKD_DOUT_HW_UBLM] = 0.0f;
        if (in[YKD_DIN_BABY_DELIVERED] == 0.0f && (type == 0 || type == 1)) {
            s->timeInLabor += s->step;
            if (vesoSaturate<int32_t>(s->timeInLabor) != vesoSaturate<int32_t>(out[YKD_DOUT_TIME_IN_LABOR] * 60.0f))
                out[YKD_DOUT_TIME_IN_LABOR] = s->timeInLabor / 60.0f;
        }
        return;
    }
    out[YKD_DOUT_HW_UBLM] = in[YKD_DIN_UBLM];
    float state = in[YKD_DIN_UTERINE_STATE];
    float efficiency = in[YKD_DIN_UT_MASSAGE_EFF];
    bool compressing = in[YKD_DIN_HW_MANEUVER_UT_COMPRESSION] != 0.0f;
    // A zero stamp means no effective compression has been counted. The level is then put back to
    // 1 on each cycle in state 1, even after the instructor's resolution, so the resolved output
    // and not the level keeps the uterus firm.
    bool stamped = s->lastDecrement.tv_sec != 0 || s->lastDecrement.tv_usec != 0;
    if (state == 1.0f) {
        if (!stamped)
            s->boggy = 1.0f;
        // The output holds the previous cycle's state, so a held compression counts once. It is
        // cleared when the compression stops, which allows the next one to count.
        if (compressing && out[YKD_DOUT_UTERINE_COMPRESSION_MANEUVER] == 0.0f) {
            VESO_TRACE(VESO_YKD_TRACE) << "Uterine compression";
            ykdCountDeliveryUsage("UTERINECOMPRESSION");
            out[YKD_DOUT_UTERINE_COMPRESSION_MANEUVER] = 1.0f;
            ykdSendDeliveryEvent(sink, VESO_SIM_EVT_UTERINE_COMPRESSION, -1, -1);
            if (efficiency == 1.0f || efficiency == 2.0f) {
                s->boggy = std::max(0.0f, s->boggy - 0.2f);
                s->lastDecrement = now(sink);
                VESO_TRACE(VESO_YKD_TRACE) << "Decrementing boggy value: " << s->boggy;
            }
        }
        bool resolved = out[YKD_DOUT_BOGGY_UTERUS_RESOLVED] != 0.0f;
        // Resolved once: the event and trace are not repeated every cycle
        // while the instructor's request or the low value persists.
        if (!resolved && (in[YKD_DIN_RESOLVE_BOGGY_UT] != 0.0f || (s->boggy <= 0.01f && efficiency == 1.0f))) {
            VESO_TRACE(VESO_YKD_TRACE) << "Boggy uterus resolved";
            s->boggy = 0.0f;
            out[YKD_DOUT_BOGGY_UTERUS_RESOLVED] = 1.0f;
            ykdSendDeliveryEvent(sink, VESO_SIM_EVT_BOGGY_UTERUS_RESOLVED, -1, -1);
            resolved = true;
        }
        stamped = s->lastDecrement.tv_sec != 0 || s->lastDecrement.tv_usec != 0;
        if (efficiency == 2.0f && stamped && !resolved) {
            timeval t = now(sink);
            double since = double(t.tv_sec - s->lastDecrement.tv_sec) + 1e-6 * double(t.tv_usec - s->lastDecrement.tv_usec);
            if (since > 90.0) {
                s->boggy = 1.0f;
                s->lastDecrement = {};
                VESO_TRACE(VESO_YKD_TRACE) << "Boggy uterus back to 100%";
            }
        }
    }
    if (!compressing)
        out[YKD_DOUT_UTERINE_COMPRESSION_MANEUVER] = 0.0f;
    bool resolved = out[YKD_DOUT_BOGGY_UTERUS_RESOLVED] != 0.0f;
    // The boggy output and the reversion lock exclude each other. The 0.01 margin absorbs the
    // rounding left by repeatedly subtracting 0.2.
    if (!resolved && s->boggy > 0.01f && state == 1.0f) {
        out[YKD_DOUT_HW_UTERUS_BOGGY] = 1.0f;
        out[YKD_DOUT_HW_UTERUS_REVERSION_LOCK] = 0.0f;
    } else {
        out[YKD_DOUT_HW_UTERUS_BOGGY] = 0.0f;
        out[YKD_DOUT_HW_UTERUS_REVERSION_LOCK] =
            in[YKD_DIN_REVERTABLE_UT] == 0.0f && (state == 2.0f || state == 3.0f) ? 1.0f : 0.0f;
    }
    // Leaving state 1 forgets the level, the stamp and the resolution, so a later return starts at
    // 1 and can be resolved again.
    if (state != 1.0f) {
        out[YKD_DOUT_BOGGY_UTERUS_RESOLVED] = 0.0f;
        s->boggy = 0.0f;
        s->lastDecrement = {};
    }
}

// labourProgress() moves the baby past the arrest point while tractionEffort is above zero. This
// rule maintains that effort and ends the arrest once station 4 is reached.
void arrestedLabor(delivery_control_state* s, const float* in, float* out, const ykd_delivery_sink* sink)
{
    if (!s->arrestedLabor) {
        s->tractionEffort = 0.0f;
        return;
    }
    // A sufficient pull sets the effort to 1 and a weaker one lowers it by the step, so a dip
    // shorter than a second does not interrupt the traction. The end of the contraction drops it
    // at once.
    if (s->contractionRemaining > 0.0f && in[YKD_DIN_AL_TRACTION_EFF] != 0.0f)
        s->tractionEffort = in[YKD_DIN_NECKT_AVERAGE] >= in[YKD_DIN_AL_TRACTION_VALUE]
                                ? 1.0f
                                : std::max(0.0f, s->tractionEffort - s->step);
    else
        s->tractionEffort = 0.0f;
    // Station 4 is descent 8.75 for vertex (0.8 * 8.75 - 3) and 8 for breech (8 - 4), just short
    // of the two traction targets.
    if (ykdStationOfDescent(s->config.presentation, s->descent) < 4.0f)
        return;
    out[YKD_DOUT_TRACTION_MANEUVER] = 1.0f;
    // The vaginal-delivery cycle takes off 100 on each unpaused run, so the manoeuvre output is
    // cleared after 20 cycles. The shoulder rotation output shares this countdown.
    s->maneuverCountdown = 2000.0f;
    ykdSendDeliveryEvent(sink, VESO_SIM_EVT_TRACTION, vesoSaturate<int32_t>(in[YKD_DIN_NECKT_AVERAGE]),
         vesoSaturate<int32_t>(in[YKD_DIN_AL_TRACTION_VALUE]));
    s->arrestedLaborResolved = 1;
    s->arrestedLabor = 0;
    ykdSendDeliveryEvent(sink, VESO_SIM_EVT_ARRESTED_LABOUR, 0, -1);
    out[YKD_DOUT_HW_RELEASE_BABY] = 1.0f;
    VESO_TRACE(VESO_YKD_TRACE) << "AL is resolved, automatically releasing the baby from the grip";
}

// Manoeuvres are reported whether or not they help, and only the one matching the resolution type
// ends the dystocia: 1 for McRoberts, 2 for suprapubic pressure, 3 and 4 for the two rotation
// directions.
void shoulderDystocia(delivery_control_state* s, const float* in, float* out, const ykd_delivery_sink* sink)
{
    if (s->shoulderDystocia) {
        int resolution = roundedInt(in[YKD_DIN_SD_RESOLUTION_TYPE]);
        float suprapubic = in[YKD_DIN_HW_MANEUVER_SUPRAPUBIC];
        if (suprapubic != 0.0f && out[YKD_DOUT_SUPRAPUBIC_MANEUVER] == 0.0f) {
            VESO_TRACE(VESO_YKD_TRACE) << "Suprapubic pressure applied";
            ykdCountDeliveryUsage("SUPRAPUBIC_PRESSURE");
            ykdSendDeliveryEvent(sink, VESO_SIM_EVT_SUPRAPUBIC_PRESSURE, -1, -1);
            if (resolution == 2)
                ykdResolveShoulderDystocia(s, out, sink);
        }
        out[YKD_DOUT_SUPRAPUBIC_MANEUVER] = suprapubic;
        float mcRoberts = in[YKD_DIN_HW_MANEUVER_MCR];
        if (mcRoberts != 0.0f && out[YKD_DOUT_MCROBERT_MANEUVER] == 0.0f) {
            VESO_TRACE(VESO_YKD_TRACE) << "Mc Robert manoeuver detected";
            ykdCountDeliveryUsage("MCROBERT_MANOEUVER");
            ykdSendDeliveryEvent(sink, VESO_SIM_EVT_MCROBERTS, -1, 1);
            if (resolution == 1)
                ykdResolveShoulderDystocia(s, out, sink);
        }
        out[YKD_DOUT_MCROBERT_MANEUVER] = mcRoberts;
        float reference = s->rotationReference;
        float d = ykdWrap180(reference - s->rotation);
        if (std::fabs(d) >= 35.0f) {
            // Direction 1 is a turn towards 180 and 2 a turn towards 0. From reference 90 to
            // rotation 130, d is -40 and gives 1; from 270 to 230, d is 40 and also gives 1.
            uint8_t direction = ((d > 0.0f && reference > 180.0f) || (d < 0.0f && reference <= 180.0f)) ? 1 : 2;
            if (direction != s->rotationDirection) {
                s->rotationDirection = direction;
                VESO_TRACE(VESO_YKD_TRACE) << "Baby rotation detected";
                ykdSendDeliveryEvent(sink, VESO_SIM_EVT_SHOULDER_ROTATION, direction == 1 ? 1 : 0, -1);
                out[YKD_DOUT_SHOULDER_ROTATION_MANEUVER] = float(direction);
                s->maneuverCountdown = 2000.0f;
                if ((direction == 1 && resolution == 4) || (direction == 2 && resolution == 3))
                    ykdResolveShoulderDystocia(s, out, sink);
            }
        } else if (std::fabs(d) < 17.5f) {
            // Between 17.5 and 35 degrees the last direction is kept, so jitter around 35 does not
            // report the same turn twice.
            s->rotationDirection = 0;
        }
    }
    out[YKD_DOUT_SHOULDER_DYSTOCIA_STATE] = s->shoulderDystocia ? 1.0f : 0.0f;
    out[YKD_DOUT_HW_SHOULDERDYSTOCIA] = s->shoulderDystocia && s->descent > 14.1f ? 1.0f : 0.0f;
}

void patientPosition(delivery_control_state* s, const float* in, float* out, const ykd_delivery_sink* sink)
{
    out[YKD_DOUT_PATIENT_POSITION_DETECTED] = in[YKD_DIN_HW_PATIENT_POSITION];
    out[YKD_DOUT_ARRESTED_LABOR_STATE] = s->arrestedLabor ? 1.0f : 0.0f;
    float position = in[YKD_DIN_PATIENT_POSITION];
    if (position != s->lastPatientPosition) {
        ykdSendDeliveryEvent(sink, VESO_SIM_EVT_PATIENT_POSITION, vesoSaturate<int32_t>(position),
             vesoSaturate<int32_t>(s->lastPatientPosition));
        s->lastPatientPosition = position;
        VESO_TRACE(VESO_YKD_TRACE) << "Patient position changed " << position;
    }
}

} // namespace

// Unknown names are skipped, a repeated name keeps its last value, and null entries or a count of
// zero leave the defaults.
void readYKDDeliveryConfiguration(ykd_delivery_config* config, const void* entries, int count)
{
    *config = {};
    config->initialStation = 0.04f;
    const char* bytes = static_cast<const char*>(entries);
    for (int i = 0; bytes != nullptr && i < count; i++) {
        const char* entry = bytes + size_t(i) * kConfigEntrySize;
        // One byte longer than the field, so a name filling all 32 bytes is still terminated for
        // strcmp.
        char name[kConfigNameSize + 1] = {};
        std::memcpy(name, entry, kConfigNameSize);
        float value;
        std::memcpy(&value, entry + kConfigNameSize, sizeof value);
        if (std::strcmp(name, "DELIVERY_TYPE") == 0)
            config->deliveryType = roundedInt(value);
        else if (std::strcmp(name, "CERVIX_TYPE") == 0)
            config->cervixType = roundedInt(value);
        else if (std::strcmp(name, "FETAL_PRESENTATION") == 0)
            config->presentation = roundedInt(value);
        else if (std::strcmp(name, "LB_INITIAL_STATION") == 0)
            config->initialStation = value + 0.04f;
        else if (std::strcmp(name, "LB_ROTATION_TYPE") == 0)
            config->rotationType = roundedInt(value);
        else if (std::strcmp(name, "LB_BREECH_POSITION") == 0)
            config->breechPosition = roundedInt(value);
    }
}

// Null for any presentation but vertex and for an unlisted rotation type; initialRotation() then
// uses fixed angles. The result points into RotationSchemes, so the caller does not own it.
const ykd_rotation_scheme* selectYKDRotationScheme(const ykd_delivery_config* config)
{
    if (config->presentation != VESO_YKD_VERTEX)
        return nullptr;
    for (const ykd_rotation_scheme& row : RotationSchemes)
        if (row.id == config->rotationType)
            return &row;
    return nullptr;
}

// The two pieces meet where they switch: vertex descent 10 gives 5 either way, and breech descent
// 5 gives 1.
float ykdStationOfDescent(int presentation, float d)
{
    if (presentation == VESO_YKD_VERTEX)
        return d >= 10.0f ? d - 5.0f : 0.8f * d - 3.0f;
    if (presentation == VESO_YKD_BREECH)
        return d >= 5.0f ? d - 4.0f : 0.8f * d - 3.0f;
    return d;
}

float ykdDescentOfStation(int presentation, float station)
{
    if (presentation == VESO_YKD_BREECH)
        return station >= 1.0f ? station + 4.0f : (station + 3.0f) / 0.8f;
    return station >= 5.0f ? station + 5.0f : (station + 3.0f) / 0.8f;
}

void updateFetusPosition(const delivery_control_state* s, float* out)
{
    int presentation = s->config.presentation;
    float station = std::trunc(ykdStationOfDescent(presentation, s->descent) * 100.0f) / 100.0f;
    if (station <= -3.0f) {
        out[YKD_DOUT_FETAL_STATION] = -3.0f;
        out[YKD_DOUT_FETAL_DESCENT] = 0.0f;
    } else {
        out[YKD_DOUT_FETAL_STATION] = station;
        out[YKD_DOUT_FETAL_DESCENT] = station + 3.0f;
    }
    int32_t rotation = vesoSaturate<int32_t>(std::round(s->rotation)) % 360;
    if (presentation == VESO_YKD_VERTEX)
        rotation += 180;
    else if (presentation == VESO_YKD_BREECH)
        rotation += s->config.breechPosition >= 3 && s->config.breechPosition <= 5 ? -90 : 90;
    // The remainder can be negative, for instance 45 - 90 = -45, which becomes 315 here. The
    // sector index below relies on 0 to 359.
    rotation = ((rotation % 360) + 360) % 360;
    out[YKD_DOUT_FETAL_ROTATION] = float(rotation);
    // Sector k covers (45k - 22.5, 45k + 22.5]; on whole degrees that is 45k - 22 to 45k + 22.
    int sector = ((rotation + 22) / 45) % 8;
    // Vertex positions are 0 to 7 and the others 8 to 15. A vertex angle of 338 gives (338 + 22) /
    // 45 = 8, which wraps to sector 0.
    out[YKD_DOUT_FETAL_POSITION] = float(presentation == VESO_YKD_VERTEX ? sector : sector + 8);
}

// The step is in seconds of patient time. Rule order matters: contractions() sets the remaining
// time that arrestedLabor() tests, and patientPosition() publishes the arrest state that
// arrestedLabor() leaves. A null state or array returns -1 before anything changes.
int copyDirectInputToOutput(delivery_control_state* s, const float* in, float* out, const ykd_delivery_sink* sink)
{
    if (s == nullptr || in == nullptr || out == nullptr)
        return -1;
    s->step = (in[YKD_DIN_PATIENT_TIME] - s->lastPatientTime) / 1000.0f;
    s->lastPatientTime = in[YKD_DIN_PATIENT_TIME];
    s->paused = s->step == 0.0f;
    deliveryMode(s, in, out);
    if (s->paused) {
        // A pause switches these outputs off, while the outputs of the skipped rules otherwise
        // hold their last values and the timers stand still.
        for (int o : {YKD_DOUT_HW_UA_SPEECH, YKD_DOUT_HW_CONTRACTION, YKD_DOUT_HW_NEONATE_SOUNDS_ENABLED,
                      YKD_DOUT_HW_UTERUS_BOGGY, YKD_DOUT_HW_UTERUS_REVERSION_LOCK, YKD_DOUT_HW_UBLM,
                      YKD_DOUT_HW_SHOULDERDYSTOCIA})
            out[o] = 0.0f;
        return 0;
    }
    neonateSounds(s, in, out);
    contractions(s, in, out);
    cervixDilation(s, in, out);
    uterus(s, in, out, sink);
    arrestedLabor(s, in, out, sink);
    shoulderDystocia(s, in, out, sink);
    patientPosition(s, in, out, sink);
    return 0;
}
