// The CPR component's events: the session start and stop (a generic
// simulator event) and the report of the open session, whose 140-byte entry
// is computed here from the action and breath lists and travels after the
// two ids as 35 words, written field by field.
#include "VESOCPRControl.h"
#include "VESOSEComponentEvents.h"

#include "CSLog.h"
#include "VESOSEControlComponent.h"
#include "VESOSimEventMessages.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Subtracts seconds and microseconds separately, so a negative microsecond part corrects the
// whole: from 1.9 s to 2.1 s is 1000 - 800 = 200 ms. The result is negative when to is earlier
// than from.
double msBetween(const timeval& from, const timeval& to)
{
    return double(to.tv_sec - from.tv_sec) * 1000.0 + double(to.tv_usec - from.tv_usec) / 1000.0;
}

// A zero divisor gives 0, so a window without compressions, intervals or breaths reports 0 instead
// of NaN or infinity.
double ratio(double a, double b)
{
    return b != 0.0 ? a / b : 0.0;
}

// The compression and ventilation figures of one window (session or last
// minute).
struct cpr_window {
    int compressions = 0;
    double depthSum = 0.0, recoilSum = 0.0, maxDepth = 0.0;
    // Counted apart from the compressions, because an unbroken run of N compressions has only N -
    // 1 intervals and the rate must be taken over those.
    int intervals = 0;
    double intervalSum = 0.0; // ms
    // Time outside compression runs; it enters only the compression fraction, never the rate.
    double pause = 0.0;       // ms
    int ventilations = 0;
    int ventIntervals = 0;
    double ventIntervalSum = 0.0; // ms

    void addCompression(const cpr_action& a)
    {
        compressions++;
        depthSum += a.peakDepth;
        recoilSum += a.recoil;
        maxDepth = std::max(maxDepth, double(a.peakDepth));
    }
    double meanDepth() const { return ratio(depthSum, compressions); }
};

// Rates come from the mean interval, not from the count over the window's length. Compressions at
// 0, 500 and 1000 ms give 2 intervals in 1000 ms, so 2 * 60 / 1 = 120 per minute, and pauses do
// not lower it. With 3000 ms of pause beside that 1000 ms the fraction is 0.25.
void fillWindow(const cpr_window& w, float* meanDepth, float* maxDepth, float* rate, int32_t* count,
                float* meanRecoil, float* fraction, int32_t* ventilations, float* ventRate)
{
    *meanDepth = float(w.meanDepth());
    *maxDepth = float(w.maxDepth);
    *rate = float(ratio(w.intervals * 60.0, w.intervalSum / 1000.0));
    *count = w.compressions;
    *meanRecoil = float(ratio(w.recoilSum, w.compressions));
    *fraction = float(ratio(w.intervalSum, w.intervalSum + w.pause));
    *ventilations = w.ventilations;
    *ventRate = float(ratio(w.ventIntervals * 60.0, w.ventIntervalSum / 1000.0));
}

