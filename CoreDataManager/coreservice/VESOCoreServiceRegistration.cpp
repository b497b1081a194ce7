// Components and the service registry pass-throughs. The component table
// is a fixed pool of 32 keyed by name; a component is copied into its slot
// and from then on only the stored copy is worked on. The table has no lock
// of its own: components are added on the start-up thread, before other
// threads read the table.
#include "VESOCoreServiceRegistration.h"

#include "CSLog.h"

#include <cstring>

namespace {

// The component table's key: the slot, then the name.
struct component_key {
    int32_t slot;
    char name[CS_COMPONENT_NAME_SIZE];
};

// A name of 1 to 255 characters.
bool componentNameFits(const char* name)
{
    return name[0] != '\0' && std::memchr(name, '\0', CS_COMPONENT_NAME_SIZE) != nullptr;
}

bool fillComponentKey(component_key* key, const char* name)
{
    std::memset(key, 0, sizeof(*key));
    if (!componentNameFits(name))
        return false;
    std::strcpy(key->name, name);
    return true;
}

veso_cs_comp* componentAt(veso_core_service* core, int slot)
{
    return (veso_cs_comp*)core->components.get(&core->components, slot);
}

int componentSlots(veso_core_service* core)
{
    return core->components.getSize == nullptr ? 0 : core->components.getSize(&core->components);
}

} // namespace

int addCoreServiceComponent(veso_core_service* core, veso_cs_comp* component, void* argument)
{
    VESO_REQUIRE(core != nullptr && component != nullptr);
    component_key key;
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
    std::memcpy(stored, component, sizeof(*stored));
    if (stored->handle == 0) {
        stored->handle = stored->handleOf(stored);
        if (stored->handle == 0) {
            core->components.release(&core->components, slot);
            return -1;
        }
    }
    return stored->attach != nullptr ? stored->attach(stored, argument) : 0;
}

veso_cs_comp* getCoreServiceComponent(veso_core_service* core, const char* name)
{
    component_key key;
    if (core == nullptr || name == nullptr || !fillComponentKey(&key, name))
        return nullptr;
    const int slot = core->components.locate(&core->components, &key);
    return slot < 0 ? nullptr : componentAt(core, slot);
}

veso_cs_comp* getCoreServiceComponentByProtocol(veso_core_service* core, uint8_t protocol)
{
    if (core == nullptr || protocol == CS_NO_PROTOCOL)
        return nullptr;
    for (int slot = 0; slot < componentSlots(core); slot++) {
        veso_cs_comp* component = componentAt(core, slot);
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
        protocols->add(protocols, -1, &component->protocol);
        count++;
    }
    return count;
}

int registerVESOApplicationService(veso_core_service* core, int serviceId, veso_service_provider* provider)
{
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
    VESO_REQUIRE(core != nullptr);
    return requireCDGSService(&core->generalService, serviceId, applicant, request);
}

int declineApplicationService(veso_core_service* core, int handle, veso_service_applicant* applicant, void* request)
{
    VESO_REQUIRE(core != nullptr);
    return declineCDGSService(&core->generalService, handle, applicant, request);
}
