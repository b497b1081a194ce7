// A patient manager of core service 0x00010000 with the start-up
// capacities (one patient, one model-patient slot) and no core service,
// and a local patient added around a model-engine patient of its own.
#pragma once

#include "PatientLifecycle.h"
#include "VESOCoreDataManager.h"
#include "VESOCoreDataManagerOperations.h"
#include "VESOCSVariableIdentifier.h"
#include "VESOCoreService.h"
#include "patient.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <mutex>
#include <ostream>
#include <string>

namespace cdm_test {

constexpr int kCoreServiceId = 0x00010000;

// The model engine's variable tables, which model references come from,
// set up once per test program as the server's start-up does.
inline void setUpModelEngine()
{
    static std::once_flag once;
    std::call_once(once, [] { initVESOModelEngine(); });
}

struct Manager {
    explicit Manager(uint8_t noActionLocks = 0)
    {
        setUpModelEngine();
        cs_cdm_initarg init = {0, kCoreServiceId, noActionLocks, 1, 1, 0, 0, nullptr};
        EXPECT_NE(m, nullptr);
        EXPECT_EQ(initVESOCoreDataManager(m, &init), 0);
    }
    ~Manager()
    {
        EXPECT_EQ(destroyVESOCoreDataManager(m), 0);
        std::free(m);
    }
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    veso_coredatamanager* m = createVESOCoreDataManager();
};

// The manager with one local patient; the manager owns its model patient.
struct LocalPatient : Manager {
    LocalPatient()
    {
        me = createPatient(VESO_PATIENT_ADULT);
        EXPECT_NE(me, nullptr);
        id = addCoreDataManagerPatient(m, me);
        EXPECT_EQ(id, kCoreServiceId);
        p = getCoreDataManagerCMPatient(m, id);
        EXPECT_NE(p, nullptr);
    }
    ~LocalPatient()
    {
        if (getCoreDataManagerCMPatient(m, id) != nullptr) {
            EXPECT_EQ(delCoreDataManagerPatient(m, id), 0);
        }
    }

    patient* me = nullptr;
    int id = VESO_NO_PATIENT;
    veso_coremanager_patient* p = nullptr;
};

// A core service of kCoreServiceId with the real manager installed, with
// room for as many patients as given; with withCore the manager knows its
// core service, as the lifecycle actions need.
inline void initCoreServiceWithManager(veso_core_service* core, bool withCore, int32_t patients = 1)
{
    cs_core_initarg arg{};
    arg.coreServiceId = kCoreServiceId;
    arg.host = core;
    ASSERT_EQ(initVESOCoreService(core, &arg), 0);
    cs_cdm_initarg init = {0, kCoreServiceId, 0, patients, patients, 0, 0, withCore ? core : nullptr};
    ASSERT_EQ(addCoreServiceDataManager(core, &init), 0);
}

// The drug tables are process-wide and only grow: the first drug they
// hold, whatever ran before, with one added when they are empty.
inline std::string firstDrugName()
{
    varray names;
    EXPECT_EQ(initVESOArray(&names, 1, 1, VESO_VARIABLE_NAME_SIZE), 0);
    char name[VESO_VARIABLE_NAME_SIZE] = "TESTDRUG_A";
    names.add(&names, -1, name);
    EXPECT_EQ(addCSDrugVariableIdentifiers(&names), 0);
    deleteVESOArray(&names);
    EXPECT_GT(veso_total_csdrug, 0);
    return veso_total_csdrug > 0 ? veso_csdrug_identifier[0].name : "";
}

// The manager's descriptions of the named drugs.
inline int describeDrugs(veso_coredatamanager* m, std::initializer_list<const char*> drugs)
{
    varray names;
    EXPECT_EQ(initVESOArray(&names, 4, 4, VESO_VARIABLE_NAME_SIZE), 0);
    for (const char* drug : drugs) {
        char name[VESO_VARIABLE_NAME_SIZE] = {};
        copyVariableName(name, drug);
        names.add(&names, -1, name);
    }
    int rc = addCoreDataManagerDrugDataInfo(m, &names);
    deleteVESOArray(&names);
    return rc;
}

// A value of a patient's record and its control words {flag, mode};
// {-1, -1, -1} when the patient has no record of the name.
struct Stored {
    float value;
    int flag;
    int mode;
    bool operator==(const Stored&) const = default;
};

inline void PrintTo(const Stored& s, std::ostream* os)
{
    *os << "{" << s.value << ", " << s.flag << ", " << s.mode << "}";
}

// The model patient's live value of a model variable, and a write into it
// as a model makes it (flag 1).
inline float liveValue(patient* me, const char* name)
{
    int period = 0;
    int reference = com_zir::model::subscribePublishModelVariable(name, &period);
    float v = -12345.0f;
    EXPECT_EQ(getPatientModelDataByRefer(me, reference, &v), 0);
    return v;
}

inline void setLiveValue(patient* me, const char* name, float value)
{
    int period = 0;
    uint32_t reference = (uint32_t)com_zir::model::subscribePublishModelVariable(name, &period);
    patient_model_x_arg batch = {1, &reference, nullptr, &value, nullptr};
    EXPECT_EQ(setPatientModelDataByReferences(me, &batch), 0);
}

inline Stored stored(veso_coremanager_patient* p, const char* name)
{
    coremanager_patientdata_entry* e = getCoreManagerPatientDataInfo(p, name);
    Stored s{-1.0f, -1, -1};
    if (e != nullptr)
        getCoreManagerPatientDataByCMPIDs(p, 1, &e->id, &s.value, &s.mode, &s.flag);
    return s;
}

} // namespace cdm_test
