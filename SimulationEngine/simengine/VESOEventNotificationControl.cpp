// The event-notification component. Fixed inputs report their changes at
// once from the input notification on the array thread; three edge units
// (pacing and both cuffs) turn a threshold with rise and fall delays into
// single edges, evaluated at each change and every 120 ms by the
// component's own thread, under the component's lock so that each edge is
// reported once; the additional units report hemorrhage control and pulse
// detection. Events are built by the simulation protocol and handed to the
// general service as the engine's own messages to the core service.
#include "VESOEventNotificationControl.h"

#include "CSLog.h"
#include "DatabaseEnginePlaceholders.h"
#include "VESOSEComponentPattern.h"
#include "VESOSaturate.h"
#include "VESOSimEventMessages.h"
#include "VESOSimulationProtocol.h"
#include "VESOSimulationEngine.h"
#include "VESOThread.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Positions in kFixedInputs of the inputs the code handles by name. The two must change together,
// because a notification carries only the position.
enum : int {
    kPacing = 0,
    kDefib = 3,
    kSpO2Probe = 5,
    kNeedleLeft = 6,
    kNeedleRight = 7,
    kChestTubeLeft = 8,
    kChestTubeRight = 9,
    kCuffLeft = 10,
    kCuffRight = 11,
    kIntubation = 13,
};

// Registered in this order during init, so an entry's index is its input position. The additional
// units start right behind the last one, at 14.
const char* const kFixedInputs[EVENTNOTIFICATION_FIXED_INPUTS] = {
    "HW_PACING", "PACINGCURRENT", "PACINGRATE", "HW_DEFIB", "PCC", "HW_SPO2PROBE", "NEEDLESTATEL",
    "NEEDLESTATER", "CHESTTUBEL", "CHESTTUBER", "CUFFL", "CUFFR", "PM", "INTUBATION",
};

// The slot indexes pulseStates and must be unique per site; the code is the site's first event
// word.
struct pulse_site {
    const char* name;
    int slot;
    int32_t code;
};

// In the codes the low byte is the side, 1 for left and 2 for right. The two sites without a side
// have 0 there, so FEMORAL is 0x400 beside 0x401 and 0x402.
const pulse_site kPulseSites[] = {
    {"POPLITEAL_L", 0, 0x101}, {"POPLITEAL_R", 1, 0x102}, {"TIBIAL_L", 2, 0x201},  {"TIBIAL_R", 3, 0x202},
    {"PEDAL_L", 4, 0x301},     {"PEDAL_R", 5, 0x302},     {"FEMORAL_L", 6, 0x401}, {"FEMORAL_R", 7, 0x402},
    {"RADIAL_L", 8, 0x501},    {"RADIAL_R", 9, 0x502},    {"BRACHIAL_L", 10, 0x601}, {"BRACHIAL_R", 11, 0x602},
    {"CAROTID", 12, 0x700},    {"FEMORAL", 13, 0x400},
};

// Indexed by the location value 0 to 6. The upper bound in getHemorrhageControlLocationName must
// follow the length of this list.
const char* const kLocationNames[] = {
    "HEMORRHAGECTL_LEFTARM", "HEMORRHAGECTL_RIGHTARM", "HEMORRHAGECTL_LEFTLEG", "HEMORRHAGECTL_RIGHTLEG",
    "HEMORRHAGECTL_BELLY", "HEMORRHAGECTL_UPPERTORSO", "HEMORRHAGECTL_LOWERTORSO",
};

// Holds back only the sending of pulse events. States and usage counts go on while it is off, so
// switching it on does not replay earlier changes.
std::atomic<bool> sPulseDetectReport{true};

int databaseIncrement(void*, const char* category, const char* counter, float amount)
{
    return com_zir::databaseengine::db_incrementUsageLog(category, counter, amount,
                                                         com_zir::databaseengine::UsageLogCounterType{});
}
const counter_usage_log kDatabaseUsageLog = {databaseIncrement, nullptr};
// Points at a complete record from the start and is never set to null, so countUse can call
// through it unchecked.
std::atomic<const counter_usage_log*> sUsageLog{&kDatabaseUsageLog};

void countUse(const char* category, const char* counter)
{
    // Loaded once, so the function and its argument come from the same record even if another
    // thread swaps the log meanwhile.
    const counter_usage_log* log = sUsageLog.load();
    log->increment(log->arg, category, counter, 1.0f);
}

