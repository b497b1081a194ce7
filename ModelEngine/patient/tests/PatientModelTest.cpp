// Model shells: creation, binding to the working block, the crossover
// tables and the gathering of inputs across models.
#include "PatientModel.h"
#include "TestPatient.h"

#include "CSLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace com_zir::model;
using pelorin_test::TestPatient;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// A new shell is bound to nothing. Destroying null succeeds, and the teardown of ShellTest depends
// on that for slots no test filled.
TEST(ModelShell, CreateAndDestroy)
{
    model* shell = createEmptyModel();
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->type, MODEL_NONE);
    EXPECT_STREQ(shell->name, "");
    EXPECT_EQ(shell->inputs, nullptr);
    EXPECT_EQ(shell->outputs, nullptr);
    EXPECT_EQ(shell->states, nullptr);
    EXPECT_EQ(shell->parameters, nullptr);
    EXPECT_EQ(shell->basemodel, nullptr);
    EXPECT_EQ(shell->patient, nullptr);
    EXPECT_EQ(shell->run, nullptr);
    // The inputs buffer belongs to the shell, so it has to come from malloc or calloc. Outputs,
    // states and parameters are different: binding points them into the patient's working block.
    shell->inputs = (float*)std::malloc(7 * sizeof(float)); // released with the shell
    EXPECT_EQ(destroyEmptyModel(shell), 0);
    EXPECT_EQ(destroyEmptyModel(nullptr), 0);
}

// Each row lists the types a model may read from. The forward table must be a subset of the full
// one, so that a forward gathering never uses a source the full row would refuse.
TEST(ModelShell, CrossoverTables)
{
    int crossover = 0, forward = 0;
    for (int t = 0; t < VESO_MODEL_TYPES; t++) {
        const veso_model_crossover_row& all = veso_model_crossover[t];
        const veso_model_crossover_row& fwd = veso_model_forward_crossover[t];
        crossover += all.count;
        forward += fwd.count;
        for (int i = 0; i < fwd.count; i++)
            EXPECT_NE(std::find(all.types, all.types + all.count, fwd.types[i]), all.types + all.count)
                << "type " << t << " reads forward from " << fwd.types[i];
    }
    // The totals catch an added or dropped entry that the spot checks below would miss: 59 links,
    // of which 46 are forward.
    EXPECT_EQ(crossover, 59);
    EXPECT_EQ(forward, 46);
    EXPECT_EQ(veso_model_crossover[8].count, 4);
    EXPECT_EQ(veso_model_crossover[8].types[3], 12);
    EXPECT_EQ(veso_model_forward_crossover[8].count, 3);
    EXPECT_EQ(veso_model_crossover[23].count, 6);
    EXPECT_EQ(veso_model_crossover[23].types[5], 9);
    EXPECT_EQ(veso_model_forward_crossover[20].types[0], 19);
    EXPECT_EQ(veso_model_crossover[24].count, 0);
}

class ShellTest : public testing::Test {
protected:
    // Puts a shell into its slot and binds it. The slot must be filled before initPatientModel,
    // which finds the shell by type and fails on an empty slot. With a count of 0 the inputs stay
    // null, which the gathering functions refuse.
    model* place(ModelType type, int inputCount)
    {
        model* shell = createEmptyModel();
        shell->type = type;
        if (inputCount > 0)
            shell->inputs = (float*)std::calloc(inputCount, sizeof(float));
        t.slots[type] = shell;
        EXPECT_EQ(initPatientModel(t.p, type), 0);
        return shell;
    }

    void TearDown() override
    {
        // The loop variable is a reference, so the slot itself is cleared and the patient,
        // destroyed after this, holds no dangling shell.
        for (model*& s : t.slots) {
            destroyEmptyModel(s);
            s = nullptr;
        }
    }

    TestPatient t;
};

