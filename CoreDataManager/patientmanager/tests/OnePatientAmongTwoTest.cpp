// One patient among two: a manager with room for two patients, both opened
// from one copy of the seeded scenario, each marked with values of its own,
// gets every patient command for one of them, first for the first while the
// second is there, then for the second while the first is there. Each case
// checks that the patient named changed (its state, its model's scheduler,
// its speed, its values and their holds, its drugs, what was stored of it,
// what is served of it, what the log engine is asked for it) and that the
// other did not. The commands go in through the core service's actions, the
// data commands through a caller whose controllers the core service finds
// by patient, as the server's do. Every action of VESOCoreServiceActions.h
// that takes a patient id has its row, but those that touch no patient:
// export (it writes nothing), reset and the bookmark list (both refused for
// every patient), and x_subscribeEvents, which subscribes to all events or
// to all patients' events whatever id it is given.
#include "ControllerOnPatient.h"
#include "DataBlockAccess.h"
#include "DataIdentifier.h"
#include "DatabaseTest.h"
#include "ManagerFixture.h"
#include "PKModel.h"
#include "RealPatient.h"
#include "VESOCoreDataManagerActions.h"
#include "VESOCoreDataManagerOperations.h"
#include "VESOCoreManagerPatientData.h"
#include "VESOCoreService.h"
#include "VESOCoreServiceActions.h"
#include "VESOCoreServiceGateway.h"
#include "VESOIds.h"
#include "VESOPatientDataController.h"
#include "VESOThread.h"

#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using cdm_test::ControllerOnPatient;
using cdm_test::kCoreServiceId;

constexpr int kSeeded = 1; // the demo scenario of db/seed
// The plug-in row through which the data actions find the caller's
// controllers.
constexpr int kDataService = 6;

// Each marked apart in the two patients: a model input no model writes
// (limits 0.5 to 5); a patient variable the patient keeps, held in its
// record and in the model value it stands for; and a model value held in
// the model alone, which a subscription to its patient variable reads.
constexpr const char* kInput = "SACOMPLIANCE_FACTOR";
constexpr const char* kKept = "BP_SYS";
constexpr const char* kKeptInModel = "SBP";
constexpr const char* kServed = "BP_DIA";
constexpr const char* kServedInModel = "DBP";
constexpr float kInputMarker[2] = {1.5f, 3.0f};
constexpr float kKeptMarker[2] = {90.0f, 100.0f};
constexpr float kServedMarker[2] = {60.0f, 70.0f};
// What the commands that write kInput write.
constexpr float kWritten = 2.5f;

using Rows = std::vector<std::pair<int, float>>;

bool eventually(const std::function<bool()>& condition, int seconds = 20)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        vesoUSleep(2000);
    }
    return true;
}

template <typename Row>
struct RowArray {
    varray a{};
    explicit RowArray(std::vector<Row> rows)
    {
        EXPECT_EQ(initVESOArray(&a, 4, 4, sizeof(Row)), 0);
        for (const Row& r : rows)
            a.add(&a, -1, &r);
    }
    ~RowArray() { deleteVESOArray(&a); }
    Row at(int i) { return *static_cast<Row*>(a.get(&a, i)); }
};

template <typename Row>
Row named(Row r, const char* name)
{
    std::strncpy(r.name, name, sizeof(r.name) - 1);
    return r;
}

// The core service with the real manager and directory, room for two
// patients, both opened from the scenario; with data, a controller for
// each patient that the data actions find by the patient's id.
struct TwoPatients {
    static inline TwoPatients* serving = nullptr;

    veso_core_service* core = createVESOCoreService();
    veso_coredatamanager* manager = nullptr;
    cs_action_src source{}; // an application of this server
    cs_action_src caller{}; // the caller of the data actions
    int ids[2] = {VESO_NO_PATIENT, VESO_NO_PATIENT};
    std::unique_ptr<ControllerOnPatient> controllers[2];
    int published[2] = {-1, -1};
    int tick = 0;

    static void* controllerOf(veso_service_provider*, int slot, int patientId)
    {
        for (auto& c : serving->controllers)
            if (slot == 0 && c != nullptr && c->get()->patient_id == patientId)
                return c->get();
        return nullptr;
    }

