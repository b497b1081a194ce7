// The adult model catalogue: its rows, and its agreement with the
// framework's per-type steps and repetitions and with the models built.
#include "AdultModelCatalogue.h"
#include "BaseModel.h"
#include "crbs.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace com_zir::model;

// Walks the table with the model type as row index, holding each row against the static step and
// repetition lookups of BaseModel, then pins a few rows to literal values. The second test builds
// one model from its row and reads the row's values back from it.
TEST(AdultModelCatalogue, RowsInTypeOrder)
{
    // Counts the rows of the array itself, because the loop below goes only as far as
    // ADULT_MODEL_COUNT.
    ASSERT_EQ(sizeof(ADULT_MODEL_CATALOGUE) / sizeof(ADULT_MODEL_CATALOGUE[0]), 18u);
    std::set<unsigned int> uids;
    for (int t = 0; t < ADULT_MODEL_COUNT; t++) {
        const AdultModelEntry& e = ADULT_MODEL_CATALOGUE[t];
        EXPECT_EQ(e.type, t);
        EXPECT_EQ(std::string(e.className), std::string(e.name) + "Model");
        EXPECT_EQ(e.step, BaseModel::getIntegrationStep(e.type)) << e.name;
        EXPECT_EQ(e.repetitions, BaseModel::getRepetitionCount(e.type)) << e.name;
        EXPECT_GE(e.group, 1u);
        EXPECT_LE(e.group, 4u);
        uids.insert(e.uid);
    }
    // The set drops duplicates, so a uid used by two rows would leave fewer than 18. With 1 lowest
    // and 24 highest, six numbers in between stay unused.
    EXPECT_EQ(uids.size(), 18u);
    EXPECT_EQ(*uids.begin(), 1u);
    EXPECT_EQ(*uids.rbegin(), 24u);

    const AdultModelEntry& ucv = ADULT_MODEL_CATALOGUE[0];
    EXPECT_STREQ(ucv.name, "UCV");
    EXPECT_EQ(ucv.uid, 13u);
    EXPECT_EQ(ucv.repetitions, 24u);
    const AdultModelEntry& crrhy = ADULT_MODEL_CATALOGUE[3];
    EXPECT_STREQ(crrhy.name, "CRRHY");
    EXPECT_EQ(crrhy.uid, 9u);
    EXPECT_EQ(crrhy.step, 1000u);
    EXPECT_EQ(crrhy.group, 4u);
    const AdultModelEntry& pdcc = ADULT_MODEL_CATALOGUE[15];
    EXPECT_STREQ(pdcc.name, "PDCC");
    // Shares group 4 with CRRHY, whose step is 1000, so a row's step cannot be inferred from its
    // group.
    EXPECT_EQ(pdcc.step, 12u);
    EXPECT_EQ(pdcc.group, 4u);
    const AdultModelEntry& icp = ADULT_MODEL_CATALOGUE[16];
    EXPECT_EQ(icp.uid, 22u);
    EXPECT_EQ(icp.repetitions, 40u);
    EXPECT_EQ(icp.group, 2u);
    const AdultModelEntry& last = ADULT_MODEL_CATALOGUE[17];
    EXPECT_STREQ(last.className, "NEUROLOGYModel");
    EXPECT_EQ(last.uid, 23u);
}

TEST(AdultModelCatalogue, BuiltModelsMatchTheirRows)
{
    const AdultModelEntry& e = ADULT_MODEL_CATALOGUE[MODEL_CRBS];
    CRBSModel crbs(e.uid, BaseModel::ModelConfig(e.repetitions, e.group));
    EXPECT_EQ(crbs.getModelType(), e.type);
    EXPECT_STREQ(crbs.getModelName(), e.name);
    // The step is not passed to the constructor, unlike the uid, repetitions and group.
    EXPECT_EQ(crbs.getIntegrationStep(), e.step);
    EXPECT_EQ(crbs.getRepetitionCount(), e.repetitions);
    EXPECT_EQ(crbs.getGroupUid(), e.group);
    EXPECT_EQ(crbs.getUid(), 1u);
}
