// The log protocol's tree and framing: the root of protocol 9 with its six
// sub-protocol agents, the headers every builder puts in front of its
// payload (core header, identification block and time stamp, protocol
// header), the parameter-list writer, and the checks every decoder makes
// on a received log message header.
//
// Every length that comes from a block or a message is held against what
// is there in 64-bit arithmetic before a byte is moved, so a huge or
// negative length word cannot carry an offset outside the buffer.
#include "VESOLogProtocol.h"

#include "CSLog.h"
#include "VESOApplicationProtocol.h"
#include "VESOProtocolTables.h"

#include <cstring>
#include <iterator>

namespace com_zir::logengine {

namespace {

// Builds the agent tree for a protocol from static command tables and supplies the steps that
// frame and unframe its messages. A builder checks its input, writes and converts the payload at
// the buffer's start, then has the core header, the identification block with time stamp, and the
// protocol header put in front, in that order. Every step takes size as capacity and returns it as
// length, and the mode is settled before the first conversion. Decoding runs the other way: strip,
// check the block and core header, then walk the payload with a bounded reader. The tables are
// shared state, so changed default actions reach trees built later.
const veso_protocol_table kTables[] = {
    {VESO_LOG_SUBPROTOCOL_DATA, VESO_LOG_CMD_CAPACITY, veso_log_data_cmd, VESO_LOG_DATA_CMD_COUNT},
    {VESO_LOG_SUBPROTOCOL_PATIENT, VESO_LOG_CMD_CAPACITY, veso_log_pat_cmd, VESO_LOG_PAT_CMD_COUNT},
    {VESO_LOG_SUBPROTOCOL_DRUG, VESO_LOG_CMD_CAPACITY, veso_log_drug_cmd, VESO_LOG_DRUG_CMD_COUNT},
    {VESO_LOG_SUBPROTOCOL_SIME, VESO_LOG_CMD_CAPACITY, veso_log_sime_cmd, VESO_LOG_SIME_CMD_COUNT},
    {VESO_LOG_SUBPROTOCOL_CTRL, VESO_LOG_CMD_CAPACITY, veso_log_ctrl_cmd, VESO_LOG_CTRL_CMD_COUNT},
    {VESO_LOG_SUBPROTOCOL_USER, VESO_LOG_CMD_CAPACITY, veso_log_user_cmd, VESO_LOG_USER_CMD_COUNT},
};
// The root has room for one more sub-protocol than it is given.
constexpr int kRootCapacity = 7;

// An id that has no entry gives null, which the stand-alone agent set-up turns into -1.
const veso_protocol_table* tableOf(uint8_t subProtocol)
{
    return findVESOProtocolTable(kTables, (int)std::size(kTables), subProtocol);
}

void convertWord(char* p, int mode)
{
    protoFourBytesHostToNetwork(p, mode);
}

} // namespace

// ---- the tree ----

int initVESOLogProtocolAgent(veso_protocol_agent* root, void* context)
{
    return initVESOProtocolTreeFromTables(root, VESO_LOG_PROTOCOL_ID, kRootCapacity, 0, kTables,
                                          (int)std::size(kTables), context);
}

int initVESOLogSubProtocolAgent(veso_protocol_agent* agent, void* context, VESOLogSubProtocolID id)
{
    const veso_protocol_table* table = tableOf(id);
    if (table == nullptr)
        return -1;
    return initVESOProtocolAgentFromTable(agent, table, context);
}

int destroyVESOLogProtocolAgent(veso_protocol_agent* agent)
{
    return destroyVESOProtocolAgent(agent);
}

veso_protocol_agent* findLogProtocolAgent(veso_protocol_command* row, void*)
{
    return findVESOProtocolRootOfRow(row, VESO_LOG_PROTOCOL_ID);
}

int setVESOLogProtocolDefaultActions(uint8_t subProtocol, int count, const veso_protocmd_action* list)
{
    return setVESOProtocolTableDefaultActions(tableOf(subProtocol), count, list);
}

// ---- the shared builder steps ----

int normaliseLogMode(int* mode)
{
    // Running this again changes nothing, so the steps can each call it whether they are used
    // alone or in sequence.
    if (*mode == -1)
        *mode = 0;
    return *mode;
}

int logIdentLength(const log_msg_temp* core)
{
    VESO_REQUIRE(core != nullptr && core->ident != nullptr);
    // The block's length is read in the sender's own byte order and counts its own 8 leading
    // bytes. Less than 8 is refused because the length and kind words are both converted later.
    const int32_t length = appGetInt32(core->ident);
    VESO_REQUIRE(length >= VESO_LOG_IDENT_MIN);
    return length;
}

int _capsulateInLogProtocol(veso_protocol_agent* agent, uint8_t subProtocol, int command, char* buffer, int length,
                            int* size, int mode)
{
    VESO_REQUIRE(buffer != nullptr && size != nullptr && *size > 0);
    // Without an agent only the protocol header is added; with one, the message is finished
    // through that agent.
    if (agent == nullptr)
        return addProtocolHeaderOf(VESO_LOG_PROTOCOL_ID, subProtocol, (int16_t)command, buffer, length, size);
    return finishAppMessage(agent, subProtocol, (int16_t)command, buffer, length, 0, size, mode);
}

int m_g_log_attach_msghdr(int* mode, const log_msg_temp* core, char* buffer, int length, int* size)
{
    VESO_REQUIRE(mode != nullptr && core != nullptr && buffer != nullptr && size != nullptr && length > 0);
    const int identLength = logIdentLength(core);
    if (identLength < 0)
        return -1;
    // The sum is made in 64 bits, since a length near the 32-bit limit plus 16 would overflow an
    // int and could pass the comparison. After this check the int sums below fit.
    const int64_t total = (int64_t)identLength + VESO_LOG_TIMESTAMP_SIZE + length;
    if (total > *size)
        return -1;
    const int used = normaliseLogMode(mode);
    const int header = identLength + VESO_LOG_TIMESTAMP_SIZE;
    // The payload must move before the block is copied over its old place, and the two ranges can
    // overlap, so memmove is needed. With a 20-byte block and 24 bytes of content, the content
    // moves up by 36 and the total is 60.
    std::memmove(buffer + header, buffer, (size_t)length);
    std::memcpy(buffer, core->ident, (size_t)identLength);
    // The conversion is done on the copy, so the core record's block stays in host order and can
    // serve the next message. Only the length and kind are converted; the rest of the block is
    // copied raw.
    convertWord(buffer, used);
    convertWord(buffer + 4, used);

    char* ts = buffer + identLength;
    const log_msg_timestamp& t = core->timestamp;
    std::memcpy(ts + VESO_LOG_TS_YEAR, &t.year, sizeof(t.year));
    // Single bytes have no byte order and are left out of the conversions below. The last one is
    // written as 0 whatever the record holds there.
    const uint8_t bytes[] = {t.month, t.day, t.hour, t.minute, t.second, 0};
    std::memcpy(ts + sizeof(t.year), bytes, sizeof(bytes));
    appPutInt32(ts + VESO_LOG_TS_SYSTEM_TIME, appFloatBits(t.systemTime));
    appPutInt32(ts + VESO_LOG_TS_PATIENT_TIME, appFloatBits(t.patientTime));
    protoTwoBytesHostToNetwork(ts + VESO_LOG_TS_YEAR, used);
    convertWord(ts + VESO_LOG_TS_SYSTEM_TIME, used);
    convertWord(ts + VESO_LOG_TS_PATIENT_TIME, used);

    *size = (int)total;
    return *size;
}

int m_g_log_attach_coremsghdr(uint8_t subProtocol, int command, int* mode, const log_msg_temp* core, char* buffer,
                              int length, int* size)
{
    VESO_REQUIRE(mode != nullptr && core != nullptr && buffer != nullptr && size != nullptr && length > 0);
    // A negative command would lose its sign when masked into the 16-bit field of the code, so it
    // is refused before the buffer changes.
    if (command < 0 || (int64_t)length + VESO_LOG_CORE_HEADER_SIZE > *size)
        return -1;
    const int used = normaliseLogMode(mode);
    std::memmove(buffer + VESO_LOG_CORE_HEADER_SIZE, buffer, (size_t)length);
    // Patient command 8, for instance, gives the code 0x02000008. The three words are stored in
    // host order first and converted together on the next line.
    appPutWords(buffer, {veso_log_code(subProtocol, command), core->refs.first, core->refs.second});
    protoMsgFourBytesHostToNetwork(buffer, VESO_LOG_CORE_HEADER_SIZE, used);
    *size = length + VESO_LOG_CORE_HEADER_SIZE;
    return *size;
}

// Two passes: the first measures and checks the whole list, the second writes it, so a bad
// parameter or a small buffer leaves the buffer untouched. The mode is used as it stands, so it
// must be normalised beforehand, as buildLogParasMessage does.
int m_g_log_msg_paras(int* mode, int count, const log_msg_paras_arg* parameters, char* buffer, int* size)
{
    VESO_REQUIRE(mode != nullptr && parameters != nullptr && buffer != nullptr && size != nullptr && count >= 0);
    int64_t total = 4;
    for (int i = 0; i < count; i++) {
        const log_msg_paras_arg& p = parameters[i];
        if (p.length == VESO_LOG_PARA_VALUE) {
            total += 4;
        } else if (p.length >= 0) {
            VESO_REQUIRE(p.length == 0 || p.data != nullptr);
            // A byte parameter costs its length word plus its bytes, with no padding. One value
            // and one 5-byte text make 4 + 4 + 9 = 17. The 64-bit sum keeps large lengths from
            // wrapping.
            total += 4 + (int64_t)p.length;
        } else {
            return -1;
        }
    }
    if (total > *size)
        return -1;
    char* at = buffer;
    appPutInt32(at, count);
    convertWord(at, *mode);
    at += 4;
    for (int i = 0; i < count; i++) {
        const log_msg_paras_arg& p = parameters[i];
        // One word is written either way: the value itself, or the length that announces the
        // bytes. A parameter of length 0 is therefore just a zero word.
        appPutInt32(at, p.length == VESO_LOG_PARA_VALUE ? p.value : p.length);
        convertWord(at, *mode);
        at += 4;
        if (p.length > 0) {
            std::memcpy(at, p.data, (size_t)p.length);
            at += p.length;
        }
    }
    *size = (int)total;
    return *size;
}

int finishLogMessage(veso_protocol_agent* agent, uint8_t subProtocol, int command, int* mode,
                     const log_msg_temp* core, char* buffer, int length, int* size)
{
    const int capacity = *size;
    // Each step reads its size argument as capacity and overwrites it with a length, so step is
    // reset to the full capacity before every call. A 12-byte payload and a 20-byte block grow to
    // 24, then 60, then 72 with the 12-byte protocol header. The caller's size is written only at
    // the end, though a late failure leaves the payload already shifted.
    int step = capacity;
    if (m_g_log_attach_coremsghdr(subProtocol, command, mode, core, buffer, length, &step) < 0)
        return -1;
    const int withCore = step;
    step = capacity;
    if (m_g_log_attach_msghdr(mode, core, buffer, withCore, &step) < 0)
        return -1;
    const int withHeader = step;
    step = capacity;
    if (_capsulateInLogProtocol(agent, subProtocol, command, buffer, withHeader, &step, *mode) < 0)
        return -1;
    *size = step;
    return *size;
}

int m_g_log_msg_withparas(veso_protocol_agent* agent, uint8_t subProtocol, int command, int* mode,
                          const log_msg_temp* core, char* buffer, int length, int* size)
{
    VESO_REQUIRE(core != nullptr && mode != nullptr && buffer != nullptr && size != nullptr && length > 0);
    // The block is checked before the framing starts, so a record without a usable one fails while
    // the payload still lies unmoved.
    if (logIdentLength(core) < 0)
        return -1;
    normaliseLogMode(mode);
    return finishLogMessage(agent, subProtocol, command, mode, core, buffer, length, size);
}

// The first two steps of every builder: the pointers, the core record with
// its identification block, and room for the payload; then mode -1
// becomes 0. 0, or -1.
int beginLogMessage(int* mode, const log_msg_temp* core, const char* buffer, const int* size,
                           int64_t payload)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr);
    // Only the payload's room is tested here; the header steps each test the room they add.
    if (logIdentLength(core) < 0 || payload > *size)
        return -1;
    normaliseLogMode(mode);
    return 0;
}

