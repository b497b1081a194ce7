// Rewind, hybrid mode, fluids and saving of a running patient.
//
// The rewind runs while its caller holds the patient's mutex, so it never
// overlaps a tick; it writes each sub-block of each block under that
// sub-block's write lock, one lock at a time, and leaves the next tick to
// resynchronise every model from the working block. The labour and
// cardiotocograph results and the manikin's present physical state are not
// rewound.
//
// The mode switch holds one live sub-block lock at a time and releases it
// before it calls the engine, which takes the patient's mutex unless the
// caller (the rewind) holds it already. Lock order: the patient's mutex,
// then a sub-block lock; never the reverse.
#include "PatientRewind.h"

#include "CSLog.h"
#include "DataBlockAccess.h"
#include "DataIdentifier.h"
#include "ModelEngine.h"
#include "PKModel.h"
#include "PatientStorage.h"
#include "VESOThread.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

using com_zir::databaseengine::veso_patient_variable;
using namespace com_zir::model;

namespace {

// The manikin's present state: kept as it is now, or zeroed.
const char* const kept[] = {"FIPLL", "FIPLR", "HWVAL", "HWVAR", "SPO2PROBE", "PACING"};
const char* const zeroed[] = {"PM", "PCC"};

// Outputs and states of the labour (22) and cardiotocograph (23) models.
bool isRewound(int subBlock)
{
    for (ModelType t : {MODEL_LA, MODEL_CTG})
        for (int kind : {VESO_SUBBLOCK_OUTPUTS, VESO_SUBBLOCK_STATES})
            if (veso_datablock_subindex[t][kind] == subBlock)
                return false;
    return true;
}

// The hardware inputs seeded when the physical-lung mode is entered, and
// the model values they take.
const char* const lungInputs[] = {"HWVAL", "HWVAR"};
const char* const lungValues[] = {"VAL", "VAR"};
const char* const gasInputs[] = {"PAO2_H", "PACO2_H", "PAN2_H", "PAN2O_H", "PAISO_H",
                                 "PASEVO_H", "PAENFL_H", "PAHALO_H", "PADES_H"};
const char* const gasValues[] = {"PAO2", "PACO2", "PAN2", "PAN2O", "PAISO", "PASEVO", "PAENFL", "PAHALO", "PADES"};

int indexOf(const patient* p, const char* alias)
{
    const _VESOVariableBasicUnit_t* unit = getMEVariableBasicUnitByAlias(p->type, alias);
    return unit != nullptr && unit->index >= 1 && unit->index <= VESO_DATABLOCK_MAXINDEX ? unit->index : -1;
}

void storeFlag(patient* p, int index, int32_t flag)
{
    blockFlagOf(&p->indicator, index).store(flag, std::memory_order_release);
}

void markDirty(patient* p, int subBlock)
{
    blockDirtyOf(&p->indicator, subBlock).store(1, std::memory_order_release);
}

void copySubBlock(vesodatablock* block, int subBlock, const patient_snapshot* s, patient* flagsOf)
{
    const vesodatablocksubinfo& info = veso_datablock_subinfo[subBlock];
    lockForWrite(&block->lock[subBlock]);
    for (int i = info.first; i < info.first + info.length; i++) {
        storeBlockValue(block, i, s->value[i]);
        if (flagsOf != nullptr)
            storeFlag(flagsOf, i, s->flag[i]);
    }
    unlockFromWrite(&block->lock[subBlock]);
}

// One half of the mode switch: the held mode input of a model, with the
// hardware inputs seeded from the working block when the mode is entered.
// True when the mode changed.
bool setModeInput(patient* p, const char* modeAlias, const char* const* inputs, const char* const* values,
                  int count, int mode)
{
    int modeIndex = indexOf(p, modeAlias);
    if (modeIndex < 0)
        return false;
    const int subBlock = subBlockOfIndex(modeIndex);
    const float v = (float)mode;
    bool changed = false;
    lockForWrite(&p->live.lock[subBlock]);
    if (loadBlockValue(&p->live, modeIndex) != v) {
        changed = true;
        storeBlockValue(&p->live, modeIndex, v);
        storeFlag(p, modeIndex, VESO_FLAG_HELD);
        if (mode == 1) {
            for (int i = 0; i < count; i++) {
                int to = indexOf(p, inputs[i]);
                int from = indexOf(p, values[i]);
                if (to >= 0 && from >= 0)
                    storeBlockValue(&p->live, to, loadBlockValue(&p->working, from));
            }
        }
        markDirty(p, subBlock);
    }
    unlockFromWrite(&p->live.lock[subBlock]);
    return changed;
}

int switchMode(patient* p, int mode, bool callerHoldsPatientMutex)
{
    if (p == nullptr || (mode != 0 && mode != 1) || p->models == nullptr || p->models[MODEL_LCWM] == nullptr ||
        p->models[MODEL_PGE] == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (setModeInput(p, "LCWMTYPE", lungInputs, lungValues, 2, mode) && p->engine != nullptr)
        p->engine->switchLCWMModel(mode, callerHoldsPatientMutex);
    if (setModeInput(p, "PGETYPE", gasInputs, gasValues, 9, mode) && p->engine != nullptr)
        p->engine->switchPGEModel(mode, callerHoldsPatientMutex);
    return 0;
}

} // namespace

int rewindPatient(patient* p, patient_snapshot* snapshot)
{
    if (p == nullptr || snapshot == nullptr || p->scheduler == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    p->resync = 1;
    for (const char* alias : kept) {
        int i = indexOf(p, alias);
        if (i >= 0)
            snapshot->value[i] = loadBlockValue(&p->working, i);
    }
    for (const char* alias : zeroed) {
        int i = indexOf(p, alias);
        if (i >= 0)
            snapshot->value[i] = 0.0f;
    }
    for (int s = 0; s < VESO_SUBBLOCKS; s++) {
        if (!isRewound(s))
            continue;
        copySubBlock(&p->working, s, snapshot, nullptr);
        copySubBlock(&p->mirror, s, snapshot, nullptr);
        copySubBlock(&p->live, s, snapshot, p);
    }
    int rc = resetAllDrugAdminister(pkShellOf(p), 1);
    // A snapshot whose drugs are resumed by name afterwards carries an
    // empty, all-zero array: there is nothing to restore from it.
    if (getVArraySize(&snapshot->drugs) > 0)
        rc |= restoreDrugAdminister(pkShellOf(p), &snapshot->drugs);
    rc |= switchMode(p, 0, true);
    return rc;
}

int destroyPatientSnapShot(patient_snapshot* snapshot)
{
    if (snapshot == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    deleteVESOArray(&snapshot->drugs);
    std::free(snapshot);
    return 0;
}

int switchPatientMode(patient* p, int mode)
{
    return switchMode(p, mode, false);
}

int simulatorXPatient(patient* p, int attached, int kind)
{
    if (p == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (kind == VESO_SIMULATOR_KIND_LUNG_A || kind == VESO_SIMULATOR_KIND_LUNG_B)
        switchMode(p, attached != 0 ? 1 : 0, false);
    return 0;
}

int fluidPatient(patient* p, int category, float volume, int duration)
{
    // A NaN volume would reach the circulation's blood volumes; so would a
    // finite one past the bound.
    if (p == nullptr || category < 0 || !isVESOFluidGiven(volume, duration) ||
        p->models == nullptr || p->models[MODEL_UCV] == nullptr || p->engine == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return p->engine->volLossUCVModel(category & 0xFFFF, volume, duration);
}

int savePatient(patient* p, varray* variables, varray* drugs)
{
    if (p == nullptr || variables == nullptr || drugs == nullptr || variables->add == nullptr ||
        drugs->add == nullptr || getVArrayElementSize(variables) != (int)sizeof(veso_patient_variable)) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (saveDrugAdminister(pkShellOf(p), VESO_DRUG_REFERENCE_NONE, drugs) == -1)
        return -1;
    int rc = 0;
    for (int index = 0; index <= VESO_DATABLOCK_MAXINDEX; index++) {
        const _VESOVariableBasicUnit_t* unit = getMEVariableBasicUnitByIndex(p->type, index);
        if (unit == nullptr || unit->stored == 0)
            continue;
        veso_patient_variable entry;
        std::memset(&entry, 0, sizeof(entry));
        copyVariableName(entry.name, unit->row != nullptr ? unit->row->name : unit->alias);
        entry.value = loadBlockValue(&p->live, index);
        entry.flags = p->live.indicator != nullptr
                          ? blockFlagOf(p->live.indicator, index).load(std::memory_order_acquire)
                          : 0;
        rc |= variables->add(variables, -1, &entry);
    }
    VESO_LOG(INFO) << "Patient Saved";
    return rc;
}
