// The engine's publication step, run by the engine patient's publication
// thread once per 12 ms cycle after it woke the board data controllers:
// every 100th cycle one step of the shutdown sequence, then the values
// that changed in the engine store and that the engine publishes, sent to
// the attached core-service patient as one or two update requests.
//
// The step holds the engine patient's link mutex from its look at the
// attached patient to its last request, so that a disconnect, which
// detaches the patient under that mutex before it declines the patient's
// data service, never declines it under a request in flight. Lock order:
// the link mutex, then the store's mutex, then the publication list's (the
// scan); the link mutex, then the core service's locks (the requests, sent
// after the scan released the other two).
#include "VESOSimulationEngine.h"

#include "CSLog.h"
#include "VESOCoreServiceEngineEntries.h"
#include "VESOInterServiceProtocol.h"
#include "VESOSimEventMessages.h"

#include <cstring>

namespace {

constexpr int kStatusCycles = 100;
// Keeps the patient events of these updates from the log engine (0x1) and
// the event distribution centre (0x4).
constexpr cs_action_src_attr kQuietAttribute = 5;
constexpr int kLastShutdownStep = 5;

struct held_link {
    veso_simulationengine_patient* p;
    explicit held_link(veso_simulationengine_patient* patient) : p(patient) { lockVESOMutex(&p->linkLock); }
    ~held_link() { unlockVESOMutex(&p->linkLock); }
};

struct held_scan {
    veso_simulationengine_patient* p;
    explicit held_scan(veso_simulationengine_patient* patient) : p(patient)
    {
        lockVESOPatientBasicTypeDataArray(&p->variables.store);
        lockVESOMutex(&p->publications.lock);
    }
    ~held_scan()
    {
        unlockVESOMutex(&p->publications.lock);
        unlockVESOPatientBasicTypeDataArray(&p->variables.store);
    }
};

bool attached(veso_simulationengine_patient* p)
{
    return getSEPatientCoreServicePatient(p) != VESO_NO_PATIENT && getSEPatientCoreServiceHandle(p) != -1;
}

void scanPublications(veso_simulationengine_patient* p)
{
    held_scan hold(p);
    vsarray* entries = &p->publications.entries;
    const int n = entries->getSize(entries);
    for (int i = 0; i < n; i++) {
        auto* e = static_cast<sepat_cssub_entry*>(entries->getAtIndex(entries, i));
        float value = 0.0f;
        veso_data_controller control{};
        if (getFromSEPatientBasicTypeDataArray(&p->variables.store, e->sepid, &value, &control) != 0)
            continue;
        if (control.changed == VESO_SECHANGED_NONE || control.mode == VESO_SEWRITER_CORESERVICE)
            continue;
        control.changed = VESO_SECHANGED_NONE;
        updateSEPatientBasicTypeDataArray(&p->variables.store, e->sepid, value, control);
        sepat_pending_row row = {e->publication, value};
        varray* list = e->notify == 1 ? &p->publications.notified : &p->publications.quiet;
        list->add(list, -1, &row);
    }
}

// The rows of a request the core service refused are marked changed again
// when their variable still holds the value sent, so that the next cycle
// sends them once more; a variable written since is marked already.
void remarkRows(veso_simulationengine_patient* p, varray* rows)
{
    held_scan hold(p);
    vsarray* entries = &p->publications.entries;
    const int n = rows->getSize(rows);
    for (int i = 0; i < n; i++) {
        sepat_pending_row row;
        std::memcpy(&row, rows->get(rows, i), sizeof row);
        sepat_cssub_entry key = {row.publication, 0, 0};
        auto* e = static_cast<sepat_cssub_entry*>(entries->get(entries, &key));
        float value = 0.0f;
        veso_data_controller control{};
        if (e == nullptr || getFromSEPatientBasicTypeDataArray(&p->variables.store, e->sepid, &value, &control) != 0)
            continue;
        if (control.changed == VESO_SECHANGED_NONE && value == row.value) {
            control.changed = VESO_SECHANGED_WRITTEN;
            updateSEPatientBasicTypeDataArray(&p->variables.store, e->sepid, value, control);
        }
    }
}

void sendRows(veso_simulationengine_patient* p, veso_core_service* core, varray* rows, cs_action_src_attr* attribute)
{
    if (rows->getSize(rows) == 0)
        return;
    if (simUpdatePatient(core, getSEPatientCoreServiceHandle(p), attribute, getSEPatientCoreServicePatient(p), rows) ==
        -1)
        remarkRows(p, rows);
    rows->reset(rows);
}

// The variable's value, or false (with the common warning) when the
// engine patient lacks it.
bool readNamed(veso_simulationengine_patient* p, const char* name, float* value)
{
    se_patientdata_info* info = getSimulationEnginePatientDataInfo(p, name);
    if (info == nullptr) {
        VESO_WARN_INVALID();
        return false;
    }
    int32_t sepid = info->sepid;
    return getSimulationEnginePatientDataBySEPIDs(p, 1, &sepid, value, nullptr) == 0;
}

void writeNamed(veso_simulationengine_patient* p, const char* name, float value, int32_t writer)
{
    se_patientdata_info* info = getSimulationEnginePatientDataInfo(p, name);
    if (info == nullptr) {
        VESO_WARN_INVALID();
        return;
    }
    int32_t sepid = info->sepid;
    setSimulationEnginePatientDataBySEPIDs(p, 1, &sepid, &value, writer);
}

// Lock order: the link mutex, then the store's, then the publication
// list's; the link mutex, then the core service's locks.
void publicationStep(veso_simulationengine_patient* p, int cycle)
{
    if (cycle % kStatusCycles == 0)
        processPeriodicSimulatorStatusUpdates(p);
    held_link link(p);
    if (!attached(p))
        return;
    scanPublications(p);
    veso_core_service* core = p->engine != nullptr ? getSimulationEngineCoreService(p->engine) : nullptr;
    if (core == nullptr)
        return;
    cs_action_src_attr quiet = kQuietAttribute;
    sendRows(p, core, &p->publications.quiet, &quiet);
    sendRows(p, core, &p->publications.notified, nullptr);
}

} // namespace

