// The circulation's fluid balance: continuous infusions and losses, fluid
// events of a volume over a duration, their effect on the extrathoracic
// veins and on the plasma volume, the accumulators since the last
// synchronisation and the hematocrit.
//
// A fluid request arrives on the thread that serves the application, while
// the model thread may be in the middle of a tick that reads the event
// states in every step. The request is therefore checked at once and parked
// in a per-category slot under pendingLock; the model thread moves the
// parked requests into the event states at the first step of its next tick,
// so an event never changes within a tick and is never torn. The lock is
// held only to copy a few words, never while logging or computing. Lock
// order: pendingLock is innermost; both sides may already hold the
// patient's mutex (the engine takes it around the tick and around the
// fluid request), and nothing is taken while pendingLock is held.
#include "ucv.h"

#include "CSLog.h"
#include "VESOFloatBounds.h"

namespace com_zir {
namespace model {

static bool validFluidRequest(float volume, int durationMs)
{
    return std::isfinite(volume) && volume >= 0 && durationMs >= 0;
}

int UCVModel::volLossUCVModel(FluidCategories category, float volume, int durationMs)
{
    VESO_TRACE(0x8) << "Fluid loss type " << (int)category << ", vol " << volume << ", duration " << durationMs;
    int slot = (int)category;
    if (slot < 0 || slot >= FLUID_CATEGORY_COUNT)
        return -1;
    if (!validFluidRequest(volume, durationMs)) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (pendingLock.lock() != 0)
        return -1;
    pendingFluid[slot].waiting = true;
    pendingFluid[slot].volume = volume;
    pendingFluid[slot].durationMs = durationMs;
    pendingLock.unlock();
    return 0;
}

void UCVModel::startPendingFluidEvents()
{
    PendingFluidEvent taken[FLUID_CATEGORY_COUNT];
    if (pendingLock.lock() != 0)
        return;
    for (int c = 0; c < FLUID_CATEGORY_COUNT; c++) {
        taken[c] = pendingFluid[c];
        pendingFluid[c].waiting = false;
    }
    pendingLock.unlock();
    for (int c = 0; c < FLUID_CATEGORY_COUNT; c++)
        if (taken[c].waiting)
            volLossUCVModel(&state.fluidEvents[c], taken[c].volume, taken[c].durationMs);
}

int UCVModel::volLossUCVModel(UCVFluidVolumeLossStates* states, float volume, int durationMs)
{
    if (states == nullptr || !validFluidRequest(volume, durationMs)) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (durationMs == 0) {
        // The whole volume in one step.
        states->rate.value = volume / DT;
        states->steps.value = 1;
    } else {
        states->rate.value = volume / ((float)durationMs / 1000.0f);
        states->steps.value = 2.0f * (float)durationMs;
    }
    return 0;
}

void UCVModel::volLossAdjustment(UCVFluidVolumeLossStates* states)
{
    if (states == nullptr || !(states->steps.value > 0))
        return;
    states->steps.value -= 1;
    if (states->steps.value <= 0) {
        states->steps.value = 0;
        states->rate.value = 0;
    }
}

float UCVModel::eventRate(FluidCategories category) const
{
    const UCVFluidVolumeLossStates& event = state.fluidEvents[category];
    return event.steps.value > 0 ? event.rate.value : 0.0f;
}

float UCVModel::vethvLossAdjustment() const
{
    return eventRate(FLUID_CRYSTALLOID) + eventRate(FLUID_COLLOID) - eventRate(FLUID_BLOOD_LOSS) -
           eventRate(FLUID_LOSS) + eventRate(FLUID_PACKED_RED_BLOOD_CELLS) + eventRate(FLUID_WHOLE_BLOOD);
}

float UCVModel::vplasmaLossAdjustment()
{
    float plasmaShare = 1.0f - state.HCT_S.value / 100.0f;
    return eventRate(FLUID_CRYSTALLOID) + eventRate(FLUID_COLLOID) - plasmaShare * eventRate(FLUID_BLOOD_LOSS) -
           eventRate(FLUID_LOSS) + 0.3f * eventRate(FLUID_PACKED_RED_BLOOD_CELLS) +
           0.6f * eventRate(FLUID_WHOLE_BLOOD);
}

float UCVModel::applyFluidTerms(float hemodynamicBalance)
{
    const InputData& I = input;
    const ParameterData& P = parameter;
    StateData& S = state;

    // Whole volumes act on the extrathoracic veins; a loss that would empty
    // them below VETHV_MIN is held back and carried to the next step.
    float venousRate = I.CRYSTALI.value + I.COLI.value + I.PRBCI.value + I.WBI.value - I.BL.value -
                       I.FLUIDLOSS.value + S.ADJUSTVL.value - I.UBL.value + vethvLossAdjustment();
    float venous = S.VETHV.value + DT * (venousRate + hemodynamicBalance);
    if (venous < P.VETHV_MIN.value) {
        S.ADJUSTVL.value = venousRate - ((P.VETHV_MIN.value - S.VETHV.value) / DT - hemodynamicBalance);
        S.VETHV.value = P.VETHV_MIN.value;
    } else {
        S.ADJUSTVL.value = 0;
        S.VETHV.value = venous;
    }

    // Each kind of fluid carries its plasma share.
    float plasmaShare = 1.0f - S.HCT_S.value / 100.0f;
    float plasmaRate = I.CRYSTALI.value + I.COLI.value + 0.3f * I.PRBCI.value + 0.6f * I.WBI.value -
                       plasmaShare * I.BL.value - I.FLUIDLOSS.value + S.ADJUSTPL.value - plasmaShare * I.UBL.value +
                       vplasmaLossAdjustment();
    float plasma = S.VPLASMA.value + DT * plasmaRate;
    if (plasma < 0) {
        S.ADJUSTPL.value = plasmaRate + S.VPLASMA.value / DT;
        S.VPLASMA.value = 0;
    } else {
        S.ADJUSTPL.value = 0;
        S.VPLASMA.value = plasma;
    }

    return DT * (eventRate(FLUID_CRYSTALLOID) + eventRate(FLUID_COLLOID) + eventRate(FLUID_PACKED_RED_BLOOD_CELLS) +
                 eventRate(FLUID_WHOLE_BLOOD) + I.CRYSTALI.value + I.COLI.value + I.PRBCI.value + I.WBI.value);
}

void UCVModel::countDownFluidEvents()
{
    for (UCVFluidVolumeLossStates& event : state.fluidEvents)
        volLossAdjustment(&event);
}

float UCVModel::totalBloodVolume() const
{
    const StateData& S = state;
    return S.VITHA.value + S.VETHA.value + S.VITHV.value + S.VETHV.value + S.VLLUNG.value + S.VRLUNG.value +
           S.VSHUNT.value + S.VPA.value + S.VPV.value + S.VVR_S.value + S.VM_S.value + S.VF_S.value + S.VLA.value +
           S.VRA.value + S.VLV.value + S.VRV.value;
}

void UCVModel::updateFluidBalance(float given)
{
    StateData& S = state;
    OutputData& O = output;

    float total = totalBloodVolume();
    O.ACCU_FLUID_BALANCE.value = total - referenceBloodVolume;
    O.ACCU_PLASMA_BALANCE.value = S.VPLASMA.value - referencePlasmaVolume;
    O.ACCU_FLUID_ADMIN.value += given;
    O.ACCU_FLUID_LOST.value = vesoMaxf(0.0f, O.ACCU_FLUID_ADMIN.value - O.ACCU_FLUID_BALANCE.value);

    if (total <= 0 || total - S.VPLASMA.value <= 0)
        S.HCT_S.value = 5;
    else
        S.HCT_S.value = vesoMinf(100.0f, vesoMaxf(5.0f, 100.0f * (total - S.VPLASMA.value) / total));
}

} // namespace model
} // namespace com_zir
