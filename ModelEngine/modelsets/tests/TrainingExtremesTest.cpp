// The extreme cases training gives: the values training needs past the
// plausible, held as given; a push of the labour model's largest
// intrauterine pressure over a mother whose mean arterial pressure is held
// as low as 0, the natural labour beside the largest blood losses the client
// ranges let in, and the largest haemorrhage on the adult and the childbirth
// patient, for ten minutes of patient time; a tamponade beside dilated
// chambers and compressions held at their deepest. Every live value stays
// finite at every tick and the vital values inside their physical limits; a
// drained intervillous space keeps its gases, a haemorrhage from emptied
// veins no longer concentrates the blood, and the heart makes no blood.
#include "DataIdentifier.h"
#include "FetalModel.h"
#include "PhysicalLimits.h"
#include "RealPatient.h"
#include "VESOClientRange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace com_zir::model;
using namespace real_patient;

namespace {

constexpr int kTicks = 10 * TICKS_PER_MINUTE;

struct Held {
    const char* name; // the variable map's name
    float value;
};

float rowMaximum(const char* name)
{
    const veso_client_range* row = findVESOClientRange(name);
    EXPECT_NE(row, nullptr) << name;
    return row != nullptr ? row->maximum : 0.0f;
}

int indexOfName(VESOPatientType type, const char* name)
{
    const _VESOVariableBasicUnit_t* unit = getMEVariableBasicUnit(type, name);
    return unit != nullptr && unit->index > 0 ? unit->index : 0;
}

int indexOfAlias(VESOPatientType type, const char* alias)
{
    const _VESOVariableBasicUnit_t* unit = getMEVariableBasicUnitByAlias(type, alias);
    return unit != nullptr && unit->index > 0 ? unit->index : 0;
}

class TrainingExtremes : public testing::Test {
protected:
    static void SetUpTestSuite() { setUpModelEngine(); }

    // Holds the values as a client's override holds them, before every
    // tick, for ten minutes (or the ticks given); what went wrong first, or
    // "". each() sees the patient after every tick.
    std::string hold(patient* p, const std::vector<Held>& held,
                                  const std::function<void(int)>& each = nullptr, int ticks = kTicks)
    {
        std::vector<uint32_t> references;
        std::vector<float> values;
        std::vector<int32_t> flags;
        for (const Held& h : held) {
            const int index = indexOfName(p->type, h.name);
            if (index == 0)
                return std::string("no variable ") + h.name;
            references.push_back(variableIndexToReference(index));
            values.push_back(h.value);
            flags.push_back(VESO_FLAG_HELD);
        }
        return runInsideThePhysicalLimits(
            p, ticks,
            [&](int) {
                std::vector<float> written = values;
                patient_model_x_arg arg = {(int)held.size(), references.data(), nullptr, written.data(),
                                           flags.data()};
                return setPatientModelDataByReferences(p, &arg) == 0;
            },
            each);
    }
};

} // namespace

// Compressions deeper than the guideline's, the mean pressure of
// pre-eclampsia and of shock, the labour model's push, the lungs of severe
// injury, obesity or a collapse, a dilated heart and a hypermetabolic crisis:
// each is held as given, and the patient stays inside its limits for a
// minute.
TEST_F(TrainingExtremes, TheValuesTrainingNeedsAreHeldAsGiven)
{
    const struct {
        VESOPatientType type;
        Held held;
    } cases[] = {
        {VESO_PATIENT_ADULT, {"PCC", 160.0f}},
        {VESO_PATIENT_ADULT, {"MAP", 30.0f}},
        {VESO_PATIENT_ADULT, {"MAP", 140.0f}},
        {VESO_PATIENT_CHILDBIRTH, {"MAP", 30.0f}},
        {VESO_PATIENT_CHILDBIRTH, {"MAP", 140.0f}},
        {VESO_PATIENT_CHILDBIRTH, {"IUP_F", 127.0f}},
        {VESO_PATIENT_ADULT, {"FRC", 600.0f}},
        {VESO_PATIENT_ADULT, {"L_LUNG_VOL", 100.0f}},
        {VESO_PATIENT_ADULT, {"R_LUNG_VOL", 100.0f}},
        {VESO_PATIENT_ADULT, {"VLAU", 200.0f}},
        {VESO_PATIENT_ADULT, {"VLVU", 200.0f}},
        {VESO_PATIENT_ADULT, {"VRAU", 200.0f}},
        {VESO_PATIENT_ADULT, {"VRVU", 200.0f}},
        {VESO_PATIENT_ADULT, {"CO2_PRODUCTION_FACTOR", 8.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type == VESO_PATIENT_ADULT ? "adult " : "childbirth ") + c.held.name + " " +
                     std::to_string(c.held.value));
        PatientPtr p = preparedPatient(c.type);
        ASSERT_NE(p, nullptr);
        const int index = indexOfName(c.type, c.held.name);
        ASSERT_NE(index, 0);
        float lowest = INFINITY, highest = -INFINITY;
        const std::string wrong = hold(
            p.get(), {c.held},
            [&](int) {
                lowest = std::min(lowest, p->live.value[index]);
                highest = std::max(highest, p->live.value[index]);
            },
            TICKS_PER_MINUTE);
        EXPECT_EQ(wrong, "");
        EXPECT_EQ(lowest, c.held.value);
        EXPECT_EQ(highest, c.held.value);
    }
}

