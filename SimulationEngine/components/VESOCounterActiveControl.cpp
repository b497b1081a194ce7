// The counter component's computation (see the header). Its worker is the
// only thread that refreshes its inputs and the only user of its state.
#include "VESOCounterActiveControl.h"

#include "DatabaseEnginePlaceholders.h"
#include "VESOThread.h"

#include <atomic>
#include <chrono>

// Order matters: an alias's position is the index at which the cycle reads its value, so a new
// alias must keep in step with the COUNTER_ constants.
const char* const CounterActiveControlInputAliases[COUNTER_INPUTS] = {
    "PATIENT_TIME", "HEMEN_CH1", "HEMEN_CH2", "UBLM", "NEEDLEENL", "NEEDLEENR", "CHESTTUBEL",
    "CHESTTUBER", "LARYN", "PHAROCC", "TONGUE", "CONVULSIONS", "MSEIZURES",
};

// Each row names the input to watch, an optional second input (-1 for none), the usage category,
// and the counters for minutes and for uses. The bleeding rows must stay first, because
// counterActiveStart tells them apart by index. The last row is active while either of its two
// inputs is above zero, and overlapping activity is counted once.
const counter_row CounterActiveControlRows[COUNTER_ROWS] = {
    {COUNTER_HEMEN_CH1, -1, "BLEEDING", "CH1", "CH1_COUNT"},
    {COUNTER_HEMEN_CH2, -1, "BLEEDING", "CH2", "CH2_COUNT"},
    {COUNTER_UBLM, -1, "BLEEDING", "UBLM", "UBLM_COUNT"},
    {COUNTER_NEEDLEENL, -1, "INTERVENTION", "NEEDLESTATEL", "NEEDLESTATEL_COUNT"},
    {COUNTER_NEEDLEENR, -1, "INTERVENTION", "NEEDLESTATER", "NEEDLESTATER_COUNT"},
    {COUNTER_CHESTTUBEL, -1, "INTERVENTION", "CHESTTUBEL", "CHESTTUBEL_COUNT"},
    {COUNTER_CHESTTUBER, -1, "INTERVENTION", "CHESTTUBER", "CHESTTUBER_COUNT"},
    {COUNTER_LARYN, -1, "MANNEQUIN", "LARYN", "LARYN_COUNT"},
    {COUNTER_PHAROCC, -1, "MANNEQUIN", "PHAROCC", "PHAROCC_COUNT"},
    {COUNTER_TONGUE, -1, "MANNEQUIN", "TONGUE", "TONGUE_COUNT"},
    {COUNTER_CONVULSIONS, COUNTER_MSEIZURES, "MANNEQUIN", "CONVULSIONS", "CONVULSIONS_COUNT"},
};

static bool isActive(const counter_row& row, const float* inputs)
{
    return inputs[row.input] > 0.0f || (row.otherInput >= 0 && inputs[row.otherInput] > 0.0f);
}

// Sets the baseline for the first cycle and counts one activity. A bleeding row always starts as
// inactive, so bleeding already present is counted as a use once patient time advances; another
// row that is already active is not counted until it stops and starts again.
void counterActiveStart(counter_active_state* s, const float* inputs, int64_t wallMs, const counter_usage_log* log)
{
    for (int r = 0; r < COUNTER_ROWS; r++)
        s->wasActive[r] = r >= COUNTER_BLEEDING_ROWS && isActive(CounterActiveControlRows[r], inputs);
    s->previousTime = inputs[COUNTER_PATIENT_TIME];
    s->previousWall = wallMs;
    log->increment(log->arg, "ACTIVITY", "SCE_TOTAL_COUNT", 1.0f);
}

