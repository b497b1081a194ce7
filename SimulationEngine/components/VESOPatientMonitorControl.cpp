// The patient monitor component (see the header). The enable flag is an
// engine-side value for the boards only, so it is written without being
// forwarded to the core-service patient.
#include "VESOPatientMonitorControl.h"

#include "CSLog.h"

namespace {

// The component's static identity record, copied whole into every component of this kind.
constexpr const se_ctrl_component_identity& myident = *findSEComponentIdentity(0x502);
const se_component_kind kPatientMonitorKind = {&myident, 0, 0, nullptr, false};

} // namespace

se_ctrl_component* createPatientMonitorControlComponent()
{
    return createSEComponentRecord(initPatientMonitorControlComponent, destroyPatientMonitorControlComponent,
                                   nullptr);
}

int initPatientMonitorControlComponent(se_ctrl_component* c, veso_simulation_engine* engine)
{
    if (initSEComponentPlugin(c, engine, &kPatientMonitorKind) != 0)
        return -1;
    se_patientdata_info* info = getSimulationEnginePatientDataInfo(c->plugin.patient, "HW_PATMON_ENABLED");
    if (info == nullptr) {
        VESO_LOG(ERROR) << "Missing HW_PATMON_ENABLED variable!";
        return 0;
    }
    const float enabled = 1.0f;
    setSimulationEnginePatientDataBySEPIDs(c->plugin.patient, 1, &info->sepid, &enabled, VESO_SEWRITER_CORESERVICE);
    return 0;
}

int destroyPatientMonitorControlComponent(se_ctrl_component* c)
{
    return destroySEComponentPlugin(c, true);
}
