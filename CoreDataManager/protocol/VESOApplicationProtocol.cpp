// The application protocol's tree, its capsulate functions, the row
// look-up that actions use to find the agent for their reply, the
// installation of the core service's default actions into the static
// tables, and the builder and decoder steps that every codec of the
// protocol shares.
//
// A tree copies the rows of the static tables when it is built, so actions
// written into the tables later reach only the trees built after them.
#include "VESOApplicationProtocol.h"

#include "CSLog.h"
#include "VESOProtocolTables.h"

#include <bit>
#include <cstring>
#include <iterator>

namespace {

// Both the tree builder and tableOf size this array with std::size, so a row added here reaches
// the tree and the look-up without another count to update.
const veso_protocol_table kTables[] = {
    {VESO_APP_SUBPROTOCOL_CTRL, VESO_APP_CTRL_CMD_COUNT, veso_app_ctrl_cmd, VESO_APP_CTRL_CMD_COUNT},
    {VESO_APP_SUBPROTOCOL_DATA, VESO_APP_DATA_CMD_COUNT, veso_app_data_cmd, VESO_APP_DATA_CMD_COUNT},
    {VESO_APP_SUBPROTOCOL_EVENT, VESO_APP_EVENT_CMD_COUNT, veso_app_event_cmd, VESO_APP_EVENT_CMD_COUNT},
};

const veso_protocol_table* tableOf(uint8_t subProtocol)
{
    return findVESOProtocolTable(kTables, (int)std::size(kTables), subProtocol);
}

// Builds an agent from a single row of kTables instead of the whole tree; the three public
// stand-alone initialisers differ only in the sub-protocol they pass.
int initStandAlone(veso_protocol_agent* agent, uint8_t subProtocol, void* context)
{
    return initVESOProtocolAgentFromTable(agent, tableOf(subProtocol), context);
}

} // namespace

int setVESOAppProtocolDefaultActions(uint8_t subProtocol, int count, const veso_protocmd_action* list)
{
    return setVESOProtocolTableDefaultActions(tableOf(subProtocol), count, list);
}

// ---- the tree ----

int initVESOAppProtocolAgent(veso_protocol_agent* agent, void* context)
{
    return initVESOProtocolTreeFromTables(agent, VESO_APP_PROTOCOL_ID, (int)std::size(kTables), 0, kTables,
                                          (int)std::size(kTables), context);
}

int initVESOAppCtrlProtocolAgent(veso_protocol_agent* agent, void* context)
{
    return initStandAlone(agent, VESO_APP_SUBPROTOCOL_CTRL, context);
}

int initVESOAppDataProtocolAgent(veso_protocol_agent* agent, void* context)
{
    return initStandAlone(agent, VESO_APP_SUBPROTOCOL_DATA, context);
}

int initVESOAppEventProtocolAgent(veso_protocol_agent* agent, void* context)
{
    return initStandAlone(agent, VESO_APP_SUBPROTOCOL_EVENT, context);
}

int destroyVESOAppProtocolAgent(veso_protocol_agent* agent)
{
    return destroyVESOProtocolAgent(agent);
}

// The result is the root carrying the application protocol's id, not the sub-protocol agent that
// holds the row. The unnamed second argument is ignored.
veso_protocol_agent* findAppProtocolAgent(veso_protocol_command* row, void*)
{
    return findVESOProtocolRootOfRow(row, VESO_APP_PROTOCOL_ID);
}

// ---- capsulating ----

int addAppProtocolHeader(uint8_t subProtocol, int16_t command, char* buffer, int payloadLength, int* size)
{
    return addProtocolHeaderOf(VESO_APP_PROTOCOL_ID, subProtocol, command, buffer, payloadLength, size);
}

