// Drug references and their overlay rule, parameter lookup through a
// reference, drug layers, the drug index search and concentration reads.
#include "CSLog.h"
#include "VESOThread.h"
#include "drug.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Builds expected references by hand, the layer in the top four bits and the index in the low 28,
// so that the drug functions are checked against a second calculation; layer 2 with index 9 gives
// 0x20000009. The layer tests fill a VESODrugLayer, put it into the slot of its number and look
// drugs up through such references. The index tests search a name-sorted array and insert where
// the search points. The concentration test reads a table with and without a lock. Refused calls
// run between CaptureStderr and GetCapturedStderr, which must alternate because only one capture
// can be open at a time.
uint32_t reference(int layer, int index)
{
    return ((uint32_t)layer << 28) + (uint32_t)index;
}

TEST(DrugReference, CreateAndTranslate)
{
    uint32_t ref = 0;
    EXPECT_EQ(createDrugLayerReference(&ref, VESO_DRUGLAYER_PROFILE, 5), 0);
    EXPECT_EQ(ref, 0x20000005u);

    VESODrugLayerID layer = VESO_DRUGLAYER_SYSTEM;
    int index = -1;
    EXPECT_EQ(translateDrugLayerReference(0x30000007u, &layer, &index), 0);
    EXPECT_EQ(layer, VESO_DRUGLAYER_PATIENT);
    EXPECT_EQ(index, 7);
    // The layer output is optional, and translation accepts a layer number of 5, which
    // initVESODrugLayer refuses.
    EXPECT_EQ(translateDrugLayerReference(0x50000001u, nullptr, &index), 0);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(translateDrugLayerReference(VESO_DRUG_REFERENCE_NONE, &layer, &index), -1);

    CaptureStderr();
    EXPECT_EQ(createDrugLayerReference(nullptr, VESO_DRUGLAYER_PROFILE, 5), -1);
    EXPECT_EQ(createDrugLayerReference(&ref, (VESODrugLayerID)-1, 5), -1);
    EXPECT_EQ(createDrugLayerReference(&ref, VESO_DRUGLAYER_PROFILE, -1), -1);
    // 0x10000000 is the first index that needs a 29th bit: added to layer 2 it would give
    // 0x30000000, which reads back as layer 3, index 0.
    EXPECT_EQ(createDrugLayerReference(&ref, VESO_DRUGLAYER_PROFILE, 0x10000000), -1) << "would spill into the layer";
    EXPECT_NE(GetCapturedStderr().find("Invalid or null argument/variable"), std::string::npos);
    // Still the value from the first call, so a refused call leaves the caller's reference alone.
    EXPECT_EQ(ref, 0x20000005u);
}