    void open(int scenario)
    {
        real_patient::setUpModelEngine();
        cdm_test::initCoreServiceWithManager(core, true, 2);
        manager = getCoreServiceDataManager(core);
        // The key of the directory's local lists, which a save looks in.
        ASSERT_EQ(setCDGSXBarID(getCoreServiceDataGeneralService(core), kCoreServiceId), 0);
        veso_cs_xbar_service_plugin row{};
        row.serviceId = kDataService;
        row.xbarServiceId = -1;
        row.start = [](veso_core_general_service*, veso_service_provider* p, dataxbar*) { return p; };
        row.stop = [](veso_service_provider*, void*) { return 0; };
        row.getPDC = controllerOf;
        ASSERT_EQ(addCDGSXBarServicePlugin(&core->generalService, &row), kDataService);
        setAppActionSource(&source, 0x03000001, nullptr);
        setAppActionSource(&caller, makeVESOServiceHandle(kDataService, 0), nullptr);
        serving = this;
        for (int i = 0; i < 2; i++) {
            ids[i] = x_openPatient(core, &source, kCoreServiceId | scenario);
            ASSERT_EQ(ids[i], kCoreServiceId | i);
            ASSERT_EQ(state(i), VESO_PATIENT_STATE_READY);
        }
    }

    ~TwoPatients()
    {
        for (auto& c : controllers)
            c.reset();
        // A started patient is stopped; one that never started is deleted
        // from the manager, whose own destroy leaves its model patient alone.
        for (int id : ids) {
            veso_coremanager_patient* p = getCoreDataManagerCMPatient(manager, id);
            if (p != nullptr && getCoreManagerPatientState(p) != VESO_PATIENT_STATE_READY) {
                EXPECT_EQ(x_stopPatient(manager, &source, id), 0);
            } else if (p != nullptr) {
                EXPECT_EQ(delCoreDataManagerPatient(manager, id), 0);
            }
        }
        EXPECT_EQ(destroyVESOCoreService(core), 0);
        std::free(core);
        serving = nullptr;
    }

    veso_coremanager_patient* record(int i) { return getCoreDataManagerCMPatient(manager, ids[i]); }
    patient* model(int i) { return getCoreDataManagerMEPatient(manager, ids[i]); }
    int state(int i)
    {
        veso_coremanager_patient* p = record(i);
        return p == nullptr ? VESO_PATIENT_STATE_MISSING : getCoreManagerPatientState(p);
    }
    bool started(int i) { return model(i)->modelthread != pthread_t(); }
    // The model's scheduler: 0 running, 1 paused.
    int scheduler(int i)
    {
        vesoscheduler* s = model(i)->scheduler;
        pthread_mutex_lock(&s->mutex);
        const int st = s->state;
        pthread_mutex_unlock(&s->mutex);
        return st;
    }

    static int indexOf(const char* name)
    {
        const _VESOVariableBasicUnit_t* unit = com_zir::model::getMEVariableBasicUnitByAlias(VESO_PATIENT_ADULT, name);
        return unit != nullptr ? unit->index : com_zir::model::meVariableNameToIndex(name);
    }
    float live(int i, const char* name) { return com_zir::model::loadBlockValue(&model(i)->live, indexOf(name)); }
    void setModel(int i, const char* name, float value)
    {
        uint32_t reference = com_zir::model::variableIndexToReference(indexOf(name));
        int32_t flag = VESO_FLAG_HELD;
        patient_model_x_arg arg{1, &reference, nullptr, &value, &flag};
        ASSERT_EQ(setPatientModelDataByReferences(model(i), &arg), 0);
    }
    float kept(int i) { return cdm_test::stored(record(i), kKept).value; }
    // Lets patient i's models compute on: false if they did not within
    // twenty seconds.
    bool computeFor(int i, float seconds)
    {
        const float until = live(i, "PATIENTTIME") / 1000.0f + seconds;
        return eventually([&] { return live(i, "PATIENTTIME") / 1000.0f >= until; });
    }

    // Each patient's own values, taken in by the running models.
    void mark()
    {
        for (int i = 0; i < 2; i++) {
            ASSERT_NO_FATAL_FAILURE(setModel(i, kInput, kInputMarker[i]));
            ASSERT_NO_FATAL_FAILURE(setModel(i, kKeptInModel, kKeptMarker[i]));
            ASSERT_NO_FATAL_FAILURE(setModel(i, kServedInModel, kServedMarker[i]));
            coremanager_patientdata_entry* e = getCoreManagerPatientDataInfo(record(i), kKept);
            ASSERT_NE(e, nullptr);
            float v = kKeptMarker[i];
            ASSERT_EQ(overrideCoreManagerPatientDataByCMPIDs(record(i), 1, &e->id, &v, -1), 0);
        }
        for (int i = 0; i < 2; i++) {
            if (state(i) == VESO_PATIENT_STATE_RUNNING) {
                ASSERT_TRUE(computeFor(i, 0.1f));
            }
        }
    }

