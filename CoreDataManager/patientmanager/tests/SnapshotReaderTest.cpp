// Rewinding a real adult with a snapshot document: what each member does to
// the model values, holds, drugs and patient variables, what the document
// leaves out staying as it is, and the documents that are refused or only
// partly applied.
#include "SnapshotFixture.h"

#include "CaptureLog.h"
#include "DataIdentifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace com_zir::model;

namespace {

// The rewound patient and its state just before the rewind.
struct Rewound {
    patient* p;
    // Refers to the fake behind the test's own ops, so records loaded by the rewind are visible to
    // the check.
    FakeCMPatient& cmp;
    // Both vectors are filled from index 0 upwards, so a position in them is a block index.
    std::vector<float> live;
    std::vector<int32_t> flag;

    float now(const char* alias) const { return loadBlockValue(&p->live, SnapshotTest::indexOf(alias)); }
    int32_t flagNow(const char* alias) const { return blockFlagOf(&p->indicator, SnapshotTest::indexOf(alias)).load(); }
    float before(const char* alias) const { return live[SnapshotTest::indexOf(alias)]; }
    // Exact comparison works because the test runs no tick between taking the copies and calling
    // the check. A NaN would count as changed, since it never equals itself.
    bool unchanged(const char* alias) const
    {
        const int i = SnapshotTest::indexOf(alias);
        return now(alias) == live[i] && flagNow(alias) == flag[i];
    }
    // Gives -1 for a drug the PK model has no entry for, which keeps it apart from 0, an entry
    // with nothing in effect.
    float ce(const char* drug) const
    {
        const pkstates* s = SnapshotTest::drugStates(p, drug);
        return s != nullptr ? s->Ce : -1.0f;
    }
};

// One row of the table below: the document to apply, the outcome and log text expected, and a
// check that looks at the patient afterwards.
struct ReaderCase {
    const char* title;
    std::string document;
    int result; // 0 or nonzero
    // The text is searched for with find, and an empty string is found at position 0, so "" passes
    // whatever was logged.
    const char* logged; // in standard output or error; "" for nothing asked
    std::function<void(const Rewound&)> check;
};

// GoogleTest finds this by argument-dependent lookup and shows the title when a row fails;
// otherwise it would dump the bytes of the struct.
void PrintTo(const ReaderCase& c, std::ostream* os)
{
    *os << c.title;
}

// Nested empty arrays with balanced brackets: deep(3) gives "[[[]]]". The text is well-formed JSON
// at any depth, so no syntax error hides behind the refusal.
std::string deep(int levels)
{
    return std::string(levels, '[') + std::string(levels, ']');
}

class Reader : public SnapshotTest, public testing::WithParamInterface<ReaderCase> {};

TEST_P(Reader, Rewinds)
{
    const ReaderCase& c = GetParam();
    real_patient::PatientPtr p = adult();
    // A patient with a drug in effect and a held value that no document
    // below names.
    ASSERT_EQ(administerPatientDrug(p.get(), "propofol", VESO_DRUG_BOLUS, 140.0f), 0);
    // The helper ticks once itself, so the hold has reached the models before the copies are
    // taken.
    setFromOutside(p.get(), "FN", 20.0f, VESO_FLAG_HELD);
    // Lets the bolus raise Ce above 0, which the next line asserts. Without that, a Ce of 0 after
    // the rewind would not show that the drug was cleared.
    real_patient::ticks(p.get(), 100);
    ASSERT_GT(drugStates(p.get(), "propofol")->Ce, 0.0f);
    FakeCMPatient cmp;
    // Only these two names are described to the fake; the HR that one document puts among its
    // patient members is not.
    cmp.describe("COND", 3);
    cmp.describe("CARDIAC.ARREST", 3);
    cmp_saved_data_ops ops = cmp.ops();

    // The copies must be complete before the rewind, because before() and unchanged() have no
    // other source for the old state.
    Rewound r{p.get(), cmp, {}, {}};
    for (int i = 0; i < VESO_DATABLOCK_SIZE; i++) {
        r.live.push_back(loadBlockValue(&p->live, i));
        r.flag.push_back(blockFlagOf(&p->indicator, i).load());
    }
    int result = -1;
    CapturedLog log = captureLog([&] { result = rewindModelPatientWithDocument(p.get(), &ops, c.document); });
    // Only zero against nonzero is compared, so a row's 1 stands for every nonzero result.
    EXPECT_EQ(result != 0, c.result != 0);
    EXPECT_NE((log.out + log.err).find(c.logged), std::string::npos) << log.out << log.err;
    c.check(r);
}

// BP_SYS is the document's name for the variable with the alias SBP, and "#" marks it as held. The
// long decimal is 98.6f written out as a double, so it reads back to exactly the same float.
const char* const heldAndPlain = R"({"model": {"BP_SYS": "#98.599998474121094", "HR": "61"},
                                     "patient": "", "active_drugs": ""})";

