// Onsets: a client ramps one of its published variables from its current
// value to a target over a duration, in the patient's own ramp array, or
// hands the rows to the patient's fluid administration. The controller keeps
// no ramp state of its own; its ramp array stays empty and its per-tick step
// does nothing. The onset chain event lists only the rows that took effect.
#include "CSLog.h"
#include "VESOClientRange.h"
#include "VESOIds.h"
#include "VESOPatientDataControllerInternal.h"
#include "VESOPatientDataService.h"

#include <cstring>
#include <vector>

namespace {

// The publication's id found by variable key or by name; -1 when unknown.
int publicationOf(const void* entry)
{
    // The lookups hand back the entry as an untyped pointer, null when nothing matches; null
    // becomes -1, the value the callers below test for or pass on.
    auto* e = static_cast<const veso_pdc_entry*>(entry);
    return e != nullptr ? e->head.id : -1;
}

// The entry is read under the publication agent's mutex and only its id leaves the lock, not the
// pointer. The id forms look the entry up again, so a publication removed in between shows up
// there as an unknown id.
int publicationByKey(app_patdataservice_datacontroller* c, int key)
{
    if (c == nullptr || key == VESO_DATASUB_NO_KEY)
        return -1;
    lockVESOMutex(&c->publications.lock);
    int id = publicationOf(c->publications.getSubByKey(&c->publications, key));
    unlockVESOMutex(&c->publications.lock);
    return id;
}

int publicationByName(app_patdataservice_datacontroller* c, const char* name)
{
    if (c == nullptr || name == nullptr)
        return -1;
    lockVESOMutex(&c->publications.lock);
    int id = publicationOf(c->publications.getSubByName(&c->publications, name));
    unlockVESOMutex(&c->publications.lock);
    return id;
}

// Does nothing without a general service or without rows, so a call whose rows were all refused
// sends no event.
void sendOnsetEvent(app_patdataservice_datacontroller* c, void* core, cs_action_src* source, int kind,
                    const std::vector<patdata_onsetevent_row>& rows)
{
    void* general = c->ops->getCoreServiceGeneralService(core);
    if (general == nullptr || rows.empty())
        return;
    varray events;
    if (initVESOArray(&events, (int)rows.size(), (int)rows.size(), sizeof(patdata_onsetevent_row)) != 0)
        return;
    for (const patdata_onsetevent_row& row : rows)
        events.add(&events, -1, &row);
    cdgs_chainacion_arg arg{};
    if (source != nullptr)
        arg.source = *source;
    // The argument points at the local array, which is deleted right after the chain call; the
    // pointer is good only while that call runs.
    arg.argument = &events;
    arg.word1 = kind;
    c->ops->chainactOnsetPatient(general, c->patient_id, &arg);
    deleteVESOArray(&events);
}

// The ramp of a publication toward the target as the patient holds it
// (*applied); -1 for an unknown publication or a refused target.
int startRamp(app_patdataservice_datacontroller* c, int id, float target, int durationMs, int kind, float* applied)
{
    VESO_REQUIRE(c != nullptr && id >= 0 && durationMs >= 0);
    // The variable id and the name must both be known before the gate, which judges the value by
    // the first and logs with the second. The gate may change target in place, so everything after
    // it uses the value as held, not as asked.
    int variable = pdcOnsetVariable(c, id);
    char name[VESO_DATASUB_NAME_SIZE];
    if (variable < 0 || pdcPublicationSubIDToName(c, id, name) != 0 || !pdcGateClientValue(c, variable, name, &target))
        return -1;
    *applied = target;
    veso_data_controller control = {kind, 0};
    return c->ops->setCoreManagerPatientOnSetableVariableByCMPID(c->patient, variable, target, durationMs,
                                                                 &control);
}

} // namespace

// Returns the number of ramps started. The fluids branch leaves the count at 0, even when its
// event lists rows.
int x_onsetPatient(app_patdataservice_datacontroller* c, cs_action_src* source, int patientId, int kind,
                   varray* rows)
{
    VESO_REQUIRE(c != nullptr && rows != nullptr);
    if (patientId != c->patient_id)
        return -1;
    void* core = getPatientDataServiceAgentCoreService(c->owner);
    VESO_REQUIRE(core != nullptr);
    if (serverOfVESOId(patientId) != c->core_service_id)
        return -1;
    VESO_REQUIRE(rows->getSize != nullptr);
    int n = rows->getSize(rows);
    // The element size must match before getAll, since the data is then indexed as
    // patdata_onset_row and rows of another size would be misread.
    if (n <= 0 || rows->getElementSize(rows) != (int)sizeof(patdata_onset_row))
        return -1;
    auto* data = static_cast<const patdata_onset_row*>(rows->getAll(rows));
    VESO_REQUIRE(data != nullptr);

    std::vector<patdata_onsetevent_row> events;
    int count = 0;
    if (kind == VESO_ONSET_KIND_FLUIDS) {
        // One fluid row for each request row, at the same position. A row whose publication is
        // unknown still goes into the list, with an empty name, but gets no event.
        std::vector<patdata_fluid_row> fluids(n);
        for (int i = 0; i < n; i++) {
            patdata_onsetevent_row ev = {data[i].target, data[i].duration_ms, {}};
            fluids[i] = {-1, data[i].target, data[i].duration_ms, {}};
            if (data[i].id >= 0 && pdcPublicationSubIDToName(c, data[i].id, ev.name) == 0) {
                std::memcpy(fluids[i].name, ev.name, sizeof(ev.name));
                // A fluid that the fluid administration refuses was never given.
                if (isVESOFluidGiven(data[i].target, data[i].duration_ms))
                    events.push_back(ev);
            }
        }
        varray list;
        if (initVESOArray(&list, n, n, sizeof(patdata_fluid_row)) == 0) {
            for (const patdata_fluid_row& f : fluids)
                list.add(&list, -1, &f);
            c->ops->x_fluidPatient(core, source, patientId, 1, &list);
            deleteVESOArray(&list);
        }
    } else {
        for (int i = 0; i < n; i++) {
            patdata_onsetevent_row ev = {data[i].target, data[i].duration_ms, {}};
            // A refused row is skipped and the others go on. With ids 4, -1 and 7, where 7 has a
            // target that is not finite, only 4 starts a ramp: the count is 1 and the event has
            // one row. A publication listed twice is handled twice, in row order.
            if (data[i].id < 0 || pdcPublicationSubIDToName(c, data[i].id, ev.name) != 0)
                continue;
            // A refused target starts no ramp and has no event; the event
            // tells the target the ramp heads for, as the patient holds it.
            if (startRamp(c, data[i].id, data[i].target, data[i].duration_ms, kind, &ev.target) < 0)
                continue;
            VESO_TRACE(0x1) << "Parameter: ONSET for variable '" << ev.name << "'. New value: " << ev.target
                            << " in " << data[i].duration_ms << " ms";
            count++;
            events.push_back(ev);
        }
    }
    // One event for the whole call, sent after the last row, so its targets are those startRamp
    // wrote back.
    sendOnsetEvent(c, core, source, kind, events);
    return count;
}