// Binding sets pointers into the working block, so a model's results land there directly. Each
// pointer comes with the lock of its sub-block: type 11 uses lock 11 for outputs, and type 0 uses
// 0, 24 and 48 for outputs, states and parameters.
TEST_F(ShellTest, BindingPointsIntoTheWorkingBlock)
{
    model* pk = place(MODEL_PK, 0);
    EXPECT_EQ(pk->patient, t.p);
    EXPECT_EQ(pk->outputs, &t.p->working.value[164]);
    EXPECT_EQ(pk->outputslock, &t.p->working.lock[11]);
    EXPECT_EQ(pk->states, nullptr); // its states sub-block is empty
    EXPECT_EQ(pk->stateslock, nullptr);
    EXPECT_EQ(pk->parameters, nullptr);
    EXPECT_EQ(pk->inputs, nullptr);

    model* ucv = place(MODEL_UCV, 0);
    EXPECT_EQ(ucv->outputs, &t.p->working.value[1]);
    EXPECT_EQ(ucv->states, &t.p->working.value[331]);
    EXPECT_EQ(ucv->stateslock, &t.p->working.lock[24]);
    EXPECT_EQ(ucv->parameters, &t.p->working.value[616]);
    EXPECT_EQ(ucv->parameterslock, &t.p->working.lock[48]);

    // setupModelData binds one kind at a time, so a cleared pointer can be restored without
    // touching the others.
    ucv->outputs = nullptr;
    EXPECT_EQ(setupModelData(ucv, VESO_SUBBLOCK_OUTPUTS), 0);
    EXPECT_EQ(ucv->outputs, &t.p->working.value[1]);
    EXPECT_EQ(setupModelData(ucv, VESO_SUBBLOCK_INPUTS), 0);
    // The kinds are numbered 0 to 3, so 4 is refused.
    EXPECT_EQ(setupModelData(ucv, (VESODataBlockSubType)4), -1);

    CaptureStderr();
    EXPECT_EQ(initPatientModel(t.p, MODEL_CRBS), -1); // empty slot
    EXPECT_EQ(initPatientModel(t.p, MODEL_NONE), -1);
    EXPECT_EQ(initPatientModel(nullptr, MODEL_UCV), -1);
    // A shell without a patient has no working block to point into.
    model loose{};
    EXPECT_EQ(setupModelData(&loose, VESO_SUBBLOCK_OUTPUTS), -1);
    std::string err = GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 4);
    EXPECT_NE(err.find("Invalid or null argument/variable"), std::string::npos);
}

TEST_F(ShellTest, PharmacokineticInputs)
{
    // Position k of the inputs receives the variable map[k]. Index 1250 is a general input and
    // comes from the working block, while 151..156 are outputs of another model and come from the
    // mirror.
    const uint32_t map[7] = {1250, 151, 152, 153, 154, 155, 156};
    model* pk = place(MODEL_PK, 7);
    place(MODEL_DAG, 0);
    // Distinct values in the two blocks show where each position comes from.
    t.p->working.value[1250] = 70.0f;
    t.p->mirror.value[1250] = -1.0f;
    for (int i = 151; i <= 156; i++) {
        t.p->mirror.value[i] = (float)i / 10.0f;
        t.p->working.value[i] = -1.0f;
    }
    // Both ways of gathering must agree for this model. The buffer is cleared in between so that
    // the second cannot pass on what the first left behind.
    for (int (*gather)(model*, const uint32_t*, int) : {getModelForwardInputs, dupModelInputs}) {
        std::fill(pk->inputs, pk->inputs + 7, 0.0f);
        ASSERT_EQ(gather(pk, map, 7), 0);
        EXPECT_EQ(pk->inputs[0], 70.0f);
        // Position k holds index 150 + k, so position 1 gets 151 / 10 = 15.1. The same float
        // expression is used on both sides, which makes the exact comparison valid.
        for (int k = 1; k < 7; k++)
            EXPECT_EQ(pk->inputs[k], (float)(150 + k) / 10.0f) << k;
    }
}

