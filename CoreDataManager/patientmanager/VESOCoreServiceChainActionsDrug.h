// The directory's chain actions of a drug given and of drugs stopped: each
// reports the patient manager's request as the drug or reset-drug event;
// neither changes a list.
#pragma once

#include "VESOCoreServiceChainActions.h"

// The event's result, or -1 when refused (no service or argument, patient
// id 0x7FFFFFFF, a request without drug name). The action argument is the
// client's app_drug_admin_para.
int chainactDrugPatient(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg);
int chainactResetDrugPatient(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg);