// Goes once through the actions in list order, comparing each with the one before it, and fills
// the session and last-minute windows side by side. A second pass is needed for the deviations,
// since they depend on the finished means. The entry must already be zeroed, as the hand position
// is written only under a condition.
void walkActions(cpr_control_state* s, const timeval& now, float handPosition, SimMsgCPRReportEntry* e)
{
    cpr_window session, minute;
    // The first action has no predecessor, so its gap runs from the session start; with
    // previousKind 0 a first compression books that wait as pause.
    timeval previousStart = s->sessionStart;
    int previousKind = 0;
    const cpr_action* all = static_cast<const cpr_action*>(getAllFromVArray(&s->actions));
    int n = s->actions.count;
    for (int i = 0; i < n; i++) {
        const cpr_action& a = all[i];
        if (a.kind != 1 && a.kind != 2)
            continue;
        double gap = msBetween(previousStart, a.start);
        // Age is judged by the action's start and the limit is strict: an action exactly 60 s old
        // has left the minute window but still counts for the session.
        bool recent = msBetween(a.start, now) < 60000.0;
        if (a.kind == 1) {
            session.addCompression(a);
            if (recent) {
                minute.addCompression(a);
                // This is the present value of the output, not the position stored with the
                // action; it stays 0 when the last minute holds no compression.
                e->handPosition = handPosition;
            }
            // Two compressions in a row at most 6 s apart form an interval. A longer gap, or a
            // different predecessor, makes the gap a pause: 500 ms after a compression adds to
            // intervalSum, while 7000 ms after one, or 500 ms after a ventilation, adds to pause.
            // A gap of zero or less between two compressions adds to neither.
            if (previousKind == 1 && gap > 0.0 && gap <= 6000.0) {
                session.intervals++;
                session.intervalSum += gap;
                if (recent) {
                    minute.intervals++;
                    minute.intervalSum += gap;
                }
            } else if (previousKind != 1 || gap > 6000.0) {
                session.pause += gap;
                if (recent)
                    minute.pause += gap;
            }
        } else {
            session.ventilations++;
            if (recent) {
                minute.ventilations++;
                session.pause += gap;
            }
            // Only neighbouring ventilations form an interval, so a compression in between breaks
            // the pair. Ventilations at 0 and 3 s, then compressions, then ventilations at 20 and
            // 23 s give two intervals of 3 s and a rate of 2 * 60 / 6 = 20 per minute.
            if (previousKind == 2 && gap >= 1.0 && gap <= 20000.0) {
                session.ventIntervals++;
                session.ventIntervalSum += gap;
                if (recent) {
                    minute.ventIntervals++;
                    minute.ventIntervalSum += gap;
                }
            }
        }
        previousStart = a.start;
        previousKind = a.kind;
    }
    // The time since the last action is still open and no later action has booked it. Beyond 6 s
    // it is added to the minute's pause, so the minute's fraction falls while nobody is acting.
    double sinceLast = msBetween(previousStart, now);
    if (previousKind != 0 && sinceLast > 6000.0)
        minute.pause += sinceLast;

    fillWindow(session, &e->meanDepthSession, &e->maxDepthSession, &e->compressionRateSession,
               &e->compressionsSession, &e->meanRecoilSession, &e->compressionFractionSession,
               &e->ventilationsSession, &e->ventilationRateSession);
    fillWindow(minute, &e->meanDepthMinute, &e->maxDepthMinute, &e->compressionRateMinute, &e->compressionsMinute,
               &e->meanRecoilMinute, &e->compressionFractionMinute, &e->ventilationsMinute,
               &e->ventilationRateMinute);

    // Population standard deviations of the peak depth.
    double sessionSq = 0.0, minuteSq = 0.0;
    // The same now as in the first pass selects the same compressions for the minute, so each sum
    // matches its mean and count. Peaks of 4 and 6 have mean 5, squares 1 + 1 and a deviation of
    // sqrt(2 / 2) = 1.
    for (int i = 0; i < n; i++) {
        if (all[i].kind != 1)
            continue;
        double d = all[i].peakDepth;
        sessionSq += (d - session.meanDepth()) * (d - session.meanDepth());
        if (msBetween(all[i].start, now) < 60000.0)
            minuteSq += (d - minute.meanDepth()) * (d - minute.meanDepth());
    }
    e->sdDepthSession = float(std::sqrt(ratio(sessionSq, session.compressions)));
    e->sdDepthMinute = float(std::sqrt(ratio(minuteSq, minute.compressions)));
}

