// What the controller's source files share and no caller needs: the set-up
// of one subscription or publication entry once its mode and period are
// decided, the core-service link of a variable, and the removal of entries.
#pragma once

#include "VESOSimulatorDataController.h"

struct sdc_entry_request {
    const char* alias; // may be null
    const se_patientdata_info* info;
    int period;
    int mode;
    int scale;
};

struct sdc_entry_result {
    int period; // as the agent snapped it
    float value;
};

// The new entry's id (direction 0 subscription, 1 publication), or -1 when
// the agent refuses it (a variable held already among them).
int sdcAddEntry(se_simdataservice_datacontroller* c, int direction, const sdc_entry_request* r,
                sdc_entry_result* out);
// Whether the direction may reach the variable: an engine-only variable
// always, one linked to the core service when its kind lets the engine
// subscribe (direction 0) or publish (1) it there.
bool sdcKindAllows(const se_patientdata_info* info, int direction);
bool sdcLinked(const se_patientdata_info* info);
// Subscribes or publishes a linked variable on the core service with the
// period; the granted period, or -1 when the core service refused.
int sdcLinkCoreService(se_simdataservice_datacontroller* c, int direction, const se_patientdata_info* info,
                       int period);
// 0, or -1 when the id is negative or not held (with the warning).
int sdcRemoveEntry(se_simdataservice_datacontroller* c, int direction, int id);
// The common refusals of the board's requests: 0 when the call may go on.
int sdcRequireCall(se_simdataservice_datacontroller* c, int id, varray* rows, int rowSize, varray* replies,
                   int replySize);
veso_sdc_entry* sdcEntry(veso_cm_patsub_agent* agent, int id);
simulator_data_sub_grp* sdcGroupOf(veso_cm_patsub_agent* agent, const veso_sdc_entry* e);
