// The Tavrin eye component's rules. Blink parameters come from the row of
// the level of consciousness, with the open, closed and gaze ranges
// replaced by a forced-blink row while a blink speed is set. A pain episode
// turns both eyes towards the injury for the episode's length; otherwise the
// gaze wanders at random intervals. Lids open by level and anxiety in the
// open phase of the blink and close in the closed phase.
#include "VESOTavrinEyeControl.h"

#include "CSLog.h"
#include "VESOMisc.h"
#include "VESOSaturate.h"
#include "VESOTavrinValues.h"
#include "VESOThread.h"
#include "VESOTime.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Input positions of eye e (0 left, 1 right) and the shared ones.
static int pupilModeIn(int e) { return 4 * e; }
static int pupilDiameterIn(int e) { return 4 * e + 1; }
static int blinkModeIn(int e) { return 4 * e + 2; }
static int blinkSpeedIn(int e) { return 4 * e + 3; }
// The shared inputs start right after the eight per-eye ones: the right eye's blink speed is at 4
// * 1 + 3 = 7, so the saturation is at 8.
enum { IN_SAO2 = 8, IN_MAP = 9, IN_BLOCKADE = 10, IN_ANXIETY = 11, IN_PAINLOC = 12, IN_TREATSTAGE = 13,
       IN_EYESBRIGHT = 14 };

// Output positions of eye e and the shared ones.
static int lidOut(int e) { return 5 * e; }
static int gazeHOut(int e) { return 5 * e + 1; }
static int gazeVOut(int e) { return 5 * e + 2; }
static int widthOut(int e) { return 5 * e + 3; }
static int rednessOut(int e) { return 5 * e + 4; }
// The right eye's redness is at 5 * 1 + 4 = 9, so the shared outputs start at 10.
enum { OUT_LOCONSC = 10, OUT_EYESBRIGHT = 11 };

static const float sao2thresh[4] = {80, 60, 50, 24};
static const float mapthresh[4] = {80, 70, 60, 48};
static const float kReactiveBelow = 4.7f;
static const float kBlockadeCloses = 30.0f;
static const float kMaxBrightness = 16.0f;

// The thresholds must descend, because the first one reached decides the band. A saturation of 55
// misses 80 and 60 but reaches 50, which gives band 2. A value below all four, or NaN, gives 4.
static int band(float value, const float* thresholds)
{
    for (int b = 0; b < 4; b++) {
        if (value >= thresholds[b])
            return b;
    }
    return 4;
}

// The worse reading decides: a pressure of 75 is band 1 and a saturation of 55 is band 2, so the
// level is 2.
int levelOfConsciousness(float map, float sao2)
{
    return std::max(band(map, mapthresh), band(sao2, sao2thresh));
}

static int levelOf(const tavrineye_state* s)
{
    return vesoSaturate<int>(s->level);
}

// A blink speed selects a forced row by its integer part. -1 selects none,
// and so does anything that is not a row (a client can set any value),
// including a non-finite one.
static int forcedRow(float speed)
{
    if (!std::isfinite(speed))
        return -1;
    int row = vesoSaturate<int>(speed);
    return row >= 0 && row < VESO_TAVRIN_EYE_ROWS ? row : -1;
}

// The level's row is copied whole first and a forced row then laid over p0 to p5, so the lid
// thresholds and the pain-episode length stay those of the level. At level 1 with blink speed 2,
// the open phase becomes 1000 to 5000 ms while the thresholds stay 0.5 and 0.75. Both eyes share
// this one parameter set, so a row forced by the right eye is copied last and wins.
void loadTavrinEyeBlinkParameters(tavrineye_state* s, const float* inputs)
{
    int level = levelOf(s);
    int row = level == 1 || level == 2 ? level : 0;
    std::memcpy(s->parameters, se_tavrineye_blink_paras[row], sizeof(s->parameters));
    for (int e = 0; e < 2; e++) {
        int forced = forcedRow(inputs[blinkSpeedIn(e)]);
        if (forced != -1)
            std::memcpy(s->parameters, se_tavrineye_forceblink_paras[forced], 6 * sizeof(float));
    }
}

