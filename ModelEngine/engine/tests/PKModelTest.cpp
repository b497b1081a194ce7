// The PK model and its administration API on a test patient: doses by
// mode and weight, the vasopressin unit, infusions, the 26 drug-effect
// outputs, receptor blockade, saving and restoring, and drug shells that
// keep their concentration records while the table grows.
#include "CaptureLog.h"
#include "EngineTestModels.h"
#include "PKPatient.h"
#include "PatientDrugs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace com_zir::model;
using pelorin_test::DrugSetup;
using pelorin_test::PKPatient;

namespace {

class PKModelTest : public testing::Test {
protected:
    PKPatient pp;
};

TEST_F(PKModelTest, BolusPerWeightAndPerKg)
{
    uint32_t morphine = pp.addDrug({"morphine"});
    uint32_t fentanyl = pp.addDrug({"fentanyl"});
    pp.setWeight(50);
    CapturedLog log = captureLog([&] { EXPECT_EQ(setDrugAdminister(pp.shell, morphine, VESO_DRUG_BOLUS, 10), 0); });
    EXPECT_NE(log.out.find("Drug administration: bolus of morphine dose 10"), std::string::npos) << log.out;
    pkstates* s = pp.states("morphine");
    EXPECT_FLOAT_EQ(s->X1, 0.2f);
    EXPECT_FLOAT_EQ(s->X2, 0.2f);
    EXPECT_FLOAT_EQ(s->X3, 0.2f);
    EXPECT_EQ(getVArraySize(&pp.t.p->modeldrugdata), 1);

    // A second dose reuses the shell; a dose per kg needs no weight.
    pp.setWeight(0);
    EXPECT_EQ(setDrugAdminister(pp.shell, morphine, VESO_DRUG_BOLUS_PER_KG, 0.2f), 0);
    EXPECT_FLOAT_EQ(s->X1, 0.4f);
    EXPECT_EQ(getVArraySize(&pp.t.p->modeldrugdata), 1);
    EXPECT_EQ(pp.pk.models.size(), 1u);

    // A total dose cannot be given without a usable weight.
    for (float weight : {0.0f, -3.0f, NAN, INFINITY}) {
        pp.setWeight(weight);
        EXPECT_EQ(setDrugAdminister(pp.shell, fentanyl, VESO_DRUG_BOLUS, 10), -1) << weight;
        EXPECT_EQ(setDrugAdminister(pp.shell, fentanyl, VESO_DRUG_INFUSION, 10), -1) << weight;
    }
    EXPECT_EQ(pp.states("fentanyl")->X1, 0.0f);
    pp.setWeight(70);
    EXPECT_EQ(setDrugAdminister(pp.shell, fentanyl, VESO_DRUG_BOLUS, NAN), -1);
    EXPECT_EQ(setDrugAdminister(pp.shell, (2u << 28) + 50, VESO_DRUG_BOLUS, 1), -1);
    EXPECT_EQ(setDrugAdminister(nullptr, fentanyl, VESO_DRUG_BOLUS, 1), -1);
}

TEST_F(PKModelTest, WeightComesFromThePatient)
{
    pp.t.p->working.value[1250] = 82.5f;
    pp.pk.readInputsForOutputs();
    EXPECT_EQ(pp.shell->inputs[0], 82.5f);
}

TEST_F(PKModelTest, VasopressinIsGivenInFortieths)
{
    uint32_t v = pp.addDrug({"vasopressin"});
    CapturedLog log = captureLog([&] { setDrugAdminister(pp.shell, v, VESO_DRUG_BOLUS_PER_KG, 40); });
    EXPECT_NE(log.out.find("Drug administration: bolus/kg of vasopressin dose 1"), std::string::npos) << log.out;
    EXPECT_FLOAT_EQ(pp.states("vasopressin")->X1, 1.0f);
}

TEST_F(PKModelTest, InfusionRateIsReplacedAndStopped)
{
    uint32_t r = pp.addDrug({"remifentanil"});
    pp.setWeight(40);
    CapturedLog log = captureLog([&] {
        setDrugAdminister(pp.shell, r, VESO_DRUG_INFUSION_PER_KG, 0.5f);
        setDrugAdminister(pp.shell, r, VESO_DRUG_INFUSION, 8);
    });
    EXPECT_NE(log.out.find("Drug administration: infusion/kg of remifentanil dose 0.5"), std::string::npos);
    EXPECT_NE(log.out.find("Drug administration: infusion of remifentanil dose 8"), std::string::npos);
    pkstates* s = pp.states("remifentanil");
    EXPECT_FLOAT_EQ(s->infusionRate, 0.2f);
    pp.pk.calculateOutputs();
    EXPECT_GT(s->X1, 0.0f);
    setDrugAdminister(pp.shell, r, VESO_DRUG_INFUSION_PER_KG, 0);
    EXPECT_EQ(s->infusionRate, 0.0f);
    ASSERT_EQ(resetDrugAdminister(pp.shell, r, 0), 0);
    EXPECT_EQ(s->X1, 0.0f);
}

TEST_F(PKModelTest, NoDrugGivesZeroOutputs)
{
    for (int i = 0; i < VESO_PK_OUTPUTS; i++)
        pp.t.p->working.value[164 + i] = NAN;
    pp.pk.calculateOutputs();
    for (int i = 0; i < VESO_PK_OUTPUTS; i++)
        EXPECT_EQ(pp.output(i), 0.0f) << i;
}

// Gives a drug an effect-site concentration whose normalised effect, after
// the next step writes it, is effect.
void setEffect(PKPatient& pp, uint32_t ref, float effect)
{
    drugpkstates s = {};
    s.X1 = effect; // the plasma holds the effect site's level; kn 1
    s.Ce = effect;
    ASSERT_EQ(resumeDrugAdminister(pp.shell, ref, &s), 0);
}

TEST_F(PKModelTest, EffectSumsPerChannel)
{
    DrugSetup a{"dobutamine"};
    a.betacardiac = 1;
    DrugSetup b{"epinephrine"};
    b.betacardiac = 2;
    uint32_t ra = pp.addDrug(a);
    uint32_t rb = pp.addDrug(b);
    drugparameters* da = getDrugParameter(pp.t.p->druglayers, ra);
    da->pd.alpha[0] = 0.5f;
    da->pd.betarespiratory = -1;
    setEffect(pp, ra, 1);
    setEffect(pp, rb, 3); // saturates at edmax 1
    pp.pk.calculateOutputs();
    for (int c = 0; c < 8; c++) {
        EXPECT_FLOAT_EQ(pp.output(8 + c), 3.0f) << c;
        EXPECT_FLOAT_EQ(pp.output(16 + c), -1.0f) << c;
    }
    EXPECT_FLOAT_EQ(pp.output(0), 0.5f);
    EXPECT_EQ(pp.output(1), 0.0f);
}

TEST_F(PKModelTest, ReceptorBlockade)
{
    DrugSetup sux{"succinylcholine"};
    sux.alpha7 = 1;
    sux.edmin = 0.5f;
    DrugSetup roc{"rocuronium"};
    roc.alpha7 = 1;
    roc.edmin = 0.5f;
    uint32_t rs = pp.addDrug(sux);
    uint32_t rr = pp.addDrug(roc);

    setEffect(pp, rs, 0.25f);
    pp.pk.calculateOutputs();
    EXPECT_FLOAT_EQ(pp.output(24), 30.0f);
    EXPECT_EQ(pp.output(25), 1.0f);

    // Another blocker with an effect makes the type 2 whatever its place
    // in the table; above its threshold it adds nothing to the blockade.
    setEffect(pp, rr, 0.6f);
    pp.pk.calculateOutputs();
    EXPECT_EQ(pp.output(25), 2.0f);
    EXPECT_NEAR(pp.output(24), 30.0f, 0.05f);
    EXPECT_GT(pp.output(7), 0.0f);
    resetDrugAdminister(pp.shell, rs, 1);
    pp.pk.calculateOutputs();
    pp.pk.calculateOutputs();
    EXPECT_EQ(pp.output(25), 2.0f);
    resetDrugAdminister(pp.shell, rr, 1);
    pp.pk.calculateOutputs();
    pp.pk.calculateOutputs();
    EXPECT_EQ(pp.output(25), 0.0f);
    EXPECT_EQ(pp.output(24), 0.0f);
}

TEST_F(PKModelTest, RecordsStayReachableWhileTheTableGrows)
{
    pp.setWeight(1);
    std::vector<std::string> names;
    for (int i = 0; i < 40; i++)
        names.push_back("drug" + std::to_string(i));
    for (const std::string& n : names)
        ASSERT_EQ(setDrugAdminister(pp.shell, pp.addDrug({n.c_str()}), VESO_DRUG_BOLUS, 1), 0);
    pp.pk.calculateOutputs();
    pp.pk.calculateOutputs();
    for (const std::string& n : names) {
        DrugConcentration* c = pp.record(n.c_str());
        ASSERT_NE(c, nullptr);
        EXPECT_FLOAT_EQ(c->concentration[VESO_CONCENTRATION_PLASMA], std::exp(-0.1f * 0.002f)) << n;
    }
}

TEST_F(PKModelTest, SaveResetAndRestore)
{
    DrugSetup setup{"propofol"};
    setup.keo = 0.3f;
    uint32_t prop = pp.addDrug(setup);
    uint32_t mid = pp.addDrug({"midazolam"});
    pp.setWeight(1);
    setDrugAdminister(pp.shell, prop, VESO_DRUG_BOLUS, 2);
    setDrugAdminister(pp.shell, prop, VESO_DRUG_INFUSION, 0.5f);
    setDrugAdminister(pp.shell, mid, VESO_DRUG_BOLUS, 1);
    pp.pk.calculateOutputs();
    resetDrugAdminister(pp.shell, mid, 1); // nothing left to save

    varray saved;
    ASSERT_EQ(initVESOArray(&saved, 4, 4, sizeof(drugadministration)), 0);
    ASSERT_EQ(saveDrugAdminister(pp.shell, VESO_DRUG_REFERENCE_NONE, &saved), 0);
    ASSERT_EQ(getVArraySize(&saved), 1);
    auto* element = (drugadministration*)getFromVArray(&saved, 0);
    EXPECT_STREQ(element->parameters.name, "propofol");
    pkstates before = *pp.states("propofol");

    ASSERT_EQ(resetAllDrugAdminister(pp.shell, 1), 0);
    EXPECT_EQ(pp.states("propofol")->infusionRate, 0.0f);
    // A saved drug the patient no longer knows is skipped.
    drugadministration unknown = *element;
    std::strcpy(unknown.states.name, "thiopental");
    addToVArray(&saved, -1, &unknown);
    ASSERT_EQ(restoreDrugAdminister(pp.shell, &saved), 0);
    pkstates* after = pp.states("propofol");
    EXPECT_EQ(after->X1, before.X1);
    EXPECT_EQ(after->Ce, before.Ce);
    EXPECT_EQ(after->Cp, before.Cp);
    EXPECT_EQ(after->infusionRate, 0.5f);
    EXPECT_EQ(pp.pk.models.size(), 2u);

    varray wrong;
    initVESOArray(&wrong, 4, 4, sizeof(drugpkstates));
    EXPECT_EQ(saveDrugAdminister(pp.shell, VESO_DRUG_REFERENCE_NONE, &wrong), -1);
    deleteVESOArray(&wrong);
    deleteVESOArray(&saved);
}

TEST_F(PKModelTest, ValidateFollowsTheDefinitionInForce)
{
    uint32_t first = pp.addDrug({"esmolol"});
    pp.setWeight(1);
    setDrugAdminister(pp.shell, first, VESO_DRUG_BOLUS, 1);
    // Another definition of the drug takes over in the drug index.
    drugparameters moved = *getDrugParameter(pp.t.p->druglayers, first);
    moved.pk.v1 = 5;
    addToVArray(&pp.t.profile.drugs, -1, &moved);
    uint32_t second = (2u << 28) + (uint32_t)pp.t.profile.count++;
    locateDrugIndex(&pp.t.p->drugindex, "esmolol")->reference = second;
    ASSERT_EQ(validateAllDrugAdminister(pp.shell), 0);
    EXPECT_EQ((uint32_t)pp.record("esmolol")->reference, second);
    pp.pk.calculateOutputs();
    EXPECT_FLOAT_EQ(pp.states("esmolol")->Cp, std::exp(-0.1f * 0.002f) / 5);
    EXPECT_NE(first, second);
}

// Through the model engine: the PK model made by the factory and bound to
// its patient, a dose given by name, and the effect and the concentration
// published after the model's 120 ms steps.
TEST(PKModelInTheEngine, EffectsAndConcentrationsArePublished)
{
    ModelEngine::registerModelClass(MODEL_PK, pkModelClass());
    ModelEngine::registerModelSet(MODEL_SET_ADULT, [](ModelEngine& e) {
        e.createModel(MODEL_PK, 5, BaseModel::ModelConfig(1, 2));
        e.createExecutionGroup(2, 120);
    });
    pelorin_test::EnginePatient ep;
    patient* p = ep.t.p;
    uint32_t ref = pelorin_test::addDrugTo(ep.t, {"morphine"});
    getDrugParameter(p->druglayers, ref)->pd.alpha[0] = 2;
    ep.engine->initialize();
    ASSERT_NE(p->models[MODEL_PK], nullptr);
    for (vesodatablock* b : {&p->mirror, &p->working, &p->live})
        b->value[1250] = 50; // PATIENTWEIGHT
    ep.engine->syncData();
    ASSERT_EQ(administerPatientDrug(p, "morphine", VESO_DRUG_BOLUS, 10), 0);

    ep.ticks(1); // publishes the state before the dose took effect
    EXPECT_EQ(p->live.value[164], 0.0f);
    ep.ticks(10);
    float effect = 0.2f * std::exp(-0.1f * 0.002f);
    EXPECT_FLOAT_EQ(p->live.value[164], 2 * effect); // BASELINE_HR
    EXPECT_EQ(p->live.value[165], 0.0f);
    varray published;
    ASSERT_EQ(initVESOArray(&published, 4, 4, sizeof(drugconcentrationentry)), 0);
    ASSERT_EQ(getPatientAllDrugConcentrations(p, &published), 0);
    ASSERT_EQ(getVArraySize(&published), 1);
    EXPECT_FLOAT_EQ(((drugconcentrationentry*)getFromVArray(&published, 0))->value, effect);
    deleteVESOArray(&published);
}

} // namespace
