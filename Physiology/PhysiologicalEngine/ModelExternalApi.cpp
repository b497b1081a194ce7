// Forwarding of pacing pulses from the hardware's thread to the beat
// scheduler. The receiver is read atomically because it may be installed
// while another thread already paces.
#include "ModelExternalApi.h"

#include <atomic>

namespace com_zir {
namespace model {

static std::atomic<ModelExternalApi::PaceReceiver> sPaceReceiver{nullptr};

void ModelExternalApi::pace(float current)
{
    PaceReceiver receiver = sPaceReceiver.load(std::memory_order_acquire);
    if (receiver != nullptr)
        receiver(current);
}

void ModelExternalApi::setPaceReceiver(PaceReceiver receiver)
{
    sPaceReceiver.store(receiver, std::memory_order_release);
}

} // namespace model
} // namespace com_zir
