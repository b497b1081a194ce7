// The PK model class: its inputs (weight and the six agents' pressures),
// the step of every drug shell, and the drug-effect outputs: per channel
// the sum of each drug's alpha weight times its activation, the cardiac and
// respiratory potencies, and the receptor blockade of the neuromuscular
// blockers. The outputs go straight into the model's output sub-block of
// the working block, which the engine then publishes.
#include "PKModel.h"

#include "CSLog.h"
#include "PatientDrugLookup.h"
#include "VESOThread.h"
#include "pd.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

// Each step runs the drug shells and reduces their effect concentrations to a flat block of 26
// floats. The engine's factory creates the model through pkModelClass, and initialize then ties it
// to a patient, gives its shell a zeroed input block and fetches the concentration table with its
// lock. Until that has happened the input methods do nothing. calculateOutputs holds the table's
// write lock from the first shell to the last stored output, so the sums and the blockade come
// from one and the same step.
const uint32_t pkInputMap[VESO_PK_INPUTS] = {1250, 151, 152, 153, 154, 155, 156};

namespace com_zir {
namespace model {

namespace {

// Output positions: the channel sums, then the two potencies repeated over
// the eight channels, then the blockade and the blocker type.
constexpr int OUT_BASELINE = 0;
// Positions 8 to 15 hold the cardiac potency and 16 to 23 the respiratory one, so with the
// blockade at 24 and the type at 25 the block has VESO_PK_OUTPUTS (26) values.
constexpr int OUT_POTENCY_CARDIAC = 8;
constexpr int OUT_POTENCY_RESPIRATORY = 16;
constexpr int OUT_BLOCKADE = 24;
constexpr int OUT_BLOCKER_TYPE = 25;

// The channel on which neuromuscular blockers act.
constexpr int BLOCKER_CHANNEL = 7;
// The blockade at a blocker's threshold effect.
constexpr float BLOCKADE_AT_THRESHOLD = 60.0f;

template <typename Weight>
float sumOverDrugs(VESODrugLayer** layers, varray* concentrations, Weight weight)
{
    float sum = 0;
    int count = getVArraySize(concentrations);
    for (int i = 0; i < count; i++) {
        auto* c = (DrugConcentration*)getFromVArray(concentrations, i);
        // A null element or a reference that names no drug in these layers leaves d null, and the
        // entry adds nothing.
        drugparameters* d = c != nullptr ? getDrugParameter(layers, (uint32_t)c->reference) : nullptr;
        if (d == nullptr)
            continue;
        float activation = 0;
        drugActivation(d->pd.edmin, d->pd.edmax, c->concentration[VESO_CONCENTRATION_EFFECT], &activation);
        sum += weight(d->pd) * activation;
    }
    return sum;
}

// The relaxed store keeps each float whole for a concurrent atomic reader but sets no order
// between positions, so it does not make the 26 values one consistent set.
void storeOutput(float* outputs, int position, float value)
{
    std::atomic_ref<float>(outputs[position]).store(value, std::memory_order_relaxed);
}

// The cast holds because pkModelClass pairs this function with a creator for PKModel.
void bindPKModel(BaseModel* m, ::patient* p)
{
    static_cast<PKModel*>(m)->initialize(p);
}

} // namespace

ModelClass pkModelClass()
{
    ModelClass cls;
    cls.create = BaseModelImpl<PKModel>::createModelAndWrapper;
    cls.bindPatient = bindPKModel;
    return cls;
}

PKModel::PKModel(unsigned int uid, const BaseModel::ModelConfig& config)
    : BaseModel(uid, config), drugData{nullptr, nullptr}, patient(nullptr)
{
}

// The map owns the drug shells, so they are destroyed here; the model's own shell in the patient's
// slot is left alone.
PKModel::~PKModel()
{
    for (auto& entry : models)
        destroyPKModel(entry.second);
    models.clear();
}

// Looked up on every call instead of being cached, so a changed slot is seen; null before
// initialize.
model* PKModel::ownShell() const
{
    if (patient == nullptr || patient->models == nullptr)
        return nullptr;
    return patient->models[MODEL_PK];
}

// Checks and allocation come before the first change, so a failed call leaves an earlier binding
// as it was.
int PKModel::initialize(::patient* p)
{
    if (p == nullptr || p->models == nullptr || p->models[MODEL_PK] == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    model* shell = p->models[MODEL_PK];
    auto* inputs = (float*)std::calloc(VESO_PK_INPUTS, sizeof(float));
    if (inputs == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    patient = p;
    getPatientModelDrugData(p, &drugData);
    // The old block goes only once its successor exists. Freeing null is harmless, which covers
    // the first call.
    std::free(shell->inputs);
    shell->inputs = inputs;
    return 0;
}

void PKModel::syncData()
{
    BaseModel::syncData();
    model* shell = ownShell();
    if (shell != nullptr && shell->inputs != nullptr)
        dupModelInputs(shell, pkInputMap, VESO_PK_INPUTS);
}

void PKModel::readInputsForOutputs()
{
    model* shell = ownShell();
    if (shell != nullptr && shell->inputs != nullptr)
        getModelForwardInputs(shell, pkInputMap, VESO_PK_INPUTS);
}

// The lock is null until initialize has fetched the drug data.
void PKModel::calculateOutputs()
{
    if (drugData.lock != nullptr)
        lockForWrite(drugData.lock);
    // The shells run in order of drug name, and before the sums, which read the table's
    // concentrations after this step.
    for (auto& entry : models)
        entry.second->run(entry.second);

    // These zeros are what gets stored when there is no patient or table, so old outputs don't
    // linger.
    float cardiac = 0, respiratory = 0, blockade = 0;
    float baseline[VESO_PK_CHANNELS] = {};
    int blocker = 0;
    if (patient != nullptr && drugData.concentrations != nullptr) {
        VESODrugLayer** layers = patient->druglayers;
        potencyCoefficient(layers, drugData.concentrations, 0, &cardiac);
        potencyCoefficient(layers, drugData.concentrations, 1, &respiratory);
        for (int c = 0; c < VESO_PK_CHANNELS; c++)
            baseCoefficient(c, layers, drugData.concentrations, &baseline[c]);
        receptorBlockade(layers, drugData.concentrations, &blockade, &blocker);
    }
    model* shell = ownShell();
    if (shell != nullptr && shell->outputs != nullptr) {
        // For channel 3 this fills positions 3, 11 and 19.
        for (int c = 0; c < VESO_PK_CHANNELS; c++) {
            storeOutput(shell->outputs, OUT_BASELINE + c, baseline[c]);
            storeOutput(shell->outputs, OUT_POTENCY_CARDIAC + c, cardiac);
            storeOutput(shell->outputs, OUT_POTENCY_RESPIRATORY + c, respiratory);
        }
        storeOutput(shell->outputs, OUT_BLOCKADE, blockade);
        storeOutput(shell->outputs, OUT_BLOCKER_TYPE, (float)blocker);
    }
    if (drugData.lock != nullptr)
        unlockFromWrite(drugData.lock);
}

// On -1 the output is left untouched. The channel indexes alpha, hence the range check from 0 to
// 7.
int PKModel::baseCoefficient(int channel, VESODrugLayer** layers, varray* concentrations, float* out)
{
    if (layers == nullptr || concentrations == nullptr || out == nullptr || channel < 0 ||
        channel >= VESO_PK_CHANNELS)
        return -1;
    *out = sumOverDrugs(layers, concentrations, [channel](const drugpdpara& pd) { return pd.alpha[channel]; });
    return 0;
}

// Every value of which other than 0 selects the respiratory weight.
int PKModel::potencyCoefficient(VESODrugLayer** layers, varray* concentrations, int which, float* out)
{
    if (layers == nullptr || concentrations == nullptr || out == nullptr)
        return -1;
    *out = sumOverDrugs(layers, concentrations, [which](const drugpdpara& pd) {
        return which == 0 ? pd.betacardiac : pd.betarespiratory;
    });
    return 0;
}

// The strongest blocker counts, not the sum: 15 and 40 give 40.
int PKModel::receptorBlockade(VESODrugLayer** layers, varray* concentrations, float* blockade, int* type)
{
    if (layers == nullptr || concentrations == nullptr || blockade == nullptr || type == nullptr)
        return -1;
    float b = 0;
    int t = 0;
    int count = getVArraySize(concentrations);
    for (int i = 0; i < count; i++) {
        auto* c = (DrugConcentration*)getFromVArray(concentrations, i);
        drugparameters* d = c != nullptr ? getDrugParameter(layers, (uint32_t)c->reference) : nullptr;
        float e = c != nullptr ? c->concentration[VESO_CONCENTRATION_EFFECT] : 0;
        // The negated comparisons also skip a NaN, which would pass a plain test for zero or less.
        if (d == nullptr || !(e > 0) || !(d->pd.alpha[BLOCKER_CHANNEL] > 0))
            continue;
        // Type 2 sticks once set, so succinylcholine beside another blocker gives 2 in either
        // order.
        if (t != 2)
            t = std::strcmp(c->name, "succinylcholine") == 0 ? 1 : 2;
        // Above its threshold a blocker acts through its channel instead.
        if (d->pd.edmin >= 0 && e <= d->pd.edmin)
            b = std::max(b, e * BLOCKADE_AT_THRESHOLD / d->pd.edmin);
    }
    *blockade = b;
    *type = t;
    return 0;
}

} // namespace model
} // namespace com_zir