eventnotificationctrl_state* stateOf(se_ctrl_component* c) { return (eventnotificationctrl_state*)c->state; }

// The turns of the 120 ms thread a delay in seconds takes.
float turnsOf(float seconds) { return seconds * 1000000.0f / (float)EVENTNOTIFICATION_PERIOD_US; }

// Call with the lock held. If an input was given two units, the first one added is found.
existingvariableedgectrl_unit* edgeUnitAt(eventnotificationctrl_state* s, int position)
{
    const int n = s->edgeUnits.getSize(&s->edgeUnits);
    for (int i = 0; i < n; i++) {
        auto* u = (existingvariableedgectrl_unit*)s->edgeUnits.get(&s->edgeUnits, i);
        if (u->inputPosition == position)
            return u;
    }
    return nullptr;
}

// Carries a float's bit pattern in an event word without rounding: 1.0f becomes 0x3F800000, not 1.
// Copying the bytes avoids reading the float through a pointer of another type.
int32_t wordOf(float f)
{
    int32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

typedef int (*event_builder)(veso_protocol_agent*, int*, const sim_evt_arg*, char*, int*);

// Builds an event with the component's ids and the given words; the
// length, or -1.
int buildEvent(eventnotificationctrl_state* s, veso_protocol_agent* sim, event_builder builder, int32_t a, int32_t b,
               char* buffer)
{
    // The argument points at this local array, so it is valid only for the duration of the builder
    // call.
    const int32_t words[2] = {a, b};
    sim_evt_arg arg = {s->coreServiceId, s->patientId, words};
    // On entry this is the room in the buffer, so callers must pass one of at least
    // VESO_PROTOCOL_MESSAGE_BUFFER bytes.
    int size = VESO_PROTOCOL_MESSAGE_BUFFER;
    int mode = 0;
    return builder(sim, &mode, &arg, buffer, &size);
}

int sendBuilt(se_ctrl_component* c, char* buffer, int length)
{
    proto_msg_txrxarg message = {};
    message.buffer = buffer;
    message.length = length;
    message.address = {0x10000000, -1, -1, 0x10000000, -1, -1};
    return sendSimulationEngineCoreServiceData(getSimulationEngineGeneralService(c->engine), &message, 0);
}

// Builds and sends; a builder failure sends nothing. 0, or -1.
int sendEvent(se_ctrl_component* c, veso_protocol_agent* sim, event_builder builder, int32_t a, int32_t b = 0)
{
    char buffer[VESO_PROTOCOL_MESSAGE_BUFFER];
    const int length = buildEvent(stateOf(c), sim, builder, a, b, buffer);
    if (length < 0)
        return -1;
    return sendBuilt(c, buffer, length) < 0 ? -1 : 0;
}

// Null until init has set the agent, or if the root holds no simulation sub-protocol; callers
// check for it before they build.
veso_protocol_agent* simAgentOf(se_ctrl_component* c)
{
    eventnotificationctrl_state* s = stateOf(c);
    return s->protocolAgent != nullptr ? getProtocolAgentSubProtocol(s->protocolAgent, VESO_SIM_PROTOCOL_ID) : nullptr;
}

int sendPacing(se_ctrl_component* c, veso_protocol_agent* sim, float current)
{
    // The first word is a fixed -1.0f; only the second carries the current that was measured.
    return sendEvent(c, sim, m_g_evt_pacing, wordOf(-1.0f), wordOf(current));
}

// A cuff edge seen by the thread: {side, raised}, not sent while the cuff
// stays raised from one report to the next.
void reportCuff(se_ctrl_component* c, veso_protocol_agent* sim, int side, float current)
{
    eventnotificationctrl_state* s = stateOf(c);
    // A reference, so that the assignment at the end updates the field of the side being reported.
    float& stored = side == 1 ? s->cuffLeft : s->cuffRight;
    char buffer[VESO_PROTOCOL_MESSAGE_BUFFER];
    const int length = buildEvent(s, sim, m_g_evt_cuffpress, side, current > 0.0f ? 1 : 0, buffer);
    // Raised here means above 0. From a stored 0, a current of 20 sends 1; from a stored 20, a
    // current of 0 sends 0; from 20 to 25 nothing is sent. The value is stored in each of these
    // cases.
    if (length >= 0 && !(stored > 0.0f && current > 0.0f))
        sendBuilt(c, buffer, length);
    stored = current;
}

// Channels count from 1 in names, so "0" and text without a leading number are refused. On failure
// n keeps its old value; callers subtract 1 to index the state arrays.
bool channelOf(const char* digits, int* n)
{
    char* end = nullptr;
    const long value = std::strtol(digits, &end, 10);
    if (end == digits || value < 1 || value > EVENTNOTIFICATION_CHANNELS)
        return false;
    *n = (int)value;
    return true;
}

const pulse_site* findPulseSite(const char* name)
{
    for (const pulse_site& site : kPulseSites)
        if (std::strcmp(site.name, name) == 0)
            return &site;
    return nullptr;
}

int32_t intubationOf(float value)
{
    if (value >= 2.0f)
        return 2;
    return value > 0.0f ? 1 : 0;
}

// Only for a state whose mutex was initialised, since it is destroyed here.
void freeState(eventnotificationctrl_state* s)
{
    deleteVESOArray(&s->additionalUnits);
    deleteVESOArray(&s->edgeUnits);
    pthread_mutex_destroy(&s->lock);
    std::free(s);
}

} // namespace