int buildLogFixedMessage(veso_protocol_agent* agent, uint8_t subProtocol, int command, int* mode,
                         const log_msg_temp* core, char* buffer, int* size, const int32_t* words, int count,
                         const char* raw, int rawLength)
{
    const int bytes = count * 4;
    // The raw length is added in 64 bits, so the sum itself cannot overflow before it is compared
    // with the capacity.
    if (beginLogMessage(mode, core, buffer, size, (int64_t)bytes + rawLength) < 0)
        return -1;
    std::memcpy(buffer, words, (size_t)bytes);
    // The words are converted before the raw bytes are appended, and only over their own range, so
    // text behind them keeps its order.
    protoMsgFourBytesHostToNetwork(buffer, bytes, *mode);
    if (rawLength > 0)
        std::memcpy(buffer + bytes, raw, (size_t)rawLength);
    return finishLogMessage(agent, subProtocol, command, mode, core, buffer, bytes + rawLength, size);
}

int buildLogParasMessage(veso_protocol_agent* agent, uint8_t subProtocol, int command, int* mode,
                         const log_msg_temp* core, char* buffer, int* size, const log_msg_paras_arg* parameters,
                         int count)
{
    // The list's size is not known yet, so only the room for its count word is asked for. The list
    // writer checks the full size itself.
    if (beginLogMessage(mode, core, buffer, size, 4) < 0)
        return -1;
    // A separate variable receives the list's length, because the caller's size must still hold
    // the capacity for the framing step.
    int written = *size;
    if (m_g_log_msg_paras(mode, count, parameters, buffer, &written) < 0)
        return -1;
    return m_g_log_msg_withparas(agent, subProtocol, command, mode, core, buffer, written, size);
}

