// A recording stand-in for the patient manager behind the core service's
// operation table: it knows a set of patients (a lock of any other fails),
// records every lock, release and x_ action in order with the attribute
// word of the action's source, and answers with the results a test sets.
// It stands in for the chain actions too, each recorded with its success
// flag; the lists are the directory's own.
#pragma once

#include "VESOCoreDataManagerOperations.h"
#include "VESOCoreService.h"

#include "PatientLifecycle.h"
#include "VESOIds.h"

#include <pthread.h>

#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace coreservicetest {

// The address of this object itself is handed out as the manager. The operations are static
// functions that cast it back with of(), or reach it through the general service with self(), so
// nothing here may read the pointer as a real manager. Tests set the answers in the fields before
// acting and read what was recorded afterwards.
struct PatientManagerDouble {
    std::set<int> patients;          // a lock of another id fails
    std::set<int> withRecord;        // ids getCoreDataManagerCMPatient finds
    // When set, a granted lock also takes this lock, for reading or
    // writing, as the manager's action locks do.
    pthread_rwlock_t* actionLock = nullptr;
    // Changes only the answer of a release to -1. The release is still recorded and actionLock is
    // still unlocked, so a failing release leaves no lock held.
    bool releasesFail = false;
    std::map<std::string, int> results; // an x_ action's result by name; 0 when unset
    // The answer of x_loadPatient. The default is the same value addPatient returns for a full
    // table, so a test that wants a successful load sets an id here.
    int loadedPatient = 0x7FFFFFFF;
    // The record and operations the manager hands out for its patients;
    // the manager itself stands in as the record while none is set.
    veso_coremanager_patient* patientRecord = nullptr;
    // Handed out as it stands, so callers get null until a test sets it.
    const veso_coremanager_patient_ops* patientOps = nullptr;

    // An attribute of 0 means either a source whose word is 0 or no source at all. Locks, releases
    // and addCoreDataManagerPatient pass no source and so record 0.
    struct Call {
        std::string what;
        int patient;
        uint32_t attribute;
    };
    // In order of arrival across threads. Appended under mutex, so read it through trail() while
    // other threads may still be acting.
    std::vector<Call> calls;
    std::string drugName; // of the last drug or reset-drug call
    // A flat copy of the argument: its drugName pointer still refers to the caller's text, which
    // may be gone after the call. Read the name from the string above.
    app_drug_admin_para drug{};
    int loadedValues = 0;
    // Guards calls, the lookup in results, engines and directoryMessages. The other fields are
    // written without it, so tests that drive those from several threads need their own ordering.
    std::mutex mutex;

    std::map<int, int> neighbours; // type word by core service id
    uint32_t activeType = 0;
    bool hideModelPatients = false;      // getCoreDataManagerMEPatient finds none
    int freeSlots = 4;                   // addCoreDataManagerPatient fails when 0
    // Counts up by one per added patient, so after a successful add the newest id is nextPatient -
    // 1: the first add gives 0x00010000 and leaves 0x00010001 here.
    int nextPatient = 0x00010000;        // the first id it hands out
    std::map<int, patient*> modelPatients; // destroyed with the double
    // Holds the last state set for an id; an earlier one is overwritten.
    std::map<int, int> states;
    // Stays -1 until patient data is restored, which keeps "never called" apart from "called with
    // an empty list", recorded as 0.
    int restoredValues = -1;
    // The size of the last list of drug names handed over, with -1 again meaning that none was.
    int drugNames = -1;
    // The scenario of each save in order, including those answered as failed through saveFails.
    std::vector<uint32_t> savedInto;
    bool saveFails = false;
    // One chain action as it arrived. Without an own record templateId stays 0x7FFFFFFF and name
    // stays empty; an own record without a name gives an empty name too.
    struct Chain {
        std::string what;
        int patient;
        int success;
        int templateId; // of the own record, when there is one
        std::string name;
        int word1, word2;
    };
    std::vector<Chain> chains;
    // The directory's part for engines: +id for a registered engine, -id
    // for an unregistered one; and every message handed to the directory,
    // answered with directoryResult.
    std::vector<int> engines;
    // Owns a copy of the bytes, so a test can look at them after the sender has reused or freed
    // its buffer.
    struct DirectoryMessage {
        int mode;
        std::vector<char> bytes;
        interservice_msgaddr address;
    };
    std::vector<DirectoryMessage> directoryMessages;
    int directoryResult = 0;