void setEventNotificationPulseDetectReport(bool on) { sPulseDetectReport.store(on); }

// Null brings back the database log. The pointer is kept and the record is not copied, so the
// record must outlive its use here.
void setEventNotificationUsageLog(const counter_usage_log* log)
{
    sUsageLog.store(log != nullptr ? log : &kDatabaseUsageLog);
}

int getEventNotificationHemorrhageControlLocation(int channel, float location)
{
    if (!std::isfinite(location) || location < 0.0f || location >= EVENTNOTIFICATION_UNKNOWN_LOCATION)
        return channel + 1;
    return vesoSaturate<int32_t>(location) << 8;
}

const char* getHemorrhageControlLocationName(float location)
{
    // NaN compares false with both bounds and would pass them, so it needs the finite test. The
    // bound of 7 keeps the index within the seven names.
    if (!std::isfinite(location) || location < 0.0f || location >= 7.0f)
        return "";
    return kLocationNames[vesoSaturate<int>(location)];
}

se_ctrl_component* createEventNotificationControlComponent()
{
    se_ctrl_component* c = createSEComponentRecord(initEventNotificationControlComponent,
                                                   destroyEventNotificationControlComponent,
                                                   runEventNotificationControlComponent);
    if (c == nullptr)
        return nullptr;
    // Zeroed memory leaves protocolAgent null, which is how simAgentOf recognises a component that
    // has not been initialised.
    auto* s = (eventnotificationctrl_state*)std::calloc(1, sizeof(eventnotificationctrl_state));
    // If either step fails there is no mutex to destroy, so this path uses plain free instead of
    // freeState; freeing a null state does nothing.
    if (s == nullptr || pthread_mutex_init(&s->lock, nullptr) != 0) {
        std::free(s);
        std::free(c);
        return nullptr;
    }
    // Both ids hold this value until init reads them from the engine's patient.
    s->coreServiceId = 0x7fff;
    s->patientId = 0x7fff;
    if (initVESOArray(&s->additionalUnits, 16, 8, sizeof(additionalvariablectrl_unit)) != 0 ||
        initVESOArray(&s->edgeUnits, 16, 8, sizeof(existingvariableedgectrl_unit)) != 0) {
        freeState(s);
        std::free(c);
        return nullptr;
    }
    c->state = s;
    return c;
}