// Starts the ramp without a chain event; the target as held is dropped, so the caller learns only
// the result.
int setDataControllerOnSetableVariableBySubID(app_patdataservice_datacontroller* c, int id, float target,
                                              int durationMs, int kind)
{
    float applied = target;
    return startRamp(c, id, target, durationMs, kind, &applied);
}

namespace {

// The key and name forms' own refusals before the publication-id form.
int settableBy(app_patdataservice_datacontroller* c, int id, int durationMs)
{
    // The lookup has already turned a null controller or an unknown key or name into id -1, so
    // those land here too and are warned about once. The timer period is asked for only in the key
    // and name forms; startRamp does not look at it.
    if (c == nullptr || id < 0 || durationMs < 0 || c->timer_period_us <= 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    return id;
}

} // namespace

int setDataControllerOnSetableVariableByVarkey(app_patdataservice_datacontroller* c, int key, float target,
                                               int durationMs, int kind)
{
    int id = settableBy(c, publicationByKey(c, key), durationMs);
    return id < 0 ? -1 : setDataControllerOnSetableVariableBySubID(c, id, target, durationMs, kind);
}

int setDataControllerOnSetableVariableByVarname(app_patdataservice_datacontroller* c, const char* name,
                                                float target, int durationMs, int kind)
{
    int id = settableBy(c, publicationByName(c, name), durationMs);
    return id < 0 ? -1 : setDataControllerOnSetableVariableBySubID(c, id, target, durationMs, kind);
}

// No check here: an unknown key is passed on as id -1 to the publication-id form, the same one
// updateRow calls after storing a value.
int resetDataControllerOnSetableVariableByVarkey(app_patdataservice_datacontroller* c, int key)
{
    return resetDataControllerOnSetableVariableBySubID(c, publicationByKey(c, key));
}

int resetDataControllerOnSetableVariableByVarname(app_patdataservice_datacontroller* c, const char* name)
{
    return resetDataControllerOnSetableVariableBySubID(c, publicationByName(c, name));
}

int delDataControllerOnSetableVariableByVarkey(app_patdataservice_datacontroller* c, int key)
{
    return delDataControllerOnSetableVariableBySubID(c, publicationByKey(c, key));
}

int delDataControllerOnSetableVariableByVarname(app_patdataservice_datacontroller* c, const char* name)
{
    return delDataControllerOnSetableVariableBySubID(c, publicationByName(c, name));
}

// Filters the patient's ramp list down to the variables this controller publishes, and replaces
// each kept item's name with its publication id. Returns the number kept.
int getDataControllerOnSetableVariableList(app_patdataservice_datacontroller* c, varray* items)
{
    if (c == nullptr || items == nullptr || items->add == nullptr)
        return -1;
    int n = c->ops->getCoreManagerPatientOnSetableVariableList(c->patient, items);
    // A failed read and a patient without ramps both give 0.
    if (n <= 0)
        return 0;
    int kept = 0;
    // The index moves only past kept items, because a removal brings the next item to the same
    // index. With A, B and C where A is not published, A goes at index 0, B is then kept at 0 and
    // C at 1.
    for (int i = 0; i < items->getSize(items);) {
        auto* item = static_cast<patdata_onset_item*>(items->get(items, i));
        char name[VESO_DATASUB_NAME_SIZE] = {};
        // Copying one byte less than the zeroed buffer holds keeps a terminator even when the
        // item's name fills its field.
        std::memcpy(name, item->name, sizeof(name) - 1);
        int id = publicationByName(c, name);
        if (id < 0) {
            items->remove(items, i);
            continue;
        }
        int32_t word = id;
        // From here the first four bytes of name are a binary int32 id, no longer text, so the
        // lookup by name has to come first. The copy avoids writing an int through a char field.
        std::memcpy(item->name, &word, sizeof(word));
        kept++;
        i++;
    }
    return kept;
}

// The tick is ignored because the ramps are held by the patient; only a null controller gives -1.
int processDataControllerOnsetVariables(app_patdataservice_datacontroller* c, int)
{
    return c == nullptr ? -1 : 0;
}
