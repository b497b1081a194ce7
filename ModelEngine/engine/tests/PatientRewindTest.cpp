// Rewind, physical-lung mode, fluids and saving with the test-only model
// set: a running patient goes back to a snapshot (its models resume from
// the snapshot's states) while the manikin's present state and the labour
// results stay; attaching a simulator with a physical lung holds the mode
// inputs and seeds the hardware inputs; fluids reach the circulation's
// class operation; saving writes the stored variables.
#include "LifecycleModels.h"

#include "CaptureLog.h"
#include "PatientRewind.h"
#include "PatientStorage.h"
#include "Mutex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

using namespace pelorin_test;
using com_zir::databaseengine::veso_patient_variable;

namespace {

// Stops before destroying, because a test that leaves early through a failed ASSERT may still have
// the patient's threads running. Stopping a patient that was never started is harmless and returns
// 0.
struct PatientDeleter {
    void operator()(patient* p) const
    {
        stopPatient(p);
        destroyPatient(p);
    }
};
typedef std::unique_ptr<patient, PatientDeleter> PatientPtr;

// Uses EXPECT since ASSERT needs a function returning void. A failed init is therefore reported,
// but the patient is still handed back.
PatientPtr initialisedPatient()
{
    PatientPtr p(createPatientWithVESOTemplate(VESO_PATIENT_ADULT));
    EXPECT_EQ(initPatient(p.get(), nullptr), 0);
    return p;
}

// Waits until the counting model's output differs from a value; false after
// 20 s.
bool waitForCountOtherThan(patient* p, float value)
{
    for (int i = 0; i < 20000; i++) {
        if (liveOf(p, "ABEATTIME") != value)
            return true;
        vesoUSleep(1000);
    }
    return false;
}

// Polls about once a millisecond, up to 20000 times, so a stalled engine makes the caller's ASSERT
// fail after some 20 s instead of hanging the test.
bool waitForCount(patient* p, float atLeast)
{
    for (int i = 0; i < 20000; i++) {
        if (liveOf(p, "ABEATTIME") >= atLeast)
            return true;
        vesoUSleep(1000);
    }
    return false;
}

// Writes one variable by alias through either the instant or the ordinary setter. The argument
// block points at this function's own locals, so it is valid only for the duration of the call.
void write(patient* p, const char* alias, float value, bool instant)
{
    uint32_t reference = variableIndexToReference(indexOf(alias));
    int32_t flag = VESO_FLAG_ONCE;
    patient_model_x_arg arg{1, &reference, nullptr, &value, &flag};
    if (instant)
        setPatientModelInstantDataByReferences(p, &arg);
    else
        setPatientModelDataByReferences(p, &arg);
}

class PatientRewind : public testing::Test {
protected:
    void SetUp() override { useLifecycleModelSet(); }
};

} // namespace

TEST_F(PatientRewind, RunningPatientReturnsToTheSnapshot)
{
    PatientPtr p = initialisedPatient();
    ASSERT_EQ(startPatient(p.get()), 0);
    ASSERT_TRUE(waitForCount(p.get(), 20.0f));
    // A bookmark taken with a physical lung attached.
    ASSERT_EQ(switchPatientMode(p.get(), 1), 0);

    auto snapshot = std::make_unique<patient_snapshot>();
    // Values and flags are copied under one lock, so the model thread cannot change the patient
    // between the two copies.
    ASSERT_EQ(p->mutex->lock(), 0);
    std::memcpy(snapshot->value, p->live.value, sizeof(snapshot->value));
    std::memcpy(snapshot->flag, p->indicator.flag, sizeof(snapshot->flag));
    ASSERT_EQ(p->mutex->unlock(), 0);
    const float saved = snapshot->value[indexOf("ABEATTIME")];
    // 99 differs from the template's heart rate of 72, so finding it later proves that the value
    // came from the snapshot. The held flag does the same for the flags.
    snapshot->value[indexOf("HR")] = 99.0f;
    snapshot->flag[indexOf("HR")] = VESO_FLAG_HELD;
    // 7 must not survive: the probe belongs to the manikin's present state, which is written as 1
    // below.
    snapshot->value[indexOf("SPO2PROBE")] = 7.0f;

    // Moves the count at least 30 past the snapshot, so that a resumed count can be told from one
    // that simply ran on.
    ASSERT_TRUE(waitForCount(p.get(), saved + 30.0f));
    write(p.get(), "CTG_FHR", 140.0f, false);
    for (const char* alias : {"SPO2PROBE", "PACING", "PM", "PCC"})
        write(p.get(), alias, 1.0f, true);

    // The caller holds the patient's mutex across the rewind, which keeps the model thread out
    // until values, flags and model states agree again.
    ASSERT_EQ(p->mutex->lock(), 0);
    const int rc = rewindPatient(p.get(), snapshot.get());
    ASSERT_EQ(p->mutex->unlock(), 0);
    EXPECT_EQ(rc, 0);

    // PM and PCC were written as 1 and fall back to the snapshot's 0, unlike SPO2PROBE and PACING,
    // which keep the 1 written just before the rewind.
    EXPECT_EQ(liveOf(p.get(), "PM"), 0.0f);
    EXPECT_EQ(liveOf(p.get(), "PCC"), 0.0f);
    EXPECT_EQ(liveOf(p.get(), "SPO2PROBE"), 1.0f);
    EXPECT_EQ(liveOf(p.get(), "PACING"), 1.0f);
    // The rewind writes into the snapshot as well: its 7 has become the present 1. A caller cannot
    // count on getting its snapshot back unchanged.
    EXPECT_EQ(snapshot->value[indexOf("SPO2PROBE")], 1.0f);
    EXPECT_EQ(liveOf(p.get(), "CTG_FHR"), 140.0f);
    EXPECT_EQ(liveOf(p.get(), "HR"), 99.0f);
    EXPECT_EQ(p->indicator.flag[indexOf("HR")], VESO_FLAG_HELD);
    // The rewind leaves the physical-lung mode, calling the models' switch
    // under the mutex it already holds.
    EXPECT_EQ(liveOf(p.get(), "LCWMTYPE"), 0.0f);
    EXPECT_EQ(liveOf(p.get(), "PGETYPE"), 0.0f);
    // One call came from switching the mode on before the snapshot, the other from the rewind
    // switching it off.
    EXPECT_EQ(lungCalls.calls, 2);
    EXPECT_EQ(lungCalls.mode, 0);
    EXPECT_EQ(gasCalls.mode, 0);

    // The counting model resynchronises from the snapshot's state.
    ASSERT_TRUE(waitForCountOtherThan(p.get(), saved));
    const float resumed = liveOf(p.get(), "ABEATTIME");
    EXPECT_GT(resumed, saved);
    // The count had reached at least saved + 30 before the rewind, so a value under saved + 15
    // shows that it went back. At 12 ms per tick, the margin of 15 leaves about 180 ms for this
    // thread to notice the first change.
    EXPECT_LT(resumed, saved + 15.0f);

    CapturedLog log = captureLog([&] {
        EXPECT_EQ(rewindPatient(nullptr, snapshot.get()), -1);
        EXPECT_EQ(rewindPatient(p.get(), nullptr), -1);
    });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 2u);
}

