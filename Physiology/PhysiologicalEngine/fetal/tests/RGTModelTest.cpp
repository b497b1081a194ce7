// The fetal gas transport model: its variables, the blood chemistry of a
// compartment, the outputs at the documented state, the APGAR table and
// lactic acid, the freeze at delivery and demise, and which compartments
// supply which as the flows change direction.
#include "RGTModel.h"

#include "ModelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace com_zir::model;
using pelorin_test::registeredIds;
using pelorin_test::runTick;

namespace {

// The record of one compartment's chemistry at a given PO2 and PCO2: contents, slopes, hydrogen
// ion, base excess and the consumption terms.
typedef RGTModel::CompartmentData Record;

// The 22 partial pressures in registration order: PO2 and PCO2 of each
// compartment in turn.
std::vector<float> pressures(RGTModel& m)
{
    // Values are looked up by registered id, so the vector follows registration order: even
    // indices hold oxygen, odd ones carbon dioxide. OxygenStepFactor relies on that, and the
    // freeze tests compare whole vectors so that a change in any one pressure shows.
    std::vector<float> out;
    for (const std::string& name : pelorin_test::registeredIds(&m.state))
        out.push_back(m.state.find(name.c_str())->getAsFloat());
    return out;
}

Record chemistry(float po2, float pco2, bool fetal)
{
    // The model only lends its default parameters; the record is computed from the arguments, so
    // no tick or state is involved.
    RGTModel m(18, BaseModel::ModelConfig(1, 1));
    Record r;
    r.CalculateIteration(po2, pco2, m.parameter, fetal);
    return r;
}

} // namespace

TEST(FetalGasTransportModel, VariablesAndCatalogue)
{
    RGTModel m(18, BaseModel::ModelConfig(1, 1));
    EXPECT_EQ(m.getModelType(), MODEL_RGT);
    EXPECT_STREQ(m.getModelName(), "RGT");

    // The count together with the first and last ids pins the catalogue: adding or removing a
    // variable fails the count, and moving one to or from an end fails the names.
    std::vector<std::string> p = pelorin_test::registeredIds(&m.parameter);
    ASSERT_EQ(p.size(), 29u);
    EXPECT_EQ(p.front(), "PT_F");
    EXPECT_EQ(p.back(), "VO2BASE_F");
    EXPECT_FLOAT_EQ(m.parameter.KA_F.value, 7.943e-07f);

    std::vector<std::string> in = pelorin_test::registeredIds(&m.input);
    ASSERT_EQ(in.size(), 44u);
    EXPECT_EQ(in.front(), "ODFACTOR_F");
    // Indices are zero-based, so this is the thirtieth input. The ids checked in the middle catch
    // a shift that leaves both ends in place.
    EXPECT_EQ(in[29], "FPLIN");
    EXPECT_EQ(in[40], "BASECONT_F");
    EXPECT_EQ(in.back(), "DELIVERY_TYPE");
    EXPECT_FLOAT_EQ(m.input.FRA1_F.value, 14.51f);

    std::vector<std::string> s = pelorin_test::registeredIds(&m.state);
    ASSERT_EQ(s.size(), 22u);
    EXPECT_EQ(s.front(), "PLUNGO2");
    // Each compartment takes two entries, so index 8 is the PO2 of the fifth compartment (8 / 2 =
    // 4, counted from 0).
    EXPECT_EQ(s[8], "PBRO2_S");
    EXPECT_EQ(s.back(), "PRHCO2");
    EXPECT_FLOAT_EQ(m.state.PPLMO2.value, 40.16f);

    std::vector<std::string> o = pelorin_test::registeredIds(&m.output);
    ASSERT_EQ(o.size(), 18u);
    EXPECT_EQ(o.front(), "PHAD_F");
    EXPECT_EQ(o.back(), "NEONATE_SOUNDS");
    // Before the first tick the score is -1, which lies outside the 0 to 10 of the score table,
    // and the sounds are 0, where the computed values in the tests below are 1 to 3.
    EXPECT_EQ(m.output.APGAR_1.value, -1);
    EXPECT_EQ(m.output.NEONATE_SOUNDS.value, 0);
}

