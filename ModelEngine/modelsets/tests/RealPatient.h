// Helpers of the tests of patients with their real model sets: the engine
// set up once, ownership of a patient, a start without threads, runs of ticks, and a watched run in
// which every live value stays finite and the extremes of chosen values
// are taken after the first simulated minute.
#pragma once

#include "DataIdentifier.h"
#include "ModelEngine.h"
#include "ModelSets.h"
#include "OpenedPatient.h"
#include "PatientLifecycle.h"
#include "PatientStorage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace real_patient {

constexpr int TICKS_PER_MINUTE = 5000;

struct PatientDeleter {
    void operator()(patient* p) const { destroyPatient(p); }
};
typedef std::unique_ptr<patient, PatientDeleter> PatientPtr;

// The model sets and the model engine, set up once per test program
// (setting the engine up again would empty its drug bank under the
// patients of earlier tests).
inline void setUpModelEngine()
{
    static std::once_flag once;
    std::call_once(once, [] {
        com_zir::model::registerModelSets();
        initVESOModelEngine();
    });
}

// A childbirth patient made as a scenario is opened: the standard
// template with one stored value over it, the mother's weight.
inline PatientPtr childbirthAsOpened()
{
    return PatientPtr(createPatientAsOpened(VESO_PATIENT_CHILDBIRTH, 75.0f));
}

// Synchronised and ticked once the way a start does, without threads.
inline void prepareWithoutThreads(patient* p)
{
    EXPECT_EQ(initPatient(p, nullptr), 0);
    std::srand(0);
    preparePatient(p);
}

// The patient as a start prepares it: the adult from its template, the
// childbirth patient as a scenario with the mother's weight opens it.
inline PatientPtr preparedPatient(VESOPatientType type)
{
    PatientPtr p = type == VESO_PATIENT_CHILDBIRTH ? childbirthAsOpened()
                                                   : PatientPtr(createPatientWithVESOTemplate(type));
    if (p != nullptr)
        prepareWithoutThreads(p.get());
    return p;
}

// The first index whose live value is not finite, or 0.
inline int firstNotFinite(patient* p)
{
    for (int i = 1; i < VESO_DATABLOCK_SIZE; i++)
        if (!std::isfinite(p->live.value[i]))
            return i;
    return 0;
}

inline void ticks(patient* p, int n)
{
    for (int i = 0; i < n; i++)
        p->engine->tick();
}

// Atomic like the model thread's stores, so it may be read while the
// patient runs.
inline float liveOf(patient* p, const char* alias)
{
    float& value = p->live.value[com_zir::model::getMEVariableBasicUnitByAlias(p->type, alias)->index];
    return std::atomic_ref<float>(value).load(std::memory_order_relaxed);
}

struct WatchedRange {
    const char* alias;
    float low, high;
    float min = INFINITY, max = -INFINITY;
};

// Every 25th tick of the run all live values must be finite; after the
// first minute the ranges take their extremes and each() is called.
inline void runWatched(patient* p, int minutes, std::vector<WatchedRange>& ranges,
                       const std::function<void()>& each = nullptr)
{
    for (int tick = 1; tick <= minutes * TICKS_PER_MINUTE; tick++) {
        p->engine->tick();
        if (tick % 25 != 0)
            continue;
        for (int i = 1; i < VESO_DATABLOCK_SIZE; i++)
            ASSERT_TRUE(std::isfinite(p->live.value[i])) << "index " << i << " at tick " << tick;
        if (tick <= TICKS_PER_MINUTE)
            continue;
        for (WatchedRange& r : ranges) {
            const float v = liveOf(p, r.alias);
            r.min = std::min(r.min, v);
            r.max = std::max(r.max, v);
        }
        if (each)
            each();
    }
}

inline void expectWithin(const std::vector<WatchedRange>& ranges)
{
    for (const WatchedRange& r : ranges) {
        std::printf("%-15s %8.2f .. %8.2f\n", r.alias, (double)r.min, (double)r.max);
        EXPECT_GE(r.min, r.low) << r.alias;
        EXPECT_LE(r.max, r.high) << r.alias;
    }
}

} // namespace real_patient