// Averages the breaths over the session and over those begun in the last 60 s, then derives the
// minute volumes. Without a recent breath it returns early, and the minute fields keep the zeros
// set by the caller.
void walkBreaths(cpr_control_state* s, const timeval& now, SimMsgCPRReportEntry* e)
{
    const cpr_breath* all = static_cast<const cpr_breath*>(getAllFromVArray(&s->breaths));
    int n = s->breaths.count;
    double vt = 0.0, ie = 0.0;
    int recent = 0;
    double recentVt = 0.0, recentIE = 0.0, recentTotal = 0.0;
    for (int i = 0; i < n; i++) {
        vt += all[i].vt;
        ie += all[i].ie;
        if (msBetween(all[i].start, now) < 60000.0) {
            recent++;
            recentVt += all[i].vt;
            recentIE += all[i].ie;
            recentTotal += all[i].vtTotal;
        }
    }
    e->meanVtSession = float(ratio(vt, n));
    e->meanIESession = float(ratio(ie, n));
    if (recent == 0)
        return;
    e->meanVtMinute = float(recentVt / recent);
    e->meanIEMinute = float(recentIE / recent);
    double sessionMs = msBetween(s->sessionStart, now);
    // A session younger than a minute is scaled up by its own length: 1500 of volume in the first
    // 20 s is divided by 1/3 and reported as 4500 per minute. A length of zero yields 0 through
    // ratio.
    double minutes = sessionMs > 60000.0 ? 1.0 : sessionMs / 60000.0;
    e->totalMinuteVolume = float(ratio(recentTotal, minutes));
    e->alveolarMinuteVolume = float(ratio(recentVt, minutes));
}

// The overload is picked by the field's type, so integers keep their integer bits and floats their
// float bits. The copy needs no alignment of the buffer and leaves the words in host byte order.
void putWord(char* words, int index, int32_t value)
{
    std::memcpy(words + 4 * index, &value, 4);
}

void putWord(char* words, int index, float value)
{
    std::memcpy(words + 4 * index, &value, 4);
}

// The sequence of calls is the layout of the message, so a field added or moved must change here
// and in the struct together. For example, alveolarMinuteVolume is word 23, at byte 92, as the
// header's assertion also has it.
void packEntry(const SimMsgCPRReportEntry& e, char words[VESO_SIM_CPR_REPORT_ENTRY_SIZE])
{
    int i = 0;
    putWord(words, i++, e.sessionNumber);
    putWord(words, i++, e.sessionDuration);
    putWord(words, i++, e.reportNumber);
    putWord(words, i++, e.patientTime);
    putWord(words, i++, e.handPosition);
    putWord(words, i++, e.maxDepthMinute);
    putWord(words, i++, e.meanDepthMinute);
    putWord(words, i++, e.sdDepthMinute);
    putWord(words, i++, e.compressionRateMinute);
    putWord(words, i++, e.compressionsMinute);
    putWord(words, i++, e.meanRecoilMinute);
    putWord(words, i++, e.compressionFractionMinute);
    putWord(words, i++, e.ventilationsMinute);
    putWord(words, i++, e.meanVtMinute);
    putWord(words, i++, e.meanIEMinute);
    putWord(words, i++, e.ventilationRateMinute);
    putWord(words, i++, e.sbp);
    putWord(words, i++, e.dbp);
    putWord(words, i++, e.map);
    putWord(words, i++, e.meanCprcopp);
    putWord(words, i++, e.meanCbpp);
    putWord(words, i++, e.cardiacOutput);
    putWord(words, i++, e.totalMinuteVolume);
    putWord(words, i++, e.alveolarMinuteVolume);
    putWord(words, i++, e.compressionsSession);
    putWord(words, i++, e.compressionRateSession);
    putWord(words, i++, e.meanDepthSession);
    putWord(words, i++, e.maxDepthSession);
    putWord(words, i++, e.sdDepthSession);
    putWord(words, i++, e.meanRecoilSession);
    putWord(words, i++, e.compressionFractionSession);
    putWord(words, i++, e.ventilationsSession);
    putWord(words, i++, e.meanVtSession);
    putWord(words, i++, e.meanIESession);
    putWord(words, i++, e.ventilationRateSession);
}

} // namespace

