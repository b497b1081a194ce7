// The core service record: create, init, start, stop and destroy, the name
// and id kept in the embedded directory, attaching the data cross bar, and
// the getters.
// The data manager, the event distribution center and the engine gateways
// attach through their own operations as those parts are built; until then
// their fields stay null and their owner bits clear.
#include "VESOCoreService.h"

#include "CSLog.h"
#include "VESOCoreDataManagerOperations.h"
#include "VESOCoreServiceGateway.h"
#include "VESODataXBar.h"

#include <cstdlib>
#include <cstring>

namespace {

// Search key of the component array, whose init takes this size together with compareComponentKey.
// The comparison reads the name alone, so two keys with different slots still match when their
// names do.
struct component_key {
    int32_t slot;
    char name[CS_COMPONENT_NAME_SIZE];
};

// The bound lets a name that fills the whole field without a terminator be compared without
// reading past it.
int compareComponentKey(const void* a, const void* b)
{
    return std::strncmp(((const component_key*)a)->name, ((const component_key*)b)->name, CS_COMPONENT_NAME_SIZE);
}

// Search key of the gateway array; as with component_key, slot takes no part in the match, only
// engineId does.
struct gateway_key {
    int32_t slot;
    int32_t engineId;
};

int compareGatewayKey(const void* a, const void* b)
{
    const int32_t x = ((const gateway_key*)a)->engineId;
    const int32_t y = ((const gateway_key*)b)->engineId;
    // Gives 1, 0 or -1 without subtracting the ids, which could overflow: for x = -2147483648 and
    // y = 1 this is 0 - 1 = -1, while x - y does not fit in 32 bits.
    return (x > y) - (x < y);
}

// Callers check the owner bit and a non-null xbar first. Clearing the pointer keeps a later
// ownership test from releasing the same cross bar twice.
int destroyOwnedDataXBar(veso_core_service* core)
{
    const int result = destroyVESODataXBar(core->xbar) | discardVESODataXBar(core->xbar);
    core->xbar = nullptr;
    return result;
}

// The manager's own destroy comes with its operation table, since the
// manager stands above the core service.
int destroyOwnedDataManager(veso_core_service* core)
{
    // A missing table or destroy entry counts as success. The record itself is freed here, so an
    // owned manager must come from the malloc family and its destroy operation must leave the
    // record allocated.
    const veso_coredatamanager_ops* ops = core->dataManagerOps;
    int result = ops != nullptr && ops->destroyVESOCoreDataManager != nullptr
                     ? ops->destroyVESOCoreDataManager(core->dataManager)
                     : 0;
    std::free(core->dataManager);
    core->dataManager = nullptr;
    core->dataManagerOps = nullptr;
    return result;
}

// Calls fn on each occupied slot in index order and passes over empty ones. The getSize test makes
// the walk a no-op on a zeroed record whose array was never set up.
template <typename Fn>
void forEachComponent(veso_core_service* core, Fn fn)
{
    vesorcarray* components = &core->components;
    for (int id = 0; components->getSize != nullptr && id < components->getSize(components); id++) {
        auto* component = (veso_cs_comp*)components->get(components, id);
        if (component != nullptr)
            fn(component);
    }
}

} // namespace

// The record comes back zeroed, or null when memory runs out. destroyVESOCoreService releases what
// the record holds but not the record, so freeing it stays with the caller.
veso_core_service* createVESOCoreService()
{
    return (veso_core_service*)std::calloc(1, sizeof(veso_core_service));
}

// Overwrites the pointers and owner bits without releasing anything, so it must not run on a
// record that still holds parts. They are cleared before the first step that can fail, which lets
// destroy run after a failed init.
int initVESOCoreService(veso_core_service* core, cs_core_initarg* arg)
{
    VESO_REQUIRE(core != nullptr && arg != nullptr);
    core->simEngineGateway = nullptr;
    core->sceEngineGateway = nullptr;
    core->logEngineGateway = nullptr;
    core->dataManager = nullptr;
    core->dataManagerOps = nullptr;
    core->eventCenter = nullptr;
    core->xbar = nullptr;
    core->ownerFlags = 0;
    std::memset(&core->generalService, 0, sizeof(core->generalService));
    // Both are set up even when the other fails, as destroy releases both.
    int result = initVESOCoreDataGeneralService(&core->generalService, arg);
    result |= initVESOResourceArray(&core->components, CS_COMPONENT_SLOTS, 0, CS_COMPONENT_SLOTS,
                                    (int)sizeof(component_key), (int)sizeof(veso_cs_comp), compareComponentKey);
    result |= initVESOResourceArray(&core->gateways, CS_GATEWAY_SLOTS, 0, CS_GATEWAY_SLOTS, (int)sizeof(gateway_key),
                                    (int)sizeof(veso_eng_gateway), compareGatewayKey);
    return result == 0 ? 0 : -1;
}

