// The demo scenario, opened from the test run's PostgreSQL and started on
// its threads through the real patient manager, given each drug of the
// adult set the way a client gives it: through the core service's drug
// action, which calls the manager's. Each dose is accepted and makes the
// drug's record, and within the drug's known onset its signature effect
// moves the right way by a clinical amount; every live value stays finite.
// The gases are breathed through their inspired fractions, as a client
// writes them. The patient runs faster than real time; times are the
// models' own, which a busy machine that drops ticks leaves right. The
// baseline is the mean of the half minute before the dose.
#include "SeededPatient.h"

#include "VESOAppEventMessages.h"
#include "VESOAppPatientCommands.h"
#include "VESOCoreDataManagerDrug.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

constexpr float kSpeed = 30.0f;

// Modes of the drug action.
constexpr int32_t BOLUS = 0;
constexpr int32_t INFUSION_PER_KG = 2;
constexpr int32_t PER_KG = 3;

enum Scale { RELATIVE, DIFFERENCE, VALUE };
enum Extreme { LOWEST, HIGHEST };

// A gas is given by name without amount, which makes its record, and
// breathed at percent of its inspired fraction.
struct Dose {
    const char* drug;
    int32_t mode;
    float amount; // mg (per kg, per kg and minute), vasopressin units; a gas: percent
    const char* fraction = nullptr;
};

// The drug given at the start, after an agonist given `at` minutes before
// it where the drug is its antagonist; the extreme of the variable between
// from and to minutes after the drug, on its scale against the baseline,
// must fall within [low, high].
struct DrugCase {
    const char* title;
    Dose dose;
    const char* alias;
    float from, to;
    Extreme extreme;
    Scale scale;
    float low, high;
    std::optional<Dose> agonist = std::nullopt;
    float at = 0.0f;
};

void PrintTo(const DrugCase& c, std::ostream* os) { *os << c.title; }

Dose gas(const char* name, const char* fraction, float percent) { return {name, BOLUS, percent, fraction}; }

struct DemoDrugs : cdm_test::SeededPatient, testing::WithParamInterface<DrugCase> {
    // One second of the models' time; false once a live value is not a
    // finite number or the models did not move on.
    bool second()
    {
        if (!computeFor(1.0f))
            return false;
        for (int i = 1; i < VESO_DATABLOCK_SIZE; i++) {
            const float v = com_zir::model::loadBlockValue(&model()->live, i);
            if (!std::isfinite(v)) {
                ADD_FAILURE() << "live index " << i << " is " << v << " at " << modelTime();
                return false;
            }
        }
        return true;
    }
    void give(const Dose& d)
    {
        // The open described it, and the patient's set holds it.
        const cdm_data_description* described = getCoreDataManagerDataInfoByName(manager, d.drug);
        ASSERT_NE(described, nullptr) << d.drug;
        EXPECT_STREQ(described->unit.row->name, d.drug);
        drugparameters parameters{};
        std::strncpy(parameters.name, d.drug, sizeof(parameters.name) - 1);
        EXPECT_EQ(x_getPatientDrugParameter(manager, id, &parameters), 0) << d.drug;
        ASSERT_EQ(getCoreManagerPatientDataInfo(record(), d.drug), nullptr) << d.drug;
        app_drug_admin_para request = {VESO_APP_DRUG_BY_NAME, d.mode, d.fraction ? 0.0f : d.amount, 0, d.drug};
        takeEvents();
        // 1: accepted, and the drug's record was made.
        ASSERT_EQ(csDrugPatient(core, &source, id, &request), 1) << d.drug;
        EXPECT_NE(getCoreManagerPatientDataInfo(record(), d.drug), nullptr) << d.drug;
        const std::vector<cdm_test::SentEvent> sent = takeEvents();
        ASSERT_EQ(sent.size(), 1u) << d.drug;
        EXPECT_EQ(sent[0].code(), VESO_APP_EVT_DRUG_PATIENT);
        EXPECT_EQ(sent[0].text(4), d.drug);
        if (d.fraction != nullptr)
            setModel(d.fraction, d.amount, VESO_FLAG_HELD);
    }
};

