// The four static command tables of the simulation protocol, one row per
// command: {code, owner, decoder, default action, override action}. Owner
// and override stay empty here. The setup rows 0x007 and 0x008 get the
// simulation engine's actions, named in their comments, from
// setVESOSimProtocolDefaultActions at start-up; every other row without an
// action keeps none. The agents sort the rows by code when they take them,
// so the order here carries no meaning.
#include "VESOSESimProtoAction.h"
#include "VESOSimDataMessages.h"
#include "VESOSimEventMessages.h"
#include "VESOSimSetupMessages.h"
#include "VESOSimulationProtocol.h"

// The decoder of the setup rows that are accepted and ignored. It keeps
// internal linkage: the application protocol's decoder of the same name
// refuses every message.
static int m_r_ignored_command(veso_protocol_command*, proto_msg_txrxarg*, int)
{
    return 0;
}

// Sub-protocol 1, control.
veso_protocol_command veso_sim_ctrl_cmd[VESO_SIM_CTRL_CMD_COUNT] = {
    {0x03, nullptr, m_r_pause_simulator, coreactPauseSimulator, nullptr}, // pause simulator
};

// Sub-protocol 2, data; a reply's code is the request's plus 0x100.
veso_protocol_command veso_sim_data_cmd[VESO_SIM_DATA_CMD_COUNT] = {
    {0x001, nullptr, m_r_subscribe_simulator, coreactSubscribeSimulator, nullptr},             // subscribe
    {0x002, nullptr, m_r_publish_simulator, coreactPublishSimulator, nullptr},                 // publish
    {0x003, nullptr, m_r_update_simulator, coreactUpdateSimulator, nullptr},                   // update
    {0x004, nullptr, m_r_unsubscribe_simulator, coreactUnsubscribeSimulator, nullptr},         // unsubscribe
    {0x005, nullptr, m_r_unpublish_simulator, coreactUnpublishSimulator, nullptr},             // unpublish
    {0x006, nullptr, m_r_version_simulator, coreactVersionSimulator, nullptr},                 // version
    {0x101, nullptr, m_r_subscribe_simulator_reply, coreactSubscribeSimulatorReply, nullptr}, // subscribe reply
    {0x102, nullptr, m_r_publish_simulator_reply, coreactPublishSimulatorReply, nullptr},     // publish reply
    {0x106, nullptr, m_r_version_simulator_reply, coreactVersionSimulatorReply, nullptr},     // version reply
};

// Sub-protocol 3, events; no row has a default action.
veso_protocol_command veso_sim_event_cmd[VESO_SIM_EVENT_CMD_COUNT] = {
    {0x01, nullptr, m_r_evt_pacing, nullptr, nullptr},                // pacing
    {0x02, nullptr, m_r_evt_defib, nullptr, nullptr},                 // defibrillation
    {0x03, nullptr, m_r_evt_chestcomp, nullptr, nullptr},             // chest compression
    {0x04, nullptr, m_r_evt_spo2probe, nullptr, nullptr},             // SpO2 probe
    {0x05, nullptr, m_r_evt_needledecomp, nullptr, nullptr},          // needle decompression
    {0x06, nullptr, m_r_evt_chesttube, nullptr, nullptr},             // chest tube
    {0x07, nullptr, m_r_evt_hemctrl, nullptr, nullptr},               // haemorrhage control
    {0x08, nullptr, m_r_evt_cuffpress, nullptr, nullptr},             // cuff pressure
    {0x09, nullptr, m_r_evt_pulsedetect, nullptr, nullptr},           // pulse detection
    {0x0A, nullptr, m_r_evt_connect, nullptr, nullptr},               // connect
    {0x0B, nullptr, m_r_evt_defibcalib, nullptr, nullptr},            // defibrillator calibration
    {0x0C, nullptr, m_r_evt_ventilation, nullptr, nullptr},           // ventilation
    {0x0D, nullptr, m_r_evt_intubation, nullptr, nullptr},            // intubation
    {0x0E, nullptr, m_r_evt_genericsimulatorevent, nullptr, nullptr}, // suprapubic pressure
    {0x0F, nullptr, m_r_evt_genericsimulatorevent, nullptr, nullptr}, // Zavanelli manoeuvre
    {0x10, nullptr, m_r_evt_genericsimulatorevent, nullptr, nullptr}, // McRoberts manoeuvre
    {0x11, nullptr, m_r_evt_genericsimulatorevent, nullptr, nullptr}, // shoulder rotation manoeuvre
    {0x12, nullptr, m_r_evt_genericsimulatorevent, nullptr, nullptr}, // patient position
    {0x13, nullptr, m_r_evt_genericsimulatorevent, nullptr, nullptr}, // uterine compression
    {0x14, nullptr, m_r_evt_genericsimulatorevent, nullptr, nullptr}, // boggy uterus resolved
    {0x15, nullptr, m_r_evt_genericsimulatorevent, nullptr, nullptr}, // traction manoeuvre
    {0x16, nullptr, m_r_evt_genericsimulatorevent, nullptr, nullptr}, // shoulder dystocia
    {0x17, nullptr, m_r_evt_genericsimulatorevent, nullptr, nullptr}, // arrested labour
    {0x18, nullptr, m_r_evt_genericsimulatorevent, nullptr, nullptr}, // baby released
    {0x19, nullptr, m_r_evt_genericsimulatorevent, nullptr, nullptr}, // posterior arm extraction manoeuvre
    {0x1A, nullptr, m_r_evt_genericsimulatorevent, nullptr, nullptr}, // baby manually released
    {0x1B, nullptr, m_r_evt_shuttingdown, nullptr, nullptr},          // shutting down
    {0x1C, nullptr, m_r_evt_genericsimulatorevent, nullptr, nullptr}, // CPR practice start or stop
    {0x1D, nullptr, m_r_evt_cprreport, nullptr, nullptr},             // CPR report
    {0x1E, nullptr, m_r_evt_genericsimulatorevent, nullptr, nullptr}, // ventricular assist device alarm
};

// Sub-protocol 4, setup.
veso_protocol_command veso_sim_setup_cmd[VESO_SIM_SETUP_CMD_COUNT] = {
    {0x001, nullptr, m_r_ignored_command, nullptr, nullptr}, // defibrillator set-up start
    {0x002, nullptr, m_r_ignored_command, nullptr, nullptr}, // defibrillator set-up voltage
    {0x003, nullptr, m_r_ignored_command, nullptr, nullptr}, // defibrillator set-up energy
    {0x004, nullptr, m_r_ignored_command, nullptr, nullptr}, // defibrillator set-up cancel
    {0x005, nullptr, m_r_ignored_command, nullptr, nullptr}, // defibrillator set-up stop
    {0x006, nullptr, m_r_ignored_command, nullptr, nullptr}, // defibrillator calibration
    {0x007, nullptr, m_r_setup_flush, nullptr, nullptr},     // flush: coreactSetupFlushSimulator
    {0x008, nullptr, m_r_patmon_cal, nullptr, nullptr},      // patient-monitor calibration: coreactPatientMonitorCalibration
    {0x101, nullptr, m_r_ignored_command, nullptr, nullptr}, // defibrillator set-up start reply
    {0x105, nullptr, m_r_ignored_command, nullptr, nullptr}, // defibrillator set-up stop reply
};
