// The two setup commands the engine acts on, flush (7) and patient-monitor
// calibration (8), as the default actions of the simulation protocol's
// setup table. They reach the engine from the core service through the
// engine tunnel; the general service's message-in thread runs them with
// itself as context. Both write hardware variables of the engine patient
// as the setup writer, which leaves the changed words as they are.
#include "VESOSimulationEngine.h"

#include "CSLog.h"
#include "DatabaseEnginePlaceholders.h"
#include "VESOSimulationProtocol.h"

#include <cstring>

namespace {

veso_simulationengine_patient* patientOf(void* context)
{
    veso_simulation_engine* engine =
        getSimulationEngineGeneralServiceHost(static_cast<veso_se_general_service*>(context));
    return engine == nullptr ? nullptr : getSimulationEnginePatient(engine);
}

int32_t payloadWord(const proto_msg_txrxarg* message, int i)
{
    int32_t w;
    std::memcpy(&w, message->buffer + 4 * i, 4);
    return w;
}

const veso_protocmd_action kSetupActions[] = {
    {0x007, coreactSetupFlushSimulator},
    {0x008, coreactPatientMonitorCalibration},
};

} // namespace

int installSimulationEngineSetupActions()
{
    return setVESOSimProtocolDefaultActions(VESO_SIM_SUBPROTOCOL_SETUP, (int)std::size(kSetupActions), kSetupActions);
}

int coreactSetupFlushSimulator(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    VESO_LOG(INFO) << "Simulation Engine Service Acts on Setup command CMD_FLUSH";
    VESO_REQUIRE(row != nullptr && context != nullptr && message != nullptr && message->buffer != nullptr &&
                 message->length >= 8);
    const uint32_t flush = (uint32_t)payloadWord(message, 1);
    if (flush > 1)
        return -1;
    veso_simulationengine_patient* p = patientOf(context);
    se_patientdata_info* info = getSimulationEnginePatientDataInfo(p, "HW_FLUSH");
    VESO_REQUIRE(info != nullptr);
    const int32_t sepid = info->sepid;
    const float value = (float)flush;
    const int rc = setSimulationEnginePatientDataBySEPIDs(p, 1, &sepid, &value, VESO_SEWRITER_SETUP);
    if (flush == 1)
        com_zir::databaseengine::db_incrementUsageLog("BLEEDING", "FLUSH_COUNT", 1.0f, com_zir::databaseengine::UsageLogCounterType(0));
    return rc;
}

int coreactPatientMonitorCalibration(veso_protocol_command* row, void* context, proto_msg_txrxarg* message)
{
    VESO_TRACE(0x4) << "Simulation Engine Service Acts on Setup command CMD_PATMON_CAL";
    VESO_REQUIRE(row != nullptr && context != nullptr && message != nullptr && message->buffer != nullptr &&
                 message->length >= 12);
    veso_simulationengine_patient* p = patientOf(context);
    if (p == nullptr) {
        VESO_LOG(ERROR) << "Unable to find SE patient data, calibration fails";
        return -1;
    }
    se_patientdata_info* action = getSimulationEnginePatientDataInfo(p, "HW_PATMON_CALIB_ACTION");
    if (action == nullptr) {
        VESO_LOG(ERROR) << "Missing HW_PATMON_CALIB_ACTION, calibration fails";
        return -1;
    }
    se_patientdata_info* argument = getSimulationEnginePatientDataInfo(p, "HW_PATMON_CALIB_ARG1");
    if (argument == nullptr) {
        VESO_LOG(ERROR) << "Missing HW_PATMON_CALIB_ARG1, calibration fails";
        return -1;
    }
    const int32_t sepids[2] = {action->sepid, argument->sepid};
    const float values[2] = {(float)payloadWord(message, 1), (float)payloadWord(message, 2)};
    // The write's own result: a calibration that was not stored is not
    // reported as done.
    return setSimulationEnginePatientDataBySEPIDs(p, 2, sepids, values, VESO_SEWRITER_SETUP);
}
