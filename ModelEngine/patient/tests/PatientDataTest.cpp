// The patient's data blocks: the sub-block layout and references, reads
// and writes by references with their flags, dirty marks and clamping, and
// the model-side copy of dirty inputs and publication of results.
#include "CSLog.h"
#include "DataIdentifier.h"
#include "VESOThread.h"
#include "patient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace com_zir::model;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Shorthand for the packed reference that the write and read calls take: the sub-block number in
// the upper 16 bits and the variable index in the lower 16. Index 90 lies in sub-block 3, so
// ref(90) is (3 << 16) | 90. An index outside 1..1270 yields 0xFFFFFFFF.
uint32_t ref(int index)
{
    return variableIndexToReference(index);
}

// Ties three tables together: the sub-block descriptions, the references computed from an index,
// and the per-type lookup from kind to sub-block. A layout change that updates only one of them
// fails here.
TEST(DataBlockLayout, SubBlocksTileTheBlock)
{
    EXPECT_EQ(getMaxDatablockBLOCKLength(), 87);
    // Each row is sub-block, first index, length, owner. Sub-blocks 57 and 58 describe the same
    // nine values 750..758 for owners 9 and 10, and 61 and 63 share 775..831, so a range can have
    // more than one owner. The last row ends at 1242 + 29 - 1 = 1270, the highest valid index.
    const int tellingRows[][4] = {
        {0, 1, 56, 0}, {3, 89, 5, 3}, {24, 331, 52, 0}, {48, 616, 87, 0}, {57, 750, 9, 9}, {58, 750, 9, 10},
        {61, 775, 57, 13}, {63, 775, 57, 15}, {72, 1076, 32, 0}, {80, 1123, 27, 8}, {84, 1161, 23, 12},
        {95, 1228, 14, 23}, {96, 1242, 29, 26},
    };
    for (const auto& r : tellingRows) {
        const vesodatablocksubinfo& s = veso_datablock_subinfo[r[0]];
        EXPECT_EQ(s.first, r[1]) << r[0];
        EXPECT_EQ(s.length, r[2]) << r[0];
        EXPECT_EQ(s.owner, r[3]) << r[0];
    }
    // Every variable lies in the sub-block its reference names, and owners
    // follow 24k + t.
    for (int index = 1; index <= 1270; index++) {
        // The upper half of the reference selects the sub-block and the index must fall in its
        // half-open range. For index 90, sub-block 3 starts at 89 with length 5, so it covers
        // 89..93.
        uint32_t r = ref(index);
        ASSERT_EQ((int)(r & 0xFFFF), index);
        const vesodatablocksubinfo& s = veso_datablock_subinfo[r >> 16];
        ASSERT_GE(index, s.first) << index;
        ASSERT_LT(index, s.first + s.length) << index;
    }
    // The first 96 sub-blocks are four runs of 24, one run per kind: outputs from 0, states from
    // 24, parameters from 48, inputs from 72. The remainder modulo 24 is therefore the owning
    // type.
    for (int s = 0; s < 96; s++)
        EXPECT_EQ(veso_datablock_subinfo[s].owner, s % 24) << s;
    for (int t = 0; t < 24; t++)
        EXPECT_EQ(veso_datablock_subindex[t][3], 72 + t);
    // Row 24 of the lookup stands for the general inputs. They have an inputs sub-block, 96, but
    // no outputs sub-block, which -1 marks.
    EXPECT_EQ(veso_datablock_subindex[24][3], 96);
    EXPECT_EQ(veso_datablock_subindex[24][0], -1);
}

