// The snapshot document as the writer makes it from a real adult: its
// members in order, every model variable once with its hold mark and
// %.17g text, the clocks as 0, the patient time through the saturating
// conversion, empty members as "", names with a "." kept flat, the drugs
// with nine digits; and the refusals.
#include "SnapshotFixture.h"

#include "CaptureLog.h"
#include "DataIdentifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <vector>

using namespace com_zir::model;

namespace {

// Builds the expected text independently of the writer. Seventeen significant digits show the
// float's exact neighbourhood: 98.6f becomes 98.599998474121094, not 98.6.
std::string g17(float v)
{
    char text[40];
    std::snprintf(text, sizeof(text), "%.17g", (double)v);
    return text;
}

TEST_F(SnapshotTest, EveryModelVariableOnceInIndexOrderWithItsHoldMark)
{
    real_patient::PatientPtr p = adult(false);
    setFromOutside(p.get(), "SBP", 98.6f, VESO_FLAG_HELD);
    // A clock that is also held, to show that the mark is kept although the value is replaced by
    // 0.
    setFromOutside(p.get(), "RRCLK", 3.0f, VESO_FLAG_HELD);
    // The clocks are written as 0 whatever they hold.
    for (int clock : {31, 55, 85, 103, 219})
        storeBlockValue(&p->mirror, clock, 5.0f);
    // No tick may run between the stores above and the write, or the mirror might no longer hold
    // the 5 that must not appear in the text.
    SavedList none;
    pt::ptree doc = parse(write(p.get(), none));

    // A property tree keeps its children in document order, so this list checks the order of the
    // members as well as their names.
    std::vector<std::string> keys;
    for (const auto& member : doc)
        keys.push_back(member.first);
    EXPECT_EQ(keys, (std::vector<std::string>{"patient_time", "serialization_version", "model", "patient",
                                              "active_drugs"}));
    EXPECT_EQ(doc.get<std::string>("serialization_version"), "1");
    EXPECT_EQ(doc.get<std::string>("patient"), "");
    EXPECT_EQ(doc.get<std::string>("active_drugs"), "");

    const pt::ptree& model = doc.get_child("model");
    // The size counts repeated keys too; the set of names compared at the end of the loop rules
    // those out.
    ASSERT_EQ(model.size(), 1270u);
    std::set<std::string> unique;
    // Each index must be strictly above the one before, so starting from 0 also rules out index 0
    // and names that are unknown, if those map to 0 or below.
    int previous = 0;
    for (const auto& member : model) {
        unique.insert(member.first);
        const int index = meVariableNameToIndex(member.first.c_str());
        ASSERT_GT(index, previous) << member.first;
        previous = index;
        if (index == 31 || index == 55 || index == 85 || index == 103 || index == 219)
            continue;
        const std::string mark = flagOf(p.get(), index) == VESO_FLAG_HELD ? "#" : "";
        // The comparison is on text, so a change of number format fails even where it would read
        // back to the same float. The value comes from the mirror, the hold from the indicator
        // block.
        EXPECT_EQ(member.second.data(), mark + g17(p->mirror.value[index])) << member.first;
    }
    EXPECT_EQ(unique.size(), 1270u);

    const std::string sbp = model.get<std::string>("BP_SYS");
    EXPECT_EQ(sbp, "#98.599998474121094");
    // Skips the mark and reads the number back, showing that the text loses nothing of the float.
    EXPECT_EQ(std::strtof(sbp.c_str() + 1, nullptr), 98.6f);
    const struct {
        int index;
        const char* alias;
    } clocks[] = {{31, "ABP_SYNC"}, {55, "EXT_UCVCLK"}, {85, "PATIENTTIME"}, {103, "RRCLK"}, {219, "HRCLK"}};
    for (const auto& c : clocks) {
        // Ties the bare index numbers used above to their aliases; if the variable table shifts,
        // the test stops here.
        ASSERT_EQ(indexOf(c.alias), c.index) << c.alias;
        // A document name can differ from the alias, as BP_SYS does for SBP, so the key is looked
        // up by index and the alias is only the starting value.
        std::string key = c.alias;
        for (const auto& member : model)
            if (meVariableNameToIndex(member.first.c_str()) == c.index)
                key = member.first;
        // Index 103 is RRCLK, the one held above, hence "#0"; the others give a plain "0" in place
        // of the stored 5.
        EXPECT_EQ(model.get<std::string>(key), c.index == 103 ? "#0" : "0") << c.alias;
    }
}

TEST_F(SnapshotTest, ThePatientTimeIsTruncatedWithSaturation)
{
    real_patient::PatientPtr p = adult(false);
    // Truncation goes towards zero, so -7.9 gives -7 and not -8. 3e12 does not fit in 32 bits and
    // stops at 2147483647, and NaN becomes 0.
    const struct {
        float working;
        const char* text;
    } cases[] = {{1234.9f, "1234"}, {-7.9f, "-7"}, {3e12f, "2147483647"}, {NAN, "0"}};
    SavedList none;
    for (const auto& c : cases) {
        // The time is taken from the working block, unlike the model values, which come from the
        // mirror. Without a tick in between, the stored value is what the writer sees.
        storeBlockValue(&p->working, indexOf("PATIENTTIME"), c.working);
        EXPECT_EQ(parse(write(p.get(), none)).get<std::string>("patient_time"), c.text) << c.working;
    }
}

TEST_F(SnapshotTest, KeptVariablesAreFlatMembersInListOrder)
{
    real_patient::PatientPtr p = adult(false);
    SavedList kept;
    // Shares its name with a model variable; the two stay apart because they are written under
    // different members. Flag 2 gives the mark, while 1 and 0 below give none.
    kept.add("BP_SYS", 120.0f, 2);
    kept.add("CARDIAC.ARREST", 1.0f, 1); // not held: no mark
    kept.add("COND", 98.6f, 0);
    const std::string text = write(p.get(), kept);
    pt::ptree doc = parse(text);
    // Collected by iteration, since a path lookup would split CARDIAC.ARREST at the dot.
    std::vector<std::pair<std::string, std::string>> members;
    for (const auto& m : doc.get_child("patient"))
        members.emplace_back(m.first, m.second.data());
    EXPECT_EQ(members, (std::vector<std::pair<std::string, std::string>>{
                           {"BP_SYS", "#120"}, {"CARDIAC.ARREST", "1"}, {"COND", "98.599998474121094"}}));

    // The database layer's reader takes the flat name as it is.
    com_zir::psql::veso_patient stored{};
    ASSERT_EQ(com_zir::psql::initVESOPatient(&stored), 0);
    ASSERT_TRUE(com_zir::psql::readModelData(text, &stored));
    const int count = getVArraySize(&stored.variables);
    // The 1270 model variables followed by the 3 kept ones.
    ASSERT_EQ(count, 1273);
    // The kept variables take positions 1270 to 1272 in list order, so count - 2 is 1271, the
    // second of them.
    auto* last = (cmp_saved_variable*)getFromVArray(&stored.variables, count - 2);
    EXPECT_STREQ(last->name, "CARDIAC.ARREST");
    EXPECT_EQ(last->value, 1.0f);
    EXPECT_EQ(((cmp_saved_variable*)getFromVArray(&stored.variables, count - 1))->value, 98.6f);
    com_zir::databaseengine::db_deleteVESOPatient(&stored);
}

TEST_F(SnapshotTest, DrugsAreWrittenInNameOrderWithNineDigits)
{
    real_patient::PatientPtr p = adult();
    ASSERT_EQ(administerPatientDrug(p.get(), "propofol", VESO_DRUG_BOLUS, 140.0f), 0);
    // Given after propofol although it sorts before it, so the order in which drugs are given
    // differs from the name order expected below.
    ASSERT_EQ(administerPatientDrug(p.get(), "fentanyl", VESO_DRUG_INFUSION_PER_KG, 0.002f), 0);
    real_patient::ticks(p.get(), 100);
    SavedList none;
    pt::ptree doc = parse(write(p.get(), none));

    std::vector<std::string> names;
    for (const auto& element : doc.get_child("active_drugs")) {
        // The elements of a JSON array have empty keys in a property tree, which shows that the
        // drugs form an array and not an object keyed by name.
        EXPECT_EQ(element.first, "");
        std::vector<std::string> keys;
        for (const auto& m : element.second)
            keys.push_back(m.first);
        EXPECT_EQ(keys, (std::vector<std::string>{"name", "X1", "X2", "X3", "Ce", "infusionRate"}));
        names.push_back(element.second.get<std::string>("name"));
    }
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    // Looks for the two drugs instead of comparing the whole list, because the adult may carry
    // others from its start.
    ASSERT_NE(std::find(names.begin(), names.end(), "propofol"), names.end());
    ASSERT_NE(std::find(names.begin(), names.end(), "fentanyl"), names.end());

    for (const auto& element : doc.get_child("active_drugs")) {
        // Nothing has ticked since the write, so the live state still equals what was written.
        const pkstates* s = drugStates(p.get(), element.second.get<std::string>("name"));
        ASSERT_NE(s, nullptr);
        const std::pair<const char*, float> numbers[] = {
            {"X1", s->X1}, {"X2", s->X2}, {"X3", s->X3}, {"Ce", s->Ce}, {"infusionRate", s->infusionRate}};
        for (const auto& [key, value] : numbers) {
            char nine[32];
            // Nine significant digits are enough to bring any float back exactly.
            std::snprintf(nine, sizeof(nine), "%.9g", (double)value);
            EXPECT_EQ(element.second.get<std::string>(key), nine) << key;
        }
    }
    const pkstates* propofol = drugStates(p.get(), "propofol");
    // Guards against a comparison that passes only because every number is 0.
    EXPECT_GT(propofol->Ce, 0.0f);
}

TEST_F(SnapshotTest, NothingIsWrittenWithoutModelPatientOrPatientManager)
{
    real_patient::PatientPtr p = adult(false);
    // A marker text: the refusals must leave the caller's string alone, not clear it.
    std::string text = "unchanged";
    SavedList none;
    CapturedLog log = captureLog([&] {
        EXPECT_EQ(serializeModelPatientData(nullptr, &none.a, text), 0);
        EXPECT_EQ(serializeModelPatientData(p.get(), nullptr, text), 0);
    });
    EXPECT_EQ(text, "unchanged");
    // The log covers both calls, so only one of the two refusals reports an error; the other
    // returns 0 without one.
    EXPECT_EQ(countOf(log.err, "ERROR"), 1u) << log.err;
    EXPECT_EQ(countOf(log.err, "Invalid or null argument/variable"), 1u) << log.err;
}

// A value that is not finite anywhere (a model value, a kept variable, a
// drug's state) leaves the text as it was: a store never keeps a patient
// that a reader would bring back otherwise.
TEST_F(SnapshotTest, NothingIsWrittenOfAPatientHoldingAValueThatIsNotFinite)
{
    // Each case spoils its patient, so each needs a new one. EXPECT is used because a fatal ASSERT
    // cannot stand in a lambda that returns a value.
    const auto drugged = [&] {
        real_patient::PatientPtr p = adult();
        EXPECT_EQ(administerPatientDrug(p.get(), "propofol", VESO_DRUG_BOLUS, 140.0f), 0);
        real_patient::ticks(p.get(), 5);
        return p;
    };
    {
        // The control: the same set-up unspoiled is written, so the refusals below are due to the
        // spoiled value.
        real_patient::PatientPtr p = drugged();
        SavedList kept;
        kept.add("COND", 7.0f, 0);
        std::string text;
        EXPECT_EQ(serializeModelPatientData(p.get(), &kept.a, text), 1); // the good patient is written
    }
    const struct {
        const char* what;
        std::function<void(patient*, SavedList&)> spoil;
        // The name the warning must give: the document's name for a model value, so BP_SYS for
        // SBP, and drug and field for a drug state.
        const char* first;
    } cases[] = {
        {"model value", [](patient* p, SavedList&) { storeBlockValue(&p->mirror, indexOf("SAO2"), NAN); }, "SAO2"},
        {"held model value",
         [](patient* p, SavedList&) {
             setFromOutside(p, "SBP", 98.6f, VESO_FLAG_HELD);
             // Must follow the hold, because setFromOutside ticks and the tick could overwrite the
             // mirror.
             storeBlockValue(&p->mirror, indexOf("SBP"), INFINITY);
         },
         "BP_SYS"},
        {"kept variable", [](patient*, SavedList& kept) { kept.add("COND", -INFINITY, 2); }, "COND"},
        {"drug state", [](patient* p, SavedList&) { const_cast<pkstates*>(drugStates(p, "propofol"))->Ce = NAN; },
         "propofol Ce"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        real_patient::PatientPtr p = drugged();
        SavedList kept;
        c.spoil(p.get(), kept);
        std::string text = "unchanged";
        CapturedLog log = captureLog([&] { EXPECT_EQ(serializeModelPatientData(p.get(), &kept.a, text), 0); });
        EXPECT_EQ(text, "unchanged");
        // One bad value gives one warning, and the text stays as it was, with no partial document
        // left in it.
        EXPECT_EQ(countOf(log.err, "WARNING"), 1u) << log.err;
        EXPECT_EQ(countOf(log.err, std::string("values that are not finite, the first of ") + c.first), 1u)
            << log.err;
    }
}

} // namespace
