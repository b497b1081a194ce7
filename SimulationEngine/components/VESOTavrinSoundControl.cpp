// The Tavrin sound component's tables and rules: the five unit steps, the
// state kept across changes (treatment stage, airway obstruction and "PM",
// needle decompression, pulse check), the arbitration of the one active
// channel and the medics latch.
#include "VESOTavrinSoundControl.h"

#include "CSLog.h"
#include "VESOSaturate.h"
#include "VESOTavrinValues.h"
#include "VESOThread.h"
#include "VESOTime.h"

#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <initializer_list>

// Turns patient values into sound ids and volumes and chooses what the single active channel
// plays. Each unit owns an id and volume pair after the fixed inputs and outputs; the unit rules
// fill its output pair, and the arbitration copies one pair onto the channel. Both the input
// notification and the component's thread follow the same path under the state's lock: copy the
// plugin's values, apply a rule, arbitrate, then put the outputs back. The fixed aliases have to
// be added before any unit's, because unit positions are counted from the end of the fixed ones.
const char* const TavrinSoundControlInputAliases[VESO_TAVRIN_SOUND_INPUTS] = {
    "FESBL",
    "FESBR",
    "FN",
    "BLOCKADE",
    "SBP",
    "MEDICS",
    "LOCONSC",
    "PAINTYPE",
    "PAINLOC",
    "PAINLEVEL",
    "TREATSTAGE",
    "PNEUMOLEVEL",
    "UAOBSTLEVEL",
    "INTUBATION",
    "PM",
    "NEEDLESTATEL",
    "NEEDLESTATER",
    "PULDETECT",
    "HW_SNDREADY",
};

const char* const TavrinSoundControlOutputAliases[VESO_TAVRIN_SOUND_OUTPUTS] = {
    "HW_SNDID_ACTIVE",
    "HW_SNDVOL_ACTIVE",
    "HW_SNDEN_ACTIVE",
    "MEDICS",
};

// These positions index the value arrays, so their order must match the two alias tables, which
// are added in table order. IN_SNDREADY (18) must stay last: stepTavrinSound takes every position
// above it for a unit's input.
enum { IN_FESBL, IN_FESBR, IN_FN, IN_BLOCKADE, IN_SBP, IN_MEDICS, IN_LOCONSC, IN_PAINTYPE, IN_PAINLOC,
       IN_PAINLEVEL, IN_TREATSTAGE, IN_PNEUMOLEVEL, IN_UAOBSTLEVEL, IN_INTUBATION, IN_PM, IN_NEEDLESTATEL,
       IN_NEEDLESTATER, IN_PULDETECT, IN_SNDREADY };
enum { OUT_SNDID, OUT_SNDVOL, OUT_SNDEN, OUT_MEDICS };

static const float kSmall = 0.001f;
static const float kObstructionFloor = 0.2f;
// Compared with the stored obstruction, which already has the 0.2 floor taken off, so the voice
// stops at a "UAOBSTLEVEL" of about 1.0.
static const float kObstructionSilences = 0.8f;
static const float kBlockadeSilences = 100.0f;
static const int32_t kScreamLow = 0x10000001, kScreamHigh = 0x10000002, kScreamTreated = 0x10000003;
static const int32_t kScripted = 0x20000000;
static const float kScreamIntervalBase = 5000.0f, kScreamIntervalSpread = 10000.0f; // ms

float tavrinSoundSlot(int32_t id)
{
    return std::bit_cast<float>(id);
}

int32_t tavrinSoundId(float slot)
{
    return std::bit_cast<int32_t>(slot);
}

static bool isNoSound(float slot)
{
    // Goes through the integer because the -1 pattern is a NaN as a float and would compare
    // unequal even to itself. The arbitration applies the same test to volume slots.
    return tavrinSoundId(slot) == VESO_TAVRIN_NO_SOUND;
}

int initTavrinSoundUnits(tavrinsound_state* s)
{
    return initVESOArray(&s->units, 16, 8, sizeof(tavrinsound_unit));
}

void deleteTavrinSoundUnits(tavrinsound_state* s)
{
    deleteVESOArray(&s->units);
}

