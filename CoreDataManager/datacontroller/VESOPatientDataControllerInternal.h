// What the controller's source files share and no caller needs: the set-up
// of one subscription or publication entry, the removal of entries, the
// common refusals of the client operations.
#pragma once

#include "VESOPatientDataController.h"

struct pdc_entry_request {
    const char* alias; // may be null
    const char* name;
    int period;
    int window;
};

struct pdc_entry_result {
    int period;
    int window;
    float value;
};

// The owner is a relay and the patient lives on another server.
bool pdcPatientIsRemote(app_patdataservice_datacontroller* c);
// The new or moved entry's id (direction 0 subscription, 1 publication),
// or -1 when the row is refused.
int pdcAddEntry(app_patdataservice_datacontroller* c, int direction, const pdc_entry_request* r,
                pdc_entry_result* out);
int pdcRemoveEntry(app_patdataservice_datacontroller* c, int direction, int id);
int pdcRemoveEntries(app_patdataservice_datacontroller* c, int direction, int patientId, varray* ids);
// The refusals that subscribe and publish share, among them an array of
// rows of another size than the call reads; 0 when the call may go on.
int pdcRequireCall(app_patdataservice_datacontroller* c, int patientId, varray* requests, int requestSize,
                   varray* replies, int replySize);
// A client's value through the outside-value gate as the patient applies
// it (the patient's gateCoreManagerPatientValueByCMPID: the client range and
// the catalogue of the patient's type): one that is not finite is refused
// (false: the patient keeps its last good value); a finite one is held in
// place to what the patient will hold, so that the events tell the value
// applied. A refusal is logged the first time for a variable in the
// controller's life; the held values share a record of at most one a
// second, naming the first with the value asked and the value held and
// counting the others, so that no client or board can flood the log.
bool pdcGateClientValue(app_patdataservice_datacontroller* c, int variable, const char* name, float* value);
// The publication's variable id, after its current value was read; -1
// when the publication is unknown or the read fails.
int pdcOnsetVariable(app_patdataservice_datacontroller* c, int id);
// Removes the entry's window record when it has one, quietly.
void pdcRemoveBufferedRecord(app_patdataservice_datacontroller* c, int id);
// Drops the samples of the entry's current window, so that its next
// sample begins a new window with its own time; quietly nothing when the
// entry has no record.
void pdcRestartBufferedWindow(app_patdataservice_datacontroller* c, const veso_pdc_entry* entry);

// Sets the controller's held-groups bits of one direction (0 the
// subscriptions, 1 the publications) from its agent's groups as they are
// now; called wherever the agent's entries are added, moved or removed,
// with the agent's mutex held.
void pdcNoteHeldGroups(app_patdataservice_datacontroller* c, int direction);

// Calls serve(group, due) for each group of the agent with due periods in
// (last, tick], in group order, where due counts them (more than one when
// the cycle came late); the caller holds the agent's mutex. Of the groups
// the held-groups bits cover (the first VESO_PDC_GROUPS), only those that
// hold entries are looked at: the others' records, a cache miss each every
// tick, are not touched.
template <typename Serve>
void pdcForEachDueGroup(veso_cm_patsub_agent* agent, uint32_t held, int last, int tick, Serve serve)
{
    // Every entry is indexed by its variable key: with none, no group has
    // one, and the groups are not walked.
    if (getVSortedArraySize(&agent->by_key) == 0)
        return;
    int groups = agent->groups.getSize(&agent->groups);
    for (int i = 0; i < groups; i++) {
        if (i < VESO_PDC_GROUPS && (held & (1u << i)) == 0)
            continue;
        auto* g = static_cast<patientdata_sub_grp*>(agent->groups.getGroupByIndex(&agent->groups, i));
        int due = g != nullptr ? countDataSubscriptionGroupDueTicks(&g->head, last, tick) : 0;
        if (due > 0)
            serve(g, due);
    }
}
