// The adult schema's drugs, read from the seeded drug configuration of the
// test database, given to the standard adult with the real adult model set:
// each at a usual adult dose, its signature effects checked against the
// ranges the clinical literature gives at the times they are known to occur.
// The patient runs without threads, as fast as the engine ticks; each case
// starts from two minutes of steady state, which give the baseline.
#include "DatabaseTest.h"

#include "DataIdentifier.h"
#include "ModelSets.h"
#include "PatientDrugs.h"
#include "PatientLifecycle.h"
#include "RealPatient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace com_zir::model;
using namespace real_patient;

namespace {

constexpr int TICKS_PER_SECOND = 1000 / 12 + 1;

constexpr float TICK_MINUTES = 0.012f / 60.0f;

// A dose, or a patient variable held at a value, at a time after the start
// of the case (minutes). Doses are in mg (mg/kg, mg/kg/min in the per-kg
// modes), vasopressin's in units.
struct Action {
    float at;
    const char* what;
    VESODrugAdministerMode mode;
    float amount;
    bool hold;
};

Action give(float at, const char* drug, VESODrugAdministerMode mode, float dose)
{
    return {at, drug, mode, dose, false};
}

Action breathe(const char* fraction, float percent)
{
    return {0, fraction, VESO_DRUG_BOLUS, percent, true};
}

// How an observed extreme is compared with its range: as a fraction of the
// baseline (-0.2 is 20 % below it), as a difference from the baseline in
// the variable's unit, or as the value itself.
enum Scale { RELATIVE, DIFFERENCE, VALUE };
enum Extreme { LOWEST, HIGHEST };

// The extreme of a variable between two times after the start (minutes)
// must fall within [low, high] on its scale.
struct Effect {
    const char* alias;
    float from, to;
    Extreme extreme;
    Scale scale;
    float low, high;
};

struct DrugCase {
    const char* title;
    std::vector<Action> actions;
    std::vector<Effect> effects;
};

void PrintTo(const DrugCase& c, std::ostream* os) { *os << c.title; }

// A checked variable's extremes within its window, sampled once a second.
struct Observed {
    float lowest = INFINITY, highest = -INFINITY;
};

void setVariable(patient* p, const char* alias, float value)
{
    const _VESOVariableBasicUnit_t* unit = getMEVariableBasicUnitByAlias(VESO_PATIENT_ADULT, alias);
    ASSERT_NE(unit, nullptr) << alias;
    uint32_t reference = variableIndexToReference(unit->index);
    int32_t flag = VESO_FLAG_HELD;
    patient_model_x_arg arg{1, &reference, nullptr, &value, &flag};
    ASSERT_EQ(setPatientModelDataByReferences(p, &arg), 0) << alias;
}

class AdultDrugs : public DatabaseTest, public testing::WithParamInterface<DrugCase> {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        setUpModelEngine();
    }

    // The standard adult with the adult schema's drug set, started the way
    // a patient is opened and started (which gives it every anaesthetic
    // gas), then run to a steady state.
    PatientPtr adult()
    {
        PatientPtr p(createPatientWithVESOTemplate(VESO_PATIENT_ADULT));
        drugpath path{VESO_PATIENT_ADULT, 0, 0, std::string()};
        EXPECT_EQ(setPatientProfileDrug(p.get(), &path, "adult"), 0);
        logged([&] { prepareWithoutThreads(p.get()); });
        EXPECT_FALSE(outHas("doesn't exist")) << out;
        ticks(p.get(), 2 * TICKS_PER_MINUTE);
        return p;
    }
};

