// The engine patient's directory and store: admission, the read, write and
// override rules, the state and speed mirrored into hardware variables.
#include "SEPatientFixture.h"

#include "CaptureLog.h"

#include <cstring>
#include <vector>

namespace {

// Checks the patient's variable directory and the value store behind it, without starting the
// patient's threads. Admission turns an identifier row into a slot number, the SEPID, and later
// reads, writes and overrides use that number. Beside its value a slot keeps a changed word and a
// writer word, and the tests read both to see which rule applied. The bare tests at the end build
// a patient with no variables admitted, to see what init and the state do on their own.
TEST_F(SEPatientTest, AdmissionGivesSlotsInOrderAndRefusesRepeatsRefusedKindsAndOverflow)
{
    EXPECT_EQ(patient.variables.capacity, VESO_SEPATIENT_MIN_CAPACITY);
    // Keyed by identifier name, in table order (SBP comes after FN, which
    // shares RR's slot).
    EXPECT_EQ(sepid("BP_SYS"), getSEVariableBasicUnitByAlias("SBP") - veso_sevariable_basicunit - 1);
    // Slot 0 is a real SEPID, so the 0 returned for a repeated admission cannot be told from the
    // first slot by its value alone.
    EXPECT_EQ(sepid("MAP"), 0);
    EXPECT_EQ(getSimulationEnginePatientDataInfo(&patient, "SBP"), nullptr); // the engine name is not the key
    EXPECT_EQ(getSimulationEnginePatientDataInfo(&patient, "HW_RESET")->kind, VESO_SEVARIABLE_KIND_ENGINE);
    EXPECT_EQ(getSimulationEnginePatientDataInfo(&patient, "DEFIB")->kind, VESO_SEVARIABLE_KIND_READWRITE);

    // Already there: 0, not its SEPID, and nothing admitted.
    EXPECT_EQ(addSimulationEnginePatientDataInfo(&patient, &veso_sevariable_basicunit[5]), 0);
    // One fewer than the table's rows, because FN and RR share a slot.
    EXPECT_EQ(getVESOResourceArrayInuseSize(&patient.variables.directory), VESO_SEVARIABLE_UNITS - 1);

    // A refused kind and a missing row both give -1 and must take no slot, or the numbering
    // expected below would shift.
    _VESOVariableIdentifier_t refused = {-1, "REFUSED_KIND", VESO_SEVARIABLE_KIND_REFUSED, 0.0f};
    _VESOVariableBasicUnit_t unit = {};
    unit.row = &refused;
    CapturedLog quiet = captureLog([&] { EXPECT_EQ(addSimulationEnginePatientDataInfo(&patient, &unit), -1); });
    EXPECT_TRUE(quiet.err.empty());
    unit.row = nullptr;
    EXPECT_EQ(addSimulationEnginePatientDataInfo(&patient, &unit), -1);

    const int admitted = VESO_SEVARIABLE_UNITS - 1;
    // One row more than there are free slots. The first extra gets slot `admitted`, the last that
    // fits gets VESO_SEPATIENT_MIN_CAPACITY - 1, and the one after it is refused with -1.
    std::vector<_VESOVariableIdentifier_t> extra(VESO_SEPATIENT_MIN_CAPACITY - admitted + 1);
    for (size_t i = 0; i < extra.size(); i++) {
        extra[i] = {-1, "", VESO_SEVARIABLE_KIND_ENGINE, 0.0f};
        // The names must differ, since a repeated name would be found as already there and return
        // 0 without filling a slot.
        std::snprintf(extra[i].name, sizeof extra[i].name, "EXTRA_%zu", i);
        unit.row = &extra[i];
        int expected = i + 1 < extra.size() ? admitted + (int)i : -1;
        EXPECT_EQ(addSimulationEnginePatientDataInfo(&patient, &unit), expected) << i;
    }
}

TEST_F(SEPatientTest, NamesOfThirtyTwoBytesWithoutTerminatorMatchNothing)
{
    const char full[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"; // 32 characters
    static_assert(sizeof full == VESO_VARIABLE_NAME_SIZE + 1);
    _VESOVariableIdentifier_t cut = {-1, "", VESO_SEVARIABLE_KIND_ENGINE, 0.0f};
    // The initialiser zeroed the field, so byte 32 remains the terminator. This entry is the bait:
    // a lookup that cut the full name to 31 characters would find it and wrongly succeed.
    std::memcpy(cut.name, full, VESO_VARIABLE_NAME_SIZE - 1); // its first 31 characters
    _VESOVariableBasicUnit_t unit = {};
    unit.row = &cut;
    ASSERT_GE(addSimulationEnginePatientDataInfo(&patient, &unit), 0);
    EXPECT_NE(getSimulationEnginePatientDataInfo(&patient, cut.name), nullptr);

    // Its first 32 bytes hold no terminator, as a full name field of a
    // board's request row would not.
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(getSimulationEnginePatientDataInfo(&patient, full), nullptr);
    });
    EXPECT_TRUE(log.err.empty());
    int period = 12000;
    // Refused before the core service is asked, as the call count of 0 below confirms.
    EXPECT_EQ(addSEPatientCoreServiceSubscription(&patient, full, &period), -1);
    EXPECT_EQ(FakeCoreLinks::subscribeCalls, 0);
}

