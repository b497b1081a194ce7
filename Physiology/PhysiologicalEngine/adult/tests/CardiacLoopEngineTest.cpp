// The cardiac control loop inside the real model engine: beat scheduler,
// cardiovascular control, rhythm selection, circulation and myocardial
// oxygen balance, created from the adult catalogue and wired among
// themselves as the adult set wires them (the models of the other systems
// are absent, so their inputs keep their defaults). The patient starts from
// the models' own defaults.
#include "AdultModelCatalogue.h"
#include "EngineTestModels.h"
#include "crbs.h"
#include "crrhy.h"
#include "mob.h"
#include "pdcc.h"
#include "ucv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

using namespace com_zir::model;
using pelorin_test::EnginePatient;

namespace {

// The wiring below addresses the models by these numbers while they are created with the
// catalogue's uid, so the two must agree.
constexpr unsigned int CRBS_UID = 1, PDCC_UID = 6, CRRHY_UID = 9, UCV_UID = 13, MOB_UID = 14;

// Adapter from the engine's general fluid call to the circulation. The cast is unchecked, so it
// may be registered for MODEL_UCV alone. The result is passed on: 0 for an accepted event, -1 for
// a refused one.
int changeFluid(BaseModel* m, int category, float volume, int durationMs)
{
    return static_cast<UCVModel*>(m)->volLossUCVModel((UCVModel::FluidCategories)category, volume, durationMs);
}

void createFromCatalogue(ModelEngine& e, ModelType type)
{
    // The table is indexed by the model type itself, so its rows must stand in the order of the
    // enumeration.
    const AdultModelEntry& row = ADULT_MODEL_CATALOGUE[type];
    e.createModel(type, row.uid, BaseModel::ModelConfig(row.repetitions, row.group));
}

void wireCardiacLoop(ModelEngine& e)
{
    // A connection names the reading model and its input first, then the source and its output.
    // The phase says whether the input is read for the outputs or for the states. Together they
    // close a loop: THR from PDCC sets HR in CRRHY, HR drives UCV, and its MAP returns to PDCC.
    const BaseModel::UpdatePhase outputs = BaseModel::READ_FOR_OUTPUTS, states = BaseModel::READ_FOR_STATES;
    for (ModelType t : {MODEL_CRBS, MODEL_PDCC, MODEL_CRRHY, MODEL_UCV, MODEL_MOB})
        createFromCatalogue(e, t);
    // The flag has to be set before SetUp synchronises the models, because it acts during that
    // step.
    if (UCVModel* ucv = dynamic_cast<UCVModel*>(e.findModel(UCV_UID)))
        ucv->seedBeatTrackersOnSync = true;

    // External connections read a value of the patient instead of another model's output. The
    // first name is the model's input, the second the patient's name for it, and the two may
    // differ.
    e.addExternalConnection(CRRHY_UID, "RHYTHM", "RHYTHM_OVERRIDE");
    e.addExternalConnection(CRRHY_UID, "HR", "HR");
    e.addModelConnection(CRRHY_UID, "CII", MOB_UID, "CII", outputs);
    e.addModelConnection(CRRHY_UID, "THR", PDCC_UID, "THR", outputs);

    e.addExternalConnection(CRBS_UID, "PVCPROBABILITY", "PVCPROBABILITY");
    e.addModelConnection(CRBS_UID, "RHYTHM", CRRHY_UID, "RHYTHM", states);
    e.addModelConnection(CRBS_UID, "HR", CRRHY_UID, "HR", states);

    for (const char* id : {"DCOPP", "CO", "MAP"})
        e.addModelConnection(MOB_UID, id, UCV_UID, id, states);
    e.addModelConnection(MOB_UID, "HR", CRRHY_UID, "HR", states);

    const char* overrides[][2] = {{"PATIENT_POSITION", "PATIENT_POSITION"}, {"PCWP", "PCWP"},
                                  {"SBP", "BP_SYS"}, {"DBP", "BP_DIA"}, {"SPAP", "SPA"}, {"DPAP", "DPA"},
                                  {"CVPDBPMIN", "CVPDBPMIN"}, {"CVPDBPMAX", "CVPDBPMAX"}, {"CVPAMP", "CVPAMP"},
                                  {"CARDIAC_OUTPUT", "CARDIAC_OUTPUT"}};
    for (const auto& o : overrides)
        e.addExternalConnection(UCV_UID, o[0], o[1]);
    e.addModelConnection(UCV_UID, "HR", CRRHY_UID, "HR", outputs);
    e.addModelConnection(UCV_UID, "RHYTHM", CRRHY_UID, "RHYTHM", outputs);
    for (const char* id : {"SART", "PART", "VUV", "HRCLK", "CONT"})
        e.addModelConnection(UCV_UID, id, PDCC_UID, id, outputs);
    for (const char* id : {"ABEAT", "VBEAT", "ABEATTIME", "VBEATTIME", "ABEATPERIOD", "VBEATPERIOD", "VBEATRATE"})
        e.addModelConnection(UCV_UID, id, CRBS_UID, id, outputs);

    e.addModelConnection(PDCC_UID, "MAP", UCV_UID, "MAP", outputs);

    // Group 1 runs at a fixed 12 ms. Group 4 takes its interval from the HP output of the rhythm
    // model, so its models run once per heart period.
    e.createExecutionGroup(1, 12);
    e.createExecutionGroup(4, CRRHY_UID, "HP");
}

class CardiacLoopEngine : public testing::Test {
protected:
    void SetUp() override
    {
        std::srand(0);
        // The registry is shared by the whole process, so entries from other tests are emptied
        // first. After this the five classes below are the ones that can be created.
        for (int t = 0; t < VESO_MODEL_CLASSES; t++)
            ModelEngine::registerModelClass((ModelType)t, ModelClass());
        registerClass<CRBSModel>(MODEL_CRBS);
        registerClass<PDCCModel>(MODEL_PDCC);
        registerClass<CRRHYModel>(MODEL_CRRHY);
        registerClass<MOBModel>(MODEL_MOB);
        // The circulation is registered by hand because it needs the fluid adapter as well as the
        // creator.
        ModelClass circulation;
        circulation.create = &BaseModelImpl<UCVModel>::createModelAndWrapper;
        circulation.changeFluid = changeFluid;
        ModelEngine::registerModelClass(MODEL_UCV, circulation);
        ModelEngine::registerModelSet(MODEL_SET_ADULT, wireCardiacLoop);

        patient = std::make_unique<EnginePatient>();
        patient->engine->initialize();
        // Start from the models' defaults: publish them into the patient and
        // let each model synchronise, as a patient start does.
        ModelEngine& e = *patient->engine;
        // The defaults are published before the synchronisation, so that it finds this model's own
        // values in the patient and not older ones.
        for (BaseModel* m : e.getModels()) {
            e.pushModelOutputsToPatient(m);
            e.pushModelStatesToPatient(m);
            syncForModel(patient->t.p, m->getModelType());
            m->syncData();
        }
    }

