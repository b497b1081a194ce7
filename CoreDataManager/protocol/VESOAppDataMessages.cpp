// Builders and decoders of a patient's variable traffic. Nearly every
// message is a list: a head of two or three words ending with a count n,
// then n rows of one size copied from a varray, of which the leading words
// are converted and a trailing 32-byte variable name is not. One builder
// and one decoder serve them all through a table of shapes.
//
// Counts from the wire are compared with what the payload holds before
// they are multiplied, and a name must end inside its field. Buffered
// series are items of differing lengths: their decoder walks them one by
// one and measures every sample count against the bytes left, in 64 bits.
// Their builder copies the queued items without taking them out and
// empties the queue only once the message is built, so a failed build
// loses no series.
#include "VESOAppDataMessages.h"

#include "CSLog.h"

#include <cstring>

namespace {

constexpr int kWord = VESO_APP_WORD_SIZE;
constexpr int kName = VESO_APP_VARIABLE_NAME_SIZE;
constexpr uint8_t kData = VESO_APP_SUBPROTOCOL_DATA;

// {sub-protocol, code, row size, minimum rows, default mode, head words,
// converted bytes of a row, name offset}
constexpr app_list_shape kSubscribe = {kData, VESO_APP_CMD_SUBSCRIBE_PATIENT, 40, 1, 0, 2, 8, 8};
constexpr app_list_shape kPublish = {kData, VESO_APP_CMD_PUBLISH_PATIENT, 36, 1, 0, 2, 4, 4};
constexpr app_list_shape kUnsubscribe = {kData, VESO_APP_CMD_UNSUBSCRIBE_PATIENT, 4, 1, 2, 2, 4, -1};
constexpr app_list_shape kUnpublish = {kData, VESO_APP_CMD_UNPUBLISH_PATIENT, 4, 1, 2, 2, 4, -1};
constexpr app_list_shape kUpdate = {kData, VESO_APP_CMD_UPDATE_PATIENT, 8, 1, 2, 3, 8, -1};
constexpr app_list_shape kUpdateAll = {kData, VESO_APP_CMD_UPDATE_PATIENT, 4, 1, 2, 3, 4, -1};
constexpr app_list_shape kOnset = {kData, VESO_APP_CMD_ONSET_PATIENT, 12, 1, 2, 3, 12, -1};
constexpr app_list_shape kSubscribeReply = {kData, VESO_APP_CMD_SUBSCRIBE_PATIENT_REPLY, 48, 0, 0, 2, 16, 16};
constexpr app_list_shape kPublishReply = {kData, VESO_APP_CMD_PUBLISH_PATIENT_REPLY, 44, 0, 0, 2, 12, 12};
constexpr app_list_shape kOnsetListReply = {kData, VESO_APP_CMD_ONSETLIST_PATIENT_REPLY, 20, 1, 2, 2, 20, -1};

static_assert(kSubscribe.rowSize == sizeof(app_subscribe_request_row));
static_assert(kSubscribe.nameOffset == offsetof(app_subscribe_request_row, name));
static_assert(kPublish.rowSize == sizeof(app_publish_request_row));
static_assert(kPublish.nameOffset == offsetof(app_publish_request_row, name));
static_assert(kSubscribeReply.rowSize == sizeof(app_subscribe_reply_row));
static_assert(kSubscribeReply.nameOffset == offsetof(app_subscribe_reply_row, name));
static_assert(kPublishReply.rowSize == sizeof(app_publish_reply_row));
static_assert(kPublishReply.nameOffset == offsetof(app_publish_reply_row, name));
static_assert(kUpdate.rowSize == sizeof(app_update_entry) && kOnset.rowSize == sizeof(app_onset_entry));
static_assert(kOnsetListReply.rowSize == sizeof(app_onsetlist_reply_row));

constexpr app_series_shape kSeries = {kData, VESO_APP_CMD_BUFVARS_PATIENT, 2, 0, VESO_APP_SERIES_FIXED_SIZE};

constexpr int kBookmarkEntryWords = 5; // the record's four words and the name length

int buildSubList(veso_protocol_agent* agent, int* mode, const app_sub_pat_arg* arg, char* buffer, int* size,
                 const app_list_shape& shape)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr);
    return buildAppListMessage(agent, mode, shape, arg->patientId, 0, arg->rows, buffer, size);
}