int addTavrinSoundUnit(tavrinsound_state* s, const char* name)
{
    // An array that was not set up has a null add pointer in the zeroed state, and is refused
    // here.
    if (s->units.add == nullptr || name == nullptr)
        return -1;
    tavrinsound_unit unit = {};
    // The index is the size before the append, so positions follow the order of adding. The third
    // unit gets index 2, inputs 23 and 24 and outputs 8 and 9.
    unit.index = s->units.getSize(&s->units);
    // The zeroed record and the length one short of the field keep the name terminated; a name
    // over 31 characters is cut.
    std::strncpy(unit.name, name, sizeof(unit.name) - 1);
    unit.firstInput = VESO_TAVRIN_SOUND_INPUTS + 2 * unit.index;
    unit.firstOutput = VESO_TAVRIN_SOUND_OUTPUTS + 2 * unit.index;
    return s->units.add(&s->units, -1, &unit) == 0 ? unit.index : -1;
}

tavrinsound_unit* findTavrinSoundUnit(tavrinsound_state* s, const char* name)
{
    if (s->units.getSize == nullptr)
        return nullptr;
    int n = s->units.getSize(&s->units);
    for (int i = 0; i < n; i++) {
        auto* unit = static_cast<tavrinsound_unit*>(s->units.get(&s->units, i));
        if (std::strcmp(unit->name, name) == 0)
            return unit;
    }
    return nullptr;
}

// Entries 0 and 1 are the unit's inputs, 2 and 3 its outputs, each id before volume, the order the
// unit's positions assume. "SPEECH" gives SNDID_SPEECH, SNDVOL_SPEECHVOICE, HW_SNDID_SPEECH and
// HW_SNDVOL_THROAT.
void tavrinSoundUnitAliases(const char* name, char (*aliases)[64])
{
    // Scripted speech and voice share one volume, the throat's.
    bool throat = std::strcmp(name, "SPEECH") == 0 || std::strcmp(name, "VOICE") == 0;
    std::snprintf(aliases[0], 64, "SNDID_%s", name);
    std::snprintf(aliases[1], 64, "SNDVOL_%s", throat ? "SPEECHVOICE" : name);
    std::snprintf(aliases[2], 64, "HW_SNDID_%s", name);
    std::snprintf(aliases[3], 64, "HW_SNDVOL_%s", throat ? "THROAT" : name);
}

// Only the id is computed by the rules; the volume is passed through from the unit's second input.
static void setUnit(const tavrinsound_unit* u, const float* in, float* out, int32_t id)
{
    out[u->firstOutput] = tavrinSoundSlot(id);
    out[u->firstOutput + 1] = in[u->firstInput + 1];
}

static bool silenced(const float* in)
{
    return in[IN_SNDREADY] != 1.0f || in[IN_INTUBATION] != 0.0f || in[IN_BLOCKADE] == kBlockadeSilences;
}

static bool airwayAllowsVoice(const tavrinsound_state* s, const float* in)
{
    // Obstruction and pmState come from the last updateState, while "PM" and intubation are read
    // from the current inputs. A partly obstructed airway lets the voice through only when pmState
    // is not 0.
    return in[IN_PM] <= kSmall && in[IN_INTUBATION] == 0.0f && s->obstruction < kObstructionSilences &&
           (s->obstruction <= kSmall || s->pmState != 0);
}

