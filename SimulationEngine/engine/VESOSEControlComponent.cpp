// The control-component framework: a component and its plugin, the binding
// of inputs and outputs by alias, the input scan that calls the component
// back for every changed input, and the writes of outputs into the store.
//
// A failed binding appends a placeholder (SEPID 0x7fffffff) so that every
// later input or output keeps the position its component addresses it by;
// scans and writes leave placeholders out of every store call. Scans copy
// at most 256 inputs on the stack and allocate nothing.
#include "VESOSEControlComponent.h"

#include "CSLog.h"
#include "VESOSimulationEngineDataIdentifier.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

#define VESO_CTRLCOMP_SUBSCRIPTION_PERIOD 12000 // the engine's cycle
// Bounds the stack arrays of one write. With 600 bound outputs the store is called three times,
// for 256, 256 and 88 values.
#define VESO_CTRLCOMP_WRITE_CHUNK 256

// A plugin's arrays hold a row an input or output; their rows do not move
// once the component is built, so a scan or a write takes them once.
static float* floatRows(varray* a)
{
    return (float*)a->getAll(a);
}

static int32_t* wordRows(varray* a)
{
    return (int32_t*)a->getAll(a);
}

// Neither this nor modeAt checks the index; their callers do so before the call or loop within the
// array's size.
static std::atomic_ref<float> valueAt(varray* values, int index)
{
    return std::atomic_ref<float>(floatRows(values)[index]);
}

static std::atomic_ref<int32_t> modeAt(varray* modes, int index)
{
    return std::atomic_ref<int32_t>(wordRows(modes)[index]);
}

static int32_t sepidAt(varray* sepids, int index)
{
    return wordRows(sepids)[index];
}

int initSEControlComponent(se_ctrl_component* c)
{
    VESO_REQUIRE(c != nullptr);
    // Later calls rely on the zeroed fields: a null threadBody makes start and stop do nothing,
    // and a null destroy is skipped. Run it only on a record that owns nothing yet, as it would
    // drop the pointers.
    std::memset((void*)c, 0, sizeof *c);
    c->id = -1;
    return 0;
}

// Frees the record itself, so it must come from the malloc family and the pointer is dead
// afterwards. The component's own destroy runs first, while its state and plugin can still be
// reached; its result is not passed on.
int destroySEControlComponent(se_ctrl_component* c)
{
    VESO_REQUIRE(c != nullptr);
    if (c->destroy != nullptr)
        c->destroy(c);
    std::free(c);
    return 0;
}

int startSEControlComponent(se_ctrl_component* c)
{
    VESO_REQUIRE(c != nullptr);
    // A component without a thread of its own, or one already running, counts as started.
    if (c->threadBody == nullptr || seCtrlComponentRunningOf(c).load(std::memory_order_relaxed) != 0)
        return 0;
    // Set before the thread exists, so a body that polls the flag cannot read 0 on its first look
    // and leave at once.
    seCtrlComponentRunningOf(c).store(1, std::memory_order_relaxed);
    // -> the component's own body, which its kind gives createSEComponentRecord:
    // runCPRControlComponent (SimulationEngine/components/VESOCPRControl.cpp) for the CPR control
    int rc = createVESOThread(&c->thread, c->threadBody, c, "se-component");
    // Without a thread the flag must fall back to 0, or a later start would return early and a
    // stop would join a thread that was never created.
    if (rc != 0)
        seCtrlComponentRunningOf(c).store(0, std::memory_order_relaxed);
    return rc;
}

int stopSEControlComponent(se_ctrl_component* c)
{
    VESO_REQUIRE(c != nullptr);
    if (c->threadBody == nullptr || seCtrlComponentRunningOf(c).load(std::memory_order_relaxed) == 0)
        return 0;
    // The flag is cleared before the join, which waits until the body returns; a body that does
    // not watch the flag would block the caller here.
    seCtrlComponentRunningOf(c).store(0, std::memory_order_relaxed);
    int rc = joinVESOThread(c->thread, nullptr);
    c->thread = 0;
    return rc;
}

