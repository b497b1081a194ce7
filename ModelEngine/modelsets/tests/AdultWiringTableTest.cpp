// The adult model set's tables: the models in their order with uids,
// repetitions and groups, the connections by kind and target, a few telling
// rows, and the variable catalogue agreeing with every row: each name
// resolves for every patient type, a model connection's alias is an output
// of its source's type, and an override is an output of the target's own.
#include "AdultWiring.h"

#include "DataIdentifier.h"
#include "WiringTables.h"
#include "patient.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

using namespace com_zir::model;
using wiring_test::isOutputOf;
using wiring_test::typeOfUid;

namespace {

// The tests here read the static wiring tables and the variable catalogue alone; no patient or
// engine is created, so a failure points at a table row and not at a computation.
class AdultWiringTable : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The catalogue lookups by name and alias in the last test need these tables filled, so
        // they are set up once before the first test of the suite.
        setupModelVariableIdentifiers();
        setupModelVariableBasicUnit();
    }
};

// Scans the table for the row feeding input id of the model with uid target, and returns a pointer
// into the table, or nullptr if there is none. The first match is the only one as long as no
// target lists an input twice, which ConnectionsByKindAndTarget checks.
const veso_wiring_connection* find(uint32_t target, const char* id)
{
    for (const veso_wiring_connection& c : veso_adult_connections)
        if (c.target == target && std::strcmp(c.id, id) == 0)
            return &c;
    return nullptr;
}

} // namespace

TEST_F(AdultWiringTable, ModelsInCreationOrder)
{
    // Each row is uid, type, repetitions, group: {13, MODEL_UCV, 24, 1} is uid 13 with 24
    // repetitions in group 1. The uids jump from 15 to 22, so a uid is not a position in the
    // table.
    const veso_wiring_model expected[] = {{1, MODEL_CRBS, 1, 1},   {2, MODEL_CRECG, 1, 1},  {3, MODEL_DRG, 1, 1},    {4, MODEL_DAG, 1, 1},
                    {5, MODEL_PK, 1, 2},     {6, MODEL_PDCC, 1, 4},   {7, MODEL_PDCB, 1, 3},   {8, MODEL_PDNMB, 1, 3},
                    {9, MODEL_CRRHY, 1, 4},  {10, MODEL_RRWPC, 1, 3}, {11, MODEL_RRMPG, 1, 1}, {12, MODEL_LCWM, 1, 1},
                    {13, MODEL_UCV, 24, 1},  {14, MODEL_MOB, 1, 4},   {15, MODEL_PGE, 1, 1},   {22, MODEL_ICP, 40, 2},
                    {23, MODEL_NEUROLOGY, 1, 2}, {24, MODEL_TCO, 1, 2}};
    // Must stop the test on a mismatch, because the next call takes VESO_ADULT_MODELS as the
    // length of both arrays.
    ASSERT_EQ(sizeof(expected) / sizeof(expected[0]), (size_t)VESO_ADULT_MODELS);
    wiring_test::expectModelRows(veso_adult_models, expected, VESO_ADULT_MODELS);
}

TEST_F(AdultWiringTable, ConnectionsByKindAndTarget)
{
    std::map<int, int> byKind;
    std::map<uint32_t, int> byTarget;
    for (const veso_wiring_connection& c : veso_adult_connections) {
        byKind[c.kind]++;
        byTarget[c.target]++;
    }
    // Overrides are counted within the 178, which leaves 151 plain external rows. With 139 model
    // and 8 drug rows that makes 325, also the sum of the counts per target below, so a new row
    // changes both sets of numbers.
    EXPECT_EQ(byKind[WIRING_EXTERNAL] + byKind[WIRING_OVERRIDE], 178);
    EXPECT_EQ(byKind[WIRING_OVERRIDE], 27);
    EXPECT_EQ(byKind[WIRING_MODEL], 139);
    EXPECT_EQ(byKind[WIRING_DRUG], 8);
    // Comparing whole maps also catches a target that is missing or unexpected. Uid 5 has no
    // entry, as no row feeds it.
    const std::map<uint32_t, int> expected = {{2, 7},   {9, 6},   {1, 8},   {4, 22},  {3, 30},  {12, 26},
                                              {14, 12}, {24, 3},  {13, 63}, {23, 9},  {7, 8},   {6, 31},
                                              {8, 6},   {15, 64}, {22, 13}, {11, 4},  {10, 13}};
    EXPECT_EQ(byTarget, expected);

    // Target by target, in the order of the wiring; each input once.
    EXPECT_EQ(veso_adult_connections[0].target, 2u);
    EXPECT_STREQ(veso_adult_connections[0].id, "DEFIB");
    EXPECT_EQ(veso_adult_connections[VESO_ADULT_CONNECTIONS - 1].target, 10u);
    EXPECT_STREQ(veso_adult_connections[VESO_ADULT_CONNECTIONS - 1].id, "TidalVolOverFreq");
    // Compares each pair of rows once. The same id under two targets is fine: RHYTHM is an input
    // of both 9 and 1.
    for (int i = 0; i < VESO_ADULT_CONNECTIONS; i++)
        for (int j = i + 1; j < VESO_ADULT_CONNECTIONS; j++)
            if (veso_adult_connections[i].target == veso_adult_connections[j].target) {
                EXPECT_STRNE(veso_adult_connections[i].id, veso_adult_connections[j].id) << i << " " << j;
            }
}