TEST(DataBlockLayout, ReferencesAndOwners)
{
    // The cases sit on the edges: 56 and 57 straddle sub-blocks 0 and 1, 758 and 759 straddle 58
    // and 60, and 1270 is the last index. In sub-block 0 the reference equals the plain index.
    // Where owners share a range the later sub-block is named: 750 resolves to 58, not 57, and 800
    // to 63, not 61.
    const struct {
        int index;
        uint32_t reference;
    } cases[] = {
        {0, 0xFFFFFFFFu},           {-1, 0xFFFFFFFFu},          {1271, 0xFFFFFFFFu},
        {1, 1},                     {56, 56},                   {57, (1u << 16) | 57},
        {750, (58u << 16) | 750},   {758, (58u << 16) | 758},   {759, (60u << 16) | 759},
        {800, (63u << 16) | 800},   {1123, (80u << 16) | 1123}, {1242, (96u << 16) | 1242},
        {1270, (96u << 16) | 1270},
    };
    for (const auto& c : cases)
        EXPECT_EQ(variableIndexToReference(c.index), c.reference) << c.index;

    // 26 is the owner of the general inputs and also the answer for an index outside the block, so
    // this result alone does not tell a valid index from an invalid one.
    for (int index : {0, -1, 1271, 1242, 1270})
        EXPECT_EQ(variableIndexToModelID(index), 26) << index;
    for (int index : {1, 56})
        EXPECT_EQ(variableIndexToModelID(index), 0) << index;
    EXPECT_EQ(variableIndexToModelID(90), 3);
    // Index 800 belongs to sub-block 63, and 63 % 24 gives 15, although sub-block 61 of owner 13
    // covers the same value.
    EXPECT_EQ(variableIndexToModelID(800), 15);
    EXPECT_EQ(variableIndexToModelID(1123), 8);
}

// A bare patient holding just what the data blocks need. Writes land in the live block,
// updateDataBlock carries dirty inputs on to working and mirror, and syncForModel publishes
// working results to live and mirror. Flags and dirty marks are reached through the live block's
// indicator, the one block here that has it.
class PatientBlocks : public testing::Test {
protected:
    // These calls take no patient, so what they set up is shared by the whole suite and is done
    // once instead of before each test.
    static void SetUpTestSuite()
    {
        ASSERT_EQ(setupModelVariableIdentifiers(), 0);
        ASSERT_EQ(setupModelVariableBasicUnit(), 0);
    }

    void SetUp() override
    {
        // Zeroed memory matters: the tests expect untouched values, flags and marks to read 0. It
        // must be released with free, after the members that hold resources have been destroyed.
        p = (patient*)std::calloc(1, sizeof(patient));
        ASSERT_NE(p, nullptr);
        p->type = VESO_PATIENT_ADULT;
        // Set before the block is initialized, because initVESODataBlock also clears the flags and
        // marks behind this pointer.
        p->live.indicator = &p->indicator;
        ASSERT_EQ(initVESODataBlock(&p->live), 0);
        ASSERT_EQ(initVESODataBlock(&p->working), 0);
        ASSERT_EQ(initVESODataBlock(&p->mirror), 0);
        // The slots belong to the fixture, not to the patient. GoogleTest builds a new fixture for
        // each test, so they start out null and a test has to call giveModel before it can
        // publish.
        p->models = slots;
        ASSERT_EQ(initVESOArray(&p->drugconcentrations, 16, 16, sizeof(DrugConcentration)), 0);
        ASSERT_EQ(initVESOArray(&p->modeldrugdata, 16, 16, sizeof(DrugConcentration)), 0);
        initDataLock(&p->drugconcentrationslock);
        initDataLock(&p->modeldrugdatalock);
    }

    void TearDown() override
    {
        // The blocks, arrays and locks are embedded in the patient, so they are taken down first
        // and the memory under them is freed last.
        destroyVESODataBlock(&p->live);
        destroyVESODataBlock(&p->working);
        destroyVESODataBlock(&p->mirror);
        deleteVESOArray(&p->drugconcentrations);
        deleteVESOArray(&p->modeldrugdata);
        destroyDataLock(&p->drugconcentrationslock);
        destroyDataLock(&p->modeldrugdatalock);
        std::free(p);
    }

    // The shells are opaque to the data blocks: any non-null slot will do.
    void giveModel(ModelType t) { slots[t] = reinterpret_cast<com_zir::model::model*>(&shellStandIn); }