int processBreathingSoundUnit(tavrinsound_state* s, const float* in, float* out)
{
    tavrinsound_unit* u = findTavrinSoundUnit(s, "BREATH");
    if (u == nullptr)
        return -1;
    // The sum of both sides decides the sound: above 0.0001 gives id 1, below -0.0001 gives id 3,
    // and the band between is silence. Sides that cancel out, such as 0.3 and -0.3, are therefore
    // silent.
    float breath = in[IN_FESBL] + in[IN_FESBR];
    int32_t id = VESO_TAVRIN_NO_SOUND;
    bool byBreath = true;
    // Does not use silenced(), because intubation stops the voice units but not the breathing
    // sound.
    if (in[IN_SNDREADY] != 1.0f || in[IN_BLOCKADE] == kBlockadeSilences) {
        byBreath = false;
    } else if (s->obstruction > kSmall) {
        // With partial obstruction, active "PM" or a blocked airway leaves no sound. Otherwise
        // pmState 0 gives id 2 whatever the breath's direction: "UAOBSTLEVEL" 0.5 is stored as 0.3
        // and, with "PM" at 0, ends here.
        if (in[IN_PM] > kSmall || s->obstruction >= kObstructionSilences) {
            byBreath = false;
        } else if (s->pmState == 0) {
            id = 2;
            byBreath = false;
        }
    }
    if (byBreath)
        id = breath > 0.0001f ? 1 : breath < -0.0001f ? 3 : VESO_TAVRIN_NO_SOUND;
    setUnit(u, in, out, id);
    return 0;
}

int processScreamingSoundUnit(tavrinsound_state* s, const float* in, float* out)
{
    tavrinsound_unit* u = findTavrinSoundUnit(s, "SCREAM");
    if (u == nullptr)
        return -1;
    int32_t id;
    float location = in[IN_PAINLOC];
    // The order of the cases matters: silence wins over everything, and treatment stage 1 is
    // tested before the pain level, so a scream id is set in that stage even at pain level 0. The
    // random choice is left for the other stages with pain.
    if (silenced(in))
        id = VESO_TAVRIN_NO_SOUND;
    else if (s->stage == 1)
        id = location == 0.0f || location == 1.0f || location == 2.0f || location == 3.0f ? kScreamTreated
                                                                                          : kScreamLow;
    else if (in[IN_PAINLEVEL] <= 0.0f)
        id = VESO_TAVRIN_NO_SOUND;
    else
        id = inprob(50.0f) ? kScreamHigh : kScreamLow;
    if (id != VESO_TAVRIN_NO_SOUND)
        std::printf("\t\tGet Scream ID %x\n", (unsigned)id);
    setUnit(u, in, out, id);
    return 0;
}

// An 8-bit field from the integer part of a value.
static uint32_t byteOf(float value)
{
    return (uint32_t)vesoSaturate<int32_t>(value) & 0xffu;
}

// The pressure, respiratory and "MEDICS" fields that every trauma id carries.
static uint32_t traumaVitals(const float* in)
{
    float sbp = in[IN_SBP], fn = in[IN_FN];
    uint32_t pressure = sbp >= 100.0f ? 0u : sbp >= 80.0f ? 0x01000000u : 0x02000000u;
    uint32_t respiration = fn <= 20.0f ? 0u : fn <= 35.0f ? 0x00100000u : 0x00200000u;
    return pressure | respiration | byteOf(in[IN_MEDICS]) << 12;
}

// Packs the fields by OR: location from bit 8, "MEDICS" from bit 12, stage from bit 16. They stay
// apart only while location and "MEDICS" are below 16. Pain type 1, pressure 90, "FN" 25, "MEDICS"
// 1, stage 1 and location 2 give 0x81111200.
static int32_t painSpeechId(const tavrinsound_state* s, const float* in)
{
    uint32_t kind = in[IN_PAINTYPE] == 1.0f ? 0x80000000u : 0x90000000u;
    return (int32_t)(kind | traumaVitals(in) | ((uint32_t)s->stage & 0xffu) << 16 | byteOf(in[IN_PAINLOC]) << 8);
}

// Has the layout of painSpeechId, with the needle state in the stage's place and a fixed 4 in the
// location's. Pressure 120, "FN" 12, "MEDICS" 0 and needle state 1 give 0xA0010400.
static int32_t pneumothoraxSpeechId(const tavrinsound_state* s, const float* in)
{
    return (int32_t)(0xA0000000u | traumaVitals(in) | ((uint32_t)s->needleState & 0xffu) << 16 | 0x400u);
}