// ---- plugin ----

struct plugin_array {
    varray se_ctrl_component_plugin::*field;
    bool input;
    unsigned elementSize;
};

static const plugin_array kPluginArrays[] = {
    {&se_ctrl_component_plugin::inputSEPIDs, true, sizeof(int32_t)},
    {&se_ctrl_component_plugin::inputValues, true, sizeof(float)},
    {&se_ctrl_component_plugin::inputModes, true, sizeof(int32_t)},
    {&se_ctrl_component_plugin::outputSEPIDs, false, sizeof(int32_t)},
    {&se_ctrl_component_plugin::outputValues, false, sizeof(float)},
    {&se_ctrl_component_plugin::outputModes, false, sizeof(int32_t)},
};

int initSEControlComponentPlugin(se_ctrl_component_plugin* p, se_ctrlcom_plugin_initarg* arg)
{
    VESO_REQUIRE(p != nullptr && arg != nullptr);
    p->id = -1;
    p->name[0] = '\0';
    if (arg->name != nullptr) {
        // At most 127 characters are taken, which leaves room for the terminator; a longer name is
        // cut.
        size_t length = strnlen(arg->name, VESO_CTRLCOMP_NAME_SIZE - 1);
        std::memcpy(p->name, arg->name, length);
        p->name[length] = '\0';
    }
    int inputs = arg->inputCapacity < VESO_CTRLCOMP_MIN_CAPACITY ? VESO_CTRLCOMP_MIN_CAPACITY : arg->inputCapacity;
    int outputs = arg->outputCapacity < VESO_CTRLCOMP_MIN_CAPACITY ? VESO_CTRLCOMP_MIN_CAPACITY : arg->outputCapacity;
    // Counts the arrays that were set up, which is also the index of the one that failed.
    size_t made = 0;
    for (; made < std::size(kPluginArrays); made++) {
        const plugin_array& a = kPluginArrays[made];
        int capacity = a.input ? inputs : outputs;
        if (initVESOArray(&(p->*a.field), capacity, capacity / 2, a.elementSize) != 0)
            break;
    }
    if (made < std::size(kPluginArrays)) {
        // Deletes only what was made, last first. If the fourth array fails, made is 3 and the
        // loop deletes rows 2, 1 and 0 of the table.
        while (made-- > 0)
            deleteVESOArray(&(p->*kPluginArrays[made].field));
        return -1;
    }
    p->notify = arg->notify;
    p->patient = arg->patient;
    p->component = arg->component;
    p->process = processSEControlComponentPluginInputs;
    return 0;
}

int destroySEControlComponentPlugin(se_ctrl_component_plugin* p)
{
    if (p == nullptr)
        return 0;
    p->id = -1;
    p->name[0] = '\0';
    int rc = 0;
    // Every array is deleted even when an earlier one reports an error; the results are merged so
    // that one failure is enough to show.
    for (const plugin_array& a : kPluginArrays)
        rc |= deleteVESOArray(&(p->*a.field));
    p->notify = nullptr;
    p->process = nullptr;
    p->patient = nullptr;
    p->component = nullptr;
    return rc;
}

// Appends {sepid, value, mode 1} to three parallel arrays, or nothing.
static int appendEntry(varray* sepids, varray* values, varray* modes, int32_t sepid, float value)
{
    const int32_t mode = 1;
    // The three arrays share one index per entry, so a failed append has to take back the ones
    // before it. Otherwise later entries would pair a SEPID with another entry's value or mode.
    if (sepids->add(sepids, -1, &sepid) != 0)
        return -1;
    if (values->add(values, -1, &value) != 0) {
        sepids->remove(sepids, -1);
        return -1;
    }
    if (modes->add(modes, -1, &mode) != 0) {
        sepids->remove(sepids, -1);
        values->remove(values, -1);
        return -1;
    }
    // The count after the append, so the new entry's position is one less than the result.
    return sepids->getSize(sepids);
}