static bool noEpisode(const tavrineye_state* s)
{
    return s->painLocation == VESO_TAVRIN_NO_PAIN;
}

// The length is fixed when the episode starts, so a later change of level does not alter a running
// one. Levels 3 and 4 have no row here and get a length of 0. A location of 127 leaves the state
// without an episode.
static void startPainEpisode(tavrineye_state* s, float location, const struct timeval* now)
{
    int level = levelOf(s);
    s->painLocation = location;
    s->painDuration = level >= 0 && level <= 2 ? se_tavrineye_blink_paras[level][8] : 0.0f;
    s->painStart = *now;
}

// Sorts the raw input into stages: 0.1 is stage 0, 0.5 is stage 1 and 0.9 is stage 2. NaN fails
// both comparisons and gives 0.
static int32_t treatmentStageOf(float v)
{
    return v > 0.8f ? 2 : v > 0.2f ? 1 : 0;
}

static void notifyEye(tavrineye_state* s, const float* in, float* out, int e)
{
    if (in[blinkModeIn(e)] == 0.0f)
        out[lidOut(e)] = 0.0f;
    else if (in[blinkSpeedIn(e)] != -1.0f)
        loadTavrinEyeBlinkParameters(s, in);
    float diameter = in[pupilDiameterIn(e)];
    // A reactive pupil gets no width here, because the cycle sets it from the level of
    // consciousness. Otherwise the diameter picks one of three widths, so 4 gives 1 and 6 gives 2;
    // mode 2 with a diameter of 4.7 or more is handled this way too.
    if (in[pupilModeIn(e)] == 2.0f && diameter < kReactiveBelow) {
        s->reactivePupil[e] = 1;
    } else {
        s->reactivePupil[e] = 0;
        out[widthOut(e)] = diameter > 5.0f ? 2.0f : diameter > 3.0f ? 1.0f : 0.0f;
    }
}

// Positions 0 to 7 belong to the eyes, four each, so position 6 is eye 6 / 4 = 1. The blockade and
// the anxiety have no branch, because the cycle reads both afresh whenever it sets the lids.
void notifyTavrinEye(tavrineye_state* s, const float* in, float* out, int position, float value,
                     const struct timeval* now)
{
    if (position >= 0 && position <= 7) {
        notifyEye(s, in, out, position / 4);
    } else if (position == IN_SAO2 || position == IN_MAP) {
        float level = (float)levelOfConsciousness(in[IN_MAP], in[IN_SAO2]);
        out[OUT_LOCONSC] = level;
        // The parameters are reloaded only when the level really changes; readings that move
        // within a band leave them alone.
        if (level != s->level) {
            s->level = level;
            loadTavrinEyeBlinkParameters(s, in);
        }
    } else if (position == IN_PAINLOC) {
        // A running episode is neither restarted nor redirected by a new location.
        if (noEpisode(s)) {
            startPainEpisode(s, value, now);
            s->treatmentStage = treatmentStageOf(in[IN_TREATSTAGE]);
        }
    } else if (position == IN_TREATSTAGE) {
        // Treatment that goes from stage 0 to stage 1 while an injury is set makes the eyes look
        // there again, for example when the input rises from 0.1 to 0.5. A jump straight to stage
        // 2 does not.
        if (noEpisode(s) && in[IN_PAINLOC] != VESO_TAVRIN_NO_PAIN && treatmentStageOf(value) == 1 &&
            s->treatmentStage == 0)
            startPainEpisode(s, in[IN_PAINLOC], now);
        // This must follow the check above, which compares the new stage with the previous one.
        s->treatmentStage = treatmentStageOf(value);
    } else if (position == IN_EYESBRIGHT) {
        out[OUT_EYESBRIGHT] = std::clamp(value, 0.0f, kMaxBrightness);
    }
}

// A draw of 0.5 between 1000 and 10000 gives 5500.
static float drawBetween(float low, float high, tavrineye_draw draw)
{
    return low + (high - low) * draw();
}