// Only parts whose owner bit is set are released; a cross bar or manager installed by a caller is
// left to that caller. Teardown goes on after a failure, and any nonzero result ends up as -1.
int destroyVESOCoreService(veso_core_service* core)
{
    VESO_REQUIRE(core != nullptr);
    int result = 0;
    if ((core->ownerFlags & CS_OWNS_DATAXBAR) != 0 && core->xbar != nullptr)
        result |= destroyOwnedDataXBar(core);
    if ((core->ownerFlags & CS_OWNS_DATAMANAGER) != 0 && core->dataManager != nullptr)
        result |= destroyOwnedDataManager(core);
    if ((core->ownerFlags & CS_OWNS_EVENTCENTER) != 0 && core->eventCenter != nullptr)
        result |= setCoreServiceEventDistributionCenter(core, nullptr);
    core->ownerFlags = 0;
    // Must come before the component array is destroyed, since the records and their destroy
    // pointers are read out of that array.
    forEachComponent(core, [&](veso_cs_comp* component) {
        if (component->destroy != nullptr)
            result |= component->destroy(component, nullptr);
    });
    result |= destroyVESOResourceArray(&core->components);
    // The gateways are neither stopped nor destroyed here: engines
    // unregister themselves first.
    result |= destroyVESOResourceArray(&core->gateways);
    core->simEngineGateway = nullptr;
    core->logEngineGateway = nullptr;
    result |= deleteVESOCoreDataGeneralService(&core->generalService);
    return result == 0 ? 0 : -1;
}

// Goes from the directory and the manager to the cross bar service and then the components; a -1
// before the components leaves them all unstarted. Nothing already started is rolled back.
int startVESOCoreService(veso_core_service* core, void*)
{
    VESO_REQUIRE(core != nullptr);
    veso_core_general_service* directory = &core->generalService;
    // Both are always called.
    const int directoryStarted = startVESOCoreDataGeneralService(directory, core->xbar);
    const veso_coredatamanager_ops* ops = core->dataManagerOps;
    // A core without a manager, or a manager without a start operation, counts as started with 0.
    const int managerStarted = ops != nullptr && ops->startVESOCoreDataManager != nullptr
                                   ? ops->startVESOCoreDataManager(core->dataManager, nullptr)
                                   : 0;
    if (directoryStarted == -1 || managerStarted == -1)
        return -1;
    int result = startVESOCSXBarService(directory, core->xbar);
    if (result == -1)
        return -1;
    // A component is marked once its start has not failed, so that a
    // second start passes it over and stop reaches it.
    forEachComponent(core, [&](veso_cs_comp* component) {
        if (component->start == nullptr || component->started == 1)
            return;
        const int started = component->start(component, nullptr);
        if (started != -1)
            component->started = 1;
        // One failing component does not keep the rest from starting. Since -1 has all bits set,
        // it survives the OR: 0 | -1 | 0 is still -1.
        result |= started;
    });
    return result;
}

int stopVESOCoreService(veso_core_service* core)
{
    VESO_REQUIRE(core != nullptr);
    int result = stopVESOCoreDataGeneralService(&core->generalService);
    result |= stopVESOCSXBarService(&core->generalService, nullptr);
    // On this failure the components are left running with their marks set, so a later stop can
    // still reach them.
    if (result == -1)
        return -1;
    forEachComponent(core, [&](veso_cs_comp* component) {
        if (component->started != 1 || component->stop == nullptr)
            return;
        // Cleared before the call, so a component whose stop fails is not stopped again, and a
        // later start will start it anew.
        component->started = 0;
        result |= component->stop(component, nullptr);
    });
    return result;
}

