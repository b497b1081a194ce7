// The childbirth model set's own tables: the six models with their uids,
// repetitions and groups, the connections by kind, target and phase over
// the whole set, a few telling rows, and the variable catalogue agreeing
// with every row for the childbirth patient, and the fetal gas model's
// inputs starting where the fetal circulation's outputs start.
#include "ChildbirthWiring.h"

#include "DataIdentifier.h"
#include "HEMODYNModel.h"
#include "ModelData.h"
#include "RGTModel.h"
#include "WiringTables.h"
#include "patient.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

using namespace com_zir::model;
using wiring_test::isOutputOf;
using wiring_test::typeOfUid;

namespace {

// Holds no per-test state: the variable tables are filled once, before the suite's first test. The
// defaults test at the end belongs to another suite, so it can't count on this setup when it runs
// alone.
class ChildbirthWiringTable : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setupModelVariableIdentifiers();
        setupModelVariableBasicUnit();
    }
};

// The childbirth set's own rows, the circulation's two first.
std::vector<const veso_wiring_connection*> ownRows()
{
    std::vector<const veso_wiring_connection*> rows;
    // The loop variable must stay a reference: its address is kept, and a copy's address would
    // dangle after each pass. The pointers lead into the wiring tables themselves.
    for (const veso_wiring_connection& c : veso_childbirth_circulation_connections)
        rows.push_back(&c);
    for (const veso_wiring_connection& c : veso_fetal_connections)
        rows.push_back(&c);
    return rows;
}

} // namespace

TEST_F(ChildbirthWiringTable, FetalModelsInCreationOrder)
{
    // Each row reads uid, model type, repetitions, groups. The defaults test below builds models
    // 17 and 18 with these same numbers, so a change here belongs there too.
    const veso_wiring_model expected[] = {{16, MODEL_LA, 1, 1},  {17, MODEL_HEMODYN, 12, 1}, {18, MODEL_RGT, 1, 1},
                                         {19, MODEL_ANS, 12, 1}, {20, MODEL_MI, 1, 1},       {21, MODEL_CTG, 1, 1}};
    wiring_test::expectModelRows(veso_fetal_models, expected, VESO_FETAL_MODELS);
}

// With the adult rows: 471 connections, 240 external, 220 model (161 read
// before outputs, 59 before states) and 11 drug connections.
TEST_F(ChildbirthWiringTable, ConnectionsByKindTargetAndPhase)
{
    std::map<int, int> byKind;
    std::map<int, int> modelByPhase;
    std::map<uint32_t, int> byTarget;
    auto count = [&](const veso_wiring_connection& c, bool own) {
        // An override row counts as external, so FHR_BASELINE of model 19 is among the 240.
        byKind[c.kind == WIRING_OVERRIDE ? WIRING_EXTERNAL : c.kind]++;
        if (c.kind == WIRING_MODEL)
            modelByPhase[c.phase]++;
        // Targets are counted for the set's own rows alone: 2 + 28 + 10 + 17 + 44 + 20 + 25 = 146
        // of the 471, which leaves 325 to the adult table.
        if (own)
            byTarget[c.target]++;
    };
    for (const veso_wiring_connection& c : veso_adult_connections)
        count(c, false);
    for (const veso_wiring_connection* c : ownRows())
        count(*c, true);
    EXPECT_EQ(byKind[WIRING_EXTERNAL], 240);
    EXPECT_EQ(byKind[WIRING_MODEL], 220);
    EXPECT_EQ(modelByPhase[BaseModel::READ_FOR_OUTPUTS], 161);
    EXPECT_EQ(modelByPhase[BaseModel::READ_FOR_STATES], 59);
    EXPECT_EQ(byKind[WIRING_DRUG], 11);
    // Ties the three counts to the declared size, 240 + 220 + 11 = 471. A row of some further kind
    // would raise the size but not this sum.
    EXPECT_EQ(byKind[WIRING_EXTERNAL] + byKind[WIRING_MODEL] + byKind[WIRING_DRUG], VESO_CHILDBIRTH_CONNECTIONS);
    const std::map<uint32_t, int> expected = {{13, 2}, {19, 28}, {20, 10}, {16, 17}, {18, 44}, {17, 20}, {21, 25}};
    EXPECT_EQ(byTarget, expected);

    // Model by model in the wiring's order, the autonomic model first and
    // the cardiotocograph last; each input once, but for the autonomic
    // model's mean aortic pressure, read before its outputs and its states.
    const uint32_t order[] = {19, 20, 16, 18, 17, 21};
    int position = 0;
    // Walks the borders between neighbouring rows with different targets. At each border the block
    // that just ended is compared with its place in the order, so the first border expects 19 and
    // the fifth 17.
    for (int i = 1; i < VESO_FETAL_CONNECTIONS; i++)
        if (veso_fetal_connections[i].target != veso_fetal_connections[i - 1].target) {
            // Five borders are allowed. A sixth, as when a model's rows are split into two blocks,
            // finds position at 5 and ends the test here.
            ASSERT_LT(position + 1, 6) << i;
            EXPECT_EQ(veso_fetal_connections[i - 1].target, order[position]) << i;
            position++;
        }
    // Five borders mean six unbroken blocks. The last block ends at no border, so its target is
    // not compared in the loop; the count of 25 rows for target 21 above accounts for it.
    EXPECT_EQ(position, 5);
    EXPECT_STREQ(veso_fetal_connections[0].id, "FETALSTATE");
    EXPECT_STREQ(veso_fetal_connections[VESO_FETAL_CONNECTIONS - 1].id, "SPO2PM");
    int twice = 0;
    // Compares each pair of rows once. The same id under two different targets is fine, since an
    // input is identified by target and id together; three rows for one input would count as three
    // pairs.
    for (int i = 0; i < VESO_FETAL_CONNECTIONS; i++)
        for (int j = i + 1; j < VESO_FETAL_CONNECTIONS; j++) {
            const veso_wiring_connection& a = veso_fetal_connections[i];
            const veso_wiring_connection& b = veso_fetal_connections[j];
            if (a.target == b.target && std::strcmp(a.id, b.id) == 0) {
                twice++;
                EXPECT_EQ(a.target, 19u);
                EXPECT_STREQ(a.id, "MPAA_F");
                EXPECT_NE(a.phase, b.phase);
            }
        }
    // Also fails when the pair is gone, so dropping either read of MPAA_F shows up here.
    EXPECT_EQ(twice, 1);

    // Every new model takes the three delivery variables.
    for (const veso_wiring_model& m : veso_fetal_models)
        for (const char* gate : {"BABY_DELIVERED", "PATIENT_IN_POSTPARTUM", "DELIVERY_TYPE"}) {
            // Adds one for each matching row, so a missing gate gives 0 and a doubled one 2, and
            // both fail. The input and its source must carry the same name.
            int found = 0;
            for (const veso_wiring_connection& c : veso_fetal_connections)
                found += c.target == m.uid && c.kind == WIRING_EXTERNAL && std::strcmp(c.id, gate) == 0 &&
                         std::strcmp(c.source, gate) == 0;
            EXPECT_EQ(found, 1) << m.uid << " " << gate;
        }
}