int initEventNotificationControlComponent(se_ctrl_component* c, veso_simulation_engine* engine)
{
    VESO_REQUIRE(c != nullptr && c->state != nullptr && engine != nullptr);
    // The component's static identity record, copied whole into every component of this kind.
    constexpr const se_ctrl_component_identity& myident = *findSEComponentIdentity(0x004);
    // Static, so the plugin may keep pointing at it after init returns. It also names the function
    // that receives the input changes.
    static const se_component_kind kKind = {&myident, EVENTNOTIFICATION_FIXED_INPUTS, 0,
                                            eventnotificationControlInputNotification, false};
    if (initSEComponentPlugin(c, engine, &kKind) != 0)
        return -1;
    eventnotificationctrl_state* s = stateOf(c);
    // Borrowed from the engine's general service; this component neither initialises nor destroys
    // it.
    s->protocolAgent = &getSimulationEngineGeneralService(engine)->root;
    s->coreServiceId = getSEPatientReference(&engine->patient);
    s->patientId = getSEPatientCoreServicePatient(&engine->patient);
    s->cuffLeft = s->cuffRight = 0.0f;
    s->needleLeft = s->needleRight = 0.0f;
    for (int i = 0; i < EVENTNOTIFICATION_CHANNELS; i++) {
        // Until a location input reports, hemorrhage events fall back to the channel number as
        // their code.
        s->hemorrhageLocations[i] = EVENTNOTIFICATION_UNKNOWN_LOCATION;
        s->hemorrhageStates[i] = 0.0f;
    }
    std::memset(s->pulseStates, 0, sizeof s->pulseStates);
    // Pacing reports a rise above 0 at once and a fall only after 2 seconds. The cuffs wait 1
    // second in both directions around a threshold of 10. Positions come from the unit's own
    // table, so the units can precede the inputs.
    addExistingVariableEdgeControlUnit(c, "HW_PACING", 0.0f, 2.0f, 0.0f);
    addExistingVariableEdgeControlUnit(c, "CUFFL", 1.0f, 1.0f, 10.0f);
    addExistingVariableEdgeControlUnit(c, "CUFFR", 1.0f, 1.0f, 10.0f);
    for (const char* alias : kFixedInputs)
        addSEControlComponentInputByAlias(c, alias);
    return 0;
}

// Releases the state and the plugin but not the record itself. The component's thread must have
// ended before, because it uses the lock and the units freed here.
int destroyEventNotificationControlComponent(se_ctrl_component* c)
{
    VESO_REQUIRE(c != nullptr);
    int result = 0;
    if (c->state != nullptr) {
        freeState(stateOf(c));
        c->state = nullptr;
    }
    result |= destroySEControlComponentPlugin(&c->plugin);
    c->init = nullptr;
    c->destroy = nullptr;
    c->threadBody = nullptr;
    return result;
}

// Delays are in seconds. Only the four aliases in the table can be watched; others give -1, and a
// name that does not fit the unit's field is refused before it is copied.
int addExistingVariableEdgeControlUnit(se_ctrl_component* c, const char* alias, float riseDelay, float fallDelay,
                                       float threshold)
{
    VESO_REQUIRE(c != nullptr && c->state != nullptr && alias != nullptr &&
                 std::strlen(alias) < EVENTNOTIFICATION_NAME_SIZE);
    static const struct {
        const char* alias;
        int position;
    } kWatched[] = {{"HW_PACING", kPacing}, {"CUFFL", kCuffLeft}, {"CUFFR", kCuffRight}, {"INTUBATION", kIntubation}};
    int position = -1;
    for (const auto& w : kWatched)
        if (std::strcmp(w.alias, alias) == 0)
            position = w.position;
    if (position < 0)
        return -1;
    // Starts low, with a counter and last reported value of 0, so the first rise above the
    // threshold can be reported.
    existingvariableedgectrl_unit unit = {};
    unit.inputPosition = position;
    std::strcpy(unit.name, alias);
    unit.riseDelay = riseDelay;
    unit.fallDelay = fallDelay;
    unit.threshold = threshold;
    eventnotificationctrl_state* s = stateOf(c);
    // The component's thread may be reading the array at the same time.
    pthread_mutex_lock(&s->lock);
    const int rc = s->edgeUnits.add(&s->edgeUnits, -1, &unit);
    pthread_mutex_unlock(&s->lock);
    return rc < 0 ? -1 : 0;
}