int logBytesParameter(int32_t n, const char* bytes, log_msg_paras_arg* out)
{
    if (n < 0 && n != VESO_LOG_PARA_VALUE)
        return -1;
    VESO_REQUIRE(n == 0 || bytes != nullptr);
    *out = {n, 0, bytes};
    // The value is fetched now, so the list writer takes it from the value field and does not go
    // back to the address for it.
    if (n == VESO_LOG_PARA_VALUE)
        out->value = appGetInt32(bytes);
    return 0;
}

// ---- the shared decoder steps ----

int m_r_log_msghdr(char* buffer, int length, int mode)
{
    VESO_REQUIRE(buffer != nullptr && length > 0);
    // The first 8 bytes are converted before the length can be judged, so they must be present.
    if (length < VESO_LOG_IDENT_MIN)
        return -1;
    protoFourBytesNetworkToHost(buffer, mode);
    protoFourBytesNetworkToHost(buffer + 4, mode);
    uint32_t identLength;
    std::memcpy(&identLength, buffer, sizeof(identLength));
    // The length is unsigned, so a negative one on the wire looks huge and fails the upper bound.
    // With 60 bytes and a block of 20 the test is 36 <= 60 and the result is 36. Only after it are
    // the time stamp's offsets inside the buffer.
    if (identLength < (uint32_t)VESO_LOG_IDENT_MIN || (int64_t)identLength + VESO_LOG_TIMESTAMP_SIZE > length)
        return -1;
    char* ts = buffer + identLength;
    protoTwoBytesNetworkToHost(ts + VESO_LOG_TS_YEAR, mode);
    protoFourBytesNetworkToHost(ts + VESO_LOG_TS_SYSTEM_TIME, mode);
    protoFourBytesNetworkToHost(ts + VESO_LOG_TS_PATIENT_TIME, mode);
    return (int)identLength + VESO_LOG_TIMESTAMP_SIZE;
}

