// Every road by which a value enters a patient from outside the models: a
// client's or a board's update as a set or an override, a ramp target, the
// patient's own write and immediate write, a snapshot document, a saved
// list, a loaded patient and an opened scenario. Each is given 1e38, -1e38
// and NaN of a variable with a client range (the pressure at the mouth,
// whose 1e38 made cardiac output NaN within a tick; a rewind zeroes it, so
// the snapshot document gives the oxygen consumption instead): the finite
// ones arrive held to the row, NaN is refused and the patient keeps what it
// had. Afterwards every patient computes a second or two with every value
// finite.
#include "CaptureLog.h"
#include "ControllerOnPatient.h"
#include "SeededPatient.h"

#include "VESOClientRange.h"
#include "VESOCoreDataManagerActions.h"
#include "VESOCoreManagerPatientSnapshot.h"
#include "VESOCoreManagerPatientStoredData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kMouth = "PM";
constexpr const char* kConsumption = "CONSO2";
constexpr float kGood = 20.0f; // what each road gives first, so that a refusal shows

// A value and its text in a stored document.
struct Given {
    float value;
    const char* text;
};
const Given kGiven[] = {{1e38f, "1e38"}, {-1e38f, "-1e38"}, {NAN, "nan"}};

// What the patient holds after the value: the row's bound, or before for
// the refused NaN.
float heldOf(const char* name, float value, float before)
{
    const veso_client_range* row = findVESOClientRange(name);
    EXPECT_NE(row, nullptr) << name;
    if (std::isnan(value) || row == nullptr)
        return before;
    return value > 0 ? row->maximum : row->minimum;
}

// A stored document holding the variable at the value from outside.
std::string document(const char* name, const char* value)
{
    std::ostringstream text;
    text << R"({"model": {")" << name << R"(": "#)" << value << R"("}, "patient": {}})";
    return text.str();
}

int indexOf(const char* name)
{
    return com_zir::model::meVariableNameToIndex(name);
}

float live(patient* p, const char* name)
{
    return com_zir::model::loadBlockValue(&p->live, indexOf(name));
}

// The first data-block index whose live value is not finite, or 0.
int firstNotFinite(patient* p)
{
    for (int i = 1; i < VESO_DATABLOCK_SIZE; i++)
        if (!std::isfinite(com_zir::model::loadBlockValue(&p->live, i)))
            return i;
    return 0;
}

struct OutsideValueRoads : cdm_test::SeededPatient {
    int tick = 0;

    // The live value once the model links passed on what came before (a
    // few ticks), and once it is the one expected, within a deadline.
    float settled(const char* name, float expected)
    {
        EXPECT_TRUE(computeFor(0.1f));
        for (int i = 0; i < 5000 && live(model(), name) != expected; i++)
            vesoUSleep(1000);
        return live(model(), name);
    }
    // Frees the manager's patient slot for a road that makes a patient.
    void stopSeeded()
    {
        ASSERT_EQ(getCoreServiceDataManagerOperations(core)->x_stopPatient(manager, &source, id), 0);
    }