// Adds a unit and its input as a pair. The unit keeps the bare name, by which its values are later
// handled, while the input is registered under the prefixed one: CH3 becomes HEMCTRL_CH3. Location
// names such as HEMLOC_CH3 are already full aliases and get no prefix.
int addAdditionalVariableControlUnit(se_ctrl_component* c, const char* name, int kind)
{
    VESO_REQUIRE(c != nullptr && c->state != nullptr && name != nullptr &&
                 std::strlen(name) < EVENTNOTIFICATION_NAME_SIZE);
    static const char* const kPrefixes[] = {"HEMCTRL_", "PULDETECT_", ""};
    if (kind < EVENTNOTIFICATION_UNIT_HEMORRHAGE_CONTROL || kind > EVENTNOTIFICATION_UNIT_HEMORRHAGE_LOCATION)
        return -1;
    eventnotificationctrl_state* s = stateOf(c);
    additionalvariablectrl_unit unit = {};
    // The size before adding is the index the unit will get, and with 14 added its input position.
    unit.index = s->additionalUnits.getSize(&s->additionalUnits);
    std::strcpy(unit.name, name);
    // The unit's input must land at 14 + its index; otherwise the fixed
    // inputs are incomplete and every later unit would read another's value.
    VESO_REQUIRE(c->plugin.inputSEPIDs.getSize(&c->plugin.inputSEPIDs) == EVENTNOTIFICATION_FIXED_INPUTS + unit.index);
    if (s->additionalUnits.add(&s->additionalUnits, -1, &unit) < 0)
        return -1;
    char alias[2 * EVENTNOTIFICATION_NAME_SIZE];
    std::strcpy(alias, kPrefixes[kind]);
    std::strcat(alias, name);
    // Remembered because a failed registration may or may not leave an input behind. Only one that
    // was really added is taken off again, so units and inputs stay in step.
    const int inputs = c->plugin.inputSEPIDs.getSize(&c->plugin.inputSEPIDs);
    if (addSEControlComponentInputByAlias(c, alias) < 0) {
        if (c->plugin.inputSEPIDs.getSize(&c->plugin.inputSEPIDs) > inputs)
            removeSEControlComponentPluginLastInput(&c->plugin);
        s->additionalUnits.remove(&s->additionalUnits, unit.index);
        return -1;
    }
    return 0;
}

// One step of the edge unit: state 0 is low, 1 waits out the rise delay, 2 is raised, 3 waits out
// the fall delay. The counter counts calls, not time, so the delays rely on the thread's steady
// turns. Callers hold the lock, since notifications write the same fields.
int processExistingVariableEdgeControlComponent(existingvariableedgectrl_unit* u, int* edge)
{
    VESO_REQUIRE(u != nullptr && edge != nullptr);
    *edge = 0;
    const bool above = u->current > u->threshold;
    // The single place where an edge arises: it records the value, enters the new resting state
    // and clears the counter for the next delay.
    auto report = [&](int state) {
        u->lastReported = u->current;
        u->state = state;
        u->counter = 0;
        *edge = 1;
    };
    switch (u->state) {
    case 0:
        if (above) {
            if (u->riseDelay <= 0.0f)
                report(2);
            else
                u->state = 1;
        }
        break;
    case 1:
        // A delay of 1 second is 8.33 turns, so the counter must reach 9. The first turn above the
        // threshold only enters this state, the next nine count, and the one after them reports.
        if (u->lastReported <= 0.0f && above && (float)u->counter >= turnsOf(u->riseDelay))
            report(2);
        else if (above)
            u->counter++;
        else {
            // Falling back before the delay is over drops the rise without an edge.
            u->state = 0;
            u->counter = 0;
        }
        break;
    case 2:
        if (above) {
            // A changed pacing current must be reported again although it never fell. Going from
            // 40 to 60 returns to state 0 without an edge; with no rise delay, the next evaluation
            // then reports 60 as a new rise.
            if (u->inputPosition == kPacing && u->current != u->lastReported) {
                u->lastReported = u->current;
                u->state = 0;
                u->counter = 0;
            }
        } else if (u->fallDelay > 0.0f) {
            // The counter is already 0 here, because each way into state 2 clears it.
            u->state = 3;
        } else {
            report(0);
        }
        break;
    case 3:
        // The 2 seconds of pacing are 16.67 turns, so the counter must reach 17 while the value
        // stays at or below the threshold.
        if (u->lastReported > 0.0f && !above && (float)u->counter >= turnsOf(u->fallDelay))
            report(0);
        else if (above) {
            // A return above the threshold cancels the fall. The unit counts as raised throughout
            // and no edge is given.
            u->state = 2;
            u->counter = 0;
        } else
            u->counter++;
        break;
    default:
        return -1;
    }
    return 0;
}