int buildUptList(veso_protocol_agent* agent, int* mode, const app_upt_pat_arg* arg, char* buffer, int* size,
                 const app_list_shape& shape, int32_t kind)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr);
    return buildAppListMessage(agent, mode, shape, arg->patientId, kind, arg->entries, buffer, size);
}

// The unsubscribe and unpublish messages differ only in their command.
int buildIdList(veso_protocol_agent* agent, int* mode, const app_sub_pat_arg* arg, char* buffer, int* size,
                bool publications)
{
    return buildSubList(agent, mode, arg, buffer, size, publications ? kUnpublish : kUnsubscribe);
}

int decodeList(veso_protocol_command* row, proto_msg_txrxarg* message, int mode, const app_list_shape& shape)
{
    const int length = decodeAppListHead(row, message, mode, shape.headWords);
    if (length < 0)
        return -1;
    return decodeAppListRows(message, mode, length, shape);
}

} // namespace

// ---- the shared list and series codecs ----

int buildAppListMessage(veso_protocol_agent* agent, int* mode, const app_list_shape& shape, int32_t patientId,
                        int32_t kind, varray* rows, char* buffer, int* size)
{
    VESO_REQUIRE(rows != nullptr && rows->getElementSize(rows) == shape.rowSize);
    const int n = rows->getSize(rows);
    const char* data = (const char*)rows->getAll(rows);
    VESO_REQUIRE(n >= shape.minRows && (n == 0 || data != nullptr));
    if (shape.nameOffset >= 0)
        for (int i = 0; i < n; i++)
            VESO_REQUIRE(appFieldTerminated(data + i * shape.rowSize + shape.nameOffset, kName));
    const int head = shape.headWords * kWord;
    if (*size < head || n > (*size - head) / shape.rowSize)
        return -1;
    const int used = resolveAppBuilderMode(mode, shape.defaultMode);
    char* p = shape.headWords == 3 ? appPutWords(buffer, {patientId, kind, n}) : appPutWords(buffer, {patientId, n});
    if (n > 0)
        std::memmove(p, data, (size_t)n * (size_t)shape.rowSize);
    // Rows of words only are one array of words.
    if (n > 0 && shape.rowWordBytes == shape.rowSize)
        protoMsgFourBytesHostToNetwork(p, n * shape.rowSize, used);
    else
        for (int i = 0; i < n; i++, p += shape.rowSize)
            protoMsgFourBytesHostToNetwork(p, shape.rowWordBytes, used);
    return finishAppMessage(agent, shape.subProtocol, shape.code, buffer, head + n * shape.rowSize, head, size, used);
}

int decodeAppListHead(veso_protocol_command* row, proto_msg_txrxarg* message, int mode, int headWords)
{
    const int length = stripAppMessageHeader(row, message);
    if (length < headWords * kWord)
        return -1;
    convertAppPayloadWords(message, 0, headWords * kWord, mode);
    return length;
}

int decodeAppListRows(proto_msg_txrxarg* message, int mode, int length, const app_list_shape& shape)
{
    const int head = shape.headWords * kWord;
    const int32_t n = appGetInt32(message->buffer + head - kWord);
    if (n < 0 || n > (length - head) / shape.rowSize || length != head + n * shape.rowSize)
        return -1;
    const char* rows = message->buffer + head;
    if (shape.nameOffset >= 0)
        for (int i = 0; i < n; i++)
            if (!appFieldTerminated(rows + i * shape.rowSize + shape.nameOffset, kName))
                return -1;
    for (int i = 0; i < n; i++)
        convertAppPayloadWords(message, head + i * shape.rowSize, shape.rowWordBytes, mode);
    return length;
}