// Every row gets a fresh adult with the same bolus and hold, so rows neither depend on each other
// nor on their order.
INSTANTIATE_TEST_SUITE_P(
    Snapshot, Reader,
    testing::Values(
        ReaderCase{"a held member is held; what is not named stays as it is", heldAndPlain, 1, "",
                   [](const Rewound& r) {
                       EXPECT_EQ(r.now("SBP"), 98.6f);
                       EXPECT_EQ(r.flagNow("SBP"), VESO_FLAG_HELD);
                       EXPECT_EQ(r.now("HR"), 61.0f);
                       EXPECT_EQ(r.flagNow("HR"), VESO_FLAG_MODEL);
                       // Set by the test before the rewind and not named in the document, so both
                       // value and hold must survive.
                       EXPECT_EQ(r.now("FN"), 20.0f);
                       EXPECT_EQ(r.flagNow("FN"), VESO_FLAG_HELD);
                       EXPECT_TRUE(r.unchanged("DBP"));
                       EXPECT_EQ(r.ce("propofol"), 0.0f); // "" holds no drug
                   }},
        ReaderCase{"without active drugs no drug stays in effect", R"({"model": {"HR": "61"}, "patient": {}})", 1, "",
                   [](const Rewound& r) {
                       EXPECT_EQ(r.now("HR"), 61.0f);
                       // Leaving the member out has the same effect as "": the bolus given before
                       // is gone.
                       EXPECT_EQ(r.ce("propofol"), 0.0f);
                   }},
        ReaderCase{"an unknown model name is skipped", R"({"model": {"NOPE": "1", "HR": "61"}, "patient": ""})", 1,
                   "Unable to find index for NOPE", [](const Rewound& r) { EXPECT_EQ(r.now("HR"), 61.0f); }},
        ReaderCase{"a broken drug element is skipped, the next one resumed",
                   R"({"model": {}, "patient": "", "active_drugs": [
                          {"name": "propofol", "X1": "1", "X2": "2", "X3": "3", "infusionRate": "0"},
                          {"name": "fentanyl", "X1": "0.5", "X2": "0.25", "X3": "0.125", "Ce": "0.01",
                           "infusionRate": "0"}]})",
                   1, "Error reading active drugs: ",
                   [](const Rewound& r) {
                       // This element has no Ce. Skipping it does not bring back the bolus from
                       // before the rewind: the drug ends at 0, not at its old level.
                       EXPECT_EQ(r.ce("propofol"), 0.0f);
                       EXPECT_EQ(r.ce("fentanyl"), 0.01f);
                       EXPECT_EQ(SnapshotTest::drugStates(r.p, "fentanyl")->X1, 0.5f);
                   }},
        ReaderCase{"without patient the model is rewound but nothing else", R"({"model": {"HR": "61"},
                   "active_drugs": [{"name": "fentanyl", "X1": "1", "X2": "0", "X3": "0", "Ce": "0.01",
                                     "infusionRate": "0"}]})",
                   0, "ERROR rewinding a bookmark: ",
                   [](const Rewound& r) {
                       // The result is 0, yet the new heart rate stays: a rewind that fails at the
                       // missing member does not undo the model values already applied.
                       EXPECT_EQ(r.now("HR"), 61.0f);
                       // The test never gives fentanyl, so -1 shows that the document's valid drug
                       // element was not reached.
                       EXPECT_EQ(r.ce("fentanyl"), -1.0f);
                       EXPECT_TRUE(r.cmp.records.empty());
                   }},
        ReaderCase{"the patient members are loaded, a name with a dot among them",
                   R"({"model": {}, "patient": {"COND": "#3", "CARDIAC.ARREST": "2", "HR": "70"}})", 1, "",
                   [](const Rewound& r) {
                       ASSERT_NE(r.cmp.record("COND"), nullptr);
                       EXPECT_EQ(r.cmp.record("COND")->value, 3.0f);
                       // "#3" splits into the value 3 and the flag 2, the hold mark.
                       EXPECT_EQ(r.cmp.record("COND")->flag, 2);
                       // A property tree path lookup would split this name at the dot, so finding
                       // the record shows that the member was read by its whole name.
                       ASSERT_NE(r.cmp.record("CARDIAC.ARREST"), nullptr);
                       EXPECT_EQ(r.cmp.record("CARDIAC.ARREST")->value, 2.0f);
                       EXPECT_TRUE(r.unchanged("HR")); // a patient member is no model value
                   }},
        ReaderCase{"values that are not finite keep the current ones, others stay in the catalogue",
                   R"({"model": {"BP_SYS": "nan", "BP_DIA": "1e39", "HR": "5000"}, "patient": ""})", 1,
                   "Snapshot value of BP_SYS in a snapshot is not finite, the current value is kept",
                   [](const Rewound& r) {
                       EXPECT_EQ(r.now("SBP"), r.before("SBP"));
                       // 1e39 is an ordinary number in the text but lies above the largest float,
                       // about 3.4e38, so it counts as not finite just as "nan" does.
                       EXPECT_EQ(r.now("DBP"), r.before("DBP"));
                       EXPECT_EQ(r.now("HR"), 220.0f); // the adult catalogue's maximum
                   }},
        ReaderCase{"text that is not JSON changes nothing", "{not json", 0, "ERROR rewinding a bookmark: ",
                   [](const Rewound& r) {
                       EXPECT_TRUE(r.unchanged("HR"));
                       EXPECT_GT(r.ce("propofol"), 0.0f);
                   }},
        ReaderCase{"a document without model changes nothing", R"({"patient": {"COND": "1"}})", 0,
                   "ERROR rewinding a bookmark: No such node (model)",
                   [](const Rewound& r) {
                       // The document lacks active_drugs too, which elsewhere clears the drugs.
                       // Here the bolus stays, because the missing model ends the rewind first.
                       EXPECT_GT(r.ce("propofol"), 0.0f);
                       EXPECT_TRUE(r.cmp.records.empty());
                   }},
        ReaderCase{"a document nested too deep is not parsed", deep(500), 0, "ERROR rewinding a bookmark: ",
                   [](const Rewound& r) { EXPECT_GT(r.ce("propofol"), 0.0f); }}));

} // namespace
