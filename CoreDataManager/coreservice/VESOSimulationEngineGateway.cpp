// The simulation engine's entries: its subscribe, publish and update pass
// through to the engine entries with the same arguments.
#include "VESOCoreServiceEngineEntries.h"

int simSubscribePatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                        varray* requests, varray* replies)
{
    return engSubscribePatient(core, handle, attribute, patientId, requests, replies);
}

int simPublishPatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                      varray* requests, varray* replies)
{
    return engPublishPatient(core, handle, attribute, patientId, requests, replies);
}

int simUpdatePatient(veso_core_service* core, int handle, cs_action_src_attr* attribute, int patientId,
                     varray* values)
{
    return engUpdatePatient(core, handle, attribute, patientId, values);
}