// The number alone does not decide: a held layer 4 gives way to layer 1, while among 0 to 3 the
// larger number wins.
TEST(DrugReference, OverlayLetsTheHigherLayerWin)
{
    // Each row has the held reference, the layer and index offered, the return value and the
    // reference afterwards. An offer that loses still returns 0, so callers can't tell from the
    // result whether the reference changed. Equal layers keep what is held: layer 3, index 3 stays
    // when layer 3, index 9 is offered.
    const struct {
        uint32_t held;
        VESODrugLayerID layer;
        int index;
        int result;
        uint32_t after;
    } cases[] = {
        {reference(1, 3), VESO_DRUGLAYER_PROFILE, 9, 0, reference(2, 9)},
        {reference(2, 3), VESO_DRUGLAYER_CUSTOM, 9, 0, reference(2, 3)},
        {reference(4, 3), VESO_DRUGLAYER_CUSTOM, 9, 0, reference(1, 9)},
        {reference(1, 3), VESO_DRUGLAYER_ACTIVE, 9, 0, reference(1, 3)},
        {reference(0, 3), VESO_DRUGLAYER_PATIENT, 9, 0, reference(3, 9)},
        {reference(3, 3), VESO_DRUGLAYER_PATIENT, 9, 0, reference(3, 3)},
        {reference(5, 3), VESO_DRUGLAYER_CUSTOM, 9, 0, reference(5, 3)},
        {VESO_DRUG_REFERENCE_NONE, VESO_DRUGLAYER_CUSTOM, 9, -1, VESO_DRUG_REFERENCE_NONE},
    };
    for (const auto& c : cases) {
        uint32_t ref = c.held;
        EXPECT_EQ(overlayDrugLayerReference(&ref, c.layer, c.index), c.result) << std::hex << c.held;
        EXPECT_EQ(ref, c.after) << std::hex << c.held << " with layer " << c.layer;
    }
    uint32_t ref = reference(1, 3);
    CaptureStderr();
    // Layer 5 is refused as an offer, although a held reference with layer 5 is accepted and kept
    // in the table above.
    EXPECT_EQ(overlayDrugLayerReference(&ref, (VESODrugLayerID)5, 1), -1);
    EXPECT_EQ(overlayDrugLayerReference(nullptr, VESO_DRUGLAYER_CUSTOM, 1), -1);
    EXPECT_EQ(overlayDrugLayerReference(&ref, VESO_DRUGLAYER_CUSTOM, -1), -1);
    EXPECT_NE(GetCapturedStderr().find("Invalid or null argument/variable"), std::string::npos);
}

// Zeroes the whole record before copying the name, so the other fields have known values. The name
// must fit its field, as strcpy checks no length.
drugparameters drug(const char* name)
{
    drugparameters d;
    std::memset(&d, 0, sizeof(d));
    std::strcpy(d.name, name);
    return d;
}

TEST(DrugLayer, InitDestroyAndParameterLookup)
{
    VESODrugLayer layer;
    ASSERT_EQ(initVESODrugLayer(&layer, VESO_DRUGLAYER_PROFILE), 0);
    EXPECT_EQ(getVArrayCapacity(&layer.drugs), 16);
    EXPECT_EQ(layer.drugs.growStep, 8);
    EXPECT_EQ(layer.count, 0);
    EXPECT_EQ(layer.id.id, -1);
    EXPECT_EQ(layer.id.owner, -1);
    EXPECT_EQ(layer.id.number, -1);
    EXPECT_EQ(layer.id.kind, -1);
    EXPECT_TRUE(layer.id.schema.empty());
    // Position -1 appends, so the order of this list fixes the indexes: Fentanyl becomes index 1.
    for (const char* name : {"Adenosine", "Fentanyl", "Propofol"}) {
        drugparameters d = drug(name);
        ASSERT_EQ(addToVArray(&layer.drugs, -1, &d), 0);
    }
    // The appends go straight to the array and not through the layer, so the test sets the layer's
    // count itself.
    layer.count = 3;

    // The slot number has to match the layer part of the reference, here 2; the empty slots serve
    // the lookup of an absent layer.
    VESODrugLayer* layers[VESO_DRUG_LAYERS] = {nullptr, nullptr, &layer, nullptr, nullptr};
    drugparameters* d = getDrugParameter(layers, reference(2, 1));
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->name, "Fentanyl");
    EXPECT_EQ(getDrugParameter(layers, reference(2, 3)), nullptr) << "index equal to the count";
    EXPECT_EQ(getDrugParameter(layers, reference(1, 0)), nullptr) << "no such layer";
    EXPECT_EQ(getDrugParameter(layers, reference(5, 0)), nullptr);
    EXPECT_EQ(getDrugParameter(layers, VESO_DRUG_REFERENCE_NONE), nullptr);
    EXPECT_EQ(getDrugParameter(nullptr, reference(2, 0)), nullptr);

    // Gives the field a value other than -1, so that the check after the destroy shows a real
    // reset.
    layer.id.number = 4;
    EXPECT_EQ(destroyVESODrugLayer(&layer), 0);
    EXPECT_EQ(layer.count, 0);
    EXPECT_EQ(layer.id.number, -1);
    // The destroyed layer is still in its slot; with its count at 0 even index 0 must give null
    // instead of a pointer into released storage.
    EXPECT_EQ(getDrugParameter(layers, reference(2, 0)), nullptr);

    VESODrugLayer system;
    ASSERT_EQ(initVESODrugLayer(&system, VESO_DRUGLAYER_SYSTEM), 0);
    EXPECT_EQ(getVArrayCapacity(&system.drugs), 128);
    EXPECT_EQ(system.drugs.growStep, 32);
    destroyVESODrugLayer(&system);

    CaptureStderr();
    EXPECT_EQ(initVESODrugLayer(&layer, (VESODrugLayerID)5), -1);
    EXPECT_EQ(GetCapturedStderr(), "") << "an unknown id fails silently";
    CaptureStderr();
    EXPECT_EQ(initVESODrugLayer(nullptr, VESO_DRUGLAYER_SYSTEM), -1);
    EXPECT_EQ(destroyVESODrugLayer(nullptr), -1);
    EXPECT_NE(GetCapturedStderr().find("Invalid or null argument/variable"), std::string::npos);
}