    int publish(cdm_test::ControllerOnPatient& c, const char* name)
    {
        patpub_request_row pub{0, {}};
        std::strncpy(pub.name, name, sizeof(pub.name) - 1);
        patpub_reply_row reply{};
        EXPECT_EQ(c.request(x_publishPatient, pub, &reply), 1);
        return reply.id;
    }
    // One row through the controller, as a client's or a board's update
    // arrives, then the controller's publication step.
    void update(cdm_test::ControllerOnPatient& c, int kind, int id, float value)
    {
        varray rows;
        ASSERT_EQ(initVESOArray(&rows, 1, 1, sizeof(patdata_update_row)), 0);
        patdata_update_row row = {id, value};
        rows.add(&rows, -1, &row);
        EXPECT_EQ(x_updatePatient(c.get(), nullptr, c.get()->patient_id, kind, &rows), std::isnan(value) ? 0 : 1);
        deleteVESOArray(&rows);
        EXPECT_EQ(processDataControllerPublication(c.get(), ++tick), 0);
    }
    // A short ramp whose steps are overrides: the started count.
    int onset(cdm_test::ControllerOnPatient& c, int id, float target)
    {
        varray rows;
        EXPECT_EQ(initVESOArray(&rows, 1, 1, sizeof(patdata_onset_row)), 0);
        patdata_onset_row row = {id, target, 24};
        rows.add(&rows, -1, &row);
        const int n = x_onsetPatient(c.get(), nullptr, c.get()->patient_id, VESO_ONSET_KIND_OVERRIDE, &rows);
        deleteVESOArray(&rows);
        return n;
    }
    // The patient's own write, as the model links pass a publication on.
    void write(const char* name, float value, bool instant)
    {
        uint32_t reference = com_zir::model::variableIndexToReference(indexOf(name));
        int32_t mode = VESO_FLAG_HELD;
        patient_model_x_arg arg{1, &reference, nullptr, &value, &mode};
        const int rc = instant ? setPatientModelInstantDataByReferences(model(), &arg)
                               : setPatientModelDataByReferences(model(), &arg);
        EXPECT_EQ(rc, std::isnan(value) ? -1 : 0);
    }
    void savedList(const char* name, float value)
    {
        varray list;
        ASSERT_EQ(initVESOArray(&list, 1, 1, sizeof(cmp_saved_variable)), 0);
        cmp_saved_variable e{};
        std::strncpy(e.name, name, sizeof(e.name) - 1);
        e.value = value;
        e.flag = VESO_FLAG_HELD;
        list.add(&list, -1, &e);
        EXPECT_EQ(loadVESOCoreManagerPatientData(record(), &list, nullptr), 0);
        deleteVESOArray(&list);
    }
    void snapshot(const char* name, const char* value)
    {
        cmp_saved_data_ops ops;
        fillVESOCMPSavedDataOps(record(), &ops);
        EXPECT_EQ(rewindModelPatientWithDocument(model(), &ops, document(name, value)), 1);
    }

    // A new patient from loaded or stored values: its id, or VESO_NO_PATIENT.
    int load(const char* name, float value)
    {
        varray values;
        EXPECT_EQ(initVESOArray(&values, 1, 1, sizeof(com_zir::psql::veso_patient_variable)), 0);
        com_zir::psql::veso_patient_variable v{};
        std::strncpy(v.name, name, sizeof(v.name) - 1);
        v.value = value;
        v.flags = VESO_FLAG_HELD;
        values.add(&values, -1, &v);
        const int made = x_loadPatient(manager, &source, &values);
        deleteVESOArray(&values);
        return made;
    }
    int open(const char* name, const char* value)
    {
        const int row = insertScenario("Poisoned", "adult", document(name, value));
        return x_openPatient(core, &source, cdm_test::kCoreServiceId | row);
    }
    // Starts a patient that a road made, lets it compute a second and
    // stops it: the first index it left not finite, or 0.
    int runAndStop(int made)
    {
        EXPECT_EQ(csStartPatient(core, &source, made), 0);
        patient* p = getCoreDataManagerMEPatient(manager, made);
        const float until = getPatientTime(p) + 1.0f;
        for (int i = 0; i < 20000 && getPatientTime(p) < until; i++)
            vesoUSleep(1000);
        EXPECT_GE(getPatientTime(p), until);
        const int bad = firstNotFinite(p);
        EXPECT_EQ(getCoreServiceDataManagerOperations(core)->x_stopPatient(manager, &source, made), 0);
        return bad;
    }
};

