// The data commands of a board as its simulator data controller answers
// them: each action decodes the payload the dispatcher left in host order
// at the start of the message buffer, applies it to the controller and,
// for subscribe and publish, builds the reply into the same buffer for the
// board agent to send. The buffer the board agent dispatches from has room
// for a whole message behind the stripped headers, so a reply that the
// builder fits into its 10004 bytes fits there too.
#include "VESOSimulatorDataController.h"

#include "CSLog.h"
#include "VESOSESimProtoAction.h"
#include "VESOSimulationProtocol.h"

#include <cstring>

namespace {

// Holds a row array for the length of one action: it starts with 128 rows, and its storage goes
// back in the destructor, so every early return below releases it. The destructor touches the
// array only when its set-up succeeded, which made records. Copying is deleted because two holders
// would delete the same storage twice.
struct RowList {
    varray array{};
    bool made = false;
    explicit RowList(int elementSize) { made = initVESOArray(&array, 128, 64, elementSize) == 0; }
    ~RowList()
    {
        if (made)
            deleteVESOArray(&array);
    }
    RowList(const RowList&) = delete;
    RowList& operator=(const RowList&) = delete;
};

// Goes through the controller's replies in order and adds one wire row for each, so both lists
// keep the same sequence. Each reply is copied out of the untyped array into a local before fill
// reads its fields.
template <typename Reply, typename Wire>
void encodeReplies(varray* replies, varray* wire, void (*fill)(const Reply&, Wire&))
{
    const int n = replies->getSize(replies);
    for (int i = 0; i < n; i++) {
        Reply r;
        std::memcpy(&r, replies->get(replies, i), sizeof r);
        Wire w{};
        fill(r, w);
        wire->add(wire, -1, &w);
    }
}

void fillSubscribeReply(const se_msgconv_subsim_reply& r, sim_subscribe_reply_row& w)
{
    // The value word depends on the scale of the same row, so both go out together: 1.5 with scale
    // 0 travels as the float's bits, while 98.6 with scale 10 gives 985, since the nearest float
    // lies just below 98.6 and the product is cut toward zero. The braces follow the wire row's
    // field order.
    w = {r.handle, r.period, r.secondPeriod, r.scale, encodeSimulatorDataValue(r.value, r.scale), {}};
    std::memcpy(w.name, r.name, sizeof(w.name));
}

void fillPublishReply(const se_msgconv_pubsim_reply& r, sim_publish_reply_row& w)
{
    // There is no second period here, so the positional list is one shorter than the one for
    // subscribe; a field moved in the wire row must be moved here too.
    w = {r.handle, r.period, r.scale, encodeSimulatorDataValue(r.value, r.scale), {}};
    std::memcpy(w.name, r.name, sizeof(w.name));
}

// Subscribe and publish decode into the same record type, which is what lets one template serve
// both through these three pointer types.
typedef int (*list_converter)(const char*, int32_t, se_msgconv_subsim*);
typedef int (*list_operation)(se_simdataservice_datacontroller*, int, varray*, varray*);
typedef int (*reply_builder)(veso_protocol_agent*, int*, const sim_sub_sim_arg*, char*, int*);

// Subscribe and publish: decode, apply, encode the reply rows by their
// scale and build the reply into the message.
template <typename Request, typename Reply, typename Wire>
int answerList(veso_protocol_command* row, void* context, proto_msg_txrxarg* message, list_converter convert,
               list_operation apply, reply_builder build, void (*fill)(const Reply&, Wire&))
{
    auto* c = static_cast<se_simdataservice_datacontroller*>(context);
    VESO_REQUIRE(c != nullptr && message != nullptr && message->buffer != nullptr);
    // The agent that builds the reply is looked up before anything is decoded, so a command that
    // could not be answered does not change the controller first.
    veso_protocol_agent* root = findSimProtocolAgent(row, nullptr);
    VESO_REQUIRE(root != nullptr);
    RowList requests(sizeof(Request));
    RowList replies(sizeof(Reply));
    if (!requests.made || !replies.made)
        return -1;
    // The converter writes the id over the 0 and fills requests through the pointer; the
    // controller then compares that id with its reference.
    se_msgconv_subsim decoded = {0, &requests.array};
    if (convert(message->buffer, message->length, &decoded) != 0)
        return -1;
    // Only -1 ends the command. When all publish rows fail, x_publishSimulator returns 0 and a
    // reply without rows is still handed to the builder, whereas x_subscribeSimulator turns the
    // same outcome into -1.
    if (apply(c, decoded.id, &requests.array, &replies.array) == -1)
        return -1;
    RowList wire(sizeof(Wire));
    if (!wire.made)
        return -1;
    encodeReplies<Reply, Wire>(&replies.array, &wire.array, fill);
    char scratch[VESO_PROTOCOL_MESSAGE_BUFFER];
    int mode = 0;
    // Tells the builder how much room scratch has.
    int size = (int)sizeof(scratch);
    const sim_sub_sim_arg arg = {decoded.id, &wire.array};
    const int total = build(root, &mode, &arg, scratch, &size);
    if (total <= 0) {
        message->length = 0;
        return -1;
    }
    // The message buffer is overwritten only now, once the builder has reported a positive length.
    std::memcpy(message->buffer, scratch, (size_t)total);
    message->length = total;
    return mode;
}

// Decodes into a list that lives only for this call, so apply has to finish with the rows before
// it returns. elementSize must be the row size that the controller function checks, or the whole
// request is refused.
template <typename Record, typename Convert, typename Apply>
int applyNoReply(veso_protocol_command* row, void* context, proto_msg_txrxarg* message, int elementSize,
                 Convert convert, Apply apply)
{
    auto* c = static_cast<se_simdataservice_datacontroller*>(context);
    VESO_REQUIRE(c != nullptr && message != nullptr && message->buffer != nullptr);
    VESO_REQUIRE(findSimProtocolAgent(row, nullptr) != nullptr);
    RowList list(elementSize);
    if (!list.made)
        return -1;
    Record decoded{};
    decoded.list = &list.array;
    if (convert(message->buffer, message->length, &decoded) != 0)
        return -1;
    const int rc = apply(c, decoded);
    // Length 0 leaves no payload to send back, whatever the controller answered. Its result is
    // passed on as it is: the number of stored rows for an update, 0 or -1 for a removal.
    message->length = 0;
    return rc;
}

} // namespace