int addSEControlComponentPluginInput(se_ctrl_component_plugin* p, se_ctrl_datablk_ent* entry)
{
    VESO_REQUIRE(p != nullptr && entry != nullptr);
    // The input scan copies the inputs into stack arrays of this size, so an input beyond it could
    // not be scanned.
    VESO_REQUIRE(p->inputSEPIDs.getSize(&p->inputSEPIDs) < VESO_CTRLCOMP_MAX_INPUTS);
    // The entry's value is ignored and 0 recorded instead. The first scan therefore reports every
    // input whose stored value is not 0 as a change, which brings the component up to date.
    return appendEntry(&p->inputSEPIDs, &p->inputValues, &p->inputModes, entry->sepid, 0.0f);
}

// Takes the last row off all three arrays together, so the positions of the inputs before it stay
// valid.
int removeSEControlComponentPluginLastInput(se_ctrl_component_plugin* p)
{
    VESO_REQUIRE(p != nullptr && p->inputSEPIDs.getSize(&p->inputSEPIDs) > 0);
    p->inputSEPIDs.remove(&p->inputSEPIDs, -1);
    p->inputValues.remove(&p->inputValues, -1);
    p->inputModes.remove(&p->inputModes, -1);
    return p->inputSEPIDs.getSize(&p->inputSEPIDs);
}

int addSEControlComponentPluginOutput(se_ctrl_component_plugin* p, se_ctrl_datablk_ent* entry)
{
    VESO_REQUIRE(p != nullptr && entry != nullptr);
    // Unlike an input, an output records the value it is given, and it has no upper limit because
    // writes go out in chunks.
    return appendEntry(&p->outputSEPIDs, &p->outputValues, &p->outputModes, entry->sepid, entry->value);
}

// The steps both bindings share once the variable is found: into the store,
// linked to the core service as its kind allows, and its SEPID and value.
struct bound_variable {
    int32_t sepid;
    int32_t kind;
    float value;
};