int processTraumaSpeechSoundUnit(tavrinsound_state* s, const float* in, float* out)
{
    tavrinsound_unit* u = findTavrinSoundUnit(s, "TRAUMA");
    if (u == nullptr)
        return -1;
    float pl = in[IN_PAINLEVEL], pn = in[IN_PNEUMOLEVEL];
    int32_t id = VESO_TAVRIN_NO_SOUND;
    // With only one of pain and pneumothorax present, that one speaks. With both, the choice is
    // random while "MEDICS" is 0; otherwise pain speaks in stage 1, or when no decompression is in
    // place and the pneumothorax is below 0.6. At stage 0, needle state 0 and level 0.7 the
    // pneumothorax speaks.
    if (pl > 0.0f || pn > 0.0f) {
        bool pain;
        if (pn <= 0.0f)
            pain = true;
        else if (pl <= 0.0f)
            pain = false;
        else if (in[IN_MEDICS] == 0.0f)
            pain = inprob(50.0f) != 0;
        else
            pain = s->stage == 1 || (s->needleState != 1 && pn < 0.6f);
        id = pain ? painSpeechId(s, in) : pneumothoraxSpeechId(s, in);
    }
    if (silenced(in))
        id = VESO_TAVRIN_NO_SOUND;
    setUnit(u, in, out, id);
    return 0;
}

static void processScriptedSoundUnit(const tavrinsound_unit* u, const float* in, float* out)
{
    int32_t id = VESO_TAVRIN_NO_SOUND;
    if (!silenced(in)) {
        // The script input is a plain number, not a bit pattern like the output ids: 5 becomes
        // 0x20000005. Zero or less means no script.
        float script = in[u->firstInput];
        if (script > 0.0f)
            id = kScripted | vesoSaturate<int32_t>(script);
        std::printf("\t\tGet Script ID %x\n", (unsigned)id);
    }
    setUnit(u, in, out, id);
}

int resetTavrinSoundUnitSoundIDs(tavrinsound_state* s, float* out)
{
    // Only the ids are cleared. Volumes stay, as do the ids of units with other names, such as
    // "VOICE".
    for (const char* name : {"SCREAM", "TRAUMA", "SPEECH", "BREATH"}) {
        if (tavrinsound_unit* u = findTavrinSoundUnit(s, name))
            out[u->firstOutput] = tavrinSoundSlot(VESO_TAVRIN_NO_SOUND);
    }
    return 0;
}

static void putOnChannel(float* out, const tavrinsound_unit* u)
{
    out[OUT_SNDID] = out[u->firstOutput];
    out[OUT_SNDVOL] = out[u->firstOutput + 1];
    out[OUT_SNDEN] = 1.0f;
}

// The channel takes the unit when it has a sound and a usable volume and the
// airway lets the voice through; else breathing stays on it.
static void trySpeech(tavrinsound_state* s, const float* in, float* out)
{
    // Rejects only a volume slot holding the no-sound pattern; a volume of 0 still puts the speech
    // on the channel.
    tavrinsound_unit* speech = findTavrinSoundUnit(s, "SPEECH");
    if (speech != nullptr && !isNoSound(out[speech->firstOutput]) && !isNoSound(out[speech->firstOutput + 1]) &&
        airwayAllowsVoice(s, in))
        putOnChannel(out, speech);
}

static void tryCandidate(tavrinsound_state* s, const float* in, float* out)
{
    tavrinsound_unit* scream = findTavrinSoundUnit(s, "SCREAM");
    tavrinsound_unit* trauma = findTavrinSoundUnit(s, "TRAUMA");
    tavrinsound_unit* candidate;
    if (scream == nullptr || trauma == nullptr)
        candidate = scream != nullptr ? scream : trauma;
    else if (isNoSound(out[scream->firstOutput]))
        candidate = trauma;
    else if (isNoSound(out[trauma->firstOutput]))
        candidate = scream;
    else
        candidate = inprob(50.0f) ? scream : trauma;
    // No candidate, no id or volume 0 hands the turn to scripted speech. A candidate with an id
    // that fails the volume pattern or the airway test does not: breathing then stays on the
    // channel.
    if (candidate == nullptr || isNoSound(out[candidate->firstOutput]) || out[candidate->firstOutput + 1] == 0.0f)
        trySpeech(s, in, out);
    else if (!isNoSound(out[candidate->firstOutput + 1]) && airwayAllowsVoice(s, in))
        putOnChannel(out, candidate);
}

