// Pharmacokinetic shells of single drugs: creation, the compartment and
// effect-site step, the gas step, the normalising factor, dosing, reset,
// resume and save.
//
// A shell looks its drug's parameters up again at every use: they live in
// a drug layer's table, which grows (and moves) when a layer gains drugs,
// and the drug's reference moves when another layer's definition takes
// over. The concentration record is the PK model's to keep reachable
// (PKModel.cpp points the shells at their records again when the table
// grows). Compartment amounts and rates are per kilogram, times in minutes.
#include "pk.h"

#include "BaseModel.h"
#include "CSLog.h"
#include "PatientDrugLookup.h"
#include "VESOSaturate.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace com_zir {
namespace model {

const char pkAAGas[VESO_AAGAS_COUNT][VESO_DRUG_NAME_SIZE] = {
    "N2O", "ISOFLURANE", "SEVOFLURANE", "ENFLURANE", "HALOTHANE", "DESFLURANE",
};

namespace {

// The step of a unit bolus when the normalising factor is searched, and
// the number of steps after which the search gives up (one hour).
constexpr float KN_STEP = 0.002f;
constexpr int KN_STEPS = 30000;

// An effect-site concentration at or below this is no drug left to save.
constexpr float SAVE_THRESHOLD = 1e-8f;

// The partial pressure (mmHg) of one concentration unit of a gas.
constexpr float GAS_PRESSURE_UNIT = 7.6f;

// The shells' run slot takes no result; these carry the two steps.
void stepDrug(void* shell) { runPKModel(shell); }
void stepGas(void* shell) { runAAGasPKModel(shell); }

bool isGasShell(const model* shell) { return shell->run == stepGas; }

// One compartment over dt with the infusion rate r.
float advanceCompartment(float x, float lambda, float r, float dt)
{
    if ((x > 0 || r > 0) && lambda != 0) {
        float decay = std::exp(-lambda * dt);
        return ((1 - decay) * r) / lambda + x * decay;
    }
    return 0;
}

// A definition from the drug configuration may lack a central volume (a
// drug written down with zeros); it has no plasma concentration rather
// than an infinite one that would reach every published concentration.
float plasmaConcentration(const drugpkpara* p, const pkstates* s)
{
    if (!(p->v1 > 0))
        return 0;
    float a3 = 1 - p->a1 - p->a2;
    return (p->a2 * s->X2 + p->a1 * s->X1 + a3 * s->X3) * (1 / p->v1);
}

// The three compartments and the plasma concentration.
void advancePlasma(const drugpkpara* p, pkstates* s, float dt)
{
    float r = s->infusionRate;
    s->X1 = advanceCompartment(s->X1, p->lambda1, r, dt);
    if (p->a2 > 0)
        s->X2 = advanceCompartment(s->X2, p->lambda2, r, dt);
    if (1 - p->a1 - p->a2 > 0)
        s->X3 = advanceCompartment(s->X3, p->lambda3, r, dt);
    s->Cp = plasmaConcentration(p, s);
}

// Whether the effect site has any drug to move: with neither a drug at the
// site nor one arriving from the plasma it stays empty.
bool effectSiteMoves(const drugpkpara* p, const pkstates* s)
{
    return s->Ce > 0 || s->Cp * p->keo > 0;
}

float nextEffectSite(const drugpkpara* p, const pkstates* s, float dt)
{
    if (p->keo == 0)
        return s->Cp;
    if (!effectSiteMoves(p, s))
        return 0;
    float decay = std::exp(-p->keo * dt);
    return ((1 - decay) * s->Cp * p->keo) / p->keo + s->Ce * decay;
}

// The parameters of the drug that the shell's record names now.
drugpkpara* currentParameters(model* shell)
{
    DrugConcentration* record = getPKModelRecord(shell);
    if (record == nullptr)
        return nullptr;
    drugparameters* d = getPatientDrugParameter(shell->patient, (uint32_t)record->reference);
    return d != nullptr ? &d->pk : nullptr;
}

bool finiteState(const drugpkstates* s)
{
    return std::isfinite(s->X1) && std::isfinite(s->X2) && std::isfinite(s->X3) && std::isfinite(s->Ce) &&
           std::isfinite(s->infusionRate);
}

} // namespace

int getAAGasIndex(const char* name)
{
    if (name == nullptr)
        return -1;
    for (int g = 0; g < VESO_AAGAS_COUNT; g++)
        if (std::strcmp(name, pkAAGas[g]) == 0)
            return g;
    return -1;
}

model* createPKModel(::patient* p, uint32_t ref, pkinputdat* inputs, DrugConcentration* record)
{
    if (p == nullptr || record == nullptr)
        return nullptr;
    drugparameters* d = getPatientDrugParameter(p, ref);
    if (d == nullptr)
        return nullptr;
    model* shell = createEmptyModel();
    if (shell == nullptr)
        return nullptr;
    auto* s = (pkstates*)std::calloc(1, sizeof(pkstates));
    if (s == nullptr) {
        destroyEmptyModel(shell);
        return nullptr;
    }
    shell->type = MODEL_PK;
    std::strncpy(shell->name, d->name, VESO_MODEL_NAME_SIZE - 1);
    shell->patient = p;
    shell->inputs = reinterpret_cast<float*>(inputs);
    shell->states = reinterpret_cast<float*>(s);
    int gas = getAAGasIndex(d->name);
    if (gas >= 0) {
        s->X1 = (float)gas;
        shell->run = stepGas;
    } else {
        s->reference = ref;
        shell->run = stepDrug;
    }
    shell->parameters = reinterpret_cast<float*>(&d->pk);
    setPKModelRecord(shell, record);
    std::memcpy(record->name, d->name, VESO_DRUG_NAME_SIZE);
    record->name[VESO_DRUG_NAME_SIZE - 1] = '\0';
    record->reference = (int32_t)ref;
    return shell;
}

int destroyPKModel(model* shell)
{
    if (shell == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    std::free(shell->states);
    shell->states = nullptr;
    shell->inputs = nullptr; // the PK model's shared record
    return destroyEmptyModel(shell);
}

int runPKModel(void* arg)
{
    auto* shell = (model*)arg;
    if (shell == nullptr || shell->states == nullptr || shell->outputs == nullptr)
        return 0;
    pkstates* s = getPKModelStates(shell);
    DrugConcentration* record = getPKModelRecord(shell);
    if (s->reference != (uint32_t)record->reference)
        s->reference = (uint32_t)record->reference;
    drugpkpara* p = currentParameters(shell);
    if (p == nullptr)
        return 0;
    shell->parameters = reinterpret_cast<float*>(p);
    float dt = ((float)BaseModel::getIntegrationStep(MODEL_PK) / (float)BaseModel::getRepetitionCount(MODEL_PK)) /
               60000.0f;
    float u = (float)p->unitfactor;
    record->concentration[VESO_CONCENTRATION_EFFECT] = s->Ce * p->kn;
    record->concentration[VESO_CONCENTRATION_PLASMA] = s->Cp * u;
    record->concentration[VESO_CONCENTRATION_EFFECTSITE] = u * s->Ce;
    record->concentration[VESO_CONCENTRATION_EFFECTSCALED] = u * (s->Ce * p->kn);
    PKStateComputation(p, s, dt);
    return 0;
}

int runAAGasPKModel(void* arg)
{
    auto* shell = (model*)arg;
    if (shell == nullptr || shell->states == nullptr || shell->outputs == nullptr || shell->inputs == nullptr)
        return 0;
    DrugConcentration* record = getPKModelRecord(shell);
    // The index came from the gas table, but a resumed state may carry any
    // value: one outside the table reads no pressure.
    int g = vesoSaturate<int>(getPKModelStates(shell)->X1);
    float c = 0;
    if (g >= 0 && g < VESO_AAGAS_COUNT)
        c = shell->inputs[g + 1] / GAS_PRESSURE_UNIT;
    record->concentration[VESO_CONCENTRATION_EFFECT] = c;
    record->concentration[VESO_CONCENTRATION_EFFECTSITE] = 0;
    record->concentration[VESO_CONCENTRATION_PLASMA] = 0;
    record->concentration[VESO_CONCENTRATION_EFFECTSCALED] = 0;
    return 0;
}

int PKStateComputation(drugpkpara* p, pkstates* s, float dt)
{
    if (p == nullptr || s == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    advancePlasma(p, s, dt);
    s->Ce = nextEffectSite(p, s, dt);
    return 0;
}

int calculateDrugKn(drugpkpara* p)
{
    if (p == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // A unit bolus, followed until the effect site stops rising.
    pkstates s = {};
    s.X1 = s.X2 = s.X3 = 1;
    p->tpeak = 0;
    for (int n = 1; n < KN_STEPS; n++) {
        advancePlasma(p, &s, KN_STEP);
        // An effect site that cannot move takes 0 whatever it held.
        bool forced = p->keo != 0 && !effectSiteMoves(p, &s);
        float candidate = nextEffectSite(p, &s, KN_STEP);
        if (!forced && candidate < s.Ce)
            break;
        s.Ce = candidate;
        p->tpeak = (float)n * KN_STEP;
    }
    p->kn = s.Ce > 0 ? 1 / s.Ce : 0;
    if (getAAGasIndex(p->name) >= 0)
        p->kn = 1;
    return 0;
}

int setPKModelAdminister(model* shell, VESODrugAdministerMode mode, float dose)
{
    // A dose that is not a finite number would poison every later step.
    if (shell == nullptr || shell->states == nullptr || dose < 0 || !std::isfinite(dose)) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (isGasShell(shell))
        return 0;
    pkstates* s = getPKModelStates(shell);
    if (mode == VESO_DRUG_BOLUS || mode == VESO_DRUG_BOLUS_PER_KG) {
        s->X1 += dose;
        s->X2 += dose;
        s->X3 += dose;
    } else {
        s->infusionRate = dose;
    }
    return 0;
}

int setPKModelStates(model* shell, drugpkstates* saved, char stopInfusion)
{
    // A saved state comes from a stored document: one that is not finite
    // is refused like a bad dose.
    if (shell == nullptr || shell->states == nullptr || (saved != nullptr && !finiteState(saved))) {
        VESO_WARN_INVALID();
        return -1;
    }
    pkstates* s = getPKModelStates(shell);
    if (saved != nullptr) {
        s->X1 = saved->X1;
        s->X2 = saved->X2;
        s->X3 = saved->X3;
        s->Ce = saved->Ce;
        s->infusionRate = saved->infusionRate;
        drugpkpara* p = isGasShell(shell) ? nullptr : currentParameters(shell);
        if (p != nullptr)
            s->Cp = plasmaConcentration(p, s);
        return 0;
    }
    if (!isGasShell(shell))
        s->X1 = 0;
    s->X2 = 0;
    s->X3 = 0;
    s->Ce = 0;
    if (stopInfusion == 1)
        s->infusionRate = 0;
    return 0;
}

int savePKModelStates(model* shell, drugpkstates* out)
{
    if (shell == nullptr || out == nullptr || shell->states == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    pkstates* s = getPKModelStates(shell);
    if (!(s->Ce > SAVE_THRESHOLD))
        return 0;
    std::memset(out->name, 0, sizeof(out->name));
    std::memcpy(out->name, shell->name, strnlen(shell->name, VESO_DRUG_NAME_SIZE - 1));
    out->X1 = s->X1;
    out->X2 = s->X2;
    out->X3 = s->X3;
    out->Ce = s->Ce;
    out->infusionRate = s->infusionRate;
    return 1;
}

} // namespace model
} // namespace com_zir
