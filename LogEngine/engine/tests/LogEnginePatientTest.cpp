// The log-engine patient record: how the setters cut streamed CTG,
// vital-sign and neck-traction samples into queued records (a table of
// notification sequences), the byte conversion, the data infos, the
// patient array's stable records and the two threads that share a record.
#include "VESOLogEnginePatient.h"

#include "CaptureLog.h"
#include "VESOThread.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace com_zir::logengine;

namespace {

using Setter = void (*)(veso_logengine_patient*, float);

// Owns one initialised record for the length of a test and checks that both init and destroy
// succeed.
struct Patient {
    veso_logengine_patient rec;
    Patient()
    {
        // The 16 is the requested number of data infos, deliberately below the minimum;
        // InitialState checks that it is raised.
        lepatient_initarg arg = {0x00010001, 0, 5000, 16, nullptr};
        EXPECT_EQ(initVESOLogEnginePatient(&rec, &arg), 0);
    }
    ~Patient() { EXPECT_EQ(destroyVESOLogEnginePatient(&rec), 0); }

    // Copies a pending list out by value. T must be the list's real element type, since the cast
    // is unchecked, and no lock is taken, so no other thread may be using the record.
    template <typename T> std::vector<T> pending(varray& list)
    {
        std::vector<T> out;
        for (int i = 0; i < list.count; i++)
            out.push_back(*(const T*)getFromVArray(&list, i));
        return out;
    }
};

// Short name that keeps the expected slot rows below readable.
constexpr uint8_t X = VESO_LEPATIENT_NO_SAMPLE;

// One notification: the setter to call and the value it receives.
struct Step {
    Setter set;
    float value;
};

// One second of CTG holds four slots, so clock 7 belongs to second 1, slot 3. The maternal slots
// are left out because no case sets them; the loop expects them all to be X.
struct CTGRecord {
    int second;
    std::array<uint8_t, 4> fhr;
    uint8_t ua;
};

// Holds only the vital signs that the cases set. The diastolic value is checked against -1 in the
// loop.
struct VitalsRecord {
    int clock;
    int systolic;
    int probe;
};

// Neck traction has ten slots a second where CTG has four: clock 17 is second 1, slot 7.
struct NeckRecord {
    int second;
    std::array<uint8_t, 10> force;
};

// A script of notifications and everything it should leave behind: the three pending lists in
// queue order and the warnings.
struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<CTGRecord> ctg;
    std::vector<VitalsRecord> vitals;
    std::vector<NeckRecord> neck;
    std::vector<std::string> warnings;
};

// Turns a run of clock values into steps for one setter.
std::vector<Step> clocks(Setter set, std::initializer_list<float> values)
{
    std::vector<Step> steps;
    for (float v : values)
        steps.push_back({set, v});
    return steps;
}