// The level is set before the parameters are loaded, and these before the first open phase is
// drawn, as each step reads the one before. A gaze interval of 0 lets the first random gaze come
// without a drawn wait.
void startTavrinEye(tavrineye_state* s, const float* inputs, const struct timeval* now, tavrineye_draw draw)
{
    s->painStart = s->gazeTimer = s->blinkTimer = *now;
    s->level = 0.0f;
    s->blinkPhase = 1.0f;
    s->painLocation = VESO_TAVRIN_NO_PAIN;
    s->treatmentStage = 0;
    s->reactivePupil[0] = s->reactivePupil[1] = 0;
    loadTavrinEyeBlinkParameters(s, inputs);
    s->gazeInterval = 0.0f;
    s->painDuration = 0.0f;
    s->phaseDuration = drawBetween(s->parameters[0], s->parameters[1], draw);
}

static void setGaze(float* out, float h, float v)
{
    for (int e = 0; e < 2; e++) {
        out[gazeHOut(e)] = h;
        out[gazeVOut(e)] = v;
    }
}

// Where the eyes look during a pain episode, by the injury's location.
static float painGaze(float location)
{
    return location == 0.0f ? 4.0f : location == 1.0f ? 0.0f : location == 2.0f ? 3.0f : location == 3.0f ? 1.0f : 2.0f;
}

// The gaze timer is not touched during an episode, so time spent looking at the injury counts
// towards the next random gaze.
static void gaze(tavrineye_state* s, float* out, const struct timeval* now, tavrineye_draw draw)
{
    if (noEpisode(s)) {
        if (!tavrinIntervalPassed(&s->gazeTimer, now, s->gazeInterval))
            return;
        s->gazeInterval = drawBetween(s->parameters[4], s->parameters[5], draw);
        s->gazeTimer = *now;
        float r = 100.0f * draw();
        // About a quarter of the draws give 1, half give 2 and a quarter give 3; 0 needs a draw of
        // exactly 0. The vertical draw below gives the middle value 1 about eight times in ten.
        float h = r <= 0.0f ? 0.0f : r <= 25.0f ? 1.0f : r <= 75.0f ? 2.0f : 3.0f;
        r = 100.0f * draw();
        float v = r <= 10.0f ? 0.0f : r <= 90.0f ? 1.0f : 2.0f;
        setGaze(out, h, v);
    } else if (tavrinIntervalPassed(&s->painStart, now, s->painDuration)) {
        // Only the episode ends here. The eyes keep their position until a later cycle finds the
        // gaze interval passed.
        s->painLocation = VESO_TAVRIN_NO_PAIN;
    } else {
        setGaze(out, painGaze(s->painLocation), 0.0f);
    }
}

// Swaps the open and closed phases when the current one has run its length, then draws the length
// of the next. Parameters loaded in the middle of a phase therefore take effect only from the
// following phase.
static void blink(tavrineye_state* s, const struct timeval* now, tavrineye_draw draw)
{
    if (!tavrinIntervalPassed(&s->blinkTimer, now, s->phaseDuration))
        return;
    const float* p = s->parameters;
    if (s->blinkPhase == 1.0f) {
        s->blinkPhase = 0.0f;
        s->phaseDuration = drawBetween(p[2], p[3], draw);
    } else {
        s->blinkPhase = 1.0f;
        s->phaseDuration = drawBetween(p[0], p[1], draw);
    }
    s->blinkTimer = *now;
}

// Chooses how far a lid opens, where 0 is closed. At level 1 without pain, with thresholds 0.5 and
// 0.75, an anxiety of 0.3 gives 2, 0.6 gives 4 and 0.8 gives 6. At level 2 the lids open only in
// pain, and at levels 3 and 4 they stay closed.
static float openLid(const tavrineye_state* s, bool inPain, float a)
{
    const float* p = s->parameters;
    switch (levelOf(s)) {
    case 0:
        return inPain ? 7.0f : a >= p[6] || a >= p[7] ? 6.0f : 4.0f;
    case 1:
        return inPain ? 7.0f : a >= p[6] ? (a < p[7] ? 4.0f : 6.0f) : 2.0f;
    case 2:
        return inPain ? 4.0f : 0.0f;
    default:
        return 0.0f;
    }
}