int setCoreServiceName(veso_core_service* core, const char* name)
{
    VESO_REQUIRE(core != nullptr);
    return setCDGSName(&core->generalService, name);
}

// The id lives in the embedded directory, so a core is required here, whereas the pointer getters
// below answer null for a null core.
int getCoreServiceID(veso_core_service* core)
{
    VESO_REQUIRE(core != nullptr);
    return getCDGSCoreServiceID(&core->generalService);
}

// Needs a core without a cross bar, since the pointer is overwritten. After a failed init the
// cross bar stays attached and owned until it is replaced or the core is destroyed.
int addCoreServiceDataXBar(veso_core_service* core, vesodataxbarinitarg* arg)
{
    VESO_REQUIRE(core != nullptr && arg != nullptr && core->xbar == nullptr);
    core->xbar = createVESODataXBar();
    VESO_REQUIRE(core->xbar != nullptr);
    // Attached before its init, so that destroy releases it also when init fails.
    core->ownerFlags |= CS_OWNS_DATAXBAR;
    if (initVESODataXBar(core->xbar, arg) != 0)
        return -1;
    return setCDGSXBarID(&core->generalService, getDataXBarID(core->xbar));
}

// Replaces the current cross bar, destroying it first if the core owns it, so xbar must not be
// that same one. The result of that teardown is dropped; the return value tells only whether the
// directory took the new id.
int setCoreServiceDataXBar(veso_core_service* core, dataxbar* xbar)
{
    VESO_REQUIRE(core != nullptr);
    if ((core->ownerFlags & CS_OWNS_DATAXBAR) != 0 && core->xbar != nullptr)
        destroyOwnedDataXBar(core);
    // The caller keeps what it installs.
    core->ownerFlags &= ~CS_OWNS_DATAXBAR;
    core->xbar = xbar;
    return setCDGSXBarID(&core->generalService, getDataXBarID(xbar));
}

// Manager and table come together or not at all; passing null for both detaches the current one.
// The new pair is installed even when tearing down the old manager fails, and the return value
// reports only that teardown. The owner bit is cleared here, so setting it before this call has no
// effect on the new manager.
int setCoreServiceDataManager(veso_core_service* core, veso_coredatamanager* manager,
                              const veso_coredatamanager_ops* ops)
{
    VESO_REQUIRE(core != nullptr && (manager == nullptr) == (ops == nullptr));
    int rc = 0;
    if ((core->ownerFlags & CS_OWNS_DATAMANAGER) != 0 && core->dataManager != nullptr)
        rc = destroyOwnedDataManager(core);
    core->ownerFlags &= ~CS_OWNS_DATAMANAGER;
    core->dataManager = manager;
    core->dataManagerOps = ops;
    return rc;
}

const veso_coredatamanager_ops* getCoreServiceDataManagerOperations(veso_core_service* core)
{
    return core == nullptr ? nullptr : core->dataManagerOps;
}

dataxbar* getCoreServiceDataXBar(veso_core_service* core)
{
    return core == nullptr ? nullptr : core->xbar;
}

veso_coredatamanager* getCoreServiceDataManager(veso_core_service* core)
{
    return core == nullptr ? nullptr : core->dataManager;
}

// Points into the core record itself, so it is non-null for any core, even before init, and is
// valid only as long as the record.
veso_core_general_service* getCoreServiceDataGeneralService(veso_core_service* core)
{
    return core == nullptr ? nullptr : &core->generalService;
}

veso_cs_evt_center* getCoreServiceEventDistributionCenter(veso_core_service* core)
{
    return core == nullptr ? nullptr : core->eventCenter;
}

veso_eng_gateway* getCoreServiceSimEngineGateway(veso_core_service* core)
{
    return core == nullptr ? nullptr : core->simEngineGateway;
}

veso_eng_gateway* getCoreServiceLogEngineGateway(veso_core_service* core)
{
    return core == nullptr ? nullptr : core->logEngineGateway;
}

veso_eng_gateway* getCoreServiceSceEngineGateway(veso_core_service*)
{
    return nullptr;
}
