// The model engine with test-only models: the factory and the model sets,
// wiring and its refusals, the three passes of a tick with repetitions and
// execution groups, the three kinds of connection, publication with held
// values, resynchronisation, and the operations that reach single models
// from other threads under the patient's mutex.
#include "EngineTestModels.h"

#include "CaptureLog.h"
#include "Mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace com_zir::model;
using pelorin_test::BEAT;
using pelorin_test::BREATH;
using pelorin_test::CARDIOTOCOGRAPH;
using pelorin_test::CIRCULATION;
using pelorin_test::CountingAccessor;
using pelorin_test::EnginePatient;
using pelorin_test::GASES;
using pelorin_test::LUNGS;
using pelorin_test::PHARMA;
using pelorin_test::ProbeModel;
using pelorin_test::probeClass;
using pelorin_test::RHYTHM;
using pelorin_test::STRANGER;
using pelorin_test::THERMO;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

typedef std::vector<std::string> Journal;

// What the class operations of the test classes saw.
struct OperationLog {
    patient* bound = nullptr;
    int bindings = 0;
    int category = -1;
    float volume = 0.0f;
    int duration = 0;
    int mode = -1;
    unsigned int switchedUid = 0;
};
OperationLog ops;

void bindPharma(BaseModel*, patient* p)
{
    ops.bound = p;
    ops.bindings++;
}

int changeFluid(BaseModel*, int category, float volume, int durationMs)
{
    ops.category = category;
    ops.volume = volume;
    ops.duration = durationMs;
    return 7; // the class's result passes through the engine
}

int switchMode(BaseModel* m, int mode)
{
    ops.mode = mode;
    ops.switchedUid = m->getUid();
    return 0;
}

// The circulation, lung-mechanics and gas-exchange classes with the
// operations the engine reaches them through.
void registerOperations(int (*fluid)(BaseModel*, int, float, int), int (*modeSwitch)(BaseModel*, int))
{
    ModelClass circulation = probeClass<CIRCULATION>();
    circulation.changeFluid = fluid;
    ModelEngine::registerModelClass(MODEL_UCV, circulation);
    ModelClass lungs = probeClass<LUNGS>();
    lungs.switchMode = modeSwitch;
    ModelEngine::registerModelClass(MODEL_LCWM, lungs);
    ModelClass gases = probeClass<GASES>();
    gases.switchMode = modeSwitch;
    ModelEngine::registerModelClass(MODEL_PGE, gases);
}

// Every test starts from the same factory: the probe classes of the
// layouts, the pharmacokinetic one with its patient binding, no model sets.
class ModelEngineTest : public testing::Test {
protected:
    void SetUp() override
    {
        ProbeModel::journal.clear();
        ProbeModel::deletions = 0;
        ops = OperationLog();
        for (int t = 0; t < VESO_MODEL_CLASSES; t++)
            ModelEngine::registerModelClass((ModelType)t, ModelClass());
        ModelEngine::registerModelClass(MODEL_CRBS, probeClass<BEAT>());
        ModelEngine::registerModelClass(MODEL_CRRHY, probeClass<RHYTHM>());
        ModelEngine::registerModelClass(MODEL_TCO, probeClass<THERMO>());
        ModelEngine::registerModelClass(MODEL_RRWPC, probeClass<BREATH>());
        ModelEngine::registerModelClass(MODEL_CTG, probeClass<CARDIOTOCOGRAPH>());
        ModelEngine::registerModelClass(MODEL_MOB, probeClass<STRANGER>());
        ModelClass pharma = probeClass<PHARMA>();
        pharma.bindPatient = bindPharma;
        ModelEngine::registerModelClass(MODEL_PK, pharma);
        registerOperations(changeFluid, switchMode);
        ModelEngine::registerModelSet(MODEL_SET_ADULT, ModelSetWiring());
        ModelEngine::registerModelSet(MODEL_SET_CHILDBIRTH, ModelSetWiring());
    }
};