static void lids(tavrineye_state* s, const float* in, float* out, const bool lidOverridden[2])
{
    for (int e = 0; e < 2; e++) {
        if (s->blinkPhase != 1.0f) {
            out[lidOut(e)] = 0.0f;
            continue;
        }
        // The random gaze can also be 0 vertically, so the running episode has to be tested as
        // well.
        bool inPain = !noEpisode(s) && out[gazeVOut(e)] == 0.0f;
        float lid = openLid(s, inPain, in[IN_ANXIETY]);
        if (in[IN_BLOCKADE] > kBlockadeCloses)
            lid = 0.0f;
        // The override comes after the blockade and so outranks it: mode 1 opens the lid to 4 even
        // under a blockade above 30. It applies only in the open phase, so such an eye still
        // blinks. Modes other than 0 and 1 keep the computed lid.
        if (lidOverridden[e]) {
            float mode = in[blinkModeIn(e)];
            if (mode == 0.0f)
                lid = 0.0f;
            else if (mode == 1.0f)
                lid = 4.0f;
        }
        out[lidOut(e)] = lid;
    }
}

// The order matters: the lids depend on the vertical gaze and the blink phase, so both are brought
// up to date first. Only reactive pupils get a width here; the others keep the one the
// notification set.
void cycleTavrinEye(tavrineye_state* s, const float* in, float* out, const bool lidOverridden[2],
                    const struct timeval* now, tavrineye_draw draw)
{
    int level = levelOf(s);
    for (int e = 0; e < 2; e++) {
        out[rednessOut(e)] = level == 0 || level == 1 ? 1.0f : 0.0f;
        if (s->reactivePupil[e])
            out[widthOut(e)] = level == 2 ? 2.0f : 1.0f;
    }
    gaze(s, out, now, draw);
    blink(s, now, draw);
    lids(s, in, out, lidOverridden);
}

// The Dorvane set's component of this kind has a notification of the same
// name; each stays local to its file, so that neither takes the other's place.
static int eyeControlInputNotification(void* plugin, int index, int sepid, float value);

// The component's static identity record, copied whole into every component of this kind.
static constexpr const se_ctrl_component_identity& myident = *findSEComponentIdentity(0x105);
static const se_component_kind kEyeKind = {&myident, VESO_TAVRIN_EYE_INPUTS, VESO_TAVRIN_EYE_OUTPUTS,
                                           eyeControlInputNotification, false};

static tavrineye_state* eyeStateOf(se_ctrl_component* c)
{
    return static_cast<tavrineye_state*>(c->state);
}

// Until the last step the state belongs to this function, so each failure releases what was made
// before it. Once attached, it is released by the component's destroy.
se_ctrl_component* createTavrinEyeControlComponent()
{
    auto* s = static_cast<tavrineye_state*>(std::calloc(1, sizeof(tavrineye_state)));
    if (s == nullptr)
        return nullptr;
    if (initVESOMutex(&s->lock) != 0) {
        std::free(s);
        return nullptr;
    }
    se_ctrl_component* c = createSEComponentRecord(initTavrinEyeControlComponent, destroyTavrinEyeControlComponent,
                                                   runTavrinEyeControlComponent);
    if (c == nullptr) {
        destroyVESOMutex(&s->lock);
        std::free(s);
        return nullptr;
    }
    c->state = s;
    return c;
}

int initTavrinEyeControlComponent(se_ctrl_component* c, veso_simulation_engine* engine)
{
    if (initSEComponentPlugin(c, engine, &kEyeKind) != 0)
        return -1;
    // Aliases are added in table order, which must match the positions the rules index by.
    for (const char* alias : TavrinEyeControlInputAliases)
        addSEControlComponentInputByAlias(c, alias);
    for (const char* alias : TavrinEyeControlOutputAliases)
        addSEControlComponentOutputByAlias(c, alias);
    return 0;
}

