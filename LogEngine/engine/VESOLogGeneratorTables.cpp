// The log generator's five tables: for each log sub-protocol that it
// produces, the builder of every command, in command order. Every builder
// is called through one signature; leBuild passes the argument record on
// as the builder's own type.
#include "VESOLogCtrlMessages.h"
#include "VESOLogDataMessages.h"
#include "VESOLogGenerator.h"
#include "VESOLogPatientMessages.h"
#include "VESOLogSimeMessages.h"

namespace com_zir::logengine {

namespace {

// Declared only so that decltype can deduce a builder's argument type from its signature. It is
// never called and needs no definition.
template <typename A> A* argumentOf(int (*)(veso_protocol_agent*, int*, A*, char*, int*));

// Each builder passed as F yields a separate function with the common signature, which calls the
// builder with its true argument type. This avoids calling it through a cast function pointer,
// which is undefined behaviour. The cast from void* is unchecked: the caller of generateLogMessage
// must pass the record type that belongs to the code.
template <auto F> int leBuild(veso_protocol_agent* agent, int* mode, void* arg, char* buffer, int* size)
{
    return F(agent, mode, static_cast<decltype(argumentOf(F))>(arg), buffer, size);
}

} // namespace

// The row count is fixed in the header. One row too many does not compile; one too few leaves a
// zeroed row, which sorts first as command 0 and has a null builder, so looking it up gives the
// same result as finding no row.
le_loggen_row veso_le_loggen_data_func[VESO_LOGGEN_DATA_ROWS] = {
    {0x1, leBuild<m_g_log_patdata>},
    {0x2, leBuild<m_g_log_patctgtracings>},
    {0x3, leBuild<m_g_log_patctgvitals>},
    {0x4, leBuild<m_g_log_patnecktraction>},
};

// Commands run from 0x1 to 0x19 without 0xe, hence 24 rows and not 25. A request for 0xe finds no
// builder and generateLogMessage returns 0.
le_loggen_row veso_le_loggen_pat_func[VESO_LOGGEN_PAT_ROWS] = {
    {0x1, leBuild<m_g_log_pat_open>},
    {0x2, leBuild<m_g_log_pat_start>},
    {0x3, leBuild<m_g_log_pat_pause>},
    {0x4, leBuild<m_g_log_pat_resume>},
    {0x5, leBuild<m_g_log_pat_stop>},
    {0x6, leBuild<m_g_log_pat_reset>},
    {0x7, leBuild<m_g_log_pat_close>},
    {0x8, leBuild<m_g_log_pat_speed>},
    {0x9, leBuild<m_g_log_pat_bookmark>},
    {0xa, leBuild<m_g_log_pat_rewind>},
    {0xb, leBuild<m_g_log_pat_save>},
    {0xc, leBuild<m_g_log_pat_import>},
    {0xd, leBuild<m_g_log_pat_export>},
    {0xf, leBuild<m_g_log_pat_set>},
    {0x10, leBuild<m_g_log_pat_override>},
    {0x11, leBuild<m_g_log_pat_onset>},
    {0x12, leBuild<m_g_log_pat_onoverride>},
    {0x13, leBuild<m_g_log_pat_condapply>},
    {0x14, leBuild<m_g_log_pat_ovrreset>},
    {0x15, leBuild<m_g_log_pat_onovrreset>},
    {0x16, leBuild<m_g_log_pat_deltaset>},
    {0x17, leBuild<m_g_log_pat_babydelivered>},
    {0x18, leBuild<m_g_log_pat_transferpostpartum>},
    {0x19, leBuild<m_g_log_pat_laborpaused>},
};

// Commands 0x1 to 0x1e without a gap, 30 rows. For these messages the patient is taken from the
// second core reference, so a caller that fills only the first would address the wrong patient.
le_loggen_row veso_le_loggen_sim_func[VESO_LOGGEN_SIM_ROWS] = {
    {0x1, leBuild<m_g_log_sime_pacing>},
    {0x2, leBuild<m_g_log_sime_defib>},
    {0x3, leBuild<m_g_log_sime_chestcomp>},
    {0x4, leBuild<m_g_log_sime_spo2probe>},
    {0x5, leBuild<m_g_log_sime_needledecomp>},
    {0x6, leBuild<m_g_log_sime_chesttube>},
    {0x7, leBuild<m_g_log_sime_hemctrl>},
    {0x8, leBuild<m_g_log_sime_cuffpress>},
    {0x9, leBuild<m_g_log_sime_pulse>},
    {0xa, leBuild<m_g_log_sime_connection>},
    {0xb, leBuild<m_g_log_sime_defibcalib>},
    {0xc, leBuild<m_g_log_sime_ventilation>},
    {0xd, leBuild<m_g_log_sime_intubation>},
    {0xe, leBuild<m_g_log_sime_suprapubicpressure>},
    {0xf, leBuild<m_g_log_sime_zavanellimanoeuver>},
    {0x10, leBuild<m_g_log_sime_mcrobertmanoeuver>},
    {0x11, leBuild<m_g_log_sime_shoulderrotationmanoeuver>},
    {0x12, leBuild<m_g_log_sime_patientposition>},
    {0x13, leBuild<m_g_log_sime_uterinecompression>},
    {0x14, leBuild<m_g_log_sime_boggyutresolved>},
    {0x15, leBuild<m_g_log_sime_tractionmanoeuver>},
    {0x16, leBuild<m_g_log_sime_shoulderdystocia>},
    {0x17, leBuild<m_g_log_sime_arrestedlabor>},
    {0x18, leBuild<m_g_log_sime_babyreleased>},
    {0x19, leBuild<m_g_log_sime_extractpostarmmanoeuver>},
    {0x1a, leBuild<m_g_log_sime_babymanualrelease>},
    {0x1b, leBuild<m_g_log_sime_shuttingdown>},
    {0x1c, leBuild<m_g_log_sime_cprsession>},
    {0x1d, leBuild<m_g_log_sime_cprreport>},
    {0x1e, leBuild<m_g_log_sime_vadalarm>},
};

// A new command needs its row here and a higher VESO_LOGGEN_DRUG_ROWS in the header; the patient
// comes from the first core reference.
le_loggen_row veso_le_loggen_drug_func[VESO_LOGGEN_DRUG_ROWS] = {
    {0x1, leBuild<m_g_log_drug>},
    {0x2, leBuild<m_g_log_drug_mega>},
    {0x3, leBuild<m_g_log_drug_reset>},
};

// Both commands are looked up like the others, through the USER entry of the generator's table
// list.
le_loggen_row veso_le_loggen_user_func[VESO_LOGGEN_USER_ROWS] = {
    {0x1, leBuild<m_g_log_user_note>},
    {0x2, leBuild<m_g_log_user_embeddedlog>},
};

} // namespace com_zir::logengine
