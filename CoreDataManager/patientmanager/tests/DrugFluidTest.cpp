// Drugs and fluids on the seeded patient through the core service's drug
// actions and the data controllers' fluid slot: each administration mode
// reaches the pharmacokinetic layer as the engine's mode, a given drug gets
// its record and its event, refused requests change nothing and send
// nothing, and fluid lists are resolved by name, applied and counted, with
// negative and non-finite volumes refused.
#include "SeededPatient.h"

#include "PKModel.h"
#include "VESOAppEventMessages.h"
#include "VESOCoreDataManagerDrug.h"
#include "VESOPatientDataController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using cdm_test::SentEvent;

struct DrugFluid : cdm_test::SeededPatient {
    // The propofol states of the model's PK layer, null until it was first
    // given; read while the patient is paused.
    const com_zir::model::pkstates* propofol()
    {
        auto* pk = dynamic_cast<com_zir::model::PKModel*>(com_zir::model::pkShellOf(model())->basemodel);
        auto it = pk->models.find("propofol");
        return it != pk->models.end() ? com_zir::model::getPKModelStates(it->second) : nullptr;
    }
    int give(int32_t kind, int32_t mode, float amount, const char* name)
    {
        app_drug_admin_para request = {kind, mode, amount, 0, name};
        return csDrugPatient(core, &source, id, &request);
    }
    int reset(int32_t kind, const char* name)
    {
        app_drug_admin_para request = {kind, 0, 0.0f, 0, name};
        return csResetDrugPatient(core, &source, id, &request);
    }
};

struct FluidList {
    varray a;
    FluidList(std::initializer_list<patdata_fluid_row> rows)
    {
        EXPECT_EQ(initVESOArray(&a, 4, 4, sizeof(patdata_fluid_row)), 0);
        for (const patdata_fluid_row& r : rows)
            a.add(&a, -1, &r);
    }
    ~FluidList() { deleteVESOArray(&a); }
    const patdata_fluid_row& at(int i) { return *(const patdata_fluid_row*)a.get(&a, i); }
};

patdata_fluid_row fluid(const char* name, float volume, int32_t durationMs = 1000)
{
    patdata_fluid_row r = {-1, volume, durationMs, {}};
    std::strncpy(r.name, name, sizeof(r.name));
    return r;
}

TEST_F(DrugFluid, EachModeReachesTheEngineAsItsEngineMode)
{
    ASSERT_EQ(csPausePatient(core, &source, id), 0);
    takeEvents();
    ASSERT_EQ(getCoreManagerPatientDataInfo(record(), "propofol"), nullptr);
    struct Case {
        int32_t mode;
        bool bolus;
        int result; // 1 the drug's record was made, 0 it was there
    };
    float perWeight[4] = {};
    const Case cases[] = {{0, true, 1}, {3, true, 0}, {1, false, 0}, {2, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const float before = propofol() != nullptr ? propofol()->X1 : 0.0f;
        ASSERT_EQ(give(VESO_APP_DRUG_BY_NAME, c.mode, 5.0f, "propofol"), c.result);
        perWeight[c.mode] = c.bolus ? propofol()->X1 - before : propofol()->infusionRate;
        std::vector<SentEvent> sent = takeEvents();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].code(), VESO_APP_EVT_DRUG_PATIENT);
        EXPECT_EQ(sent[0].word(0), id);
        EXPECT_EQ(sent[0].word(1), VESO_APP_DRUG_BY_NAME);
        EXPECT_EQ(sent[0].word(2), c.mode);
        float amount = 0.0f;
        const int32_t bits = sent[0].word(3);
        std::memcpy(&amount, &bits, sizeof(amount));
        EXPECT_EQ(amount, 5.0f);
        EXPECT_EQ(sent[0].text(4), "propofol");
    }
    EXPECT_NE(getCoreManagerPatientDataInfo(record(), "propofol"), nullptr);
    // Per kilogram reaches the layer as given; bolus and infusion as given
    // for the whole patient, so divided by its weight.
    EXPECT_FLOAT_EQ(perWeight[3], 5.0f);
    EXPECT_FLOAT_EQ(perWeight[2], 5.0f);
    EXPECT_LT(perWeight[0], 1.0f);
    EXPECT_FLOAT_EQ(perWeight[1], perWeight[0]);

    // Resetting it empties its compartments and is reported with the name.
    ASSERT_GT(propofol()->X1, 0.0f);
    ASSERT_EQ(reset(VESO_APP_RESETDRUG_NAMED, "propofol"), 0);
    EXPECT_EQ(propofol()->X1, 0.0f);
    std::vector<SentEvent> sent = takeEvents();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code(), VESO_APP_EVT_RESETDRUG_PATIENT);
    EXPECT_EQ(sent[0].word(0), id);
    EXPECT_EQ(sent[0].text(1), "propofol");
    ASSERT_EQ(give(VESO_APP_DRUG_BY_NAME, 0, 5.0f, "propofol"), 0);
    ASSERT_EQ(reset(VESO_APP_RESETDRUG_NONE, "all"), 0);
    EXPECT_EQ(propofol()->X1, 0.0f);
}