TEST_F(AdultWiringTable, TellingRows)
{
    // The id names the target's input and source the variable feeding it; they may differ, as with
    // FN fed by RR. In these rows sourceUid is 0 unless the kind is WIRING_MODEL. The phase
    // belongs to the row, not the target: 23 reads FN for states but TIN for outputs.
    const struct {
        uint32_t target;
        const char* id;
        VESOWiringConnectionKind kind;
        const char* source;
        uint32_t sourceUid;
        BaseModel::UpdatePhase phase;
    } rows[] = {
        {9, "RHYTHM", WIRING_OVERRIDE, "RHYTHM_OVERRIDE", 0, BaseModel::READ_FOR_OUTPUTS},
        {1, "RHYTHM", WIRING_MODEL, "RHYTHM", 9, BaseModel::READ_FOR_STATES},
        {10, "FN", WIRING_OVERRIDE, "RR", 0, BaseModel::READ_FOR_OUTPUTS},
        {10, "VTN", WIRING_OVERRIDE, "vt", 0, BaseModel::READ_FOR_OUTPUTS},
        {23, "FN", WIRING_MODEL, "FN", 10, BaseModel::READ_FOR_STATES},
        {23, "TIN", WIRING_MODEL, "TIN", 10, BaseModel::READ_FOR_OUTPUTS},
        {15, "PAO2", WIRING_OVERRIDE, "ppO2lung", 0, BaseModel::READ_FOR_OUTPUTS},
        {15, "VAL", WIRING_MODEL, "VAL", 12, BaseModel::READ_FOR_STATES},
        {13, "CRYSTALI", WIRING_EXTERNAL, "user_cryi", 0, BaseModel::READ_FOR_OUTPUTS},
        {13, "CARDIAC_OUTPUT", WIRING_OVERRIDE, "CARDIAC_OUTPUT", 0, BaseModel::READ_FOR_OUTPUTS},
        {3, "PULSELESS", WIRING_MODEL, "PULSELESS", 13, BaseModel::READ_FOR_STATES},
        {14, "PROCAINAMIIDE", WIRING_DRUG, "procainamide", 0, BaseModel::READ_FOR_STATES},
        {23, "MORPHINEC", WIRING_DRUG, "morphine", 0, BaseModel::READ_FOR_OUTPUTS},
        {12, "HWVAL", WIRING_EXTERNAL, "L_LUNG_VOL_H", 0, BaseModel::READ_FOR_OUTPUTS},
    };
    for (const auto& r : rows) {
        const veso_wiring_connection* c = find(r.target, r.id);
        ASSERT_NE(c, nullptr) << r.target << " " << r.id;
        EXPECT_EQ(c->kind, r.kind) << r.id;
        EXPECT_STREQ(c->source, r.source) << r.id;
        EXPECT_EQ(c->sourceUid, r.sourceUid) << r.id;
        EXPECT_EQ(c->phase, r.phase) << r.id;
    }
    for (const veso_wiring_connection& c : veso_adult_connections)
        if (c.kind == WIRING_DRUG) {
            EXPECT_EQ(c.concentration, VESO_CONCENTRATION_EFFECT) << c.id;
        }
}

TEST_F(AdultWiringTable, EveryRowAgreesWithTheCatalogue)
{
    for (int type = 0; type < VESO_PATIENT_TYPES; type++) {
        const auto t = (VESOPatientType)type;
        for (const char* alias : {"RRATE", "HP"})
            EXPECT_NE(getMEVariableBasicUnitByAlias(t, alias), nullptr) << alias;
        for (const veso_wiring_connection& c : veso_adult_connections) {
            const _VESOVariableBasicUnit_t* unit = nullptr;
            // External and override rows give their source by variable name, model rows by alias,
            // hence two lookups. Drug rows name a drug and skip these checks.
            if (c.kind == WIRING_EXTERNAL || c.kind == WIRING_OVERRIDE)
                unit = getMEVariableBasicUnit(t, c.source);
            else if (c.kind == WIRING_MODEL)
                unit = getMEVariableBasicUnitByAlias(t, c.source);
            else
                continue;
            ASSERT_NE(unit, nullptr) << c.target << " " << c.id << " " << c.source;
            ASSERT_GE(unit->index, 1) << c.source;
            // The owner is the source model for a model row, otherwise the target. For RHYTHM into
            // 1 from 9, the alias must be an output of 9's type; for the override RR into 10, of
            // 10's own type. A plain external source must not be an output of its target.
            const ModelType owner = typeOfUid(c.kind == WIRING_MODEL ? c.sourceUid : c.target);
            EXPECT_EQ(isOutputOf(owner, unit->index), c.kind != WIRING_EXTERNAL) << c.target << " " << c.source;
        }
    }
}
