// The delivery component's thread: at its start it zero-fills the private
// state, loads the delivery configuration of the attached patient and
// chooses the mode, the vaginal-delivery simulation for a vaginal delivery
// of a vertex or breech, else the direct mode; both run a 100 ms cycle on
// copies of the plugin's values (read each cycle by the thread itself,
// written back whole), and leave the end values behind when the running
// flag drops.
#include "VESOYKDDeliveryControl.h"

#include "DatabaseEnginePlaceholders.h"
#include "VESOSEComponentPattern.h"
#include "VESOThread.h"

#include <algorithm>
#include <cstdlib>

// Connects the delivery rules, which work on plain arrays, to a live engine component. Each cycle
// copies the plugin's inputs into a cycle_io, lets the rules change its output array and publishes
// that array in full. What the rules need beyond the arrays goes through a sink whose context is
// the component. The thread body clears the state, loads the configuration, stays in one of two
// loops until the running flag drops, and then publishes the end values.
int (*vesoYKDLoadDeliveryConfiguration)(int patient, varray* list) =
    com_zir::databaseengine::db_loadPatientDeliveryConfiguration;

namespace {

constexpr int kConfigCapacity = 24, kConfigGrowStep = 2, kConfigEntrySize = 40;

struct cycle_io {
    se_ctrl_component* component;
    float in[VESO_YKDDELIVERY_INPUTS];
    // Kept from cycle to cycle, so an output that no rule touches is written again with its last
    // value.
    float out[VESO_YKDDELIVERY_OUTPUTS];
};

bool running(se_ctrl_component* c)
{
    return seCtrlComponentRunningOf(c).load(std::memory_order_relaxed) == 1;
}

void readInputs(cycle_io* io)
{
    se_ctrl_component_plugin* p = &io->component->plugin;
    // The engine's values must be fetched into the plugin before they are copied, because nothing
    // else refreshes them once init has cleared the process hook.
    processSEControlComponentPluginInputs(p);
    float* values = getSEControlComponentPluginInputs(p);
    for (int i = 0; i < VESO_YKDDELIVERY_INPUTS; i++)
        io->in[i] = seCtrlValue(values, i);
}

void writeOutputs(cycle_io* io)
{
    se_ctrl_component_plugin* p = &io->component->plugin;
    float* values = getSEControlComponentPluginOutputs(p);
    // Each float is stored whole, but the 41 stores are not one atomic step, so a concurrent
    // reader may see a mix of two cycles.
    for (int i = 0; i < VESO_YKDDELIVERY_OUTPUTS; i++)
        std::atomic_ref<float>(values[i]).store(io->out[i], std::memory_order_relaxed);
    processSEControlComponentPluginOutputs(p);
}

int sendEvent(void* context, int command, int a, int b)
{
    return generateDeliveryNotificationEvent(static_cast<se_ctrl_component*>(context), command, a, b);
}

void storeValue(void* context, const char* name, float value)
{
    veso_simulationengine_patient* patient = static_cast<se_ctrl_component*>(context)->plugin.patient;
    se_patientdata_info* info = getSimulationEnginePatientDataInfo(patient, name);
    // A name the patient's store does not know is skipped silently.
    if (info == nullptr)
        return;
    int32_t sepid = info->sepid;
    setSimulationEnginePatientDataBySEPIDs(patient, 1, &sepid, &value, VESO_SEWRITER_LOCAL);
}

float patientSpeed(void* context)
{
    veso_simulationengine_patient* patient = static_cast<se_ctrl_component*>(context)->plugin.patient;
    se_patientdata_info* info = getSimulationEnginePatientDataInfo(patient, "HW_PATSPEED");
    float speed = 0.0f;
    int32_t changed = 0;
    // Without the variable the speed counts as 0.
    if (info == nullptr)
        return speed;
    int32_t sepid = info->sepid;
    getSimulationEnginePatientDataBySEPIDs(patient, 1, &sepid, &speed, &changed);
    return speed;
}

ykd_delivery_sink componentSink(se_ctrl_component* c)
{
    return {sendEvent, nullptr, storeValue, patientSpeed, c};
}

void loadConfiguration(delivery_control_state* s, veso_simulationengine_patient* patient)
{
    varray list = {};
    // Leaving here keeps the cleared configuration: delivery type 0 with presentation 0, which is
    // neither vertex (1) nor breech (2), so the thread falls to the direct mode with no rotation
    // scheme.
    if (initVESOArray(&list, kConfigCapacity, kConfigGrowStep, kConfigEntrySize) != 0)
        return;
    if (vesoYKDLoadDeliveryConfiguration(getSEPatientCoreServicePatient(patient), &list) == 0)
        readYKDDeliveryConfiguration(&s->config, list.data, list.count);
    list.del(&list);
    // Chosen after the load because it depends on the presentation and rotation type just read; if
    // the load failed it works on the zeros.
    s->scheme = selectYKDRotationScheme(&s->config);
}

void directMode(delivery_control_state* s, cycle_io* io, const ykd_delivery_sink* sink)
{
    float* out = io->out;
    for (int o : {YKD_DOUT_LB_DESCENT_TIME, YKD_DOUT_FETAL_STATION, YKD_DOUT_FETAL_DESCENT, YKD_DOUT_FETAL_ROTATION,
                  YKD_DOUT_FETAL_POSITION})
        out[o] = VESO_YKD_MISSING;
    out[YKD_DOUT_HW_TARGET_FETAL_STATION] = out[YKD_DOUT_HW_TARGET_FETAL_ROTATION] = 0.0f;
    out[YKD_DOUT_HW_UPPER_STATION] = VESO_YKD_OPEN_UPPER_STATION;
    out[YKD_DOUT_HW_LOWER_STATION] = VESO_YKD_OPEN_LOWER_STATION;
    out[YKD_DOUT_HW_DESCENT_RATE] = out[YKD_DOUT_HW_ROTATION_RATE] = 0.0f;
    int type = s->config.deliveryType;
    // Delivery types 4 and 5 start with the baby already released; the other types start at 0.
    out[YKD_DOUT_BABY_RELEASED] = type == 4 || type == 5 ? 1.0f : 0.0f;
    readInputs(io);
    // The time base is taken from a fresh read, not from the 0 left by clearing the state. At a
    // patient time of 600000 ms, a base of 0 would lie 600 s in the past.
    s->lastPatientTime = io->in[YKD_DIN_PATIENT_TIME];
    while (running(io->component)) {
        copyDirectInputToOutput(s, io->in, out, sink);
        writeOutputs(io);
        vesoUSleep(VESO_YKD_CYCLE_US);
        readInputs(io);
    }
}

// The component's static identity record, copied whole into every component of this kind.
constexpr const se_ctrl_component_identity& myident = *findSEComponentIdentity(0x202);
// There is no notification: the thread polls its inputs, so a change takes effect at its next
// read.
const se_component_kind kDeliveryKind = {&myident, VESO_YKDDELIVERY_INPUTS, VESO_YKDDELIVERY_OUTPUTS, nullptr, false};

} // namespace