    // Sends one batch through the normal or the instant write. The values array needs an entry for
    // each reference and is not const, since a clamped value is written back into it. Without
    // modes every entry counts as mode 1.
    int write(std::initializer_list<uint32_t> refs, float* values, const int32_t* modes = nullptr,
              bool instant = false)
    {
        // The argument carries a raw pointer to the references, so they are copied into a vector
        // that outlives the call. The null third field is the position list; without it entry i
        // uses values[i].
        std::vector<uint32_t> r(refs);
        patient_model_x_arg arg = {(int32_t)r.size(), r.data(), nullptr, values, modes};
        return instant ? setPatientModelInstantDataByReferences(p, &arg) : setPatientModelDataByReferences(p, &arg);
    }

    // Flags are kept per variable index, dirty marks per sub-block. One mark therefore covers all
    // variables of its sub-block.
    int32_t flag(int index) const { return p->indicator.flag[index]; }
    uint8_t dirty(int subBlock) const { return p->indicator.dirty[subBlock]; }

    patient* p = nullptr;
    com_zir::model::model* slots[VESO_MODEL_TYPES] = {};
    int shellStandIn = 0;
};

TEST_F(PatientBlocks, WriteClampsByPatientTypeAndWritesTheClampBack)
{
    // Limits depend on the patient type. For index 90 an adult is held to 30..220, so 250 becomes
    // 220 and 10 becomes 30, and the childbirth type gets the same upper limit, while a pediatric
    // patient keeps 250. Type 7 matches no limits and the value passes unchanged, as does -5 at
    // index 2.
    const struct {
        VESOPatientType type;
        int index;
        float value;
        float stored;
    } cases[] = {
        {VESO_PATIENT_ADULT, 90, 250, 220},     {VESO_PATIENT_PEDIATRIC, 90, 250, 250},
        {VESO_PATIENT_ADULT, 90, 10, 30},       {VESO_PATIENT_BABY, 128, 60, 60},
        {VESO_PATIENT_ADULT, 128, 60, 40},      {VESO_PATIENT_CHILDBIRTH, 90, 250, 220},
        {(VESOPatientType)7, 90, 250, 250},     {VESO_PATIENT_ADULT, 2, -5, -5},
    };
    for (const auto& c : cases) {
        p->type = c.type;
        // A copy is passed because the call overwrites its argument with the stored value.
        float value = c.value;
        ASSERT_EQ(write({ref(c.index)}, &value), 0);
        EXPECT_EQ(p->live.value[c.index], c.stored) << c.type << " " << c.index;
        EXPECT_EQ(value, c.stored) << "the caller's array holds what was stored";
        EXPECT_EQ(p->working.value[c.index], 0) << "a normal write reaches only the live block";
    }
}

// The clamp lets NaN through and makes an infinity the limit: a value that
// is not finite is refused instead, in every block a write reaches, and the
// variable keeps its last good value, while the batch's other entries are
// written.
TEST_F(PatientBlocks, AValueThatIsNotFiniteIsRefusedAndTheLastGoodOneKept)
{
    p->type = VESO_PATIENT_ADULT;
    // The normal write has to come first. It leaves working and mirror at 0, which the checks
    // below expect; after an instant pass both blocks would already hold 80.
    for (bool instant : {false, true}) {
        for (float bad : {NAN, INFINITY, -INFINITY}) {
            SCOPED_TRACE(std::string(instant ? "instant " : "") + std::to_string(bad));
            // Index 90 gets its last good value again in each round, and index 1 goes back to 7 so
            // that the later 9 can only come from the mixed batch.
            float good[2] = {80, 7};
            ASSERT_EQ(write({ref(90), ref(1)}, good, nullptr, instant), 0);
            // The bad value stands first, so the 9 behind it proves that the batch goes on after a
            // refusal. The return value is still -1.
            float values[2] = {bad, 9};
            CaptureStderr();
            EXPECT_EQ(write({ref(90), ref(1)}, values, nullptr, instant), -1);
            EXPECT_NE(GetCapturedStderr().find("Invalid or null argument/variable"), std::string::npos);
            EXPECT_EQ(p->live.value[90], 80);
            EXPECT_EQ(p->live.value[1], 9);
            EXPECT_EQ(p->working.value[90], instant ? 80 : 0);
            EXPECT_EQ(p->mirror.value[90], instant ? 80 : 0);
        }
    }
}

