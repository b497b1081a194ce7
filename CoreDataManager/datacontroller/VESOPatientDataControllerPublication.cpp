// A client's publications: publish and unpublish, updates stored in the
// publication's group row with what is pending, and the publication step
// that applies the pending values when the group is due. Update writes of
// group rows and the step's pass hold the publication agent's mutex.
#include "VESOPatientDataControllerInternal.h"

#include "CSLog.h"
#include "VESOClientRange.h"
#include "VESOPatientDataService.h"

#include <cstring>
#include <iomanip>
#include <sstream>
#include <vector>

namespace {

const char* kindWord(int kind)
{
    switch (kind) {
    case VESO_UPDATE_KIND_CHANGE:
        return "CHANGE";
    case VESO_UPDATE_KIND_OVERRIDE:
        return "OVERRIDE";
    default:
        return "RESET";
    }
}

bool appliedKind(int kind)
{
    return kind >= VESO_UPDATE_KIND_CHANGE && kind <= VESO_UPDATE_KIND_RESET;
}

// A reset writes the patient's own value back and ignores the row's.
bool carriesValue(int kind)
{
    return kind != VESO_UPDATE_KIND_RESET;
}

// The immediate write of a ready patient (and of a publication that is
// never due): an instant set, and for an override the override after it.
int applyAtOnce(app_patdataservice_datacontroller* c, int kind, int variable, float value)
{
    int rc = c->ops->setCoreManagerPatientInstantDataByCMPIDs(c->patient, 1, &variable, &value, 0);
    if (kind == VESO_UPDATE_KIND_OVERRIDE)
        rc |= c->ops->overrideCoreManagerPatientDataByCMPIDs(c->patient, 1, &variable, &value, 0);
    return rc != 0 ? -1 : 0;
}

void trace(const char* what, int kind, const char* name, float value)
{
    if ((::com_zir::CSLog::getTraceFilter() & 0x1) == 0)
        return;
    std::ostringstream tail;
    if (kind == VESO_UPDATE_KIND_RESET)
        tail << "'.";
    else
        tail << "'. New value: " << value;
    VESO_TRACE(0x1) << what << std::setw(8) << kindWord(kind) << " for variable '" << name << tail.str();
}

// One update row; 1 when it counts. *applied gets the row's value as the
// patient takes it, false when the row took no effect (an unknown
// publication, a value refused).
int updateRow(app_patdataservice_datacontroller* c, int kind, const patdata_update_row& row, float* applied,
              bool* took)
{
    *took = false;
    veso_cm_patsub_agent* agent = &c->publications;
    lockVESOMutex(&agent->lock);
    veso_pdc_entry* e = row.id >= 0 ? pdcEntry(agent, row.id) : nullptr;
    patientdata_sub_grp* g = e != nullptr ? pdcGroupOf(agent, e) : nullptr;
    if (g == nullptr) {
        unlockVESOMutex(&agent->lock);
        VESO_WARN_INVALID();
        return 0;
    }
    int variable = e->variable_id;
    int period = e->head.period_us;
    char name[VESO_DATASUB_NAME_SIZE];
    std::memcpy(name, e->head.name, sizeof(name));
    unlockVESOMutex(&agent->lock);
    float value = row.value;
    if (carriesValue(kind) && !pdcGateClientValue(c, variable, name, &value))
        return 0;
    *applied = value;
    *took = true;

    // Never due: applied at once, by its kind as a ready patient would be.
    if (period == 0 && appliedKind(kind))
        return applyAtOnce(c, kind, variable, value) == 0 ? 1 : 0;
    if (appliedKind(kind)) {
        if (c->ops->getCoreManagerPatientState(c->patient) == VESO_CMPATIENT_STATE_READY) {
            applyAtOnce(c, kind, variable, value);
            trace("Baseline : ", kind, name, value);
        } else {
            trace("Parameter: ", kind, name, value);
        }
    }
    lockVESOMutex(&agent->lock);
    e = pdcEntry(agent, row.id);
    g = e != nullptr ? pdcGroupOf(agent, e) : nullptr;
    if (g != nullptr) {
        if (kind == VESO_UPDATE_KIND_RESET) {
            g->setUpdateMode(g, row.id, VESO_UPDATE_MODE_RESET);
        } else {
            pat_subgrp_setarg stored = {variable, value, kind};
            g->set(g, row.id, &stored);
        }
    }
    unlockVESOMutex(&agent->lock);
    return resetDataControllerOnSetableVariableBySubID(c, row.id) < 0 ? 0 : 1;
}

// The publication's name, without a warning for an unknown id (its update
// row warned already); false when unknown.
bool knownName(app_patdataservice_datacontroller* c, int id, char* name)
{
    lockVESOMutex(&c->publications.lock);
    veso_pdc_entry* e = id >= 0 ? pdcEntry(&c->publications, id) : nullptr;
    if (e != nullptr)
        std::memcpy(name, e->head.name, VESO_DATASUB_NAME_SIZE);
    unlockVESOMutex(&c->publications.lock);
    return e != nullptr;
}

// The set event of the rows as they took effect.
void sendSetEvent(app_patdataservice_datacontroller* c, void* core, cs_action_src* source, int kind,
                  const patdata_update_row* rows, int n)
{
    varray events;
    if (initVESOArray(&events, n, n, sizeof(patdata_setevent_row)) != 0)
        return;
    for (int i = 0; i < n; i++) {
        patdata_setevent_row ev = {rows[i].value, {}};
        if (knownName(c, rows[i].id, ev.name))
            events.add(&events, -1, &ev);
    }
    // A set event lists at least one row: one without would only log the
    // builder's refusal, once for every message of refused rows.
    if (events.getSize(&events) > 0) {
        cdgs_chainacion_arg arg{};
        if (source != nullptr)
            arg.source = *source;
        arg.argument = &events;
        arg.word1 = kind;
        c->ops->chainactSetPatient(core, c->patient_id, &arg);
    }
    deleteVESOArray(&events);
}

void sendFluids(app_patdataservice_datacontroller* c, void* core, cs_action_src* source,
                const patdata_update_row* rows, int n)
{
    varray fluids;
    if (initVESOArray(&fluids, n, n, sizeof(patdata_fluid_row)) != 0)
        return;
    for (int i = 0; i < n; i++) {
        patdata_fluid_row f = {-1, rows[i].value, 0, {}};
        if (rows[i].id < 0 || pdcPublicationSubIDToName(c, rows[i].id, f.name) != 0)
            std::memset(f.name, 0, sizeof(f.name));
        fluids.add(&fluids, -1, &f);
    }
    c->ops->x_fluidPatient(core, source, c->patient_id, 0, &fluids);
    deleteVESOArray(&fluids);
}

// The pending write of one publication row, then nothing pending.
int applyPending(app_patdataservice_datacontroller* c, patientdata_sub_grp* g, int row)
{
    auto* mode = static_cast<int32_t*>(g->update_mode.get(&g->update_mode, row));
    int32_t variable = *static_cast<int32_t*>(g->reference.get(&g->reference, row));
    float value;
    std::memcpy(&value, g->value.get(&g->value, row), sizeof(value));
    int rc = 0;
    switch (*mode) {
    case VESO_UPDATE_MODE_CHANGE:
        rc = c->ops->setCoreManagerPatientDataByCMPIDs(c->patient, 1, &variable, &value, 0);
        break;
    case VESO_UPDATE_MODE_RESET:
        c->ops->getCoreManagerPatientDataByCMPIDs(c->patient, 1, &variable, &value, nullptr, nullptr);
        rc = c->ops->setCoreManagerPatientDataByCMPIDs(c->patient, 1, &variable, &value, 0);
        break;
    case VESO_UPDATE_MODE_OVERRIDE:
        rc = c->ops->overrideCoreManagerPatientDataByCMPIDs(c->patient, 1, &variable, &value, 0);
        break;
    default:
        return 0;
    }
    *mode = VESO_UPDATE_MODE_NONE;
    return rc != 0 ? -1 : 0;
}

} // namespace

