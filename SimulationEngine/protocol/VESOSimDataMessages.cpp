// Builders and decoders of the simulation data messages. Every one but the
// version pair is a list: a few leading words ending with a count, then
// count rows of one size, each a run of words that may end with a 32-byte
// name. One shape per message says which; one builder and one decoder
// serve them all.
//
// Everything that arrives is measured before it is read: the count is
// compared with the rows the payload still holds before it is multiplied.
// A builder takes only a list of elements of its row's size, and only names
// that end inside their field.
#include "VESOSimDataMessages.h"

#include "CSLog.h"
#include "VESOApplicationProtocol.h"
#include "VESOSimulationProtocol.h"

#include <cstring>

namespace {

constexpr int kWord = 4;

struct listShape {
    int16_t code;
    bool withKind;    // {id, kind, count} in front of the rows, else {id, count}
    int rowSize;
    int leadingBytes; // the words at the start of each row; the rest is the name
};

constexpr listShape kSubscribe = {VESO_SIM_CMD_SUBSCRIBE, false, (int)sizeof(sim_subscribe_row), 12};
constexpr listShape kPublish = {VESO_SIM_CMD_PUBLISH, false, (int)sizeof(sim_publish_row), 8};
constexpr listShape kSubscribeReply = {VESO_SIM_CMD_SUBSCRIBE_REPLY, false, (int)sizeof(sim_subscribe_reply_row), 20};
constexpr listShape kPublishReply = {VESO_SIM_CMD_PUBLISH_REPLY, false, (int)sizeof(sim_publish_reply_row), 16};
constexpr listShape kUnsubscribe = {VESO_SIM_CMD_UNSUBSCRIBE, false, kWord, kWord};
constexpr listShape kUnpublish = {VESO_SIM_CMD_UNPUBLISH, false, kWord, kWord};
constexpr listShape kUpdate = {VESO_SIM_CMD_UPDATE, true, (int)sizeof(sim_update_entry), (int)sizeof(sim_update_entry)};

static_assert(kSubscribe.rowSize - kSubscribe.leadingBytes == VESO_SIM_VARIABLE_NAME_SIZE);
static_assert(kPublish.rowSize - kPublish.leadingBytes == VESO_SIM_VARIABLE_NAME_SIZE);
static_assert(kSubscribeReply.rowSize - kSubscribeReply.leadingBytes == VESO_SIM_VARIABLE_NAME_SIZE);
static_assert(kPublishReply.rowSize - kPublishReply.leadingBytes == VESO_SIM_VARIABLE_NAME_SIZE);

int headBytes(const listShape& shape)
{
    return shape.withKind ? VESO_SIM_UPDATE_HEAD_SIZE : VESO_SIM_LIST_HEAD_SIZE;
}

bool wholeRowsAreWords(const listShape& shape)
{
    return shape.leadingBytes == shape.rowSize;
}

// n rows of rowSize fill room exactly; n is compared before it is
// multiplied, so no count overflows.
bool countFills(int32_t n, int room, int rowSize)
{
    return n >= 0 && room >= 0 && n <= room / rowSize && n * rowSize == room;
}

// Converts the words of n rows from start, in one piece when the rows are
// words only, else the leading words of each.
void convertRows(char* start, int32_t n, const listShape& shape, int mode, bool toNetwork)
{
    auto convert = toNetwork ? protoMsgFourBytesHostToNetwork : protoMsgFourBytesNetworkToHost;
    if (n <= 0)
        return;
    if (wholeRowsAreWords(shape)) {
        convert(start, n * shape.rowSize, mode);
        return;
    }
    for (int32_t k = 0; k < n; k++)
        convert(start + k * shape.rowSize, shape.leadingBytes, mode);
}

int buildList(veso_protocol_agent* agent, int* mode, int32_t id, int32_t kind, varray* list, char* buffer, int* size,
              const listShape& shape)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && list != nullptr);
    const int n = getVArraySize(list);
    VESO_REQUIRE(n > 0 && getVArrayElementSize(list) == shape.rowSize);
    const int head = headBytes(shape);
    if (*size < head || n > (*size - head) / shape.rowSize)
        return -1;
    const char* rows = (const char*)getAllFromVArray(list);
    VESO_REQUIRE(rows != nullptr);
    if (!wholeRowsAreWords(shape)) {
        for (int k = 0; k < n; k++)
            VESO_REQUIRE(std::memchr(rows + k * shape.rowSize + shape.leadingBytes, '\0',
                                    VESO_SIM_VARIABLE_NAME_SIZE) != nullptr);
    }
    const int used = resolveAppBuilderMode(mode, 0);
    char* p = buffer;
    appPutInt32(p, id);
    p += kWord;
    if (shape.withKind) {
        appPutInt32(p, kind);
        p += kWord;
    }
    appPutInt32(p, n);
    std::memmove(buffer + head, rows, (size_t)n * (size_t)shape.rowSize);
    protoMsgFourBytesHostToNetwork(buffer, head, used);
    convertRows(buffer + head, n, shape, used, true);
    return finishSimMessage(agent, VESO_SIM_SUBPROTOCOL_DATA, shape.code, buffer, head + n * shape.rowSize, 0, size,
                            used);
}