// The labour model pushes up to 127 mmHg, and a client may hold the
// pressure at its row's maximum. Over a mean arterial pressure held at that
// of a failing circulation, or at none, the intervillous inflow reverses
// and empties the space; it stops at its floor, where its gas pressures
// keep the values they had when it reached it.
TEST_F(TrainingExtremes, APushOverAFailingMaternalCirculationKeepsTheIntervillousSpaceAtItsFloor)
{
    const int vplm = indexOfAlias(VESO_PATIENT_CHILDBIRTH, "VPLM");
    const int po2 = indexOfAlias(VESO_PATIENT_CHILDBIRTH, "PPLMO2");
    ASSERT_NE(vplm, 0);
    ASSERT_NE(po2, 0);
    const float highest = rowMaximum("IUP_F");
    const std::pair<float, float> pushes[] = {{127.0f, 0.0f}, {127.0f, 20.0f}, {127.0f, 40.0f},
                                              {highest, 0.0f}, {highest, 20.0f}, {highest, 40.0f}};
    for (const auto& [push, map] : pushes) {
        SCOPED_TRACE("IUP_F " + std::to_string(push));
        PatientPtr p = preparedPatient(VESO_PATIENT_CHILDBIRTH);
        ASSERT_NE(p, nullptr);
        int floorReached = 0;
        float po2AtFloor = 0.0f;
        const std::string wrong =
            hold(p.get(), {{"IUP_F", push}, {"MAP", map}}, [&](int tick) {
                const float volume = p->live.value[vplm];
                EXPECT_GE(volume, INTERVILLOUS_FLOOR_ML) << "MAP " << map << " at tick " << tick;
                if (volume > INTERVILLOUS_FLOOR_ML) {
                    floorReached = 0;
                    return;
                }
                if (floorReached == 0) {
                    floorReached = tick;
                    po2AtFloor = p->live.value[po2];
                }
                EXPECT_EQ(p->live.value[po2], po2AtFloor) << "MAP " << map << " at tick " << tick;
            });
        EXPECT_EQ(wrong, "") << "IUP_F " << push << " over MAP " << map;
        EXPECT_NE(floorReached, 0) << "MAP " << map << ": the intervillous space never reached its floor";
    }
}

// The natural labour's contractions beside the largest blood loss and the
// largest uterine blood loss, each alone and together.
TEST_F(TrainingExtremes, NaturalLabourWithTheLargestHaemorrhagesStaysInsideThePhysicalLimits)
{
    const std::vector<std::vector<Held>> cases = {
        {{"user_vethv", rowMaximum("user_vethv")}},
        {{"UBLM", rowMaximum("UBLM")}},
        {{"user_vethv", rowMaximum("user_vethv")}, {"UBLM", rowMaximum("UBLM")}},
    };
    for (const std::vector<Held>& held : cases) {
        PatientPtr p = preparedPatient(VESO_PATIENT_CHILDBIRTH);
        ASSERT_NE(p, nullptr);
        std::string label;
        for (const Held& h : held)
            label += std::string(h.name) + " " + std::to_string(h.value) + " ";
        EXPECT_EQ(hold(p.get(), held), "") << label;
    }
}

// The largest blood loss for ten minutes empties the veins to their floor;
// from then on plasma and red cells stop draining with the blood, so the
// haemoglobin stays near where the loss found it instead of climbing as the
// plasma alone drains away.
TEST_F(TrainingExtremes, TheLargestHaemorrhageKeepsTheBloodsProportion)
{
    for (VESOPatientType type : {VESO_PATIENT_ADULT, VESO_PATIENT_CHILDBIRTH}) {
        PatientPtr p = preparedPatient(type);
        ASSERT_NE(p, nullptr);
        const int hgb = indexOfAlias(type, "HGB");
        ASSERT_NE(hgb, 0);
        const float before = p->live.value[hgb];
        float highest = before;
        const std::string wrong = hold(p.get(), {{"user_vethv", rowMaximum("user_vethv")}},
                                                    [&](int) { highest = std::max(highest, p->live.value[hgb]); });
        EXPECT_EQ(wrong, "") << (type == VESO_PATIENT_ADULT ? "adult" : "childbirth");
        EXPECT_LT(highest, before + 2.0f) << (type == VESO_PATIENT_ADULT ? "adult" : "childbirth")
                                          << ": the haemoglobin climbed from " << before;
    }
}

// The pericardium's pressure on chambers at their floors, from an effusion
// beside dilated chambers or from compressions held at their deepest, makes
// no blood: the blood volume a minute later is the one the patient had.
TEST_F(TrainingExtremes, TheHeartAtItsFloorsMakesNoBlood)
{
    const std::vector<std::vector<Held>> cases = {
        {{"TAMPONADE", rowMaximum("TAMPONADE")},
         {"VLAU", rowMaximum("VLAU")},
         {"VLVU", rowMaximum("VLVU")},
         {"VRAU", rowMaximum("VRAU")},
         {"VRVU", rowMaximum("VRVU")}},
        {{"TAMPONADE", rowMaximum("TAMPONADE")}, {"VLVU", rowMaximum("VLVU")}, {"VRVU", rowMaximum("VRVU")}},
        {{"PCC", rowMaximum("PCC")}},
    };
    for (VESOPatientType type : {VESO_PATIENT_ADULT, VESO_PATIENT_CHILDBIRTH})
        for (const std::vector<Held>& held : cases) {
            std::string label = type == VESO_PATIENT_ADULT ? "adult:" : "childbirth:";
            for (const Held& h : held)
                label += std::string(" ") + h.name + " " + std::to_string(h.value);
            SCOPED_TRACE(label);
            PatientPtr p = preparedPatient(type);
            ASSERT_NE(p, nullptr);
            const int balance = indexOfAlias(type, "ACCU_FLUID_BALANCE");
            ASSERT_NE(balance, 0);
            float largest = 0.0f;
            EXPECT_EQ(hold(
                          p.get(), held, [&](int) { largest = std::max(largest, p->live.value[balance]); },
                          TICKS_PER_MINUTE),
                      "");
            EXPECT_LT(largest, 5.0f) << "ml of blood made";
        }
}