    // A controller for each patient, which publishes kInput: its first
    // values are the marks.
    void serveData()
    {
        for (int i = 0; i < 2; i++) {
            controllers[i] = std::make_unique<ControllerOnPatient>(record(i), core);
            RowArray<patpub_request_row> rows({named(patpub_request_row{0, {}}, kInput)});
            RowArray<patpub_reply_row> replies({});
            ASSERT_EQ(csPublishPatient(core, &caller, ids[i], &rows.a, &replies.a), 1);
            published[i] = replies.at(0).id;
        }
    }
    // Publishes `name` on patient i's controller: its publication id, and
    // the value the reply gave.
    int publish(int i, const char* name, float* value = nullptr)
    {
        RowArray<patpub_request_row> rows({named(patpub_request_row{0, {}}, name)});
        RowArray<patpub_reply_row> replies({});
        EXPECT_EQ(csPublishPatient(core, &caller, ids[i], &rows.a, &replies.a), 1);
        if (value != nullptr)
            *value = replies.at(0).value;
        return replies.at(0).id;
    }
    int subscribe(int i, const char* name)
    {
        RowArray<patsub_request_row> rows({named(patsub_request_row{0, 0, {}}, name)});
        RowArray<patsub_reply_row> replies({});
        EXPECT_EQ(csSubscribePatient(core, &caller, ids[i], &rows.a, &replies.a), 1);
        return replies.at(0).id;
    }
    // The hold of kInput in patient i's record.
    int32_t inputFlag(int i) { return cdm_test::stored(record(i), kInput).flag; }
    // The publication step of both controllers, as their runners take it.
    void publicationStep()
    {
        tick++;
        for (auto& c : controllers)
            EXPECT_EQ(processDataControllerPublication(c->get(), tick), 0);
    }
    // One subscription pass of controller i due for every group: the rows
    // it sent, values and overrides alike.
    Rows served(int i)
    {
        app_patdataservice_datacontroller* c = controllers[i]->get();
        EXPECT_EQ(processDataControllerSubscription(c, tick += 10), 0);
        Rows out;
        for (varray* list : {&c->updates, &c->overrides})
            for (int n = 0; n < list->getSize(list); n++) {
                auto* row = static_cast<patdata_update_row*>(list->get(list, n));
                out.emplace_back(row->id, row->value);
            }
        return out;
    }
};

struct Command;

struct OnePatientAmongTwo : DatabaseTest {
    static soci::session session() { return soci::session(*soci::factory_postgresql(), com_zir::psql::getConnectOptions()); }

    // A scenario row of the test's own, a copy of the seeded one, so that
    // a save changes nothing another test opens.
    static int copyOfSeeded()
    {
        soci::session sql = session();
        int id = 0;
        sql << "insert into sce (patient_name, schema_mode, model_data) "
               "select patient_name, schema_mode, model_data from sce where id = :s returning id",
            soci::use(kSeeded), soci::into(id);
        return id;
    }
    // The document stored in a scenario row, or in a snapshot row.
    static boost::property_tree::ptree document(bool scenario, int id)
    {
        soci::session sql = session();
        std::string text;
        soci::indicator ind = soci::i_null;
        if (scenario)
            sql << "select model_data from sce where id = :id", soci::use(id), soci::into(text, ind);
        else
            sql << "select model_data from simulation_snapshot where id = :id", soci::use(id), soci::into(text, ind);
        boost::property_tree::ptree tree;
        std::istringstream in(ind == soci::i_ok ? text : std::string("{}"));
        boost::property_tree::read_json(in, tree);
        return tree;
    }
    // A stored document holds patient t's marks, held as they were.
    static void expectStoredMarks(const boost::property_tree::ptree& doc, int t)
    {
        const std::string input = doc.get<std::string>(std::string("model.") + kInput, "none");
        EXPECT_EQ(input.substr(0, 1), "#") << input;
        EXPECT_EQ(std::strtof(input.c_str() + (input.empty() ? 0 : 1), nullptr), kInputMarker[t]) << input;
        const std::string kept = doc.get<std::string>(std::string("patient.") + kKept, "none");
        EXPECT_EQ(std::strtof(kept.c_str() + (kept.substr(0, 1) == "#" ? 1 : 0), nullptr), kKeptMarker[t]) << kept;
    }

    int snapshotRow() { return insertSnapshot(std::nullopt); }
    void quietly(const std::function<void()>& f) { logged(f); }
    void runBothOrders(const std::vector<Command>& commands);
};

enum Before { kReady, kRunning, kPaused };

struct Command {
    const char* what;
    Before before;
    bool data; // the patients get the caller's controllers
    // The command for patient t; its own checks of the result.
    std::function<void(OnePatientAmongTwo&, TwoPatients&, int t)> act;
    // The named patient t changed and the other o did not.
    std::function<void(OnePatientAmongTwo&, TwoPatients&, int t, int o)> check;
};