TEST_F(OutsideValueRoads, EveryRoadHoldsOrRefusesAndThePatientStaysFinite)
{
    cdm_test::ControllerOnPatient c(record(), core);
    const int pm = publish(c, kMouth);
    ASSERT_GE(pm, 0);
    // The roads on the running patient: each gives the value; the patient's
    // live value is then read, waiting where the value travels on a period.
    const struct {
        const char* road;
        const char* name;
        bool travels;
        std::function<void(float, const char*)> give;
    } running[] = {
        {"set", kMouth, true, [&](float v, const char*) { update(c, VESO_UPDATE_KIND_CHANGE, pm, v); }},
        {"override", kMouth, true, [&](float v, const char*) { update(c, VESO_UPDATE_KIND_OVERRIDE, pm, v); }},
        {"ramp target", kMouth, true,
         [&](float v, const char*) { EXPECT_EQ(onset(c, pm, v), std::isnan(v) ? 0 : 1); }},
        {"the patient's write", kMouth, false, [&](float v, const char*) { write(kMouth, v, false); }},
        {"the patient's immediate write", kMouth, false, [&](float v, const char*) { write(kMouth, v, true); }},
        {"a saved list", kMouth, true, [&](float v, const char*) { savedList(kMouth, v); }},
        {"a snapshot document", kConsumption, false, [&](float, const char* t) { snapshot(kConsumption, t); }},
    };
    for (const auto& r : running) {
        for (const Given& g : kGiven) {
            SCOPED_TRACE(std::string(r.road) + " " + g.text);
            r.give(kGood, "20");
            ASSERT_EQ(r.travels ? settled(r.name, kGood) : live(model(), r.name), kGood);
            r.give(g.value, g.text);
            const float held = heldOf(r.name, g.value, kGood);
            EXPECT_EQ(r.travels ? settled(r.name, held) : live(model(), r.name), held);
        }
    }
    EXPECT_TRUE(computeFor(2.0f));
    EXPECT_EQ(firstNotFinite(model()), 0);
    stopSeeded();

    // The roads that make a patient: NaN leaves it the standard value.
    const float standard = veso_patient_data_templates[VESO_PATIENT_ADULT][indexOf(kMouth)];
    const struct {
        const char* road;
        std::function<int(const Given&)> make;
    } making[] = {
        {"a loaded patient", [&](const Given& g) { return load(kMouth, g.value); }},
        {"an opened scenario", [&](const Given& g) { return open(kMouth, g.text); }},
    };
    for (const auto& r : making) {
        for (const Given& g : kGiven) {
            SCOPED_TRACE(std::string(r.road) + " " + g.text);
            const int made = r.make(g);
            ASSERT_NE(made, VESO_NO_PATIENT);
            EXPECT_EQ(live(getCoreDataManagerMEPatient(manager, made), kMouth), heldOf(kMouth, g.value, standard));
            EXPECT_EQ(runAndStop(made), 0);
        }
    }
}

// A scenario stored with a value past its range opens with the value held
// and one warning that names the scenario and the variable.
TEST_F(OutsideValueRoads, AStoredScenarioPastItsRangeIsWarnedOfOnceByName)
{
    stopSeeded();
    const int row = insertScenario("Poisoned", "adult", document(kMouth, "1e38"));
    int made = VESO_NO_PATIENT;
    const std::string log = captureLog([&] { made = x_openPatient(core, &source, cdm_test::kCoreServiceId | row); }).err;
    ASSERT_NE(made, VESO_NO_PATIENT) << log;
    EXPECT_EQ(live(getCoreDataManagerMEPatient(manager, made), kMouth), findVESOClientRange(kMouth)->maximum);
    const std::string named = "of PM in scenario " + std::to_string(row) + " \"Poisoned\" is beyond its range";
    EXPECT_EQ(countOf(log, named), 1u) << log;
    EXPECT_EQ(countOf(log, "|WARNING|"), 1u) << log;
    EXPECT_EQ(getCoreServiceDataManagerOperations(core)->x_stopPatient(manager, &source, made), 0);
}