TEST_P(AdultDrugs, SignatureEffects)
{
    const DrugCase& c = GetParam();
    PatientPtr p = adult();
    ASSERT_NE(p, nullptr);

    // The baseline: the mean of the last half minute of the steady state.
    std::map<std::string, float> baseline;
    for (const Effect& e : c.effects)
        baseline[e.alias] = 0.0f;
    const int baselineSeconds = 30;
    for (int s = 0; s < baselineSeconds; s++) {
        ticks(p.get(), TICKS_PER_SECOND);
        for (auto& [alias, sum] : baseline)
            sum += liveOf(p.get(), alias.c_str()) / baselineSeconds;
    }

    float minutes = 0.0f;
    for (const Action& a : c.actions)
        minutes = std::max(minutes, a.at);
    for (const Effect& e : c.effects)
        minutes = std::max(minutes, e.to);

    std::vector<Observed> observed(c.effects.size());
    size_t next = 0;
    const int seconds = (int)std::lround(minutes / (TICKS_PER_SECOND * TICK_MINUTES));
    for (int s = 0; s <= seconds; s++) {
        const float now = (float)s * TICKS_PER_SECOND * TICK_MINUTES;
        for (; next < c.actions.size() && c.actions[next].at <= now; next++) {
            const Action& a = c.actions[next];
            if (a.hold)
                ASSERT_NO_FATAL_FAILURE(setVariable(p.get(), a.what, a.amount));
            else
                ASSERT_EQ(administerPatientDrug(p.get(), a.what, a.mode, a.amount), 0) << a.what;
        }
        for (int i = 1; i < VESO_DATABLOCK_SIZE; i++)
            ASSERT_TRUE(std::isfinite(p->live.value[i])) << "index " << i << " at " << now << " min";
        for (size_t i = 0; i < c.effects.size(); i++) {
            const Effect& e = c.effects[i];
            if (now < e.from || now > e.to)
                continue;
            const float v = liveOf(p.get(), e.alias);
            observed[i].lowest = std::min(observed[i].lowest, v);
            observed[i].highest = std::max(observed[i].highest, v);
        }
        ticks(p.get(), TICKS_PER_SECOND);
    }

    for (size_t i = 0; i < c.effects.size(); i++) {
        const Effect& e = c.effects[i];
        const float base = baseline[e.alias];
        const float v = e.extreme == LOWEST ? observed[i].lowest : observed[i].highest;
        const float shown = e.scale == RELATIVE ? (v - base) / base : e.scale == DIFFERENCE ? v - base : v;
        std::printf("%-40s %-10s %-7s %5.1f-%5.1f min: %9.3f -> %9.3f (%+.3f, range %g .. %g)\n", c.title, e.alias,
                    e.extreme == LOWEST ? "lowest" : "highest", (double)e.from, (double)e.to, (double)base, (double)v,
                    (double)shown, (double)e.low, (double)e.high);
        EXPECT_GE(shown, e.low) << c.title << ": " << e.alias;
        EXPECT_LE(shown, e.high) << c.title << ": " << e.alias;
    }
}

constexpr VESODrugAdministerMode BOLUS = VESO_DRUG_BOLUS;
constexpr VESODrugAdministerMode PER_KG = VESO_DRUG_BOLUS_PER_KG;
constexpr VESODrugAdministerMode INFUSION_PER_KG = VESO_DRUG_INFUSION_PER_KG;

