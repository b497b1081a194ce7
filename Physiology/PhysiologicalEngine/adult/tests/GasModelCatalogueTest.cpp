// The three gas models against the adult catalogue, and their variable
// tables: count, first and last variable of every group in registration
// order, and a few telling defaults.
#include "AdultModelCatalogue.h"
#include "dag.h"
#include "drg.h"
#include "pge.h"

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace com_zir::model;

namespace {

// Builds the three gas models from their catalogue rows and holds the results against those rows
// and against fixed tables of variables. A model type selects a row, the row supplies uid,
// repetitions and group, and the finished model is then queried through the BaseModel interface.
// The variable names are read back through a group's JSON serialization, so the checks cover what
// is serialized and in which order. The closing checks construct the models directly, because the
// typed parameters, inputs, states and outputs are not reachable through the base pointer.
std::unique_ptr<BaseModel> build(ModelType type)
{
    // The enum value is the array index, so the catalogue rows have to stand in ModelType order.
    const AdultModelEntry& e = ADULT_MODEL_CATALOGUE[type];
    BaseModel::ModelConfig config(e.repetitions, e.group);
    switch (type) {
    case MODEL_PGE: return std::make_unique<PGEModel>(e.uid, config);
    case MODEL_DRG: return std::make_unique<DRGModel>(e.uid, config);
    // Every type without a case of its own ends up here as a DAGModel, so a further gas model
    // needs its own case; otherwise the type check in ModelsMatchTheirRows fails for it.
    default: return std::make_unique<DAGModel>(e.uid, config);
    }
}

// Takes the names from the top-level keys of the serialized group. A property tree keeps its
// children in insertion order, which is why front and back can stand for the first and last
// variable.
std::vector<std::string> namesOf(ModelDataGroup* group)
{
    boost::property_tree::ptree json;
    group->serializeJSON(json);
    std::vector<std::string> names;
    for (const auto& child : json)
        names.push_back(child.first);
    return names;
}

TEST(GasModelCatalogue, ModelsMatchTheirRows)
{
    for (ModelType type : {MODEL_PGE, MODEL_DRG, MODEL_DAG}) {
        const AdultModelEntry& e = ADULT_MODEL_CATALOGUE[type];
        std::unique_ptr<BaseModel> m = build(type);
        EXPECT_EQ(m->getModelType(), type);
        EXPECT_STREQ(m->getModelName(), e.name);
        EXPECT_EQ(m->getIntegrationStep(), e.step);
        EXPECT_EQ(m->getRepetitionCount(), 1u);
        EXPECT_EQ(m->getModelVersion(), 1u);
    }
}

TEST(GasModelCatalogue, VariableTables)
{
    // Adding, removing or moving a variable at either end of a group means updating its row here;
    // a swap in the middle goes unnoticed.
    const struct {
        ModelType type;
        BaseModel::DataGroupType group;
        size_t count;
        const char *first, *last;
    } groups[] = {
        {MODEL_PGE, BaseModel::PARAMETER_GROUP, 13, "FPUMP", "RRPMMAXVALUE"},
        {MODEL_PGE, BaseModel::INPUT_GROUP, 64, "FIO2", "RRCLK"},
        {MODEL_PGE, BaseModel::STATE_GROUP, 28, "PDO2", "PMOUTHCO2_S"},
        {MODEL_PGE, BaseModel::OUTPUT_GROUP, 33, "EXCHGLUNGL", "PEXPDESF"},
        {MODEL_DRG, BaseModel::PARAMETER_GROUP, 9, "FGCAPG", "SAO2_SBP_THRESH"},
        {MODEL_DRG, BaseModel::INPUT_GROUP, 30, "PHSHIFT", "PAN2"},
        {MODEL_DRG, BaseModel::STATE_GROUP, 16, "PVPCO2SHIFT_S", "PVPN2_S"},
        {MODEL_DRG, BaseModel::OUTPUT_GROUP, 13, "PH", "PVPN2"},
        {MODEL_DAG, BaseModel::PARAMETER_GROUP, 8, "FGCAPG", "VTFG"},
        {MODEL_DAG, BaseModel::INPUT_GROUP, 22, "PEEP", "PADES"},
        {MODEL_DAG, BaseModel::STATE_GROUP, 30, "PAPN2O_S", "PVPDESFLURANE_S"},
        {MODEL_DAG, BaseModel::OUTPUT_GROUP, 13, "PAPN2O", "PAAATOTAL"},
    };
    for (const auto& g : groups) {
        std::unique_ptr<BaseModel> m = build(g.type);
        std::vector<std::string> names = namesOf(m->GetDataGroup(g.group));
        // This must be an ASSERT: no row expects zero names, so an empty list ends the test here,
        // before front() and back() would be called on an empty vector.
        ASSERT_EQ(names.size(), g.count) << m->getModelName() << " group " << g.group;
        EXPECT_EQ(names.front(), g.first) << m->getModelName() << " group " << g.group;
        EXPECT_EQ(names.back(), g.last) << m->getModelName() << " group " << g.group;
    }

    PGEModel pge(15, BaseModel::ModelConfig(1, 1));
    EXPECT_EQ(pge.parameters.ETCO2_SAMPLE_MAXIMUM.value, 2000);
    EXPECT_EQ(pge.parameters.CAPNOGRAM_FA_ZERO_THRESHOLD.value, -0.83f);
    EXPECT_EQ(pge.inputs.RRCLK.value, -1);
    // NaN compares unequal even to itself, so this default needs isnan instead of EXPECT_EQ.
    EXPECT_TRUE(std::isnan(pge.inputs.PADES.value));
    EXPECT_EQ(pge.inputs.PINN2.value, 597.0f);
    EXPECT_EQ(pge.states.PAN2L.value, 607.813f);
    // The left and right defaults differ in the fourth decimal, and both are compared exactly.
    EXPECT_EQ(pge.states.PAN2R.value, 607.8137f);
    EXPECT_EQ(pge.outputs.PEXPN2.value, 606.7719f);
    DRGModel drg(3, BaseModel::ModelConfig(1, 1));
    EXPECT_EQ(drg.inputs.VVR.value, 204.0633f);
    EXPECT_EQ(drg.states.PFN2.value, 561.519f);
    EXPECT_FALSE(drg.outputs.PLETHSYNCPM.value);
    DAGModel dag(4, BaseModel::ModelConfig(1, 1));
    EXPECT_EQ(dag.inputs.VF.value, 16.3615f);
    EXPECT_EQ(dag.parameters.VTMG.value, 37500.0f);
}

} // namespace
