// Engines and components registered with the core service, and the service
// registry pass-throughs. The gateway and component tables are fixed pools
// of 32 keyed by engine id and by name; a component is copied into its slot
// and from then on only the stored copy is worked on. Neither table has a
// lock of its own: engines register and components are added on the
// start-up thread, before other threads read the tables.
#include "VESOCoreServiceRegistration.h"

#include "CSLog.h"
#include "VESOCoreDataManagerOperations.h"

#include <cstring>

namespace {

// The component table's key: the slot, then the name.
struct component_key {
    // Stays 0 in each key built here, so two keys differ by name alone.
    int32_t slot;
    char name[CS_COMPONENT_NAME_SIZE];
};

// A name of 1 to 255 characters.
bool componentNameFits(const char* name)
{
    // The empty name is refused first. memchr stops at the terminator or at the field's end: 255
    // characters put the terminator in the last byte and fit, 256 leave none in range and are
    // refused.
    return name[0] != '\0' && std::memchr(name, '\0', CS_COMPONENT_NAME_SIZE) != nullptr;
}

// Zeroing the whole key before the copy makes two keys for the same name equal in every byte,
// including those behind the terminator, however the table compares them. A refused name leaves a
// key of zeros that callers must not use.
bool fillComponentKey(component_key* key, const char* name)
{
    std::memset(key, 0, sizeof(*key));
    if (!componentNameFits(name))
        return false;
    // The copy cannot overrun, because the check above found a terminator within the field's size.
    std::strcpy(key->name, name);
    return true;
}

// Gives a pointer into the table's own storage, not a copy, so writes through it change the
// registered component.
veso_cs_comp* componentAt(veso_core_service* core, int slot)
{
    return (veso_cs_comp*)core->components.get(&core->components, slot);
}

// A table without a size function counts as empty, so the scans below run zero times on it instead
// of calling through null.
int componentSlots(veso_core_service* core)
{
    return core->components.getSize == nullptr ? 0 : core->components.getSize(&core->components);
}

} // namespace

// Works in the order name check, duplicate check, slot, copy, handle, attach. Up to the slot
// nothing has changed; after it, a missing handle must give the slot back. The caller's struct is
// never written: an assigned handle is found only in the stored copy.
int addCoreServiceComponent(veso_core_service* core, veso_cs_comp* component, void* argument)
{
    VESO_REQUIRE(core != nullptr && component != nullptr);
    component_key key;
    // The name is judged before handleOf is required, which keeps a bad name a quiet refusal even
    // when the handle function is missing too.
    if (!fillComponentKey(&key, component->name))
        return -1;
    VESO_REQUIRE(component->handleOf != nullptr);
    // A present name is refused before acquire, which would spend an id on it.
    if (core->components.locate(&core->components, &key) >= 0)
        return -1;
    const int slot = core->components.acquire(&core->components, &key);
    if (slot < 0)
        return -1;
    veso_cs_comp* stored = componentAt(core, slot);
    // A shallow copy: pointers inside the component still lead to what the caller's struct pointed
    // to.
    std::memcpy(stored, component, sizeof(*stored));
    // A handle the caller has already set is kept; only 0 asks handleOf for one. It is given the
    // stored copy, so whatever it changes there lasts.
    if (stored->handle == 0) {
        stored->handle = stored->handleOf(stored);
        if (stored->handle == 0) {
            // Without this release the name would stay taken: a later try would be refused as a
            // duplicate, and lookups would find a component with no handle.
            core->components.release(&core->components, slot);
            return -1;
        }
    }
    // Attach runs last, when the component can already be found by name and has its handle. Its
    // result is passed on as it is and does not take the component out of the table again.
    return stored->attach != nullptr ? stored->attach(stored, argument) : 0;
}

veso_cs_comp* getCoreServiceComponent(veso_core_service* core, const char* name)
{
    component_key key;
    // The null checks must come first, since fillComponentKey reads the name straight away.
    if (core == nullptr || name == nullptr || !fillComponentKey(&key, name))
        return nullptr;
    const int slot = core->components.locate(&core->components, &key);
    return slot < 0 ? nullptr : componentAt(core, slot);
}