// Handles one value of an additional unit according to its name. The event is written to the
// caller's buffer and the caller sends it, but only if send is 1; a result of 0 with send 0 means
// there was nothing to report. Names of no known form give -1.
int processAdditionalVariableControlUnit(se_ctrl_component* c, int unit, char* buffer, int* length, int* send,
                                         float value)
{
    VESO_REQUIRE(c != nullptr && c->state != nullptr && buffer != nullptr && length != nullptr && send != nullptr);
    *send = 0;
    eventnotificationctrl_state* s = stateOf(c);
    VESO_REQUIRE(unit >= 0 && unit < s->additionalUnits.getSize(&s->additionalUnits));
    const char* name = ((additionalvariablectrl_unit*)s->additionalUnits.get(&s->additionalUnits, unit))->name;
    veso_protocol_agent* sim = simAgentOf(c);
    int n = 0;
    // A location is only stored and sends nothing itself; the next change of the same channel uses
    // it. HEMLOC_CH3 fills index 2.
    if (std::strncmp(name, "HEMLOC_CH", 9) == 0) {
        if (channelOf(name + 9, &n))
            s->hemorrhageLocations[n - 1] = value;
        return 0;
    }
    if (std::strncmp(name, "CH", 2) == 0) {
        if (!channelOf(name + 2, &n))
            return -1;
        const float location = s->hemorrhageLocations[n - 1];
        const int32_t code = getEventNotificationHemorrhageControlLocation(n - 1, location);
        // Turns the value into exactly 0 or 1, which makes the equality test below exact. From 0,
        // a value of 0.5 changes nothing, 0.9 reports applied, and 0.95 after that is no change.
        const float applied = value >= 0.8f ? 1.0f : 0.0f;
        if (applied == s->hemorrhageStates[n - 1])
            return 0;
        // Counts each application once; a release is reported but not counted.
        if (applied == 1.0f)
            countUse("INTERVENTION", getHemorrhageControlLocationName(location));
        s->hemorrhageStates[n - 1] = applied;
        *length = buildEvent(s, sim, m_g_evt_hemctrl, code, applied == 1.0f ? 1 : 0, buffer);
        *send = *length >= 0 ? 1 : 0;
        return *length >= 0 ? 0 : -1;
    }
    const pulse_site* site = findPulseSite(name);
    if (site == nullptr)
        return -1;
    // Every value other than 0 counts as detected, negative ones included.
    const int32_t detected = value != 0.0f ? 1 : 0;
    if (detected == s->pulseStates[site->slot])
        return 0;
    // Recorded before the event is built and whether or not it is sent, so repeats of the same
    // value stay silent.
    s->pulseStates[site->slot] = detected;
    if (detected == 1)
        countUse("PULSE", name);
    *length = buildEvent(s, sim, m_g_evt_pulsedetect, site->code, detected, buffer);
    *send = *length >= 0 && sPulseDetectReport.load() ? 1 : 0;
    return *length >= 0 ? 0 : -1;
}