    template <class X>
    static void registerClass(ModelType type)
    {
        ModelClass c;
        c.create = &BaseModelImpl<X>::createModelAndWrapper;
        ModelEngine::registerModelClass(type, c);
    }

    template <class X>
    X& model(unsigned int uid)
    {
        // The result of the cast is not checked, so the uid must belong to a model of class X.
        return *dynamic_cast<X*>(patient->engine->findModel(uid));
    }

    float live(const char* alias) const { return patient->live(alias); }

    std::unique_ptr<EnginePatient> patient;
};

} // namespace

TEST_F(CardiacLoopEngine, ModelsFollowTheCatalogue)
{
    const std::vector<BaseModel*>& models = patient->engine->getModels();
    ASSERT_EQ(models.size(), 5u);
    for (BaseModel* m : models) {
        const AdultModelEntry& row = ADULT_MODEL_CATALOGUE[m->getModelType()];
        EXPECT_EQ(m->getUid(), row.uid);
        EXPECT_STREQ(m->getModelName(), row.name);
        EXPECT_EQ(m->getIntegrationStep(), row.step) << row.name;
        EXPECT_EQ(m->getRepetitionCount(), row.repetitions) << row.name;
        EXPECT_EQ(m->getGroupUid(), row.group) << row.name;
    }
    EXPECT_TRUE(model<UCVModel>(UCV_UID).seedBeatTrackersOnSync);
}