veso_cs_comp* getCoreServiceComponentByProtocol(veso_core_service* core, uint8_t protocol)
{
    // 0x7F marks a component without a protocol, so searching for it would return an arbitrary one
    // of those.
    if (core == nullptr || protocol == CS_NO_PROTOCOL)
        return nullptr;
    for (int slot = 0; slot < componentSlots(core); slot++) {
        veso_cs_comp* component = componentAt(core, slot);
        // An empty slot gives null and is stepped over, so a gap does not end the search.
        if (component != nullptr && component->protocol == protocol)
            return component;
    }
    return nullptr;
}

int getCoreServiceAllComponentProtocols(veso_core_service* core, varray* protocols)
{
    VESO_REQUIRE(core != nullptr && protocols != nullptr && protocols->add != nullptr);
    int count = 0;
    for (int slot = 0; slot < componentSlots(core); slot++) {
        veso_cs_comp* component = componentAt(core, slot);
        if (component == nullptr || component->protocol == CS_NO_PROTOCOL)
            continue;
        // The array must hold one-byte elements. Two components with the same protocol give two
        // entries, as nothing here removes duplicates.
        protocols->add(protocols, -1, &component->protocol);
        count++;
    }
    return count;
}

int registerVESOApplicationService(veso_core_service* core, int serviceId, veso_service_provider* provider)
{
    // The core must be checked before the address of its member is taken: from a null core that
    // address need not be null, and the registry could not tell it from a real one.
    VESO_REQUIRE(core != nullptr && provider != nullptr);
    return registerCDGSService(&core->generalService, serviceId, provider);
}

int unregisterVESOApplicationService(veso_core_service* core, int serviceId)
{
    VESO_REQUIRE(core != nullptr);
    return unregisterCDGSService(&core->generalService, serviceId);
}

int requireApplicationService(veso_core_service* core, int serviceId, veso_service_applicant* applicant,
                              void* request)
{
    // Only the core is checked here; service id, applicant and request go to the registry as they
    // came.
    VESO_REQUIRE(core != nullptr);
    return requireCDGSService(&core->generalService, serviceId, applicant, request);
}

// Takes the handle that requireApplicationService gave, not the service id: id 5 with agent slot 3
// is 0x05000003.
int declineApplicationService(veso_core_service* core, int handle, veso_service_applicant* applicant, void* request)
{
    VESO_REQUIRE(core != nullptr);
    return declineCDGSService(&core->generalService, handle, applicant, request);
}

int addCoreServiceProtocolAgent(veso_core_service* core, veso_protocol_agent* agent)
{
    VESO_REQUIRE(core != nullptr);
    return addCDGSProtocolAgent(&core->generalService, agent);
}

// ---- engines ----