// Holds a fresh index of three names for each test, in the sorted order that the search relies on.
class DrugIndex : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(initVESOArray(&index, 128, 8, sizeof(drugindexentry)), 0);
        for (const char* name : {"Adenosine", "Fentanyl", "Propofol"})
            add(name, getVArraySize(&index));
    }
    void TearDown() override { deleteVESOArray(&index); }

    // Inserts exactly where it is told and does not sort, so the caller must pass the right
    // position. A failed ASSERT here leaves only this helper, not the test that called it.
    void add(const char* name, int position)
    {
        drugindexentry e;
        std::memset(&e, 0, sizeof(e));
        std::strcpy(e.name, name);
        e.reference = VESO_DRUG_REFERENCE_NONE;
        ASSERT_EQ(addToVArray(&index, position, &e), 0);
    }

    const char* nameAt(int i) { return ((drugindexentry*)getFromVArray(&index, i))->name; }

    varray index;
};

// A failed search is still useful: it returns -1 but writes the place where the name belongs.
// Morphine falls between Fentanyl at 1 and Propofol at 2, so it gets 2; lower-case fentanyl sorts
// after every capital and gets 3.
TEST_F(DrugIndex, FindGivesThePositionOrTheInsertionPoint)
{
    const struct {
        const char* name;
        int result;
        int position;
    } cases[] = {
        {"Adenosine", 0, 0}, {"Fentanyl", 0, 1}, {"Propofol", 0, 2}, {"Aaa", -1, 0},
        {"Morphine", -1, 2}, {"Zz", -1, 3},      {"fentanyl", -1, 3}, // names are case-sensitive
    };
    for (const auto& c : cases) {
        // No search can yield -9, so a position left unwritten would show up.
        int position = -9;
        EXPECT_EQ(findDrugIndex(&index, c.name, &position), c.result) << c.name;
        EXPECT_EQ(position, c.position) << c.name;
    }
    EXPECT_STREQ(locateDrugIndex(&index, "Propofol")->name, "Propofol");
    EXPECT_EQ(locateDrugIndex(&index, "Morphine"), nullptr);

    // Inserting where the search says keeps the index sorted.
    int position = -1;
    ASSERT_EQ(findDrugIndex(&index, "Morphine", &position), -1);
    add("Morphine", position);
    // Strictly less than, so two entries of the same name would fail as well as a wrong order.
    for (int i = 1; i < getVArraySize(&index); i++) {
        drugindexentry* a = (drugindexentry*)getFromVArray(&index, i - 1);
        drugindexentry* b = (drugindexentry*)getFromVArray(&index, i);
        EXPECT_LT(sortDrugIndexName(a, b), 0) << nameAt(i);
    }
    EXPECT_EQ(findDrugIndex(&index, "Morphine", &position), 0);
    EXPECT_EQ(position, 2);

    resetVArray(&index);
    // An empty index is no error case: the name is missing and its insertion point is 0, replacing
    // the 2 left from the search before.
    EXPECT_EQ(findDrugIndex(&index, "Fentanyl", &position), -1);
    EXPECT_EQ(position, 0);

    CaptureStderr();
    EXPECT_EQ(findDrugIndex(nullptr, "Fentanyl", &position), -1);
    EXPECT_EQ(findDrugIndex(&index, nullptr, &position), -1);
    EXPECT_EQ(findDrugIndex(&index, "Fentanyl", nullptr), -1);
    EXPECT_EQ(locateDrugIndex(&index, nullptr), nullptr);
    EXPECT_NE(GetCapturedStderr().find("Invalid or null argument/variable"), std::string::npos);
}

