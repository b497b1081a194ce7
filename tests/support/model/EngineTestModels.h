// Test-only models for the engine's tests: a probe model of any type whose
// variables are named by a layout (real aliases of the patient's catalogue,
// so that the engine publishes and loads them), whose two steps note what
// they saw in a journal shared by all probes, and whose computations a test
// can set. A test registers the probe classes it needs with the engine's
// factory; the engine creates them by type.
#pragma once

#include "BaseModel.h"
#include "DataConnector.h"
#include "ModelData.h"
#include "ModelEngine.h"
#include "PatientModel.h"
#include "TestPatient.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pelorin_test {

using namespace com_zir::model;

struct ProbeLayout {
    ModelType type;
    const char* name;
    std::vector<const char*> parameters, inputs, states, outputs;
};

class ProbeModel : public BaseModel {
public:
    // A group whose float items the layout names; they start at 0.
    class Group : public ModelDataGroup {
    public:
        explicit Group(const std::vector<const char*>& ids)
        {
            for (const char* id : ids) {
                items.push_back(std::make_unique<ModelDataType<float>>());
                items.back()->registerData(this, id);
            }
        }
        float& operator[](const char* id)
        {
            return static_cast<ModelDataType<float>*>(find(id))->value;
        }
        std::vector<std::unique_ptr<ModelDataType<float>>> items;
    };

    ProbeModel(unsigned int uid, const ModelConfig& config, const ProbeLayout& layout)
        : BaseModel(uid, config), parameters(layout.parameters), inputs(layout.inputs), states(layout.states),
          outputs(layout.outputs), mLayout(layout)
    {
    }
    ~ProbeModel() override { deletions++; }

    ModelType getModelType() const override { return mLayout.type; }
    const char* getModelName() const override { return mLayout.name; }
    ModelDataGroup* GetParameterData() override { return &parameters; }
    ModelDataGroup* GetInputData() override { return &inputs; }
    ModelDataGroup* GetStateData() override { return &states; }
    ModelDataGroup* GetOutputData() override { return &outputs; }

    // Journal entries are "<name>:O<repetition>" and "<name>:S<repetition>".
    void calculateOutputs() override
    {
        journal.push_back(std::string(mLayout.name) + ":O" + std::to_string(mRepetitionIndex));
        if (onOutputs)
            onOutputs(*this);
    }
    void calculateStates() override
    {
        journal.push_back(std::string(mLayout.name) + ":S" + std::to_string(mRepetitionIndex));
        if (onStates)
            onStates(*this);
    }
    void syncData() override
    {
        BaseModel::syncData();
        journal.push_back(std::string(mLayout.name) + ":sync");
    }

    // The journal entries of one model, in order.
    static std::vector<std::string> entriesOf(const char* name)
    {
        std::vector<std::string> out;
        std::string prefix = std::string(name) + ":";
        for (const std::string& e : journal)
            if (e.rfind(prefix, 0) == 0)
                out.push_back(e.substr(prefix.size()));
        return out;
    }

    Group parameters, inputs, states, outputs;
    std::function<void(ProbeModel&)> onOutputs, onStates;

    static inline std::vector<std::string> journal;
    static inline int deletions = 0;

private:
    const ProbeLayout& mLayout;
};

// The class of one layout, constructible the way the factory constructs.
template <const ProbeLayout& L>
class Probe : public ProbeModel {
public:
    Probe(unsigned int uid, const ModelConfig& config) : ProbeModel(uid, config, L) {}
};

template <const ProbeLayout& L>
ModelClass probeClass()
{
    ModelClass c;
    c.create = &BaseModelImpl<Probe<L>>::createModelAndWrapper;
    return c;
}

// Layouts of a few model types, with aliases of their own sub-blocks.
inline const ProbeLayout BEAT{MODEL_CRBS, "BEAT", {}, {"PACING", "HR", "RHYTHM"}, {"ABEAT_S"}, {"ABEAT", "VBEATRATE"}};
inline const ProbeLayout RHYTHM{MODEL_CRRHY, "RHYTHM", {"VTACHTHRESHOLD"}, {"FORCE_ASYSTOLE", "ABEAT", "HR", "PEEP"},
                                {"TMVTACH"}, {"RHYTHM", "HR", "HP"}};