int actSimulatorDataControllerSubscribeSimulator(veso_protocol_command* row, void* c, proto_msg_txrxarg* message)
{
    // The reply and wire types are tied together by the signature of fillSubscribeReply, but the
    // request type is not: a wrong one would compile and fail only at run time, in the element
    // size check of x_subscribeSimulator.
    return answerList<sim_subscribe_row, se_msgconv_subsim_reply, sim_subscribe_reply_row>(
        row, c, message, coreconvSubscribeSimulator, x_subscribeSimulator, m_g_subscribe_simulator_reply,
        fillSubscribeReply);
}

int actSimulatorDataControllerPublishSimulator(veso_protocol_command* row, void* c, proto_msg_txrxarg* message)
{
    return answerList<sim_publish_row, se_msgconv_pubsim_reply, sim_publish_reply_row>(
        row, c, message, coreconvPublishSimulator, x_publishSimulator, m_g_publish_simulator_reply,
        fillPublishReply);
}

int actSimulatorDataControllerUpdateSimulator(veso_protocol_command* row, void* c, proto_msg_txrxarg* message)
{
    return applyNoReply<se_msgconv_updatesim>(
        row, c, message, sizeof(se_msgconv_update_entry), coreconvUpdateSimulator,
        [](se_simdataservice_datacontroller* sdc, se_msgconv_updatesim& d) {
            // The 1 is written to the pending column beside each value accepted.
            return x_updateSimulator(sdc, d.id, 1, d.list);
        });
}

int actSimulatorDataControllerUnsubscribeSimulator(veso_protocol_command* row, void* c, proto_msg_txrxarg* message)
{
    // The rows are bare 32-bit ids, hence the element size.
    return applyNoReply<se_msgconv_unsubsim>(row, c, message, sizeof(int32_t), coreconvUnsubscribeSimulator,
                                             [](se_simdataservice_datacontroller* sdc, se_msgconv_unsubsim& d) {
                                                 return x_unsubscribeSimulator(sdc, d.id, d.list);
                                             });
}

int actSimulatorDataControllerUnpublishSimulator(veso_protocol_command* row, void* c, proto_msg_txrxarg* message)
{
    // Decodes into the same record as unsubscribe, so only the function called in the lambda
    // decides that the ids are taken as publications.
    return applyNoReply<se_msgconv_unsubsim>(row, c, message, sizeof(int32_t), coreconvUnpublishSimulator,
                                             [](se_simdataservice_datacontroller* sdc, se_msgconv_unsubsim& d) {
                                                 return x_unpublishSimulator(sdc, d.id, d.list);
                                             });
}