int generateDeliveryNotificationEvent(se_ctrl_component* component, int command, int a, int b)
{
    return sendSEComponentGenericEvent(component, command, a, b);
}

se_ctrl_component* createYKDDeliveryControlComponent()
{
    se_ctrl_component* c = createSEComponentRecord(initYKDDeliveryControlComponent, destroyYKDDeliveryControlComponent,
                                                   runYKDDeliveryControlComponent);
    if (c == nullptr)
        return nullptr;
    c->state = std::calloc(1, sizeof(delivery_control_state));
    if (c->state == nullptr) {
        // The plugin has not been initialised yet, so freeing the bare record is enough.
        std::free(c);
        return nullptr;
    }
    return c;
}

int initYKDDeliveryControlComponent(se_ctrl_component* c, veso_simulation_engine* engine)
{
    if (initSEComponentPlugin(c, engine, &kDeliveryKind) != 0)
        return -1;
    // The thread reads its own inputs. Taken away here, before the
    // component array starts, so that no cycle of the array thread reads
    // the operation while it changes.
    c->plugin.process = nullptr;
    // The table order gives the plugin positions, which must match the input and output enums used
    // to index the arrays.
    if (addSEComponentAliasTable(c, ykddelivery::InputAliases, VESO_YKDDELIVERY_INPUTS, false,
                                 "Error adding an input for YKD Delivery Controls: ") != 0 ||
        addSEComponentAliasTable(c, ykddelivery::OutputAliases, VESO_YKDDELIVERY_OUTPUTS, true,
                                 "Error adding an output for YKD Delivery Controls: ") != 0)
        return -1;
    return 0;
}

