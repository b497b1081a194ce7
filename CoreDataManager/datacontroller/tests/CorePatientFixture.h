// A core-manager patient for the data controller's tests: a few variables
// (kinds, units, dead-bands), and on request many more alike ("W0000" on),
// kept in two real value stores (model and non-model values), a real
// model-engine patient whose scheduler timer paces the cycle, and a record
// of the chain and fluid calls. It answers the controller's operation
// table; the server never links it.
#pragma once

#include "PatientLifecycle.h"
#include "VESOClientRange.h"
#include "VESOCoreManagerPatientOperations.h"
#include "VESOPatientDataController.h"
#include "VESOPatientDataService.h"
#include "patient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

// The operation table gets a pointer to this record, but only the reference, state and identity
// card entries read it; the values, ramps and recorded calls are reached through current()
// instead.
struct veso_coremanager_patient {
    int reference = 0x00010002; // core service 1, patient 2
    std::atomic<int> state{5};
};

namespace pdc_test {

// A row's position in kVariables is the variable's id. The constructor splits the row: kind goes
// to info, the flags and the dead-band to unit, and model picks the store.
struct Variable {
    const char* name;
    int kind;
    int model; // 1 in the model store
    uint32_t flags;
    uint32_t flags2;
    float deadband;
    int modelPeriod; // the model's period; -1 when registering fails
};

// Row order matters, since it fixes both the id and the starting value 10 * (i + 1): HR is id 0
// and starts at 10, FIO2 is id 2 and starts at 30. A row put in the middle shifts the ids and
// values after it; any added row also moves the wide variables' ids.
inline const Variable kVariables[] = {
    {"HR", VESO_CMVAR_KIND_READ_ONLY, 1, 0x1, 0, 0.0f, 12000},
    {"SPO2", VESO_CMVAR_KIND_READ_WRITE, 1, 0x2, 1u << 10, 0.05f, 120000},
    {"FIO2", VESO_CMVAR_KIND_CLIENT_WRITTEN, 1, 0x2, 0, 0.0f, 12000},
    {"ABP", VESO_CMVAR_KIND_READ_WRITE, 1, 0x1, 0, 0.0f, -1},
    {"NECKT_CLOCK", VESO_CMVAR_KIND_CORE_SERVICE, 0, 0x1, 0, 0.0f, 0},
    {"EYES", VESO_CMVAR_KIND_CORE_SERVICE, 0, 0x1, 0, 0.0f, 0},
    {"BABY_DELIVERED", VESO_CMVAR_KIND_READ_WRITE, 1, 0x1, 0, 0.0f, 12000},
    {"LABOR_PAUSED", VESO_CMVAR_KIND_READ_WRITE, 1, 0x1, 0, 0.0f, 12000},
    {"PATIENT_IN_POSTPARTUM", VESO_CMVAR_KIND_READ_WRITE, 1, 0x1, 0, 0.0f, 12000},
    {"APGAR_1", VESO_CMVAR_KIND_READ_ONLY, 1, 0x1, 0, 0.0f, 12000},
    {"APGAR_5", VESO_CMVAR_KIND_READ_ONLY, 1, 0x1, 0, 0.0f, 12000},
    {"FIN2O", VESO_CMVAR_KIND_READ_WRITE, 1, 0x2, 0, 0.0f, 12000}, // has a client-write range
};
// Ids from this count on are wide variables: with the 12 rows above, "W0000" is id 12 and "W0003"
// is id 15.
constexpr int kVariableCount = sizeof(kVariables) / sizeof(kVariables[0]);

// A wide patient's further variables: read-only model values with a 5 %
// dead-band, each holding its marker value until a test writes another.
constexpr Variable kWideVariable = {"W", VESO_CMVAR_KIND_READ_ONLY, 1, 0x1, 1u << 10, 0.05f, 12000};

inline std::string wideName(int n)
{
    // The modulo holds the name to five characters and its terminator. It also makes names repeat,
    // n = 10000 giving "W0000" again, so a patient needs fewer than 10001 wide variables for its
    // names to stay unique.
    char name[8];
    std::snprintf(name, sizeof(name), "W%04d", n % 10000);
    return name;
}

// Distinct values well inside any physiological range: 40 to 70.
inline float wideMarker(int n)
{
    // Steps of 1/128 are exact in a float, so tests can compare with equality: n = 200 gives 40 +
    // 1.5625 = 41.5625. After 3840 values the sequence starts again at 40.
    return 40.0f + (float)(n % 3840) / 128.0f;
}

// The rows are copied out of the caller's array, so a test can read them after the call has
// returned.
struct ChainCall {
    int patientId;
    uint32_t attribute;
    int kind;
    std::vector<patdata_setevent_row> rows;
};

// A ramp the patient was asked to start, and the other chain actions.
struct RampCall {
    int id;
    float target;
    int durationMs;
    int changed;
};

// Only the "onset" action fills rows; for the other three they stay empty.
struct OtherChainCall {
    std::string action;
    int patientId;
    uint32_t attribute;
    int word1, word2;
    std::vector<patdata_onsetevent_row> rows;
};

struct FluidCall {
    int patientId;
    int mode;
    std::vector<patdata_fluid_row> rows;
};

// Holds the state behind the operation table. Controllers and services keep the addresses of its
// record, timers and update pair, so it must outlive them, and a service thread must be stopped
// before it is destroyed.
class CorePatient {
public:
    explicit CorePatient(int wide = 0) : count(kVariableCount + wide), slot(count), info(count), unit(count)
    {
        me = createPatient(VESO_PATIENT_ADULT);
        EXPECT_NE(me, nullptr);
        timer = subscribePatientSchedulerTimer(me);
        EXPECT_EQ(initVESOPatientBasicTypeDataArray(&stores[0], 64), 0);
        // Wide variables are model values, so only the model store grows with them.
        EXPECT_EQ(initVESOPatientBasicTypeDataArray(&stores[1], 64 + wide), 0);
        for (int i = 0; i < count; i++) {
            const Variable& var = variable(i);
            float v = i < kVariableCount ? 10.0f * (i + 1) : wideMarker(i - kVariableCount);
            // Each store hands out its own slots, so an id is not a slot; reads and writes must go
            // through slot[id] and storeOf(id) together.
            slot[i] = addToVESOPatientBasicTypeDataArray(&stores[var.model], &v);
            // Adding passes only the value; this second write sets the control word, so each
            // variable starts with changed 1 and mode 0.
            updateVESOPatientBasicTypeDataArray(&stores[var.model], slot[i], v, {1, 0});
            info[i] = {i, var.kind};
            unit[i] = {var.flags, var.flags2, var.deadband};
        }
        initVESOCondMutexPair(&manual.pair);
        // At speed 1.0 pdsagtCycleTimeout makes this a time-out of 12000 + 3000 = 15000; at speed
        // 2.0 it is 6000 + 1500 = 7500.
        manual.period = 12000;
        initVESOCondMutexPair(&updatePair);
    }
    ~CorePatient()
    {
        destroyVESOCondMutexPair(&manual.pair);
        destroyVESOCondMutexPair(&updatePair);
        destroyVESOPatientBasicTypeDataArray(&stores[0]);
        destroyVESOPatientBasicTypeDataArray(&stores[1]);
        destroyPatient(me);
    }
    // A copy's cardTimer would still point at the original's manual timer.
    CorePatient(const CorePatient&) = delete;
    CorePatient& operator=(const CorePatient&) = delete;