TEST(FetalGasTransportModel, BloodChemistry)
{
    // Saturation at the fetal placenta's PO2: fetal blood holds oxygen at
    // lower pressures than the mother's.
    RGTModel m(18, BaseModel::ModelConfig(1, 1));
    // These are the same defaults that chemistry() uses in its own model, so the saturation can be
    // worked back from the content with matching constants.
    const RGTModel::ParameterData& p = m.parameter;
    for (bool fetal : {true, false}) {
        Record r = chemistry(28.71f, 40, fetal);
        float hb = fetal ? p.HBF_F.value : p.HBM_F.value;
        // This inverts the content formula: take off the dissolved share, which is proportional to
        // PO2, then divide by what the haemoglobin holds when full. The haemoglobin must be the
        // one belonging to the fetal flag, or the quotient is not a saturation.
        float saturation = (r.o2Content - p.O2K2_F.value * 28.71f) / (p.O2K1_F.value * hb);
        EXPECT_NEAR(saturation, fetal ? 0.76802f : 0.51815f, 2e-5f) << fetal;
    }

    // Acid-base at a PCO2 of 40 mmHg, against a double-precision reckoning.
    Record r = chemistry(40, 40, true);
    EXPECT_NEAR(r.co2Content, 0.0231193f, 2e-7f);
    // The record keeps the hydrogen ion as a concentration, so the pH is its negative decimal
    // logarithm.
    EXPECT_NEAR(-log10f(r.hydrogenIon), 7.35092f, 2e-4f);
    EXPECT_NEAR(r.baseExcess, -3.4984f, 5e-3f);

    // The slopes are the derivatives of the contents.
    Record up = chemistry(40.01f, 40.01f, true);
    // A forward difference over 0.01 mmHg stands in for the derivative. The tolerance is 2 percent
    // of the slope itself, because subtracting two nearly equal floats loses digits and the two
    // slopes differ in size.
    EXPECT_NEAR((up.o2Content - r.o2Content) / 0.01f, r.o2Slope, 2e-2f * r.o2Slope);
    EXPECT_NEAR((up.co2Content - r.co2Content) / 0.01f, r.co2Slope, 2e-2f * r.co2Slope);

    // Pressures at or below 0 count as 0.1 mmHg; at or below 1 mmHg of
    // oxygen a compartment consumes nothing.
    Record tenth = chemistry(0.1f, 0.1f, true);
    for (float low : {0.0f, -3.0f}) {
        Record z = chemistry(low, low, true);
        // Exact equality is right here: a pressure replaced by 0.1 goes through the same
        // arithmetic as 0.1 itself, so not even rounding may differ.
        EXPECT_EQ(z.o2Content, tenth.o2Content);
        EXPECT_EQ(z.o2Slope, tenth.o2Slope);
        EXPECT_EQ(z.co2Content, tenth.co2Content);
        EXPECT_EQ(z.hydrogenIon, tenth.hydrogenIon);
    }
    // The limit belongs to the side without consumption: 1.0 gives exactly 0, while 1.01 below
    // already gives the full 0.3355, so consumption switches on and does not ramp up.
    EXPECT_EQ(chemistry(1.0f, 40, true).o2Consumption, 0.0f);
    EXPECT_EQ(chemistry(1.0f, 40, true).co2Production, 0.0f);
    Record consuming = chemistry(1.01f, 40, true);
    EXPECT_FLOAT_EQ(consuming.o2Consumption, 0.3355f);
    // Production is a fixed share of consumption with a unit factor: 0.3355 x 0.82 = 0.2751, and
    // times 760 / 19344 that is about 0.0108.
    EXPECT_NEAR(consuming.co2Production, 0.3355f * 0.82f * 760 / (62.4f * 310), 1e-7f);
}

// The documented output defaults are those of the documented state.
TEST(FetalGasTransportModel, OutputsAtTheDocumentedState)
{
    RGTModel m(18, BaseModel::ModelConfig(1, 1));
    // A single tick computes the outputs while the state is still practically the default one;
    // many more would let the pressures drift towards their settled values.
    runTick(m);
    const RGTModel::OutputData& o = m.output;
    EXPECT_NEAR(o.PHAD_F.value, 7.26f, 0.005f);
    EXPECT_NEAR(o.PHPL_F.value, 7.33f, 0.005f);
    EXPECT_NEAR(o.CBRO2_F.value, 0.1128f, 1e-4f);
    EXPECT_NEAR(o.CMYOO2_F.value, 0.0927f, 1e-4f);
    EXPECT_NEAR(o.CLHO2_F.value, 0.132f, 5e-4f);
    EXPECT_NEAR(o.CADBE_F.value, -3.02f, 0.1f);
    EXPECT_NEAR(o.CPLBE_F.value, -3.42f, 0.1f);
    // These pressures are checked to within a few float steps, much tighter than the derived
    // values above, as they are reported and not calculated.
    EXPECT_FLOAT_EQ(o.PADO2_F.value, 19.93f);
    EXPECT_FLOAT_EQ(o.PPLCO2_F.value, 43.2f);
    EXPECT_FLOAT_EQ(o.PLHO2_F.value, 20.41f);
    EXPECT_NEAR(o.PHIVC_F.value, 7.271f, 0.001f);
    // A pH of 7.271 lies between the table's 7.25 (7 and 8) and 7.3 (9 and 10), which gives 8 and
    // 9.
    EXPECT_EQ(o.APGAR_1.value, 8);
    EXPECT_EQ(o.APGAR_5.value, 9);
    EXPECT_EQ(o.NEONATE_SOUNDS.value, 3);
}