// Every command, for the first patient and then for the second, each
// time on two patients opened afresh.
void OnePatientAmongTwo::runBothOrders(const std::vector<Command>& commands)
{
    for (const Command& k : commands)
        for (int t : {0, 1}) {
            SCOPED_TRACE(std::string(k.what) + " to patient " + std::to_string(t));
            TwoPatients two;
            ASSERT_NO_FATAL_FAILURE(two.open(copyOfSeeded()));
            for (int i = 0; i < 2 && k.before != kReady; i++) {
                ASSERT_EQ(csStartPatient(two.core, &two.source, two.ids[i]), 0);
            }
            ASSERT_NO_FATAL_FAILURE(two.mark());
            if (k.data) {
                ASSERT_NO_FATAL_FAILURE(two.serveData());
            }
            for (int i = 0; i < 2 && k.before == kPaused; i++) {
                ASSERT_EQ(csPausePatient(two.core, &two.source, two.ids[i]), 0);
            }
            ASSERT_NO_FATAL_FAILURE(k.act(*this, two, t));
            k.check(*this, two, t, 1 - t);
        }
}

void expectValueWritten(TwoPatients& two, int t, int o)
{
    EXPECT_TRUE(eventually([&] { return two.live(t, kInput) == kWritten; })) << two.live(t, kInput);
    EXPECT_EQ(two.live(o, kInput), kInputMarker[o]);
}

TEST_F(OnePatientAmongTwo, LifecycleCommandsChangeThePatientTheyName)
{
    runBothOrders({
        {"start", kReady, false,
         [](OnePatientAmongTwo&, TwoPatients& two, int t) { ASSERT_EQ(csStartPatient(two.core, &two.source, two.ids[t]), 0); },
         [](OnePatientAmongTwo&, TwoPatients& two, int t, int o) {
             EXPECT_EQ(two.state(t), VESO_PATIENT_STATE_RUNNING);
             EXPECT_TRUE(two.started(t));
             EXPECT_EQ(two.state(o), VESO_PATIENT_STATE_READY);
             EXPECT_FALSE(two.started(o));
         }},
        {"pause", kRunning, false,
         [](OnePatientAmongTwo&, TwoPatients& two, int t) { ASSERT_EQ(csPausePatient(two.core, &two.source, two.ids[t]), 0); },
         [](OnePatientAmongTwo&, TwoPatients& two, int t, int o) {
             EXPECT_EQ(two.state(t), VESO_PATIENT_STATE_PAUSED);
             EXPECT_EQ(two.scheduler(t), 1);
             EXPECT_EQ(two.state(o), VESO_PATIENT_STATE_RUNNING);
             EXPECT_EQ(two.scheduler(o), 0);
         }},
        {"resume", kPaused, false,
         [](OnePatientAmongTwo&, TwoPatients& two, int t) { ASSERT_EQ(csResumePatient(two.core, &two.source, two.ids[t]), 0); },
         [](OnePatientAmongTwo&, TwoPatients& two, int t, int o) {
             EXPECT_EQ(two.state(t), VESO_PATIENT_STATE_RUNNING);
             EXPECT_EQ(two.scheduler(t), 0);
             EXPECT_EQ(two.state(o), VESO_PATIENT_STATE_PAUSED);
             EXPECT_EQ(two.scheduler(o), 1);
         }},
        {"speed", kRunning, false,
         [](OnePatientAmongTwo&, TwoPatients& two, int t) {
             ASSERT_EQ(csSpeedPatient(two.core, &two.source, two.ids[t], 2.0f), 0);
         },
         [](OnePatientAmongTwo&, TwoPatients& two, int t, int o) {
             EXPECT_EQ(getCoreManagerPatientSpeed(two.record(t)), 2.0f);
             EXPECT_EQ(getCoreManagerPatientSpeed(two.record(o)), 1.0f);
             EXPECT_EQ(two.state(t), VESO_PATIENT_STATE_RUNNING);
         }},
        {"stop", kRunning, false,
         [](OnePatientAmongTwo&, TwoPatients& two, int t) { ASSERT_EQ(csStopPatient(two.core, &two.source, two.ids[t]), 0); },
         [](OnePatientAmongTwo&, TwoPatients& two, int t, int o) {
             EXPECT_EQ(two.record(t), nullptr);
             EXPECT_EQ(two.model(t), nullptr);
             EXPECT_EQ(two.state(o), VESO_PATIENT_STATE_RUNNING);
             ASSERT_NE(two.model(o), nullptr);
             EXPECT_TRUE(two.started(o));
             EXPECT_TRUE(two.computeFor(o, 0.1f));
         }},
    });
}