// One variable through a sequence of reads, writes and overrides; each row
// is applied and then the stored value and words are checked.
TEST_F(SEPatientTest, WriteAndOverrideRules)
{
    enum Op { Write, Override };
    struct Step {
        const char* what;
        Op op;
        float value;
        int32_t writer;
        int rc;
        float value_after;
        int32_t changed_after, writer_after;
    } steps[] = {
        {"an equal value on a fresh slot writes nothing", Write, 0.0f, 0, 0, 0.0f, 0, -1},
        {"a new value is marked written by its writer", Write, 5.0f, 0, 0, 5.0f, 1, 0},
        {"the same value again writes nothing", Write, 5.0f, 0x7fffffff, 0, 5.0f, 1, 0},
        {"an override always writes, also an equal value", Override, 5.0f, 0x7fffffff, 0, 5.0f, 2, 0x7fffffff},
        {"only the core service may override", Override, 9.0f, 0, -1, 5.0f, 2, 0x7fffffff},
        {"a plain write replaces the override mark", Write, 5.0f, 0, 0, 5.0f, 1, 0},
        {"a setup write keeps the changed word", Write, 7.0f, -1, 0, 7.0f, 1, -1},
        {"the core service's write is marked as its own", Write, 8.0f, 0x7fffffff, 0, 8.0f, 1, 0x7fffffff},
    };
    int32_t id = sepid("MAP");
    // One slot goes through the steps in order, so moving a row changes what the next ones start
    // from. Changed is 0 on a fresh slot, 1 after a write and 2 after an override. The skip for
    // equal values does not hold against an override mark: 5.0 over an overridden 5.0 is still
    // written, taking the mark from 2 back to 1. A skipped write also leaves the writer word
    // alone, so the core service's equal 5.0 does not become its own.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        int rc = s.op == Write ? setSimulationEnginePatientDataBySEPIDs(&patient, 1, &id, &s.value, s.writer)
                               : overrideSimulationEnginePatientDataBySEPIDs(&patient, 1, &id, &s.value, s.writer);
        EXPECT_EQ(rc, s.rc);
        Stored after = stored(id);
        EXPECT_EQ(after.value, s.value_after);
        EXPECT_EQ(after.words.changed, s.changed_after);
        EXPECT_EQ(after.words.mode, s.writer_after);
    }
}

TEST_F(SEPatientTest, BatchesGoOnPastAMissingSEPID)
{
    int32_t ids[3] = {sepid("MAP"), VESO_SEPID_NONE, sepid("HW_PING")};
    const float values[3] = {1.0f, 2.0f, 3.0f};
    CapturedLog log = captureLog([&] {
        // The entry in the middle fails the call as a whole, but the ones on both sides are still
        // written. Each of the two calls logs its one bad entry once.
        EXPECT_EQ(setSimulationEnginePatientDataBySEPIDs(&patient, 3, ids, values, 0), -1);
        EXPECT_EQ(overrideSimulationEnginePatientDataBySEPIDs(&patient, 3, ids, values, 0x7fffffff), -1);
    });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 2u);
    float read[3] = {-1.0f, -1.0f, -1.0f};
    int32_t changed[3] = {-1, -1, -1};
    EXPECT_EQ(getSimulationEnginePatientDataBySEPIDs(&patient, 3, ids, read, changed), -1);
    EXPECT_EQ(read[0], 1.0f);
    EXPECT_EQ(read[2], 3.0f);
    // 2, since the override ran after the plain write of the same values.
    EXPECT_EQ(changed[0], 2);
    EXPECT_EQ(changed[2], 2);

    // A SEPID past the store fails its own read alone, as one before it does.
    int32_t past[3] = {1 << 20, ids[2], -2};
    float again[3] = {-1.0f, -1.0f, -1.0f};
    EXPECT_EQ(getSimulationEnginePatientDataBySEPIDs(&patient, 3, past, again, nullptr), -1);
    // A failed read leaves the caller's element untouched, so the -1.0 put there beforehand
    // survives while the valid one in the middle reads 3.0.
    EXPECT_EQ(again[0], -1.0f);
    EXPECT_EQ(again[1], 3.0f);
    EXPECT_EQ(again[2], -1.0f);

    int32_t good[2] = {ids[0], ids[2]};
    EXPECT_EQ(getSimulationEnginePatientDataBySEPIDs(&patient, 2, good, read, nullptr), 0);
    // A count of 0 is an error and not an empty success.
    EXPECT_EQ(getSimulationEnginePatientDataBySEPIDs(&patient, 0, good, read, nullptr), -1);
}