int buildAppSeriesMessage(veso_protocol_agent* agent, int* mode, const app_series_shape& shape,
                          const app_bufvar_pat_arg* arg, char* buffer, int* size)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr);
    vqueue* q = arg->items;
    VESO_REQUIRE(q != nullptr && q->getSize(q) >= 1);
    const int n = q->getSize(q);
    const int bytes = q->getTotalSize(q);
    const int head = 2 * kWord;
    if (bytes < 0 || *size < head || bytes > *size - head)
        return -1;
    const int used = resolveAppBuilderMode(mode, shape.defaultMode);
    appPutWords(buffer, {arg->patientId, n});
    protoMsgFourBytesHostToNetwork(buffer, head, used);
    // The queue keeps its items back to back, oldest first: they are
    // copied as one run and stay queued until the message is built.
    std::memcpy(buffer + head, q->buffer, (size_t)bytes);
    char* item = buffer + head;
    for (int i = 0; i < n; i++) {
        int32_t length;
        std::memcpy(&length, q->headers.get(&q->headers, i), sizeof(length));
        if (length > shape.nameBytes)
            protoMsgFourBytesHostToNetwork(item + shape.nameBytes, length - shape.nameBytes, used);
        item += length;
    }
    if (finishAppMessage(agent, shape.subProtocol, shape.code, buffer, head + bytes, 0, size, used) < 0)
        return -1;
    q->reset(q);
    return *size;
}

int decodeAppSeriesMessage(veso_protocol_command* row, proto_msg_txrxarg* message, int mode,
                           const app_series_shape& shape)
{
    const int head = 2 * kWord;
    const int length = decodeAppListHead(row, message, mode, 2);
    if (length < 0)
        return -1;
    const int32_t count = appGetInt32(message->buffer + kWord);
    int64_t at = head;
    for (int32_t i = 0; i < count; i++) {
        if (at + shape.fixedBytes > length)
            return -1;
        if (shape.nameBytes > 0 && !appFieldTerminated(message->buffer + at, shape.nameBytes))
            return -1;
        convertAppPayloadWords(message, (int)at + shape.nameBytes, shape.fixedBytes - shape.nameBytes, mode);
        at += shape.fixedBytes;
        const int64_t samples = 4 * (int64_t)(uint32_t)appGetInt32(message->buffer + at - kWord);
        if (at + samples > length)
            return -1;
        convertAppPayloadWords(message, (int)at, (int)samples, mode);
        at += samples;
    }
    return length;
}

// ---- builders ----

int m_g_subscribe_patient(veso_protocol_agent* agent, int* mode, const app_sub_pat_arg* arg, char* buffer, int* size)
{
    return buildSubList(agent, mode, arg, buffer, size, kSubscribe);
}

int m_g_publish_patient(veso_protocol_agent* agent, int* mode, const app_sub_pat_arg* arg, char* buffer, int* size)
{
    return buildSubList(agent, mode, arg, buffer, size, kPublish);
}

int m_g_unsubscribe_patient(veso_protocol_agent* agent, int* mode, const app_sub_pat_arg* arg, char* buffer,
                            int* size)
{
    return buildIdList(agent, mode, arg, buffer, size, false);
}

int m_g_unpublish_patient(veso_protocol_agent* agent, int* mode, const app_sub_pat_arg* arg, char* buffer, int* size)
{
    return buildIdList(agent, mode, arg, buffer, size, true);
}

int m_g_update_patient(veso_protocol_agent* agent, int* mode, const app_upt_pat_arg* arg, char* buffer, int* size)
{
    VESO_REQUIRE(arg != nullptr);
    return buildUptList(agent, mode, arg, buffer, size, kUpdate, arg->kind);
}

int m_g_updateall_patient(veso_protocol_agent* agent, int* mode, const app_upt_pat_arg* arg, char* buffer, int* size)
{
    return buildUptList(agent, mode, arg, buffer, size, kUpdateAll, (int32_t)VESO_APP_UPDATE_ALL);
}

int m_g_onset_patient(veso_protocol_agent* agent, int* mode, const app_upt_pat_arg* arg, char* buffer, int* size)
{
    VESO_REQUIRE(arg != nullptr);
    return buildUptList(agent, mode, arg, buffer, size, kOnset, arg->kind);
}

