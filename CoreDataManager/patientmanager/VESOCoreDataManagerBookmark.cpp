// Bookmark and rewind. A bookmark's name is the number of the snapshot row
// it is stored in, so it must read as that number whole: a name with any
// other character, a sign or no digits at all is refused before anything
// is stored, as is a number that is no snapshot id (above 0x7FFFFFFE).
// Both report to the directory's chain actions, also a failure to store or
// to restore; neither changes the patient's state.
#include "VESOCoreDataManagerBookmark.h"

#include "CSLog.h"
#include "VESOCoreDataManager.h"
#include "VESOCoreDataManagerPatientChecks.h"
#include "VESOCoreManagerPatientStoredData.h"
#include "VESOCoreServiceChainActionsSnapshot.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kNoSnapshot = 0x7FFFFFFF;

bool snapshotNumber(const char* name, int32_t* id)
{
    uint64_t value = 0;
    if (*name == '\0')
        return false;
    for (const char* c = name; *c != '\0'; c++) {
        if (*c < '0' || *c > '9')
            return false;
        value = value * 10 + (uint64_t)(*c - '0');
        if (value >= (uint64_t)kNoSnapshot)
            return false;
    }
    *id = (int32_t)value;
    return true;
}

} // namespace

int x_bookmarkPatient(veso_coredatamanager* m, cs_action_src* source, int patientId, const char* name)
{
    if (name == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    veso_core_general_service* service = getCDMPatientActionDirectory(m, patientId, false);
    if (service == nullptr)
        return -1;
    veso_coremanager_patient* record = getCoreDataManagerCMPatient(m, patientId);
    int32_t id = 0;
    if (record == nullptr || !snapshotNumber(name, &id)) {
        VESO_WARN_INVALID();
        return -1;
    }
    const bool stored = saveBookmarkData(record, (unsigned)id);
    cdm_bookmark_record bookmark{stored ? id : kNoSnapshot, {0, 0}, {}};
    std::snprintf(bookmark.name, sizeof(bookmark.name), "%s", name);
    cdgs_chainacion_arg arg = makeCDMChainArgument(source, stored);
    arg.argument = &bookmark;
    chainactBookmarkPatient(service, patientId, &arg);
    return bookmark.snapshotId;
}

int x_rewindPatient(veso_coredatamanager* m, cs_action_src* source, int patientId, int snapshotId)
{
    if (snapshotId < 0 || snapshotId == kNoSnapshot) {
        VESO_WARN_INVALID();
        return -1;
    }
    veso_core_general_service* service = getCDMPatientActionDirectory(m, patientId, true);
    if (service == nullptr)
        return -1;
    veso_coremanager_patient* record = getCoreDataManagerCMPatient(m, patientId);
    if (record == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    const bool restored = readBookmarkData(record, (unsigned)snapshotId) != 0;
    cdm_bookmark_record bookmark{snapshotId, {0, 0}, {}};
    if (restored)
        std::snprintf(bookmark.name, sizeof(bookmark.name), "%u", (unsigned)snapshotId);
    cdgs_chainacion_arg arg = makeCDMChainArgument(source, restored);
    arg.argument = &bookmark;
    chainactRewindPatient(service, patientId, &arg);
    return restored ? 0 : -1;
}