// Adds the elapsed minutes to every active row, and one use to a row that has just become active.
// It relies on counterActiveStart having filled the state.
void counterActiveCycle(counter_active_state* s, const float* inputs, int64_t wallMs, const counter_usage_log* log)
{
    float now = inputs[COUNTER_PATIENT_TIME];
    // Patient time only decides whether the cycle counts; the amount is elapsed clock time, so
    // 30000 ms adds 0.5 minutes however far patient time moved.
    if ((now - s->previousTime) / 1000.0f > 0.0f) {
        float minutes = (float)(wallMs - s->previousWall) / 60000.0f;
        for (int r = 0; r < COUNTER_ROWS; r++) {
            const counter_row& row = CounterActiveControlRows[r];
            bool active = isActive(row, inputs);
            if (active) {
                log->increment(log->arg, row.category, row.timeCounter, minutes);
                if (!s->wasActive[r])
                    log->increment(log->arg, row.category, row.useCounter, 1.0f);
            }
            s->wasActive[r] = active;
        }
    }
    // Updated even when patient time stood still, otherwise the first cycle after a pause would
    // book the whole pause as use.
    s->previousTime = now;
    s->previousWall = wallMs;
}

namespace {

// The component's static identity record, copied whole into every component of this kind.
constexpr const se_ctrl_component_identity& myident = *findSEComponentIdentity(0x501);
const se_component_kind kCounterKind = {&myident, COUNTER_INPUTS, 0, nullptr, false};

int databaseUsageLog(void*, const char* category, const char* counter, float amount)
{
    return com_zir::databaseengine::db_incrementUsageLog(category, counter, amount,
                                                        com_zir::databaseengine::UsageLogCounterType(0));
}

const counter_usage_log kDatabaseUsageLog = {databaseUsageLog, nullptr};
// Atomic because the log may be replaced from another thread than the worker that loads it.
std::atomic<const counter_usage_log*> usageLog{&kDatabaseUsageLog};

// Elapsed time between cycles, on a clock that setting the date cannot move.
int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Relaxed order is enough, as the flag only ends the loop and no other data is read on the
// strength of it.
bool running(se_ctrl_component* c)
{
    return seCtrlComponentRunningOf(c).load(std::memory_order_relaxed) == 1;
}

} // namespace

void setCounterUsageLog(const counter_usage_log* log)
{
    // Null restores the database log. A running worker keeps the log it loaded at its start, so a
    // replacement must be set before the worker runs, and the old one must outlive it.
    usageLog.store(log != nullptr ? log : &kDatabaseUsageLog);
}

se_ctrl_component* createCounterActiveControlComponent()
{
    return createSEComponentRecord(initCounterActiveControlComponent, destroyCounterActiveControlComponent,
                                   runCounterActiveControlComponent);
}

int initCounterActiveControlComponent(se_ctrl_component* c, veso_simulation_engine* engine)
{
    if (initSEComponentPlugin(c, engine, &kCounterKind) != 0)
        return -1;
    // The worker refreshes its own inputs; taken away before the component
    // array starts, so no cycle of the array thread sees it change.
    c->plugin.process = nullptr;
    return addSEComponentAliasTable(c, CounterActiveControlInputAliases, COUNTER_INPUTS, false,
                                    "Error adding an input for CounterActiveControl: ");
}

// The worker's whole life: check the inputs, refresh them, take the baseline, then cycle until the
// running flag changes. It returns at once if the component or its inputs are not in place.
void* runCounterActiveControlComponent(void* component)
{
    auto* c = static_cast<se_ctrl_component*>(component);
    if (c == nullptr)
        return nullptr;
    se_ctrl_component_plugin* p = &c->plugin;
    float* in = getSEControlComponentPluginInputs(p);
    if (in == nullptr || p->inputSEPIDs.getSize(&p->inputSEPIDs) < COUNTER_INPUTS)
        return nullptr;
    const counter_usage_log* log = usageLog.load();
    // The baseline must see current values, or rows already active would look newly started in the
    // first cycle.
    processSEControlComponentPluginInputs(p);
    counter_active_state s;
    counterActiveStart(&s, in, nowMs(), log);
    while (running(c)) {
        counterActiveCycle(&s, in, nowMs(), log);
        // A stop is noticed only after this sleep and the refresh that follows, so ending can take
        // about one cycle.
        vesoUSleep(COUNTER_CYCLE_US);
        processSEControlComponentPluginInputs(p);
    }
    return nullptr;
}

int destroyCounterActiveControlComponent(se_ctrl_component* c)
{
    return destroySEComponentPlugin(c, false);
}