TEST_F(CardiacLoopEngine, FirstHeartPeriod)
{
    // The expected target rate can be worked out from the defaults: the pressure 78.101 lies
    // 13.899 below the set point 92, and a gain of -1.9 raises the basal 72 by 26.408 to 98.408.
    patient->engine->tick();
    // The control's defaults, published in the patient.
    EXPECT_NEAR(live("THR"), 98.408f, 1e-3f);
    EXPECT_NEAR(live("CONT"), 14.328f, 1e-3f);
    EXPECT_NEAR(live("SART"), 14.385f, 1e-3f);
    EXPECT_NEAR(live("VUV"), 1800.83f, 1e-2f);
    EXPECT_FLOAT_EQ(live("PART"), 1.47f);
    EXPECT_EQ(live("HRCLK"), 0.0f);
    // The rhythm takes the target rate in the same tick, and the first beat
    // boundary renews the peak ventricular elastances from the contractility.
    EXPECT_EQ(live("RHYTHM"), 0.0f);
    EXPECT_FLOAT_EQ(live("HR"), live("THR"));
    EXPECT_FLOAT_EQ(live("HP"), 60.0f / live("THR"));
    UCVModel& ucv = model<UCVModel>(UCV_UID);
    EXPECT_FLOAT_EQ(ucv.parameter.ELVMAX.value, live("CONT"));
    // The right ventricle gets a fixed share of the contractility: 0.0355 * 14.328 is about 0.509.
    EXPECT_FLOAT_EQ(ucv.parameter.ERVMAX.value, 0.0355f * live("CONT"));
    EXPECT_EQ(ucv.state.CVCLK.value, 0);
}

TEST_F(CardiacLoopEngine, FluidEventAddsItsVolume)
{
    ModelEngine& e = *patient->engine;
    // The category numbers 1084 and 1091 are refused, and so is a negative volume in the valid
    // category 1085.
    EXPECT_EQ(e.volLossUCVModel(1091, 500, 60000), -1);
    EXPECT_EQ(e.volLossUCVModel(1084, 500, 60000), -1);
    EXPECT_EQ(e.volLossUCVModel(1085, -1, 60000), -1);
    ASSERT_EQ(e.volLossUCVModel(1085, 500, 60000), 0); // crystalloid
    // 60000 ms are 5000 steps of 12 ms. The extra tick makes sure that the last step has been
    // taken.
    patient->ticks(5001);
    const UCVModel::UCVFluidVolumeLossStates& event = model<UCVModel>(UCV_UID).state.fluidEvents[0];
    EXPECT_EQ(event.steps.value, 0.0f);
    EXPECT_EQ(live("DURCRYSTALI"), 0.0f);
    patient->engine->tick(); // the outputs of the last step reach the patient
    EXPECT_NEAR(live("ACCU_FLUID_ADMIN"), 500.0f, 1.5f);
    EXPECT_NEAR(live("ACCU_FLUID_BALANCE"), 500.0f, 5.0f);
    // The added crystalloid thins the blood, so the haematocrit must fall by more than 3 from its
    // start of 42.3.
    EXPECT_LT(live("HCT"), 42.3f - 3.0f);
}

TEST_F(CardiacLoopEngine, HeldIschaemiaLeadsToAsystole)
{
    patient->write("CII", 0.3f, 2);
    CRRHYModel& rhythm = model<CRRHYModel>(CRRHY_UID);
    std::vector<int> perRun;
    // The rhythm model runs once per heart period and not on each tick, so a change of its
    // iteration count marks a run. The limit of 40000 ticks, or 8 minutes, ends the loop if the
    // runs stop coming.
    for (int tick = 0; tick < 40000 && perRun.size() < 303; tick++) {
        unsigned int runs = rhythm.getIteration();
        patient->engine->tick();
        if (rhythm.getIteration() != runs)
            perRun.push_back((int)live("RHYTHM"));
    }
    ASSERT_EQ(perRun.size(), 303u);
    EXPECT_EQ(perRun[0], 0);
    // The 303 runs are one of rhythm 0, then 150 of rhythm 26, 150 of rhythm 30, and two that show
    // rhythm 24 staying.
    for (int i = 1; i <= 150; i++)
        ASSERT_EQ(perRun[i], 26) << "run " << i + 1;
    for (int i = 151; i <= 300; i++)
        ASSERT_EQ(perRun[i], 30) << "run " << i + 1;
    EXPECT_EQ(perRun[301], 24);
    EXPECT_EQ(perRun[302], 24);
    EXPECT_EQ(live("CARDIAC_ARREST"), 1.0f);
    EXPECT_EQ(live("CII"), 0.3f); // the held value, not the balance's
    // The beat scheduler and the circulation follow: no pulse in asystole.
    EXPECT_EQ(live("PULSELESS"), 1.0f);
    // 2.4 s give the beat scheduler time to take up the rhythm and the pressure time to fall.
    patient->ticks(200);
    EXPECT_EQ(live("VBEAT"), (float)V_ASYSTOLE);
    EXPECT_LT(live("MAP"), 40.0f);
}