// Finds the variable by the name in the alias's row, enters it in the patient's store, links it,
// then reads its SEPID and current value into out. The order matters: the lookup of the SEPID
// needs the entry made before it. A step that fails ends the binding without undoing the earlier
// ones.
static int bindVariable(se_ctrl_component* c, _VESOVariableBasicUnit_t* aliasUnit, bool output, bound_variable* out)
{
    veso_simulationengine_patient* patient = c->plugin.patient;
    const char* name = aliasUnit->row->name;
    _VESOVariableBasicUnit_t* unit = getSEVariableBasicUnit(name);
    if (unit == nullptr) {
        VESO_LOG(WARNING) << "PANIC: addSEControlComponentInOut, Name [" << name << "] does not exist";
        return -1;
    }
    if (addSimulationEnginePatientDataInfo(patient, unit) < 0)
        return -1;
    int32_t kind = unit->row->kind;
    int period = VESO_CTRLCOMP_SUBSCRIPTION_PERIOD;
    // Inputs of kinds 2 and 3 are subscribed on the core service, and outputs of kinds 1 and 3 are
    // published there. Other pairings bind without a link, so a kind 1 variable used as an input
    // is only read from the store.
    if (!output && (kind == 2 || kind == 3) && addSEPatientCoreServiceSubscription(patient, name, &period) < 0)
        return -1;
    if (output && (kind == 1 || kind == 3) && addSEPatientCoreServicePublication(patient, name, &period) < 0)
        return -1;
    se_patientdata_info* info = getSimulationEnginePatientDataInfo(patient, name);
    if (info == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    out->sepid = info->sepid;
    out->kind = kind;
    return getSimulationEnginePatientDataBySEPIDs(patient, 1, &out->sepid, &out->value, nullptr);
}

static int addByAlias(se_ctrl_component* c, const char* alias, bool output)
{
    VESO_REQUIRE(c != nullptr && alias != nullptr && c->plugin.patient != nullptr);
    se_ctrl_component_plugin* p = &c->plugin;
    // Starts out as the placeholder; it becomes a real entry only once the binding has succeeded.
    se_ctrl_datablk_ent entry = {VESO_SEPID_NONE, 0.0f};
    bound_variable bound = {};
    int rc = -1;
    _VESOVariableBasicUnit_t* unit = getSEVariableBasicUnitByAlias(alias);
    // Tested before the binding, so an input over the limit adds nothing to the store or the core
    // service. It is refused outright and, unlike a failed binding, takes no position.
    if (!output)
        VESO_REQUIRE(p->inputSEPIDs.getSize(&p->inputSEPIDs) < VESO_CTRLCOMP_MAX_INPUTS);
    if (unit == nullptr || unit->row == nullptr) {
        VESO_LOG(WARNING) << (output ? "PANIC: addSEControlComponentOutputByAlias, Alias ["
                                     : "PANIC: addSEControlComponentInputByAlias, Alias [")
                          << alias << "] does not exist";
    } else if (c->engine == nullptr) {
        VESO_WARN_INVALID();
    } else {
        VESO_TRACE(0x4) << (output ? "SE Output Subscription for alias: " : "SE Input Subscription for alias: ")
                        << alias << " mapped to: " << unit->row->name;
        rc = bindVariable(c, unit, output, &bound);
    }
    if (rc == 0) {
        entry.sepid = bound.sepid;
        // An engine variable starts at 0 in the store, matching the 0 already in the entry. Any
        // other output takes over the value the store holds, so binding it changes nothing there.
        if (output && bound.kind == VESO_SEVARIABLE_KIND_ENGINE) {
            const float zero = 0.0f;
            rc = setSimulationEnginePatientDataBySEPIDs(p->patient, 1, &bound.sepid, &zero, VESO_SEWRITER_LOCAL);
        } else if (output) {
            entry.value = bound.value;
        }
    }
    // A failed binding still takes its position, as a placeholder.
    if (rc != 0)
        entry = {VESO_SEPID_NONE, 0.0f};
    int count = output ? addSEControlComponentPluginOutput(p, &entry) : addSEControlComponentPluginInput(p, &entry);
    // A failed binding returns -1 although the count has grown. If the second of three aliases
    // fails, the third still gets position 2 and returns 3.
    return rc != 0 ? -1 : count;
}

int addSEControlComponentInputByAlias(se_ctrl_component* c, const char* alias)
{
    return addByAlias(c, alias, false);
}

int addSEControlComponentOutputByAlias(se_ctrl_component* c, const char* alias)
{
    return addByAlias(c, alias, true);
}

// Hands out the live array, not a copy: later scans change it in place, so single elements should
// be read through seCtrlValue.
float* getSEControlComponentPluginInputs(se_ctrl_component_plugin* p)
{
    return p == nullptr ? nullptr : (float*)p->inputValues.getAll(&p->inputValues);
}

float* getSEControlComponentPluginOutputs(se_ctrl_component_plugin* p)
{
    return p == nullptr ? nullptr : (float*)p->outputValues.getAll(&p->outputValues);
}

int isSEControlComponentPluginInputOverriden(se_ctrl_component_plugin* p, int index)
{
    if (p == nullptr || index < 0 || index >= p->inputModes.getSize(&p->inputModes))
        return 0;
    // Answers from the mode word of the last scan, not from the store. A placeholder keeps the
    // mode 1 it was added with and so is not reported as overridden.
    return modeAt(&p->inputModes, index).load(std::memory_order_relaxed) == VESO_SECHANGED_OVERRIDDEN ? 1 : 0;
}

// ---- scan and writes ----

int processSEControlComponentPluginInputs(se_ctrl_component_plugin* p)
{
    VESO_REQUIRE(p != nullptr && p->patient != nullptr);
    int n = p->inputSEPIDs.getSize(&p->inputSEPIDs);
    int32_t sepids[VESO_CTRLCOMP_MAX_INPUTS];
    int positions[VESO_CTRLCOMP_MAX_INPUTS];
    float previous[VESO_CTRLCOMP_MAX_INPUTS];
    float values[VESO_CTRLCOMP_MAX_INPUTS];
    int32_t modes[VESO_CTRLCOMP_MAX_INPUTS];
    const int32_t* bound = wordRows(&p->inputSEPIDs);
    float* inputValues = floatRows(&p->inputValues);
    int32_t* inputModes = wordRows(&p->inputModes);
    int m = 0;
    for (int i = 0; i < n && m < VESO_CTRLCOMP_MAX_INPUTS; i++) {
        int32_t sepid = bound[i];
        if (sepid == VESO_SEPID_NONE)
            continue;
        sepids[m] = sepid;
        // Maps a batch row back to its input. Bound SEPIDs 5, placeholder, 9 give the batch 5, 9
        // with positions 0 and 2, and notify must receive the position.
        positions[m] = i;
        previous[m] = std::atomic_ref<float>(inputValues[i]).load(std::memory_order_relaxed);
        // Preset with the old value, so a row the store call does not fill is written back
        // unchanged below.
        values[m] = previous[m];
        modes[m] = std::atomic_ref<int32_t>(inputModes[i]).load(std::memory_order_relaxed);
        m++;
    }
    // Nothing bound: nothing to read, and no store call that would refuse
    // an empty batch every cycle.
    if (m == 0)
        return 0;
    int rc = getSimulationEnginePatientDataBySEPIDs(p->patient, m, sepids, values, modes);
    // All values are stored before the first callback, so a component that looks at its other
    // inputs during notify sees this scan's values and not a mix of two scans.
    for (int k = 0; k < m; k++) {
        std::atomic_ref<float>(inputValues[positions[k]]).store(values[k], std::memory_order_relaxed);
        std::atomic_ref<int32_t>(inputModes[positions[k]]).store(modes[k], std::memory_order_relaxed);
    }
    // After a failed read no change is reported, and the error goes to the caller.
    if (rc != 0 || p->notify == nullptr)
        return rc;
    // The comparison is by float value, so an input that holds NaN is reported on every scan.
    for (int k = 0; k < m; k++)
        if (values[k] != previous[k])
            p->notify(p, positions[k], sepids[k], values[k]);
    return rc;
}

// Writes outputs first .. first + count - 1 that are bound, in chunks under
// the store's lock so that the whole block is written as one step.
static int writeOutputs(se_ctrl_component_plugin* p, int first, int count)
{
    veso_basictype_data_arr* store = &p->patient->variables.store;
    int32_t sepids[VESO_CTRLCOMP_WRITE_CHUNK];
    float values[VESO_CTRLCOMP_WRITE_CHUNK];
    int rc = 0;
    lockVESOPatientBasicTypeDataArray(store);
    const int32_t* bound = wordRows(&p->outputSEPIDs);
    float* outputValues = floatRows(&p->outputValues);
    int m = 0;
    // The range is not checked here; the callers keep it within the number of outputs.
    for (int i = first; i < first + count; i++) {
        int32_t sepid = bound[i];
        if (sepid != VESO_SEPID_NONE) {
            sepids[m] = sepid;
            values[m] = std::atomic_ref<float>(outputValues[i]).load(std::memory_order_relaxed);
            m++;
        }
        // Stands outside the placeholder test on purpose: with outputs 7 and a placeholder, the
        // last index adds nothing but must still send the one value collected before it. The test
        // on m avoids an empty batch.
        if (m == VESO_CTRLCOMP_WRITE_CHUNK || (i == first + count - 1 && m > 0)) {
            // A failed chunk does not stop the ones after it; the result only records that
            // something failed.
            rc |= setSimulationEnginePatientDataBySEPIDs(p->patient, m, sepids, values, VESO_SEWRITER_LOCAL);
            m = 0;
        }
    }
    unlockVESOPatientBasicTypeDataArray(store);
    return rc;
}

int processSEControlComponentPluginOutputs(se_ctrl_component_plugin* p)
{
    VESO_REQUIRE(p != nullptr && p->patient != nullptr);
    return writeOutputs(p, 0, p->outputSEPIDs.getSize(&p->outputSEPIDs));
}

int processSEControlComponentPluginOutputBlock(se_ctrl_component_plugin* p, int start, int count)
{
    VESO_REQUIRE(p != nullptr && p->patient != nullptr);
    int n = p->outputSEPIDs.getSize(&p->outputSEPIDs);
    // The sum is taken in 64 bits, so a huge count cannot wrap to a small number and pass. With 10
    // outputs, start 8 and count 3 give 11 and are refused.
    if (start < 0 || count < 1 || (int64_t)start + count > n)
        return -1;
    return writeOutputs(p, start, count);
}

int doSEControlComponentPluginOutput(se_ctrl_component_plugin* p, int index, int sepid, float value)
{
    VESO_REQUIRE(p != nullptr && p->patient != nullptr);
    if (index < 0 || index >= p->outputSEPIDs.getSize(&p->outputSEPIDs))
        return -1;
    int32_t own = sepidAt(&p->outputSEPIDs, index);
    // A caller may pass 0x7fffffff as the SEPID to rely on the index alone; any other value must
    // match the output's own, which catches an index that belongs to another variable. A
    // placeholder output is refused.
    if (own == VESO_SEPID_NONE || (sepid != VESO_SEPID_NONE && sepid != own))
        return -1;
    std::atomic_ref<float> recorded = valueAt(&p->outputValues, index);
    // Compares with the value last recorded here, not with the store, so repeating a value costs
    // no store call. It also does not restore a value that another writer has changed since;
    // processSEControlComponentPluginOutputs writes regardless of this test. NaN never compares
    // equal and is written each time.
    if (recorded.load(std::memory_order_relaxed) == value)
        return 0;
    recorded.store(value, std::memory_order_relaxed);
    return setSimulationEnginePatientDataBySEPIDs(p->patient, 1, &own, &value, VESO_SEWRITER_LOCAL);
}

int clearControlComponentPluginOutputs(se_ctrl_component_plugin* p)
{
    if (p == nullptr)
        return 0;
    VESO_REQUIRE(p->patient != nullptr);
    int n = p->outputSEPIDs.getSize(&p->outputSEPIDs);
    // The recorded values are zeroed before the write, because writeOutputs sends what is
    // recorded; a later output of 0 is then seen as unchanged.
    for (int i = 0; i < n; i++)
        valueAt(&p->outputValues, i).store(0.0f, std::memory_order_relaxed);
    return n == 0 ? 0 : writeOutputs(p, 0, n);
}

// Writes any engine variable by its name, whether or not the component has bound it. The plugin's
// recorded outputs are not updated, so doSEControlComponentPluginOutput still compares with the
// older value if the variable is also an output.
void setControlComponentParameterValue(se_ctrl_component* c, const char* name, float value)
{
    if (c == nullptr || name == nullptr || c->plugin.patient == nullptr) {
        VESO_WARN_INVALID();
        return;
    }
    se_patientdata_info* info = getSimulationEnginePatientDataInfo(c->plugin.patient, name);
    // A name the patient's store does not know is passed over, and the caller gets no sign of it.
    if (info != nullptr)
        setSimulationEnginePatientDataBySEPIDs(c->plugin.patient, 1, &info->sepid, &value, VESO_SEWRITER_LOCAL);
}