// A stored value that is refused or held is warned of once on each road that
// reads it, with the variable and what it came in: the open of a scenario
// (the models' values, then the patient's variable records, from one
// list) and the rewind of a snapshot (its model members, then the same
// list into the records). A scenario storing the extrathoracic veins at
// 1e38, which had no bound and opened into a patient whose cardiac output
// was not finite, opens held to its row and runs finite.
TEST_F(OutsideValueRoads, AStoredValueIsWarnedOfOnceOnEachRoadThatReadsIt)
{
    const struct {
        const char* name;
        const char* text;
        const char* opened;   // the warning's tail when a scenario opens it
        const char* rewound;  // and when a snapshot rewinds it
    } cases[] = {
        {"MAP", "nan", " is not finite, the standard value is kept", " is not finite, the current value is kept"},
        {kMouth, "1e38", " is beyond its range, 40 is applied", " is beyond its range, 40 is applied"},
        {"vethv", "1e38", " is beyond its range, 20000 is applied", " is beyond its range, 20000 is applied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.text);
        const int snapshot = insertSnapshot(document(c.name, c.text));
        const std::string rewound =
            captureLog([&] { EXPECT_EQ(readBookmarkData(record(), (unsigned)snapshot), 1); }).err;
        const std::string from = " in snapshot " + std::to_string(snapshot);
        EXPECT_EQ(countOf(rewound, c.name + from + c.rewound), 1u) << rewound;
        EXPECT_EQ(countOf(rewound, "|WARNING|"), 1u) << rewound;
    }
    EXPECT_TRUE(computeFor(1.0f));
    EXPECT_EQ(firstNotFinite(model()), 0);
    stopSeeded();

    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.text);
        const int row = insertScenario("Poisoned", "adult", document(c.name, c.text));
        int made = VESO_NO_PATIENT;
        const std::string opened =
            captureLog([&] { made = x_openPatient(core, &source, cdm_test::kCoreServiceId | row); }).err;
        ASSERT_NE(made, VESO_NO_PATIENT) << opened;
        const std::string from = " in scenario " + std::to_string(row) + " \"Poisoned\"";
        EXPECT_EQ(countOf(opened, c.name + from + c.opened), 1u) << opened;
        EXPECT_EQ(countOf(opened, "|WARNING|"), 1u) << opened;
        EXPECT_EQ(runAndStop(made), 0);
    }
}

// The states the models reach lie inside every bound, so a patient saved in
// them opens as it was saved, value for value and with no warning: the
// adult in the shock of a tamponade at its row's edge (400 ml, the mean
// pressure falling near 30).
TEST_F(OutsideValueRoads, AShockSavedOpensValueForValueWithNoWarning)
{
    ASSERT_EQ(x_speedPatient(manager, &source, id, 8.0f), 0);
    setModel("TAMPONADE", 400.0f, VESO_FLAG_HELD);
    for (int i = 0; i < 300 && live(model(), "MAP") >= 35.0f; i++)
        ASSERT_TRUE(computeFor(0.5f));
    ASSERT_LT(live(model(), "MAP"), 35.0f);
    std::string text;
    ASSERT_NE(serializePatientData(record(), text), 0);
    cmp_snapshot_document doc;
    ASSERT_EQ(decodeVESOPatientSnapshot(text, &doc), 0);
    ASSERT_GT(doc.modelCount, 300);
    stopSeeded();

    const int row = insertScenario("Shock", "adult", text);
    int made = VESO_NO_PATIENT;
    const std::string opened =
        captureLog([&] { made = x_openPatient(core, &source, cdm_test::kCoreServiceId | row); }).err;
    ASSERT_NE(made, VESO_NO_PATIENT) << opened;
    EXPECT_EQ(countOf(opened, "|WARNING|"), 0u) << opened;
    // Each stored name as the open takes it: where the document names a
    // variable among the model's values and again among the patient's
    // records, the record's comes last; a couple's destination takes its
    // source's value, whatever is stored for it.
    std::set<int> coupled;
    for (const com_zir::model::veso_variablecouple& c : com_zir::model::veso_modelvariable_couple)
        coupled.insert(c.destination);
    std::map<std::string, float> asStored;
    for (int i = 0; i < getVArraySize(&doc.variables.variables); i++) {
        const auto* e = (const cmp_saved_variable*)getFromVArray(&doc.variables.variables, i);
        if (indexOf(e->name) >= 0 && coupled.count(indexOf(e->name)) == 0)
            asStored[e->name] = e->value;
    }
    patient* reopened = getCoreDataManagerMEPatient(manager, made);
    int compared = 0;
    for (const auto& [name, value] : asStored) {
        const float now = live(reopened, name.c_str());
        EXPECT_TRUE(now == value || (std::isnan(now) && std::isnan(value)))
            << name << ": stored " << value << ", opened " << now;
        compared++;
    }
    EXPECT_GT(compared, 300);
    EXPECT_EQ(live(reopened, "TAMPONADE"), 400.0f);
    EXPECT_LT(live(reopened, "MAP"), 35.0f);
    EXPECT_EQ(runAndStop(made), 0);
}

} // namespace