int m_r_ignored_command(veso_protocol_command*, proto_msg_txrxarg*, int)
{
    return 0;
}

int stripLogMessageHeader(veso_protocol_command* row, proto_msg_txrxarg* message)
{
    return stripAppMessageHeader(row, message);
}

int decodeLogFraming(char* buffer, int length, int mode)
{
    const int header = m_r_log_msghdr(buffer, length, mode);
    if (header < 0)
        return -1;
    // A message that ends right behind the time stamp is handled apart from one whose core header
    // is merely cut short, which the next test rejects.
    VESO_REQUIRE(length != header);
    if (length - header < VESO_LOG_CORE_HEADER_SIZE)
        return -1;
    protoMsgFourBytesNetworkToHost(buffer + header, VESO_LOG_CORE_HEADER_SIZE, mode);
    // In a 60-byte payload with a 20-byte block this is 36 + 12 = 48, leaving 12 bytes to read. It
    // can equal the length when nothing follows the core header.
    return header + VESO_LOG_CORE_HEADER_SIZE;
}

bool log_payload_reader::words(int bytes)
{
    // The position is 64 bits wide, so the sum cannot wrap. On failure neither the buffer nor the
    // position changes.
    if (at + bytes > length)
        return false;
    protoMsgFourBytesNetworkToHost(buffer + at, bytes, mode);
    at += bytes;
    return true;
}

uint32_t log_payload_reader::word(int offset) const
{
    // Callers pass a negative offset to look back at a word that words() has just converted: -4 is
    // the latest one. There is no bounds check here, so the read has to follow a successful
    // words() call.
    return (uint32_t)appGetInt32(buffer + at + offset);
}

bool log_payload_reader::skip(uint32_t n)
{
    // The count is widened before the addition, so even 0xFFFFFFFF is compared at its true size
    // and refused. The position thus never passes the length.
    if (at + (int64_t)n > length)
        return false;
    at += n;
    return true;
}

} // namespace com_zir::logengine