// The ranges are those reported for healthy adults breathing room air
// without help: the standard adult is neither ventilated nor stimulated, so
// a relaxant leaves it apnoeic and the checks of a reversal read only the
// blockade. DVE, the minute ventilation that the chemical control asks
// for, shows breathing toward apnoea; FN is the breathing rate.
const DrugCase cases[] = {
    // Induction agents: propofol lowers the mean pressure by 15-35 % within
    // minutes, with apnoea or marked hypoventilation and little change of
    // rate; thiopental lowers it less and raises the rate by reflex;
    // etomidate keeps the circulation; ketamine raises rate and pressure by
    // 10-40 %; a sedative dose of midazolam lowers the pressure a little and
    // raises the arterial CO2 by a few mmHg, which flumazenil reverses.
    {"propofol 2 mg/kg",
     {give(0, "propofol", PER_KG, 2.0f)},
     {{"MAP", 0, 3, LOWEST, RELATIVE, -0.35f, -0.15f},
      {"DVE", 0, 3, LOWEST, RELATIVE, -1.0f, -0.6f},
      {"HR", 0, 5, LOWEST, RELATIVE, -0.2f, 0.0f}}},
    {"thiopental 4 mg/kg",
     {give(0, "thiopental", PER_KG, 4.0f)},
     {{"MAP", 0, 3, LOWEST, RELATIVE, -0.3f, -0.1f},
      {"HR", 0, 3, HIGHEST, RELATIVE, 0.05f, 0.35f},
      {"DVE", 0, 3, LOWEST, RELATIVE, -1.0f, -0.4f}}},
    {"etomidate 0.3 mg/kg",
     {give(0, "etomidate", PER_KG, 0.3f)},
     {{"MAP", 0, 5, LOWEST, RELATIVE, -0.12f, 0.0f},
      {"HR", 0, 5, HIGHEST, RELATIVE, -0.1f, 0.1f},
      {"DVE", 0, 3, LOWEST, RELATIVE, -1.0f, -0.2f}}},
    {"ketamine 1.5 mg/kg",
     {give(0, "ketamine", PER_KG, 1.5f)},
     {{"HR", 0, 5, HIGHEST, RELATIVE, 0.1f, 0.4f},
      {"MAP", 0, 5, HIGHEST, RELATIVE, 0.1f, 0.4f}}},
    {"midazolam 0.05 mg/kg",
     {give(0, "midazolam", PER_KG, 0.05f)},
     {{"MAP", 0, 10, LOWEST, RELATIVE, -0.15f, -0.02f},
      {"PAPCO2", 0, 10, HIGHEST, DIFFERENCE, 1.0f, 6.0f}}},
    {"midazolam 0.05 mg/kg, flumazenil 0.3 mg at 10 min",
     {give(0, "midazolam", PER_KG, 0.05f), give(10, "flumazenil", BOLUS, 0.3f)},
     {{"PAPCO2", 13, 15, HIGHEST, DIFFERENCE, -1.5f, 1.0f}}},
    // Opioids: rate down by 15-60 % and arterial CO2 up by 3-15 mmHg at the
    // peak effect (a few minutes for fentanyl, alfentanil and remifentanil,
    // 15-30 min for morphine), a slight vagal slowing of the heart;
    // naloxone restores the breathing within minutes; remifentanil's effect
    // is gone 10-15 min after a bolus.
    {"fentanyl 2 ug/kg",
     {give(0, "fentanyl", PER_KG, 0.002f)},
     {{"FN", 0, 10, LOWEST, RELATIVE, -0.6f, -0.15f},
      {"PAPCO2", 0, 10, HIGHEST, DIFFERENCE, 3.0f, 15.0f},
      {"HR", 0, 10, LOWEST, RELATIVE, -0.2f, 0.0f}}},
    {"fentanyl 2 ug/kg, naloxone 0.4 mg at 10 min",
     {give(0, "fentanyl", PER_KG, 0.002f), give(10, "naloxone", BOLUS, 0.4f)},
     {{"FN", 13, 15, LOWEST, RELATIVE, -0.15f, 0.3f},
      {"PAPCO2", 13, 15, HIGHEST, DIFFERENCE, -5.0f, 2.0f}}},
    {"morphine 10 mg",
     {give(0, "morphine", BOLUS, 10.0f)},
     {{"FN", 0, 30, LOWEST, RELATIVE, -0.5f, -0.1f},
      {"PAPCO2", 0, 30, HIGHEST, DIFFERENCE, 2.0f, 12.0f}}},
    {"remifentanil 1 ug/kg",
     {give(0, "remifentanil", PER_KG, 0.001f)},
     {{"FN", 0, 3, LOWEST, RELATIVE, -1.0f, -0.2f},
      {"PAPCO2", 0, 5, HIGHEST, DIFFERENCE, 2.0f, 15.0f},
      {"FN", 14, 15, LOWEST, RELATIVE, -0.15f, 0.3f}}},
    {"alfentanil 20 ug/kg",
     {give(0, "alfentanil", PER_KG, 0.02f)},
     {{"FN", 0, 3, LOWEST, RELATIVE, -1.0f, -0.2f},
      {"PAPCO2", 0, 5, HIGHEST, DIFFERENCE, 2.0f, 15.0f}}},
    // Relaxants: succinylcholine blocks completely within 60-90 s and
    // recovers to 90 % twitch height in 9-13 min; rocuronium blocks within
    // 1.5-3 min, vecuronium and atracurium within 3-5 min, each with a
    // clinical duration (to 25 % twitch height) of 25-45 min and a partial
    // block an hour after the dose. Neostigmine given to a partial block
    // restores the twitch within about 10 min, edrophonium within a few;
    // alone, either slows the heart.
    {"succinylcholine 1 mg/kg",
     {give(0, "succinylcholine", PER_KG, 1.0f)},
     {{"BLOCKADE", 0, 1.5f, HIGHEST, VALUE, 95.0f, 100.0f},
      {"BLOCKADE", 12, 13, HIGHEST, VALUE, 0.0f, 10.0f}}},
    {"rocuronium 0.6 mg/kg",
     {give(0, "rocuronium", PER_KG, 0.6f)},
     {{"BLOCKADE", 0, 3, HIGHEST, VALUE, 90.0f, 100.0f},
      {"BLOCKADE", 3, 25, LOWEST, VALUE, 75.0f, 100.0f},
      {"BLOCKADE", 55, 60, HIGHEST, VALUE, 10.0f, 75.0f}}},
    {"rocuronium 0.6 mg/kg, neostigmine 0.05 mg/kg at 45 min",
     {give(0, "rocuronium", PER_KG, 0.6f), give(45, "neostigmine", PER_KG, 0.05f)},
     {{"BLOCKADE", 55, 60, HIGHEST, VALUE, 0.0f, 10.0f}}},
    {"rocuronium 0.6 mg/kg, edrophonium 0.5 mg/kg at 45 min",
     {give(0, "rocuronium", PER_KG, 0.6f), give(45, "edrophonium", PER_KG, 0.5f)},
     {{"BLOCKADE", 50, 52, HIGHEST, VALUE, 0.0f, 10.0f}}},
    {"neostigmine 2.5 mg",
     {give(0, "neostigmine", BOLUS, 2.5f)},
     {{"HR", 0, 10, LOWEST, RELATIVE, -0.3f, -0.05f}}},
    {"edrophonium 0.5 mg/kg",
     {give(0, "edrophonium", PER_KG, 0.5f)},
     {{"HR", 0, 5, LOWEST, RELATIVE, -0.3f, -0.05f}}},
    {"vecuronium 0.1 mg/kg",
     {give(0, "vecuronium", PER_KG, 0.1f)},
     {{"BLOCKADE", 0, 4, HIGHEST, VALUE, 90.0f, 100.0f},
      {"BLOCKADE", 4, 20, LOWEST, VALUE, 75.0f, 100.0f},
      {"BLOCKADE", 55, 60, HIGHEST, VALUE, 10.0f, 75.0f}}},
    {"atracurium 0.5 mg/kg",
     {give(0, "atracurium", PER_KG, 0.5f)},
     {{"BLOCKADE", 0, 4, HIGHEST, VALUE, 90.0f, 100.0f},
      {"BLOCKADE", 4, 20, LOWEST, VALUE, 75.0f, 100.0f},
      {"BLOCKADE", 55, 60, HIGHEST, VALUE, 10.0f, 75.0f}}},
    // Anticholinergics raise the rate by 10-60 % within minutes.
    {"atropine 0.6 mg",
     {give(0, "atropine", BOLUS, 0.6f)},
     {{"HR", 0, 5, HIGHEST, RELATIVE, 0.15f, 0.6f}}},
    {"glycopyrrolate 0.2 mg",
     {give(0, "glycopyrrolate", BOLUS, 0.2f)},
     {{"HR", 0, 5, HIGHEST, RELATIVE, 0.1f, 0.5f}}},
    // Vasoactive drugs: adrenaline 1 mg in a circulating adult gives a
    // marked tachycardia and hypertension; the vasoconstrictors raise the
    // pressure by 10-40 % (phenylephrine with a reflex slowing by 5-30 %,
    // noradrenaline at about the same rate); ephedrine raises pressure and
    // rate a little; dopamine and dobutamine at 5 ug/kg/min raise the
    // cardiac output by 10-50 % with a modest rise of rate.
    {"adrenaline 1 mg",
     {give(0, "adrenaline", BOLUS, 1.0f)},
     {{"HR", 0, 3, HIGHEST, RELATIVE, 0.2f, 1.5f},
      {"MAP", 0, 3, HIGHEST, RELATIVE, 0.3f, 1.5f}}},
    {"noradrenaline 0.1 ug/kg/min",
     {give(0, "noradrenaline", INFUSION_PER_KG, 0.0001f)},
     {{"MAP", 0, 5, HIGHEST, RELATIVE, 0.1f, 0.4f},
      {"HR", 0, 5, HIGHEST, RELATIVE, -0.2f, 0.05f}}},
    {"phenylephrine 100 ug",
     {give(0, "phenylephrine", BOLUS, 0.1f)},
     {{"MAP", 0, 3, HIGHEST, RELATIVE, 0.1f, 0.4f},
      {"HR", 0, 5, LOWEST, RELATIVE, -0.3f, -0.05f}}},
    {"ephedrine 10 mg",
     {give(0, "ephedrine", BOLUS, 10.0f)},
     {{"MAP", 0, 5, HIGHEST, RELATIVE, 0.05f, 0.25f},
      {"HR", 0, 5, HIGHEST, RELATIVE, 0.0f, 0.2f}}},
    {"vasopressin 2 units",
     {give(0, "vasopressin", BOLUS, 2.0f)},
     {{"MAP", 0, 5, HIGHEST, RELATIVE, 0.1f, 0.4f}}},
    {"dopamine 5 ug/kg/min",
     {give(0, "dopamine", INFUSION_PER_KG, 0.005f)},
     {{"CARDIAC_OUTPUT", 5, 10, LOWEST, RELATIVE, 0.1f, 0.4f},
      {"HR", 5, 10, LOWEST, RELATIVE, 0.05f, 0.25f}}},
    {"dobutamine 5 ug/kg/min",
     {give(0, "dobutamine", INFUSION_PER_KG, 0.005f)},
     {{"CARDIAC_OUTPUT", 5, 10, LOWEST, RELATIVE, 0.15f, 0.5f},
      {"HR", 5, 10, HIGHEST, RELATIVE, 0.0f, 0.2f},
      {"MAP", 5, 10, HIGHEST, RELATIVE, -0.1f, 0.15f}}},
    // Beta blockers lower the rate by 5-30 %; labetalol lowers the pressure
    // by 5-25 % with little change of rate.
    {"esmolol 0.5 mg/kg",
     {give(0, "esmolol", PER_KG, 0.5f)},
     {{"HR", 0, 5, LOWEST, RELATIVE, -0.3f, -0.05f}}},
    {"metoprolol 5 mg",
     {give(0, "metoprolol", BOLUS, 5.0f)},
     {{"HR", 0, 20, LOWEST, RELATIVE, -0.25f, -0.05f}}},
    {"labetalol 20 mg",
     {give(0, "labetalol", BOLUS, 20.0f)},
     {{"MAP", 0, 10, LOWEST, RELATIVE, -0.25f, -0.05f},
      {"HR", 0, 10, LOWEST, RELATIVE, -0.2f, 0.0f}}},
    // Antiarrhythmics: lidocaine at an antiarrhythmic dose barely changes
    // the circulation; amiodarone lowers the pressure and slows the rate a
    // little; adenosine stops or deeply slows the rate for seconds.
    {"lidocaine 1.5 mg/kg",
     {give(0, "lidocaine", PER_KG, 1.5f)},
     {{"MAP", 0, 10, LOWEST, RELATIVE, -0.1f, 0.0f},
      {"HR", 0, 10, LOWEST, RELATIVE, -0.1f, 0.0f}}},
    {"amiodarone 300 mg",
     {give(0, "amiodarone", BOLUS, 300.0f)},
     {{"MAP", 0, 10, LOWEST, RELATIVE, -0.3f, -0.03f},
      {"HR", 0, 10, LOWEST, RELATIVE, -0.25f, 0.0f}}},
    {"adenosine 6 mg",
     {give(0, "adenosine", BOLUS, 6.0f)},
     {{"HR", 0, 0.5f, LOWEST, RELATIVE, -1.0f, -0.2f},
      {"HR", 1.5f, 2, LOWEST, RELATIVE, -0.1f, 0.1f}}},
    // Volatile agents at about 1 MAC inspired lower the pressure by 10-40 %
    // within 10 min, halothane without the rise of rate; nitrous oxide at
    // 50 % hardly changes the circulation.
    {"isoflurane 1.2 % inspired",
     {breathe("FIISOFLURANE", 1.2f)},
     {{"MAP", 0, 10, LOWEST, RELATIVE, -0.4f, -0.1f}}},
    {"sevoflurane 2 % inspired",
     {breathe("FISEVOFLURANE", 2.0f)},
     {{"MAP", 0, 10, LOWEST, RELATIVE, -0.4f, -0.1f}}},
    {"desflurane 6 % inspired",
     {breathe("FIDESFLURANE", 6.0f)},
     {{"MAP", 0, 10, LOWEST, RELATIVE, -0.4f, -0.1f}}},
    {"enflurane 1.7 % inspired",
     {breathe("FIENFLURANE", 1.7f)},
     {{"MAP", 0, 10, LOWEST, RELATIVE, -0.4f, -0.1f}}},
    {"halothane 0.8 % inspired",
     {breathe("FIHALOTHANE", 0.8f)},
     {{"MAP", 0, 10, LOWEST, RELATIVE, -0.4f, -0.1f},
      {"HR", 0, 10, HIGHEST, RELATIVE, -0.2f, 0.05f}}},
    {"nitrous oxide 50 % inspired",
     {breathe("FIN2O", 50.0f)},
     {{"MAP", 0, 10, LOWEST, RELATIVE, -0.1f, 0.05f},
      {"HR", 0, 10, HIGHEST, RELATIVE, -0.1f, 0.1f}}},
};

