// A recording stand-in for the patient manager behind the core service's
// operation table: it knows a set of patients (a lock of any other fails),
// records every lock, release and x_ action in order with the attribute
// word of the action's source, and answers with the results a test sets.
#pragma once

#include "VESOCoreDataManagerOperations.h"
#include "VESOCoreService.h"

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace coreservicetest {

struct PatientManagerDouble {
    std::set<int> patients;          // a lock of another id fails
    std::set<int> withRecord;        // ids getCoreDataManagerCMPatient finds
    bool releasesFail = false;
    std::map<std::string, int> results; // an x_ action's result by name; 0 when unset
    int loadedPatient = 0x7FFFFFFF;
    // The record and operations the manager hands out for its patients;
    // the manager itself stands in as the record while none is set.
    veso_coremanager_patient* patientRecord = nullptr;
    const veso_coremanager_patient_ops* patientOps = nullptr;

    struct Call {
        std::string what;
        int patient;
        uint32_t attribute;
    };
    std::vector<Call> calls;
    std::string drugName; // of the last drug or reset-drug call
    app_drug_admin_para drug{};
    int loadedValues = 0;
    std::mutex mutex;

    std::vector<std::string> trail()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> out;
        for (const Call& c : calls)
            out.push_back(c.what);
        return out;
    }

    static PatientManagerDouble* of(veso_coredatamanager* m) { return (PatientManagerDouble*)m; }

    int record(const char* what, int patient, cs_action_src* source)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back({what, patient, source == nullptr ? 0u : source->attribute});
        auto found = results.find(what);
        return found == results.end() ? 0 : found->second;
    }
    int lock(const char* what, int patient)
    {
        record(what, patient, nullptr);
        return patients.count(patient) != 0 ? 0 : -1;
    }
    int release(const char* what, int patient)
    {
        record(what, patient, nullptr);
        return releasesFail ? -1 : 0;
    }

    static int lockRead(veso_coredatamanager* m, int p) { return of(m)->lock("lockRead", p); }
    static int lockWrite(veso_coredatamanager* m, int p) { return of(m)->lock("lockWrite", p); }
    static int unlockRead(veso_coredatamanager* m, int p) { return of(m)->release("unlockRead", p); }
    static int unlockWrite(veso_coredatamanager* m, int p) { return of(m)->release("unlockWrite", p); }
    static veso_coremanager_patient* cmPatient(veso_coredatamanager* m, int p)
    {
        if (of(m)->withRecord.count(p) == 0)
            return nullptr;
        return of(m)->patientRecord != nullptr ? of(m)->patientRecord : (veso_coremanager_patient*)m;
    }
    static int addRemote(veso_coredatamanager* m, int p)
    {
        of(m)->record("addCoreDataManagerRemotePatient", p, nullptr);
        of(m)->withRecord.insert(p);
        return p;
    }
    static const veso_coremanager_patient_ops* patientOperations(veso_coredatamanager* m)
    {
        return of(m)->patientOps;
    }
    static int load(veso_coredatamanager* m, cs_action_src* s, varray* values)
    {
        of(m)->record("x_loadPatient", 0x7FFFFFFF, s);
        of(m)->loadedValues = values->getSize(values);
        return of(m)->loadedPatient;
    }
    static int start(veso_coredatamanager* m, cs_action_src* s, int p) { return of(m)->record("x_startPatient", p, s); }
    static int stop(veso_coredatamanager* m, cs_action_src* s, int p) { return of(m)->record("x_stopPatient", p, s); }
    static int pause(veso_coredatamanager* m, cs_action_src* s, int p) { return of(m)->record("x_pausePatient", p, s); }
    static int resume(veso_coredatamanager* m, cs_action_src* s, int p)
    {
        return of(m)->record("x_resumePatient", p, s);
    }
    static int speed(veso_coredatamanager* m, cs_action_src* s, int p, float)
    {
        return of(m)->record("x_speedPatient", p, s);
    }
    static int reset(veso_coredatamanager* m, cs_action_src* s, int p, int)
    {
        return of(m)->record("x_resetPatient", p, s);
    }
    static int bookmark(veso_coredatamanager* m, cs_action_src* s, int p, const char*)
    {
        return of(m)->record("x_bookmarkPatient", p, s);
    }
    static int rewind(veso_coredatamanager* m, cs_action_src* s, int p, int)
    {
        return of(m)->record("x_rewindPatient", p, s);
    }
    static int drugOf(const char* what, veso_coredatamanager* m, cs_action_src* s, int p, app_drug_admin_para* d)
    {
        of(m)->drug = *d;
        of(m)->drugName = d->drugName == nullptr ? "" : d->drugName;
        return of(m)->record(what, p, s);
    }
    static int drugAction(veso_coredatamanager* m, cs_action_src* s, int p, app_drug_admin_para* d)
    {
        return drugOf("x_drugPatient", m, s, p, d);
    }
    static int resetDrug(veso_coredatamanager* m, cs_action_src* s, int p, app_drug_admin_para* d)
    {
        return drugOf("x_resetDrugPatient", m, s, p, d);
    }
    static int bookmarkList(veso_coredatamanager* m, cs_action_src* s, int p, varray*)
    {
        return of(m)->record("x_getPatientBookmarkList", p, s);
    }

    static const veso_coredatamanager_ops* operations()
    {
        static const veso_coredatamanager_ops ops = {
            lockRead, lockWrite, unlockRead, unlockWrite, cmPatient, load, start, stop, pause, resume,
            speed,    reset,     bookmark,   rewind,      drugAction, resetDrug, bookmarkList,
            addRemote, patientOperations,
        };
        return &ops;
    }

    void installIn(veso_core_service* core) { setCoreServiceDataManager(core, (veso_coredatamanager*)this, operations()); }
};

} // namespace coreservicetest
