// The engine's JSON snapshot: the envelope, one object per model in run
// order with the model's own values, the two models left out, a second
// write into the same tree, and the reading side that restores nothing.
#include "EngineTestModels.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace com_zir::model;
using boost::property_tree::ptree;
using pelorin_test::BEAT;
using pelorin_test::CARDIOTOCOGRAPH;
using pelorin_test::EnginePatient;
using pelorin_test::PHARMA;
using pelorin_test::ProbeModel;
using pelorin_test::probeClass;
using pelorin_test::RHYTHM;

namespace {

// Collects only the direct children's keys, in the order the tree holds them and with duplicates
// kept. Comparing the result with a full list therefore checks order, missing members and extra
// members at once.
std::vector<std::string> keysOf(const ptree& tree)
{
    std::vector<std::string> keys;
    for (const auto& child : tree)
        keys.push_back(child.first);
    return keys;
}

// Writes without pretty-printing, so a test can search for a run of members without allowing for
// whitespace.
std::string textOf(const ptree& tree)
{
    std::ostringstream s;
    boost::property_tree::write_json(s, tree, false);
    return s.str();
}

// The only element of a one-element array.
const ptree& onlyElement(const ptree& array)
{
    // A JSON array is held in the tree as children with empty keys, so its element is reached by
    // position. The returned reference points into the caller's tree, which must outlive it.
    EXPECT_EQ(array.size(), 1u);
    return array.begin()->second;
}

// Registers the probe classes and both model sets before each test body. Registration only stores
// the wiring; the models come into being when a test calls initialize() on its patient's engine,
// so a test must do that before it uses probe(9).
class ModelEngineSnapshotTest : public testing::Test {
protected:
    void SetUp() override
    {
        ModelEngine::registerModelClass(MODEL_CRBS, probeClass<BEAT>());
        ModelEngine::registerModelClass(MODEL_CRRHY, probeClass<RHYTHM>());
        ModelEngine::registerModelClass(MODEL_PK, probeClass<PHARMA>());
        ModelEngine::registerModelClass(MODEL_CTG, probeClass<CARDIOTOCOGRAPH>());
        // The pharmacokinetic model sits between the other two, so its omission has to close a gap
        // in the middle of the list.
        ModelEngine::registerModelSet(MODEL_SET_ADULT, [](ModelEngine& e) {
            e.createModel(MODEL_CRBS, 1, BaseModel::ModelConfig(1, 1));
            e.createModel(MODEL_PK, 5, BaseModel::ModelConfig(1, 1));
            e.createModel(MODEL_CRRHY, 9, BaseModel::ModelConfig(1, 1));
            e.createExecutionGroup(1, 12);
        });
        // Uid 21 is wired ahead of uid 9: two neighbouring models must drop out, and the last one
        // must still follow.
        ModelEngine::registerModelSet(MODEL_SET_CHILDBIRTH, [](ModelEngine& e) {
            e.createModel(MODEL_CRBS, 1, BaseModel::ModelConfig(1, 1));
            e.createModel(MODEL_PK, 5, BaseModel::ModelConfig(1, 1));
            e.createModel(MODEL_CTG, 21, BaseModel::ModelConfig(1, 1));
            e.createModel(MODEL_CRRHY, 9, BaseModel::ModelConfig(1, 1));
            e.createExecutionGroup(1, 12);
        });
    }
};

TEST_F(ModelEngineSnapshotTest, ListsEveryModelWithItsValues)
{
    EnginePatient ep;
    ep.engine->initialize();
    // 72.5 and 0.25 are exact in binary, so they can be compared for equality after their passage
    // through the tree's text values.
    ep.probe(9).onOutputs = [](ProbeModel& m) { m.outputs["HR"] = 72.5f; };
    ep.probe(9).parameters["VTACHTHRESHOLD"] = 0.25f;
    ep.engine->tick();

    ptree json;
    ep.engine->serializeJSON(json);
    EXPECT_EQ(keysOf(json), (std::vector<std::string>{"serialization_version", "sdk_version", "patient"}));
    EXPECT_EQ(json.get<std::string>("serialization_version"), "1");
    EXPECT_EQ(json.get<std::string>("sdk_version"), "1.0.0");
    const ptree& patientObject = onlyElement(json.get_child("patient"));
    EXPECT_EQ(keysOf(patientObject), (std::vector<std::string>{"type", "engine"}));
    EXPECT_EQ(patientObject.get<std::string>("type"), "Adult");
    const ptree& engine = onlyElement(patientObject.get_child("engine"));
    EXPECT_EQ(keysOf(engine), (std::vector<std::string>{"version", "groups", "onsets", "models"}));
    EXPECT_EQ(engine.get<std::string>("version"), "1");
    const ptree& groups = onlyElement(engine.get_child("groups"));
    EXPECT_EQ(keysOf(groups), (std::vector<std::string>{"input", "output"}));
    // get throws when the path is absent, so this also proves that the member exists and is empty.
    EXPECT_EQ(groups.get<std::string>("input"), "");
    EXPECT_EQ(engine.get<std::string>("onsets"), "");

    // Run order without the pharmacokinetic model; each object is the
    // model's own form, uid first.
    std::vector<std::string> uids;
    for (const auto& element : engine.get_child("models")) {
        const ptree& object = element.second;
        EXPECT_EQ(keysOf(object), (std::vector<std::string>{"uid", "model"}));
        unsigned int uid = object.get<unsigned int>("uid");
        uids.push_back(std::to_string(uid));
        ptree own;
        // A fresh tree per model: the comparison covers names, values and child order of
        // everything the model writes about itself.
        ep.engine->findModel(uid)->serializeJSON(own);
        EXPECT_EQ(object.get_child("model"), own) << uid;
    }
    EXPECT_EQ(uids, (std::vector<std::string>{"1", "9"}));
    // The second element is uid 9, because uid 5 was left out after uid 1.
    const ptree& rhythm = std::next(engine.get_child("models").begin())->second.get_child("model");
    EXPECT_EQ(rhythm.get<std::string>("name"), "RHYTHM");
    const ptree& rhythmGroups = onlyElement(rhythm.get_child("groups"));
    // The dot separates path steps: first the child "output", then "HR" within it.
    EXPECT_EQ(rhythmGroups.get<float>("output.HR"), 72.5f);
    EXPECT_EQ(rhythmGroups.get<float>("parameter.VTACHTHRESHOLD"), 0.25f);

    // Empty members are written as empty strings.
    std::string text = textOf(json);
    EXPECT_NE(text.find("\"groups\":[{\"input\":\"\",\"output\":\"\"}],\"onsets\":\"\""), std::string::npos) << text;
}

TEST_F(ModelEngineSnapshotTest, ChildbirthDocumentLeavesOutThePharmacokineticsAndTheCardiotocograph)
{
    EnginePatient ep(VESO_PATIENT_CHILDBIRTH);
    ep.engine->initialize();
    ptree json;
    ep.engine->serializeJSON(json);
    const ptree& patientObject = onlyElement(json.get_child("patient"));
    EXPECT_EQ(patientObject.get<std::string>("type"), "Gravid");
    std::vector<std::string> uids;
    for (const auto& element : onlyElement(patientObject.get_child("engine")).get_child("models"))
        uids.push_back(element.second.get<std::string>("uid"));
    // Of the wired order 1, 5, 21, 9, only the first and last remain.
    EXPECT_EQ(uids, (std::vector<std::string>{"1", "9"}));
}

TEST_F(ModelEngineSnapshotTest, SecondWriteReplacesTheVersionsAndAddsAPatient)
{
    EnginePatient ep;
    ep.engine->initialize();
    ptree json;
    // Both members exist before the first write. The stale version keeps its second place and only
    // its value changes from 0.9 to 1.0.0, while each of the two writes appends its own "patient".
    json.put("before", "kept");
    json.put("sdk_version", "0.9");
    ep.engine->serializeJSON(json);
    ep.engine->serializeJSON(json);
    EXPECT_EQ(keysOf(json), (std::vector<std::string>{"before", "sdk_version", "serialization_version", "patient",
                                                      "patient"}));
    EXPECT_EQ(json.get<std::string>("sdk_version"), "1.0.0");
}

TEST_F(ModelEngineSnapshotTest, ReadingRestoresNothing)
{
    EnginePatient ep;
    ep.engine->initialize();
    ep.probe(9).outputs["HR"] = 80.0f;
    ptree written;
    ep.engine->serializeJSON(written);
    // Changed after the snapshot, so a restore would show as 90 falling back to 80.
    ep.probe(9).outputs["HR"] = 90.0f;
    ptree before;
    ep.engine->serializeJSON(before);
    // Both a complete document and an empty tree are answered with false.
    EXPECT_FALSE(ep.engine->unserializeJSON(written));
    EXPECT_FALSE(ep.engine->unserializeJSON(ptree()));
    // Needs a new tree, since writing into a used one would add a second patient and break the
    // comparison.
    ptree after;
    ep.engine->serializeJSON(after);
    EXPECT_EQ(after, before);
    // Looks at the model's own memory, independently of what the snapshot writes.
    EXPECT_EQ(ep.probe(9).outputs["HR"], 90.0f);
}

} // namespace