static void latchMedics(tavrinsound_state* s, const float* in, float* out)
{
    // The first pass with any activity raises "MEDICS" to 1 and sets the latch. Later passes hand
    // the input through, so a change of the input still shows. When all activity has ended the
    // latch clears, and the next activity raises it again.
    bool activity = s->stage != 0 || s->needleState == 1 || s->pmState == 1 || s->pulseCheck == 1;
    if (!activity) {
        s->medicsLatch = 0.0f;
        out[OUT_MEDICS] = in[IN_MEDICS];
    } else if (s->medicsLatch == 1.0f) {
        out[OUT_MEDICS] = in[IN_MEDICS];
    } else {
        s->medicsLatch = 1.0f;
        out[OUT_MEDICS] = 1.0f;
    }
}

int pickTavrinSoundControlOutput(tavrinsound_state* s, const float* in, float* out)
{
    // Checked before anything is written, since breathing is the channel's fallback and the
    // outputs must stay untouched on -1.
    tavrinsound_unit* breath = findTavrinSoundUnit(s, "BREATH");
    if (breath == nullptr)
        return -1;
    tavrinsound_unit* speech = findTavrinSoundUnit(s, "SPEECH");
    if (speech != nullptr) {
        // Trauma speech and screams play at the scripted speech volume. This must come before the
        // candidate is tried, because tryCandidate judges that volume.
        for (const char* name : {"TRAUMA", "SCREAM"}) {
            if (tavrinsound_unit* u = findTavrinSoundUnit(s, name))
                out[u->firstOutput + 1] = out[speech->firstOutput + 1];
        }
    }
    // Breathing goes on first and is replaced only if a later branch finds a voice that may play.
    putOnChannel(out, breath);
    int level = vesoSaturate<int>(in[IN_LOCONSC]);
    bool speechVolume = true;
    if (level == 4) {
        // This is the float -1.0, not the no-sound bit pattern the units use.
        out[OUT_SNDID] = -1.0f;
        out[OUT_SNDEN] = 0.0f;
    } else if (level == 3) {
        trySpeech(s, in, out);
    } else if (level >= 0 && level <= 2) {
        tryCandidate(s, in, out);
    } else {
        // Outside levels 0 to 4 breathing keeps the channel at its own volume. Within them the
        // speech volume replaces it below, even when breathing is the sound that plays.
        speechVolume = false;
    }
    if (speechVolume && speech != nullptr)
        out[OUT_SNDVOL] = out[speech->firstOutput + 1];
    latchMedics(s, in, out);
    return 0;
}

static int32_t stageOf(float v)
{
    return v > 0.8f ? 2 : v > 0.2f ? 1 : 0;
}

// Returns true when the relief speech was put on the channel.
static bool updateState(tavrinsound_state* s, const float* in, float* out, bool pulseDetectReport)
{
    // Everything is derived again from the current inputs, whichever position changed, so a
    // notification for any of them brings the whole state up to date.
    s->stage = stageOf(in[IN_TREATSTAGE]);
    float u = in[IN_UAOBSTLEVEL], m = in[IN_PM];
    // pmState is 1 while "PM" is active and becomes 2 when it ends with the airway clear. It keeps
    // the 2 until "PM" returns or the airway obstructs again, which sets it to 0. A level less
    // than 0.001 above the floor still counts as clear.
    if (u <= kObstructionFloor) {
        s->obstruction = 0.0f;
        if (m > kSmall)
            s->pmState = 1;
        else if (s->pmState == 1)
            s->pmState = 2;
    } else {
        s->obstruction = u - kObstructionFloor;
        if (m > kSmall)
            s->pmState = 1;
        else if (s->obstruction < kSmall)
            s->pmState = s->pmState == 1 ? 2 : s->pmState;
        else
            s->pmState = 0;
    }
    bool relief = false;
    // A needle on either side wins over the pneumothorax level. Only when both are gone and the
    // level is below 0.001 does state 1 turn into relief.
    if (in[IN_NEEDLESTATEL] == 1.0f || in[IN_NEEDLESTATER] == 1.0f) {
        s->needleState = 1;
    } else if (in[IN_PNEUMOLEVEL] >= kSmall) {
        s->needleState = 0;
    } else if (s->needleState == 1) {
        // The pneumothorax has just been relieved: say so at once.
        if (tavrinsound_unit* trauma = findTavrinSoundUnit(s, "TRAUMA")) {
            // The id is built while needleState is still 1, so it carries a 1 in that field.
            // Moving to 2 afterwards makes the announcement happen once for each decompression.
            out[trauma->firstOutput] = tavrinSoundSlot(pneumothoraxSpeechId(s, in));
            out[OUT_SNDID] = out[trauma->firstOutput];
            out[OUT_SNDVOL] = out[trauma->firstOutput + 1];
            out[OUT_SNDEN] = 1.0f;
            relief = true;
        }
        s->needleState = 2;
    }
    s->pulseCheck = pulseDetectReport && in[IN_PULDETECT] != 0.0f ? 1 : 0;
    return relief;
}

