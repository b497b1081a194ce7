// The flow-control agent as far as the cross bar's life cycle needs it:
// initialised with the cross bar's id and record, started and stopped in
// the cross bar's order, destroyed with it. Until the flow tables exist no
// flow is open and nothing reads flow-control messages, so everything the
// tx/rx agents deliver is refused and dropped by them.
#include "VESODataXBarFlowControl.h"

#include "CSLog.h"

#include <atomic>
#include <cstring>

static std::atomic_ref<uint8_t> runningOf(dataxbarflowcontrol* fc)
{
    return std::atomic_ref<uint8_t>(fc->running);
}

int initDataXBarFlowControlAgent(dataxbarflowcontrol* fc, void* init)
{
    if (fc == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    const int32_t id = fc->id;
    std::memset(fc, 0, sizeof(*fc));
    // Without a record the id is left as it was and there is no cross bar.
    fc->id = id;
    if (init != nullptr) {
        const dataxbarflowcontrol_initarg* arg = (const dataxbarflowcontrol_initarg*)init;
        fc->id = arg->id;
        fc->xbar = arg->xbar;
    }
    fc->send = sendToDataXBarFlowControlAgent;
    runningOf(fc).store(1);
    return 0;
}

int startDataXBarFlowControlAgent(dataxbarflowcontrol* fc, void*)
{
    if (fc == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    runningOf(fc).store(1);
    return 0;
}

int stopDataXBarFlowControlAgent(dataxbarflowcontrol* fc, void*)
{
    if (fc == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    runningOf(fc).store(0);
    return 0;
}

int destroyDataXBarFlowControlAgent(dataxbarflowcontrol* fc)
{
    if (fc == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    fc->send = nullptr;
    fc->xbar = nullptr;
    return 0;
}

int sendToDataXBarFlowControlAgent(dataxbarflowcontrol* fc, int direction, vesocompathtxrxarg* arg)
{
    if (fc == nullptr || arg == nullptr || (direction != 0 && direction != 1)) {
        VESO_WARN_INVALID();
        return -1;
    }
    return -1;
}
