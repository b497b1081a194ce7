// The CPR component's record, its thread and its three detectors. The
// thread refreshes its own inputs (init clears the plugin's per-tick
// processing before the array runs), detects only while the patient runs at
// real-time speed, and keeps every action and breath of the open session for
// the report (VESOCPRControlReport.cpp).
#include "VESOCPRControl.h"

#include "CSLog.h"
#include "DatabaseEnginePlaceholders.h"
#include "VESOSEComponentPattern.h"
#include "VESOSaturate.h"
#include "VESOThread.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The component's static identity record, copied whole into every component of this kind.
constexpr const se_ctrl_component_identity& myident = *findSEComponentIdentity(0x205);
// There is no input notification: the thread polls the values and compares them with the last ones
// it saw.
const se_component_kind kCPRKind = {&myident, VESO_CPR_INPUTS, VESO_CPR_OUTPUTS, nullptr, false};

int wallClock(timeval* now)
{
    return gettimeofday(now, nullptr);
}

cpr_control_state* stateOf(se_ctrl_component* c)
{
    // The state is allocated once with the component and freed with it; callers test for null.
    return c == nullptr ? nullptr : static_cast<cpr_control_state*>(c->state);
}

// The component's values, or null when the plugin lacks any of them.
float* inputsOf(se_ctrl_component* c)
{
    if (c->plugin.inputValues.count < VESO_CPR_INPUTS)
        return nullptr;
    return getSEControlComponentPluginInputs(&c->plugin);
}

float* outputsOf(se_ctrl_component* c)
{
    if (c->plugin.outputValues.count < VESO_CPR_OUTPUTS)
        return nullptr;
    return getSEControlComponentPluginOutputs(&c->plugin);
}

float output(float* out, int index)
{
    return seCtrlValue(out, index);
}

void setOutput(float* out, int index, float value)
{
    // Each value is stored atomically, but the relaxed order gives a reader no guarantee about the
    // order in which several outputs change.
    std::atomic_ref<float>(out[index]).store(value, std::memory_order_relaxed);
}

// A measurement output that changes even when the measurement repeats.
void setNudgedOutput(float* out, int index, float value)
{
    setOutput(out, index, forceOnChangeVariation(output(out, index), value, VESO_CPR_NUDGE));
}

timeval now()
{
    timeval t = {};
    vesoCPRControlNow(&t);
    return t;
}

double msBetween(const timeval& from, const timeval& to)
{
    // From 1 s 900000 us to 3 s 100000 us this is 2000 - 800 = 1200 ms. The result is negative if
    // the clock has been set back.
    return double(to.tv_sec - from.tv_sec) * 1000.0 + double(to.tv_usec - from.tv_usec) / 1000.0;
}

bool isSet(float time)
{
    // -1 marks a breath phase that has not begun; 0 is a valid time, stored when the phase starts.
    return time != -1.0f;
}

bool isNegligibleFlow(float flow)
{
    // A slight outward flow: it neither starts a breath nor renews the time of the last flow.
    return -0.83f < flow && flow < 0.0f;
}

float patientSpeed(veso_simulationengine_patient* p)
{
    se_patientdata_info* info = getSimulationEnginePatientDataInfo(p, "HW_PATSPEED");
    float speed = 0.0f;
    // A failed lookup gives speed 0, which differs from real time and so keeps the detectors off.
    if (info == nullptr || getSimulationEnginePatientDataBySEPIDs(p, 1, &info->sepid, &speed, nullptr) != 0)
        return 0.0f;
    return speed;
}

void appendTo(varray* list, const void* element)
{
    // Inserting at the current count appends. A failure is only logged, and the entry is lost.
    if (addToVArray(list, list->count, element) != 0)
        VESO_LOG(ERROR) << "Error recording a CPR action";
}

// The first multiple of step above value (the grid the thread samples and
// reports on).
double nextOnGrid(double value, double step)
{
    // The result lies strictly above the value: with a step of 100, both 200 and 250 give 300.
    return (std::floor(value / step) + 1.0) * step;
}

} // namespace

// Every time stamp here is read through this pointer, so replacing it also moves the idle and
// breath timeouts.
int (*vesoCPRControlNow)(timeval* now) = wallClock;