TEST_P(DemoDrugs, SignatureEffectWithinOnset)
{
    const DrugCase& c = GetParam();
    ASSERT_EQ(csSpeedPatient(core, &source, id, kSpeed), 0);
    if (c.agonist) {
        ASSERT_NO_FATAL_FAILURE(give(*c.agonist));
        for (int s = 0; s < (int)(c.at * 60.0f); s++)
            ASSERT_TRUE(second());
    } else {
        for (int s = 0; s < 60; s++)
            ASSERT_TRUE(second());
    }
    const int baselineSeconds = 30;
    float base = 0.0f;
    for (int s = 0; s < baselineSeconds; s++) {
        ASSERT_TRUE(second());
        base += modelValue(c.alias).first / baselineSeconds;
    }

    ASSERT_NO_FATAL_FAILURE(give(c.dose));
    float lowest = INFINITY, highest = -INFINITY;
    for (int s = 1; s <= (int)std::lround(c.to * 60.0f); s++) {
        ASSERT_TRUE(second());
        if ((float)s < c.from * 60.0f)
            continue;
        const float v = modelValue(c.alias).first;
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    const float v = c.extreme == LOWEST ? lowest : highest;
    const float shown = c.scale == RELATIVE ? (v - base) / base : c.scale == DIFFERENCE ? v - base : v;
    std::printf("%-44s %-14s %4.1f-%4.1f min: %9.3f -> %9.3f (%+.3f, range %g .. %g)\n", c.title, c.alias,
                (double)c.from, (double)c.to, (double)base, (double)v, (double)shown, (double)c.low,
                (double)c.high);
    EXPECT_GE(shown, c.low) << c.alias;
    EXPECT_LE(shown, c.high) << c.alias;
    // The drug's record publishes its concentration.
    const float published = cdm_test::stored(record(), c.dose.drug).value;
    EXPECT_TRUE(std::isfinite(published) && published > 0.0f) << published;
}

// The ranges are the clinical ones of the adult set's own tests where the
// window is the same; where a peak comes later than the window here, only
// the onset's direction and a clear size are asked for. The demo patient
// breathes without help, so relaxants are read on the blockade.
const DrugCase cases[] = {
    {"propofol 2 mg/kg", {"propofol", PER_KG, 2.0f}, "MAP", 0, 3, LOWEST, RELATIVE, -0.35f, -0.15f},
    {"thiopental 4 mg/kg", {"thiopental", PER_KG, 4.0f}, "MAP", 0, 3, LOWEST, RELATIVE, -0.3f, -0.1f},
    {"etomidate 0.3 mg/kg", {"etomidate", PER_KG, 0.3f}, "DVE", 0, 3, LOWEST, RELATIVE, -1.0f, -0.2f},
    {"ketamine 1.5 mg/kg", {"ketamine", PER_KG, 1.5f}, "HR", 0, 5, HIGHEST, RELATIVE, 0.1f, 0.4f},
    {"midazolam 0.05 mg/kg", {"midazolam", PER_KG, 0.05f}, "PAPCO2", 0, 10, HIGHEST, DIFFERENCE, 1.0f, 6.0f},
    {"fentanyl 2 ug/kg", {"fentanyl", PER_KG, 0.002f}, "FN", 0, 5, LOWEST, RELATIVE, -0.6f, -0.15f},
    {"morphine 10 mg", {"morphine", BOLUS, 10.0f}, "FN", 0, 10, LOWEST, RELATIVE, -0.5f, -0.05f},
    {"remifentanil 1 ug/kg", {"remifentanil", PER_KG, 0.001f}, "FN", 0, 3, LOWEST, RELATIVE, -1.0f, -0.2f},
    {"alfentanil 20 ug/kg", {"alfentanil", PER_KG, 0.02f}, "FN", 0, 3, LOWEST, RELATIVE, -1.0f, -0.2f},
    {"succinylcholine 1 mg/kg", {"succinylcholine", PER_KG, 1.0f}, "BLOCKADE", 0, 1.5f, HIGHEST, VALUE, 95.0f,
     100.0f},
    {"rocuronium 0.6 mg/kg", {"rocuronium", PER_KG, 0.6f}, "BLOCKADE", 0, 3, HIGHEST, VALUE, 90.0f, 100.0f},
    {"vecuronium 0.1 mg/kg", {"vecuronium", PER_KG, 0.1f}, "BLOCKADE", 0, 4, HIGHEST, VALUE, 90.0f, 100.0f},
    {"atracurium 0.5 mg/kg", {"atracurium", PER_KG, 0.5f}, "BLOCKADE", 0, 4, HIGHEST, VALUE, 90.0f, 100.0f},
    {"neostigmine 2.5 mg", {"neostigmine", BOLUS, 2.5f}, "HR", 0, 5, LOWEST, RELATIVE, -0.3f, -0.05f},
    {"edrophonium 0.5 mg/kg", {"edrophonium", PER_KG, 0.5f}, "HR", 0, 5, LOWEST, RELATIVE, -0.3f, -0.05f},
    {"atropine 0.6 mg", {"atropine", BOLUS, 0.6f}, "HR", 0, 5, HIGHEST, RELATIVE, 0.15f, 0.6f},
    {"glycopyrrolate 0.2 mg", {"glycopyrrolate", BOLUS, 0.2f}, "HR", 0, 5, HIGHEST, RELATIVE, 0.1f, 0.5f},
    {"adrenaline 1 mg", {"adrenaline", BOLUS, 1.0f}, "MAP", 0, 3, HIGHEST, RELATIVE, 0.3f, 1.5f},
    {"noradrenaline 0.1 ug/kg/min", {"noradrenaline", INFUSION_PER_KG, 0.0001f}, "MAP", 0, 5, HIGHEST, RELATIVE,
     0.1f, 0.4f},
    {"phenylephrine 100 ug", {"phenylephrine", BOLUS, 0.1f}, "MAP", 0, 3, HIGHEST, RELATIVE, 0.1f, 0.4f},
    {"ephedrine 10 mg", {"ephedrine", BOLUS, 10.0f}, "MAP", 0, 5, HIGHEST, RELATIVE, 0.05f, 0.25f},
    {"vasopressin 2 units", {"vasopressin", BOLUS, 2.0f}, "MAP", 0, 5, HIGHEST, RELATIVE, 0.1f, 0.4f},
    {"dopamine 5 ug/kg/min", {"dopamine", INFUSION_PER_KG, 0.005f}, "CARDIAC_OUTPUT", 0, 5, HIGHEST, RELATIVE,
     0.05f, 0.4f},
    {"dobutamine 5 ug/kg/min", {"dobutamine", INFUSION_PER_KG, 0.005f}, "CARDIAC_OUTPUT", 0, 5, HIGHEST,
     RELATIVE, 0.1f, 0.5f},
    {"esmolol 0.5 mg/kg", {"esmolol", PER_KG, 0.5f}, "HR", 0, 5, LOWEST, RELATIVE, -0.3f, -0.05f},
    {"metoprolol 5 mg", {"metoprolol", BOLUS, 5.0f}, "HR", 0, 10, LOWEST, RELATIVE, -0.25f, -0.05f},
    {"labetalol 20 mg", {"labetalol", BOLUS, 20.0f}, "MAP", 0, 10, LOWEST, RELATIVE, -0.25f, -0.05f},
    {"lidocaine 1.5 mg/kg", {"lidocaine", PER_KG, 1.5f}, "MAP", 0, 5, LOWEST, RELATIVE, -0.1f, 0.0f},
    {"amiodarone 300 mg", {"amiodarone", BOLUS, 300.0f}, "MAP", 0, 10, LOWEST, RELATIVE, -0.3f, -0.03f},
    {"adenosine 6 mg", {"adenosine", BOLUS, 6.0f}, "HR", 0, 0.5f, LOWEST, RELATIVE, -1.0f, -0.2f},
    // The antagonists are given at the agonist's peak and read against it.
    {"naloxone 0.4 mg after fentanyl 2 ug/kg", {"naloxone", BOLUS, 0.4f}, "FN", 2, 4, HIGHEST, RELATIVE, 0.2f,
     3.0f, Dose{"fentanyl", PER_KG, 0.002f}, 4.0f},
    {"flumazenil 0.3 mg after midazolam 0.05 mg/kg", {"flumazenil", BOLUS, 0.3f}, "PAPCO2", 2, 4, LOWEST,
     DIFFERENCE, -6.0f, -0.5f, Dose{"midazolam", PER_KG, 0.05f}, 8.0f},
    // Volatile agents at about 1 MAC inspired lower the pressure within
    // minutes. Nitrous oxide at 50 % hardly acts on the circulation, so its
    // uptake is read: within 5 min the alveolar, and so the arterial,
    // partial pressure reaches 60-100 % of the inspired 380 mmHg.
    {"isoflurane 1.2 % inspired", gas("ISOFLURANE", "FIISOFLURANE", 1.2f), "MAP", 0, 5, LOWEST, RELATIVE, -0.4f, -0.05f},
    {"sevoflurane 2 % inspired", gas("SEVOFLURANE", "FISEVOFLURANE", 2.0f), "MAP", 0, 5, LOWEST, RELATIVE, -0.4f, -0.05f},
    {"desflurane 6 % inspired", gas("DESFLURANE", "FIDESFLURANE", 6.0f), "MAP", 0, 5, LOWEST, RELATIVE, -0.4f, -0.05f},
    {"enflurane 1.7 % inspired", gas("ENFLURANE", "FIENFLURANE", 1.7f), "MAP", 0, 5, LOWEST, RELATIVE, -0.4f, -0.05f},
    {"halothane 0.8 % inspired", gas("HALOTHANE", "FIHALOTHANE", 0.8f), "MAP", 0, 5, LOWEST, RELATIVE, -0.4f, -0.05f},
    {"nitrous oxide 50 % inspired", gas("N2O", "FIN2O", 50.0f), "PAPN2O", 0, 5, HIGHEST, VALUE, 228.0f, 380.0f},
};

INSTANTIATE_TEST_SUITE_P(Demo, DemoDrugs, testing::ValuesIn(cases));

} // namespace