TEST_F(PatientRewind, PhysicalLungSimulatorSwitchesTheMode)
{
    PatientPtr p = initialisedPatient();
    // The patient is initialised but not started, so no model thread competes for the working
    // block and it can be written without the lock.
    p->working.value[indexOf("VAL")] = 400.0f;
    p->working.value[indexOf("VAR")] = 380.0f;
    const char* gases[] = {"PAO2", "PACO2", "PAN2", "PAN2O", "PAISO", "PASEVO", "PAENFL", "PAHALO", "PADES"};
    // Each gas gets its own value, 100 for PAO2 up to 108 for PADES, so a mix-up between two of
    // them would show.
    for (int i = 0; i < 9; i++)
        p->working.value[indexOf(gases[i])] = 100.0f + (float)i;

    // Attaching type 3 succeeds but leaves the mode and the models alone; type 6 below is what
    // turns the mode on.
    EXPECT_EQ(simulatorXPatient(p.get(), 1, 3), 0);
    EXPECT_EQ(lungCalls.calls, 0);
    EXPECT_EQ(liveOf(p.get(), "LCWMTYPE"), 0.0f);

    EXPECT_EQ(simulatorXPatient(p.get(), 1, 6), 0);
    for (const char* mode : {"LCWMTYPE", "PGETYPE"}) {
        EXPECT_EQ(liveOf(p.get(), mode), 1.0f) << mode;
        EXPECT_EQ(p->indicator.flag[indexOf(mode)], VESO_FLAG_HELD) << mode;
    }
    EXPECT_EQ(p->indicator.dirty[84], 1);
    EXPECT_EQ(p->indicator.dirty[80], 1);
    EXPECT_EQ(liveOf(p.get(), "HWVAL"), 400.0f);
    EXPECT_EQ(liveOf(p.get(), "HWVAR"), 380.0f);
    // Each gas's hardware input has the same alias with _H added, and it starts from the working
    // value set above.
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(liveOf(p.get(), (std::string(gases[i]) + "_H").c_str()), 100.0f + (float)i) << gases[i];
    EXPECT_EQ(lungCalls.calls, 1);
    EXPECT_EQ(lungCalls.mode, 1);
    EXPECT_EQ(gasCalls.calls, 1);

    // The mode is already on: nothing changes, the engine is not called.
    EXPECT_EQ(switchPatientMode(p.get(), 1), 0);
    EXPECT_EQ(lungCalls.calls, 1);
    EXPECT_EQ(gasCalls.calls, 1);

    // A first argument of 0 leaves the mode even though the type passed is 2 and not the 6 that
    // turned it on.
    EXPECT_EQ(simulatorXPatient(p.get(), 0, 2), 0);
    EXPECT_EQ(liveOf(p.get(), "LCWMTYPE"), 0.0f);
    EXPECT_EQ(liveOf(p.get(), "PGETYPE"), 0.0f);
    EXPECT_EQ(lungCalls.calls, 2);
    EXPECT_EQ(lungCalls.mode, 0);
    EXPECT_EQ(gasCalls.mode, 0);

    // This patient never went through initPatient, so the mode switch refuses it.
    PatientPtr bare(createPatient(VESO_PATIENT_ADULT));
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(switchPatientMode(p.get(), 2), -1);
        EXPECT_EQ(switchPatientMode(bare.get(), 1), -1);
        // Returns 0 although the switch inside it is refused. The refusal shows only in the log,
        // which is why four warnings are counted for three results of -1.
        EXPECT_EQ(simulatorXPatient(bare.get(), 1, 6), 0);
        EXPECT_EQ(simulatorXPatient(nullptr, 1, 6), -1);
    });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 4u);
}