INSTANTIATE_TEST_SUITE_P(Clinical, AdultDrugs, testing::ValuesIn(cases));

// A schema whose drug set defines no anaesthetic gas: the start reports
// each gas missing, and a patient breathing isoflurane keeps every value
// finite and publishes no concentration for it.
TEST_F(AdultDrugs, GasesWithoutDefinitionStayQuiet)
{
    const std::string schema = putDrugConfig(0, R"({"drugs": [{"name": "morphine", "unitfactor": 1,
        "lambda1": 0.25, "lambda2": 0.028, "lambda3": 0.0039, "a1": 0.62, "a2": 0.28, "v1": 0.22, "keo": 0.05,
        "kn": 1, "alpha": [0, 0, 0, 0, 0, -0.4, 0, 0], "betacardiac": 0, "betarespiratory": 0,
        "edmin": 0.02, "edmax": 1}]})");
    PatientPtr p(createPatientWithVESOTemplate(VESO_PATIENT_ADULT));
    // A set number of its own: the drug bank tells sets apart by patient
    // type and number, not by schema.
    drugpath path{VESO_PATIENT_ADULT, 1, 0, std::string()};
    ASSERT_EQ(setPatientProfileDrug(p.get(), &path, schema), 0);
    logged([&] { prepareWithoutThreads(p.get()); });
    EXPECT_TRUE(outHas("Administration of a drug that doesn't exist... ISOFLURANE")) << out;
    ASSERT_NO_FATAL_FAILURE(setVariable(p.get(), "FIISOFLURANE", 1.2f));
    std::vector<WatchedRange> ranges = {{"PAPISOFLURANE", 0.5f, 10.0f}};
    ASSERT_NO_FATAL_FAILURE(runWatched(p.get(), 3, ranges));
    expectWithin(ranges);

    varray published;
    ASSERT_EQ(initVESOArray(&published, 8, 8, sizeof(drugconcentrationentry)), 0);
    EXPECT_EQ(getPatientAllDrugConcentrations(p.get(), &published), 0);
    EXPECT_EQ(getVArraySize(&published), 0);
    deleteVESOArray(&published);
}

} // namespace