TEST_F(OnePatientAmongTwo, StoredAndRestoredValuesAreThePatientsNamed)
{
    static int snapshot = 0;
    auto storedInScenario = [](OnePatientAmongTwo&, TwoPatients&, int t, int) {
        expectStoredMarks(document(true, snapshot), t);
    };
    // Patient t saved into the scenario it was opened from.
    auto save = [](int (*fn)(veso_core_service*, cs_action_src*, int, int)) {
        return [fn](OnePatientAmongTwo&, TwoPatients& two, int t) {
            snapshot = getCoreServicePatientInfo(getCoreServiceDataGeneralService(two.core), two.ids[t])->templateId &
                       0xFFFF;
            ASSERT_EQ(fn(two.core, &two.source, two.ids[t], snapshot), 0);
        };
    };
    // Patient t saved as a scenario row of the test's own.
    auto saveAs = [](int (*fn)(veso_core_service*, cs_action_src*, int, int, int, const char*)) {
        return [fn](OnePatientAmongTwo&, TwoPatients& two, int t) {
            snapshot = copyOfSeeded();
            ASSERT_EQ(fn(two.core, &two.source, two.ids[t], snapshot, 4, "mine"),
                      serverOfVESOId(getCoreServiceID(two.core)));
        };
    };
    runBothOrders({
        {"bookmark", kRunning, false,
         [](OnePatientAmongTwo& db, TwoPatients& two, int t) {
             snapshot = db.snapshotRow();
             ASSERT_EQ(csBookmarkPatient(two.core, &two.source, two.ids[t], std::to_string(snapshot).c_str()), snapshot);
         },
         [](OnePatientAmongTwo&, TwoPatients&, int t, int) { expectStoredMarks(document(false, snapshot), t); }},
        // Save and its callee into the scenario the patient was opened from;
        // a save as, a save copy and the callee of save as, each into a
        // scenario row of its own.
        {"save", kRunning, false, save(csSavePatient), storedInScenario},
        {"x_savePatient", kRunning, false, save(x_savePatient), storedInScenario},
        {"save as", kRunning, false, saveAs(csSaveAsPatient), storedInScenario},
        {"x_saveAsPatient", kRunning, false, saveAs(x_saveAsPatient), storedInScenario},
        {"x_saveCopyPatient", kRunning, false, saveAs(x_saveCopyPatient), storedInScenario},
        // The named patient's own bookmark, then both patients changed; the
        // rewind brings back the named one's marks alone.
        {"rewind", kRunning, false,
         [](OnePatientAmongTwo& db, TwoPatients& two, int t) {
             snapshot = db.snapshotRow();
             ASSERT_EQ(csBookmarkPatient(two.core, &two.source, two.ids[t], std::to_string(snapshot).c_str()), snapshot);
             for (int i = 0; i < 2; i++)
                 ASSERT_NO_FATAL_FAILURE(two.setModel(i, kInput, 4.0f));
             ASSERT_TRUE(eventually([&] { return two.live(0, kInput) == 4.0f && two.live(1, kInput) == 4.0f; }));
             db.quietly([&] { ASSERT_EQ(csRewindPatient(two.core, &two.source, two.ids[t], snapshot), 0); });
         },
         [](OnePatientAmongTwo&, TwoPatients& two, int t, int o) {
             EXPECT_EQ(two.live(t, kInput), kInputMarker[t]);
             EXPECT_EQ(two.kept(t), kKeptMarker[t]);
             EXPECT_EQ(two.live(o, kInput), 4.0f);
             EXPECT_EQ(two.kept(o), kKeptMarker[o]);
         }},
    });
}

// The drug's states in patient i's PK layer, null until it was first given;
// read while the patient is paused.
const com_zir::model::pkstates* propofol(TwoPatients& two, int i)
{
    auto* pk = dynamic_cast<com_zir::model::PKModel*>(com_zir::model::pkShellOf(two.model(i))->basemodel);
    auto it = pk->models.find("propofol");
    return it != pk->models.end() ? com_zir::model::getPKModelStates(it->second) : nullptr;
}

// Propofol given to both patients, then reset (by its name or with all
// drugs) for patient t.
void resetPropofol(TwoPatients& two, int t, int32_t kind)
{
    for (int i = 0; i < 2; i++) {
        app_drug_admin_para given = {VESO_APP_DRUG_BY_NAME, 0, 5.0f, 0, "propofol"};
        ASSERT_GE(csDrugPatient(two.core, &two.source, two.ids[i], &given), 0);
        ASSERT_GT(propofol(two, i)->X1, 0.0f);
    }
    app_drug_admin_para reset = {kind, 0, 0.0f, 0, "propofol"};
    ASSERT_EQ(csResetDrugPatient(two.core, &two.source, two.ids[t], &reset), 0);
}

void expectPropofolReset(TwoPatients& two, int t, int o)
{
    EXPECT_EQ(propofol(two, t)->X1, 0.0f);
    EXPECT_GT(propofol(two, o)->X1, 0.0f);
}