// Entry point for each input change. It first hands the value to the edge unit, if the input has
// one, and then reports by position: additional units from 14 on, the fixed inputs below that.
int eventnotificationControlInputNotification(void* plugin, int position, int, float value)
{
    auto* p = (se_ctrl_component_plugin*)plugin;
    se_ctrl_component* c = p != nullptr ? p->component : nullptr;
    VESO_REQUIRE(c != nullptr && c->state != nullptr && c->engine != nullptr &&
                 getSimulationEngineGeneralService(c->engine) != nullptr);
    eventnotificationctrl_state* s = stateOf(c);
    pthread_mutex_lock(&s->lock);
    existingvariableedgectrl_unit* edgeUnit = edgeUnitAt(s, position);
    if (edgeUnit != nullptr) {
        const bool above = value > edgeUnit->threshold;
        // The thread looks only every 120 ms and would miss a short crossing. If a cuff waiting to
        // rise dips below 10 and recovers between two turns, clearing the counter here makes its
        // delay start again.
        if ((edgeUnit->state == 1 && !above) || (edgeUnit->state == 3 && above))
            edgeUnit->counter = 0;
        edgeUnit->current = value;
    }
    pthread_mutex_unlock(&s->lock);
    veso_protocol_agent* sim = simAgentOf(c);
    VESO_REQUIRE(sim != nullptr);

    if (position >= EVENTNOTIFICATION_FIXED_INPUTS) {
        char buffer[VESO_PROTOCOL_MESSAGE_BUFFER];
        int length = 0;
        int send = 0;
        // Position 14 is unit 0, the order addAdditionalVariableControlUnit enforces.
        const int rc = processAdditionalVariableControlUnit(c, position - EVENTNOTIFICATION_FIXED_INPUTS, buffer,
                                                            &length, &send, value);
        if (send)
            sendBuilt(c, buffer, length);
        return rc;
    }
    switch (position) {
    case kPacing: {
        if (edgeUnit == nullptr)
            return 0;
        // The edge and its report under one hold of the lock, so the thread
        // cannot report the same edge.
        pthread_mutex_lock(&s->lock);
        int edge = 0;
        processExistingVariableEdgeControlComponent(edgeUnit, &edge);
        // The event is sent with the lock held, so sending must not lead back into this
        // notification on the same thread: the mutex is not recursive.
        const int rc = edge ? sendPacing(c, sim, value) : 0;
        pthread_mutex_unlock(&s->lock);
        return rc;
    }
    case kDefib:
        // Every notification is sent, without comparing it to the previous one, and the value
        // travels as float bits.
        return sendEvent(c, sim, m_g_evt_defib, wordOf(value));
    case kSpO2Probe:
        return sendEvent(c, sim, m_g_evt_spo2probe, value > 0.0f ? 1 : 0);
    case kIntubation:
        return sendEvent(c, sim, m_g_evt_intubation, intubationOf(value));
    case kNeedleLeft:
    case kNeedleRight: {
        float& state = position == kNeedleLeft ? s->needleLeft : s->needleRight;
        const int32_t side = position == kNeedleLeft ? 1 : 2;
        // Only a step from exactly 0 to exactly 1 is reported. A failed build returns before the
        // state is updated, so a repeated 1 tries again.
        if (state == 0.0f && value == 1.0f) {
            char buffer[VESO_PROTOCOL_MESSAGE_BUFFER];
            const int length = buildEvent(s, sim, m_g_evt_needledecomp, side, 0, buffer);
            if (length < 0)
                return -1;
            sendBuilt(c, buffer, length);
        }
        // Values in between leave the state alone: 0, 0.5, 1 still reports once, at the 1.
        if (value == 0.0f || value == 1.0f)
            state = value;
        return 0;
    }
    case kChestTubeLeft:
    case kChestTubeRight:
        // Only positive values are reported; a return to 0 sends nothing.
        if (value <= 0.0f)
            return 0;
        return sendEvent(c, sim, m_g_evt_chesttube, position == kChestTubeLeft ? 1 : 2, 1);
    // Known inputs that send nothing from here. The cuffs are left to the thread, which applies
    // their delays.
    case 1:
    case 2:
    case 4:
    case kCuffLeft:
    case kCuffRight:
    case 12:
        return 0;
    // Reached only by a negative position, since 0 to 13 all have a case and higher ones were
    // handled above.
    default:
        return -1;
    }
}

// Body of the component's thread: evaluates each edge unit, reports its edge and sleeps. It ends
// at once if init has not connected the component to an engine and its simulation agent.
void* runEventNotificationControlComponent(void* component)
{
    auto* c = (se_ctrl_component*)component;
    if (c == nullptr || c->state == nullptr || c->engine == nullptr ||
        getSimulationEngineGeneralService(c->engine) == nullptr)
        return nullptr;
    veso_protocol_agent* sim = simAgentOf(c);
    if (sim == nullptr)
        return nullptr;
    eventnotificationctrl_state* s = stateOf(c);
    pthread_mutex_lock(&s->lock);
    // Read once, so units added after the thread has started are not evaluated by it.
    const int units = s->edgeUnits.getSize(&s->edgeUnits);
    pthread_mutex_unlock(&s->lock);
    // Relaxed order is enough, because the flag only ends the loop and the unit data is guarded by
    // the lock. A stop is noticed after the current pass and its sleep.
    while (seCtrlComponentRunningOf(c).load(std::memory_order_relaxed) == 1) {
        for (int i = 0; i < units; i++) {
            // Taken per unit, so a notification waits for one unit at most and not for the whole
            // pass. It stays held through the report, which keeps an edge and its event together.
            pthread_mutex_lock(&s->lock);
            auto* u = (existingvariableedgectrl_unit*)s->edgeUnits.get(&s->edgeUnits, i);
            int edge = 0;
            processExistingVariableEdgeControlComponent(u, &edge);
            if (edge && u->inputPosition == kPacing)
                sendPacing(c, sim, u->current);
            else if (edge && (u->inputPosition == kCuffLeft || u->inputPosition == kCuffRight))
                reportCuff(c, sim, u->inputPosition == kCuffLeft ? 1 : 2, u->current);
            pthread_mutex_unlock(&s->lock);
        }
        // The sleep follows the work, so a turn lasts at least the period and the delays counted
        // in turns can run slightly long.
        vesoUSleep(EVENTNOTIFICATION_PERIOD_US);
    }
    return nullptr;
}