    // The id of a named or wide variable, whether or not this patient has it.
    static int indexOf(const char* name)
    {
        for (int i = 0; i < kVariableCount; i++)
            if (std::strcmp(kVariables[i].name, name) == 0)
                return i;
        int n = -1;
        // The id is not checked against count, so "W0005" gives 17 even on a patient without wide
        // variables. knows() makes that check.
        if (name[0] == 'W' && std::strlen(name) == 5 && std::sscanf(name + 1, "%4d", &n) == 1)
            return kVariableCount + n;
        return -1;
    }
    // The id must not be negative. All wide ids share one row, whose name is just "W", which is
    // why nameOf builds their names itself.
    static const Variable& variable(int id) { return id < kVariableCount ? kVariables[id] : kWideVariable; }
    static std::string nameOf(int id) { return id < kVariableCount ? kVariables[id].name : wideName(id - kVariableCount); }
    veso_basictype_data_arr* storeOf(int id) { return &stores[variable(id).model]; }

    // A write as the patient's own models make it.
    void set(const char* name, float value, int changed = 1)
    {
        // The name must be one this patient has: an unknown one gives id -1, which is used as an
        // index unchecked.
        int id = indexOf(name);
        updateVESOPatientBasicTypeDataArray(storeOf(id), slot[id], value, {changed, 0});
    }
    float get(const char* name, int* changed = nullptr)
    {
        int id = indexOf(name);
        float v = 0;
        veso_data_controller control{};
        getFromVESOPatientBasicTypeDataArray(storeOf(id), slot[id], &v, &control);
        if (changed != nullptr)
            *changed = control.changed;
        return v;
    }

