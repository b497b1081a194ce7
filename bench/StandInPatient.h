// The stand-in patient of the subscription benchmarks: 50 read-only
// variables V0 to V49 in one real value store (variable i is slot i), a
// hand-driven scheduler timer and update pair, and the core-manager patient
// operations the data controllers and their services call. One patient per
// program; a tick writes every value anew, as a running model does.
#pragma once

#include "VESOCoreManagerPatientOperations.h"
#include "VESOPatientDataController.h"
#include "VESOPatientDataStorage.h"
#include "Scheduler.h"

#include <cstdio>

struct veso_coremanager_patient {
    int reference = 0;
};

namespace pelorin_bench {

constexpr int STANDIN_VARIABLES = 50;
constexpr int STANDIN_PERIOD_US = 12000;

struct StandInPatient {
    veso_coremanager_patient record;
    veso_basictype_data_arr store{};
    cmpatient_datainfo infos[STANDIN_VARIABLES]{};
    cmpatient_basicunit unit = {0x1, 0, 0.0f};
    schedtimer timer{};
    mtxcondpair updatePair{};
    int ticks = 0;

    void init(int reference)
    {
        record.reference = reference;
        initVESOPatientBasicTypeDataArray(&store, STANDIN_VARIABLES);
        for (int i = 0; i < STANDIN_VARIABLES; i++) {
            float v = (float)i;
            infos[i] = {addToVESOPatientBasicTypeDataArray(&store, &v), VESO_CMVAR_KIND_READ_ONLY};
        }
        initVESOCondMutexPair(&timer.pair);
        timer.period = STANDIN_PERIOD_US;
        timer.tickCount = 0;
        initVESOCondMutexPair(&updatePair);
        ticks = 0;
    }

    void destroy()
    {
        destroyVESOCondMutexPair(&timer.pair);
        destroyVESOCondMutexPair(&updatePair);
        destroyVESOPatientBasicTypeDataArray(&store);
    }

    // Every value moves; the services are not woken.
    void write()
    {
        ticks++;
        for (int i = 0; i < STANDIN_VARIABLES; i++)
            updateVESOPatientBasicTypeDataArray(&store, infos[i].id, (float)(ticks + i), {1, 0});
    }

    // A tick of the running patient: the values, the timer, the update pair.
    void tick()
    {
        write();
        bump(&timer.pair, &timer.tickCount);
        publish();
    }

    // The update pair's bump, stamped with the tick whose values are in.
    void publish()
    {
        lockVESOCondMutexPair(&timer.pair);
        const int tick = timer.tickCount;
        unlockVESOCondMutexPair(&timer.pair);
        bumpVESOCondMutexPair(&updatePair, &tick);
    }

    static void bump(mtxcondpair* pair, int* counter)
    {
        lockVESOCondMutexPair(pair);
        (*counter)++;
        broadcastVESOCondMutex(pair);
        unlockVESOCondMutexPair(pair);
    }
};

inline StandInPatient& standIn()
{
    static StandInPatient p;
    return p;
}

inline int standInIndexOf(const char* name)
{
    int i = -1;
    return std::sscanf(name, "V%d", &i) == 1 && i >= 0 && i < STANDIN_VARIABLES ? i : -1;
}

// A subscription request for every variable at the timer's period, in
// rows the caller deletes.
inline int standInRequests(varray* rows)
{
    if (initVESOArray(rows, STANDIN_VARIABLES, 0, sizeof(patsub_request_row)) != 0)
        return -1;
    for (int i = 0; i < STANDIN_VARIABLES; i++) {
        patsub_request_row r{STANDIN_PERIOD_US, 0, {}};
        std::snprintf(r.name, sizeof(r.name), "V%d", i);
        rows->add(rows, -1, &r);
    }
    return 0;
}

inline const veso_coremanager_patient_ops* standInOps()
{
    static const veso_coremanager_patient_ops ops = [] {
        veso_coremanager_patient_ops o{};
        o.getCoreManagerPatientDataInfo = [](veso_coremanager_patient*, const char* name) -> const cmpatient_datainfo* {
            int i = standInIndexOf(name);
            return i < 0 ? nullptr : &standIn().infos[i];
        };
        o.getCoreManagerPatientDataBasicUnit = [](veso_coremanager_patient*,
                                                  const char*) -> const cmpatient_basicunit* { return &standIn().unit; };
        o.addCoreManagerPatientModelSubscription = [](veso_coremanager_patient*, const char*, int*) { return 0; };
        o.getCoreManagerPatientDataByCMPIDs = [](veso_coremanager_patient*, int n, const int* ids, float* values,
                                                 int* modes, int* changed) {
            veso_basictype_data_arr* store = &standIn().store;
            int rc = 0;
            lockVESOPatientBasicTypeDataArray(store);
            for (int i = 0; i < n; i++) {
                veso_data_controller control{};
                rc |= getFromVESOPatientBasicTypeDataArray(store, ids[i], &values[i], &control);
                if (modes != nullptr)
                    modes[i] = control.mode;
                if (changed != nullptr)
                    changed[i] = control.changed;
            }
            unlockVESOPatientBasicTypeDataArray(store);
            return rc;
        };
        o.getCoreManagerPatientTime = [](veso_coremanager_patient*) { return 0.0f; };
        o.getCoreManagerPatientReference = [](veso_coremanager_patient* p) { return p->reference; };
        o.getCoreManagerPatientState = [](veso_coremanager_patient*) { return 5; };
        o.getCoreManagerPatientIDCard = [](veso_coremanager_patient* p, cmpatient_ident* card) {
            *card = {0, p->reference, VESO_CMPATIENT_LOCAL, &standIn().timer, &standIn().updatePair};
            return 0;
        };
        o.getCoreManagerPatientSpeed = [](veso_coremanager_patient*) { return 1.0f; };
        o.wakeCoreManagerPatientClients = [](veso_coremanager_patient*) {
            bumpVESOCondMutexPair(&standIn().updatePair, nullptr);
            return 0;
        };
        return o;
    }();
    return &ops;
}

} // namespace pelorin_bench