int destroyYKDDeliveryControlComponent(se_ctrl_component* c)
{
    if (c == nullptr)
        return 0;
    // The thread keeps its own pointer to this state, so it must have ended before the state is
    // freed.
    std::free(c->state);
    c->state = nullptr;
    return destroySEComponentPlugin(c, false);
}

int runYKDDeliveryVaginalDelivery(se_ctrl_component* c)
{
    if (c == nullptr || c->state == nullptr)
        return -1;
    auto* s = static_cast<delivery_control_state*>(c->state);
    // This copy is local to the loop, so its last outputs do not reach the caller, which builds
    // the end values in its own copy.
    cycle_io io = {};
    io.component = c;
    ykd_delivery_sink sink = componentSink(c);
    readInputs(&io);
    // Sets up the outputs from the first read, so the first write already carries a complete set.
    ykdVaginalDeliveryStart(s, io.in, io.out);
    while (running(c)) {
        // The rates are shaped from the same inputs that the last rules ran on, directly before
        // the write; the read after the sleep then feeds the next rules.
        ykdShapeMechanismRates(io.in, io.out);
        writeOutputs(&io);
        vesoUSleep(VESO_YKD_CYCLE_US);
        readInputs(&io);
        ykdVaginalDeliveryCycle(s, io.in, io.out, &sink);
    }
    return 0;
}

void* runYKDDeliveryControlComponent(void* component)
{
    auto* c = static_cast<se_ctrl_component*>(component);
    // The copy loops run over a fixed 49 inputs and 41 outputs, so smaller lists must be refused.
    // The running flag must also be set before the thread starts; otherwise it returns at once and
    // not even the end values are written.
    if (c == nullptr || c->state == nullptr || c->plugin.patient == nullptr ||
        c->plugin.inputValues.count < VESO_YKDDELIVERY_INPUTS ||
        c->plugin.outputValues.count < VESO_YKDDELIVERY_OUTPUTS || !running(c))
        return nullptr;
    auto* s = static_cast<delivery_control_state*>(c->state);
    *s = {};
    loadConfiguration(s, c->plugin.patient);
    cycle_io io = {};
    io.component = c;
    int presentation = s->config.presentation;
    // Type 0 with presentation 1 or 2 is simulated. Type 0 with presentation 3, or type 4 with a
    // vertex, goes to the direct mode.
    if (s->config.deliveryType == 0 && (presentation == VESO_YKD_VERTEX || presentation == VESO_YKD_BREECH)) {
        runYKDDeliveryVaginalDelivery(c);
    } else {
        // The direct mode presets only some outputs, and the write covers all 41, so the others
        // start from the plugin's current values rather than from 0.
        std::copy_n(getSEControlComponentPluginOutputs(&c->plugin), VESO_YKDDELIVERY_OUTPUTS, io.out);
        ykd_delivery_sink sink = componentSink(c);
        directMode(s, &io, &sink);
    }
    // Both modes end here. Everything is zeroed first, so the missing markers and the release
    // request have to be set afterwards to survive.
    std::fill(io.out, io.out + VESO_YKDDELIVERY_OUTPUTS, 0.0f);
    for (int o : {YKD_DOUT_LB_DESCENT_TIME, YKD_DOUT_FETAL_STATION, YKD_DOUT_FETAL_DESCENT, YKD_DOUT_FETAL_ROTATION,
                  YKD_DOUT_FETAL_POSITION, YKD_DOUT_CERVIX_DILATION})
        io.out[o] = VESO_YKD_MISSING;
    io.out[YKD_DOUT_HW_RELEASE_BABY] = 1.0f;
    writeOutputs(&io);
    return nullptr;
}
