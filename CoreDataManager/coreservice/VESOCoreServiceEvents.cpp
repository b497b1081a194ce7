// The event distribution center as the core service attaches it, and the
// fan-out the center runs for every event: one delivery to the all-events
// key, one to the all-of-protocol key and one to the exact key, each to the
// subscriber list copied under the center's mutex, so that a subscription
// edited meanwhile can neither move nor free the list being delivered to.
// The caller's message is copied aside and restored after each delivery.
#include "VESOCoreServiceActions.h"

#include "CSLog.h"
#include "VESOInterServiceProtocol.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The directory's decline path removes a departed client's subscriptions
// through this. A center that was never initialised (no receive function)
// holds no subscriptions: there is nothing to remove.
int removeDeclinedSubscriber(void* host, const cs_action_src* subscriber)
{
    auto* core = (veso_core_service*)host;
    veso_cs_evt_center* center = getCoreServiceEventDistributionCenter(core);
    if (subscriber == nullptr)
        return -1;
    if (center == nullptr || center->receive == nullptr)
        return 0;
    cs_evt_subscriber who;
    flipXServiceMessageAddress(&who.address, &subscriber->address);
    return removeCSEventSubscriber(center, &who);
}

// The bytes and length of a message, kept so that it can be restored.
struct saved_message {
    char bytes[VESO_PROTOCOL_MESSAGE_BUFFER];
    int32_t length;

    bool save(const proto_msg_txrxarg* message)
    {
        if (message->length < 1 || message->length > (int)sizeof(bytes))
            return false;
        length = message->length;
        std::memcpy(bytes, message->buffer, (size_t)length);
        return true;
    }
    void restore(proto_msg_txrxarg* message) const
    {
        std::memcpy(message->buffer, bytes, (size_t)length);
        message->length = length;
    }
};

int deliverToKey(veso_cs_evt_center* center, cs_action_src* source, const cs_evt_sub_idinfo* key,
                 proto_msg_txrxarg* message)
{
    saved_message saved;
    if (!saved.save(message))
        return -1;
    std::vector<interservice_msgaddr> subscribers;
    if (copyCSEvtCenterSubscribers(center, key, &subscribers) != 0)
        return -1;
    if (subscribers.empty())
        return 0;
    cs_action_src from;
    setCoreServiceActionSource(&from, &message->address, source == nullptr ? nullptr : &source->attribute);
    cs_action_dstarr destinations = {(int32_t)subscribers.size(), subscribers.data()};
    const int result = csDistributeMessages(center->owner, &from, message, &destinations, nullptr);
    saved.restore(message);
    return result;
}

} // namespace

int addCoreServiceEventDistributionCenter(veso_core_service* core, cs_evtcenter_initarg* arg)
{
    VESO_REQUIRE(core != nullptr && core->eventCenter == nullptr);
    cs_evtcenter_initarg local = {0, 0, csedcEventDistributionCenterRecvEventMessage, core};
    if (arg != nullptr)
        VESO_REQUIRE(arg->receive != nullptr);
    veso_cs_evt_center* center = createVESOCoreServiceEventDistributionCenter();
    VESO_REQUIRE(center != nullptr);
    core->eventCenter = center;
    core->ownerFlags |= CS_OWNS_EVENTCENTER;
    if (initVESOCoreServiceEventDistributionCenter(center, arg != nullptr ? arg : &local) != 0)
        return -1;
    int result = initCSEDCProtocolAgent(&center->agent, center);
    result |= addCSEvtCenterEventResource(center, VESO_APP_PROTOCOL_ID, VESO_APP_SUBPROTOCOL_EVENT, nullptr);
    result |= addCSEvtCenterEventResource(center, CS_EVT_ANY_PROTOCOL, CS_EVT_ANY_PROTOCOL, nullptr);
    result |= addCSEvtCenterEventSubscription(center, &csevtdist_allevt_idinfo);
    cs_evt_sub_idinfo events;
    setCSAllProtocolEventSubscriptionIDInfo(&events, VESO_APP_PROTOCOL_ID, VESO_APP_SUBPROTOCOL_EVENT);
    result |= addCSEvtCenterEventSubscription(center, &events);
    core->generalService.removeSubscriber = removeDeclinedSubscriber;
    return result == 0 ? 0 : -1;
}

int setCoreServiceEventDistributionCenter(veso_core_service* core, veso_cs_evt_center* center)
{
    VESO_REQUIRE(core != nullptr);
    int result = 0;
    if ((core->ownerFlags & CS_OWNS_EVENTCENTER) != 0 && core->eventCenter != nullptr) {
        result = destroyVESOCoreServiceEventDistributionCenter(core->eventCenter);
        std::free(core->eventCenter);
    }
    // The caller keeps what it installs.
    core->ownerFlags &= ~CS_OWNS_EVENTCENTER;
    core->eventCenter = center;
    core->generalService.removeSubscriber = center != nullptr ? removeDeclinedSubscriber : nullptr;
    return result;
}

int csedcEventDistributionCenterRecvEventMessage(veso_cs_evt_center* center, cs_action_src* source,
                                                cs_target_idinfo* target, proto_msg_txrxarg* message)
{
    VESO_REQUIRE(center != nullptr && target != nullptr && message != nullptr && message->buffer != nullptr &&
                 message->length >= 1);
    saved_message saved;
    VESO_REQUIRE(saved.save(message));
    cs_evt_sub_idinfo key;
    setCSAllEventSubscriptionIDInfo(&key);
    std::memcpy(key.ids, target->ids, sizeof(key.ids));
    key.protocol = (uint8_t)message->buffer[0];
    key.subProtocol = message->length >= 2 ? (uint8_t)message->buffer[1] : 0;
    if (!isCSAllEventSubscriptionIDInfo(&key))
        deliverToKey(center, source, &csevtdist_allevt_idinfo, message);
    if (!isCSAllProtocolEventSubscriptionIDInfo(&key)) {
        cs_evt_sub_idinfo all;
        setCSAllProtocolEventSubscriptionIDInfo(&all, key.protocol, key.subProtocol);
        deliverToKey(center, source, &all, message);
    }
    const int result = deliverToKey(center, source, &key, message);
    saved.restore(message);
    return result;
}
