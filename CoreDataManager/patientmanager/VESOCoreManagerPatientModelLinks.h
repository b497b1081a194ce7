// The model links of a local patient: which model variables its
// synchronisation thread copies from the model patient into the patient's
// model value store (subscriptions) and which it writes from the store into
// the model (publications), kept in the two model-link agents of the
// patient's model data block, and one pass of either agent.
#pragma once

#include "VESOCoreManagerPatient.h"
#include "VESOCoreManagerPatientData.h"

#include <cstdint>

// The direction of a model link.
typedef int32_t CMPatientModelSubscriptionDir;
#define VESO_CMP_MODEL_SUBSCRIPTION 0 // model to patient
#define VESO_CMP_MODEL_PUBLICATION 1  // patient to model

// Mode words of a link entry.
#define VESO_CMP_LINK_MODE_SUB_AT_ONCE 0
#define VESO_CMP_LINK_MODE_SUB_PERIODIC 2
#define VESO_CMP_LINK_MODE_PUBLICATION 3

// *period: in, the requested period in µs; out, the period of the link's
// group. 0 or -1.
int addCoreManagerPatientModelSubscription(veso_coremanager_patient* p, const char* name, int* period);
int addCoreManagerPatientModelPublication(veso_coremanager_patient* p, const char* name, int* period);
int _addCoreManagerPatientModelSubscription(veso_coremanager_patient* p, const char* name, int direction,
                                            int* period);

int addCMPatientDataModelSubscription(coremanager_patientdata* data, int* period,
                                      const veso_mdldata_subscription_enrty* model);
int addCMPatientDataModelPublication(coremanager_patientdata* data, int* period,
                                     const veso_mdldata_subscription_enrty* model);
int _addCMPatientDataModelSubscription(coremanager_patientdata* data, int* period,
                                       CMPatientModelSubscriptionDir direction,
                                       const veso_mdldata_subscription_enrty* model);

// One pass of one agent at the timer's tick: the result of the last model
// call, 0 when no group was due, -1 for bad arguments.
int _processCMPModelSubscription(veso_coremanager_patient* p, veso_cm_patsub_agent& agent,
                                 CMPatientModelSubscriptionDir direction, int tick);