float forceOnChangeVariation(float previous, float value, float step)
{
    // Raises the value until it is more than one step away from the previous one. With previous 5,
    // value 5 and step 1 it goes to 6, still only one step away, and then to 7. A step of 0 or
    // less leaves the value as it is.
    while (step > 0.0f && std::fabs(value - previous) <= step) {
        float raised = value + step;
        if (raised == value) // beyond float precision: no step can separate them
            break;
        value = raised;
    }
    return value;
}

float calculateRecoilPercentage(float peak, float depth)
{
    // Written as a negation so that a peak that is not a number also gives 0, as zero and negative
    // peaks do.
    if (!(peak > 0.0f))
        return 0.0f;
    // The result is a fraction from 0 to 1: a peak of 50 released to 10 gives 40 / 50 = 0.8.
    return std::clamp((peak - depth) / peak, 0.0f, 1.0f);
}

se_ctrl_component* createCPRControlComponent()
{
    se_ctrl_component* c =
        createSEComponentRecord(initCPRControlComponent, destroyCPRControlComponent, runCPRControlComponent);
    if (c == nullptr)
        return nullptr;
    // Only the zeroed block is made here; the lists inside it are set up by beginCPRControlState
    // when the thread starts.
    c->state = std::calloc(1, sizeof(cpr_control_state));
    if (c->state == nullptr) {
        destroySEControlComponent(c);
        return nullptr;
    }
    return c;
}

int initCPRControlComponent(se_ctrl_component* c, veso_simulation_engine* engine)
{
    if (initSEComponentPlugin(c, engine, &kCPRKind) != 0)
        return -1;
    // Cleared here, before the array can scan the plugin: the thread reads
    // its inputs itself.
    c->plugin.process = nullptr;
    std::string prefix = std::string(c->name) + ": ";
    if (addSEComponentAliasTable(c, veso_cpr_input_aliases, VESO_CPR_INPUTS, false,
                                 ("Error adding an input for " + prefix).c_str()) != 0 ||
        addSEComponentAliasTable(c, veso_cpr_output_aliases, VESO_CPR_OUTPUTS, true,
                                 ("Error adding an output for " + prefix).c_str()) != 0)
        return -1;
    return 0;
}

int destroyCPRControlComponent(se_ctrl_component* c)
{
    VESO_REQUIRE(c != nullptr);
    // Frees the block alone. The lists and open actions in it belong to the thread, which releases
    // them in endCPRControlState, so the thread must have finished before this runs.
    std::free(c->state);
    c->state = nullptr;
    return destroySEComponentPlugin(c, false);
}

int beginCPRControlState(se_ctrl_component* c)
{
    cpr_control_state* s = stateOf(c);
    VESO_REQUIRE(s != nullptr && inputsOf(c) != nullptr && outputsOf(c) != nullptr);
    // Wipes the state without freeing what it points to, so it must be either new or already
    // ended.
    std::memset(static_cast<void*>(s), 0, sizeof *s);
    if (initVESOArray(&s->actions, 1024, 512, sizeof(cpr_action)) != 0 ||
        initVESOArray(&s->breaths, 16, 8, sizeof(cpr_breath)) != 0 ||
        initVESOArray(&s->readings, 64, 64, sizeof(CPRPressureReadings)) != 0) {
        endCPRControlState(c);
        return -1;
    }
    // Without this first refresh the previous patient time could be out of date, and the first
    // step would cover a false span.
    processSEControlComponentPluginInputs(&c->plugin);
    s->lastPatientTime = seCtrlValue(inputsOf(c), CPR_IN_PATIENT_TIME);
    return 0;
}

void endCPRControlState(se_ctrl_component* c)
{
    cpr_control_state* s = stateOf(c);
    if (s == nullptr)
        return;
    // The session is closed first, while the lists still exist, so that its stop event is sent;
    // then the outputs are zeroed and sent, and only then is the memory released.
    if (s->sessionActive)
        stopCPRControlSession(c);
    if (float* out = outputsOf(c)) {
        for (int i = 0; i < VESO_CPR_OUTPUTS; i++)
            setOutput(out, i, 0.0f);
        processSEControlComponentPluginOutputs(&c->plugin);
    }
    // Actions can still be open without a session, so they are freed here as well as in
    // stopCPRControlSession.
    std::free(s->compression);
    std::free(s->ventilation);
    std::free(s->breath);
    s->compression = nullptr;
    s->ventilation = nullptr;
    s->breath = nullptr;
    deleteVESOArray(&s->actions);
    deleteVESOArray(&s->breaths);
    deleteVESOArray(&s->readings);
}