TEST(FetalGasTransportModel, ApgarScores)
{
    struct Case {
        float pH;
        int oneMinute, fiveMinutes;
    };
    // The two scores have their own pH limits: at 6.88 the first is still 0 while the second is
    // already 3. The pH falls and rises again between rows on one model, so each call must score
    // from its argument alone and overwrite both results.
    const Case cases[] = {
        {7.3f, 9, 10}, {7.25f, 7, 8}, {7.0f, 3, 5}, {6.7f, 0, 0}, {6.88f, 0, 3}, {7.35f, 10, 10}, {7.1f, 6, 7},
    };
    RGTModel m(18, BaseModel::ModelConfig(1, 1));
    for (const Case& c : cases) {
        m.calculateApgarScore(c.pH);
        EXPECT_EQ(m.output.APGAR_1.value, c.oneMinute) << c.pH;
        EXPECT_EQ(m.output.APGAR_5.value, c.fiveMinutes) << c.pH;
    }
}

// Lactic acid below 10 mmHg of PO2 lowers the pH, and with it the scores
// and the newborn's sounds.
TEST(FetalGasTransportModel, LacticAcidAndNeonateSounds)
{
    RGTModel normal(18, BaseModel::ModelConfig(1, 1));
    normal.state.PIVCO2.value = 20;
    // Calling the output step directly keeps the pressure just set; a tick could also integrate
    // and move it.
    normal.calculateOutputs();
    RGTModel hypoxic(18, BaseModel::ModelConfig(1, 1));
    hypoxic.state.PIVCO2.value = 5;
    hypoxic.calculateOutputs();
    // Both models share the same PCO2, so the difference is the lactic acid term alone: nothing at
    // 20 mmHg, 0.215 at 5 mmHg. From about 7.271 the pH drops to about 7.056, which lies between
    // the table's 7.0 (score 3) and 7.1 (score 6) and scores 5.
    EXPECT_NEAR(hypoxic.output.PHIVC_F.value, normal.output.PHIVC_F.value - 0.215f, 1e-5f);
    EXPECT_EQ(hypoxic.output.APGAR_1.value, 5);
    EXPECT_EQ(hypoxic.output.NEONATE_SOUNDS.value, 2);

    hypoxic.state.PIVCO2.value = 0;
    hypoxic.calculateOutputs();
    // The sounds follow the one-minute score: 8 gave 3, 5 gave 2, and a score below 4 gives 1.
    EXPECT_LT(hypoxic.output.APGAR_1.value, 4);
    EXPECT_EQ(hypoxic.output.NEONATE_SOUNDS.value, 1);
}

TEST(FetalGasTransportModel, DeliveryFreezesAndDemiseScoresZero)
{
    RGTModel m(18, BaseModel::ModelConfig(1, 1));
    runTick(m);
    ASSERT_EQ(m.output.APGAR_1.value, 8);

    m.input.delivery.babyDelivered.value = true;
    m.state.PIVCO2.value = 3; // would score low if it still counted
    // The snapshot is taken after the vena cava PO2 was lowered, so the comparison covers the
    // ticks alone and the value 3 itself must survive them.
    std::vector<float> before = pressures(m);
    float ph = m.output.PHIVC_F.value;
    for (int i = 0; i < 100; i++)
        runTick(m);
    EXPECT_EQ(m.output.APGAR_1.value, 8);
    EXPECT_EQ(m.output.PHIVC_F.value, ph);
    EXPECT_EQ(pressures(m), before);

    // A heart that stops scores 0 even after delivery.
    m.input.BASECONT_F.value = 0;
    // The baby still counts as delivered here, so the check for a stopped heart must not be
    // skipped by the delivery freeze. Only the scores and sounds change; the pH stays at its
    // frozen value.
    runTick(m);
    EXPECT_EQ(m.output.APGAR_1.value, 0);
    EXPECT_EQ(m.output.APGAR_5.value, 0);
    EXPECT_EQ(m.output.NEONATE_SOUNDS.value, 1);
    EXPECT_EQ(m.output.PHIVC_F.value, ph);
}

