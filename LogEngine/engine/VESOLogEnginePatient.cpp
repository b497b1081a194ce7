// The log-engine patient record: its life cycle, the setters that cut the
// streamed CTG and neck-traction samples into per-second records, the data
// infos and the patient array of stable records.
//
// A second's record is queued when the first sample of another second
// arrives; a vital-sign record when its clock changes or the CTG clock
// passes it. A negative clock (not a real count) ends the current second:
// its record is queued and no slot is written until the clock is
// non-negative again, so no sample lands outside its slots.
#include "VESOLogEnginePatient.h"

#include "CSLog.h"
#include "VESOSaturate.h"
#include "VESOThread.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace com_zir::logengine {

namespace {

// Turns single streamed values into records that wait in three pending lists, one each for CTG
// seconds, vital signs and neck-traction seconds. Clock setters decide which second and slot is
// current and queue what is finished; value setters only change the open record. The record must
// be initialised before any setter runs, as queuing needs the lists and mutexes made there. The
// patient array separately allocates, finds and frees the records by patient reference, without
// initialising or destroying their contents.
int compareInt(int32_t a, int32_t b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

int32_t firstWord(const void* p)
{
    // Copied bytewise, so the pointer's type and alignment do not matter. Elements sorted through
    // this must begin with their 32-bit key.
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void append(varray* list, pthread_mutex_t* mutex, const void* record)
{
    // The callers build their snapshot before this call, so the mutex is held just for the
    // insertion.
    lockVESOMutex(mutex);
    addToVArray(list, -1, record);
    unlockVESOMutex(mutex);
}

template <int N> void fillSamples(uint8_t (&bytes)[N], uint8_t value)
{
    for (uint8_t& b : bytes)
        leStore(b, value);
}

void queueCTGSecond(veso_logengine_patient* rec)
{
    // A snapshot of the open second. The caller must not have changed the second or cleared the
    // slots yet.
    lepatient_ctg_second snap = {};
    snap.second = leLoad(rec->ctg.second);
    for (int i = 0; i < VESO_LEPATIENT_CTG_SLOTS; i++) {
        snap.fhr[i] = leLoad(rec->ctg.fhr[i]);
        snap.mhr[i] = leLoad(rec->ctg.mhr[i]);
    }
    // One value per second, not one per slot: the latest UA before the second ends. It is not
    // cleared afterwards and so carries over into the next second.
    snap.ua = leLoad(rec->ctg.ua);
    append(&rec->pendingCTG, &rec->ctgMutex, &snap);
}

void queueVitals(veso_logengine_patient* rec)
{
    const lepatient_ctg_vitals& v = rec->vitals;
    // Filled by position, so this order has to follow the order of the fields in the struct.
    lepatient_ctg_vitals snap = {leLoad(v.clock), leLoad(v.systolic), leLoad(v.diastolic), leLoad(v.mean),
                                 leLoad(v.spo2),  leLoad(v.pulse),    leLoad(v.probe)};
    append(&rec->pendingVitals, &rec->vitalsMutex, &snap);
}

void queueNeckSecond(veso_logengine_patient* rec)
{
    lepatient_neck_second snap = {};
    snap.second = leLoad(rec->neck.second);
    for (int i = 0; i < VESO_LEPATIENT_NECK_SLOTS; i++)
        snap.force[i] = leLoad(rec->neck.force[i]);
    append(&rec->pendingNeck, &rec->neckMutex, &snap);
}

void resetState(veso_logengine_patient* rec)
{
    rec->serviceHandle = -1;
    rec->timeLEPID = rec->timeSubID = -1;
    rec->systemTimeLEPID = rec->systemTimeSubID = -1;
    rec->patientTime = 0.0f;
    rec->patientSystemTime = 0.0f;
    rec->lastSampleTime = -1.0f;
    rec->ctg.second = -1;
    // A plain memset will do because each slot is a single byte.
    std::memset(rec->ctg.fhr, VESO_LEPATIENT_NO_SAMPLE, sizeof rec->ctg.fhr);
    std::memset(rec->ctg.mhr, VESO_LEPATIENT_NO_SAMPLE, sizeof rec->ctg.mhr);
    rec->ctg.ua = VESO_LEPATIENT_NO_SAMPLE;
    // The clock starts at 0 and not at -1, so it counts as a waiting record: the first CTG clock
    // above 0 queues it, with -1 for each value not yet received.
    rec->vitals = {0, -1, -1, -1, -1, -1, -1};
    rec->neck.second = -1;
    std::memset(rec->neck.force, VESO_LEPATIENT_NO_SAMPLE, sizeof rec->neck.force);
    rec->neckClock = -1;
    rec->lastForce = VESO_LEPATIENT_NO_SAMPLE;
    rec->ctgClock = -1;
    rec->lastFHR = rec->lastMHR = VESO_LEPATIENT_NO_SAMPLE;
    for (int32_t& id : rec->streamSubID)
        id = -1;
}

// The data-info id field of the two patient clocks, null for other names.
int32_t* clockLEPID(veso_logengine_patient* rec, const char* name)
{
    if (std::strcmp(name, "PATIENT_TIME") == 0)
        return &rec->timeLEPID;
    if (std::strcmp(name, "PATIENT_SYSTEMTIME") == 0)
        return &rec->systemTimeLEPID;
    return nullptr;
}

int streamSubID(veso_logengine_patient* rec, lepatient_stream s)
{
    return rec == nullptr ? -1 : leLoad(rec->streamSubID[s]);
}

void setVital(veso_logengine_patient* rec, int32_t lepatient_ctg_vitals::*field, float value)
{
    // The member pointer chooses the field, so the six vital-sign setters share one null check and
    // one rounding. Nothing is queued here; the value waits for a clock to do that.
    if (rec != nullptr)
        leStore(rec->vitals.*field, lePatientRounded(value));
}

} // namespace

uint8_t lePatientSampleByte(float value)
{
    // Rounds halves away from zero and keeps the low byte: 71.5 gives 72, while 300 gives 300 -
    // 256 = 44.
    return (uint8_t)(vesoSaturate<uint32_t>(std::round(value)) & 0xFFu);
}

int32_t lePatientRounded(float value)
{
    // Matters for clocks near zero: -0.4 becomes 0 and counts as a real clock, -0.5 becomes -1 and
    // does not.
    return vesoSaturate<int32_t>(std::round(value));
}

int sortLEPatientDataIDInfo(const void* key, const void* element)
{
    // The length limit lets a name fill its whole field without a terminator. Stored elements must
    // begin with the name key.
    return std::strncmp(((const lepatient_datainfo_key*)key)->name, ((const lepatient_datainfo_key*)element)->name,
                        VESO_VARIABLE_NAME_SIZE);
}

int sortLEPatientDataBlockKey(const void* key, const void* element)
{
    return compareInt(firstWord(key), firstWord(element));
}

int sortLogEnginePatient(const void* key, const void* element)
{
    return compareInt(firstWord(key), firstWord(element));
}

int initVESOLogEnginePatient(veso_logengine_patient* rec, lepatient_initarg* arg)
{
    VESO_REQUIRE(rec != nullptr && arg != nullptr);
    // Wipes the record without releasing anything, so a record already in use must be destroyed
    // before it is initialised again.
    std::memset(rec, 0, sizeof *rec);
    rec->patientReference = arg->patientReference;
    rec->sampleInterval = arg->sampleInterval;
    rec->manager = arg->manager;
    resetState(rec);

    int capacity = arg->dataInfoCapacity < VESO_LEPATIENT_MIN_DATAINFOS ? VESO_LEPATIENT_MIN_DATAINFOS
                                                                         : arg->dataInfoCapacity;
    if (initVESOResourceArray(&rec->dataInfos, capacity, 0, capacity, sizeof(lepatient_datainfo_key),
                              sizeof(lepatient_datainfo), sortLEPatientDataIDInfo) != 0)
        return -1;
    varray* lists[] = {&rec->pendingCTG, &rec->pendingVitals, &rec->pendingNeck};
    pthread_mutex_t* mutexes[] = {&rec->ctgMutex, &rec->vitalsMutex, &rec->neckMutex};
    const unsigned sizes[] = {sizeof(lepatient_ctg_second), sizeof(lepatient_ctg_vitals),
                              sizeof(lepatient_neck_second)};
    // A list whose mutex fails is deleted on the spot and not counted. If the second mutex fails,
    // made is 1, the second list is already gone, and the clean-up below undoes just the first
    // pair.
    int made = 0; // pending lists made together with their mutex
    for (; made < 3; made++) {
        if (initVESOArray(lists[made], 6, 2, sizes[made]) != 0)
            break;
        if (initVESORecursiveMutex(mutexes[made]) != 0) {
            deleteVArray(lists[made]);
            break;
        }
    }
    rec->dataBlock.values = nullptr;
    bool ok = made == 3 && initVESOArray(&rec->dataBlock.subscriptionMap, 128, 64, sizeof(int32_t)) == 0;
    if (ok && initVESOSortedArray(&rec->dataBlock.pairs, 128, 64, sizeof(lepatient_datablock_pair),
                                  sortLEPatientDataBlockKey) != 0) {
        // Undone here because the common clean-up below knows nothing of the data block's two
        // arrays.
        deleteVArray(&rec->dataBlock.subscriptionMap);
        ok = false;
    }
    if (ok)
        return 0;
    for (int i = 0; i < made; i++) {
        deleteVArray(lists[i]);
        destroyVESOMutex(mutexes[i]);
    }
    destroyVESOResourceArray(&rec->dataInfos);
    return -1;
}

int destroyVESOLogEnginePatient(veso_logengine_patient* rec)
{
    VESO_REQUIRE(rec != nullptr);
    // Each step runs even if an earlier one failed; the results are gathered in rc and any failure
    // gives -1. The memory of the record itself stays with its owner.
    int rc = destroyVESOResourceArray(&rec->dataInfos);
    rc |= deleteVArray(&rec->pendingCTG);
    rc |= destroyVESOMutex(&rec->ctgMutex);
    rc |= deleteVArray(&rec->pendingVitals);
    rc |= destroyVESOMutex(&rec->vitalsMutex);
    rc |= deleteVArray(&rec->pendingNeck);
    rc |= destroyVESOMutex(&rec->neckMutex);
    rec->dataBlock.values = nullptr;
    rc |= deleteVArray(&rec->dataBlock.subscriptionMap);
    rc |= deleteVESOSortedArray(&rec->dataBlock.pairs);
    return rc == 0 ? 0 : -1;
}

int getLEPatientReference(veso_logengine_patient* rec)
{
    // A null record gives this value and not the -1 of the id getters below.
    return rec == nullptr ? 0x7FFFFFFF : rec->patientReference;
}

int getLEPatientServiceHandle(veso_logengine_patient* rec)
{
    return rec == nullptr ? -1 : leLoad(rec->serviceHandle);
}

int getLEPatientTimeSubID(veso_logengine_patient* rec)
{
    return rec == nullptr ? -1 : leLoad(rec->timeSubID);
}

int getLEPatientSystemTimeSubID(veso_logengine_patient* rec)
{
    return rec == nullptr ? -1 : leLoad(rec->systemTimeSubID);
}

int getLEPatientCTGCLKSubID(veso_logengine_patient* rec) { return streamSubID(rec, LEPATIENT_CTG_CLK); }
int getLEPatientCTGFHRSubID(veso_logengine_patient* rec) { return streamSubID(rec, LEPATIENT_CTG_FHR); }
int getLEPatientCTGMHRSubID(veso_logengine_patient* rec) { return streamSubID(rec, LEPATIENT_CTG_MHR); }
int getLEPatientCTGUASubID(veso_logengine_patient* rec) { return streamSubID(rec, LEPATIENT_CTG_UA); }
int getLEPatientCTGVSCLKSubID(veso_logengine_patient* rec) { return streamSubID(rec, LEPATIENT_CTG_VSCLK); }
int getLEPatientCTGVSSYSSubID(veso_logengine_patient* rec) { return streamSubID(rec, LEPATIENT_CTG_VSSYS); }
int getLEPatientCTGVSDIASubID(veso_logengine_patient* rec) { return streamSubID(rec, LEPATIENT_CTG_VSDIA); }
int getLEPatientCTGVSMEANSubID(veso_logengine_patient* rec) { return streamSubID(rec, LEPATIENT_CTG_VSMEAN); }
int getLEPatientCTGVSSPO2SubID(veso_logengine_patient* rec) { return streamSubID(rec, LEPATIENT_CTG_VSSPO2); }
int getLEPatientCTGVSPULSESubID(veso_logengine_patient* rec) { return streamSubID(rec, LEPATIENT_CTG_VSPULSE); }
int getLEPatientCTGVSPROBESubID(veso_logengine_patient* rec) { return streamSubID(rec, LEPATIENT_CTG_VSPROBE); }
int getLEPatientNECKTCLOCKSubID(veso_logengine_patient* rec) { return streamSubID(rec, LEPATIENT_NECKT_CLOCK); }
int getLEPatientNECKTFORCESubID(veso_logengine_patient* rec) { return streamSubID(rec, LEPATIENT_NECKT_FORCE); }

void setLEPatientTime(veso_logengine_patient* rec, float value)
{
    if (rec != nullptr)
        leStore(rec->patientTime, value);
}

void setLEPatientSystemTime(veso_logengine_patient* rec, float value)
{
    if (rec != nullptr)
        leStore(rec->patientSystemTime, value);
}

void setLEPatientCTGCLK(veso_logengine_patient* rec, float value)
{
    if (rec == nullptr)
        return;
    int32_t c = lePatientRounded(value);
    int32_t oldClock = leLoad(rec->ctgClock);
    int32_t oldSecond = leLoad(rec->ctg.second);
    // With four slots, clock 7 is slot 3 of second 1 and clock 8 is slot 0 of second 2. Negative
    // clocks need the test, since -3 / 4 truncates to 0 and would pass for second 0.
    int32_t second = c >= 0 ? c / VESO_LEPATIENT_CTG_SLOTS : -1;
    // Widened to 64 bits because adding 1 to the largest 32-bit clock would overflow. A repeated
    // clock is reported as well, as it is not the old one plus 1.
    if (oldClock >= 0 && (int64_t)c != (int64_t)oldClock + 1)
        VESO_LOG(WARNING) << "LE/CTG missed a sample of data from " << oldClock << " to " << c;
    if (second != oldSecond) {
        // Not reported when counting starts, resumes after a negative clock or stops. A jump from
        // clock 5 to 14 goes from second 1 to 3 and is reported once; no record is made for second
        // 2.
        if (c >= 0 && oldSecond != -1 && second != oldSecond + 1)
            VESO_LOG(WARNING) << "LE/CTG missed a whole second from " << oldSecond << " to " << second;
        // Must come before the slots are cleared and the new second is stored, as the snapshot is
        // taken from these fields.
        if (oldSecond >= 0)
            queueCTGSecond(rec);
        fillSamples(rec->ctg.fhr, VESO_LEPATIENT_NO_SAMPLE);
        fillSamples(rec->ctg.mhr, VESO_LEPATIENT_NO_SAMPLE);
    }
    leStore(rec->ctgClock, c);
    leStore(rec->ctg.second, second);
    if (c >= 0) {
        // The new slot starts with the last heart rates, so a value that did not change and was
        // not sent again still appears. A sample that arrives for this clock overwrites it.
        leStore(rec->ctg.fhr[c % VESO_LEPATIENT_CTG_SLOTS], leLoad(rec->lastFHR));
        leStore(rec->ctg.mhr[c % VESO_LEPATIENT_CTG_SLOTS], leLoad(rec->lastMHR));
    }
    int32_t vitalsClock = leLoad(rec->vitals.clock);
    // The CTG clock has passed the vital signs, so they are complete. Setting their clock to -1
    // keeps them from being queued twice: with a vitals clock of 20, CTG clock 21 queues them and
    // 22 does not.
    if (vitalsClock >= 0 && c > vitalsClock) {
        queueVitals(rec);
        leStore(rec->vitals.clock, -1);
    }
}

// FHR and MHR samples count only inside a CTG second.
static void setHeartRate(veso_logengine_patient* rec, float value, uint8_t& last, uint8_t (&slots)[4])
{
    int32_t clock = leLoad(rec->ctgClock);
    // A sample that comes before the first clock or under a negative one is dropped and does not
    // become the last value either.
    if (leLoad(rec->ctg.second) < 0 || clock < 0)
        return;
    uint8_t b = lePatientSampleByte(value);
    leStore(last, b);
    // The slot belongs to the clock received last, so the clock has to arrive before its sample.
    // At clock 9 the value goes into slot 1, and a second sample at that clock replaces the first.
    leStore(slots[clock % VESO_LEPATIENT_CTG_SLOTS], b);
}

void setLEPatientCTGFHR(veso_logengine_patient* rec, float value)
{
    if (rec != nullptr)
        setHeartRate(rec, value, rec->lastFHR, rec->ctg.fhr);
}

void setLEPatientCTGMHR(veso_logengine_patient* rec, float value)
{
    if (rec != nullptr)
        setHeartRate(rec, value, rec->lastMHR, rec->ctg.mhr);
}

void setLEPatientCTGUA(veso_logengine_patient* rec, float value)
{
    // Taken at any time, even with no second open, because it needs no slot.
    if (rec != nullptr)
        leStore(rec->ctg.ua, lePatientSampleByte(value));
}

void setLEPatientCTGVSCLK(veso_logengine_patient* rec, float value)
{
    if (rec == nullptr)
        return;
    int32_t c = lePatientRounded(value);
    int32_t old = leLoad(rec->vitals.clock);
    // Queued before the new clock is stored, with the values held so far, so the values of a new
    // measurement must follow their clock. A repeated clock queues nothing, nor does a negative
    // one. The values are not cleared and carry over until they are replaced.
    if (c >= 0 && old >= 0 && c != old)
        queueVitals(rec);
    leStore(rec->vitals.clock, c);
}

void setLEPatientCTGVSSYS(veso_logengine_patient* rec, float value)
{
    setVital(rec, &lepatient_ctg_vitals::systolic, value);
}

void setLEPatientCTGVSDIA(veso_logengine_patient* rec, float value)
{
    setVital(rec, &lepatient_ctg_vitals::diastolic, value);
}

void setLEPatientCTGVSMEAN(veso_logengine_patient* rec, float value)
{
    setVital(rec, &lepatient_ctg_vitals::mean, value);
}

void setLEPatientCTGVSSPO2(veso_logengine_patient* rec, float value)
{
    setVital(rec, &lepatient_ctg_vitals::spo2, value);
}

void setLEPatientCTGVSPULSE(veso_logengine_patient* rec, float value)
{
    setVital(rec, &lepatient_ctg_vitals::pulse, value);
}

void setLEPatientCTGVSPROBE(veso_logengine_patient* rec, float value)
{
    setVital(rec, &lepatient_ctg_vitals::probe, value);
}

void setLEPatientNECKTCLOCK(veso_logengine_patient* rec, float value)
{
    if (rec == nullptr)
        return;
    int32_t c = lePatientRounded(value);
    int32_t oldSecond = leLoad(rec->neck.second);
    int32_t second = c >= 0 ? c / VESO_LEPATIENT_NECK_SLOTS : -1;
    // With no second open, the slots are empty already, from initialisation or from the end of the
    // last second, so only a real second needs queuing and clearing. Gaps are not reported here,
    // unlike for the CTG clock.
    if (oldSecond >= 0 && second != oldSecond) {
        queueNeckSecond(rec);
        fillSamples(rec->neck.force, VESO_LEPATIENT_NO_SAMPLE);
    }
    leStore(rec->neckClock, c);
    // Stored only after queuing, which still reads the old second from this field.
    leStore(rec->neck.second, second);
    if (c >= 0)
        leStore(rec->neck.force[c % VESO_LEPATIENT_NECK_SLOTS], leLoad(rec->lastForce));
}

void setLEPatientNECKTFORCE(veso_logengine_patient* rec, float value)
{
    if (rec == nullptr)
        return;
    int32_t clock = leLoad(rec->neckClock);
    // The same rule as for heart rates: without a valid clock the force is dropped and not
    // remembered.
    if (leLoad(rec->neck.second) < 0 || clock < 0)
        return;
    uint8_t b = lePatientSampleByte(value);
    leStore(rec->lastForce, b);
    leStore(rec->neck.force[clock % VESO_LEPATIENT_NECK_SLOTS], b);
}

int addLogEnginePatientDataInfo(veso_logengine_patient* rec, _VESOVariableBasicUnit_t* unit)
{
    // The result is the new id, 0 when the name is already present, or -1 on failure or for a row
    // of kind 4.
    VESO_REQUIRE(rec != nullptr && unit != nullptr && unit->row != nullptr);
    const _VESOVariableIdentifier_t* row = unit->row;
    if (row->kind == 4)
        return -1;
    // Zeroed first, so that the bytes of the key behind a short name are defined.
    lepatient_datainfo_key key = {};
    copyVariableName(key.name, row->name);
    if (locateVESOResource(&rec->dataInfos, &key) >= 0)
        return 0;
    // The id has to be acquired first because it is part of the info stored under it.
    int lepid = acquireVESOResource(&rec->dataInfos, &key);
    if (lepid < 0)
        return -1;
    lepatient_datainfo info = {lepid, row->kind, *unit};
    if (setVESOResource(&rec->dataInfos, lepid, &info) != 0) {
        // Gives the id back, so a failed store leaves no entry without contents under this name.
        releaseVESOResource(&rec->dataInfos, lepid);
        return -1;
    }
    // Stored last, so the clock's id field is set only when its info can be found.
    if (int32_t* clock = clockLEPID(rec, key.name))
        leStore(*clock, (int32_t)lepid);
    return lepid;
}

lepatient_datainfo* getLogEnginePatientDataInfo(veso_logengine_patient* rec, const char* name)
{
    if (rec == nullptr || name == nullptr)
        return nullptr;
    lepatient_datainfo_key key = {};
    copyVariableName(key.name, name);
    int lepid = locateVESOResource(&rec->dataInfos, &key);
    // Points into the record's own array, so the caller must not free it.
    return lepid < 0 ? nullptr : (lepatient_datainfo*)getVESOResource(&rec->dataInfos, lepid);
}

_VESOVariableBasicUnit_t* getLEPatientDataBasicUnit(veso_logengine_patient* rec, const char* name)
{
    lepatient_datainfo* info = getLogEnginePatientDataInfo(rec, name);
    // A null record, a null name and an unknown name all arrive here as a null info.
    return info == nullptr ? nullptr : &info->unit;
}

int getLEnginePatientDataBlockVariableLEPID(le_patdatablock* block, int subscriptionId)
{
    if (block == nullptr || subscriptionId < 0)
        return -1;
    // The subscription id is the index and the element is the LEPID, so this takes no search. An
    // id without an entry gives -1.
    const void* entry = getFromVArray(&block->subscriptionMap, subscriptionId);
    return entry == nullptr ? -1 : firstWord(entry);
}

int initVESOLEPatientArray(vsarray* array, int n)
{
    VESO_REQUIRE(array != nullptr && n > 0);
    return initVESOSortedArray(array, n, n / 2, sizeof(lepatient_array_entry), sortLogEnginePatient);
}

int destroyVESOLEPatientArray(vsarray* array)
{
    VESO_REQUIRE(array != nullptr);
    // The entries hold only pointers, so the records are freed before the array that leads to
    // them. This frees their memory alone; an initialised record needs destroyVESOLogEnginePatient
    // beforehand for its lists and mutexes.
    for (int i = 0; i < array->array.count; i++)
        std::free(((lepatient_array_entry*)getAtIndexVSortedArray(array, i))->record);
    return deleteVESOSortedArray(array);
}

int addVESOLEPatientArrayPatient(vsarray* array, int patientReference)
{
    VESO_REQUIRE(array != nullptr);
    // Allocated on its own, so the record keeps its address when the sorted array moves its
    // entries. It is only zeroed and given its reference; initVESOLogEnginePatient has to follow
    // before it takes samples.
    auto* record = (veso_logengine_patient*)std::calloc(1, sizeof(veso_logengine_patient));
    if (record == nullptr) {
        VESO_LOG(ERROR) << "Error while allocating memory";
        return -1;
    }
    record->patientReference = patientReference;
    lepatient_array_entry entry = {patientReference, record};
    if (addToVSortedArray(array, &entry) != 0) {
        // Until the entry is in the array, the record belongs to this function.
        std::free(record);
        return -1;
    }
    return 0;
}

int delVESOLEPatientArrayPatient(vsarray* array, int patientReference)
{
    VESO_REQUIRE(array != nullptr);
    auto* entry = (lepatient_array_entry*)getFromVSortedArray(array, &patientReference);
    if (entry == nullptr)
        return -1;
    // Freed while the entry can still be read, since removing it would lose the pointer. Pointers
    // handed out earlier for this patient end here.
    std::free(entry->record);
    return removeFromVSortedArray(array, &patientReference);
}

veso_logengine_patient* getVESOLEPatientArrayPatient(vsarray* array, int patientReference)
{
    if (array == nullptr)
        return nullptr;
    auto* entry = (lepatient_array_entry*)getFromVSortedArray(array, &patientReference);
    // Gives the record and not the entry, because the entry may move when patients are added or
    // removed.
    return entry == nullptr ? nullptr : entry->record;
}

} // namespace com_zir::logengine