TEST_F(PatientBlocks, WriteSetsFlagsAndDirtyMarks)
{
    // One variable each from an output sub-block (0), a type's inputs (80) and the general inputs
    // (96). Sub-block 79 also starts at 1123 but is empty, so it must stay unmarked.
    float values[3] = {7, 8, 9};
    ASSERT_EQ(write({ref(1), ref(1123), ref(1242)}, values), 0);
    EXPECT_EQ(flag(1), 1);
    EXPECT_EQ(flag(1123), 1);
    EXPECT_EQ(dirty(0), 1);
    EXPECT_EQ(dirty(80), 1);
    EXPECT_EQ(dirty(96), 1);
    EXPECT_EQ(dirty(79), 0);

    // With modes, mode 0 skips the entry and another mode is the flag.
    float more[2] = {100, 101};
    const int32_t modes[2] = {0, 2};
    // Mode 0 leaves both the value and the flag of index 2 alone, while index 3 takes 101 and the
    // flag 2.
    ASSERT_EQ(write({ref(2), ref(3)}, more, modes), 0);
    EXPECT_EQ(p->live.value[2], 0);
    EXPECT_EQ(flag(2), 0);
    EXPECT_EQ(p->live.value[3], 101);
    EXPECT_EQ(flag(3), 2);

    // Skipped silently: reference -1 and an index beyond the block.
    float skipped[2] = {5, 5};
    // Index 2000 is past the last variable, 1270. Such entries do not make the batch fail, unlike
    // a valid index paired with the wrong sub-block, which returns -1.
    CaptureStderr();
    EXPECT_EQ(write({0xFFFFFFFFu, (96u << 16) | 2000u}, skipped), 0);
    EXPECT_EQ(GetCapturedStderr(), "");
}

TEST_F(PatientBlocks, ReferencesThatDoNotMatchTheirIndexAreRefused)
{
    // Entry by entry: 50, 60 and 70 belong to refused references and 80 to the valid one, so a
    // live value of 80 shows which entry got through.
    float values[4] = {50, 60, 70, 80};
    CaptureStderr();
    // A sub-block far beyond the 97 marks, a wrong sub-block for HR, index
    // 0 and a good entry that must still be written.
    EXPECT_EQ(write({(5000u << 16) | 90u, (5u << 16) | 90u, 0u, ref(90)}, values), -1);
    EXPECT_NE(GetCapturedStderr().find("Invalid or null argument/variable"), std::string::npos);
    EXPECT_EQ(p->live.value[90], 80);
    // A refused reference must not mark the sub-block it names. Mark 3 comes from the valid entry,
    // and slot 0 of the block stays 0 because index 0 is not a variable.
    EXPECT_EQ(dirty(5), 0);
    EXPECT_EQ(dirty(3), 1);
    EXPECT_EQ(p->live.value[0], 0);
    // An empty sub-block that starts where a filled one starts does not hold
    // its values: its mark would never bring the write to the model.
    float fio2 = 0.5f;
    // Index 1123 belongs to sub-block 80, so a reference through 79 is refused even though both
    // start at that index.
    EXPECT_EQ(write({(79u << 16) | 1123u}, &fio2), -1);
    EXPECT_EQ(dirty(79), 0);
}

TEST_F(PatientBlocks, BatchArgumentChecks)
{
    float v = 1;
    uint32_t r = ref(1);
    // A count of 0 is an error, not an empty success, even when the pointers are good.
    patient_model_x_arg empty = {0, &r, nullptr, &v, nullptr};
    patient_model_x_arg noValues = {1, &r, nullptr, nullptr, nullptr};
    CaptureStderr();
    EXPECT_EQ(setPatientModelDataByReferences(p, &empty), -1);
    EXPECT_EQ(setPatientModelDataByReferences(p, &noValues), -1);
    EXPECT_EQ(setPatientModelDataByReferences(nullptr, &noValues), -1);
    EXPECT_EQ(setPatientModelInstantDataByReferences(p, nullptr), -1);
    EXPECT_EQ(getPatientModelDataByReferences(p, &empty), -1);
    EXPECT_NE(GetCapturedStderr().find("Invalid or null argument/variable"), std::string::npos);
    // The fixture's adult type has the value 0, so a null patient is told apart by -1.
    EXPECT_EQ(getPatientType(p), 0);
    EXPECT_EQ(getPatientType(nullptr), -1);
}

