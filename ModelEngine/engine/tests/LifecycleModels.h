// A small test-only model set for the patient's lifecycle, registered as
// the adult set through the engine's registry: a beat model that counts
// its ticks (in an output and a state, so that a rewind shows in it), the
// real pharmacokinetic model, and stand-ins for the circulation, lung and
// gas-exchange models that note the calls their class operations receive.
// Everything a test reads while the model thread runs is atomic.
#pragma once

#include "BaseModel.h"
#include "DataIdentifier.h"
#include "ExecutionGroup.h"
#include "ModelData.h"
#include "ModelEngine.h"
#include "PKModel.h"
#include "PatientLifecycle.h"
#include "VESOThread.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>

namespace pelorin_test {

using namespace com_zir::model;

// Counts: ABEATTIME := ABEATTIME_S + 1 in every tick. A delay makes each
// tick take that long.
class CountingBeatModel : public BaseModel {
public:
    struct States : ModelDataGroup {
        ModelDataType<float> count{this, "ABEATTIME_S", 0.0f};
    };
    struct Outputs : ModelDataGroup {
        ModelDataType<float> count{this, "ABEATTIME", 0.0f};
    };

    CountingBeatModel(unsigned int uid, const ModelConfig& config) : BaseModel(uid, config) {}

    ModelType getModelType() const override { return MODEL_CRBS; }
    const char* getModelName() const override { return "CRBS"; }
    ModelDataGroup* GetStateData() override { return &states; }
    ModelDataGroup* GetOutputData() override { return &outputs; }
    void calculateOutputs() override
    {
        int ms = delayMs.load();
        if (ms > 0)
            vesoUSleep(ms * 1000);
        outputs.count.value = states.count.value + 1.0f;
        ticks.fetch_add(1);
    }
    void calculateStates() override { states.count.value = outputs.count.value; }

    States states;
    Outputs outputs;
    static inline std::atomic<int> ticks{0};
    static inline std::atomic<int> delayMs{0};
};

// A model of a given type without variables; its class operations note
// their last call.
template <ModelType T>
class StandIn : public BaseModel {
public:
    StandIn(unsigned int uid, const ModelConfig& config) : BaseModel(uid, config) {}
    ModelType getModelType() const override { return T; }
    const char* getModelName() const override { return "STANDIN"; }
    void calculateOutputs() override {}
    void calculateStates() override {}
};

struct ClassCalls {
    std::atomic<int> calls{0};
    std::atomic<int> mode{-1};
    std::atomic<int> category{-1};
    std::atomic<float> volume{0.0f};
    std::atomic<int> duration{-1};
};

inline ClassCalls lungCalls, gasCalls, fluidCalls;

inline int noteLungs(BaseModel*, int mode)
{
    lungCalls.mode = mode;
    lungCalls.calls++;
    return 0;
}

inline int noteGases(BaseModel*, int mode)
{
    gasCalls.mode = mode;
    gasCalls.calls++;
    return 0;
}

inline int noteFluid(BaseModel*, int category, float volume, int durationMs)
{
    fluidCalls.category = category;
    fluidCalls.volume = volume;
    fluidCalls.duration = durationMs;
    fluidCalls.calls++;
    return 0;
}

template <class X>
ModelClass classWith(int (*switchMode)(BaseModel*, int) = nullptr,
                     int (*changeFluid)(BaseModel*, int, float, int) = nullptr)
{
    ModelClass c;
    c.create = &BaseModelImpl<X>::createModelAndWrapper;
    c.switchMode = switchMode;
    c.changeFluid = changeFluid;
    return c;
}

inline int indexOf(const char* alias)
{
    return getMEVariableBasicUnitByAlias(VESO_PATIENT_ADULT, alias)->index;
}

// The test set's starting values for the adult type: a few telling ones,
// the rest 0.
inline const vesopatienttemplate* lifecycleTemplate()
{
    static vesopatienttemplate pairs[VESO_DATABLOCK_SIZE] = {};
    static std::once_flag once;
    std::call_once(once, [] {
        const vesopatienttemplate byIndex[] = {{indexOf("CO"), 96.083f},      {indexOf("MAP"), 78.101f},
                                               {indexOf("HR"), 72.0f},        {indexOf("BODYTEMP"), 36.5f},
                                               {indexOf("PATIENTWEIGHT"), 70.0f}};
        std::copy(std::begin(byIndex), std::end(byIndex), pairs);
    });
    return pairs;
}

// The engine's start-up once per process, then the test set and its
// template in place of the adult ones.
inline void useLifecycleModelSet()
{
    static std::once_flag once;
    std::call_once(once, [] { initVESOModelEngine(); });
    registerVESOPatientDataTemplate(VESO_PATIENT_ADULT, lifecycleTemplate());
    for (int t = 0; t < VESO_MODEL_CLASSES; t++)
        ModelEngine::registerModelClass((ModelType)t, ModelClass());
    ModelEngine::registerModelClass(MODEL_CRBS, classWith<CountingBeatModel>());
    ModelEngine::registerModelClass(MODEL_PK, pkModelClass());
    ModelEngine::registerModelClass(MODEL_UCV, classWith<StandIn<MODEL_UCV>>(nullptr, noteFluid));
    ModelEngine::registerModelClass(MODEL_LCWM, classWith<StandIn<MODEL_LCWM>>(noteLungs));
    ModelEngine::registerModelClass(MODEL_PGE, classWith<StandIn<MODEL_PGE>>(noteGases));
    ModelEngine::registerModelSet(MODEL_SET_ADULT, [](ModelEngine& e) {
        e.createModel(MODEL_CRBS, 1, BaseModel::ModelConfig(1, 1));
        e.createModel(MODEL_PK, 5, BaseModel::ModelConfig(1, 2));
        e.createModel(MODEL_LCWM, 12, BaseModel::ModelConfig(1, 1));
        e.createModel(MODEL_UCV, 13, BaseModel::ModelConfig(1, 1));
        e.createModel(MODEL_PGE, 15, BaseModel::ModelConfig(1, 1));
        e.addExecutionGroup(new FixedExecutionGroup(1, 12));
        e.addExecutionGroup(new FixedExecutionGroup(2, 120));
    });
    CountingBeatModel::delayMs = 0;
    for (ClassCalls* c : {&lungCalls, &gasCalls, &fluidCalls}) {
        c->calls = 0;
        c->mode = -1;
        c->category = -1;
        c->duration = -1;
    }
}


inline float liveOf(patient* p, const char* alias)
{
    float v = 0.0f;
    getPatientModelDataByRefer(p, (int)variableIndexToReference(indexOf(alias)), &v);
    return v;
}

} // namespace pelorin_test
