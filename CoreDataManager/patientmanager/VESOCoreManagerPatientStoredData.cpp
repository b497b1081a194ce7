// The saved-data operation table over a core-manager patient's variable
// records, and the four entries through which the core service's open,
// bookmark, rewind and save actions reach a patient's stored data.
//
// A patient without data manager gets a table whose operations are null:
// the saved-data rules then refuse it with their warning, so there is one
// place that decides what an unusable patient gives.
#include "VESOCoreManagerPatientStoredData.h"

#include "CSLog.h"
#include "VESOCoreDataManager.h"
#include "PatientStorage.h"
#include "VESOCoreManagerPatientSnapshot.h"

namespace {

veso_coremanager_patient* patientOf(void* owner)
{
    return (veso_coremanager_patient*)owner;
}

int stateOf(void* owner)
{
    return getCoreManagerPatientState(patientOf(owner));
}

_VESOVariableBasicUnit_t* unitByName(void* owner, const char* name)
{
    cdm_data_description* d = getCoreDataManagerDataInfoByName(patientOf(owner)->manager, name);
    return d != nullptr ? &d->unit : nullptr;
}

int ensureRecord(void* owner, const char* name)
{
    return addCoreManagerPatientDataInfo(patientOf(owner), name) < 0 ? -1 : 0;
}

int findRecord(void* owner, const char* name)
{
    coremanager_patientdata_entry* e = getCoreManagerPatientDataInfo(patientOf(owner), name);
    return e != nullptr ? e->id : -1;
}

int recordCount(void* owner)
{
    return getCMPatientDataCount(&patientOf(owner)->data);
}

_VESOVariableBasicUnit_t* recordUnit(void* owner, int cmpId)
{
    veso_coremanager_patient* p = patientOf(owner);
    coremanager_patientdata_entry* e = getCMPatientDataDataInfoByCMPID(&p->data, cmpId);
    if (e == nullptr || e->description < 0)
        return nullptr;
    cdm_data_description* d = getCoreDataManagerDataInfoByCDMID(p->manager, e->description);
    return d != nullptr ? &d->unit : nullptr;
}

int readRecord(void* owner, int cmpId, float* value, int32_t control[2])
{
    int mode = 0;
    int flag = 0;
    if (getCoreManagerPatientDataByCMPIDs(patientOf(owner), 1, &cmpId, value, &mode, &flag) != 0)
        return -1;
    control[0] = flag;
    control[1] = mode;
    return 0;
}

int writeRecord(void* owner, int cmpId, float value, int32_t flag, int32_t mode)
{
    return updateCMPatientDataByCMPID(&patientOf(owner)->data, cmpId, value, veso_data_controller{flag, mode});
}

// Written with its flag whatever the mode word: an override with mode -1
// writes the value alone and keeps the old flag, so a held value of a list
// would arrive as a plain one.
int holdRecord(void* owner, int cmpId, float value, int32_t mode)
{
    return writeRecord(owner, cmpId, value, VESO_CMVAR_FLAG_HELD, mode);
}

bool usable(veso_coremanager_patient* p)
{
    if (p != nullptr)
        return true;
    VESO_WARN_INVALID();
    return false;
}

} // namespace

void fillVESOCMPSavedDataOps(veso_coremanager_patient* p, cmp_saved_data_ops* ops)
{
    *ops = cmp_saved_data_ops{};
    ops->owner = p;
    if (p == nullptr || p->manager == nullptr)
        return;
    ops->state = stateOf;
    ops->unitByName = unitByName;
    ops->ensureRecord = ensureRecord;
    ops->findRecord = findRecord;
    ops->recordCount = recordCount;
    ops->recordUnit = recordUnit;
    ops->read = readRecord;
    ops->write = writeRecord;
    ops->hold = holdRecord;
}

int loadVESOCoreManagerPatientData(veso_coremanager_patient* p, varray* list, const char* origin)
{
    if (!usable(p))
        return -1;
    cmp_saved_data_ops ops;
    fillVESOCMPSavedDataOps(p, &ops);
    ops.origin = origin;
    return _loadVESOCoreManagerPatientData(&ops, list);
}

int saveVESOCoreManagerPatientData(veso_coremanager_patient* p, varray* list)
{
    if (!usable(p))
        return -1;
    cmp_saved_data_ops ops;
    fillVESOCMPSavedDataOps(p, &ops);
    return _saveCoreManagerPatientData(&ops, list);
}

int serializePatientData(veso_coremanager_patient* p, std::string& text)
{
    if (p == nullptr || p->modelPatient == nullptr)
        return 0;
    if (p->manager == nullptr)
        return serializeModelPatientData(p->modelPatient, nullptr, text);
    cmp_saved_data_ops ops;
    fillVESOCMPSavedDataOps(p, &ops);
    varray kept;
    if (initVESOArray(&kept, 64, 64, sizeof(cmp_saved_variable)) != 0)
        return 0;
    int rc = 0;
    if (collectVESOCMPKeptVariables(&ops, p->modelPatient, &kept) == 0)
        rc = serializeModelPatientData(p->modelPatient, &kept, text);
    deleteVESOArray(&kept);
    return rc;
}

int readBookmarkData(veso_coremanager_patient* p, unsigned int snapshotId)
{
    if (p == nullptr || p->modelPatient == nullptr)
        return 0;
    cmp_saved_data_ops ops;
    fillVESOCMPSavedDataOps(p, &ops);
    return readModelPatientBookmarkData(p->modelPatient, p->manager != nullptr ? &ops : nullptr, snapshotId);
}

namespace {

bool storeDocument(veso_coremanager_patient* p, uint32_t id, bool (*store)(unsigned int, const std::string&))
{
    std::string text;
    return serializePatientData(p, text) != 0 && store(id, text);
}

} // namespace

bool saveSceData(veso_coremanager_patient* p, uint32_t scenarioId)
{
    return storeDocument(p, scenarioId, com_zir::psql::saveSimulationPatient);
}

bool saveBookmarkData(veso_coremanager_patient* p, uint32_t snapshotId)
{
    return storeDocument(p, snapshotId, com_zir::psql::saveSimulationSnapshot);
}