int createCPRControlReportEvent(se_ctrl_component* c, SimMsgCPRReportEntry* e)
{
    cpr_control_state* s = c == nullptr ? nullptr : static_cast<cpr_control_state*>(c->state);
    // Each step yields null if the one before it failed or the value list is too short for the
    // indices used below, so the single check on out covers the component, its state and both
    // lists.
    float* in = s == nullptr || c->plugin.inputValues.count < VESO_CPR_INPUTS
                    ? nullptr
                    : getSEControlComponentPluginInputs(&c->plugin);
    float* out = in == nullptr || c->plugin.outputValues.count < VESO_CPR_OUTPUTS
                     ? nullptr
                     : getSEControlComponentPluginOutputs(&c->plugin);
    VESO_REQUIRE(out != nullptr && e != nullptr);
    // Zeroed before anything else, because the early returns below and in walkBreaths leave fields
    // unwritten.
    std::memset(static_cast<void*>(e), 0, sizeof *e);
    timeval now = {};
    vesoCPRControlNow(&now);
    e->sessionNumber = s->sessionNumber;
    e->sessionDuration = float(msBetween(s->sessionStart, now) / 1000.0);
    // The number is taken before the message is built and sent, so a report that fails later still
    // uses one up.
    e->reportNumber = ++s->reportNumber;
    e->patientTime = s->lastPatientTime;
    e->sbp = seCtrlValue(in, CPR_IN_SBP);
    e->dbp = seCtrlValue(in, CPR_IN_DBP);
    e->map = seCtrlValue(in, CPR_IN_MAP);

    // Readings older than 15 s of patient time leave the list.
    for (int i = s->readings.count - 1; i >= 0; i--) {
        const CPRPressureReadings* r = static_cast<const CPRPressureReadings*>(getFromVArray(&s->readings, i));
        // At patient time 40000 a reading from 25000 stays and one from 24999 goes. Walking from
        // the end keeps a removal from shifting the entries still to be visited.
        if (double(r->patientTime) + 15000.0 < double(s->lastPatientTime))
            removeFromVArray(&s->readings, i);
    }
    double copp = 0.0, cbpp = 0.0;
    for (int i = 0; i < s->readings.count; i++) {
        const CPRPressureReadings* r = static_cast<const CPRPressureReadings*>(getFromVArray(&s->readings, i));
        copp += r->cprcopp;
        cbpp += r->cbpp;
    }
    e->meanCprcopp = float(ratio(copp, s->readings.count));
    e->meanCbpp = float(ratio(cbpp, s->readings.count));
    e->cardiacOutput = seCtrlValue(in, CPR_IN_CARDIAC_OUTPUT);

    // Without actions the entry carries only the ids, times, pressures and cardiac output; the
    // breath figures stay 0 even if breaths were recorded.
    if (s->actions.count == 0)
        return 0;
    walkActions(s, now, seCtrlValue(out, CPR_OUT_HANDPOS_M), e);
    walkBreaths(s, now, e);
    return 0;
}

// Computes the entry, packs it into words, encodes it with the two patient references and sends
// it. A failure in computing or encoding is logged and returns -1 before anything is sent.
int generateCPRControlReport(se_ctrl_component* c)
{
    VESO_REQUIRE(c != nullptr && c->plugin.patient != nullptr);
    SimMsgCPRReportEntry entry;
    if (createCPRControlReportEvent(c, &entry) != 0) {
        VESO_LOG(ERROR) << "Error generating the CPR report!";
        return -1;
    }
    char words[VESO_SIM_CPR_REPORT_ENTRY_SIZE];
    packEntry(entry, words);
    veso_simulationengine_patient* patient = c->plugin.patient;
    sim_evt_arg arg = {getSEPatientReference(patient), getSEPatientCoreServicePatient(patient), words};
    char buffer[VESO_PROTOCOL_MESSAGE_BUFFER];
    // Passed by address with the buffer's full capacity; the length to send is the encoder's
    // return value, which is negative on error.
    int size = sizeof buffer;
    int mode = 0;
    int length = m_g_evt_cprreport(getSEComponentEventAgent(c), &mode, &arg, buffer, &size);
    if (length < 0) {
        VESO_LOG(ERROR) << "Error m_g_evt_cprreport: " << length;
        return -1;
    }
    return sendSEComponentCoreServiceEvent(c, buffer, length);
}

int generateCPRControlSessionStartStopEvent(se_ctrl_component* c, int start)
{
    VESO_REQUIRE(c != nullptr && c->plugin.patient != nullptr);
    return sendSEComponentGenericEvent(c, VESO_SIM_EVT_CPR_PRACTICE, start ? 1 : 0, -1);
}