// The batch read gathers live values into caller-chosen slots; the single read returns one value
// and is stricter about bad references.
TEST_F(PatientBlocks, ReadsByReferences)
{
    p->live.value[25] = 120;
    p->live.value[26] = 80;
    p->live.value[90] = 72;
    const uint32_t refs[4] = {ref(25), ref(26), 0xFFFFFFFFu, ref(90)};
    // Each position names the slot in values for its reference: index 25 goes to slot 2, index 26
    // is dropped by -1, the invalid reference is skipped although it names slot 0, and index 90
    // goes to slot 0. Slot 1 is not named and keeps its -1.
    const int32_t positions[4] = {2, -1, 0, 0};
    // Zero modes do not suppress a read the way they skip an entry of a write: slots 0 and 2 are
    // still filled.
    const int32_t modes[3] = {0, 9, 0};
    float values[3] = {-1, -1, -1};
    patient_model_x_arg arg = {4, refs, positions, values, modes};
    ASSERT_EQ(getPatientModelDataByReferences(p, &arg), 0);
    EXPECT_EQ(values[0], 72);
    EXPECT_EQ(values[1], -1);
    EXPECT_EQ(values[2], 120);

    float v = -1;
    EXPECT_EQ(getPatientModelDataByRefer(p, (int)ref(90), &v), 0);
    EXPECT_EQ(v, 72);
    CaptureStderr();
    v = -1;
    // The single read reports an invalid reference with -1 and leaves the output alone, where the
    // batch read passes over it and still returns 0.
    EXPECT_EQ(getPatientModelDataByRefer(p, (int)((96u << 16) | 2000u), &v), -1);
    EXPECT_EQ(v, -1) << "an index beyond the block is refused, not read";
    EXPECT_EQ(getPatientModelDataByRefer(p, -1, &v), -1);
    EXPECT_EQ(getPatientModelDataByRefer(p, (int)ref(90), nullptr), -1);
    EXPECT_NE(GetCapturedStderr().find("Invalid or null argument/variable"), std::string::npos);
}

// A flag of 2 holds an output: each publication takes the live value for the mirror instead of the
// model's result, and the flag stays until something else changes it.
TEST_F(PatientBlocks, HeldOutputSurvivesPublication)
{
    giveModel(MODEL_UCV);
    // Writing into the working block directly plays the part of a model that has just computed its
    // results.
    p->working.value[5] = 78; // the model's own MAP
    p->working.value[6] = 4;
    float values[2] = {1, 55};
    // Index 6 has mode 0, so its 1 is skipped and the model's 4 is published. Index 5 has mode 2
    // and is held at 55.
    const int32_t modes[2] = {0, 2};
    ASSERT_EQ(write({ref(6), ref(5)}, values, modes), 0);
    EXPECT_EQ(flag(6), 0);

    // Several rounds are needed to tell a hold from a one-time override, which would survive the
    // first publication only.
    for (int tick = 0; tick < 3; tick++) {
        ASSERT_EQ(syncForModel(p, MODEL_UCV), 0);
        EXPECT_EQ(p->live.value[5], 55);
        EXPECT_EQ(p->mirror.value[5], 55) << "other models see the override";
        EXPECT_EQ(p->working.value[5], 78) << "the model keeps its own value";
        EXPECT_EQ(flag(5), 2);
        EXPECT_EQ(p->live.value[6], 4) << "an unflagged output is the model's";
    }
}

