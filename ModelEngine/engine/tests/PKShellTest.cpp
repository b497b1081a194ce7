// The pharmacokinetic shell of one drug: its compartment step against the
// closed form, the normalising factor, the gas step, dosing, reset, resume
// and save, and a drug whose definition moves to another reference.
#include "PKPatient.h"
#include "pk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace com_zir::model;
using pelorin_test::DrugSetup;
using pelorin_test::PKPatient;

namespace {

// Shells made by hand, each with the fixture's inputs and record.
class PKShell : public testing::Test {
protected:
    model* make(const DrugSetup& setup)
    {
        model* s = createPKModel(pp.t.p, addDrug(setup), &inputs, &record);
        shells.push_back(s);
        return s;
    }
    uint32_t addDrug(const DrugSetup& setup) { return pp.addDrug(setup); }
    void TearDown() override
    {
        for (model* s : shells)
            destroyPKModel(s);
    }

    PKPatient pp;
    pkinputdat inputs = {};
    DrugConcentration record = {};
    std::vector<model*> shells;
};

TEST_F(PKShell, BolusDecaysAndTheStepWritesThePreviousState)
{
    model* s = make({"morphine", 0.1f, 0, 0, 1, 0, 1, 0, 1});
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(record.name, "morphine");
    ASSERT_EQ(setPKModelAdminister(s, VESO_DRUG_BOLUS_PER_KG, 1.0f), 0);
    runPKModel(s);
    pkstates* st = getPKModelStates(s);
    EXPECT_FLOAT_EQ(st->Cp, std::exp(-0.1f * 0.002f));
    EXPECT_FLOAT_EQ(st->Ce, st->Cp); // keo 0: the effect site follows the plasma
    EXPECT_EQ(record.concentration[VESO_CONCENTRATION_PLASMA], 0.0f);
    runPKModel(s);
    EXPECT_FLOAT_EQ(record.concentration[VESO_CONCENTRATION_PLASMA], std::exp(-0.1f * 0.002f));
    EXPECT_EQ(st->X3, 1.0f); // a1 + a2 = 1: the third compartment never moves
}

TEST_F(PKShell, ConcentrationsScaleWithUnitFactorAndKn)
{
    DrugSetup setup{"fentanyl", 0.1f, 0, 0, 1, 0, 2, 0, 4};
    setup.unitfactor = 1000;
    model* s = make(setup);
    drugpkstates saved = {};
    saved.X1 = 1;
    saved.Ce = 0.25f;
    ASSERT_EQ(setPKModelStates(s, &saved, 0), 0);
    EXPECT_FLOAT_EQ(getPKModelStates(s)->Cp, 0.5f); // recomputed: X1 / v1
    runPKModel(s);
    EXPECT_FLOAT_EQ(record.concentration[VESO_CONCENTRATION_EFFECT], 1.0f);
    EXPECT_FLOAT_EQ(record.concentration[VESO_CONCENTRATION_EFFECTSCALED], 1000.0f);
    EXPECT_FLOAT_EQ(record.concentration[VESO_CONCENTRATION_EFFECTSITE], 250.0f);
    EXPECT_FLOAT_EQ(record.concentration[VESO_CONCENTRATION_PLASMA], 500.0f);
}

TEST_F(PKShell, InfusionFillsOnlyCompartmentsThatMove)
{
    model* s = make({"propofol", 0.5f, 0, 0, 0.5f, 0.2f, 1, 0.3f, 1});
    ASSERT_EQ(setPKModelAdminister(s, VESO_DRUG_INFUSION, 2.0f), 0);
    runPKModel(s);
    pkstates* st = getPKModelStates(s);
    float decay = std::exp(-0.5f * 0.002f);
    EXPECT_FLOAT_EQ(st->X1, (1 - decay) * 2.0f / 0.5f);
    EXPECT_EQ(st->X2, 0.0f); // lambda2 0 leaves an empty compartment empty
    EXPECT_EQ(st->X3, 0.0f);
    EXPECT_GT(st->Ce, 0.0f);
}

// Each compartment decays at its own rate constant and fills from the
// infusion at it, and so does the effect site once the plasma is empty:
// the four rates here are far apart.
TEST_F(PKShell, EachCompartmentMovesAtItsOwnRate)
{
    const DrugSetup setup{"midazolam", 2.0f, 0.5f, 0.05f, 0.5f, 0.3f, 1, 0.9f, 1};
    model* s = make(setup);
    ASSERT_NE(s, nullptr);
    constexpr int kSteps = 500; // one minute of 0.002-minute steps
    const double minutes = kSteps * 0.002;
    // x(t) = R / k + (x0 - R / k) e^(-k t), the infusion's closed form.
    auto closedForm = [&](double x0, double k, double r) { return r / k + (x0 - r / k) * std::exp(-k * minutes); };
    auto run = [&](const drugpkstates& from) {
        drugpkstates saved = from;
        EXPECT_EQ(setPKModelStates(s, &saved, 0), 0);
        for (int n = 0; n < kSteps; n++)
            runPKModel(s);
        return *getPKModelStates(s);
    };
    const float rate = 0.4f;
    drugpkstates infused = {};
    infused.X1 = 1;
    infused.X2 = 2;
    infused.X3 = 3;
    infused.infusionRate = rate;
    const pkstates a = run(infused);
    // No drug in the compartments: the plasma stays empty.
    drugpkstates siteOnly = {};
    siteOnly.Ce = 1;
    const pkstates b = run(siteOnly);

    const struct {
        const char* compartment;
        float value;
        double expected;
    } compartments[] = {
        {"X1", a.X1, closedForm(1, setup.lambda1, rate)},
        {"X2", a.X2, closedForm(2, setup.lambda2, rate)},
        {"X3", a.X3, closedForm(3, setup.lambda3, rate)},
        {"Ce", b.Ce, closedForm(1, setup.keo, 0)},
    };
    for (const auto& c : compartments)
        EXPECT_NEAR(c.value, c.expected, 1e-4 * c.expected) << c.compartment;
    EXPECT_FLOAT_EQ(a.Cp, 0.5f * a.X1 + 0.3f * a.X2 + 0.2f * a.X3);
    EXPECT_EQ(b.Cp, 0.0f);
}

TEST_F(PKShell, NormalisingFactor)
{
    drugpkpara p = {};
    p.lambda1 = 0.1f;
    p.a1 = 1;
    p.v1 = 2;
    ASSERT_EQ(calculateDrugKn(&p), 0);
    EXPECT_FLOAT_EQ(p.tpeak, 0.002f);
    EXPECT_FLOAT_EQ(p.kn, 1 / (std::exp(-0.1f * 0.002f) / 2));

    // With an effect site the peak comes later and a unit bolus peaks at 1.
    drugpkpara q = {};
    q.lambda1 = 0.3f;
    q.lambda2 = 0.02f;
    q.lambda3 = 0.002f;
    q.a1 = 0.6f;
    q.a2 = 0.3f;
    q.v1 = 0.5f;
    q.keo = 0.4f;
    ASSERT_EQ(calculateDrugKn(&q), 0);
    EXPECT_GT(q.tpeak, 0.5f);
    EXPECT_LT(q.tpeak, 59.998f);
    pkstates s = {};
    s.X1 = s.X2 = s.X3 = 1;
    float peak = 0;
    for (int n = 0; n < 30000; n++) {
        PKStateComputation(&q, &s, 0.002f);
        peak = std::max(peak, s.Ce);
    }
    EXPECT_NEAR(peak * q.kn, 1.0f, 1e-4f);

    drugpkpara gas = {};
    std::strcpy(gas.name, "SEVOFLURANE");
    calculateDrugKn(&gas);
    EXPECT_EQ(gas.kn, 1.0f);
    EXPECT_EQ(calculateDrugKn(nullptr), -1);
}

// A stored definition without a central volume (a drug written down with
// zeros) has no plasma concentration: its shell reports 0, never a number
// that is not finite, and its normalising factor is 0.
TEST_F(PKShell, DrugWithoutCentralVolumeReportsNothing)
{
    model* s = make({"isoflurane", 0.1f, 0, 0, 1, 0, 0, 0.5f, 1});
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(setPKModelAdminister(s, VESO_DRUG_BOLUS_PER_KG, 1.0f), 0);
    for (int n = 0; n < 3; n++)
        runPKModel(s);
    for (float c : record.concentration)
        EXPECT_EQ(c, 0.0f);
    EXPECT_EQ(getPKModelStates(s)->Ce, 0.0f);

    drugpkpara p = {};
    p.lambda1 = 0.1f;
    p.a1 = 1;
    ASSERT_EQ(calculateDrugKn(&p), 0);
    EXPECT_EQ(p.kn, 0.0f);
}

TEST_F(PKShell, GasReadsItsPartialPressureAndIgnoresDoses)
{
    model* s = make({"SEVOFLURANE"});
    inputs.value[3] = 38.0f; // the third agent's pressure
    ASSERT_EQ(setPKModelAdminister(s, VESO_DRUG_BOLUS, 5.0f), 0);
    EXPECT_EQ(getPKModelStates(s)->X1, 2.0f); // its agent index
    EXPECT_EQ(getPKModelStates(s)->X2, 0.0f);
    runAAGasPKModel(s);
    EXPECT_FLOAT_EQ(record.concentration[VESO_CONCENTRATION_EFFECT], 5.0f);
    EXPECT_EQ(record.concentration[VESO_CONCENTRATION_PLASMA], 0.0f);
    ASSERT_EQ(setPKModelStates(s, nullptr, 1), 0);
    EXPECT_EQ(getPKModelStates(s)->X1, 2.0f); // a reset keeps the agent
}

TEST_F(PKShell, ResetSaveAndRefusedDoses)
{
    model* s = make({"remifentanil", 0.1f, 0, 0, 1, 0, 1, 0.5f, 1});
    setPKModelAdminister(s, VESO_DRUG_INFUSION_PER_KG, 1.0f);
    setPKModelAdminister(s, VESO_DRUG_BOLUS, 2.0f);
    runPKModel(s);
    drugpkstates saved = {};
    ASSERT_EQ(savePKModelStates(s, &saved), 1);
    EXPECT_STREQ(saved.name, "remifentanil");
    EXPECT_EQ(saved.infusionRate, 1.0f);

    ASSERT_EQ(setPKModelStates(s, nullptr, 0), 0);
    pkstates* st = getPKModelStates(s);
    EXPECT_EQ(st->X1, 0.0f);
    EXPECT_EQ(st->Ce, 0.0f);
    EXPECT_EQ(savePKModelStates(s, &saved), 0); // nothing left to save
    runPKModel(s);
    EXPECT_GT(st->X1, 0.0f); // the infusion went on
    setPKModelStates(s, nullptr, 1);
    EXPECT_EQ(st->infusionRate, 0.0f);

    // Doses and saved states that are not finite numbers never reach the
    // compartments.
    for (float dose : {-1.0f, NAN, INFINITY})
        EXPECT_EQ(setPKModelAdminister(s, VESO_DRUG_BOLUS, dose), -1) << dose;
    drugpkstates bad = {};
    bad.X2 = NAN;
    EXPECT_EQ(setPKModelStates(s, &bad, 0), -1);
    EXPECT_EQ(st->X1, 0.0f);
    EXPECT_EQ(st->X2, 0.0f);
}

TEST_F(PKShell, FollowsItsRecordsReference)
{
    model* s = make({"ketamine", 0.1f, 0, 0, 1, 0, 1, 0, 1});
    uint32_t other = addDrug({"ketamine2", 0.1f, 0, 0, 1, 0, 4, 0, 1});
    setPKModelAdminister(s, VESO_DRUG_BOLUS, 1.0f);
    record.reference = (int32_t)other; // another layer's definition took over
    runPKModel(s);
    EXPECT_EQ(getPKModelStates(s)->reference, other);
    EXPECT_FLOAT_EQ(getPKModelStates(s)->Cp, std::exp(-0.1f * 0.002f) / 4);

    // A reference that names nothing leaves states and record alone.
    record.reference = (int32_t)((2u << 28) + 99);
    pkstates before = *getPKModelStates(s);
    DrugConcentration recordBefore = record;
    runPKModel(s);
    EXPECT_EQ(std::memcmp(&before.X1, &getPKModelStates(s)->X1, sizeof(float) * 5), 0);
    EXPECT_EQ(std::memcmp(recordBefore.concentration, record.concentration, sizeof(record.concentration)), 0);
    EXPECT_EQ(createPKModel(pp.t.p, (2u << 28) + 99, &inputs, &record), nullptr);
}

} // namespace