TEST_F(PatientRewind, FluidsReachTheCirculation)
{
    PatientPtr p = initialisedPatient();
    // The fluid is named by the reference of its variable; the circulation receives it as category
    // 1, with volume and duration passed on unchanged.
    const int colloids = (int)variableIndexToReference(indexOf("COLLOIDS"));
    EXPECT_EQ(fluidPatient(p.get(), colloids, 500.0f, 60000), 0);
    EXPECT_EQ(fluidCalls.category, 1);
    EXPECT_EQ(fluidCalls.volume, 500.0f);
    EXPECT_EQ(fluidCalls.duration, 60000);

    const float infinity = std::numeric_limits<float>::infinity();
    // Each row breaks one argument and leaves the other two valid. The nextafter row is the
    // smallest float above the maximum volume, so it checks the limit as closely as a float
    // allows.
    const struct {
        int category;
        float volume;
        int duration;
    } refused[] = {{-1, 500.0f, 1000}, {colloids, -1.0f, 1000}, {colloids, std::nanf(""), 1000},
                   {colloids, infinity, 1000}, {colloids, 500.0f, -1},
                   {colloids, std::nextafter(VESO_FLUID_VOLUME_MAX_ML, infinity), 1000},
                   {colloids, 1e38f, 1000}};
    for (const auto& r : refused) {
        CapturedLog log = captureLog([&] { EXPECT_EQ(fluidPatient(p.get(), r.category, r.volume, r.duration), -1); });
        EXPECT_NE(log.err.find("Invalid or null argument/variable"), std::string::npos) << r.volume;
    }
    // Still the single call from the accepted fluid: none of the refused rows reached the
    // circulation.
    EXPECT_EQ(fluidCalls.calls, 1);

    PatientPtr bare(createPatient(VESO_PATIENT_ADULT));
    CapturedLog log = captureLog([&] { EXPECT_EQ(fluidPatient(bare.get(), colloids, 1.0f, 1), -1); });
    EXPECT_NE(log.err.find("Invalid or null argument/variable"), std::string::npos);
}

TEST_F(PatientRewind, SavingWritesTheStoredVariables)
{
    varray stored;
    initVESOArray(&stored, 4, 4, sizeof(veso_patient_variable));
    veso_patient_variable held;
    std::memset(&held, 0, sizeof(held));
    // The entry uses the stored name BP_DIA, and the saved list is searched for that same name, so
    // the test covers the whole way from stored entry to patient and back.
    std::strcpy(held.name, "BP_DIA");
    held.value = 70.0f;
    held.flags = VESO_FLAG_HELD;
    addToVArray(&stored, -1, &held);
    PatientPtr p(createPatientWithPatientData(VESO_PATIENT_ADULT, &stored));
    ASSERT_EQ(initPatient(p.get(), nullptr), 0);

    varray variables, drugs;
    initVESOArray(&variables, 16, 16, sizeof(veso_patient_variable));
    initVESOArray(&drugs, 4, 4, sizeof(drugadministration));
    CapturedLog log = captureLog([&] { EXPECT_EQ(savePatient(p.get(), &variables, &drugs), 0); });
    EXPECT_NE(log.out.find("Patient Saved"), std::string::npos);
    bool found = false;
    // Searches by name because the position of a variable in the saved list is not fixed here.
    for (int i = 0; i < getVArraySize(&variables); i++) {
        auto* v = (veso_patient_variable*)getFromVArray(&variables, i);
        if (std::strcmp(v->name, "BP_DIA") == 0) {
            found = true;
            EXPECT_EQ(v->value, 70.0f);
            // The held flag has to come back with the value, or a reloaded patient would no longer
            // hold its pressure.
            EXPECT_EQ(v->flags, VESO_FLAG_HELD);
        }
    }
    EXPECT_TRUE(found);
    // No drug was given, so the second list stays empty while the save still succeeds.
    EXPECT_EQ(getVArraySize(&drugs), 0);

    varray wrongSize;
    // Elements of 8 bytes cannot take a stored variable, and the save returns -1.
    initVESOArray(&wrongSize, 4, 4, 8);
    EXPECT_EQ(savePatient(p.get(), &wrongSize, &drugs), -1);
    deleteVESOArray(&wrongSize);
    deleteVESOArray(&variables);
    deleteVESOArray(&drugs);
    deleteVESOArray(&stored);
}