int stepTavrinSound(tavrinsound_state* s, const float* in, float* out, int position, float value,
                    bool pulseDetectReport, bool* writeNow)
{
    int rc = 0;
    *writeNow = false;
    // The breathing positions are tested first because they also lie below IN_SNDREADY and would
    // otherwise go to updateState.
    if (position == IN_FESBL || position == IN_FESBR) {
        rc = processBreathingSoundUnit(s, in, out);
    } else if (position < IN_SNDREADY) {
        *writeNow = updateState(s, in, out, pulseDetectReport);
    } else if (position == IN_SNDREADY) {
        if (value == 0.0f)
            resetTavrinSoundUnitSoundIDs(s, out);
    } else {
        // Both inputs of a unit lead to it: positions 23 and 24 give index 2. A change of volume
        // alone therefore also computes the id again, including any random choice.
        auto* u = static_cast<tavrinsound_unit*>(s->units.get(&s->units, (position - VESO_TAVRIN_SOUND_INPUTS) / 2));
        if (u == nullptr)
            rc = -1;
        else if (std::strcmp(u->name, "SCREAM") == 0)
            rc = processScreamingSoundUnit(s, in, out);
        else if (std::strcmp(u->name, "TRAUMA") == 0)
            rc = processTraumaSpeechSoundUnit(s, in, out);
        else if (std::strcmp(u->name, "BREATH") == 0)
            rc = processBreathingSoundUnit(s, in, out);
        else
            processScriptedSoundUnit(u, in, out);
    }
    return rc;
}

void startTavrinSound(tavrinsound_state* s, float* out, const struct timeval* now)
{
    s->screamTimer = s->traumaTimer = *now;
    s->needleState = s->stage = s->pmState = 0;
    // Zero intervals make the first cycle choose a scream and a trauma speech at once.
    s->screamInterval = s->traumaInterval = 0.0f;
    s->medicsLatch = 0.0f;
    out[OUT_SNDID] = -1.0f;
    out[OUT_SNDVOL] = 0.0f;
    out[OUT_SNDEN] = 1.0f;
    resetTavrinSoundUnitSoundIDs(s, out);
}

int cycleTavrinSound(tavrinsound_state* s, const float* in, float* out, const struct timeval* now,
                     tavrinsound_draw draw)
{
    if (tavrinIntervalPassed(&s->screamTimer, now, s->screamInterval)) {
        // A draw of 0 gives 5 seconds, 0.5 gives 10 and 1 gives 15. The timer restarts even when
        // the rule chose silence, so the next try waits the full interval.
        s->screamInterval = kScreamIntervalBase + kScreamIntervalSpread * draw();
        processScreamingSoundUnit(s, in, out);
        s->screamTimer = *now;
    }
    if (tavrinIntervalPassed(&s->traumaTimer, now, s->traumaInterval)) {
        s->traumaInterval = kScreamIntervalBase + kScreamIntervalSpread * draw();
        processTraumaSpeechSoundUnit(s, in, out);
        s->traumaTimer = *now;
    }
    return pickTavrinSoundControlOutput(s, in, out);
}

// ---- the component ----