int x_publishPatient(app_patdataservice_datacontroller* c, cs_action_src*, int patientId, varray* requests,
                     varray* replies)
{
    if (pdcRequireCall(c, patientId, requests, sizeof(patpub_request_row), replies, sizeof(patpub_reply_row)) != 0)
        return -1;
    int count = 0;
    int n = requests->getSize(requests);
    for (int i = 0; i < n; i++) {
        patpub_request_row q;
        std::memcpy(&q, requests->get(requests, i), sizeof(q));
        q.name[sizeof(q.name) - 1] = '\0';
        pdc_entry_request r = {nullptr, q.name, q.period, 0};
        pdc_entry_result out;
        int id = pdcAddEntry(c, 1, &r, &out);
        if (id < 0)
            continue;
        if (replies != nullptr) {
            patpub_reply_row reply = {id, out.period, out.value, {}};
            std::memcpy(reply.name, q.name, sizeof(reply.name));
            if (replies->add(replies, -1, &reply) < 0)
                continue;
        }
        count++;
    }
    return count;
}

int addDataControllerPatientDataPublication(app_patdataservice_datacontroller* c, patsub_arg* arg)
{
    return _addDataControllerPatientDataSubscription(c, 1, arg);
}

int x_updatePatient(app_patdataservice_datacontroller* c, cs_action_src* source, int patientId, int kind,
                    varray* rows)
{
    VESO_REQUIRE(c != nullptr && rows != nullptr);
    if (patientId != c->patient_id)
        return -1;
    void* core = getPatientDataServiceAgentCoreService(c->owner);
    VESO_REQUIRE(core != nullptr && rows->getSize != nullptr);
    int n = rows->getSize(rows);
    if (n <= 0 || rows->getElementSize(rows) != (int)sizeof(patdata_update_row))
        return -1;
    auto* data = static_cast<const patdata_update_row*>(rows->getAll(rows));
    VESO_REQUIRE(data != nullptr);
    if (kind < 0)
        kind = 0;
    int count = 0;
    // The rows that took effect, for the set event: a value as the patient
    // holds it, a fluid that the fluid administration takes (given at once).
    std::vector<patdata_update_row> applied;
    if (kind == VESO_UPDATE_KIND_FLUIDS) {
        sendFluids(c, core, source, data, n);
        for (int i = 0; i < n; i++)
            if (isVESOFluidGiven(data[i].value, 0))
                applied.push_back(data[i]);
    } else {
        for (int i = 0; i < n; i++) {
            patdata_update_row row = data[i];
            bool took = false;
            count += updateRow(c, kind, data[i], &row.value, &took);
            if (took || !carriesValue(kind))
                applied.push_back(row);
        }
    }
    if (!applied.empty() && (source == nullptr || (source->attribute & 0x1) == 0))
        sendSetEvent(c, core, source, kind, applied.data(), (int)applied.size());
    return count;
}

int processDataControllerPublication(app_patdataservice_datacontroller* c, int tick)
{
    VESO_REQUIRE(c != nullptr && tick >= 0);
    veso_cm_patsub_agent* agent = &c->publications;
    int rc = 0;
    lockVESOMutex(&agent->lock);
    pdcForEachDueGroup(agent, c->held_groups[1], c->publication_tick, tick, [&](patientdata_sub_grp* g, int) {
        int n = g->update_mode.getSize(&g->update_mode);
        for (int row = 0; row < n; row++)
            rc |= applyPending(c, g, row);
    });
    c->publication_tick = tick;
    unlockVESOMutex(&agent->lock);
    return rc != 0 ? -1 : 0;
}

int x_unpublishPatient(app_patdataservice_datacontroller* c, cs_action_src*, int patientId, varray* ids)
{
    return pdcRemoveEntries(c, 1, patientId, ids);
}

int delDataControllerPatientDataPublication(app_patdataservice_datacontroller* c, int id)
{
    VESO_REQUIRE(c != nullptr);
    return pdcRemoveEntry(c, 1, id);
}