TEST(FetalGasTransportModel, PressuresFreeze)
{
    struct Case {
        const char* what;
        // Each row changes one input on a fresh model, which shows that every condition is enough
        // on its own to stop the integration.
        std::function<void(RGTModel&)> set;
    };
    const Case cases[] = {
        {"fetal heart stopped", [](RGTModel& m) { m.input.BASECONT_F.value = 0; }},
        {"baby delivered", [](RGTModel& m) { m.input.delivery.babyDelivered.value = true; }},
        {"postpartum", [](RGTModel& m) { m.input.delivery.postpartum.value = true; }},
        {"delivery type 4", [](RGTModel& m) { m.input.delivery.deliveryType.value = 4; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RGTModel m(18, BaseModel::ModelConfig(1, 1));
        c.set(m);
        std::vector<float> before = pressures(m);
        for (int i = 0; i < 50; i++)
            runTick(m);
        // Frozen means bit for bit equal after 50 ticks, so even a tiny step would fail.
        EXPECT_EQ(pressures(m), before);
    }

    // Delivery type 3 still runs.
    RGTModel m(18, BaseModel::ModelConfig(1, 1));
    m.input.delivery.deliveryType.value = 3;
    std::vector<float> before = pressures(m);
    runTick(m);
    // This is also the counterpart to the rows above: it shows that a running model does change
    // its pressures within one tick, without which the equality checks would prove nothing.
    EXPECT_NE(pressures(m), before);
}

// ODFACTOR_F scales the oxygen steps alone.
TEST(FetalGasTransportModel, OxygenStepFactor)
{
    // Returns the change of each pressure over one tick from the default state. A new model per
    // call gives all factors the same starting point.
    auto step = [](float factor) {
        RGTModel m(18, BaseModel::ModelConfig(1, 1));
        m.input.ODFACTOR_F.value = factor;
        std::vector<float> before = pressures(m);
        runTick(m);
        std::vector<float> after = pressures(m);
        for (size_t i = 0; i < after.size(); i++)
            after[i] -= before[i];
        return after;
    };
    std::vector<float> one = step(1), two = step(2), none = step(0);
    for (size_t i = 0; i < one.size(); i++) {
        SCOPED_TRACE(i);
        if (i % 2 == 0) {
            EXPECT_NEAR(two[i], 2 * one[i], 1e-5f); // a few steps of a pressure near 20
            EXPECT_EQ(none[i], 0.0f);
        } else {
            // The carbon dioxide steps must not depend on the factor at all, so they are compared
            // exactly, even with the oxygen steps switched off.
            EXPECT_EQ(two[i], one[i]);
            EXPECT_EQ(none[i], one[i]);
        }
    }
}

// Which compartment supplies which is read off by raising one
// compartment's PO2 and watching whether another's oxygen step changes.
TEST(FetalGasTransportModel, FlowDirectionPicksTheSource)
{
    // The accessors return references so that one function can both raise a pressure and read it.
    // The explicit float& return type is needed: a lambda would otherwise return a copy, and the
    // raise would be lost.
    typedef std::function<float&(RGTModel&)> Pressure;
    Pressure leftHeart = [](RGTModel& m) -> float& { return m.state.PLHO2.value; };
    Pressure aorta = [](RGTModel& m) -> float& { return m.state.PADO2.value; };
    Pressure placenta = [](RGTModel& m) -> float& { return m.state.PPLO2.value; };
    Pressure intervillous = [](RGTModel& m) -> float& { return m.state.PPLMO2.value; };
    Pressure vena = [](RGTModel& m) -> float& { return m.state.PIVCO2.value; };
    Pressure rightHeart = [](RGTModel& m) -> float& { return m.state.PRHO2.value; };
    // The maternal pressures are inputs, not states, so they serve only as sources in the table
    // and not as targets.
    Pressure maternalArtery = [](RGTModel& m) -> float& { return m.input.PAPO2.value; };
    Pressure maternalVein = [](RGTModel& m) -> float& { return m.input.PVPO2.value; };

    struct Case {
        const char* what;
        std::function<void(RGTModel&)> flows;
        Pressure source, target;
        bool supplies;
    };
    auto defaults = [](RGTModel&) {};
    // A negative flow reverses the direction, so the compartment that was supplied becomes the
    // supplier.
    auto aorticBackflow = [](RGTModel& m) { m.input.FAD_F.value = -1.5f; };
    auto umbilicalBackflow = [](RGTModel& m) { m.input.FPLIN.value = -1.0f; };
    auto maternalBackflow = [](RGTModel& m) { m.input.FPLMIN_F.value = -2.0f; };
    // The default FRA1_F is 14.51, so 16 exceeds it by 1.49 and the right heart supplies the vena
    // cava instead of the reverse.
    auto venousShunt = [](RGTModel& m) { m.input.FFO_F.value = 16.0f; }; // more than FRA1_F brings
    auto noUmbilicalReturn = [](RGTModel& m) { m.input.FPLOUT.value = 0.0f; };
    auto umbilicalVeinBackflow = [](RGTModel& m) { m.input.FPLOUT.value = -1.0f; };
    // Most flow changes are tested from both sides: the new supplier must count and the old one
    // must stop counting. The diffusion row uses umbilical backflow, under which the aorta no
    // longer feeds the placenta, yet the intervillous space still does.
    const Case cases[] = {
        {"ascending into descending aorta", defaults, leftHeart, aorta, true},
        {"no descending aorta into left heart", defaults, aorta, leftHeart, false},
        {"backflow: descending aorta into left heart", aorticBackflow, aorta, leftHeart, true},
        {"backflow: no left heart into descending aorta", aorticBackflow, leftHeart, aorta, false},
        {"descending aorta into placenta", defaults, aorta, placenta, true},
        {"umbilical backflow: placenta into aorta", umbilicalBackflow, placenta, aorta, true},
        {"umbilical backflow: no aorta into placenta", umbilicalBackflow, aorta, placenta, false},
        {"umbilical backflow: no vena cava into placenta", umbilicalBackflow, vena, placenta, false},
        {"umbilical vein backflow: vena cava into placenta", umbilicalVeinBackflow, vena, placenta, true},
        {"placenta and mother exchange by diffusion", umbilicalBackflow, intervillous, placenta, true},
        {"maternal artery into intervillous space", defaults, maternalArtery, intervillous, true},
        {"maternal backflow: no artery", maternalBackflow, maternalArtery, intervillous, false},
        {"maternal backflow: no vein either", maternalBackflow, maternalVein, intervillous, false},
        {"vena cava into right heart", defaults, vena, rightHeart, true},
        {"no right heart into vena cava", defaults, rightHeart, vena, false},
        {"shunt: no vena cava into right heart", venousShunt, vena, rightHeart, false},
        {"shunt: right heart into vena cava", venousShunt, rightHeart, vena, true},
        {"umbilical return brings placental blood", defaults, placenta, vena, true},
        {"umbilical return brings bypassed aortic blood", defaults, aorta, vena, true},
        {"no umbilical return without outflow: placenta", noUmbilicalReturn, placenta, vena, false},
        {"no umbilical return without outflow: aorta", noUmbilicalReturn, aorta, vena, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float steps[2];
        for (int raised = 0; raised < 2; raised++) {
            RGTModel m(18, BaseModel::ModelConfig(1, 1));
            // The flows are set in both runs, so the runs differ only in the raised source
            // pressure.
            c.flows(m);
            if (raised)
                c.source(m) += 10.0f;
            float before = c.target(m);
            // One tick shows direct supply only; with more, the raised pressure could reach the
            // target through a third compartment and the rows expecting no supply would fail.
            runTick(m);
            steps[raised] = c.target(m) - before;
        }
        // Runs with equal inputs give identical floats, so any difference at all means that the
        // target's step reads the source.
        EXPECT_EQ(steps[0] != steps[1], c.supplies) << steps[0] << " " << steps[1];
    }
}

// From the documented state the pressures settle within 20 minutes
// without running away.
TEST(FetalGasTransportModel, SettlesFromTheDocumentedState)
{
    RGTModel m(18, BaseModel::ModelConfig(1, 1));
    // 100000 ticks for 20 minutes make 1200 s / 100000 = 12 ms per tick.
    for (int i = 0; i < 100000; i++)
        runTick(m);
    std::vector<float> settled = pressures(m);
    for (int i = 0; i < 100; i++)
        runTick(m);
    std::vector<float> later = pressures(m);
    for (size_t i = 0; i < later.size(); i++) {
        EXPECT_GT(later[i], 10.0f) << i;
        EXPECT_LT(later[i], 90.0f) << i;
        // The 100 further ticks cover 1.2 s, in which a settled pressure may move by no more than
        // 0.001 mmHg. The wide limits above catch a run that is steady but has collapsed or
        // climbed.
        EXPECT_NEAR(later[i], settled[i], 1e-3f) << i;
    }
    // With every pressure above 10 mmHg the lactic acid term plays no part, so this range checks
    // the settled carbon dioxide chemistry.
    EXPECT_GT(m.output.PHIVC_F.value, 7.1f);
    EXPECT_LT(m.output.PHIVC_F.value, 7.4f);
}