static std::atomic<bool> sPulseDetectReport{true};

void setTavrinSoundPulseDetectReport(bool on)
{
    // Relaxed order is enough, as the flag guards no other data. It takes effect at the next
    // notification that updates the state.
    sPulseDetectReport.store(on, std::memory_order_relaxed);
}

// The component's static identity record, copied whole into every component of this kind.
static constexpr const se_ctrl_component_identity& myident = *findSEComponentIdentity(0x109);
static const se_component_kind kSoundKind = {&myident, 2, 2, tavrinSoundControlInputNotification, false};

static tavrinsound_state* soundStateOf(se_ctrl_component* c)
{
    return static_cast<tavrinsound_state*>(c->state);
}

// Expects an initialised lock, which is why creation frees the memory directly when the lock's
// set-up fails.
static void freeSoundState(tavrinsound_state* s)
{
    deleteTavrinSoundUnits(s);
    destroyVESOMutex(&s->lock);
    std::free(s);
}

se_ctrl_component* createTavrinSoundControlComponent()
{
    // The zeroed memory is the state's valid start: no activity, a clear airway and null array
    // pointers that the unit functions test for.
    auto* s = static_cast<tavrinsound_state*>(std::calloc(1, sizeof(tavrinsound_state)));
    if (s == nullptr)
        return nullptr;
    if (initVESOMutex(&s->lock) != 0) {
        std::free(s);
        return nullptr;
    }
    se_ctrl_component* c = nullptr;
    if (initTavrinSoundUnits(s) == 0)
        c = createSEComponentRecord(initTavrinSoundControlComponent, destroyTavrinSoundControlComponent,
                                    runTavrinSoundControlComponent);
    if (c == nullptr) {
        freeSoundState(s);
        return nullptr;
    }
    // The record owns the state from here; on every earlier failure this function frees it itself.
    c->state = s;
    return c;
}

int initTavrinSoundControlComponent(se_ctrl_component* c, veso_simulation_engine* engine)
{
    if (c == nullptr || engine == nullptr)
        return -1;
    if (initSEComponentPlugin(c, engine, &kSoundKind) != 0)
        return -1;
    for (const char* alias : TavrinSoundControlInputAliases)
        addSEControlComponentInputByAlias(c, alias);
    for (const char* alias : TavrinSoundControlOutputAliases)
        addSEControlComponentOutputByAlias(c, alias);
    return 0;
}

// Call after the component's init, so that the fixed aliases already hold inputs 0 to 18 and
// outputs 0 to 3. The first unit's aliases then land on inputs 19 and 20 and outputs 4 and 5, as
// its record says. The unit array is changed without the lock, so units belong before the thread
// starts.
int addTavrinSoundControlUnit(se_ctrl_component* c, const char* name)
{
    if (c == nullptr || soundStateOf(c) == nullptr || name == nullptr)
        return -1;
    if (addTavrinSoundUnit(soundStateOf(c), name) < 0)
        return -1;
    char aliases[4][64];
    tavrinSoundUnitAliases(name, aliases);
    int rc = 0;
    // A failed alias does not stop the others, and the unit stays in the array; the caller learns
    // of it only from the -1.
    for (int i = 0; i < 2; i++)
        rc |= addSEControlComponentInputByAlias(c, aliases[i]) < 0 ? -1 : 0;
    for (int i = 2; i < 4; i++)
        rc |= addSEControlComponentOutputByAlias(c, aliases[i]) < 0 ? -1 : 0;
    return rc;
}

// The plugin's value arrays as local copies, bounded by the most inputs a
// plugin takes.
struct sound_values {
    float in[VESO_CTRLCOMP_MAX_INPUTS];
    float out[VESO_CTRLCOMP_MAX_INPUTS];
    int inputs;
    int outputs;
};

