// The patient data service's two getters that its data controller calls:
// the core service and the service handle, chosen by the service's kind.
#include "VESOPatientDataService.h"

#include "CSLog.h"

namespace {

// Both pointers are needed, since the table's functions take the owner as their argument; callers
// still test the single slot they use.
bool ownerHasOps(const veso_patdataservice_agt* service)
{
    return service->owner != nullptr && service->owner_ops != nullptr;
}

} // namespace

void* getPatientDataServiceAgentCoreService(veso_patdataservice_agt* service)
{
    if (service == nullptr || !ownerHasOps(service) || service->owner_ops->getCoreService == nullptr)
        return nullptr;
    switch (service->kind) {
    case VESO_PDSAGT_APPLICATION:
    case VESO_PDSAGT_RELAY:
    case VESO_PDSAGT_GATEWAY_A:
    case VESO_PDSAGT_GATEWAY_B:
    case VESO_PDSAGT_GATEWAY:
    case VESO_PDSAGT_COMPONENT:
        return service->owner_ops->getCoreService(service->owner);
    default:
        return nullptr;
    }
}

int getPatientDataServiceAgentServiceHandle(veso_patdataservice_agt* service)
{
    VESO_REQUIRE(service != nullptr);
    switch (service->kind) {
    case VESO_PDSAGT_APPLICATION:
    case VESO_PDSAGT_RELAY:
    case VESO_PDSAGT_COMPONENT:
        // Checked inside this case only, because the gateway answer below comes from the slot and
        // needs no owner.
        if (!ownerHasOps(service) || service->owner_ops->getServiceHandle == nullptr)
            return -1;
        return service->owner_ops->getServiceHandle(service->owner);
    case VESO_PDSAGT_GATEWAY:
        // Keeps the low 16 bits and sign-extends them: slot 0x12345 gives 0x2345, slot 0x8000
        // gives -32768.
        return (int16_t)(service->slot & 0xffff);
    // VESO_PDSAGT_GATEWAY_A and VESO_PDSAGT_GATEWAY_B also end here, though the core service
    // getter accepts them.
    default:
        return -1;
    }
}