// A write without modes sets flag 1. The next publication passes the written 40 to the mirror and
// clears the flag, and the one after that publishes the model's 96 again.
TEST_F(PatientBlocks, SetOnceOutputIsTakenOnceThenReleased)
{
    giveModel(MODEL_UCV);
    p->working.value[1] = 96; // the model's own CO
    float value = 40;
    ASSERT_EQ(write({ref(1)}, &value), 0);
    EXPECT_EQ(flag(1), 1);

    ASSERT_EQ(syncForModel(p, MODEL_UCV), 0);
    EXPECT_EQ(p->mirror.value[1], 40);
    EXPECT_EQ(p->live.value[1], 40);
    EXPECT_EQ(flag(1), 0);

    ASSERT_EQ(syncForModel(p, MODEL_UCV), 0);
    EXPECT_EQ(p->live.value[1], 96);
    EXPECT_EQ(p->mirror.value[1], 96);
}

// Flags protect outputs only. States are copied whatever their flag says, and a live block without
// an indicator has its outputs overwritten too.
TEST_F(PatientBlocks, PublicationCopiesStatesAndWithoutIndicatorEverything)
{
    giveModel(MODEL_UCV);
    // The state sub-block of type 0 starts at 331 and has 52 entries, so 382 is its last one;
    // checking both ends shows that the whole range is copied.
    p->working.value[331] = 3;  // first state of type 0
    p->working.value[382] = 4;  // last state of type 0
    p->live.value[331] = 99;
    p->indicator.flag[331] = 2; // flags on states are only recorded
    ASSERT_EQ(syncForModel(p, MODEL_UCV), 0);
    EXPECT_EQ(p->live.value[331], 3);
    EXPECT_EQ(p->mirror.value[382], 4);

    // The flag set below is still in the patient's indicator, but publication looks for flags
    // through the live block. With the pointer gone the hold on index 1 is not seen and 22 gives
    // way to 11.
    p->live.indicator = nullptr;
    p->working.value[1] = 11;
    p->indicator.flag[1] = 2;
    p->live.value[1] = 22;
    ASSERT_EQ(syncForModel(p, MODEL_UCV), 0);
    EXPECT_EQ(p->live.value[1], 11);
    float buffer[VESO_MODEL_BUFFER_SIZE];
    CaptureStderr();
    // The copy of inputs depends on the dirty marks, so without an indicator it has nothing to go
    // by and returns -1.
    EXPECT_EQ(updateDataBlock(p, 72, buffer), -1);
    EXPECT_EQ(GetCapturedStderr(), "") << "no indicator fails silently";
}

TEST_F(PatientBlocks, SyncArgumentChecks)
{
    CaptureStderr();
    EXPECT_EQ(syncForModel(p, MODEL_UCV), -1) << "no shell in the slot";
    EXPECT_EQ(syncForModel(p, MODEL_NONE), -1);
    EXPECT_EQ(syncForModel(nullptr, MODEL_UCV), -1);
    EXPECT_EQ(syncForModelState(p, (ModelType)-1), -1);
    float buffer[VESO_MODEL_BUFFER_SIZE];
    // Sub-blocks run from 0 to 96, so 97 is the first invalid number.
    EXPECT_EQ(updateDataBlock(p, 97, buffer), -1);
    EXPECT_EQ(updateDataBlock(p, 0, nullptr), -1);
    EXPECT_NE(GetCapturedStderr().find("Invalid or null argument/variable"), std::string::npos);
}