    // Shared by the three write entries of the table, which differ in the changed mark (1 or 2)
    // and in whether the writes count as instant.
    int write(int n, const int* ids, const float* values, int changed, int mode, bool instant)
    {
        int rc = 0;
        for (int i = 0; i < n; i++) {
            if (ids[i] < 0 || ids[i] >= count) {
                // A bad id does not stop the others: with 12 variables, ids {0, 99, 1} write 0 and
                // 1 and return -1.
                rc = -1;
                continue;
            }
            rc |= updateVESOPatientBasicTypeDataArray(storeOf(ids[i]), slot[ids[i]], values[i], {changed, mode});
            // Counts values, not calls: one instant write of three valid ids adds 3.
            if (instant)
                instantWrites++;
        }
        return rc;
    }

    // Must stay declared ahead of slot, info and unit: members are initialised in declaration
    // order, and those vectors are sized from it.
    const int count; // variables, the wide ones included
    veso_coremanager_patient record;
    patient* me = nullptr;
    schedtimer* timer = nullptr;
    // Indexed by Variable::model: 0 holds the non-model values, 1 the model values.
    veso_basictype_data_arr stores[2]{};
    std::vector<int> slot;
    std::vector<cmpatient_datainfo> info;
    std::vector<cmpatient_basicunit> unit;
    std::atomic<int> instantWrites{0};
    std::atomic<float> time{0.0f}; // patient time in milliseconds
    std::vector<int> rampsRegistered;

    // The identity card: a hand-driven timer unless the card names the
    // model-engine patient's, the update pair the synchronisation thread
    // of a local patient bumps, local or remote.
    schedtimer manual{};
    // bump() stamps with this timer's count, while tick() advances only manual. With another timer
    // on the card, tick() publishes that timer's count, which may not be new.
    schedtimer* cardTimer = &manual;
    mtxcondpair updatePair{};
    int kind = VESO_CMPATIENT_LOCAL;
    std::atomic<float> speed{1.0f};
    std::atomic<int> wakes{0};
    std::atomic<int> speedReads{0}; // one per cycle the thread begins