int m_g_bufvars_patient(veso_protocol_agent* agent, int* mode, const app_bufvar_pat_arg* arg, char* buffer,
                        int* size)
{
    return buildAppSeriesMessage(agent, mode, kSeries, arg, buffer, size);
}

int m_g_subscribe_patient_reply(veso_protocol_agent* agent, int* mode, const app_sub_pat_arg* arg, char* buffer,
                                int* size)
{
    return buildSubList(agent, mode, arg, buffer, size, kSubscribeReply);
}

int m_g_publish_patient_reply(veso_protocol_agent* agent, int* mode, const app_sub_pat_arg* arg, char* buffer,
                              int* size)
{
    return buildSubList(agent, mode, arg, buffer, size, kPublishReply);
}

// {patient id, n} and n entries {four words, L, L name bytes}, the head and
// the five words of each entry converted; the whole list or nothing.
int m_g_bookmarklist_patient_reply(veso_protocol_agent* agent, int* mode, const app_sub_pat_arg* arg, char* buffer,
                                   int* size)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr);
    varray* rows = arg->rows;
    VESO_REQUIRE(rows != nullptr && rows->getElementSize(rows) == (int)sizeof(app_bookmarklist_record));
    const int n = rows->getSize(rows);
    for (int i = 0; i < n; i++)
        VESO_REQUIRE(appFieldTerminated(((const app_bookmarklist_record*)rows->get(rows, i))->name,
                                            VESO_APP_BOOKMARK_LIST_NAME_SIZE));
    const int head = 2 * kWord;
    if (n < 1 || *size < head)
        return -1;
    const int used = resolveAppBuilderMode(mode, 0);
    appPutWords(buffer, {arg->patientId, n});
    protoMsgFourBytesHostToNetwork(buffer, head, used);
    int at = head;
    for (int i = 0; i < n; i++) {
        const auto* r = (const app_bookmarklist_record*)rows->get(rows, i);
        const int length = (int)strlen(r->name);
        const int entry = kBookmarkEntryWords * kWord;
        if (*size - at < entry || length > *size - at - entry)
            return -1;
        char* p = appPutWords(buffer + at, {r->words[0], r->words[1], r->words[2], r->words[3], length});
        protoMsgFourBytesHostToNetwork(buffer + at, entry, used);
        std::memcpy(p, r->name, (size_t)length);
        at += entry + length;
    }
    return finishAppMessage(agent, kData, VESO_APP_CMD_BOOKMARKLIST_PATIENT_REPLY, buffer, at, 0, size, used);
}

int m_g_onsetlist_patient_reply(veso_protocol_agent* agent, int* mode, const app_sub_pat_arg* arg, char* buffer,
                                int* size)
{
    return buildSubList(agent, mode, arg, buffer, size, kOnsetListReply);
}

// ---- decoders ----

int m_r_subscribe_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeList(row, message, mode, kSubscribe);
}

int m_r_publish_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeList(row, message, mode, kPublish);
}

int m_r_unsubscribe_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeList(row, message, mode, kUnsubscribe);
}

int m_r_unpublish_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeList(row, message, mode, kUnpublish);
}

// {patient id, kind, n}, then n entries of {id, value}, or of one value for
// the all-values kind 1; a kind above 0x10000 is refused.
int m_r_update_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    const int length = decodeAppListHead(row, message, mode, kUpdate.headWords);
    if (length < 0)
        return -1;
    const uint32_t kind = (uint32_t)appGetInt32(message->buffer + kWord);
    if (kind > VESO_APP_UPDATE_DELTA)
        return -1;
    return decodeAppListRows(message, mode, length, kind == VESO_APP_UPDATE_ALL ? kUpdateAll : kUpdate);
}

int m_r_onset_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeList(row, message, mode, kOnset);
}

int m_r_bufvars_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeAppSeriesMessage(row, message, mode, kSeries);
}

// The replies leave their rows decoded and return 0.
int m_r_subscribe_patient_reply(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeList(row, message, mode, kSubscribeReply) < 0 ? -1 : 0;
}

int m_r_publish_patient_reply(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeList(row, message, mode, kPublishReply) < 0 ? -1 : 0;
}
