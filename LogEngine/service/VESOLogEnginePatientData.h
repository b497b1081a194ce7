// How a log-engine patient record meets the core service's value store: a
// granted subscription is entered in the record's subscription map and pair
// table, and the latest values of log variables are read by their LEPIDs
// from the patient's value arrays in the log engine's gateway.
#pragma once

#include "VESOLogEnginePatient.h"

namespace com_zir::logengine {

// Enters a granted subscription for a tracked variable: the map entry of
// the subscription id becomes the LEPID (missing entries below it read -1)
// and the variable's pair is replaced. The id must lie within the patient's
// value list. 0, or -1.
int setLEPatientDataBlockSubscription(veso_logengine_patient* rec, int lepid, int subscriptionId);

// values[i] = the latest value of lepids[i]; 0 when all n were read, else
// -1. An element that cannot be read leaves values[i] as it was.
int getLogEnginePatientDataByLEPIDs(veso_logengine_patient* rec, int n, const int* lepids, float* values);

// Subscribes one tracked variable through the record's log engine and
// enters the granted subscription: the pair-table result, or -1. A clock's
// subscription id is kept as that clock's.
int addLEPatientCoreServiceSubscription(veso_logengine_patient* rec, const char* name, int* period);
// Subscribes every tracked variable: the clocks every 120 ms, the others
// every sample interval. The OR of the results.
int addLogEnginePatientDataSubscription(veso_logengine_patient* rec);
// Subscribes the 13 CTG and neck-traction streams in one request and keeps
// their subscription ids; the replied values of the heart rates (while a
// CTG second runs), the uterine activity and the six vital signs are taken
// as starting values. The core service's subscribe result, or -1 (also
// when not every stream was granted: then no id is kept).
int addLogEnginePatientCTGSubscription(veso_logengine_patient* rec);

} // namespace com_zir::logengine