    // n ticks of the hand-driven timer at once, then the update pair's bump
    // a local patient's synchronisation thread makes, stamped with the card
    // timer's tick.
    void tick(int n = 1)
    {
        // waitForTick reads the count under this mutex. All n ticks land before the one broadcast,
        // so tick(3) from 4 shows a waiter 7 and gives it one cycle, not three.
        lockVESOCondMutexPair(&manual.pair);
        manual.tickCount += n;
        broadcastVESOCondMutex(&manual.pair);
        unlockVESOCondMutexPair(&manual.pair);
        // Called only after the unlock, because bump() locks the card timer's pair, which by
        // default is this same one.
        bump();
    }
    void bump()
    {
        // The timer's lock is released before the update pair is touched, so the two are not held
        // together. A count that has not moved gives a repeated stamp, which services that had
        // that tick skip; the 0 before the first tick also counts as served for a fresh service.
        lockVESOCondMutexPair(&cardTimer->pair);
        const int stamp = cardTimer->tickCount;
        unlockVESOCondMutexPair(&cardTimer->pair);
        publish(stamp);
    }
    // The bump for the values of tick stamp, whatever the timer counts.
    void publish(int stamp) { bumpVESOCondMutexPair(&updatePair, &stamp); }
    // A wake that publishes nothing (an action's).
    void wake() { bumpVESOCondMutexPair(&updatePair, nullptr); }
    std::vector<int> rampsReset;
    std::vector<RampCall> ramps;
    std::vector<std::string> hidden; // names the patient does not know
    bool generalService = true;
    std::vector<OtherChainCall> otherChains;

    bool knows(const char* name)
    {
        for (const std::string& h : hidden)
            if (h == name)
                return false;
        // The range check turns away wide names beyond this patient's count, which indexOf
        // accepts.
        const int id = indexOf(name);
        return id >= 0 && id < count;
    }