void stepCPRControlComponent(se_ctrl_component* c, float* nextSample, float* nextReport)
{
    cpr_control_state* s = stateOf(c);
    float* in = c == nullptr ? nullptr : inputsOf(c);
    if (s == nullptr || in == nullptr || nextSample == nullptr || nextReport == nullptr)
        return;
    float patientTime = seCtrlValue(in, CPR_IN_PATIENT_TIME);
    // Patient time is in milliseconds and the step in seconds: 12000 to 12050 gives 0.05. A step
    // that is zero, negative or not a number counts as paused.
    s->step = (patientTime - s->lastPatientTime) / 1000.0f;
    // Stored before the early return, so the time spent at another speed does not pile up into one
    // large step.
    s->lastPatientTime = patientTime;
    s->paused = !(s->step > 0.0f);
    if (s->paused || patientSpeed(c->plugin.patient) != 1.0f)
        return;
    float depth = seCtrlValue(in, CPR_IN_HW_CCDEPTH);
    float flow = (seCtrlValue(in, CPR_IN_FAL) + seCtrlValue(in, CPR_IN_FAR)) / 2.0f;
    float pressure = seCtrlValue(in, CPR_IN_HW_PM);
    // The detectors for depth and pressure see only changes. A value held still therefore does not
    // count as activity, and a change made while detection is off is noticed when it resumes.
    if (depth != s->lastDepth) {
        s->lastDepth = depth;
        addCPRControlCompressionAction(c, depth,
                                       vesoSaturate<int>(std::round(seCtrlValue(in, CPR_IN_HW_CPR_HANDPOS_M))));
    }
    if (flow != s->lastFlow) {
        s->lastFlow = flow;
        addCPRControlBreathAction(c, flow);
    }
    if (pressure != s->lastPM) {
        s->lastPM = pressure;
        addCPRControlVentilationAction(c, pressure);
    }
    if (!s->sessionActive)
        return;
    // Called on every tick, even when the flow is unchanged, so that breath durations and the flow
    // timeout advance. It also lets a session opened by the pressure just above start its breath
    // on the same tick.
    addCPRControlBreathAction(c, flow);
    // This may end the session and empty its lists, hence the second test before anything is
    // added.
    checkIdleCPRControlSessionDone(c);
    if (!s->sessionActive)
        return;
    // Both limits start at 0 in the thread, so the first tick of the first session samples and
    // reports at once. If several grid points have passed since the last tick, only one sample is
    // taken.
    if (patientTime >= *nextSample) {
        CPRPressureReadings r = {vesoSaturate<int32_t>(patientTime), seCtrlValue(in, CPR_IN_CPRCOPP),
                                 seCtrlValue(in, CPR_IN_CBPP)};
        appendTo(&s->readings, &r);
        *nextSample = float(nextOnGrid(patientTime, VESO_CPR_SAMPLE_MS));
    }
    // Runs after the sampling, so this tick's reading is already in the list.
    if (patientTime >= *nextReport) {
        generateCPRControlReport(c);
        *nextReport = float(nextOnGrid(patientTime, VESO_CPR_REPORT_MS));
    }
}

void* runCPRControlComponent(void* component)
{
    se_ctrl_component* c = static_cast<se_ctrl_component*>(component);
    if (c == nullptr || beginCPRControlState(c) != 0)
        return nullptr;
    cpr_control_state* s = stateOf(c);
    float nextSample = 0.0f;
    float nextReport = 0.0f;
    // The flag is checked once per pass, so a stop request is noticed only after the current sleep
    // has ended.
    while (seCtrlComponentRunningOf(c).load(std::memory_order_relaxed) == 1) {
        stepCPRControlComponent(c, &nextSample, &nextReport);
        processSEControlComponentPluginOutputs(&c->plugin);
        vesoUSleep(s->sessionActive ? VESO_CPR_ACTIVE_SLEEP_US : VESO_CPR_IDLE_SLEEP_US);
        // Refreshed at the end of the pass, so each step works on fresh values; the first step
        // uses those read by beginCPRControlState.
        processSEControlComponentPluginInputs(&c->plugin);
    }
    endCPRControlState(c);
    return nullptr;
}

// ---- sessions ----