// Inputs travel the other way from outputs: from live to working, mirror and the caller's buffer,
// and only when their sub-block is marked.
TEST_F(PatientBlocks, DirtyInputsReachTheModelsAtTheirCopy)
{
    float buffer[VESO_MODEL_BUFFER_SIZE];
    std::memset(buffer, 0, sizeof(buffer));
    // Storing into the live block directly sets no mark, so the copy succeeds with 0 but moves
    // nothing. Outside writes have to go through the write functions to reach a model.
    p->live.value[1123] = 0.21f;
    EXPECT_EQ(updateDataBlock(p, 80, buffer), 0);
    EXPECT_EQ(p->working.value[1123], 0) << "a clean sub-block is not copied";

    // Indexes 1123 and 1149 are the first and last of the 27 inputs in sub-block 80. The buffer
    // counts from the start of the sub-block, so 1149 arrives at 1149 - 1123 = 26.
    float fio2[2] = {0.5f, 3};
    ASSERT_EQ(write({ref(1123), ref(1149)}, fio2), 0);
    EXPECT_EQ(p->working.value[1123], 0);
    ASSERT_EQ(updateDataBlock(p, 80, buffer), 0);
    // The copy consumes the mark but not the flag, whereas publication clears flag 1 on an output.
    EXPECT_EQ(dirty(80), 0);
    EXPECT_EQ(buffer[0], 0.5f);
    EXPECT_EQ(buffer[26], 3);
    EXPECT_EQ(p->working.value[1123], 0.5f);
    EXPECT_EQ(p->mirror.value[1149], 3);
    EXPECT_EQ(flag(1123), 1) << "flags on inputs are only recorded";
}

TEST_F(PatientBlocks, InstantWriteReachesWorkingAndMirrorAtOnce)
{
    // Index 616 is the first entry of parameter sub-block 48. A normal write would leave the
    // working value at 0; the instant write stores it in all three blocks.
    float value = 0.7f; // a parameter of type 0, never copied by the tick
    ASSERT_EQ(write({ref(616)}, &value, nullptr, true), 0);
    EXPECT_EQ(p->live.value[616], 0.7f);
    EXPECT_EQ(p->working.value[616], 0.7f);
    EXPECT_EQ(p->mirror.value[616], 0.7f);
    EXPECT_EQ(flag(616), 1);

    float hr = 400;
    ASSERT_EQ(write({ref(90)}, &hr, nullptr, true), 0);
    EXPECT_EQ(p->working.value[90], 220) << "the instant write clamps too";
}

// Publishing this model also replaces the patient's concentration list with the model's drug data.
// The size of 2 shows that the list is replaced, not appended to: the record named Old is gone.
TEST_F(PatientBlocks, PharmacokineticPublicationRefreshesConcentrations)
{
    giveModel(MODEL_PK);
    DrugConcentration c;
    std::memset(&c, 0, sizeof(c));
    std::strcpy(c.name, "Old");
    ASSERT_EQ(addToVArray(&p->drugconcentrations, -1, &c), 0);
    // The same record is reused for each add, which works because the array keeps its own copy;
    // the two different names read back below depend on that.
    std::strcpy(c.name, "Propofol");
    c.concentration[3] = 0.4f;
    ASSERT_EQ(addToVArray(&p->modeldrugdata, -1, &c), 0);
    std::strcpy(c.name, "Fentanyl");
    ASSERT_EQ(addToVArray(&p->modeldrugdata, -1, &c), 0);

    ASSERT_EQ(syncForModel(p, MODEL_PK), 0);
    ASSERT_EQ(getVArraySize(&p->drugconcentrations), 2);
    EXPECT_STREQ(((DrugConcentration*)getFromVArray(&p->drugconcentrations, 0))->name, "Propofol");
    EXPECT_STREQ(((DrugConcentration*)getFromVArray(&p->drugconcentrations, 1))->name, "Fentanyl");
}

TEST_F(PatientBlocks, InitClearsValuesFlagsAndMarks)
{
    float value = 5;
    ASSERT_EQ(write({ref(1123)}, &value), 0);
    // Re-initializing the live block resets the shared flags and marks along with the values, so a
    // write made before it leaves no trace.
    destroyVESODataBlock(&p->live);
    ASSERT_EQ(initVESODataBlock(&p->live), 0);
    EXPECT_EQ(p->live.value[1123], 0);
    EXPECT_EQ(flag(1123), 0);
    EXPECT_EQ(dirty(80), 0);
    CaptureStderr();
    EXPECT_EQ(initVESODataBlock(nullptr), -1);
    EXPECT_NE(GetCapturedStderr().find("Invalid or null argument/variable"), std::string::npos);
}