    // Guards the recorded chains, fluids and ramp lists, which the table may write on a service's
    // thread. A test that reads them while such a thread runs must hold it too.
    std::mutex callsLock;
    std::vector<ChainCall> chains;
    std::vector<FluidCall> fluids;
};

// The one patient the operation table serves in a test.
inline CorePatient*& current()
{
    // Null until a test sets it, and a plain pointer, so it must be set before a service thread
    // can call the table. The returned reference is what lets Controller assign it.
    static CorePatient* p = nullptr;
    return p;
}

// The table's function signature has no room to say which action was called, so each action gets
// its own instance, its number picking the name.
template <int Action>
int chainRecorder(void*, int patientId, cdgs_chainacion_arg* arg)
{
    static const char* const names[] = {"onset", "deliver", "paused", "postpartum"};
    OtherChainCall call{names[Action], patientId, arg->source.attribute, arg->word1, arg->word2, {}};
    // Only the onset action's argument is read as an array of onset rows; for the others it is
    // left untouched.
    if (Action == 0) {
        auto* rows = static_cast<varray*>(arg->argument);
        for (int i = 0; i < rows->getSize(rows); i++)
            call.rows.push_back(*static_cast<patdata_onsetevent_row*>(rows->get(rows, i)));
    }
    std::lock_guard<std::mutex> g(current()->callsLock);
    current()->otherChains.push_back(call);
    return 7;
}

// The entries are matched to the structure's members by position, so their order must follow its
// declaration. The lambdas capture nothing, as conversion to function pointers requires, and so
// find the patient through current().
inline const veso_coremanager_patient_ops* patientOps()
{
    static const veso_coremanager_patient_ops ops = {
        [](veso_coremanager_patient*, const char* name) -> const cmpatient_datainfo* {
            // Points into the info vector, so that vector must not be resized while a controller
            // may hold the result.
            return current()->knows(name) ? &current()->info[CorePatient::indexOf(name)] : nullptr;
        },
        [](veso_coremanager_patient*, const char* name) -> const cmpatient_basicunit* {
            return current()->knows(name) ? &current()->unit[CorePatient::indexOf(name)] : nullptr;
        },
        [](veso_coremanager_patient*, const char* name, int* period) {
            if (!current()->knows(name))
                return -1;
            // The period only ever rises: a request of 20000 becomes 120000 for SPO2 and stays
            // 20000 for HR. ABP, with -1, fails and leaves the caller's period as it was.
            int m = CorePatient::variable(CorePatient::indexOf(name)).modelPeriod;
            if (m < 0)
                return -1;
            *period = *period > m ? *period : m;
            return 0;
        },
        [](veso_coremanager_patient*, const char* name, int* period) {
            if (!current()->knows(name))
                return -1;
            int m = CorePatient::variable(CorePatient::indexOf(name)).modelPeriod;
            if (m < 0)
                return -1;
            *period = *period > m ? *period : m;
            return 0;
        },
        [](veso_coremanager_patient*, int n, const int* ids, float* values, int* modes, int* changed) {
            CorePatient* p = current();
            int rc = 0;
            // Both stores stay locked for the whole loop, so the values form one snapshot across
            // them. Code that needs both locks must take them in this order, or two threads could
            // block each other.
            lockVESOPatientBasicTypeDataArray(&p->stores[0]);
            lockVESOPatientBasicTypeDataArray(&p->stores[1]);
            for (int i = 0; i < n; i++) {
                veso_data_controller control{};
                if (ids[i] < 0 || ids[i] >= p->count ||
                    getFromVESOPatientBasicTypeDataArray(p->storeOf(ids[i]), p->slot[ids[i]], &values[i],
                                                         &control) != 0) {
                    // An id out of range leaves its places in the output arrays unwritten, while
                    // the rest are still read.
                    rc = -1;
                    continue;
                }
                if (modes != nullptr)
                    modes[i] = control.mode;
                if (changed != nullptr)
                    changed[i] = control.changed;
            }
            unlockVESOPatientBasicTypeDataArray(&p->stores[1]);
            unlockVESOPatientBasicTypeDataArray(&p->stores[0]);
            return rc;
        },
        [](veso_coremanager_patient*, int n, const int* ids, const float* values, int mode) {
            return current()->write(n, ids, values, 1, mode, false);
        },
        [](veso_coremanager_patient*, int n, const int* ids, const float* values, int mode) {
            return current()->write(n, ids, values, 1, mode, true);
        },
        [](veso_coremanager_patient*, int n, const int* ids, const float* values, int mode) {
            // The same path as an ordinary write, but marked changed 2 instead of 1, so a test can
            // tell the two apart with get().
            return current()->write(n, ids, values, 2, mode, false);
        },
        [](veso_coremanager_patient*, int id, int) {
            std::lock_guard<std::mutex> g(current()->callsLock);
            current()->rampsRegistered.push_back(id);
            return 1;
        },
        [](veso_coremanager_patient*, int id) {
            std::lock_guard<std::mutex> g(current()->callsLock);
            current()->rampsReset.push_back(id);
            return 0;
        },
        [](veso_coremanager_patient*, int id, float target, int durationMs, veso_data_controller* control) {
            CorePatient* p = current();
            std::lock_guard<std::mutex> g(p->callsLock);
            bool registered = false;
            for (int r : p->rampsRegistered)
                registered = registered || r == id;
            // A ramp on an unregistered variable fails and is not recorded. A reset does not undo
            // the registration, so a ramp can still start after one.
            if (!registered)
                return -1;
            p->ramps.push_back({id, target, durationMs, control->changed});
            return 0;
        },
        [](veso_coremanager_patient*, varray* items) {
            CorePatient* p = current();
            std::lock_guard<std::mutex> g(p->callsLock);
            // Ramps here never progress or end: each one started is reported on every call, with
            // its full duration in both duration fields.
            for (const RampCall& r : p->ramps) {
                patdata_onset_item item{};
                std::strncpy(item.name, CorePatient::nameOf(r.id).c_str(), sizeof(item.name) - 1);
                item.snapshot = {0, 0.0f, r.changed, r.target, r.durationMs, r.durationMs};
                items->add(items, -1, &item);
            }
            return (int)p->ramps.size();
        },
        [](veso_coremanager_patient*) { return current()->time.load(); },
        [](veso_coremanager_patient* p) { return p->reference; },
        [](veso_coremanager_patient* p) { return p->state.load(); },
        [](veso_coremanager_patient* r, cmpatient_ident* card) {
            // initPatientDataServiceAgent reads the card once, so kind and cardTimer must be set
            // before it. A remote kind makes a relay wait on the timer and keep the update pair
            // for its local clients.
            CorePatient* p = current();
            *card = {7, r->reference, p->kind, p->cardTimer, &p->updatePair};
            return 0;
        },
        [](veso_coremanager_patient*) {
            // A shared runner reads the speed once at its start and again after each tick it
            // serves, however many services it has.
            current()->speedReads++;
            return current()->speed.load();
        },
        [](veso_coremanager_patient*) {
            current()->wakes++;
            // Repeats the bump with the current count, so a service that joined a waiting runner
            // gets a tick already published, and a stopping thread is released from its wait.
            current()->bump();
            return 0;
        },
        [](void*, cs_action_src*, int patientId, int mode, varray* rows) {
            // The call is copied before the lock is taken, which keeps the locked part to the
            // append.
            FluidCall call{patientId, mode, {}};
            for (int i = 0; i < rows->getSize(rows); i++)
                call.rows.push_back(*static_cast<patdata_fluid_row*>(rows->get(rows, i)));
            std::lock_guard<std::mutex> g(current()->callsLock);
            current()->fluids.push_back(call);
            return 0;
        },
        [](void*, int patientId, cdgs_chainacion_arg* arg) {
            auto* rows = static_cast<varray*>(arg->argument);
            ChainCall call{patientId, arg->source.attribute, arg->word1, {}};
            for (int i = 0; i < rows->getSize(rows); i++)
                call.rows.push_back(*static_cast<patdata_setevent_row*>(rows->get(rows, i)));
            std::lock_guard<std::mutex> g(current()->callsLock);
            current()->chains.push_back(call);
            return 0;
        },
        [](void* core) -> void* { return current()->generalService ? core : nullptr; },
        chainRecorder<0>,
        chainRecorder<1>,
        chainRecorder<2>,
        chainRecorder<3>,
        // The stand-in patient's catalogue bounds FIO2 to 21 .. 100 %; every
        // value passes its client range first, as a real patient's write.
        [](veso_coremanager_patient*, int id, float* value) {
            _VESOVariableBasicUnit_t fio2{};
            fio2.limits = VESO_LIMIT_MINIMUM | VESO_LIMIT_MAXIMUM;
            fio2.minimum = 21.0f;
            fio2.maximum = 100.0f;
            // Kept in a local so that the pointer from c_str() stays valid through the call below.
            const std::string name = CorePatient::nameOf(id);
            return gateVESOOutsideValue(name.c_str(), name == "FIO2" ? &fio2 : nullptr, value);
        },
    };
    return &ops;
}

// Only its address is used, as the core service that the owner's operations return.
inline int fakeCoreService = 0;
inline const veso_pdsagt_owner_ops kOwnerOps = {
    [](void*) -> void* { return &fakeCoreService; },
    [](void*) { return 0x03000001; },
};

// A controller inside an application agent's service, over the patient.
struct Controller {
    explicit Controller(CorePatient& p, int kind = VESO_PDSAGT_APPLICATION)
    {
        // Set ahead of the init below, which is handed the table that depends on it. The latest
        // Controller wins, so two patients cannot be served at the same time.
        current() = &p;
        service.kind = kind;
        service.owner = &service;
        service.owner_ops = &kOwnerOps;
        // Binds the controller alone, with the scheduler's timer and no update pair. No service is
        // started, so the test itself drives each step.
        cs_patdata_ctrl_initarg init = {0x00010000, 12000, p.timer, &p.record, nullptr, &service, patientOps()};
        EXPECT_EQ(initPatientDataController(&service.controller, &init), 0);
    }
    // Destroys only the controller, since the service around it was not set up by its own init.
    // Declare the CorePatient first, so that it is destroyed after this.
    ~Controller() { EXPECT_EQ(destroyPatientDataController(&service.controller), 0); }
    app_patdataservice_datacontroller* operator->() { return &service.controller; }
    app_patdataservice_datacontroller* get() { return &service.controller; }
    veso_patdataservice_agt service{};
};

} // namespace pdc_test