// Joins scripts so that a case reads in the order in which its notifications arrive.
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A second is queued when the clock leaves it, so the last one of a script stays out of the list:
// clocks 0 to 8 reach second 2 but queue only 0 and 1. From 5 to 9 the clock moves from second 1
// to 2, which gives one warning; from 5 to 13 it reaches second 3, so second 2 is missing
// altogether and a second warning follows.
TEST(LogEnginePatientStaging, NotificationSequences)
{
    // In the FHR case, 300.4 at clock 0 is stored as 44 and repeated at the quiet clock 1; -3 at
    // clock 2 is stored as 0 and repeated at clock 3, giving 44, 44, 0, 0. In the neck case, 50
    // arrives before a clock and is dropped, 30 goes to slot 7 of second 1, and clock 20 carries
    // it into slot 0 of second 2. In the vital-sign case the probe value 2 carries over from clock
    // 40 to 44, while 101.5 rounds to 102.
    const Case cases[] = {
        {"CTG clock 0 to 8 queues seconds 0 and 1, no warning",
         clocks(setLEPatientCTGCLK, {0, 1, 2, 3, 4, 5, 6, 7, 8}),
         {{0, {X, X, X, X}, X}, {1, {X, X, X, X}, X}},
         {{0, -1, -1}},
         {},
         {}},
        {"clock 5 then 9 misses samples within a normal step",
         clocks(setLEPatientCTGCLK, {5, 9}),
         {{1, {X, X, X, X}, X}},
         {{0, -1, -1}},
         {},
         {"LE/CTG missed a sample of data from 5 to 9"}},
        {"clock 5 then 13 misses a whole second",
         clocks(setLEPatientCTGCLK, {5, 13}),
         {{1, {X, X, X, X}, X}},
         {{0, -1, -1}},
         {},
         {"LE/CTG missed a sample of data from 5 to 13", "LE/CTG missed a whole second from 1 to 3"}},
        {"FHR before the first clock is dropped, UA is kept; a quiet slot repeats the last FHR",
         std::vector<Step>{{setLEPatientCTGFHR, 120}, {setLEPatientCTGUA, 30.6f}} +
             clocks(setLEPatientCTGCLK, {0}) + std::vector<Step>{{setLEPatientCTGFHR, 300.4f}} +
             clocks(setLEPatientCTGCLK, {1, 2}) + std::vector<Step>{{setLEPatientCTGFHR, -3.0f}} +
             clocks(setLEPatientCTGCLK, {3, 4}),
         {{0, {44, 44, 0, 0}, 31}},
         {{0, -1, -1}},
         {},
         {}},
        {"vital-sign clock 40 then 44, then CTG clock 45, then a new vital-sign clock",
         std::vector<Step>{{setLEPatientCTGVSCLK, 40}, {setLEPatientCTGVSSYS, 101.5f}, {setLEPatientCTGVSPROBE, 2}} +
             std::vector<Step>{{setLEPatientCTGVSCLK, 44}, {setLEPatientCTGVSSYS, 90}} +
             clocks(setLEPatientCTGCLK, {45}) + clocks(setLEPatientCTGVSCLK, {48}),
         {},
         {{0, -1, -1}, {40, 102, 2}, {44, 90, 2}},
         {},
         {}},
        {"neck-traction clock 17, force 30, clock 20",
         std::vector<Step>{{setLEPatientNECKTFORCE, 50}, {setLEPatientNECKTCLOCK, 17}, {setLEPatientNECKTFORCE, 30},
                           {setLEPatientNECKTCLOCK, 20}, {setLEPatientNECKTCLOCK, 31}},
         {},
         {},
         {{1, {X, X, X, X, X, X, X, 30, X, X}}, {2, {30, X, X, X, X, X, X, X, X, X}}},
         {}},
        {"a negative clock ends the current second and writes no slot",
         clocks(setLEPatientCTGCLK, {2, -1}) + std::vector<Step>{{setLEPatientCTGFHR, 140}} +
             clocks(setLEPatientNECKTCLOCK, {5, -3, 7}),
         {{0, {X, X, X, X}, X}},
         {{0, -1, -1}},
         {{0, {X, X, X, X, X, X, X, X, X, X}}},
         {"LE/CTG missed a sample of data from 2 to -1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record for each case, so that no clock or last sample carries over from the case
        // before.
        Patient p;
        // Only the setters run inside the capture, so messages from init or destroy cannot upset
        // the warning count.
        CapturedLog log = captureLog([&] {
            for (const Step& s : c.steps)
                s.set(&p.rec, s.value);
        });
        auto ctg = p.pending<lepatient_ctg_second>(p.rec.pendingCTG);
        // Fatal on a mismatch, because the loop below indexes both lists with the same counter.
        ASSERT_EQ(ctg.size(), c.ctg.size());
        for (size_t i = 0; i < ctg.size(); i++) {
            EXPECT_EQ(ctg[i].second, c.ctg[i].second);
            for (int k = 0; k < 4; k++) {
                EXPECT_EQ(ctg[i].fhr[k], c.ctg[i].fhr[k]) << "slot " << k;
                EXPECT_EQ(ctg[i].mhr[k], X);
            }
            EXPECT_EQ(ctg[i].ua, c.ctg[i].ua);
        }
        auto vitals = p.pending<lepatient_ctg_vitals>(p.rec.pendingVitals);
        ASSERT_EQ(vitals.size(), c.vitals.size());
        for (size_t i = 0; i < vitals.size(); i++) {
            EXPECT_EQ(vitals[i].clock, c.vitals[i].clock);
            EXPECT_EQ(vitals[i].systolic, c.vitals[i].systolic);
            EXPECT_EQ(vitals[i].probe, c.vitals[i].probe);
            EXPECT_EQ(vitals[i].diastolic, -1);
        }
        auto neck = p.pending<lepatient_neck_second>(p.rec.pendingNeck);
        ASSERT_EQ(neck.size(), c.neck.size());
        for (size_t i = 0; i < neck.size(); i++) {
            EXPECT_EQ(neck[i].second, c.neck[i].second);
            for (int k = 0; k < 10; k++)
                EXPECT_EQ(neck[i].force[k], c.neck[i].force[k]) << "slot " << k;
        }
        // The total is compared first, so an unexpected warning fails the case too; the loop then
        // requires each expected text exactly once.
        EXPECT_EQ(countOf(log.err, "WARNING"), c.warnings.size()) << log.err;
        for (const std::string& w : c.warnings)
            EXPECT_EQ(countOf(log.err, w), 1u) << w << " in " << log.err;
    }
}

// Rounding goes half away from zero: 2.5 gives 3 and -2.5 gives -3. Values beyond the int32 range
// stop at its ends. The byte is the low eight bits of the rounded value, so 300 gives 300 - 256 =
// 44 and 256 gives 0, except that negative values give 0.
TEST(LogEnginePatientStaging, SampleConversions)
{
    struct {
        float value;
        uint8_t byte;
        int32_t rounded;
    } cases[] = {
        {300.4f, 44, 300}, {-3.0f, 0, -3}, {2.5f, 3, 3}, {-2.5f, 0, -3}, {255.49f, 255, 255},
        {256.0f, 0, 256},  {1e20f, 255, 0x7FFFFFFF}, {-1e20f, 0, (int32_t)0x80000000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lePatientSampleByte(c.value), c.byte) << c.value;
        EXPECT_EQ(lePatientRounded(c.value), c.rounded) << c.value;
    }
}

// Pins the starting values and what the functions return for a null record.
TEST(LogEnginePatientRecord, InitialState)
{
    Patient p;
    EXPECT_EQ(getLEPatientReference(&p.rec), 0x00010001);
    EXPECT_EQ(getLEPatientServiceHandle(&p.rec), -1);
    using Getter = int (*)(veso_logengine_patient*);
    const Getter getters[] = {
        getLEPatientTimeSubID,     getLEPatientSystemTimeSubID, getLEPatientCTGCLKSubID,    getLEPatientCTGFHRSubID,
        getLEPatientCTGMHRSubID,   getLEPatientCTGUASubID,      getLEPatientCTGVSCLKSubID,  getLEPatientCTGVSSYSSubID,
        getLEPatientCTGVSDIASubID, getLEPatientCTGVSMEANSubID,  getLEPatientCTGVSSPO2SubID, getLEPatientCTGVSPULSESubID,
        getLEPatientCTGVSPROBESubID, getLEPatientNECKTCLOCKSubID, getLEPatientNECKTFORCESubID,
    };
    // A fresh record and a null one both give -1, so a caller cannot tell the two apart by this
    // value.
    for (Getter g : getters) {
        EXPECT_EQ(g(&p.rec), -1);
        EXPECT_EQ(g(nullptr), -1);
    }
    EXPECT_EQ(getLEPatientReference(nullptr), 0x7FFFFFFF);
    // This starting clock of 0 is what appears as the {0, -1, -1} vital-sign record in the CTG
    // cases above.
    EXPECT_EQ(p.rec.vitals.clock, 0);
    EXPECT_EQ(p.rec.lastSampleTime, -1.0f);
    EXPECT_EQ(p.rec.dataInfos.maximum, VESO_LEPATIENT_MIN_DATAINFOS) << "a capacity of 16 is raised to 256";
    setLEPatientTime(&p.rec, 1234.5f);
    setLEPatientSystemTime(&p.rec, 7.25f);
    EXPECT_EQ(leLoad(p.rec.patientTime), 1234.5f);
    EXPECT_EQ(leLoad(p.rec.patientSystemTime), 7.25f);
    // Nothing to compare here: the check is that the call returns at all.
    setLEPatientCTGCLK(nullptr, 1.0f);
    EXPECT_EQ(initVESOLogEnginePatient(nullptr, nullptr), -1);
    EXPECT_EQ(destroyVESOLogEnginePatient(nullptr), -1);
}

// Follows the ids handed out as the pool fills from empty to its limit of 256, then looks entries
// up by name.
TEST(LogEnginePatientRecord, DataInfos)
{
    Patient p;
    // 257 distinct variables of the kinds a map row has.
    std::vector<_VESOVariableIdentifier_t> rows(258);
    // Each unit points into rows, so both vectors get their full size up front and rows must not
    // grow afterwards.
    std::vector<_VESOVariableBasicUnit_t> units(258);
    for (int i = 0; i < 258; i++) {
        // Row 0 is the patient time, row 1 has the untracked kind 4, and the others have kind 2.
        rows[i] = {i + 1, {}, i == 1 ? 4 : 2, 0.0f};
        std::snprintf(rows[i].name, sizeof rows[i].name, i == 0 ? "PATIENT_TIME" : "VAR_%d", i);
        units[i] = {};
        units[i].index = i;
        copyVariableName(units[i].alias, rows[i].name);
        units[i].row = &rows[i];
    }
    EXPECT_EQ(addLogEnginePatientDataInfo(&p.rec, &units[0]), 0);
    // Adding the variable named PATIENT_TIME also records its id in the patient record.
    EXPECT_EQ(p.rec.timeLEPID, 0);
    EXPECT_EQ(addLogEnginePatientDataInfo(&p.rec, &units[1]), -1) << "kind 4 is not tracked";
    _VESOVariableBasicUnit_t orphan = units[2];
    orphan.row = nullptr;
    EXPECT_EQ(addLogEnginePatientDataInfo(&p.rec, &orphan), -1);
    // The id is 1 although two additions failed in between: a refused variable uses up no place.
    EXPECT_EQ(addLogEnginePatientDataInfo(&p.rec, &units[2]), 1);
    // Here 0 means already present, yet the very first addition also returned 0 as its id, so the
    // result alone does not identify the entry.
    EXPECT_EQ(addLogEnginePatientDataInfo(&p.rec, &units[2]), 0) << "present already";
    // Ids 2 to 255 are handed out here, which with 0 and 1 fills the 256 places.
    for (int i = 3; i <= 256; i++)
        ASSERT_EQ(addLogEnginePatientDataInfo(&p.rec, &units[i]), i - 1);
    EXPECT_EQ(getVESOResourceArrayInuseSize(&p.rec.dataInfos), 256);
    EXPECT_EQ(addLogEnginePatientDataInfo(&p.rec, &units[257]), -1) << "the pool holds 256";

    lepatient_datainfo* info = getLogEnginePatientDataInfo(&p.rec, "VAR_100");
    ASSERT_NE(info, nullptr);
    // Unit 100 has id 99, one less than its index, because unit 1 was refused.
    EXPECT_EQ(info->lepid, 99);
    EXPECT_EQ(info->kind, 2);
    EXPECT_EQ(getLEPatientDataBasicUnit(&p.rec, "VAR_100")->index, 100);
    EXPECT_EQ(getLogEnginePatientDataInfo(&p.rec, "VAR_257"), nullptr);
    EXPECT_EQ(getLogEnginePatientDataInfo(&p.rec, nullptr), nullptr);
    EXPECT_EQ(getLEnginePatientDataBlockVariableLEPID(&p.rec.dataBlock, 0), -1);
    int32_t lepid = 7;
    addToVArray(&p.rec.dataBlock.subscriptionMap, -1, &lepid);
    EXPECT_EQ(getLEnginePatientDataBlockVariableLEPID(&p.rec.dataBlock, 0), 7);
    EXPECT_EQ(getLEnginePatientDataBlockVariableLEPID(&p.rec.dataBlock, -1), -1);
}

// A record holds mutexes, which must stay where they were initialised, so adding other patients
// must not move it.
TEST(LogEnginePatientRecord, ArrayRecordsKeepTheirAddress)
{
    vsarray patients;
    ASSERT_EQ(initVESOLEPatientArray(&patients, 4), 0);
    EXPECT_EQ(initVESOLEPatientArray(&patients, 0), -1);
    ASSERT_EQ(addVESOLEPatientArrayPatient(&patients, 0x00010010), 0);
    veso_logengine_patient* first = getVESOLEPatientArrayPatient(&patients, 0x00010010);
    ASSERT_NE(first, nullptr);
    lepatient_initarg arg = {0x00010010, 0, 5000, 256, nullptr};
    ASSERT_EQ(initVESOLogEnginePatient(first, &arg), 0);
    // Adds ten times the number the array was created with, to provoke any move of the first
    // record.
    for (int i = 0; i < 40; i++)
        ASSERT_EQ(addVESOLEPatientArrayPatient(&patients, 0x00020000 + i), 0);
    EXPECT_EQ(addVESOLEPatientArrayPatient(&patients, 0x00010010), -1);
    EXPECT_EQ(getVESOLEPatientArrayPatient(&patients, 0x00010010), first) << "others added around it";
    // Going from clock 0 to 4 completes second 0, which queues one record under the record's
    // mutex.
    setLEPatientCTGCLK(first, 0);
    setLEPatientCTGCLK(first, 4);
    EXPECT_EQ(first->pendingCTG.count, 1) << "its mutexes still work where they were made";
    // The record is destroyed while it is still in the array; its pointer is not used once the
    // entry has been deleted.
    EXPECT_EQ(destroyVESOLogEnginePatient(first), 0);
    EXPECT_EQ(delVESOLEPatientArrayPatient(&patients, 0x00010010), 0);
    EXPECT_EQ(getVESOLEPatientArrayPatient(&patients, 0x00010010), nullptr);
    EXPECT_EQ(delVESOLEPatientArrayPatient(&patients, 0x00010010), -1);
    EXPECT_EQ(getVESOLEPatientArrayPatient(nullptr, 1), nullptr);
    EXPECT_EQ(destroyVESOLEPatientArray(&patients), 0);
}

// The notification thread streams samples while the manager's thread reads
// the clocks and drains the pending lists, as the two do in the server;
// run under ThreadSanitizer this shows the record is shared without races.
TEST(LogEnginePatientRecord, NotificationsAndDrainingShareARecord)
{
    Patient p;
    std::thread notifier([&] {
        // Clocks 0 to 3999 cover seconds 0 to 999. The last one is never left, so 999 seconds are
        // queued.
        for (int c = 0; c < 4000; c++) {
            setLEPatientTime(&p.rec, (float)c * 12.0f);
            setLEPatientCTGCLK(&p.rec, (float)c);
            setLEPatientCTGFHR(&p.rec, 140.0f);
            // Integer division keeps the vital-sign clock still for eight steps at a time, so most
            // of these calls repeat the value.
            setLEPatientCTGVSCLK(&p.rec, (float)(c / 8));
            setLEPatientNECKTCLOCK(&p.rec, (float)c);
            setLEPatientNECKTFORCE(&p.rec, 12.0f);
        }
    });
    int drained = 0;
    float last = 0.0f;
    // The round limit ends the loop even if the notifier is slow; whatever is left is counted
    // after the join.
    for (int round = 0; round < 2000 && drained < 999; round++) {
        float now = leLoad(p.rec.patientTime);
        // Successive relaxed loads of one atomic by one thread never go back to an older value,
        // and the notifier only raises the time.
        EXPECT_GE(now, last);
        last = now;
        // Counting and emptying share one lock. A second queued between the two steps would
        // otherwise be discarded uncounted.
        lockVESOMutex(&p.rec.ctgMutex);
        drained += p.rec.pendingCTG.count;
        resetVArray(&p.rec.pendingCTG);
        unlockVESOMutex(&p.rec.ctgMutex);
        std::this_thread::yield();
    }
    notifier.join();
    // The join orders all the notifier's writes before this read, so no lock is needed.
    drained += p.rec.pendingCTG.count;
    EXPECT_EQ(drained, 999) << "every completed second is queued once";
}

} // namespace