// The payload length, or -1. A shape of words only converts the whole
// payload before it checks; the others convert the leading words, take the
// count from them and convert the rows' words once the count fits.
int decodeList(veso_protocol_command* row, proto_msg_txrxarg* message, int mode, const listShape& shape)
{
    const int length = stripAppMessageHeader(row, message);
    const int head = headBytes(shape);
    if (length < head)
        return -1;
    const bool whole = wholeRowsAreWords(shape);
    if (whole) {
        if (length % kWord != 0)
            return -1;
        convertAppPayloadWords(message, 0, length, mode);
    } else {
        convertAppPayloadWords(message, 0, head, mode);
    }
    if (shape.withKind && appGetInt32(message->buffer + kWord) != 0)
        return -1;
    const int32_t n = appGetInt32(message->buffer + head - kWord);
    if (!countFills(n, length - head, shape.rowSize))
        return -1;
    if (!whole)
        convertRows(message->buffer + head, n, shape, mode, false);
    return length;
}

int buildSubSim(veso_protocol_agent* agent, int* mode, const sim_sub_sim_arg* arg, char* buffer, int* size,
                const listShape& shape)
{
    VESO_REQUIRE(arg != nullptr);
    return buildList(agent, mode, arg->id, 0, arg->list, buffer, size, shape);
}

// The one body of unsubscribe (0) and unpublish (1).
int _m_g_unsubpub_simulator(veso_protocol_agent* agent, int* mode, const sim_sub_sim_arg* arg, char* buffer,
                            int* size, int which)
{
    return buildSubSim(agent, mode, arg, buffer, size, which == 0 ? kUnsubscribe : kUnpublish);
}

} // namespace

// ---- builders ----

int m_g_subscribe_simulator(veso_protocol_agent* agent, int* mode, const sim_sub_sim_arg* arg, char* buffer,
                            int* size)
{
    return buildSubSim(agent, mode, arg, buffer, size, kSubscribe);
}

int m_g_publish_simulator(veso_protocol_agent* agent, int* mode, const sim_sub_sim_arg* arg, char* buffer, int* size)
{
    return buildSubSim(agent, mode, arg, buffer, size, kPublish);
}

int m_g_subscribe_simulator_reply(veso_protocol_agent* agent, int* mode, const sim_sub_sim_arg* arg, char* buffer,
                                  int* size)
{
    return buildSubSim(agent, mode, arg, buffer, size, kSubscribeReply);
}

int m_g_publish_simulator_reply(veso_protocol_agent* agent, int* mode, const sim_sub_sim_arg* arg, char* buffer,
                                int* size)
{
    return buildSubSim(agent, mode, arg, buffer, size, kPublishReply);
}

int m_g_unsubscribe_simulator(veso_protocol_agent* agent, int* mode, const sim_sub_sim_arg* arg, char* buffer,
                              int* size)
{
    return _m_g_unsubpub_simulator(agent, mode, arg, buffer, size, 0);
}

int m_g_unpublish_simulator(veso_protocol_agent* agent, int* mode, const sim_sub_sim_arg* arg, char* buffer,
                            int* size)
{
    return _m_g_unsubpub_simulator(agent, mode, arg, buffer, size, 1);
}

int m_g_update_simulator(veso_protocol_agent* agent, int* mode, const sim_upt_sim_arg* arg, char* buffer, int* size)
{
    VESO_REQUIRE(arg != nullptr);
    return buildList(agent, mode, arg->id, arg->kind, arg->list, buffer, size, kUpdate);
}

// {id, version text, first word, second word}: the three words converted,
// the text as it is.
int m_g_version_simulator_reply(veso_protocol_agent* agent, int* mode, const se_version_simulator_reply* arg,
                                char* buffer, int* size)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr);
    VESO_REQUIRE(std::memchr(arg->version, '\0', sizeof(arg->version)) != nullptr);
    if (*size < VESO_SIM_VERSION_REPLY_SIZE)
        return -1;
    const int used = resolveAppBuilderMode(mode, 0);
    constexpr int text = kWord;
    constexpr int words = text + VESO_SIM_VERSION_TEXT_SIZE;
    appPutInt32(buffer, arg->id);
    std::memmove(buffer + text, arg->version, VESO_SIM_VERSION_TEXT_SIZE);
    appPutInt32(buffer + words, arg->firstWord);
    appPutInt32(buffer + words + kWord, arg->secondWord);
    protoMsgFourBytesHostToNetwork(buffer, kWord, used);
    protoMsgFourBytesHostToNetwork(buffer + words, 2 * kWord, used);
    return finishSimMessage(agent, VESO_SIM_SUBPROTOCOL_DATA, VESO_SIM_CMD_VERSION_REPLY, buffer,
                            VESO_SIM_VERSION_REPLY_SIZE, 0, size, used);
}

// ---- decoders ----

int m_r_subscribe_simulator(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeList(row, message, mode, kSubscribe);
}

int m_r_publish_simulator(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeList(row, message, mode, kPublish);
}

int m_r_subscribe_simulator_reply(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeList(row, message, mode, kSubscribeReply) < 0 ? -1 : 0;
}

int m_r_publish_simulator_reply(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeList(row, message, mode, kPublishReply) < 0 ? -1 : 0;
}

int m_r_unsubscribe_simulator(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeList(row, message, mode, kUnsubscribe);
}

int m_r_unpublish_simulator(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeList(row, message, mode, kUnpublish);
}

int m_r_update_simulator(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeList(row, message, mode, kUpdate);
}

// Two words the server does not read.
int m_r_version_simulator(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeSimWordPayload(row, message, mode, VESO_SIM_VERSION_SIZE) < 0 ? -1 : VESO_SIM_VERSION_SIZE;
}

// The id and the two words behind the text; the text is never converted.
int m_r_version_simulator_reply(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    const int length = stripAppMessageHeader(row, message);
    if (length != VESO_SIM_VERSION_REPLY_SIZE)
        return -1;
    convertAppPayloadWords(message, 0, kWord, mode);
    convertAppPayloadWords(message, kWord + VESO_SIM_VERSION_TEXT_SIZE, 2 * kWord, mode);
    return length;
}
