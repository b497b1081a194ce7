// Builders of the data sub-protocol's four messages over the list writer
// that the patient set family shares.
#include "VESOLogDataMessages.h"

#include "CSLog.h"
#include "VESOApplicationProtocol.h"

#include <cstring>

namespace com_zir::logengine {

// Writes {count; n}, the optional extra words, then n records taken straight from the list. An
// empty list is valid and sends only the words; a negative count returns -1. The payload starts at
// the front of the buffer, and finishLogMessage completes the message around it.
int buildLogListMessage(veso_protocol_agent* agent, uint8_t subProtocol, int command, int* mode,
                        const log_msg_temp* core, char* buffer, int* size, int32_t count, const varray* list,
                        int elementSize, int convertedBytes, const int32_t* after, int afterCount)
{
    VESO_REQUIRE(list != nullptr);
    const int32_t n = list->count;
    if (n < 0)
        return -1;
    // The element size must match exactly, since the records are copied as one block and then
    // stepped through by elementSize.
    VESO_REQUIRE((n == 0 || list->data != nullptr) && list->elementSize == elementSize);
    // One extra word gives 12 bytes and none gives 8; the records start at this offset.
    const int fixed = (2 + afterCount) * 4;
    const int64_t payload = fixed + (int64_t)n * elementSize;
    // Runs before any write to the buffer, with the payload size in 64 bits so a large n cannot
    // wrap.
    if (beginLogMessage(mode, core, buffer, size, payload) < 0)
        return -1;
    appPutWords(buffer, {count, n});
    for (int i = 0; i < afterCount; i++)
        appPutInt32(buffer + 8 + 4 * i, after[i]);
    protoMsgFourBytesHostToNetwork(buffer, fixed, *mode);
    char* records = buffer + fixed;
    if (n > 0)
        std::memcpy(records, list->data, (size_t)n * (size_t)elementSize);
    // Only the first convertedBytes of each record change byte order; any remainder keeps its
    // copied bytes.
    for (int i = 0; i < n; i++)
        protoMsgFourBytesHostToNetwork(records + (size_t)i * (size_t)elementSize, convertedBytes, *mode);
    return finishLogMessage(agent, subProtocol, command, mode, core, buffer, (int)payload, size);
}

namespace {


// Passing sizeof(Record) twice has each record converted whole, so a Record must consist of
// four-byte words only.
template <typename Record, typename Arg>
int buildRecords(veso_protocol_agent* agent, int command, int* mode, const Arg* arg, char* buffer, int* size)
{
    VESO_REQUIRE(arg != nullptr);
    return buildLogListMessage(agent, VESO_LOG_SUBPROTOCOL_DATA, command, mode, arg->core, buffer, size, 2,
                               arg->records, sizeof(Record), sizeof(Record));
}

} // namespace

int m_g_log_patdata(veso_protocol_agent* agent, int* mode, log_patdata_arg* arg, char* buffer, int* size)
{
    VESO_REQUIRE(arg != nullptr);
    // The extra word sits between n and the samples, and the leading count is 3 here instead of
    // the 2 sent by buildRecords.
    const int32_t word = (int32_t)arg->word;
    return buildLogListMessage(agent, VESO_LOG_SUBPROTOCOL_DATA, 1, mode, arg->core, buffer, size, 3,
                               arg->samples, sizeof(log_patdata_sample), sizeof(log_patdata_sample), &word, 1);
}

int m_g_log_patctgtracings(veso_protocol_agent* agent, int* mode, log_patctg_arg* arg, char* buffer, int* size)
{
    return buildRecords<log_patctg_record>(agent, 2, mode, arg, buffer, size);
}

int m_g_log_patctgvitals(veso_protocol_agent* agent, int* mode, log_patctgvs_arg* arg, char* buffer, int* size)
{
    return buildRecords<log_patctgvs_record>(agent, 3, mode, arg, buffer, size);
}

int m_g_log_patnecktraction(veso_protocol_agent* agent, int* mode, log_patnecktraction_arg* arg, char* buffer,
                            int* size)
{
    return buildRecords<log_patnecktraction_record>(agent, 4, mode, arg, buffer, size);
}

} // namespace com_zir::logengine