TEST(DrugConcentrations, ReadTheNormalisedEffectUnderTheReadLock)
{
    varray table;
    ASSERT_EQ(initVESOArray(&table, 16, 16, sizeof(DrugConcentration)), 0);
    DrugConcentration c;
    std::memset(&c, 0, sizeof(c));
    std::strcpy(c.name, "Propofol");
    // The two concentrations differ so that reading the wrong one would return 1 and not 0.25.
    c.concentration[VESO_CONCENTRATION_EFFECTSITE] = 1;
    c.concentration[VESO_CONCENTRATION_EFFECT] = 0.25f;
    ASSERT_EQ(addToVArray(&table, -1, &c), 0);
    // Changing c after the append must not alter the first record, which is expected to keep 0.25.
    c.concentration[VESO_CONCENTRATION_EFFECT] = 0.75f; // a second record of the same name
    ASSERT_EQ(addToVArray(&table, -1, &c), 0);

    pthread_rwlock_t lock;
    initDataLock(&lock);
    ModelDrugDataBlock block = {&table, &lock};
    float out = -1;
    EXPECT_EQ(getDrugConcentration(&block, "Propofol", &out), 0);
    EXPECT_EQ(out, 0.25f) << "the first record with the name";
    // A missing name also overwrites the output with 0, so the 0.25 of the previous read can't be
    // mistaken for a result.
    EXPECT_EQ(getDrugConcentration(&block, "Morphine", &out), -1);
    EXPECT_EQ(out, 0.0f);
    EXPECT_EQ(getDrugConcentration(&block, "Morphine", nullptr), -1);
    // The lock was released each time: a writer can take it.
    EXPECT_EQ(pthread_rwlock_trywrlock(&lock), 0);
    pthread_rwlock_unlock(&lock);

    // A block without a lock is valid and is read without locking; a block without a table is
    // refused further down.
    ModelDrugDataBlock unlocked = {&table, nullptr};
    EXPECT_EQ(getDrugConcentration(&unlocked, "Propofol", &out), 0);
    // Takes the bare table, so it does no locking, and returns the record in place.
    EXPECT_EQ(locateDrugConcentration(&table, "Propofol"), getFromVArray(&table, 0));
    EXPECT_EQ(locateDrugConcentration(&table, "propofol"), nullptr);

    CaptureStderr();
    ModelDrugDataBlock noTable = {nullptr, nullptr};
    EXPECT_EQ(getDrugConcentration(&noTable, "Propofol", &out), -1);
    EXPECT_EQ(getDrugConcentration(nullptr, "Propofol", &out), -1);
    EXPECT_EQ(getDrugConcentration(&block, nullptr, &out), -1);
    EXPECT_NE(GetCapturedStderr().find("Invalid or null argument/variable"), std::string::npos);

    // The lock has to be free at this point, which is why the trial write lock was released above.
    destroyDataLock(&lock);
    deleteVESOArray(&table);
}

} // namespace