namespace {

// The slot is 0 in each key built here, so the engine id alone tells gateways apart.
struct gateway_key {
    int32_t slot;
    int32_t engineId;
};

bool validEngineId(int engineId)
{
    return engineId >= CS_ENGINE_ID_MIN && engineId <= CS_ENGINE_ID_MAX;
}

// Negative when the engine has no gateway. The id is not range-checked here, so callers call
// validEngineId first.
int gatewaySlotOf(veso_core_service* core, int engineId)
{
    gateway_key key = {0, engineId};
    return core->gateways.locate(&core->gateways, &key);
}

veso_eng_gateway* gatewayAt(veso_core_service* core, int slot)
{
    return (veso_eng_gateway*)core->gateways.get(&core->gateways, slot);
}

int gatewaySlots(veso_core_service* core)
{
    return core->gateways.getSize == nullptr ? 0 : core->gateways.getSize(&core->gateways);
}

// The simulation and log engines also have a direct pointer in the core. For other ids this is
// null, so callers test it before writing through it.
veso_eng_gateway** engineGatewayPointer(veso_core_service* core, int engineId)
{
    if (engineId == CS_SIM_ENGINE_ID)
        return &core->simEngineGateway;
    if (engineId == CS_LOG_ENGINE_ID)
        return &core->logEngineGateway;
    return nullptr;
}

// The checks and the slot both registrations share: the initialised
// gateway in its slot, or null with nothing left behind.
veso_eng_gateway* makeGateway(veso_core_service* core, veso_engine_reg_arg* arg, int* slotOut)
{
    if (core == nullptr || arg == nullptr) {
        VESO_WARN_INVALID();
        return nullptr;
    }
    // An engine id can hold one gateway at a time. The range test comes first, so an id outside
    // the range never reaches the table.
    if (validEngineId(arg->engineId) && gatewaySlotOf(core, arg->engineId) >= 0) {
        VESO_WARN_INVALID();
        return nullptr;
    }
    veso_gateway_initarg init{};
    init.type = 0;
    init.engineId = arg->engineId;
    init.protocol = arg->protocol;
    init.eventProtocol = arg->eventProtocol;
    init.info = arg->info;
    init.core = core;
    if (!validEngineId(arg->engineId)) {
        VESO_WARN_INVALID();
        return nullptr;
    }
    gateway_key key = {0, arg->engineId};
    const int slot = core->gateways.acquire(&core->gateways, &key);
    veso_eng_gateway* gateway = slot < 0 ? nullptr : gatewayAt(core, slot);
    if (gateway == nullptr) {
        VESO_WARN_INVALID();
        // The slot was taken but gives no gateway, so it goes back before the refusal.
        if (slot >= 0)
            core->gateways.release(&core->gateways, slot);
        return nullptr;
    }
    // A slot can be used again after a release, so whatever an earlier gateway left in it is wiped
    // before initialisation.
    std::memset((void*)gateway, 0, sizeof(*gateway));
    if (initVESOCoreServiceGateway(gateway, &init) != 0) {
        core->gateways.release(&core->gateways, slot);
        return nullptr;
    }
    *slotOut = slot;
    return gateway;
}

// One refused sub-protocol does not stop the rest, as the results are ORed. No list at all counts
// as success.
int addSubProtocols(veso_eng_gateway* gateway, varray* subProtocols)
{
    if (subProtocols == nullptr)
        return 0;
    int result = 0;
    for (int i = 0; i < subProtocols->getSize(subProtocols); i++)
        result |= addVESOCoreServiceGatewaySubProtocol(gateway, *(const uint8_t*)subProtocols->get(subProtocols, i));
    return result;
}

// The data manager's hook is optional: with no operations table or no entry in it this gives 0,
// which leaves the ORed result of an unregistration unchanged.
int chainEngine(veso_core_service* core, veso_engine_reg_arg* arg, bool registering)
{
    const veso_coredatamanager_ops* ops = getCoreServiceDataManagerOperations(core);
    auto action = ops == nullptr ? nullptr
                  : registering  ? ops->chainactEngineRegisterWithCoreService
                                 : ops->chainactEngineUnRegisterWithCoreService;
    return action == nullptr ? 0 : action(&core->generalService, arg);
}

} // namespace

int engineRegisterWithCoreService(veso_core_service* core, veso_engine_reg_arg* arg)
{
    int slot = -1;
    veso_eng_gateway* gateway = makeGateway(core, arg, &slot);
    if (gateway == nullptr)
        return -1;
    // The direct pointer is set before the service and the gateway start, so code run by those
    // starts already finds it.
    veso_eng_gateway** pointer = engineGatewayPointer(core, arg->engineId);
    if (pointer != nullptr)
        *pointer = gateway;
    linkCoreServiceGatewayTerminal(gateway, arg->tunnel);
    addSubProtocols(gateway, arg->subProtocols);
    veso_service_provider* provider = startVESOCoreServiceGatewayService(gateway, nullptr, core);
    // The gateway is started only once its service exists. Of the start results only -1 counts as
    // failure.
    const int started = provider == nullptr ? -1 : startVESOCoreServiceGateway(gateway, nullptr);
    if (provider != nullptr && started != -1) {
        // The hook runs only after everything has started, and its result does not change the
        // handle returned.
        chainEngine(core, arg, true);
        return getCoreServiceGatewayGPHandle(gateway);
    }
    // The undo runs backwards through the steps above, and the service is stopped only if it had
    // started.
    if (provider != nullptr)
        stopVESOCoreServiceGatewayService(gateway, provider, nullptr);
    linkCoreServiceGatewayTerminal(gateway, nullptr);
    destroyVESOCoreServiceGateway(gateway);
    core->gateways.release(&core->gateways, slot);
    // Nothing may keep pointing at the released slot.
    if (pointer != nullptr)
        *pointer = nullptr;
    return -1;
}