int startCPRControlSession(se_ctrl_component* c)
{
    cpr_control_state* s = stateOf(c);
    VESO_REQUIRE(s != nullptr && inputsOf(c) != nullptr && outputsOf(c) != nullptr);
    if (s->sessionActive) {
        VESO_LOG(WARNING) << "Trying to start an already started CPR session";
        stopCPRControlSession(c);
    }
    s->sessionNumber++;
    s->reportNumber = 0;
    // All three times start together, so the idle and flow timeouts count from the start of the
    // session.
    s->sessionStart = s->lastActivity = s->lastFlowTime = now();
    s->lastPatientTime = seCtrlValue(inputsOf(c), CPR_IN_PATIENT_TIME);
    std::free(s->breath);
    s->breath = nullptr;
    s->sessionActive = 1;
    setOutput(outputsOf(c), CPR_OUT_SESSION, 1.0f);
    generateCPRControlSessionStartStopEvent(c, 1);
    return 0;
}

int stopCPRControlSession(se_ctrl_component* c)
{
    cpr_control_state* s = stateOf(c);
    VESO_REQUIRE(s != nullptr && outputsOf(c) != nullptr);
    if (!s->sessionActive)
        return 0;
    s->sessionActive = 0;
    // The lists are emptied and the open actions dropped without being recorded, so nothing
    // carries over into the next session.
    resetVArray(&s->actions);
    resetVArray(&s->breaths);
    resetVArray(&s->readings);
    std::free(s->breath);
    std::free(s->compression);
    std::free(s->ventilation);
    s->breath = nullptr;
    s->compression = nullptr;
    s->ventilation = nullptr;
    setOutput(outputsOf(c), CPR_OUT_SESSION, 0.0f);
    setOutput(outputsOf(c), CPR_OUT_HANDPOS_M, 0.0f);
    generateCPRControlSessionStartStopEvent(c, 0);
    return 0;
}

int checkIdleCPRControlSessionDone(se_ctrl_component* c)
{
    cpr_control_state* s = stateOf(c);
    VESO_REQUIRE(s != nullptr);
    // The milliseconds are cut to whole seconds: 59999 ms gives 59 and the session stays open,
    // 60000 ms gives 60 and closes it. Compressions and ventilations renew the activity time,
    // breaths do not.
    if (s->sessionActive && int64_t(msBetween(s->lastActivity, now())) / 1000 > 59)
        return stopCPRControlSession(c);
    return 0;
}

// ---- compressions ----

void completeCPRControlCompression(se_ctrl_component* c)
{
    cpr_control_state* s = stateOf(c);
    if (s == nullptr || s->compression == nullptr)
        return;
    cpr_compression* k = s->compression;
    // Only a compression whose release has begun is recorded; one still in phase 1 is freed
    // without a trace. Kind 1 in the list is a compression, kind 2 a ventilation.
    if (k->phase == 2) {
        float recoil = calculateRecoilPercentage(k->peakDepth, k->currentDepth);
        cpr_action a = {1, k->start, float(k->handPosition), k->peakDepth, recoil};
        appendTo(&s->actions, &a);
        VESO_LOG(INFO) << "New compression detected (Depth " << k->peakDepth << " Recoil " << recoil
                       << "% Hand position " << k->handPosition << ")";
    }
    std::free(k);
    s->compression = nullptr;
}