TEST_F(ChildbirthWiringTable, TellingRows)
{
    // The id is the input's name in the target model and the source is where the value comes from;
    // they can differ, as PATIENTWEIGHT and PATIENT_WEIGHT do. The source uid is 0 unless another
    // model supplies the value. Among the drug rows oxytocin is read as plasma concentration, the
    // other two at the effect site.
    const struct {
        uint32_t target;
        const char* id;
        VESOWiringConnectionKind kind;
        const char* source;
        uint32_t sourceUid;
        BaseModel::UpdatePhase phase;
        VESODrugConcentrationType concentration;
    } rows[] = {
        {13, "FCT", WIRING_EXTERNAL, "FCT", 0, BaseModel::READ_FOR_OUTPUTS, VESO_CONCENTRATION_EFFECTSITE},
        {13, "UBL", WIRING_MODEL, "UBLM", 17, BaseModel::READ_FOR_OUTPUTS, VESO_CONCENTRATION_EFFECTSITE},
        {19, "FHR_BASELINE", WIRING_OVERRIDE, "FHR_BASELINE", 0, BaseModel::READ_FOR_OUTPUTS,
         VESO_CONCENTRATION_EFFECTSITE},
        {19, "BASECONT_F", WIRING_MODEL, "BASECONT_F", 20, BaseModel::READ_FOR_OUTPUTS, VESO_CONCENTRATION_EFFECTSITE},
        {20, "HRSYNC_F", WIRING_MODEL, "HRSYNC_F", 19, BaseModel::READ_FOR_STATES, VESO_CONCENTRATION_EFFECTSITE},
        {20, "CLHO2_F", WIRING_MODEL, "CLHO2_F", 18, BaseModel::READ_FOR_OUTPUTS, VESO_CONCENTRATION_EFFECTSITE},
        {16, "PATIENTWEIGHT", WIRING_EXTERNAL, "PATIENT_WEIGHT", 0, BaseModel::READ_FOR_OUTPUTS,
         VESO_CONCENTRATION_EFFECTSITE},
        {16, "CII", WIRING_MODEL, "CII", 14, BaseModel::READ_FOR_OUTPUTS, VESO_CONCENTRATION_EFFECTSITE},
        {16, "CPL_OT", WIRING_DRUG, "oxytocin", 0, BaseModel::READ_FOR_OUTPUTS, VESO_CONCENTRATION_PLASMA},
        {16, "CE_ST", WIRING_DRUG, "salbutamol", 0, BaseModel::READ_FOR_OUTPUTS, VESO_CONCENTRATION_EFFECTSITE},
        {16, "CE_AT", WIRING_DRUG, "atosiban", 0, BaseModel::READ_FOR_OUTPUTS, VESO_CONCENTRATION_EFFECTSITE},
        {18, "PVPCO2", WIRING_MODEL, "PVPCO2", 3, BaseModel::READ_FOR_OUTPUTS, VESO_CONCENTRATION_EFFECTSITE},
        {18, "BASECONT_F", WIRING_MODEL, "BASECONT_F", 20, BaseModel::READ_FOR_STATES, VESO_CONCENTRATION_EFFECTSITE},
        {17, "MVP", WIRING_MODEL, "MVP", 13, BaseModel::READ_FOR_OUTPUTS, VESO_CONCENTRATION_EFFECTSITE},
        {21, "HRPM", WIRING_MODEL, "HRPM", 2, BaseModel::READ_FOR_OUTPUTS, VESO_CONCENTRATION_EFFECTSITE},
        {21, "VITAL_FREQUENCY_MSPO2", WIRING_EXTERNAL, "VITAL_FREQUENCY_MSPO2", 0, BaseModel::READ_FOR_OUTPUTS,
         VESO_CONCENTRATION_EFFECTSITE},
    };
    std::vector<const veso_wiring_connection*> own = ownRows();
    for (const auto& r : rows) {
        const veso_wiring_connection* c = nullptr;
        // Keeps the first row that matches both target and id. The id alone would not do:
        // BASECONT_F goes to model 19 before its outputs and to model 18 before its states.
        for (const veso_wiring_connection* o : own)
            if (o->target == r.target && std::strcmp(o->id, r.id) == 0 && c == nullptr)
                c = o;
        // Must end the test, because the checks below read through the pointer.
        ASSERT_NE(c, nullptr) << r.target << " " << r.id;
        EXPECT_EQ(c->kind, r.kind) << r.id;
        EXPECT_STREQ(c->source, r.source) << r.id;
        EXPECT_EQ(c->sourceUid, r.sourceUid) << r.id;
        EXPECT_EQ(c->phase, r.phase) << r.id;
        EXPECT_EQ(c->concentration, r.concentration) << r.id;
    }
}