TEST_F(ShellTest, SourcesOutsideTheCrossoverRowAreRefused)
{
    model* crbs = place(MODEL_CRBS, 4);
    const uint32_t idx[4] = {1, 2, 3, 4}; // outputs of type 0
    t.p->mirror.value[1] = 5.0f;
    // The 9s are sentinels: a refused source must leave the whole buffer alone, even though the
    // mirror has a value ready for index 1.
    std::fill(crbs->inputs, crbs->inputs + 4, 9.0f);
    EXPECT_EQ(getModelInputsFrom(crbs, idx, 4, MODEL_UCV), -1);
    EXPECT_EQ(getModelInputsFrom(crbs, idx, 4, MODEL_NONE), -1);
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(crbs->inputs[k], 9.0f);

    // Four argument errors, one log line each: a zero count, a null list, a null model and a shell
    // without an inputs buffer.
    CaptureStderr();
    EXPECT_EQ(getModelInputsFrom(crbs, idx, 0, MODEL_CRRHY), -1);
    EXPECT_EQ(getModelInputsFrom(crbs, nullptr, 4, MODEL_CRRHY), -1);
    EXPECT_EQ(getModelForwardInputs(nullptr, idx, 4), -1);
    model* noBuffer = place(MODEL_CRECG, 0);
    EXPECT_EQ(dupModelInputs(noBuffer, idx, 4), -1);
    std::string err = GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 4);
}

TEST_F(ShellTest, OwnInputsGeneralInputsAndOtherOutputs)
{
    // Gas exchange: 27 own inputs from 1123, then a general input, an
    // output of the circulation (type 0, in its rows) and an index no
    // source has.
    std::vector<uint32_t> idx;
    // Positions 0 to 26 cover the complete own inputs sub-block, 1123..1149.
    for (int i = 0; i < 27; i++)
        idx.push_back(1123 + i);
    idx.push_back(1242); // PEEP
    idx.push_back(5);    // circulation output
    idx.push_back(700);  // a parameter: matches no source
    const int count = (int)idx.size();
    model* pge = place(MODEL_PGE, count);
    for (int i = 0; i < 27; i++)
        t.p->working.value[1123 + i] = (float)i;
    // General inputs are read from the working block and another model's outputs from the mirror;
    // the -1 in the working copy of index 5 would expose a mix-up.
    t.p->working.value[1242] = 5.5f;
    t.p->mirror.value[5] = 42.0f;
    t.p->working.value[5] = -1.0f;
    // Index 700 has no source, so its position must keep whatever was there before the call.
    pge->inputs[count - 1] = 7.0f;

    ASSERT_EQ(getModelForwardInputs(pge, idx.data(), count), 0);
    for (int i = 0; i < 27; i++)
        ASSERT_EQ(pge->inputs[i], (float)i) << i;
    EXPECT_EQ(pge->inputs[27], 5.5f);
    EXPECT_EQ(pge->inputs[28], 42.0f);
    EXPECT_EQ(pge->inputs[29], 7.0f);

    // Only the circulation's positions change when gathering from it alone.
    t.p->mirror.value[5] = 43.0f;
    // The general input changes too, but gathering from one type refreshes only that type's
    // positions, so position 27 keeps the earlier 5.5.
    t.p->working.value[1242] = 0.0f;
    ASSERT_EQ(getModelInputsFrom(pge, idx.data(), count, MODEL_UCV), 0);
    EXPECT_EQ(pge->inputs[28], 43.0f);
    EXPECT_EQ(pge->inputs[27], 5.5f);
}

TEST_F(ShellTest, AShortListGetsNoMoreThanItsCount)
{
    // A buffer sized by a list shorter than the own inputs sub-block must
    // not be written past its end.
    model* pge = place(MODEL_PGE, 4);
    // All 27 inputs get nonzero values. Copying the whole sub-block instead of the three listed
    // entries would put 4 into the guard.
    for (int i = 0; i < 27; i++)
        t.p->working.value[1123 + i] = (float)(i + 1);
    pge->inputs[3] = -5.0f; // the guard after the three listed positions
    const uint32_t idx[3] = {1123, 1124, 1125};
    ASSERT_EQ(getModelInputsFrom(pge, idx, 3, MODEL_PGE), 0);
    EXPECT_EQ(pge->inputs[0], 1.0f);
    EXPECT_EQ(pge->inputs[2], 3.0f);
    EXPECT_EQ(pge->inputs[3], -5.0f);
    ASSERT_EQ(dupModelInputs(pge, idx, 3), 0);
    EXPECT_EQ(pge->inputs[3], -5.0f);
}

} // namespace
