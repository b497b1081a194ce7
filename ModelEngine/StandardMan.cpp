// The standard adult patient: the starting values of a type-0 patient, in
// ascending order of variable index. Written by the generator in
// ModelEngine/tools from a steady state of the adult model set; regenerate
// it whenever a model's defaults change.
#include "PatientLifecycle.h"

namespace com_zir {
namespace model {

const vesopatienttemplate veso_standard_man[VESO_DATABLOCK_SIZE] = {
    {1, 96.083f}, // CO
    {5, 78.101f}, // MAP
    {89, 0.0f}, // RHYTHM
    {90, 72.0f}, // HR
    {1149, 0.0f}, // PGETYPE
    {1183, 0.0f}, // LCWMTYPE
    {1242, 0.0f}, // PEEP
    {1249, 36.5f}, // BODYTEMP
    {1250, 70.0f}, // PATIENTWEIGHT
    {1258, 0.0f}, // PATIENT_CREATOR
};

} // namespace model
} // namespace com_zir