TEST_F(ChildbirthWiringTable, EveryRowAgreesWithTheCatalogue)
{
    for (const veso_wiring_connection* c : ownRows()) {
        const _VESOVariableBasicUnit_t* unit = nullptr;
        // External and override sources are looked up by variable name, model sources by alias.
        // Drug rows are skipped, as their source is a drug such as oxytocin and not a variable.
        if (c->kind == WIRING_EXTERNAL || c->kind == WIRING_OVERRIDE)
            unit = getMEVariableBasicUnit(VESO_PATIENT_CHILDBIRTH, c->source);
        else if (c->kind == WIRING_MODEL)
            unit = getMEVariableBasicUnitByAlias(VESO_PATIENT_CHILDBIRTH, c->source);
        else
            continue;
        ASSERT_NE(unit, nullptr) << c->target << " " << c->id << " " << c->source;
        ASSERT_GE(unit->index, 1) << c->source;
        // For a model row the owner is the model that supplies the value, otherwise the model that
        // receives it.
        const ModelType owner = typeOfUid(c->kind == WIRING_MODEL ? c->sourceUid : c->target);
        // A model row's source must be an output of the supplying model, and an override's an
        // output of the receiving model itself, as FHR_BASELINE is for 19. An external source must
        // not be an output of its receiver, or the model would be fed its own result from outside.
        EXPECT_EQ(isOutputOf(owner, unit->index), c->kind != WIRING_EXTERNAL) << c->target << " " << c->source;
    }
}

// The fetal gas model starts from the fetal circulation's volumes and
// flows before the first tick has published them: each of its inputs fed
// by the circulation starts at the value that circulation output starts at.
TEST(ChildbirthWiringDefaults, FetalGasInputsStartAtTheCirculationsOutputs)
{
    // Neither model is ever ticked here, so the values compared are the ones construction leaves.
    // The uids must match the wiring table, because the rows are picked by them.
    HEMODYNModel circulation(17, BaseModel::ModelConfig(12, 1));
    RGTModel gas(18, BaseModel::ModelConfig(1, 1));
    int compared = 0;
    for (const veso_wiring_connection& c : veso_fetal_connections) {
        if (c.kind != WIRING_MODEL || c.target != gas.getUid() || c.sourceUid != circulation.getUid())
            continue;
        const ModelData* input = gas.GetInputData()->find(c.id);
        const ModelData* output = circulation.GetOutputData()->find(c.source);
        ASSERT_NE(input, nullptr) << c.id;
        ASSERT_NE(output, nullptr) << c.source;
        float in = 0, out = 0;
        input->get(in);
        output->get(out);
        // Compared exactly, without a tolerance, so both models must start from the very same
        // float.
        EXPECT_EQ(in, out) << c.id << " from " << c.source;
        compared++;
    }
    // Keeps the test from passing on nothing: if the uids or kinds stopped matching, the loop
    // would skip every row. At least 21 pairs must have been compared.
    EXPECT_GT(compared, 20);
}
