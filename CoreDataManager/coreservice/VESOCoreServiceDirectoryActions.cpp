// The directory actions: the patient and simulator lists as an engine or
// component reads them, the advertising of a patient or simulator into the
// local lists, attaching and detaching a simulator, and the process-wide
// active patient type. Only attach and detach take a patient lock (read);
// the general service's lists lock themselves.
#include "VESOCoreServiceActions.h"

#include "CSLog.h"
#include "VESOIds.h"

#include <cstring>

namespace {

// Both advertise actions treat an operation other than this one as a removal.
constexpr int32_t kAdvertiseAdd = 1;

// The rows are picked by position: 0 for patients and 1 for simulators. A new row belongs at the
// end, or the indexes in the two list actions must change with it.
cs_adinfo_procgrp* cs_appservice_cdgsinfo_proc()
{
    // Each row ties the size of the stored element and the size of the reply entry to the
    // converter between them, so the three must change together. The table is static, so its
    // address stays valid after the call, and all callers share the same rows.
    static cs_adinfo_procgrp rows[] = {
        {(int32_t)sizeof(cdgs_patlist_elem), (int32_t)sizeof(cs_patient_list_entry), 8, nullptr,
         cdgsInfoToAppServiceGetPatientListReplyEntry, {}},
        {(int32_t)sizeof(cdgs_simlist_elem), (int32_t)sizeof(cs_simulator_list_entry), 8, nullptr,
         cdgsInfoToAppServiceGetSimulatorListReplyEntry, {}},
    };
    return rows;
}

// The shape shared by the manager's four list functions, which lets one helper serve patients and
// simulators.
typedef int (*list_fn)(veso_core_general_service*, varray*, cs_adinfo_procgrp*);

// Local then remote, with the same list and row; the OR of both results.
int collectList(veso_core_service* core, varray* list, list_fn local, list_fn remote, cs_adinfo_procgrp* row)
{
    // An array that was never initialised may have no add function; it is refused here, before a
    // list function gets it.
    if (core == nullptr || list == nullptr || list->add == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // The callers pass null for both functions when the manager has no operations table, so that
    // case ends here too. One missing function refuses the whole request, rather than returning
    // half a list as if it were complete.
    if (local == nullptr || remote == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    veso_core_general_service* service = getCoreServiceDataGeneralService(core);
    // The bitwise OR, unlike a logical one, runs both calls even if one fails. Since -1 has all
    // bits set, 0 | -1 is -1, and the result is 0 only when both return 0.
    return local(service, list, row) | remote(service, list, row);
}

// Copies a NUL-terminated name of at most 127 characters, cutting a longer
// one, into a zeroed 128-byte field.
void copyName(char* field, const char* name)
{
    // The last byte is never written, so the terminator of a long name comes from the zeroed
    // field: a name of 130 characters keeps 127, and the byte after them is still zero. An entry
    // that was not zeroed first could end up without a terminator.
    std::strncpy(field, name, CDGS_LIST_NAME_SIZE - 1);
}

} // namespace

// Turns one stored list element into the entry a caller reads. It is called through the table
// above, hence the untyped pointers: out must have room for a cs_patient_list_entry and in must
// point to a cdgs_patlist_elem.
int cdgsInfoToAppServiceGetPatientListReplyEntry(cs_info_list*, void* out, const void* in)
{
    if (out == nullptr || in == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    const cdgs_patlist_elem* entry = (const cdgs_patlist_elem*)in;
    cs_patient_list_entry* reply = (cs_patient_list_entry*)out;
    reply->patientId = entry->patientId;
    reply->patientType = entry->patientType;
    reply->templateId = entry->templateId;
    // The count is the size of the reply's field, so the stored name field must be at least as
    // long.
    std::memcpy(reply->name, entry->name, sizeof(reply->name));
    reply->state = entry->state;
    return 0;
}

// The simulator counterpart, reached through row 1 of the table. It carries the attached patient's
// id over as stored, without checking that such a patient is listed.
int cdgsInfoToAppServiceGetSimulatorListReplyEntry(cs_info_list*, void* out, const void* in)
{
    if (out == nullptr || in == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    const cdgs_simlist_elem* entry = (const cdgs_simlist_elem*)in;
    cs_simulator_list_entry* reply = (cs_simulator_list_entry*)out;
    reply->simulatorId = entry->simulatorId;
    reply->attachedPatient = entry->attachedPatient;
    std::memcpy(reply->name, entry->name, sizeof(reply->name));
    reply->state = entry->state;
    return 0;
}

// A missing operations table becomes two null functions, which leaves the refusal and its warning
// to collectList. Row 0 has to go with the patient functions, as its sizes and converter fit no
// other element.
int csGetPatientList(veso_core_service* core, cs_action_src*, varray* list)
{
    const veso_coredatamanager_ops* ops = getCoreServiceDataManagerOperations(core);
    return collectList(core, list, ops == nullptr ? nullptr : ops->x_getPatientList,
                       ops == nullptr ? nullptr : ops->x_getRemotePatientList, &cs_appservice_cdgsinfo_proc()[0]);
}

// Row 1 is the simulator row; the source is not used, so the caller's identity does not change
// what is listed.
int csGetSimulatorList(veso_core_service* core, cs_action_src*, varray* list)
{
    const veso_coredatamanager_ops* ops = getCoreServiceDataManagerOperations(core);
    return collectList(core, list, ops == nullptr ? nullptr : ops->x_getSimulatorList,
                       ops == nullptr ? nullptr : ops->x_getRemoteSimulatorList, &cs_appservice_cdgsinfo_proc()[1]);
}

// Only the id, the key and the name are set from the argument; the other fields of the entry, such
// as type, template and state, go to the list as zero.
int csAdvertisePatient(veso_core_service* core, cs_action_src*, cs_advpat_arg* arg)
{
    const veso_coredatamanager_ops* ops = getCoreServiceDataManagerOperations(core);
    if (core == nullptr || arg == nullptr || ops == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    veso_core_general_service* service = getCoreServiceDataGeneralService(core);
    // The zeroing is needed twice: for the fields that are not set below, and for the terminator
    // that copyName relies on.
    cdgs_patlist_elem entry{};
    entry.patientId = arg->patientId;
    // The lists find an entry by its key, a removal's too.
    entry.key[0] = entry.key[1] = serverOfVESOId(arg->patientId);
    if (arg->operation != kAdvertiseAdd)
        return ops->removeCoreServicePatientInfo(service, &entry);
    copyName(entry.name, arg->name);
    // The lookup by id decides between refresh and add, so advertising the same patient again
    // updates its entry instead of adding a second one.
    if (ops->getCoreServicePatientInfo(service, arg->patientId) != nullptr)
        return ops->refreshCoreServicePatientInfo(service, &entry);
    return ops->addCoreServicePatientInfo(service, &entry);
}

// Works as the patient version does, but also passes on the simulator's state and the patient
// attached to it.
int csAdvertiseSimulator(veso_core_service* core, cs_action_src*, cs_advsim_arg* arg)
{
    const veso_coredatamanager_ops* ops = getCoreServiceDataManagerOperations(core);
    if (core == nullptr || arg == nullptr || ops == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    veso_core_general_service* service = getCoreServiceDataGeneralService(core);
    cdgs_simlist_elem entry{};
    entry.simulatorId = arg->simulatorId;
    // The lists find an entry by its key, a removal's too.
    entry.key[0] = entry.key[1] = serverOfVESOId(arg->simulatorId);
    if (arg->operation != kAdvertiseAdd)
        return ops->removeCoreServiceSimulatorInfo(service, &entry);
    // Reached only when adding or refreshing, so a removal carries the id and the key with the
    // rest of the entry zero.
    entry.state = arg->state;
    entry.attachedPatient = arg->patientId;
    copyName(entry.name, arg->name);
    if (ops->getCoreServiceSimulatorInfo(service, arg->simulatorId) != nullptr)
        return ops->refreshCoreServiceSimulatorInfo(service, &entry);
    return ops->addCoreServiceSimulatorInfo(service, &entry);
}

// Runs the manager's attach or detach under the patient's action lock. Once the lock is taken,
// every outcome passes through the release at the end, so a new check must set the result and not
// return early.
int csAttachDetachSimulatorPatient(veso_core_service* core, cs_action_src* source, app_attach_sim_arg* arg)
{
    if (core == nullptr || source == nullptr || arg == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // The two ones ask to lock and to do so for reading, as kLock and kRead do in the data
    // actions.
    cs_action_ccacess_ctrl request = {arg->patientId, 1, 1};
    // An answer of 0 means that the lock was not obtained, so there is nothing to release.
    if (checkCSActionPatientConcurrentAccessControl(core, source, &request) == 0)
        return -1;
    const int id = getCoreServiceID(core);
    const veso_coredatamanager_ops* ops = getCoreServiceDataManagerOperations(core);
    int result = -1;
    // If either id carries another server, the result stays -1: with this core service as 1, a
    // patient of 1 and a simulator of 2 are refused.
    if (serverOfVESOId(arg->patientId) == id && serverOfVESOId(arg->simulatorId) == id && ops != nullptr) {
        int (*call)(veso_coredatamanager*, cs_action_src*, app_attach_sim_arg*) =
            arg->attachFlag == 1   ? ops->x_attachSimulatorToPatient
            : arg->attachFlag == 0 ? ops->x_detachSimulatorToPatient
                                   : nullptr;
        // Null here means a flag other than 0 or 1, or a slot the manager left empty; both leave
        // the result at -1.
        if (call != nullptr)
            result = call(getCoreServiceDataManager(core), source, arg);
    }
    // The same request, turned into an unlock. If the release fails the result becomes -1, even
    // though the attach or detach may have been done.
    request.operation = 2;
    if (checkCSActionPatientConcurrentAccessControl(core, source, &request) == 0)
        result = -1;
    return result;
}

// Changes the type for the whole general service, not for one patient, so it takes no patient
// lock.
int csSetActivePatientType(veso_core_service* core, cs_action_src* source, CSActivePatientType type)
{
    const veso_coredatamanager_ops* ops = getCoreServiceDataManagerOperations(core);
    // A manager that does not keep the active type yet leaves its slots
    // empty: the request is refused rather than called through nothing.
    if (core == nullptr || source == nullptr || ops == nullptr || ops->hasCoreServiceRunningPatient == nullptr
        || ops->setCoreServiceActivePatientType == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    veso_core_general_service* service = getCoreServiceDataGeneralService(core);
    // Refused without a warning, unlike the argument checks above: a running patient is an
    // ordinary state, not a wrong call.
    if (ops->hasCoreServiceRunningPatient(service) == 1)
        return -1;
    return ops->setCoreServiceActivePatientType(service, type);
}