// What each patient's accumulated fluid was when the command went in.
float fluidBefore[2] = {};

void noteFluids(TwoPatients& two)
{
    for (int i = 0; i < 2; i++)
        fluidBefore[i] = two.live(i, "ACCU_FLUID_ADMIN");
}

void expectFluidGiven(TwoPatients& two, int t, int o)
{
    EXPECT_TRUE(eventually([&] { return two.live(t, "ACCU_FLUID_ADMIN") > fluidBefore[t] + 100.0f; }))
        << two.live(t, "ACCU_FLUID_ADMIN");
    EXPECT_LT(two.live(o, "ACCU_FLUID_ADMIN"), fluidBefore[o] + 1.0f);
}

TEST_F(OnePatientAmongTwo, DrugFluidAndDataCommandsReachThePatientTheyName)
{
    static int subscription = -1;
    static float value = 0.0f;
    runBothOrders({
        {"drug", kPaused, false,
         [](OnePatientAmongTwo&, TwoPatients& two, int t) {
             app_drug_admin_para request = {VESO_APP_DRUG_BY_NAME, 0, 5.0f, 0, "propofol"};
             ASSERT_EQ(csDrugPatient(two.core, &two.source, two.ids[t], &request), 1);
         },
         [](OnePatientAmongTwo&, TwoPatients& two, int t, int o) {
             EXPECT_NE(getCoreManagerPatientDataInfo(two.record(t), "propofol"), nullptr);
             ASSERT_NE(propofol(two, t), nullptr);
             EXPECT_GT(propofol(two, t)->X1, 0.0f);
             EXPECT_EQ(getCoreManagerPatientDataInfo(two.record(o), "propofol"), nullptr);
             EXPECT_TRUE(propofol(two, o) == nullptr || propofol(two, o)->X1 == 0.0f);
         }},
        {"reset drug", kPaused, false,
         [](OnePatientAmongTwo&, TwoPatients& two, int t) { resetPropofol(two, t, VESO_APP_RESETDRUG_NAMED); },
         [](OnePatientAmongTwo&, TwoPatients& two, int t, int o) { expectPropofolReset(two, t, o); }},
        {"reset all drugs", kPaused, false,
         [](OnePatientAmongTwo&, TwoPatients& two, int t) { resetPropofol(two, t, VESO_APP_RESETDRUG_NONE); },
         [](OnePatientAmongTwo&, TwoPatients& two, int t, int o) { expectPropofolReset(two, t, o); }},
        {"fluid", kRunning, false,
         [](OnePatientAmongTwo&, TwoPatients& two, int t) {
             noteFluids(two);
             RowArray<patdata_fluid_row> list({named(patdata_fluid_row{-1, 500.0f, 1000, {}}, "user_cryi")});
             ASSERT_EQ(getVESOCoreManagerPatientOperations()->x_fluidPatient(two.core, &two.source, two.ids[t], 0,
                                                                              &list.a),
                       1);
         },
         [](OnePatientAmongTwo&, TwoPatients& two, int t, int o) { expectFluidGiven(two, t, o); }},
        // The fluid published on both patients, given to the named one
        // through its publication, at once and over a second.
        {"delta update", kRunning, true,
         [](OnePatientAmongTwo&, TwoPatients& two, int t) {
             const int fluid[2] = {two.publish(0, "user_cryi"), two.publish(1, "user_cryi")};
             noteFluids(two);
             RowArray<patdata_update_row> rows({{fluid[t], 500.0f}});
             ASSERT_EQ(csDeltaUpdatePatient(two.core, &two.caller, two.ids[t], &rows.a), 0);
         },
         [](OnePatientAmongTwo&, TwoPatients& two, int t, int o) { expectFluidGiven(two, t, o); }},
        {"delta ramp", kRunning, true,
         [](OnePatientAmongTwo&, TwoPatients& two, int t) {
             const int fluid[2] = {two.publish(0, "user_cryi"), two.publish(1, "user_cryi")};
             noteFluids(two);
             RowArray<patdata_onset_row> rows({{fluid[t], 500.0f, 1000}});
             ASSERT_EQ(csDeltaOnsetPatient(two.core, &two.caller, two.ids[t], &rows.a), 0);
         },
         [](OnePatientAmongTwo&, TwoPatients& two, int t, int o) { expectFluidGiven(two, t, o); }},
        {"set", kRunning, true,
         [](OnePatientAmongTwo&, TwoPatients& two, int t) {
             RowArray<patdata_update_row> rows({{two.published[t], kWritten}});
             ASSERT_EQ(csUpdatePatient(two.core, &two.caller, two.ids[t], &rows.a), 1);
             two.publicationStep();
         },
         [](OnePatientAmongTwo&, TwoPatients& two, int t, int o) { expectValueWritten(two, t, o); }},
        {"override", kRunning, true,
         [](OnePatientAmongTwo&, TwoPatients& two, int t) {
             RowArray<patdata_update_row> rows({{two.published[t], kWritten}});
             ASSERT_EQ(csOverridePatient(two.core, &two.caller, two.ids[t], &rows.a), 1);
             two.publicationStep();
         },
         [](OnePatientAmongTwo&, TwoPatients& two, int t, int o) { expectValueWritten(two, t, o); }},
        // Both patients' values overridden, then the named one's released:
        // its own value written back without the hold.
        {"override reset", kRunning, true,
         [](OnePatientAmongTwo&, TwoPatients& two, int t) {
             for (int i = 0; i < 2; i++) {
                 RowArray<patdata_update_row> rows({{two.published[i], kWritten}});
                 ASSERT_EQ(csOverridePatient(two.core, &two.caller, two.ids[i], &rows.a), 1);
             }
             two.publicationStep();
             ASSERT_EQ(two.inputFlag(0), VESO_CMVAR_FLAG_HELD);
             ASSERT_EQ(two.inputFlag(1), VESO_CMVAR_FLAG_HELD);
             RowArray<patdata_update_row> rows({{two.published[t], 0.0f}});
             ASSERT_EQ(csOverrideResetPatient(two.core, &two.caller, two.ids[t], &rows.a), 1);
             two.publicationStep();
         },
         [](OnePatientAmongTwo&, TwoPatients& two, int t, int o) {
             EXPECT_EQ(two.inputFlag(t), VESO_CMVAR_FLAG_SET);
             EXPECT_EQ(cdm_test::stored(two.record(t), kInput).value, kWritten);
             EXPECT_EQ(two.inputFlag(o), VESO_CMVAR_FLAG_HELD);
         }},
        {"ramp", kRunning, true,
         [](OnePatientAmongTwo&, TwoPatients& two, int t) {
             RowArray<patdata_onset_row> rows({{two.published[t], kWritten, 120}});
             ASSERT_EQ(csOnsetPatient(two.core, &two.caller, two.ids[t], &rows.a), 1);
         },
         [](OnePatientAmongTwo&, TwoPatients& two, int t, int o) { expectValueWritten(two, t, o); }},
        {"ramp override", kRunning, true,
         [](OnePatientAmongTwo&, TwoPatients& two, int t) {
             RowArray<patdata_onset_row> rows({{two.published[t], kWritten, 120}});
             ASSERT_EQ(csOnsetOverridePatient(two.core, &two.caller, two.ids[t], &rows.a), 1);
         },
         [](OnePatientAmongTwo&, TwoPatients& two, int t, int o) { expectValueWritten(two, t, o); }},
        // The named patient's publication taken away: writes through it
        // are refused and its value stays, while the other's still take.
        {"unpublish", kRunning, true,
         [](OnePatientAmongTwo& db, TwoPatients& two, int t) {
             RowArray<int32_t> ids({two.published[t]});
             ASSERT_EQ(csUnpublishPatient(two.core, &two.caller, two.ids[t], &ids.a), 0);
             for (int i = 0; i < 2; i++) {
                 RowArray<patdata_update_row> rows({{two.published[i], kWritten}});
                 db.quietly([&] {
                     EXPECT_EQ(csUpdatePatient(two.core, &two.caller, two.ids[i], &rows.a), i == t ? 0 : 1);
                 });
             }
             two.publicationStep();
         },
         [](OnePatientAmongTwo&, TwoPatients& two, int t, int o) {
             EXPECT_TRUE(eventually([&] { return two.live(o, kInput) == kWritten; })) << two.live(o, kInput);
             EXPECT_EQ(two.live(t, kInput), kInputMarker[t]);
         }},
        // A publication's reply carries the named patient's value, and
        // writes through it reach that patient.
        {"publish", kRunning, true,
         [](OnePatientAmongTwo&, TwoPatients& two, int t) {
             const int id = two.publish(t, kServed, &value);
             RowArray<patdata_update_row> rows({{id, kServedMarker[t] + 3.0f}});
             ASSERT_EQ(csUpdatePatient(two.core, &two.caller, two.ids[t], &rows.a), 1);
             two.publicationStep();
         },
         [](OnePatientAmongTwo&, TwoPatients& two, int t, int o) {
             EXPECT_EQ(value, kServedMarker[t]);
             EXPECT_TRUE(eventually([&] { return two.live(t, kServedInModel) == kServedMarker[t] + 3.0f; }))
                 << two.live(t, kServedInModel);
             EXPECT_EQ(two.live(o, kServedInModel), kServedMarker[o]);
         }},
        // The value subscribed to starts as the named patient's; then both
        // patients' model values move, and what is served follows the
        // named patient's.
        {"subscribe", kRunning, true,
         [](OnePatientAmongTwo&, TwoPatients& two, int t) {
             RowArray<patsub_request_row> rows({named(patsub_request_row{0, 0, {}}, kServed)});
             RowArray<patsub_reply_row> replies({});
             ASSERT_EQ(csSubscribePatient(two.core, &two.caller, two.ids[t], &rows.a, &replies.a), 1);
             EXPECT_EQ(replies.at(0).value, kServedMarker[t]);
             subscription = replies.at(0).id;
             for (int i = 0; i < 2; i++)
                 ASSERT_NO_FATAL_FAILURE(two.setModel(i, kServedInModel, kServedMarker[i] + 5.0f));
             ASSERT_TRUE(two.computeFor(t, 0.2f));
         },
         [](OnePatientAmongTwo&, TwoPatients& two, int t, int o) {
             EXPECT_EQ(two.served(t), (Rows{{subscription, kServedMarker[t] + 5.0f}}));
             EXPECT_EQ(two.served(o), Rows{});
         }},
        // Both patients subscribed to, the named one's subscription taken
        // away; both model values move, and only the other's is served.
        {"unsubscribe", kRunning, true,
         [](OnePatientAmongTwo&, TwoPatients& two, int t) {
             const int kept[2] = {two.subscribe(0, kServed), two.subscribe(1, kServed)};
             subscription = kept[1 - t];
             RowArray<int32_t> ids({kept[t]});
             ASSERT_EQ(csUnsubscribePatient(two.core, &two.caller, two.ids[t], &ids.a), 0);
             for (int i = 0; i < 2; i++) {
                 ASSERT_NO_FATAL_FAILURE(two.setModel(i, kServedInModel, kServedMarker[i] + 5.0f));
                 ASSERT_TRUE(two.computeFor(i, 0.2f));
             }
         },
         [](OnePatientAmongTwo&, TwoPatients& two, int t, int o) {
             EXPECT_EQ(two.served(t), Rows{});
             EXPECT_EQ(two.served(o), (Rows{{subscription, kServedMarker[o] + 5.0f}}));
         }},
        // Labour paused on the named patient: its variable written, the
        // other's not.
        {"labour", kRunning, true,
         [](OnePatientAmongTwo&, TwoPatients& two, int t) {
             ASSERT_GE(csControlLabor(two.core, &two.caller, two.ids[t], VESO_LABOR_PAUSED, 1), 0);
         },
         [](OnePatientAmongTwo&, TwoPatients& two, int t, int o) {
             EXPECT_EQ(cdm_test::stored(two.record(t), "LABOR_PAUSED").value, 1.0f);
             EXPECT_NE(cdm_test::stored(two.record(o), "LABOR_PAUSED").value, 1.0f);
         }},
    });
}