TEST_F(SEPatientTest, StateAndSpeedReachTheHardwareVariables)
{
    struct Case {
        int state;
        float reset;
    } cases[] = {{VESO_SIMSTATE_PAUSED, 1.0f},  {VESO_SIMSTATE_CONNECTED, 0.0f}, {VESO_SIMSTATE_CONNECTED_IDLE, 0.0f},
                 {VESO_SIMSTATE_STARTED, 1.0f}, {VESO_SIMSTATE_STOPPED, 1.0f}};
    int32_t reset = sepid("HW_RESET");
    // HW_RESET is 0.0 in the two connected states and 1.0 in the others listed. Going from STARTED
    // to STOPPED writes an equal 1.0, which changes nothing, so the words checked are still those
    // of the earlier write.
    for (const Case& c : cases) {
        EXPECT_EQ(setSEPatientState(&patient, c.state), 0);
        EXPECT_EQ(getSEPatientState(&patient), c.state);
        Stored s = stored(reset);
        EXPECT_EQ(s.value, c.reset) << c.state;
        EXPECT_EQ(s.words.changed, 1);
        EXPECT_EQ(s.words.mode, 0);
    }
    EXPECT_EQ(setSEPatientSpeed(&patient, 2.5f), 0);
    EXPECT_EQ(stored(sepid("HW_PATSPEED")).value, 2.5f);
    EXPECT_EQ(getSEPatientState(&patient), VESO_SIMSTATE_STOPPED); // the speed leaves the state alone
    EXPECT_EQ(getSEPatientReference(&patient), 0x10000);
    // Without a patient the reference is 0x7fffffff and the state 0, so callers get a value and no
    // crash.
    EXPECT_EQ(getSEPatientReference(nullptr), 0x7fffffff);
    EXPECT_EQ(getSEPatientState(nullptr), 0);
}

TEST(SEPatientBare, StateIsStoredEvenWithoutTheHardwareVariable)
{
    veso_simulationengine_patient patient = {};
    int engineStandIn = 0;
    sepatient_initarg arg = {};
    arg.engine = (veso_simulation_engine*)&engineStandIn;
    ASSERT_EQ(initVESOSimulationEnginePatient(&patient, &arg), 0);
    EXPECT_EQ(getSEPatientState(&patient), VESO_SIMSTATE_INITIALISED);
    // The state is stored before the mirroring into HW_RESET fails, so -1 here reports the missing
    // variable and not a lost state.
    CapturedLog log = captureLog([&] { EXPECT_EQ(setSEPatientState(&patient, VESO_SIMSTATE_CONNECTED), -1); });
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 1u);
    EXPECT_EQ(getSEPatientState(&patient), VESO_SIMSTATE_CONNECTED);
    EXPECT_EQ(destroyVESOSimulationEnginePatient(&patient), 0);
}

TEST(SEPatientBare, InitRefusesOverlongTextsAndAMissingEngine)
{
    veso_simulationengine_patient patient = {};
    int engineStandIn = 0;
    sepatient_initarg arg = {};
    EXPECT_EQ(initVESOSimulationEnginePatient(&patient, &arg), -1); // no engine
    arg.engine = (veso_simulation_engine*)&engineStandIn;
    // Filling the whole array leaves no terminator inside it; init has to notice this within the
    // array's bounds and refuse quietly.
    std::memset(arg.name, 'n', sizeof arg.name); // 128 characters, no terminator
    CapturedLog log = captureLog([&] { EXPECT_EQ(initVESOSimulationEnginePatient(&patient, &arg), -1); });
    EXPECT_TRUE(log.err.empty());
    // Emptied again so that the description alone can cause the next refusal.
    arg.name[0] = '\0';
    std::memset(arg.description, 'd', sizeof arg.description);
    EXPECT_EQ(initVESOSimulationEnginePatient(&patient, &arg), -1);
}

} // namespace