static bool takeSoundValues(se_ctrl_component_plugin* p, sound_values* v)
{
    float *in, *out;
    if (!seValueArrays(p, VESO_TAVRIN_SOUND_INPUTS, VESO_TAVRIN_SOUND_OUTPUTS, &in, &out))
        return false;
    // The real counts include the units' slots, which the minimum above does not cover. They must
    // fit the fixed arrays, and elements past them are left unset.
    v->inputs = p->inputSEPIDs.getSize(&p->inputSEPIDs);
    v->outputs = p->outputSEPIDs.getSize(&p->outputSEPIDs);
    if (v->inputs > VESO_CTRLCOMP_MAX_INPUTS || v->outputs > VESO_CTRLCOMP_MAX_INPUTS)
        return false;
    takeSEValues(in, v->in, v->inputs);
    takeSEValues(out, v->out, v->outputs);
    return true;
}

// Stores every output in the plugin's array, but passes them on only when write is true.
static int putSoundValues(se_ctrl_component_plugin* p, const sound_values* v, bool write)
{
    putSEValues(getSEControlComponentPluginOutputs(p), v->out, v->outputs);
    return write ? processSEControlComponentPluginOutputs(p) : 0;
}

// Lock order: the component array's mutex (held by the caller), the
// component's, the engine patient store's (taken by the output writes).
int tavrinSoundControlInputNotification(void* plugin, int index, int, float value)
{
    auto* p = static_cast<se_ctrl_component_plugin*>(plugin);
    if (p == nullptr || p->component == nullptr || soundStateOf(p->component) == nullptr)
        return -1;
    tavrinsound_state* s = soundStateOf(p->component);
    sound_values v;
    // The lock covers the whole sequence from copy to put back. Otherwise the thread could store
    // its outputs in between and this call would overwrite them with older ones.
    lockVESOMutex(&s->lock);
    int rc = -1;
    if (takeSoundValues(p, &v)) {
        bool writeNow = false;
        rc = stepTavrinSound(s, v.in, v.out, index, value, sPulseDetectReport.load(std::memory_order_relaxed),
                             &writeNow);
        // Has to go out before the arbitration, which puts breathing or another voice over the
        // same channel slots.
        if (writeNow)
            putSoundValues(p, &v, true);
        // Runs even when the step failed. A failed arbitration stores the values without passing
        // them on, and either failure makes the result -1.
        int picked = pickTavrinSoundControlOutput(s, v.in, v.out);
        putSoundValues(p, &v, picked == 0);
        rc |= picked;
    }
    unlockVESOMutex(&s->lock);
    return rc;
}

// Lock order: the component's mutex, then the engine patient store's.
void* runTavrinSoundControlComponent(void* component)
{
    auto* c = static_cast<se_ctrl_component*>(component);
    if (c == nullptr || soundStateOf(c) == nullptr)
        return nullptr;
    tavrinsound_state* s = soundStateOf(c);
    se_ctrl_component_plugin* p = &c->plugin;
    sound_values v;
    struct timeval now;
    gettimeofday(&now, nullptr);
    lockVESOMutex(&s->lock);
    bool ready = takeSoundValues(p, &v);
    if (ready) {
        startTavrinSound(s, v.out, &now);
        // The start values are only stored; the first successful cycle passes the outputs on.
        putSoundValues(p, &v, false);
    }
    unlockVESOMutex(&s->lock);
    if (!ready)
        return nullptr;
    // The flag is looked at once per cycle, so a stop is noticed only after the current cycle and
    // its sleep. A cycle whose values cannot be taken is skipped and tried again.
    while (seCtrlComponentRunningOf(c).load(std::memory_order_relaxed) == 1) {
        lockVESOMutex(&s->lock);
        if (takeSoundValues(p, &v)) {
            gettimeofday(&now, nullptr);
            int picked = cycleTavrinSound(s, v.in, v.out, &now, nextFloat);
            putSoundValues(p, &v, picked == 0);
        }
        unlockVESOMutex(&s->lock);
        vesoUSleep(VESO_TAVRIN_SOUND_CYCLE_US);
    }
    return nullptr;
}

int destroyTavrinSoundControlComponent(se_ctrl_component* c)
{
    if (c == nullptr)
        return -1;
    if (tavrinsound_state* s = soundStateOf(c)) {
        freeSoundState(s);
        // Cleared so that a repeated call does not free the state twice.
        c->state = nullptr;
    }
    return destroySEComponentPlugin(c, false);
}