// The log engine's gateway as the core service holds it, keeping what is
// sent to it.
std::vector<std::vector<char>> sentToLogEngine;

int keepForLogEngine(veso_eng_gateway*, int, int, proto_msg_txrxarg* message)
{
    sentToLogEngine.emplace_back(message->buffer, message->buffer + message->length);
    return 0;
}

// Whether a log subscription names the patient: the second word after its
// 12-byte header (the client's reference first), in network order.
bool namesPatient(const std::vector<char>& message, int patientId)
{
    if (message.size() < 20)
        return false;
    uint32_t word;
    std::memcpy(&word, message.data() + 16, sizeof(word));
    return (int)ntohl(word) == patientId;
}

TEST_F(OnePatientAmongTwo, LogSubscriptionsAskForThePatientTheyName)
{
    static veso_eng_gateway logEngine{};
    logEngine.send = keepForLogEngine;
    auto ask = [](int (*action)(veso_core_service*, cs_action_src*, int, varray*)) {
        return [action](OnePatientAmongTwo&, TwoPatients& two, int t) {
            sentToLogEngine.clear();
            two.core->logEngineGateway = &logEngine;
            const int rc = action(two.core, &two.source, two.ids[t], nullptr);
            two.core->logEngineGateway = nullptr;
            ASSERT_EQ(rc, 0);
        };
    };
    auto check = [](OnePatientAmongTwo&, TwoPatients& two, int t, int o) {
        ASSERT_EQ(sentToLogEngine.size(), 1u);
        EXPECT_TRUE(namesPatient(sentToLogEngine[0], two.ids[t]));
        EXPECT_FALSE(namesPatient(sentToLogEngine[0], two.ids[o]));
    };
    runBothOrders({
        {"log subscribe", kReady, false, ask(csSubscribePatientLogs), check},
        {"log unsubscribe", kReady, false, ask(csUnsubscribePatientLogs), check},
    });
}

} // namespace
