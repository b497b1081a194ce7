// The checks that the patient manager's actions on one patient make before
// they act: the manager, the patient id, the patient's core service and
// the directory service that their chain actions report to.
#pragma once

#include "VESOCoreDataGeneralService.h"
#include "VESOCoreServiceActionSource.h"

struct veso_coredatamanager;

// The directory service for an action on patientId, or null. A null
// manager, a negative id or 0x7FFFFFFF and a manager without directory
// service give the warning "Invalid or null argument/variable"; a patient
// of another core service gives null without a log unless logForeign.
veso_core_general_service* getCDMPatientActionDirectory(veso_coredatamanager* m, int patientId, bool logForeign);

// A zeroed chain argument with a copy of the caller's action source (when
// it has one) and the success flag.
cdgs_chainacion_arg makeCDMChainArgument(const cs_action_src* source, bool success);
