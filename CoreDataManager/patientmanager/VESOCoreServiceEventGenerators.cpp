// The patient events' table: each event code with the builder of its
// application-protocol message, one row per event in code order. Each
// builder takes its own argument record; the rows reach it through one
// signature, the record handed on as the chain action filled it.
#include "VESOCoreServiceChainActions.h"

#include "VESOAppEventMessages.h"

#include <cstdlib>
#include <mutex>

namespace {

template <typename A, int (*F)(veso_protocol_agent*, int*, const A*, char*, int*)>
int generate(veso_protocol_agent* agent, int* mode, const void* arg, char* buffer, int* size)
{
    return F(agent, mode, static_cast<const A*>(arg), buffer, size);
}

cdgs_evt_gen_row kRows[CDGS_EVT_GEN_ROWS] = {
    {VESO_APP_EVT_SAVE_PATIENT, generate<app_evt_op_pat_arg, m_g_evt_save_patient>},
    {VESO_APP_EVT_IMPORT_PATIENT, generate<app_evt_bookmark_pat_arg, m_g_evt_import_patient>},
    {VESO_APP_EVT_EXPORT_PATIENT, generate<app_evt_bookmark_pat_arg, m_g_evt_export_patient>},
    {VESO_APP_EVT_SET_PATIENT, generate<app_upt_pat_arg, m_g_evt_set_patient>},
    {VESO_APP_EVT_ONSET_PATIENT, generate<app_upt_pat_arg, m_g_evt_onset_patient>},
    {VESO_APP_EVT_DRUG_PATIENT, generate<msg_evt_drugpat_arg, m_g_evt_drug_patient>},
    {VESO_APP_EVT_APPLYCOND_PATIENT, generate<msg_evt_applycond_pat_arg, m_g_evt_applycond_patient>},
    {VESO_APP_EVT_SAVEAS_PATIENT, generate<app_evt_op_pat_arg, m_g_evt_saveas_patient>},
    {VESO_APP_EVT_RESETDRUG_PATIENT, generate<msg_evt_drugpat_arg, m_g_evt_resetdrug_patient>},
    {VESO_APP_EVT_BABYDELIVERED, generate<app_evt_babydelivered_arg, m_g_evt_babydelivered>},
    {VESO_APP_EVT_TRANSFERPOSTPARTUM, generate<app_evt_transferpostpartum_arg, m_g_evt_transferpostpartum>},
    {VESO_APP_EVT_LABORPAUSED, generate<app_evt_laborpaused_arg, m_g_evt_laborpaused>},
    {VESO_APP_EVT_LOAD_PATIENT, generate<app_evt_op_pat_arg, m_g_evt_load_patient>},
    {VESO_APP_EVT_OPEN_PATIENT, generate<app_evt_op_pat_arg, m_g_evt_open_patient>},
    {VESO_APP_EVT_START_PATIENT, generate<app_evt_op_pat_arg, m_g_evt_start_patient>},
    {VESO_APP_EVT_PAUSE_PATIENT, generate<app_evt_pause_pat_arg, m_g_evt_pause_patient>},
    {VESO_APP_EVT_STOP_PATIENT, generate<app_evt_op_pat_arg, m_g_evt_stop_patient>},
    {VESO_APP_EVT_RESET_PATIENT, generate<app_evt_op_pat_arg, m_g_evt_reset_patient>},
    {VESO_APP_EVT_CLOSE_PATIENT, generate<app_evt_op_pat_arg, m_g_evt_close_patient>},
    {VESO_APP_EVT_SPEED_PATIENT, generate<app_evt_speed_pat_arg, m_g_evt_speed_patient>},
    {VESO_APP_EVT_BOOKMARK_PATIENT, generate<app_evt_bookmark_pat_arg, m_g_evt_bookmark_patient>},
    {VESO_APP_EVT_REWIND_PATIENT, generate<app_evt_bookmark_pat_arg, m_g_evt_rewind_patient>},
    {VESO_APP_EVT_ATTACHDETACH_SIMULATOR, generate<app_evt_attach_sim_arg, m_g_evt_attachdetach_simulator>},
};

} // namespace

int sortCDGSMsgGenFunc(const void* a, const void* b)
{
    return (int)(int16_t)((const cdgs_evt_gen_row*)a)->code - (int)(int16_t)((const cdgs_evt_gen_row*)b)->code;
}

cdgs_evt_gen_row* cdgs_evt_gen_func()
{
    return kRows;
}

// Events are raised from several threads; the sort must finish, once,
// before the first look-up.
int cdgsEventGeneratorCount()
{
    static std::once_flag sorted;
    std::call_once(sorted, [] { std::qsort(kRows, CDGS_EVT_GEN_ROWS, sizeof(kRows[0]), sortCDGSMsgGenFunc); });
    return CDGS_EVT_GEN_ROWS;
}