// An outside writer and the model thread meet on one input sub-block. The
// last value written must reach the working block: a write racing the copy
// is taken now or at the next copy, never lost.
struct WriterArg {
    patient* p;
    int writes;
};

// Plays the outside writer. Values count up from 1, so the one found at the end tells which write
// was the last to arrive. Mode 2 is used for each write, and the flag is expected to be 2 once the
// race is over.
void* writerThread(void* a)
{
    auto* w = (WriterArg*)a;
    uint32_t r = variableIndexToReference(1123);
    for (int i = 1; i <= w->writes; i++) {
        float v = (float)i;
        int32_t mode = 2;
        patient_model_x_arg arg = {1, &r, nullptr, &v, &mode};
        setPatientModelDataByReferences(w->p, &arg);
    }
    return nullptr;
}

TEST_F(PatientBlocks, OutsideWritesRacingTheCopyAreNotLost)
{
    // The argument lives on this stack frame, so the thread has to be joined before the test
    // returns.
    WriterArg w = {p, 20000};
    pthread_t writer;
    ASSERT_EQ(createVESOThread(&writer, writerThread, &w), 0);
    float buffer[VESO_MODEL_BUFFER_SIZE];
    // This thread plays the model side and copies while the writer runs. Which writes each copy
    // sees is left open; only the final state is checked.
    for (int i = 0; i < 20000; i++)
        updateDataBlock(p, 80, buffer);
    joinVESOThread(writer, nullptr);
    // Needed after the join: the last write may have come after the loop's final copy. No writer
    // is left now, so one more copy has to bring 20000 over. If a copy cleared the mark of a write
    // it had not taken, an older value would remain here.
    updateDataBlock(p, 80, buffer);
    EXPECT_EQ(p->working.value[1123], 20000.0f);
    EXPECT_EQ(p->mirror.value[1123], 20000.0f);
    EXPECT_EQ(flag(1123), 2);
}

TEST_F(PatientBlocks, SubscriptionPeriods)
{
    int period = 0;
    // Returns the variable's reference and stores its period. BP_SYS is index 25 in sub-block 0,
    // so its reference is just 25, while PEEP carries sub-block 96 in the upper half.
    EXPECT_EQ(subscribePublishModelVariable("BP_SYS", &period), 25);
    EXPECT_EQ(period, 12000);
    EXPECT_EQ(subscribePublishModelVariable("PEEP", &period), (int)((96u << 16) | 1242u));
    EXPECT_EQ(period, 120000);
    // The period pointer is optional here, unlike in the hybrid call further down.
    EXPECT_EQ(subscribePublishModelVariable("HR", nullptr), (int)ref(90));
    period = 5;
    // A name that is not found returns -1 and leaves the caller's period as it was.
    EXPECT_EQ(subscribePublishModelVariable("SBP", &period), -1) << "an alias is not a name";
    EXPECT_EQ(period, 5);
    CaptureStderr();
    EXPECT_EQ(subscribePublishModelVariable(nullptr, &period), -1);
    EXPECT_NE(GetCapturedStderr().find("Invalid or null argument/variable"), std::string::npos);

    // The number selects which set of hybrid variables is searched: FIO2 is found under 0 and
    // LCWMTYPE under 1. Success is 0, not a reference.
    EXPECT_EQ(subscribePublishHybridVariable("FIO2", 0, &period), 0);
    EXPECT_EQ(period, 120000);
    EXPECT_EQ(subscribePublishHybridVariable("LCWMTYPE", 1, &period), 0);
    EXPECT_EQ(period, 12000);
    CaptureStderr();
    // An unknown set, a name outside the set and null arguments all fail without a log line,
    // whereas the model variant logs a null name.
    EXPECT_EQ(subscribePublishHybridVariable("FIO2", 2, &period), -1);
    EXPECT_EQ(subscribePublishHybridVariable("HR", 0, &period), -1);
    EXPECT_EQ(subscribePublishHybridVariable("FIO2", 0, nullptr), -1);
    EXPECT_EQ(subscribePublishHybridVariable(nullptr, 0, &period), -1);
    EXPECT_EQ(GetCapturedStderr(), "");
}

} // namespace
