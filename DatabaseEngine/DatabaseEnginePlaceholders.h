// Database-engine operations for patient profiles, active drugs, PCA,
// cardiotocograph history, delivery configuration and usage counting. No
// database stands behind them: each returns its fixed result at once and
// neither reads nor writes its arguments, so null pointers are accepted.
#pragma once

#include "PatientStorage.h"

#include <cstdint>

namespace com_zir {
namespace databaseengine {

// The kind of a usage counter; carried as a 32-bit integer and ignored.
enum UsageLogCounterType : int32_t {};

int db_loadPatientDeliveryConfiguration(int patientId, varray* configuration); // -1
int db_loadPatientProfile(int profileId, veso_patient* patient, pdparameters* pd, varray* activeDrugs); // -1
int db_savePatientProfile(veso_patient* patient, varray* activeDrugs);   // -1
int db_saveasPatientProfile(veso_patient* patient, varray* activeDrugs); // -1
int db_saveCTGHistory(int, int, int);                            // 0
int db_loadPatientActiveDrugs(int profileId, varray* activeDrugs);       // 0
int db_savePatientActiveDrugs(int profileId, varray* activeDrugs);       // 0
int db_loadPatientPCA(int profileId, pdparameters* pd);                  // 0
int db_maxUsageLog(const char* category, const char* counter, float amount, UsageLogCounterType type);       // 0
int db_incrementUsageLog(const char* category, const char* counter, float amount, UsageLogCounterType type); // 0

} // namespace databaseengine
} // namespace com_zir