    // The double owns the model patients that addPatient took in. Those a successful stop removed
    // are no longer in the map, so none is destroyed twice.
    ~PatientManagerDouble()
    {
        for (auto& [id, p] : modelPatients)
            destroyPatient(p);
    }

    // The names alone, copied under the mutex, so a test can search the order of calls without
    // holding the lock.
    std::vector<std::string> trail()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> out;
        for (const Call& c : calls)
            out.push_back(c.what);
        return out;
    }

    static PatientManagerDouble* of(veso_coredatamanager* m) { return (PatientManagerDouble*)m; }

    // The common end of the locks, releases and x_ actions: notes the call, then looks up the
    // result set under the same name. With results["x_startPatient"] = -1 a start is recorded and
    // answers -1; a name without an entry answers 0.
    int record(const char* what, int patient, cs_action_src* source)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back({what, patient, source == nullptr ? 0u : source->attribute});
        auto found = results.find(what);
        return found == results.end() ? 0 : found->second;
    }
    int lock(const char* what, int patient, bool write)
    {
        // Recorded before the patient is checked, so a refused lock shows in the trail as well.
        // The result set for its name is ignored; only membership in patients decides.
        record(what, patient, nullptr);
        if (patients.count(patient) == 0)
            return -1;
        // Taken after record() has let go of the mutex. Were it still held, a thread waiting here
        // would block the holder's unlock, which has to record itself first, and neither could go
        // on.
        if (actionLock != nullptr)
            write ? pthread_rwlock_wrlock(actionLock) : pthread_rwlock_rdlock(actionLock);
        return 0;
    }
    int release(const char* what, int patient)
    {
        record(what, patient, nullptr);
        // A lock of an unknown patient was refused before it took actionLock, so a release for
        // such an id must not unlock it.
        if (actionLock != nullptr && patients.count(patient) != 0)
            pthread_rwlock_unlock(actionLock);
        return releasesFail ? -1 : 0;
    }

    static int lockRead(veso_coredatamanager* m, int p) { return of(m)->lock("lockRead", p, false); }
    static int lockWrite(veso_coredatamanager* m, int p) { return of(m)->lock("lockWrite", p, true); }
    static int unlockRead(veso_coredatamanager* m, int p) { return of(m)->release("unlockRead", p); }
    static int unlockWrite(veso_coredatamanager* m, int p) { return of(m)->release("unlockWrite", p); }
    // Without a patientRecord the manager's own address serves as the record. restore() and save()
    // rely on this, as they cast the record back to the double; they are not meant for a record
    // set by a test.
    static veso_coremanager_patient* cmPatient(veso_coredatamanager* m, int p)
    {
        if (of(m)->withRecord.count(p) == 0)
            return nullptr;
        return of(m)->patientRecord != nullptr ? of(m)->patientRecord : (veso_coremanager_patient*)m;
    }
    // Answers -1 for an id without an entry. The second argument plays no part.
    static int neighbour(veso_core_general_service* g, int, int id)
    {
        auto found = self(g)->neighbours.find(id);
        return found == self(g)->neighbours.end() ? -1 : found->second;
    }
    static const veso_coremanager_patient_ops* patientOperations(veso_coredatamanager* m)
    {
        return of(m)->patientOps;
    }
    static int load(veso_coredatamanager* m, cs_action_src* s, varray* values)
    {
        // Recorded without a patient id, since the id only comes with the answer.
        of(m)->record("x_loadPatient", 0x7FFFFFFF, s);
        of(m)->loadedValues = values->getSize(values);
        return of(m)->loadedPatient;
    }
    static int start(veso_coredatamanager* m, cs_action_src* s, int p) { return of(m)->record("x_startPatient", p, s); }
    // A stop that succeeds removes the patient, as the manager's does.
    static int stop(veso_coredatamanager* m, cs_action_src* s, int p)
    {
        const int result = of(m)->record("x_stopPatient", p, s);
        auto found = of(m)->modelPatients.find(p);
        // Only -1 counts as a failed stop; another result set by a test still removes the patient.
        if (result != -1 && found != of(m)->modelPatients.end()) {
            destroyPatient(found->second);
            // Erased right after it is destroyed, so the destructor doesn't meet it again. The id
            // stays in patients, which lets the unlock that follows a stop still release
            // actionLock.
            of(m)->modelPatients.erase(found);
        }
        return result;
    }
    static int dropProxy(veso_coredatamanager* m, cs_action_src* s, int p)
    {
        return of(m)->record("xL_stopPatient", p, s);
    }
    static int dropRelayedProxy(veso_coredatamanager* m, int p, int32_t)
    {
        return of(m)->record("xL_stopRelayedPatient", p, nullptr);
    }
    static int pause(veso_coredatamanager* m, cs_action_src* s, int p) { return of(m)->record("x_pausePatient", p, s); }
    static int resume(veso_coredatamanager* m, cs_action_src* s, int p)
    {
        return of(m)->record("x_resumePatient", p, s);
    }
    // The speed is not kept, and neither are the arguments of reset, bookmark and rewind below: a
    // test sees that the action came, for which patient and from which source.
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
    // Shared by the drug and reset-drug actions, so drug and drugName show whichever of the two
    // came last; the name in calls tells which.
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
    // The list is left as it came, so a caller finds no bookmarks added even when the result is 0.
    static int bookmarkList(veso_coredatamanager* m, cs_action_src* s, int p, varray*)
    {
        return of(m)->record("x_getPatientBookmarkList", p, s);
    }

    // Goes from the general service to its host core service and from there to the manager set by
    // installIn. It therefore works only on a service whose host had this double installed.
    static PatientManagerDouble* self(veso_core_general_service* service)
    {
        return (PatientManagerDouble*)getCoreServiceDataManager((veso_core_service*)getCoreDataGeneralServiceHost(service));
    }
    static int addPatient(veso_coredatamanager* m, patient* p)
    {
        PatientManagerDouble* d = of(m);
        d->record("addCoreDataManagerPatient", 0x7FFFFFFF, nullptr);
        // Checked before anything changes: a full table uses up no id and doesn't take over the
        // patient, which stays with the caller to destroy.
        if (d->freeSlots == 0)
            return 0x7FFFFFFF;
        d->freeSlots--;
        const int id = d->nextPatient++;
        d->patients.insert(id);
        d->withRecord.insert(id);
        // A null model patient still gets an id and can be locked, but mePatient finds nothing for
        // it.
        if (p != nullptr)
            d->modelPatients[id] = p;
        return id;
    }
    static patient* mePatient(veso_coredatamanager* m, int id)
    {
        auto found = of(m)->modelPatients.find(id);
        return of(m)->hideModelPatients || found == of(m)->modelPatients.end() ? nullptr : found->second;
    }
    static int restore(veso_coremanager_patient* r, varray* values, const char*)
    {
        of((veso_coredatamanager*)r)->restoredValues = values->getSize(values);
        return 0;
    }
    static int state(veso_coredatamanager* m, int id, int st)
    {
        of(m)->states[id] = st;
        return 0;
    }
    // Reports success without adding an identifier.
    static int drugIds(varray*) { return 0; }
    static int drugInfo(veso_coredatamanager* m, varray* names)
    {
        of(m)->drugNames = names->getSize(names);
        return 0;
    }
    static bool save(veso_coremanager_patient* r, uint32_t scenario)
    {
        of((veso_coredatamanager*)r)->savedInto.push_back(scenario);
        return !of((veso_coredatamanager*)r)->saveFails;
    }
    // Recorded under the patient named in the argument; the other fields of the argument are not
    // kept.
    static int attach(veso_coredatamanager* m, cs_action_src* s, app_attach_sim_arg* a)
    {
        return of(m)->record("x_attachSimulatorToPatient", a->patientId, s);
    }
    static int detach(veso_coredatamanager* m, cs_action_src* s, app_attach_sim_arg* a)
    {
        return of(m)->record("x_detachSimulatorToPatient", a->patientId, s);
    }
    // Lists an entry in the directory's own lists, keyed to its server: the
    // local list for an id of this server, else the remote list.
    static int listPatient(veso_core_general_service* g, cdgs_patlist_elem e)
    {
        // The entry came by value, so stamping its key changes this copy and leaves the caller's
        // entry alone.
        e.key[0] = e.key[1] = serverOfVESOId(e.patientId);
        if (e.key[0] == getCDGSCoreServiceID(g))
            return addCoreServicePatientInfo(g, &e);
        return addCoreServiceAdListInfo(&g->remoteInfo.patients, CDGS_LIST_PATIENTS, &e);
    }
    static int listSimulator(veso_core_general_service* g, cdgs_simlist_elem e)
    {
        e.key[0] = e.key[1] = serverOfVESOId(e.simulatorId);
        if (e.key[0] == getCDGSCoreServiceID(g))
            return addCoreServiceSimulatorInfo(g, &e);
        return addCoreServiceAdListInfo(&g->remoteInfo.simulators, CDGS_LIST_SIMULATORS, &e);
    }
    static int setType(veso_core_general_service* g, uint32_t t)
    {
        self(g)->activeType = t;
        return 0;
    }
    static uint32_t getType(veso_core_general_service* g) { return self(g)->activeType; }
    static int chain(const char* what, veso_core_general_service* g, int p, cdgs_chainacion_arg* a)
    {
        Chain c{what, p, a->success, 0x7FFFFFFF, "", a->word1, a->word2};
        if (a->argument != nullptr) {
            const app_pat_temp* own = (const app_pat_temp*)a->argument;
            c.templateId = own->templateId;
            // Copied into a string because the record and its name belong to the caller.
            c.name = own->name == nullptr ? "" : own->name;
        }
        self(g)->chains.push_back(c);
        // Only an open that succeeded enters the patient list; failed opens and both kinds of save
        // are merely recorded.
        if (std::strcmp(what, "open") == 0 && a->success == 1) {
            cdgs_patlist_elem e{};
            e.patientId = p;
            e.templateId = c.templateId;
            e.state = 1;
            e.speed = 1.0f;
            // The entry was zeroed and the last byte is never written, so a name too long for the
            // field is cut and still ends in a null.
            std::strncpy(e.name, c.name.c_str(), sizeof(e.name) - 1);
            listPatient(g, e);
        }
        return 0;
    }
    static int engineOn(veso_core_general_service* g, veso_engine_reg_arg* arg)
    {
        std::lock_guard<std::mutex> lock(self(g)->mutex);
        // Reads the id as the first 32-bit word of the argument, so the id has to stay its first
        // member.
        self(g)->engines.push_back(*(const int32_t*)arg);
        return 0;
    }
    static int engineOff(veso_core_general_service* g, veso_engine_reg_arg* arg)
    {
        std::lock_guard<std::mutex> lock(self(g)->mutex);
        self(g)->engines.push_back(-*(const int32_t*)arg);
        return 0;
    }
    static int directory(veso_core_general_service* g, int mode, proto_msg_txrxarg* m)
    {
        std::lock_guard<std::mutex> lock(self(g)->mutex);
        // The length given is trusted for the copy and must not be negative or reach past the
        // buffer.
        self(g)->directoryMessages.push_back({mode, std::vector<char>(m->buffer, m->buffer + m->length), m->address});
        return self(g)->directoryResult;
    }
    static int chainOpen(veso_core_general_service* g, int p, cdgs_chainacion_arg* a) { return chain("open", g, p, a); }
    static int chainSave(veso_core_general_service* g, int p, cdgs_chainacion_arg* a) { return chain("save", g, p, a); }
    static int chainSaveAs(veso_core_general_service* g, int p, cdgs_chainacion_arg* a) { return chain("saveas", g, p, a); }

    static const veso_coredatamanager_ops* operations()
    {
        static const veso_coredatamanager_ops ops = {
            .lockCoreDataManagerPatientForRead = lockRead,
            .lockCoreDataManagerPatientForWrite = lockWrite,
            .unlockCoreDataManagerPatientFromRead = unlockRead,
            .unlockCoreDataManagerPatientFromWrite = unlockWrite,
            .getCoreDataManagerCMPatient = cmPatient,
            .x_loadPatient = load,
            .x_startPatient = start,
            .x_stopPatient = stop,
            .x_pausePatient = pause,
            .x_resumePatient = resume,
            .x_speedPatient = speed,
            .x_resetPatient = reset,
            .x_bookmarkPatient = bookmark,
            .x_rewindPatient = rewind,
            .x_drugPatient = drugAction,
            .x_resetDrugPatient = resetDrug,
            .x_getPatientBookmarkList = bookmarkList,
            .xL_stopPatient = dropProxy,
            .xL_stopRelayedPatient = dropRelayedProxy,
            .addCoreDataManagerPatient = addPatient,
            .getCoreDataManagerMEPatient = mePatient,
            .loadVESOCoreManagerPatientData = restore,
            .setCoreDataManagerPatientState = state,
            .addCSDrugVariableIdentifiers = drugIds,
            .addCoreDataManagerDrugDataInfo = drugInfo,
            .saveSceData = save,
            .x_attachSimulatorToPatient = attach,
            .x_detachSimulatorToPatient = detach,
            .x_getPatientList = x_getPatientList,
            .x_getRemotePatientList = x_getRemotePatientList,
            .x_getSimulatorList = x_getSimulatorList,
            .x_getRemoteSimulatorList = x_getRemoteSimulatorList,
            .getCoreServicePatientInfo = getCoreServicePatientInfo,
            .addCoreServicePatientInfo = addCoreServicePatientInfo,
            .refreshCoreServicePatientInfo = refreshCoreServicePatientInfo,
            .removeCoreServicePatientInfo = removeCoreServicePatientInfo,
            .getCoreServiceSimulatorInfo = getCoreServiceSimulatorInfo,
            .addCoreServiceSimulatorInfo = addCoreServiceSimulatorInfo,
            .refreshCoreServiceSimulatorInfo = refreshCoreServiceSimulatorInfo,
            .removeCoreServiceSimulatorInfo = removeCoreServiceSimulatorInfo,
            .hasCoreServiceRunningPatient = hasCoreServiceRunningPatient,
            .setCoreServiceActivePatientType = setType,
            .getCoreServiceActivePatientType = getType,
            .chainactOpenPatient = chainOpen,
            .chainactSavePatient = chainSave,
            .chainactSaveAsPatient = chainSaveAs,
            .addCoreDataManagerRemotePatient = nullptr,
            .getCoreManagerPatientOperations = patientOperations,
            .findCoreServiceNeighbor = neighbour,
            .destroyVESOCoreDataManager = nullptr,
            .startVESOCoreDataManager = nullptr,
            .stopVESOCoreDataManager = nullptr,
            .chainactEngineRegisterWithCoreService = engineOn,
            .chainactEngineUnRegisterWithCoreService = engineOff,
            .translateCoreDataGeneralServiceData = directory,
        };
        return &ops;
    }

    // Sets manager and table together, because the functions in the table are valid only for a
    // manager pointer that is really a double.
    void installIn(veso_core_service* core) { setCoreServiceDataManager(core, (veso_coredatamanager*)this, operations()); }
};

} // namespace coreservicetest