inline const ProbeLayout THERMO{MODEL_TCO, "THERMO", {"F1"}, {"FTH", "MORPHINEC", "NEVER"}, {"TRA", "TPA"}, {"TB"}};
inline const ProbeLayout BREATH{MODEL_RRWPC, "BREATH", {}, {"FRR"}, {}, {"FN", "RRATE"}};
inline const ProbeLayout PHARMA{MODEL_PK, "PHARMA", {}, {}, {}, {"BASELINE_HR"}};
inline const ProbeLayout CIRCULATION{MODEL_UCV, "CIRCULATION", {}, {}, {}, {"CO"}};
inline const ProbeLayout LUNGS{MODEL_LCWM, "LUNGS", {}, {}, {}, {}};
inline const ProbeLayout GASES{MODEL_PGE, "GASES", {}, {}, {}, {}};
inline const ProbeLayout CARDIOTOCOGRAPH{MODEL_CTG, "CARDIOTOCOGRAPH", {}, {}, {}, {"CTG_FHR"}};
// A model whose ids are no aliases of the catalogue.
inline const ProbeLayout STRANGER{MODEL_MOB, "STRANGER", {"NOT_A_PARAMETER"}, {}, {}, {"CII", "NOT_AN_OUTPUT"}};

// Reads a fixed value, counts its reads and its deletion.
class CountingAccessor : public DataAccessor {
public:
    CountingAccessor(float value, int* reads, int* deletions) : mValue(value), mReads(reads), mDeletions(deletions) {}
    ~CountingAccessor() override
    {
        if (mDeletions != nullptr)
            (*mDeletions)++;
    }
    void get(float& out) const override
    {
        if (mReads != nullptr)
            (*mReads)++;
        out = mValue;
    }
    void get(int& out) const override { out = (int)mValue; }
    void get(bool& out) const override { out = mValue != 0.0f; }
    void get(unsigned int& out) const override { out = (unsigned int)mValue; }

private:
    float mValue;
    int* mReads;
    int* mDeletions;
};

// A test patient with its engine. The engine goes first, then the model
// shells, the way the patient's deletion frees them.
struct EnginePatient {
    explicit EnginePatient(VESOPatientType type = VESO_PATIENT_ADULT)
    {
        t.p->type = type;
        engine = std::make_unique<ModelEngine>(t.p);
    }
    ~EnginePatient()
    {
        engine.reset();
        for (model*& shell : t.slots) {
            destroyEmptyModel(shell);
            shell = nullptr;
        }
    }

    ProbeModel& probe(unsigned int uid) { return *dynamic_cast<ProbeModel*>(engine->findModel(uid)); }

    static int indexOf(const char* alias)
    {
        return getMEVariableBasicUnitByAlias(VESO_PATIENT_ADULT, alias)->index;
    }
    float live(const char* alias) const { return t.p->live.value[indexOf(alias)]; }
    float working(const char* alias) const { return t.p->working.value[indexOf(alias)]; }
    float mirror(const char* alias) const { return t.p->mirror.value[indexOf(alias)]; }
    int flag(const char* alias) const { return t.p->indicator.flag[indexOf(alias)]; }

    // An outside write into the live block with the given flag (1 once, 2 held).
    void write(const char* alias, float value, int32_t flag)
    {
        uint32_t reference = variableIndexToReference(indexOf(alias));
        patient_model_x_arg arg{1, &reference, nullptr, &value, &flag};
        setPatientModelDataByReferences(t.p, &arg);
    }

    void ticks(int n)
    {
        for (int i = 0; i < n; i++)
            engine->tick();
    }

    TestPatient t;
    std::unique_ptr<ModelEngine> engine;
};

} // namespace pelorin_test