void addCPRControlCompressionAction(se_ctrl_component* c, float depth, int handPosition)
{
    cpr_control_state* s = stateOf(c);
    float* out = s == nullptr ? nullptr : outputsOf(c);
    if (out == nullptr)
        return;
    // Phase 1 follows the press down to its peak, phase 2 the release, and a deeper value in phase
    // 2 starts the next compression. Depths 20, 50, 30, 10, 25 give a peak of 50 and recoils of
    // 0.4 and 0.8; 25 then completes it and, if it reaches VESO_CPR_MIN_DEPTH, opens a new one in
    // this same call.
    if (s->compression != nullptr && s->compression->phase == 2 && depth > s->compression->currentDepth)
        completeCPRControlCompression(c);
    cpr_compression* k = s->compression;
    if (k == nullptr) {
        if (depth < VESO_CPR_MIN_DEPTH)
            return;
        if (!s->sessionActive)
            startCPRControlSession(c);
        // A ventilation past its pressure phase ends here, so it is listed before the compression
        // that follows it.
        if (s->ventilation != nullptr && s->ventilation->phase == 2)
            completeCPRControlVentilation(c);
        k = static_cast<cpr_compression*>(std::calloc(1, sizeof *k));
        if (k == nullptr)
            return;
        *k = {now(), 1, handPosition == 2 ? 1 : handPosition, depth, depth};
        s->compression = k;
        com_zir::databaseengine::db_incrementUsageLog("CPR", "CHEST_COMPRESSION", 1.0f,
                                                      com_zir::databaseengine::UsageLogCounterType(0));
    } else if (k->phase == 1) {
        if (depth >= k->peakDepth) {
            k->peakDepth = k->currentDepth = depth;
            // Keeps the highest hand position seen on the way down. A starting position of 2 is
            // stored as 1, so 2 needs a later sample that confirms it.
            k->handPosition = std::max(k->handPosition, handPosition);
        } else {
            k->phase = 2;
            k->currentDepth = depth;
            // The peak is final once the depth drops, so depth and hand position are published
            // once per compression, at this turn.
            setNudgedOutput(out, CPR_OUT_CCDEPTH_M, k->peakDepth);
            setOutput(out, CPR_OUT_HANDPOS_M, float(k->handPosition));
            setNudgedOutput(out, CPR_OUT_CCRECOIL_M, calculateRecoilPercentage(k->peakDepth, depth));
        }
    } else if (depth < k->currentDepth) {
        // Only a further release is taken over, so the published recoil follows the smallest depth
        // reached.
        k->currentDepth = depth;
        setNudgedOutput(out, CPR_OUT_CCRECOIL_M, calculateRecoilPercentage(k->peakDepth, depth));
    }
    s->lastActivity = now();
}

// ---- ventilations ----

void completeCPRControlVentilation(se_ctrl_component* c)
{
    cpr_control_state* s = stateOf(c);
    if (s == nullptr || s->ventilation == nullptr)
        return;
    if (s->ventilation->phase == 2) {
        cpr_action a = {2, s->ventilation->start, 0.0f, 0.0f, 0.0f};
        appendTo(&s->actions, &a);
        VESO_LOG(INFO) << "New ventilation detected";
    }
    std::free(s->ventilation);
    s->ventilation = nullptr;
}

void addCPRControlVentilationAction(se_ctrl_component* c, float pressure)
{
    cpr_control_state* s = stateOf(c);
    if (s == nullptr || outputsOf(c) == nullptr)
        return;
    // Phase 1 lasts until the pressure falls below the threshold. Phase 2 then waits for the next
    // rise above it, or for a compression, to complete the ventilation; the same rise opens the
    // next one below.
    if (s->ventilation != nullptr && s->ventilation->phase == 2 && pressure > VESO_CPR_PRESSURE_THRESHOLD)
        completeCPRControlVentilation(c);
    cpr_ventilation* v = s->ventilation;
    if (v == nullptr) {
        if (pressure < VESO_CPR_PRESSURE_THRESHOLD)
            return;
        if (!s->sessionActive)
            startCPRControlSession(c);
        if (s->compression != nullptr && s->compression->phase == 2)
            completeCPRControlCompression(c);
        v = static_cast<cpr_ventilation*>(std::calloc(1, sizeof *v));
        if (v == nullptr)
            return;
        *v = {now(), 1};
        s->ventilation = v;
        com_zir::databaseengine::db_incrementUsageLog("CPR", "VENTILATION", 1.0f,
                                                      com_zir::databaseengine::UsageLogCounterType(0));
    } else if (v->phase == 1 && pressure < VESO_CPR_PRESSURE_THRESHOLD) {
        v->phase = 2;
    }
    s->lastActivity = now();
}

// ---- breaths ----

namespace {

// The breath must not be null. It is freed in every case, but listed only if it lasted some time
// and its volume exceeds VESO_CPR_MIN_VT.
void closeBreath(cpr_control_state* s, float* out)
{
    cpr_breath* b = s->breath;
    // An inspiration of 1000 ms and an expiration of 2000 ms give 2; if either is missing, the
    // ratio stays at -1.
    if (b->inspirationTime > 0.0f && b->expirationTime > 0.0f)
        b->ie = b->expirationTime / b->inspirationTime;
    float total = std::max(b->inspirationTime, 0.0f) + std::max(b->expirationTime, 0.0f);
    if (total / 60000.0f > 0.0f && b->vt > VESO_CPR_MIN_VT) {
        VESO_LOG(INFO) << "CPRMonitoring detected a new breath (vtTotal " << b->vtTotal << " vt " << b->vt
                       << " I2E " << b->ie << ")";
        setNudgedOutput(out, CPR_OUT_ITOE_RATIO_M, b->ie);
        appendTo(&s->breaths, b);
    }
    std::free(b);
    s->breath = nullptr;
}

} // namespace