// The beat model (every tick), the rhythm model (3 repetitions, every tick)
// and the thermodilution model (every 120 ms), in this run order.
void wireThree(ModelEngine& e)
{
    e.createModel(MODEL_CRBS, 1, BaseModel::ModelConfig(1, 1));
    e.createModel(MODEL_CRRHY, 9, BaseModel::ModelConfig(3, 1));
    e.createModel(MODEL_TCO, 24, BaseModel::ModelConfig(1, 2));
    e.createExecutionGroup(1, 12);
    e.createExecutionGroup(2, 120);
}

std::vector<unsigned int> uidsOf(const ModelEngine& e)
{
    std::vector<unsigned int> uids;
    for (const BaseModel* m : e.getModels())
        uids.push_back(m->getUid());
    return uids;
}

TEST_F(ModelEngineTest, InitializeBuildsTheSetOfThePatientTypeAndBindsItsShells)
{
    ModelEngine::registerModelSet(MODEL_SET_ADULT, [](ModelEngine& e) {
        e.createModel(MODEL_CRBS, 1, BaseModel::ModelConfig(1, 1));
        e.createModel(MODEL_PK, 5, BaseModel::ModelConfig(1, 2));
    });
    ModelEngine::registerModelSet(MODEL_SET_CHILDBIRTH, [](ModelEngine& e) {
        e.createModel(MODEL_CRBS, 1, BaseModel::ModelConfig(1, 1));
        e.createModel(MODEL_CTG, 21, BaseModel::ModelConfig(1, 1));
    });
    struct Case {
        VESOPatientType type;
        std::vector<unsigned int> uids;
        int bindings;
    };
    const Case cases[] = {
        {VESO_PATIENT_ADULT, {1, 5}, 1},
        {VESO_PATIENT_PEDIATRIC, {1, 5}, 1},
        {VESO_PATIENT_BABY, {1, 5}, 1},
        {VESO_PATIENT_CHILDBIRTH, {1, 21}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ops = OperationLog();
        EnginePatient ep(c.type);
        ep.engine->initialize();
        EXPECT_EQ(uidsOf(*ep.engine), c.uids);
        EXPECT_EQ(ops.bindings, c.bindings);
        if (c.bindings != 0) {
            EXPECT_EQ(ops.bound, ep.t.p);
        }
        EXPECT_EQ(ep.engine->findModel(0), nullptr);
        EXPECT_EQ(ep.engine->findExecutionGroup(5), nullptr);

        model* shell = ep.t.slots[MODEL_CRBS];
        ASSERT_NE(shell, nullptr);
        EXPECT_EQ(shell->type, MODEL_CRBS);
        EXPECT_STREQ(shell->name, "BEAT");
        EXPECT_EQ(shell->basemodel, ep.engine->findModel(1));
        EXPECT_EQ(shell->patient, ep.t.p);
        // Bound to the beat scheduler's sub-blocks of the working block.
        EXPECT_EQ(shell->outputs, &ep.t.p->working.value[57]);
        EXPECT_EQ(shell->states, &ep.t.p->working.value[383]);
    }

    // The binding is the pharmacokinetic model's: another type under uid 5
    // is left alone.
    ModelEngine::registerModelSet(MODEL_SET_ADULT,
                                  [](ModelEngine& e) { e.createModel(MODEL_CRBS, 5, BaseModel::ModelConfig()); });
    ops = OperationLog();
    EnginePatient other;
    other.engine->initialize();
    EXPECT_EQ(ops.bindings, 0);

    ModelEngine::registerModelSet(MODEL_SET_ADULT, ModelSetWiring());
    EnginePatient none;
    CaptureStderr();
    none.engine->initialize();
    EXPECT_NE(GetCapturedStderr().find("No model set is registered for the adult patient"), std::string::npos);
    EXPECT_TRUE(none.engine->getModels().empty());
}

// A group that counts its deletion.
class CountingGroup : public FixedExecutionGroup {
public:
    CountingGroup(unsigned int uid, int* deletions) : FixedExecutionGroup(uid, 12), mDeletions(deletions) {}
    ~CountingGroup() override { (*mDeletions)++; }

private:
    int* mDeletions;
};

TEST_F(ModelEngineTest, RefusedWiringIsLoggedAndTheWiringGoesOn)
{
    // A class that says it is another type than the one it is registered for.
    ModelEngine::registerModelClass(MODEL_MI, probeClass<BEAT>());
    EnginePatient ep;
    ModelEngine& e = *ep.engine;
    e.createModel(MODEL_CRBS, 1, BaseModel::ModelConfig(1, 1));
    int groupDeletions = 0;
    CountingGroup* group1 = new CountingGroup(1, &groupDeletions);
    e.addExecutionGroup(group1);
    int accessorDeletions = 0;

    struct Case {
        const char* what;
        std::function<void()> call;
        const char* text; // null: nothing is logged
    };
    const Case cases[] = {
        {"uid in use", [&] { e.createModel(MODEL_CRRHY, 1, BaseModel::ModelConfig()); },
         "A model was already registered with the same UID 1"},
        {"type in use", [&] { e.createModel(MODEL_CRBS, 2, BaseModel::ModelConfig()); },
         "A model was already registered with the same model type 1"},
        {"type without class", [&] { e.createModel(MODEL_ICP, 22, BaseModel::ModelConfig()); },
         "No model class is registered for model type 16"},
        {"type beyond the classes", [&] { e.createModel(MODEL_GENERAL, 30, BaseModel::ModelConfig()); },
         "No model class is registered for model type 24"},
        {"class of another type", [&] { e.createModel(MODEL_MI, 20, BaseModel::ModelConfig()); },
         "The model class of model type 21 reports model type 1"},
        {"group uid in use", [&] { e.addExecutionGroup(new CountingGroup(1, &groupDeletions)); },
         "A model execution group was already registered with the same UID 1"},
        {"group uid 0", [&] { e.addExecutionGroup(new CountingGroup(0, &groupDeletions)); }, nullptr},
        {"no model of the uid",
         [&] { e.addConnector(77, "HR", new CountingAccessor(1, nullptr, &accessorDeletions), BaseModel::READ_FOR_STATES); },
         "Unable to resolve undefined model data: 'HR' model UID: 77"},
        {"no such input",
         [&] { e.addConnector(1, "NOPE", new CountingAccessor(1, nullptr, &accessorDeletions), BaseModel::READ_FOR_STATES); },
         "Attempt to connect to undefined model data: NOPE"},
        {"unknown variable name", [&] { e.addExternalConnection(1, "PACING", "NO_SUCH_VARIABLE"); },
         "Unable to resolve external data for 'NO_SUCH_VARIABLE'"},
        {"an alias is no name", [&] { e.addExternalConnection(1, "RHYTHM", "RHYTHM"); },
         "Unable to resolve external data for 'RHYTHM'"},
        {"unknown alias", [&] { e.addModelConnection(1, "HR", 9, "NO_SUCH_ALIAS", BaseModel::READ_FOR_STATES); },
         "Unable to resolve model data for 'NO_SUCH_ALIAS'"},
        {"variable group without its model", [&] { e.createExecutionGroup(3, 10, "RRATE"); }, nullptr},
        {"variable group without its alias", [&] { e.createExecutionGroup(4, 1, "NO_SUCH_ALIAS"); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaptureStderr();
        c.call();
        std::string err = GetCapturedStderr();
        if (c.text == nullptr)
            EXPECT_EQ(err, "");
        else
            EXPECT_NE(err.find(c.text), std::string::npos) << err;
    }
    EXPECT_EQ(uidsOf(e), std::vector<unsigned int>{1});
    EXPECT_EQ(ep.t.slots[MODEL_CRRHY], nullptr);
    EXPECT_EQ(ep.t.slots[MODEL_MI], nullptr);
    EXPECT_EQ(ep.t.slots[MODEL_CRBS]->basemodel, e.findModel(1));
    EXPECT_EQ(e.findExecutionGroup(1), group1);
    EXPECT_EQ(e.findExecutionGroup(0), nullptr);
    EXPECT_EQ(e.findExecutionGroup(3), nullptr);
    EXPECT_EQ(e.findExecutionGroup(4), nullptr);
    EXPECT_EQ(groupDeletions, 2);    // the duplicate and the uid-0 group
    EXPECT_EQ(accessorDeletions, 2); // both refused accessors
    // The two refused after their creation were deleted at once.
    EXPECT_EQ(ProbeModel::deletions, 2);

    // Wiring after the refusals still connects.
    e.addExternalConnection(1, "PACING", "PACING");
    ep.write("PACING", 4.0f, VESO_FLAG_ONCE);
    e.tick();
    EXPECT_EQ(ep.probe(1).inputs["PACING"], 4.0f);
}

TEST_F(ModelEngineTest, TickRunsThreePassesWithRepetitionsAndPublishesTheFirst)
{
    EnginePatient ep;
    wireThree(*ep.engine);
    ProbeModel& rhythm = ep.probe(9);
    rhythm.onOutputs = [](ProbeModel& m) {
        m.outputs["HR"] = 100.0f + 10.0f * m.getIteration() + m.getRepetitionIndex();
    };
    rhythm.onStates = [](ProbeModel& m) { m.states["TMVTACH"] += 1.0f; };

    ep.engine->tick();
    Journal first = {"BEAT:O0",   "RHYTHM:O0", "THERMO:O0", "BEAT:S0",   "RHYTHM:S0",
                     "THERMO:S0", "RHYTHM:O1", "RHYTHM:S1", "RHYTHM:O2", "RHYTHM:S2"};
    EXPECT_EQ(ProbeModel::journal, first);
    // Only the first repetition's outputs are published.
    EXPECT_EQ(ep.live("HR"), 100.0f);
    EXPECT_EQ(ep.mirror("HR"), 100.0f);
    EXPECT_EQ(ep.working("HR"), 100.0f);
    EXPECT_EQ(rhythm.outputs["HR"], 102.0f);
    // States reach the working block in pass 3, the live block at the
    // model's next ready tick.
    EXPECT_EQ(ep.working("TMVTACH"), 3.0f);
    EXPECT_EQ(ep.live("TMVTACH"), 0.0f);

    // The thermodilution model is not ready on the next nine ticks: it does
    // not compute or publish, its input sub-block is not refreshed, but its
    // states are still written into the working block.
    ProbeModel& thermo = ep.probe(24);
    thermo.outputs["TB"] = 9.0f;
    thermo.states["TRA"] = 7.0f;
    ep.write("FTH", 3.0f, VESO_FLAG_ONCE);
    ep.write("PACING", 2.0f, VESO_FLAG_ONCE);
    ProbeModel::journal.clear();
    ep.engine->tick();
    Journal second = {"BEAT:O0", "RHYTHM:O0", "BEAT:S0", "RHYTHM:S0", "RHYTHM:O1", "RHYTHM:S1", "RHYTHM:O2", "RHYTHM:S2"};
    EXPECT_EQ(ProbeModel::journal, second);
    EXPECT_EQ(ep.live("HR"), 110.0f);
    EXPECT_EQ(ep.live("TMVTACH"), 3.0f);
    EXPECT_EQ(ep.working("TMVTACH"), 6.0f);
    EXPECT_EQ(ep.working("PACING"), 2.0f); // a ready model's dirty inputs
    EXPECT_EQ(ep.working("FTH"), 0.0f);
    EXPECT_EQ(ep.working("TRA"), 7.0f);
    EXPECT_EQ(ep.live("TRA"), 0.0f);
    EXPECT_EQ(ep.working("TB"), 0.0f);
    EXPECT_EQ(ep.live("TB"), 0.0f);

    ep.ticks(8);
    EXPECT_TRUE(ProbeModel::entriesOf("THERMO").empty());
    EXPECT_EQ(ep.working("FTH"), 0.0f);
    ep.engine->tick(); // the eleventh: 120 ms after the first
    EXPECT_EQ(ProbeModel::entriesOf("THERMO"), (Journal{"O0", "S0"}));
    EXPECT_EQ(ep.working("FTH"), 3.0f);
    EXPECT_EQ(ep.live("TB"), 9.0f);
    EXPECT_EQ(ep.live("TRA"), 7.0f);
    EXPECT_EQ(thermo.getIteration(), 2u);
}

TEST_F(ModelEngineTest, InputsAreReadInTheirPhasesOnceATick)
{
    EnginePatient ep;
    ModelEngine& e = *ep.engine;
    wireThree(e);
    e.addModelConnection(1, "RHYTHM", 9, "RHYTHM", BaseModel::READ_FOR_OUTPUTS);
    e.addModelConnection(1, "HR", 9, "HR", BaseModel::READ_FOR_STATES);
    e.addModelConnection(9, "ABEAT", 1, "ABEAT", BaseModel::READ_FOR_OUTPUTS);
    int reads = 0;
    e.addConnector(9, "PEEP", new CountingAccessor(5.0f, &reads, nullptr), BaseModel::READ_FOR_OUTPUTS);

    struct Seen {
        float rhythmAtOutputs, hrAtStates, abeatAtOutputs;
    } seen{};
    ProbeModel& beat = ep.probe(1);
    ProbeModel& rhythm = ep.probe(9);
    beat.onOutputs = [&](ProbeModel& m) {
        seen.rhythmAtOutputs = m.inputs["RHYTHM"];
        m.outputs["ABEAT"] = 1000.0f + m.getIteration();
    };
    beat.onStates = [&](ProbeModel& m) { seen.hrAtStates = m.inputs["HR"]; };
    rhythm.onOutputs = [&](ProbeModel& m) {
        if (m.getRepetitionIndex() == 0)
            seen.abeatAtOutputs = m.inputs["ABEAT"];
        m.outputs["HR"] = 60.0f + m.getIteration();
        m.outputs["RHYTHM"] = 5.0f + m.getIteration();
    };

    // The patient's starting rhythm, published by the synchronisation.
    ep.t.p->working.value[ep.indexOf("RHYTHM")] = 3.0f;
    e.syncData();
    EXPECT_EQ(ep.live("RHYTHM"), 3.0f);
    EXPECT_EQ(reads, 1);

    e.tick();
    EXPECT_EQ(seen.rhythmAtOutputs, 3.0f); // a later model's previous value
    EXPECT_EQ(seen.hrAtStates, 60.0f);     // phase 1: this tick's pass 1
    EXPECT_EQ(seen.abeatAtOutputs, 1000.0f); // an earlier model's value of this tick
    EXPECT_EQ(reads, 2); // three repetitions, one read

    e.tick();
    EXPECT_EQ(seen.rhythmAtOutputs, 5.0f);
    EXPECT_EQ(seen.hrAtStates, 61.0f);
    EXPECT_EQ(seen.abeatAtOutputs, 1001.0f);
    EXPECT_EQ(reads, 3);
}

TEST_F(ModelEngineTest, ExternalAndDrugConnectionsDeliver)
{
    EnginePatient ep;
    ModelEngine& e = *ep.engine;
    e.createModel(MODEL_CRRHY, 9, BaseModel::ModelConfig(1, 1));
    e.createModel(MODEL_TCO, 24, BaseModel::ModelConfig(1, 1));
    e.createExecutionGroup(1, 12);
    e.addExternalConnection(24, "FTH", "thermoflow");          // an input by its long name
    e.addExternalConnection(9, "PEEP", "PEEP");                // a general input
    e.addExternalConnection(9, "HR", "HR");                    // a model output: held values only
    e.addDrugConnection(24, "MORPHINEC", "morphine", VESO_CONCENTRATION_EFFECT, BaseModel::READ_FOR_OUTPUTS);
    e.addDrugConnection(24, "NEVER", "atropine", VESO_CONCENTRATION_EFFECT, BaseModel::READ_FOR_STATES);
    uint32_t morphine = ep.t.addDrug("morphine");
    ep.t.addConcentration("morphine", morphine, 1.0f, 2.0f, 3.0f, 4.0f);
    ProbeModel& rhythm = ep.probe(9);
    ProbeModel& thermo = ep.probe(24);
    thermo.inputs["NEVER"] = 8.0f;
    rhythm.onOutputs = [](ProbeModel& m) { m.outputs["HR"] = 72.0f; };

    ep.write("FTH", 1.5f, VESO_FLAG_ONCE);
    ep.write("PEEP", 5.0f, VESO_FLAG_HELD);
    e.tick();
    EXPECT_EQ(thermo.inputs["FTH"], 1.5f);
    EXPECT_EQ(rhythm.inputs["PEEP"], 5.0f);
    EXPECT_TRUE(std::isnan(rhythm.inputs["HR"]));
    EXPECT_EQ(thermo.inputs["MORPHINEC"], 4.0f);
    EXPECT_EQ(thermo.inputs["NEVER"], 0.0f); // a drug never given reads 0

    ep.write("HR", 150.0f, VESO_FLAG_HELD);
    e.tick();
    EXPECT_EQ(rhythm.inputs["HR"], 150.0f);
}

TEST_F(ModelEngineTest, PublicationKeepsValuesSetOrHeldFromOutside)
{
    EnginePatient ep;
    ModelEngine& e = *ep.engine;
    e.createModel(MODEL_CRRHY, 9, BaseModel::ModelConfig(1, 1));
    e.createExecutionGroup(1, 12);
    ep.probe(9).onOutputs = [](ProbeModel& m) { m.outputs["HR"] = 60.0f + m.getIteration(); };

    e.tick();
    EXPECT_EQ(ep.live("HR"), 60.0f);

    // Held: every publication keeps it, other models see it in the mirror
    // block, the model's own memory keeps its value.
    ep.write("HR", 150.0f, VESO_FLAG_HELD);
    ep.ticks(2);
    EXPECT_EQ(ep.live("HR"), 150.0f);
    EXPECT_EQ(ep.mirror("HR"), 150.0f);
    EXPECT_EQ(ep.working("HR"), 62.0f);
    EXPECT_EQ(ep.flag("HR"), VESO_FLAG_HELD);

    // Set once: the next publication keeps it and gives the value back.
    ep.write("HR", 40.0f, VESO_FLAG_ONCE);
    e.tick();
    EXPECT_EQ(ep.live("HR"), 40.0f);
    EXPECT_EQ(ep.flag("HR"), VESO_FLAG_MODEL);
    e.tick();
    EXPECT_EQ(ep.live("HR"), 64.0f);
}

TEST_F(ModelEngineTest, ResyncLoadsEveryModelFromTheWorkingBlockBeforeAnyModelRuns)
{
    EnginePatient ep;
    ModelEngine& e = *ep.engine;
    wireThree(e);
    int reads = 0;
    e.addConnector(9, "PEEP", new CountingAccessor(5.0f, &reads, nullptr), BaseModel::READ_FOR_STATES);
    ProbeModel& rhythm = ep.probe(9);
    rhythm.onStates = [](ProbeModel& m) { m.states["TMVTACH"] += 1.0f; };
    float stateSeen = 0, parameterSeen = 0, outputSeen = 0;
    rhythm.onOutputs = [&](ProbeModel& m) {
        if (m.getRepetitionIndex() != 0)
            return;
        stateSeen = m.states["TMVTACH"];
        parameterSeen = m.parameters["VTACHTHRESHOLD"];
        outputSeen = m.outputs["HR"];
        m.outputs["HR"] = 70.0f;
    };
    ep.ticks(2);
    EXPECT_EQ(stateSeen, 3.0f);
    EXPECT_EQ(reads, 2);

    // A rewind's outside change of the working block.
    patient* p = ep.t.p;
    p->working.value[ep.indexOf("TMVTACH")] = 50.0f;
    p->working.value[ep.indexOf("VTACHTHRESHOLD")] = 7.0f;
    p->working.value[ep.indexOf("HR")] = 33.0f;
    p->working.value[ep.indexOf("TRA")] = 11.0f;
    p->resync = 1;
    ProbeModel::journal.clear();
    e.tick();
    EXPECT_EQ(p->resync, 0);
    Journal head(ProbeModel::journal.begin(), ProbeModel::journal.begin() + 4);
    EXPECT_EQ(head, (Journal{"BEAT:sync", "RHYTHM:sync", "THERMO:sync", "BEAT:O0"}));
    EXPECT_EQ(stateSeen, 50.0f);
    EXPECT_EQ(parameterSeen, 7.0f);
    EXPECT_EQ(outputSeen, 33.0f);
    EXPECT_EQ(reads, 4); // the synchronisation reads every input, then the tick
    // A model that is not ready is restored too, and its states published.
    EXPECT_EQ(ep.probe(24).states["TRA"], 11.0f);
    EXPECT_EQ(ep.live("TRA"), 11.0f);
    EXPECT_EQ(ep.working("TMVTACH"), 53.0f);
}

TEST_F(ModelEngineTest, ItemsThatAreNoAliasesAreReported)
{
    EnginePatient ep;
    ModelEngine& e = *ep.engine;
    e.createModel(MODEL_MOB, 14, BaseModel::ModelConfig(1, 1));
    e.createExecutionGroup(1, 12);
    ProbeModel& stranger = ep.probe(14);
    stranger.parameters["NOT_A_PARAMETER"] = 4.0f;
    stranger.outputs["CII"] = 0.5f;

    CaptureStderr();
    e.syncData();
    std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("Unable to initialize patient model data for 'NOT_A_PARAMETER'"), std::string::npos) << err;
    EXPECT_EQ(stranger.parameters["NOT_A_PARAMETER"], 4.0f);

    stranger.outputs["CII"] = 0.5f;
    CaptureStderr();
    e.tick();
    e.tick();
    err = GetCapturedStderr();
    // The publication map is built once, with its error; the good item publishes.
    EXPECT_EQ(countOf(err, "Unable to resolve patient model data for 'NOT_AN_OUTPUT'"), 1u) << err;
    EXPECT_EQ(ep.live("CII"), 0.5f);
}

TEST_F(ModelEngineTest, VariableGroupFollowsThePublishedPeriodAndSurvivesANaN)
{
    EnginePatient ep;
    ModelEngine& e = *ep.engine;
    e.createModel(MODEL_CRBS, 1, BaseModel::ModelConfig(1, 3));
    e.createModel(MODEL_RRWPC, 10, BaseModel::ModelConfig(1, 1));
    e.createExecutionGroup(1, 12);
    e.createExecutionGroup(3, 10, "RRATE");
    ASSERT_NE(e.findExecutionGroup(3), nullptr);
    ep.probe(10).onOutputs = [](ProbeModel& m) { m.outputs["RRATE"] = 0.048f; }; // 4 ticks

    std::vector<int> ran;
    for (int tick = 1; tick <= 12; tick++) {
        ProbeModel::journal.clear();
        e.tick();
        if (!ProbeModel::entriesOf("BEAT").empty())
            ran.push_back(tick);
    }
    EXPECT_EQ(ran, (std::vector<int>{1, 4, 8, 12}));

    // A NaN from the model (an outside write refuses one): at its next ready
    // tick the group reads it and from then on runs every tick instead of
    // stopping.
    ep.probe(10).onOutputs = [](ProbeModel& m) { m.outputs["RRATE"] = NAN; };
    ran.clear();
    for (int tick = 13; tick <= 20; tick++) {
        ProbeModel::journal.clear();
        e.tick();
        if (!ProbeModel::entriesOf("BEAT").empty())
            ran.push_back(tick);
    }
    EXPECT_EQ(ran, (std::vector<int>{16, 17, 18, 19, 20}));
}

TEST_F(ModelEngineTest, FluidAndModeSwitchesReachTheirModels)
{
    EnginePatient ep;
    // The six fluid variables, in category order.
    const char* fluids[] = {"CRYSTALLOIDS", "COLLOIDS", "BL", "FLUIDLOSS", "PRBCI", "WBI"};
    for (int c = 0; c < 6; c++)
        EXPECT_EQ(EnginePatient::indexOf(fluids[c]), 1085 + c) << fluids[c];

    ModelEngine& e = *ep.engine;
    EXPECT_EQ(e.volLossUCVModel(1088, 10.0f, 100), -1); // no circulation model
    EXPECT_EQ(e.switchLCWMModel(1), -1);
    EXPECT_EQ(e.switchPGEModel(1), -1);
    e.createModel(MODEL_UCV, 13, BaseModel::ModelConfig(24, 1));
    e.createModel(MODEL_LCWM, 12, BaseModel::ModelConfig(1, 1));
    e.createModel(MODEL_PGE, 15, BaseModel::ModelConfig(1, 1));

    for (int index : {1084, 1091, -1}) {
        ops.category = -1;
        EXPECT_EQ(e.volLossUCVModel(index, 10.0f, 100), -1) << index;
        EXPECT_EQ(ops.category, -1) << index;
    }
    for (int c = 0; c < 6; c++) {
        EXPECT_EQ(e.volLossUCVModel(1085 + c, 500.0f, 60000), 7);
        EXPECT_EQ(ops.category, c);
    }
    EXPECT_EQ(ops.volume, 500.0f);
    EXPECT_EQ(ops.duration, 60000);

    EXPECT_EQ(e.switchLCWMModel(1), 0);
    EXPECT_EQ(ops.switchedUid, 12u);
    EXPECT_EQ(ops.mode, 1);
    EXPECT_EQ(e.switchPGEModel(2), 0);
    EXPECT_EQ(ops.switchedUid, 15u);
    EXPECT_EQ(ops.mode, 2);

    // The uids must hold models of the right classes.
    ModelEngine::registerModelClass(MODEL_UCV, probeClass<CIRCULATION>()); // without its fluid operation
    EnginePatient wrong;
    wrong.engine->createModel(MODEL_UCV, 13, BaseModel::ModelConfig());
    wrong.engine->createModel(MODEL_LCWM, 15, BaseModel::ModelConfig());
    wrong.engine->createModel(MODEL_PGE, 12, BaseModel::ModelConfig());
    EXPECT_EQ(wrong.engine->volLossUCVModel(1085, 1.0f, 1), -1);
    EXPECT_EQ(wrong.engine->switchLCWMModel(1), -1);
    EXPECT_EQ(wrong.engine->switchPGEModel(1), -1);
}

// True once the thread is asleep: the only place it can sleep in these
// calls is the patient's mutex.
bool isSleeping(pid_t tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
}

std::atomic<bool> entered{false};
std::atomic<bool> released{false};
std::atomic<bool> enteredAfterRelease{false};

void noteEntry()
{
    enteredAfterRelease = released.load();
    entered = true;
}

int fluidEntry(BaseModel*, int, float, int)
{
    noteEntry();
    return 0;
}

int switchEntry(BaseModel*, int)
{
    noteEntry();
    return 0;
}

TEST_F(ModelEngineTest, OperationsFromOtherThreadsWaitForThePatientsMutex)
{
    registerOperations(fluidEntry, switchEntry);

    EnginePatient ep;
    com_zir::utils::Mutex mutex;
    ep.t.p->mutex = &mutex;
    ModelEngine& e = *ep.engine;
    e.createModel(MODEL_UCV, 13, BaseModel::ModelConfig(24, 1));
    e.createModel(MODEL_LCWM, 12, BaseModel::ModelConfig(1, 1));
    e.createModel(MODEL_PGE, 15, BaseModel::ModelConfig(1, 1));

    struct Case {
        const char* what;
        std::function<int()> call;
    };
    const Case cases[] = {
        {"fluid", [&] { return e.volLossUCVModel(1085, 100.0f, 1000); }},
        {"lung mechanics", [&] { return e.switchLCWMModel(1); }},
        {"gas exchange", [&] { return e.switchPGEModel(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entered = false;
        released = false;
        std::atomic<pid_t> tid{0};
        mutex.lock(); // as a running tick or the patient manager holds it
        std::thread other([&] {
            tid = gettid();
            EXPECT_EQ(c.call(), 0);
        });
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!entered && (tid == 0 || !isSleeping(tid)) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        EXPECT_FALSE(entered);
        released = true;
        mutex.unlock();
        other.join();
        EXPECT_TRUE(entered);
        EXPECT_TRUE(enteredAfterRelease);
    }

    // The rewind already holds the mutex when it leaves the hybrid mode.
    mutex.lock();
    entered = false;
    EXPECT_EQ(e.switchLCWMModel(0, true), 0);
    EXPECT_EQ(e.switchPGEModel(0, true), 0);
    EXPECT_TRUE(entered);
    mutex.unlock();
    ep.t.p->mutex = nullptr;
}

TEST_F(ModelEngineTest, DestructionDeletesModelsAndGroups)
{
    int groupDeletions = 0;
    {
        EnginePatient ep;
        wireThree(*ep.engine);
        ep.engine->addExecutionGroup(new CountingGroup(7, &groupDeletions));
        ep.engine->tick();
        ProbeModel::deletions = 0;
    }
    EXPECT_EQ(ProbeModel::deletions, 3);
    EXPECT_EQ(groupDeletions, 1);
}

} // namespace