// Turns a payload at the start of buffer into a complete message in place. *size is the capacity
// on entry and the total on success; on failure neither it nor the buffer is changed.
int addProtocolHeaderOf(uint8_t protocol, uint8_t subProtocol, int16_t command, char* buffer, int payloadLength,
                        int* size)
{
    if (buffer == nullptr || size == nullptr || payloadLength < 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    // The payload is subtracted from the capacity rather than added to the header size, so a very
    // large payloadLength cannot overflow a sum. An exact fit is accepted.
    if (*size - payloadLength < VESO_APP_HEADER_SIZE)
        return -1;
    // The payload must move up before the header is written, or the header would overwrite its
    // first bytes. Source and destination usually overlap, hence memmove.
    std::memmove(buffer + VESO_APP_HEADER_SIZE, buffer, (size_t)payloadLength);
    // The fields are copied one by one at their offsets, in host byte order: the mode conversion
    // applies to payload words only and never reaches this header.
    const appprotocolcmdhdr h = {protocol, subProtocol, VESO_PROTOCOL_NO_COMMAND,
                                 payloadLength + VESO_APP_HEADER_SIZE, 0, VESO_PROTOCOL_NONE, command};
    buffer[offsetof(appprotocolcmdhdr, protocol)] = (char)h.protocol;
    buffer[offsetof(appprotocolcmdhdr, subProtocol)] = (char)h.subProtocol;
    std::memcpy(buffer + offsetof(appprotocolcmdhdr, firstCommand), &h.firstCommand, sizeof(h.firstCommand));
    std::memcpy(buffer + offsetof(appprotocolcmdhdr, total), &h.total, sizeof(h.total));
    buffer[offsetof(appprotocolcmdhdr, reserved)] = (char)h.reserved;
    buffer[offsetof(appprotocolcmdhdr, nextSubProtocol)] = (char)h.nextSubProtocol;
    std::memcpy(buffer + offsetof(appprotocolcmdhdr, command), &h.command, sizeof(h.command));
    *size = h.total;
    return h.total;
}

// The one path by which the builders and the three public capsulate functions wrap a payload.
// Without an agent only the application header is added and mode has no effect; with one, the
// sub-protocol's own capsulate function does the work.
static int capsulateInApp(uint8_t subProtocol, veso_protocol_agent* agent, int16_t command, char* buffer,
                          int payloadLength, int* size, int mode)
{
    if (buffer == nullptr || size == nullptr || *size <= 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (agent == nullptr)
        return addAppProtocolHeader(subProtocol, command, buffer, payloadLength, size);
    veso_protocol_agent* sub = findProtocolAgentSubProtocol(agent, subProtocol, VESO_PROTOCOL_NONE);
    if (sub == nullptr || sub->capsulate == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (sub->capsulate(sub, VESO_PROTOCOL_NONE, command, buffer, payloadLength, size, mode) < 0)
        return -1;
    // The capsulate function's result serves only as a failure test; the length handed back is the
    // one left in *size.
    return *size;
}

int capsulateInAppCtrlProtocol(veso_protocol_agent* agent, int16_t command, char* buffer, int payloadLength,
                               int* size, int mode)
{
    return capsulateInApp(VESO_APP_SUBPROTOCOL_CTRL, agent, command, buffer, payloadLength, size, mode);
}

int capsulateInAppDataProtocol(veso_protocol_agent* agent, int16_t command, char* buffer, int payloadLength,
                               int* size, int mode)
{
    return capsulateInApp(VESO_APP_SUBPROTOCOL_DATA, agent, command, buffer, payloadLength, size, mode);
}

int capsulateInAppEventProtocol(veso_protocol_agent* agent, int16_t command, char* buffer, int payloadLength,
                                int* size, int mode)
{
    return capsulateInApp(VESO_APP_SUBPROTOCOL_EVENT, agent, command, buffer, payloadLength, size, mode);
}

// ---- the shared skeleton ----

int32_t appGetInt32(const char* p)
{
    // The bytes are copied because a word in a message buffer need not be aligned for int32_t, for
    // example when it follows text of odd length.
    int32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

void appPutInt32(char* p, int32_t value)
{
    std::memcpy(p, &value, sizeof(value));
}

// Writes the words in host order and returns the position just past the last one, where
// buildAppWordsAndTextMessage puts its length word.
char* appPutWords(char* p, std::initializer_list<int32_t> words)
{
    for (int32_t w : words) {
        appPutInt32(p, w);
        p += VESO_APP_WORD_SIZE;
    }
    return p;
}

int32_t appFloatBits(float value)
{
    // Keeps the bit pattern, not the numeric value, so a float can join a word list and be
    // byte-swapped like an integer: 1.0f becomes 0x3F800000, not 1.
    return std::bit_cast<int32_t>(value);
}

// Looks for a NUL within the field's width only, so a field filled to its last byte without one
// gives false and must not be read as a C string.
bool appFieldTerminated(const char* field, int width)
{
    return std::memchr(field, '\0', (size_t)width) != nullptr;
}

// 0 means a valid message with no block, while -1 means refusal, so callers must not treat the two
// alike. For the plain kind the block pointer is not looked at.
int appNestedBlockLength(int32_t kind, const app_nested_block* block, int room)
{
    if (kind == VESO_APP_KIND_PLAIN)
        return 0;
    if (kind != VESO_APP_KIND_NESTED)
        return -1;
    if (block == nullptr || block->data == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // With a room of 100, lengths 1 to 100 are returned as they are; 0 and 101 both give -1.
    return block->length < 1 || block->length > room ? -1 : block->length;
}

// The shared builders call this only after their capacity check, so a message refused there leaves
// *mode at -1. A failure later, in capsulating, leaves the default already written back.
int resolveAppBuilderMode(int* mode, int defaultMode)
{
    if (*mode == -1)
        *mode = defaultMode;
    return *mode;
}

int finishAppMessage(veso_protocol_agent* agent, uint8_t subProtocol, int16_t command, char* buffer,
                     int payloadLength, int wordBytes, int* size, int mode)
{
    // A mode outside 0 to 4 leaves the words as they are; the message is
    // still built, as every builder ignores the conversion's result.
    if (wordBytes > 0)
        protoMsgFourBytesHostToNetwork(buffer, wordBytes, mode);
    // Capsulating comes after the conversion because it may shift the payload, and the words would
    // then no longer be at the start of buffer.
    if (capsulateInApp(subProtocol, agent, command, buffer, payloadLength, size, mode) < 0)
        return -1;
    return *size;
}

int buildAppWordsMessage(veso_protocol_agent* agent, int* mode, int defaultMode, uint8_t subProtocol, int16_t command,
                         char* buffer, int* size, std::initializer_list<int32_t> words)
{
    const int bytes = (int)words.size() * VESO_APP_WORD_SIZE;
    // This covers the payload alone, three words needing 12 bytes; room for the header is checked
    // when the message is capsulated.
    if (*size < bytes)
        return -1;
    const int used = resolveAppBuilderMode(mode, defaultMode);
    appPutWords(buffer, words);
    return finishAppMessage(agent, subProtocol, command, buffer, bytes, bytes, size, used);
}

int buildAppWordsAndTextMessage(veso_protocol_agent* agent, int* mode, int defaultMode, uint8_t subProtocol,
                                int16_t command, char* buffer, int* size, std::initializer_list<int32_t> words,
                                const char* text, size_t n)
{
    // The extra word is the text length. Two words and 5 bytes of text give fixed = 12 and a
    // payload of 17, of which only the first 12 are converted, so the text keeps its byte order.
    const int fixed = ((int)words.size() + 1) * VESO_APP_WORD_SIZE;
    // The first test must come first: it keeps the difference from going negative and turning into
    // a huge size_t.
    if (*size < fixed || n > (size_t)(*size - fixed))
        return -1;
    const int used = resolveAppBuilderMode(mode, defaultMode);
    char* p = appPutWords(buffer, words);
    appPutInt32(p, (int32_t)n);
    std::memmove(p + VESO_APP_WORD_SIZE, text, n);
    return finishAppMessage(agent, subProtocol, command, buffer, fixed + (int)n, fixed, size, used);
}

// On success the message's length has become that of the payload, and this is what the decoders
// measure against. The row is only checked for null.
int stripAppMessageHeader(veso_protocol_command* row, proto_msg_txrxarg* message)
{
    if (row == nullptr || message == nullptr || message->buffer == nullptr || message->length < 0) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (ripProtocolMsgHeader(message) != 0)
        return -1;
    return message->length;
}

void convertAppPayloadWords(proto_msg_txrxarg* message, int offset, int wordBytes, int mode)
{
    if (wordBytes > 0)
        protoMsgFourBytesNetworkToHost(message->buffer + offset, wordBytes, mode);
}

// Accepts one exact payload length: a two-word message must have 8 bytes, and 12 is refused. The
// -1 of a failed strip fails the same comparison, and nothing is converted before it.
int decodeAppWordsMessage(veso_protocol_command* row, proto_msg_txrxarg* message, int mode, int bytes)
{
    const int length = stripAppMessageHeader(row, message);
    if (length != bytes)
        return -1;
    convertAppPayloadWords(message, 0, bytes, mode);
    return bytes;
}

// Decodes the layout that buildAppWordsAndTextMessage writes. fixed counts the length word too, so
// it must be at least one word. The text is not NUL-terminated here; the action has to go by its
// length.
int decodeAppWordsAndText(veso_protocol_command* row, proto_msg_txrxarg* message, int mode, int fixed, int maxText)
{
    const int length = stripAppMessageHeader(row, message);
    if (length < fixed)
        return -1;
    convertAppPayloadWords(message, 0, fixed, mode);
    // The length word is the last of the fixed words and is readable only after the conversion
    // above.
    const int32_t n = appGetInt32(message->buffer + fixed - VESO_APP_WORD_SIZE);
    // The stated length must account for every remaining byte: with fixed = 12 and a payload of
    // 17, only n = 5 passes, and only if maxText allows it.
    if (n < 0 || n > maxText || n != length - fixed)
        return -1;
    return length;
}

// ---- decoders that do nothing ----

int m_r_ignored_command(veso_protocol_command*, proto_msg_txrxarg*, int)
{
    // -1 is the decoders' failure result, so a row with this decoder refuses its message whatever
    // it contains.
    return -1;
}

// The decoders below hand the row's action the whole message, its 8-byte
// header still in front.
int m_r_get_simulator_list_reply(veso_protocol_command*, proto_msg_txrxarg*, int)
{
    // 0 is not a failure, unlike the -1 above. Nothing has been checked or converted, so the
    // action must do its own length checks and byte-order conversion.
    return 0;
}

int m_r_get_patientprofile_list_reply(veso_protocol_command*, proto_msg_txrxarg*, int)
{
    return 0;
}

int m_r_import_patient(veso_protocol_command*, proto_msg_txrxarg*, int)
{
    return 0;
}

int m_r_export_patient(veso_protocol_command*, proto_msg_txrxarg*, int)
{
    return 0;
}

int m_r_import_patient_reply(veso_protocol_command*, proto_msg_txrxarg*, int)
{
    return 0;
}

int m_r_bookmark_patient_reply(veso_protocol_command*, proto_msg_txrxarg*, int)
{
    return 0;
}

int m_r_evt_load_patient(veso_protocol_command*, proto_msg_txrxarg*, int)
{
    return 0;
}
