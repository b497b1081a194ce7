// The counter component's computation (see the header). Its worker is the
// only thread that refreshes its inputs and the only user of its state.
#include "VESOCounterActiveControl.h"

const char* const CounterActiveControlInputAliases[COUNTER_INPUTS] = {
    "PATIENT_TIME", "HEMEN_CH1", "HEMEN_CH2", "UBLM", "NEEDLEENL", "NEEDLEENR", "CHESTTUBEL",
    "CHESTTUBER", "LARYN", "PHAROCC", "TONGUE", "CONVULSIONS", "MSEIZURES",
};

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

void counterActiveStart(counter_active_state* s, const float* inputs, int64_t wallMs, const counter_usage_log* log)
{
    for (int r = 0; r < COUNTER_ROWS; r++)
        s->wasActive[r] = r >= COUNTER_BLEEDING_ROWS && isActive(CounterActiveControlRows[r], inputs);
    s->previousTime = inputs[COUNTER_PATIENT_TIME];
    s->previousWall = wallMs;
    log->increment(log->arg, "ACTIVITY", "SCE_TOTAL_COUNT", 1.0f);
}

void counterActiveCycle(counter_active_state* s, const float* inputs, int64_t wallMs, const counter_usage_log* log)
{
    float now = inputs[COUNTER_PATIENT_TIME];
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
    s->previousTime = now;
    s->previousWall = wallMs;
}
