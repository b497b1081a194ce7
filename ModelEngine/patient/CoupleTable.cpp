// The couple table {destination index, source index}: once a patient's
// starting values have been assembled, each destination takes the value of
// its source, in this order, so that states, monitor copies and their
// models' outputs start out equal.
#include "DataIdentifier.h"

namespace com_zir {
namespace model {

const veso_variablecouple veso_modelvariable_couple[VESO_VARIABLE_COUPLES] = {
    {346, 17}, // VAP_S <- VAP
    {347, 18}, // VVR_S <- VVR
    {348, 19}, // VM_S <- VM
    {349, 20}, // VF_S <- VF
    {351, 5}, // MAP_S <- MAP
    {353, 1}, // CO_S <- CO
    {380, 32}, // HCT_S <- HCT
    {405, 94}, // CII_S <- CII
    {383, 57}, // ABEAT_S <- ABEAT
    {384, 59}, // ABEATTIME_S <- ABEATTIME
    {391, 58}, // VBEAT_S <- VBEAT
    {392, 60}, // VBEATTIME_S <- VBEATTIME
    {395, 61}, // VBEATRATE_S <- VBEATRATE
    {385, 62}, // ABEATPERIOD_S <- ABEATPERIOD
    {393, 63}, // VBEATPERIOD_S <- VBEATPERIOD
    {437, 141}, // PAPO2_S <- PAPO2
    {441, 142}, // PAPCO2_S <- PAPCO2
    {445, 143}, // PAPN2_S <- PAPN2
    {449, 144}, // PVPO2_S <- PVPO2
    {450, 145}, // PVPCO2_S <- PVPCO2
    {451, 146}, // PVPN2_S <- PVPN2
    {452, 1154}, // PVPCO2SHIFT_S <- PVPCO2SHIFT
    {453, 151}, // PAPN2O_S <- PAPN2O
    {457, 152}, // PAPISOFLURANE_S <- PAPISOFLURANE
    {461, 153}, // PAPSEVOFLURANE_S <- PAPSEVOFLURANE
    {465, 154}, // PAPENFLURANE_S <- PAPENFLURANE
    {469, 155}, // PAPHALOTHANE_S <- PAPHALOTHANE
    {473, 156}, // PAPDESFLURANE_S <- PAPDESFLURANE
    {477, 157}, // PVPN2O_S <- PVPN2O
    {478, 158}, // PVPISOFLURANE_S <- PVPISOFLURANE
    {479, 159}, // PVPSEVOFLURANE_S <- PVPSEVOFLURANE
    {480, 160}, // PVPENFLURANE_S <- PVPENFLURANE
    {481, 161}, // PVPHALOTHANE_S <- PVPHALOTHANE
    {482, 162}, // PVPDESFLURANE_S <- PVPDESFLURANE
    {483, 190}, // VAL_S <- VAL
    {484, 191}, // VAR_S <- VAR
    {485, 1175}, // VIPLL_S <- VIPLL
    {486, 1176}, // VIPLR_S <- VIPLR
    {487, 190}, // VAESBL_S <- VAL
    {488, 191}, // VAESBR_S <- VAR
    {128, 96}, // RRPM <- FN
    {40, 25}, // SBPPM <- SBP
    {41, 26}, // DBPPM <- DBP
    {42, 25}, // SNIBPPM <- SBP
    {43, 26}, // DNIBPPM <- DBP
    {44, 27}, // SPAPPM <- SPAP
    {45, 28}, // DPAPPM <- DPAP
    {46, 29}, // CVPPM <- CVP
    {48, 5}, // MAPPM <- MAP
    {502, 239}, // VLA_S <- VLA_F
    {503, 240}, // VLV_S <- VLV_F
    {504, 241}, // VAA_S <- VAA_F
    {505, 242}, // VAD_S <- VAD_F
    {506, 243}, // VMYO_S <- VMYO_F
    {507, 244}, // VBR_S <- VBR_F
    {508, 245}, // VUB_S <- VUB_F
    {509, 246}, // VLB_S <- VLB_F
    {510, 249}, // VIVC_S <- VIVC_F
    {511, 248}, // VSVC_S <- VSVC_F
    {512, 858}, // VPL_S <- VPL_F_P
    {513, 269}, // FDA_S <- FDA_F
    {514, 250}, // VRA_S <- VRA_F
    {515, 251}, // VRV_S <- VRV_F
    {516, 252}, // VPA_S <- VPA_F
    {517, 253}, // VLUNG_S <- VLUNG_F
    {518, 254}, // VPV_S <- VPV_F
    {519, 229}, // VPLM_S <- VPLM
    {522, 231}, // FPLMOUT_S <- FPLMOUT_F
    {520, 301}, // H_HRSYNC_S <- HRSYNC_F
    {588, 301}, // MI_HRSYNC_S <- HRSYNC_F
};

} // namespace model
} // namespace com_zir