int engineUnRegisterWithCoreService(veso_core_service* core, veso_engine_reg_arg* arg)
{
    VESO_REQUIRE(core != nullptr && arg != nullptr);
    if (!validEngineId(arg->engineId))
        return 0;
    const int slot = gatewaySlotOf(core, arg->engineId);
    veso_eng_gateway* gateway = slot < 0 ? nullptr : gatewayAt(core, slot);
    if (gateway == nullptr)
        return 0;
    veso_eng_gateway** pointer = engineGatewayPointer(core, arg->engineId);
    // Cleared before anything stops, so the pointer no longer leads to a gateway being taken down.
    if (pointer != nullptr)
        *pointer = nullptr;
    // Each step runs whatever the earlier ones gave. ORing keeps a failure: 0 | -1 | 0 is -1, and
    // 0 is left only if all gave 0.
    int result = stopVESOCoreServiceGateway(gateway, nullptr);
    result |= stopVESOCoreServiceGatewayService(gateway, nullptr, nullptr);
    result |= linkCoreServiceGatewayTerminal(gateway, nullptr);
    result |= chainEngine(core, arg, false);
    result |= destroyVESOCoreServiceGateway(gateway);
    // The slot is looked up afresh, because the calls above may have changed the table. An entry
    // already gone gives -1 instead of the release of a slot that is no longer this engine's.
    const int again = gatewaySlotOf(core, arg->engineId);
    result |= again < 0 ? -1 : (core->gateways.release(&core->gateways, again) < 0 ? -1 : 0);
    return result;
}

// Takes only the table entry: nothing is linked or started, and the tunnel and sub-protocols in
// the argument are not read.
int engineProtocolRegisterWithCoreService(veso_core_service* core, veso_engine_reg_arg* arg)
{
    int slot = -1;
    return makeGateway(core, arg, &slot) == nullptr ? -1 : 0;
}

veso_eng_gateway* getCoreServiceGateway(veso_core_service* core, int handle)
{
    if (core == nullptr || handle < 0)
        return nullptr;
    // The top byte of a handle is the engine id: 0x10000003 >> 24 is 0x10. The lower 24 bits play
    // no part in finding the gateway.
    const int engineId = handle >> 24;
    if (!validEngineId(engineId))
        return nullptr;
    const int slot = gatewaySlotOf(core, engineId);
    return slot < 0 ? nullptr : gatewayAt(core, slot);
}

veso_eng_gateway* getCoreServiceGatewayByProtocol(veso_core_service* core, uint8_t protocol)
{
    if (core == nullptr || protocol == CS_NO_PROTOCOL)
        return nullptr;
    for (int slot = 0; slot < gatewaySlots(core); slot++) {
        veso_eng_gateway* gateway = gatewayAt(core, slot);
        if (gateway != nullptr && getCoreServiceGatewayProtocol(gateway) == protocol)
            return gateway;
    }
    return nullptr;
}

int isCoreServiceGatewayValidProtocol(veso_core_service*, int, uint8_t)
{
    return 1;
}

int getCoreServiceAllGateways(veso_core_service* core, varray* gateways)
{
    VESO_REQUIRE(core != nullptr && gateways != nullptr && gateways->add != nullptr);
    int count = 0;
    for (int slot = 0; slot < gatewaySlots(core); slot++) {
        veso_eng_gateway* gateway = gatewayAt(core, slot);
        if (gateway == nullptr)
            continue;
        // Stores the pointer itself, so the array needs pointer-sized elements. Each entry leads
        // into the table and is good only until that engine unregisters.
        gateways->add(gateways, -1, &gateway);
        count++;
    }
    return count;
}

int getCoreServiceAllGatewayProtocols(veso_core_service* core, varray* protocols)
{
    VESO_REQUIRE(core != nullptr && protocols != nullptr && protocols->add != nullptr);
    int count = 0;
    for (int slot = 0; slot < gatewaySlots(core); slot++) {
        veso_eng_gateway* gateway = gatewayAt(core, slot);
        if (gateway == nullptr || gateway->protocol == CS_NO_PROTOCOL)
            continue;
        protocols->add(protocols, -1, &gateway->protocol);
        count++;
    }
    return count;
}

void* getCoreServiceAgentPDC(veso_core_service* core, int handle, int patientId)
{
    if (core == nullptr || handle < 0)
        return nullptr;
    // Gateways are tried first. A handle whose top byte is no registered engine's id falls through
    // to the directory's agents.
    veso_eng_gateway* gateway = getCoreServiceGateway(core, handle);
    if (gateway != nullptr)
        return getCoreServiceGatewayServicePDC(gateway, getVESOServiceHandleAgentSlot(handle), patientId);
    return getCDGSServiceAgentPDC(&core->generalService, handle, patientId);
}