TEST_F(CardiacLoopEngine, MonitorValuesPublishAtEveryThirdHeartPeriod)
{
    // The first tick is a beat boundary already (the counter leaves -1)
    // and publishes the extremes of that one step.
    patient->engine->tick();
    float lastSbp = live("SBPPM");
    int publications = 0;
    for (int tick = 1; tick < 2000; tick++) { // 24 s
        // The counter is read before the tick, so a difference afterwards shows that a new heart
        // period began in it. A multiple of 3 alone would also match the ticks within such a
        // period.
        float clock = live("HRCLK");
        patient->engine->tick();
        float sbp = live("SBPPM");
        if (live("HRCLK") != clock && (int)live("HRCLK") % 3 == 0) {
            // A publishing beat: its own extremes, in whole hundredths.
            publications++;
            // The systolic value is rounded up and the diastolic down to hundredths: 120.123
            // becomes 120.13, and 80.129 becomes 80.12. Negative pressures are shown as 0.
            ASSERT_EQ(sbp, std::fmax(0.0f, std::ceil(100.0f * live("SBP"))) / 100.0f) << tick;
            ASSERT_EQ(live("DBPPM"), std::fmax(0.0f, std::floor(100.0f * live("DBP"))) / 100.0f) << tick;
            ASSERT_EQ(live("SNIBPPM"), sbp);
            float mean = 100.0f * live("MAPPM");
            ASSERT_EQ(mean, std::round(mean));
        } else {
            ASSERT_EQ(sbp, lastSbp) << tick;
        }
        lastSbp = sbp;
    }
    // Nine publications need the counter to reach 27 within the 24 s. Without this check the loop
    // would pass even if nothing were published.
    EXPECT_GT(publications, 8);
}

TEST_F(CardiacLoopEngine, MinutesOfSinusRhythmStayPhysiological)
{
    struct Range {
        const char* alias;
        float low, high;
        // The infinite start values are replaced by the first sample, whatever it is.
        float seenLow = INFINITY, seenHigh = -INFINITY;
    } ranges[] = {{"SBP", 100, 160}, {"DBP", 55, 100}, {"MAP", 70, 115}, {"CARDIAC_OUTPUT", 3.5f, 8},
                  {"HR", 50, 120},   {"SPAP", 12, 35},  {"CVP", -5, 12}, {"CII", 1, 20}};
    for (int tick = 0; tick < 25000; tick++) { // 5 min
        patient->engine->tick();
        if (tick < 5000) // the first minute settles
            continue;
        for (Range& r : ranges) {
            float v = live(r.alias);
            // This check has to come before the extremes are updated, because fmin and fmax ignore
            // a NaN and would hide it.
            ASSERT_TRUE(std::isfinite(v)) << r.alias << " at tick " << tick;
            r.seenLow = std::fmin(r.seenLow, v);
            r.seenHigh = std::fmax(r.seenHigh, v);
        }
    }
    for (const Range& r : ranges) {
        EXPECT_GE(r.seenLow, r.low) << r.alias;
        EXPECT_LE(r.seenHigh, r.high) << r.alias;
    }
    EXPECT_EQ(live("RHYTHM"), 0.0f);
    EXPECT_EQ(live("PULSELESS"), 0.0f);
    // With no fluid given, neither the haematocrit nor the fluid balance may drift over the five
    // minutes.
    EXPECT_NEAR(live("HCT"), 42.3f, 0.3f);
    EXPECT_LT(std::fabs(live("ACCU_FLUID_BALANCE")), 5.0f);
}