void addCPRControlBreathAction(se_ctrl_component* c, float flow)
{
    cpr_control_state* s = stateOf(c);
    float* in = s == nullptr ? nullptr : inputsOf(c);
    float* out = in == nullptr ? nullptr : outputsOf(c);
    if (out == nullptr || !s->sessionActive)
        return;
    timeval t = now();
    if (s->breath != nullptr && isSet(s->breath->expirationTime)) {
        cpr_breath* b = s->breath;
        double sinceFlow = msBetween(s->lastFlowTime, t);
        // New inflow during expiration ends the breath, and the same sample can start the next one
        // below. After more than 4999 ms without real flow the expiration keeps its last measured
        // length, so the idle gap is not counted.
        if (flow > VESO_CPR_FLOW_THRESHOLD) {
            if (!(sinceFlow > 4999.0))
                b->expirationTime = float(msBetween(b->start, t)) - b->inspirationTime;
            closeBreath(s, out);
        } else if (sinceFlow > 4999.0) {
            closeBreath(s, out);
        }
    }
    if (s->breath == nullptr) {
        if (isNegligibleFlow(flow))
            return;
        // Flow alone is not enough: the pressure must also have reached the threshold for a breath
        // to start.
        if (!(seCtrlValue(in, CPR_IN_HW_PM) >= VESO_CPR_PRESSURE_THRESHOLD))
            return;
        cpr_breath* b = static_cast<cpr_breath*>(std::calloc(1, sizeof *b));
        if (b == nullptr)
            return;
        *b = {t, -1.0f, -1.0f, seCtrlValue(in, CPR_IN_VAL), seCtrlValue(in, CPR_IN_VAR), 0.0f, 0.0f, -1.0f};
        s->breath = b;
        s->lastFlowTime = t;
        VESO_LOG(INFO) << "Starting a breath with fal " << b->valAtStart << " far " << b->varAtStart;
    }
    cpr_breath* b = s->breath;
    float sinceStart = float(msBetween(b->start, t));
    if (flow > VESO_CPR_FLOW_THRESHOLD) {
        // The first sample of inflow marks the phase as begun with 0; later ones store the time
        // since the start.
        b->inspirationTime = isSet(b->inspirationTime) ? sinceStart : 0.0f;
    } else if (flow < VESO_CPR_FLOW_THRESHOLD) {
        // Outflow before any inflow is ignored, and leaving here also keeps the time of the last
        // flow unchanged.
        if (!isSet(b->inspirationTime))
            return;
        // The first outflow fixes the inspiration time and the volumes, which are not changed
        // again for this breath.
        if (!isSet(b->expirationTime)) {
            b->inspirationTime = sinceStart;
            float floor = seCtrlValue(in, CPR_IN_FRC) / 2.0f;
            float val = seCtrlValue(in, CPR_IN_VAL);
            float var = seCtrlValue(in, CPR_IN_VAR);
            // Each side counts only what it gained above its start volume or half the FRC,
            // whichever is higher. With an FRC of 2000, one side going from 900 to 1300 adds 300
            // and the other from 1100 to 1350 adds 250; a dead space of 150 leaves vt at 400.
            b->vtTotal = std::max(0.0f, val - std::max(floor, b->valAtStart)) +
                         std::max(0.0f, var - std::max(floor, b->varAtStart));
            b->vt = std::max(0.0f, b->vtTotal - seCtrlValue(in, CPR_IN_DEAD_SPACE_VOL));
            setNudgedOutput(out, CPR_OUT_VENT_VOL_M, b->vt);
            b->expirationTime = 0.0f;
        } else {
            b->expirationTime = sinceStart - b->inspirationTime;
        }
    }
    // Updated last, because the timeout test above needs the time of the earlier flow.
    if (!isNegligibleFlow(flow))
        s->lastFlowTime = t;
}