// Lock order: the component array's mutex (held by the caller), the
// component's, the engine patient store's (taken by the output write).
static int eyeControlInputNotification(void* plugin, int index, int, float value)
{
    auto* p = static_cast<se_ctrl_component_plugin*>(plugin);
    VESO_REQUIRE(p != nullptr && p->component != nullptr && eyeStateOf(p->component) != nullptr);
    tavrineye_state* s = eyeStateOf(p->component);
    float *in, *out;
    if (!seValueArrays(p, VESO_TAVRIN_EYE_INPUTS, VESO_TAVRIN_EYE_OUTPUTS, &in, &out))
        return -1;
    float inputs[VESO_TAVRIN_EYE_INPUTS], outputs[VESO_TAVRIN_EYE_OUTPUTS];
    struct timeval now;
    gettimeofday(&now, nullptr);
    int rc = 0;
    lockVESOMutex(&s->lock);
    takeSEValues(in, inputs, VESO_TAVRIN_EYE_INPUTS);
    // The outputs are read as well, because the rule changes only some of them and the whole set
    // is written back.
    takeSEValues(out, outputs, VESO_TAVRIN_EYE_OUTPUTS);
    if (index < 0) {
        VESO_WARN_INVALID();
        rc = -1;
    } else {
        notifyTavrinEye(s, inputs, outputs, index, value, &now);
    }
    putSEValues(out, outputs, VESO_TAVRIN_EYE_OUTPUTS);
    processSEControlComponentPluginOutputs(p);
    unlockVESOMutex(&s->lock);
    return rc;
}

// Lock order: the component's mutex, then the engine patient store's.
void* runTavrinEyeControlComponent(void* component)
{
    auto* c = static_cast<se_ctrl_component*>(component);
    if (c == nullptr || eyeStateOf(c) == nullptr)
        return nullptr;
    tavrineye_state* s = eyeStateOf(c);
    se_ctrl_component_plugin* p = &c->plugin;
    float *in, *out;
    if (!seValueArrays(p, VESO_TAVRIN_EYE_INPUTS, VESO_TAVRIN_EYE_OUTPUTS, &in, &out) ||
        seCtrlComponentRunningOf(c).load(std::memory_order_relaxed) != 1)
        return nullptr;
    float inputs[VESO_TAVRIN_EYE_INPUTS], outputs[VESO_TAVRIN_EYE_OUTPUTS];
    struct timeval now;
    gettimeofday(&now, nullptr);
    lockVESOMutex(&s->lock);
    // The start-up reset needs the inputs because a blink speed may already force a row.
    takeSEValues(in, inputs, VESO_TAVRIN_EYE_INPUTS);
    startTavrinEye(s, inputs, &now, nextFloat);
    unlockVESOMutex(&s->lock);
    while (seCtrlComponentRunningOf(c).load(std::memory_order_relaxed) == 1) {
        lockVESOMutex(&s->lock);
        takeSEValues(in, inputs, VESO_TAVRIN_EYE_INPUTS);
        // The outputs are read afresh in each cycle, since the notification may have set a pupil
        // width, the level or the brightness meanwhile; writing back an older copy would undo
        // that.
        takeSEValues(out, outputs, VESO_TAVRIN_EYE_OUTPUTS);
        bool overridden[2] = {isSEControlComponentPluginInputOverriden(p, blinkModeIn(0)) != 0,
                              isSEControlComponentPluginInputOverriden(p, blinkModeIn(1)) != 0};
        gettimeofday(&now, nullptr);
        cycleTavrinEye(s, inputs, outputs, overridden, &now, nextFloat);
        putSEValues(out, outputs, VESO_TAVRIN_EYE_OUTPUTS);
        processSEControlComponentPluginOutputs(p);
        unlockVESOMutex(&s->lock);
        // The sleep comes on top of the cycle's own work, so cycles are a little over 100 ms
        // apart. Phases and intervals are measured against the clock, not by counting cycles.
        vesoUSleep(VESO_TAVRIN_EYE_CYCLE_US);
    }
    return nullptr;
}

// The thread and the notification must both be finished by now, since they use the lock and the
// state released here. A component without a state is accepted.
int destroyTavrinEyeControlComponent(se_ctrl_component* c)
{
    VESO_REQUIRE(c != nullptr);
    if (tavrineye_state* s = eyeStateOf(c)) {
        destroyVESOMutex(&s->lock);
        std::free(s);
        c->state = nullptr;
    }
    return destroySEComponentPlugin(c, false);
}