TEST_F(DrugFluid, RefusedDrugRequestsChangeNothing)
{
    ASSERT_EQ(csPausePatient(core, &source, id), 0);
    ASSERT_EQ(give(VESO_APP_DRUG_BY_NAME, 1, 3.0f, "propofol"), 1);
    takeEvents();
    const com_zir::model::pkstates was = *propofol();
    struct Case {
        const char* what;
        int32_t kind;
        int32_t mode;
        float amount;
        const char* name;
    };
    const Case cases[] = {
        {"a drug not in the set", VESO_APP_DRUG_BY_NAME, 0, 5.0f, "unobtainium"},
        {"a drug by number", VESO_APP_DRUG_BY_ID, 0, 5.0f, "propofol"},
        {"a mode without engine mode", VESO_APP_DRUG_BY_NAME, 4, 5.0f, "propofol"},
        {"no name", VESO_APP_DRUG_BY_NAME, 0, 5.0f, nullptr},
        {"a negative dose", VESO_APP_DRUG_BY_NAME, 1, -5.0f, "propofol"},
        {"a dose that is no number", VESO_APP_DRUG_BY_NAME, 1, std::nanf(""), "propofol"},
        {"an infinite dose", VESO_APP_DRUG_BY_NAME, 0, std::numeric_limits<float>::infinity(), "propofol"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logged([&] { EXPECT_EQ(give(c.kind, c.mode, c.amount, c.name), -1); });
        EXPECT_TRUE(takeEvents().empty());
        EXPECT_EQ(propofol()->X1, was.X1);
        EXPECT_EQ(propofol()->infusionRate, was.infusionRate);
    }
    EXPECT_EQ(getCoreManagerPatientDataInfo(record(), "unobtainium"), nullptr);
    logged([&] { EXPECT_EQ(reset(5, "propofol"), -1); });
    logged([&] { EXPECT_EQ(reset(VESO_APP_DRUG_BY_ID, "propofol"), -1); });
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_EQ(propofol()->infusionRate, was.infusionRate);
    // The parameters of a drug of the set only.
    drugparameters parameters{};
    std::strncpy(parameters.name, "propofol", sizeof(parameters.name) - 1);
    EXPECT_EQ(x_getPatientDrugParameter(manager, id, &parameters), 0);
    EXPECT_GT(parameters.pk.v1, 0.0f);
    std::strncpy(parameters.name, "unobtainium", sizeof(parameters.name) - 1);
    logged([&] { EXPECT_EQ(x_getPatientDrugParameter(manager, id, &parameters), -1); });
    // Another core service's patient is not this manager's.
    app_drug_admin_para request = {VESO_APP_DRUG_BY_NAME, 0, 5.0f, 0, "propofol"};
    EXPECT_EQ(x_drugPatient(manager, &source, 0x00020000, &request), -1);
}

TEST_F(DrugFluid, FluidsAreResolvedByNameAppliedAndCounted)
{
    ASSERT_NE(getCoreDataManagerModelSubscriptionByName(manager, "user_cryi"), nullptr);
    const float given = modelValue("ACCU_FLUID_ADMIN").first;
    {
        // Through the data controllers' slot, as an update hands it on.
        FluidList list{fluid("user_cryi", 500.0f), fluid("NO_SUCH_FLUID", 100.0f), fluid("user_coli", 250.0f)};
        EXPECT_EQ(getVESOCoreManagerPatientOperations()->x_fluidPatient(core, &source, id, 0, &list.a), 2);
        EXPECT_EQ(list.at(0).minus_one & 0xFFFF, indexOf("CRYSTALLOIDS"));
        EXPECT_EQ(list.at(1).minus_one, -1);
        EXPECT_EQ(list.at(2).minus_one & 0xFFFF, indexOf("COLLOIDS"));
    }
    ASSERT_TRUE(runFor(2.0f));
    EXPECT_GT(modelValue("ACCU_FLUID_ADMIN").first, given + 100.0f);

    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        int mode;
        std::vector<float> volumes; // of crystalloids
        int result;
    };
    const Case cases[] = {
        {"an onset", 1, {10.0f}, 1},
        {"a negative volume", 0, {-10.0f}, -1},
        {"a volume that is no number", 0, {nan}, -1},
        {"an infinite volume", 1, {inf}, -1},
        {"a bad volume last", 0, {10.0f, nan}, -1},
        {"a bad volume first", 0, {nan, 10.0f}, 1},
        {"mode 2", 2, {10.0f}, -1},
        {"an empty list", 0, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FluidList list{};
        for (float v : c.volumes) {
            const patdata_fluid_row row = fluid("user_cryi", v);
            list.a.add(&list.a, -1, &row);
        }
        logged([&] { EXPECT_EQ(x_fluidPatient(manager, &source, id, c.mode, &list.a), c.result); });
    }
    FluidList one{fluid("user_cryi", 10.0f)};
    EXPECT_EQ(x_fluidPatient(manager, &source, 0x00020000, 0, &one.a), -1);
    EXPECT_TRUE(takeEvents().empty());
}

} // namespace