void installSimulationEnginePublicationStep()
{
    sePatientPublicationStep.store(publicationStep, std::memory_order_relaxed);
}

void processPeriodicSimulatorStatusUpdates(veso_simulationengine_patient* p)
{
    if (p == nullptr)
        return;
    std::atomic_ref<int32_t> step(p->shutdownStep);
    float requested = 0.0f;
    switch (step.load()) {
    case 0:
        if (readNamed(p, "HW_SYSTEM_SHUTDOWN", &requested) && requested != 0.0f) {
            VESO_LOG(WARNING) << "Shutdown notification received... Starting shutdown sequence!";
            step.store(1);
        }
        break;
    case 1:
    case 2:
        step.store(step.load() + 1);
        break;
    case 3:
        VESO_LOG(WARNING) << "Shutdown notification received... Stopping SCE!";
        sendShuttingDownNotificationEvent(p);
        step.store(4);
        break;
    case 4: {
        // Written as the core service's, so that it goes to the boards only.
        writeNamed(p, "HW_SHUTDOWN_NOW", 1.0f, VESO_SEWRITER_CORESERVICE);
        VESO_LOG(WARNING) << "Shutdown notification received... Acknowledge sent to hardware!";
        step.store(kLastShutdownStep);
        break;
    }
    default:
        // Once the hardware withdraws its request the sequence can run again.
        if (readNamed(p, "HW_SYSTEM_SHUTDOWN", &requested) && requested == 0.0f) {
            writeNamed(p, "HW_SHUTDOWN_NOW", 0.0f, VESO_SEWRITER_CORESERVICE);
            step.store(0);
        }
        break;
    }
}

int sendShuttingDownNotificationEvent(veso_simulationengine_patient* p)
{
    VESO_REQUIRE(p != nullptr && p->engine != nullptr);
    veso_se_general_service* gs = getSimulationEngineGeneralService(p->engine);
    veso_protocol_agent* sim = getSEGSSimProtocolAgent(gs);
    VESO_REQUIRE(sim != nullptr);
    const int32_t one = 1;
    sim_evt_arg event = {getSEPatientReference(p), getSEPatientCoreServicePatient(p), &one};
    char buffer[VESO_PROTOCOL_MESSAGE_BUFFER];
    int size = (int)sizeof buffer;
    int mode = 0;
    const int length = m_g_evt_shuttingdown(sim, &mode, &event, buffer, &size);
    if (length <= 0)
        return -1;
    proto_msg_txrxarg message{};
    message.buffer = buffer;
    message.length = length;
    message.address = {0x10000000, -1, -1, 0x10000000, -1, -1};
    return sendSimulationEngineCoreServiceData(gs, &message, 0) < 0 ? -1 : 0;
}
