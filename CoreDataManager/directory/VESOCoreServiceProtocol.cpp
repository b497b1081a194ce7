// The announcement codec. Builders write every field in host order and then
// convert it with the grouping mode; decoders check the body against the
// datagram before they convert or read a word of it:
// - every body holds at least its 12-byte header;
// - a list body is exactly 12 + count x entry size (computed in 64 bits);
// - a self-claim's count x 16 daemon records fit in the body behind its
//   header, so every record has its 16 bytes.
// Received entries are taken through the remote list's refresh by key,
// which keeps only entries whose id names the announcer.
//
// Every word of an announcement is the sender's to choose. The actions
// take an announcement only from a key a server can have: its cross-bar id
// and its core service id are both its server id, 1 to 32767, shifted
// left by 16. So the list key's next server (core service id + 1) cannot
// overflow, neither for a list nor at the expiry of a neighbour added by
// a self-claim. Counts are bounded by the datagram as above; entry ids are
// checked against the announcer by the list; numbers and names are stored
// as they are (names cut and terminated), never computed with.
//
// Any host on the group can send announcements, so a refused one is
// written down with what it was, its sender and what was wrong, at most
// once a second with the count of those left out.
#include "VESOCoreServiceProtocol.h"

#include "CSLog.h"
#include "VESOCDGSWords.h"
#include "VESOFairShare.h"
#include "VESOPhy_TCP.h"
#include "VESOProtocolTables.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

// One constant of this type describes each announced list, so that one builder, one decoder and
// one action serve all four. The entry size is the stride between entries, and only the leading
// bytes go through the byte-order conversion.
struct list_kind {
    int kind;
    const char* name; // in a refusal's record
    int16_t code;
    int entrySize; // advertised size
    int leading;   // bytes of numbers at the start of an entry
};

// The numbers come first in an entry and the rest travels unconverted: a patient entry converts 4
// of its 132 bytes and leaves 128, a simulator entry converts 12 of 140 and leaves 128 as well.
constexpr list_kind kPatients = {CDGS_LIST_PATIENTS, "patient list", CDGS_ADVERTISE_PATIENTLIST, 132, 4};
constexpr list_kind kProfiles = {CDGS_LIST_PROFILES, "patient profile list", CDGS_ADVERTISE_PATIENTPROFILELIST, 388, 4};
constexpr list_kind kSimulators = {CDGS_LIST_SIMULATORS, "simulator list", CDGS_ADVERTISE_SIMULATORLIST, 140, 12};
constexpr list_kind kServices = {CDGS_LIST_SERVICES, "service list", CDGS_ADVERTISE_SERVICELIST, 264, 8};
// The received bytes are cast to these structs and handed on as arrays. If a struct changed its
// size without its row above, every entry after the first would be read from the wrong place.
static_assert(kPatients.entrySize == sizeof(cs_advertise_patinfo));
static_assert(kProfiles.entrySize == sizeof(cs_advertise_patprofinfo));
static_assert(kSimulators.entrySize == sizeof(cs_advertise_siminfo));
static_assert(kServices.entrySize == sizeof(cs_advertise_serviceinfo));
// The self-claim builder reserves this many bytes before it hands over to the agent, and the
// agentless branch writes the same bytes by hand, so both must agree with the agent's own header
// sizes.
static_assert(CDGS_ADVERTISE_HEADER_SIZE == VESO_PROTOCOL_HEADER_SIZE + VESO_PROTOCOL_SUBHEADER_SIZE);

// Leaves the three words in host order; each builder converts them afterwards, the self-claim
// together with its daemon records.
void putBodyHeader(char* body, int32_t xbarId, int32_t coreServiceId, int32_t count)
{
    cdgsPutWord(body, xbarId);
    cdgsPutWord(body + 4, coreServiceId);
    cdgsPutWord(body + 8, count);
}

// Each row pairs a decoder with an action. The decoder converts the buffer in place and the action
// reads plain host words from it, so an action depends on its row's decoder having run first.
veso_protocol_command g_advertise_cmd[] = {
    {CDGS_ADVERTISE_SELFCLAIM, nullptr, m_r_cdgs_selfclaim, coreactCoreServiceSelfclaim, nullptr},
    {CDGS_ADVERTISE_PATIENTLIST, nullptr, m_r_cdgs_patientlist, coreactCoreServicePatientInfo, nullptr},
    {CDGS_ADVERTISE_PATIENTPROFILELIST, nullptr, m_r_cdgs_patientprofilelist, coreactCoreServicePatientProfileInfo,
     nullptr},
    {CDGS_ADVERTISE_SIMULATORLIST, nullptr, m_r_cdgs_simulatorlist, coreactCoreServiceSimulatorInfo, nullptr},
    {CDGS_ADVERTISE_SERVICELIST, nullptr, m_r_cdgs_servicelist, coreactCoreServiceServiceInfo, nullptr},
};

// These rows have a decoder but no action: a message is checked for its basic shape and nothing is
// done with its content.
veso_protocol_command g_cloudcomp_cmd[] = {
    {1, nullptr, m_r_cc_service_list, nullptr, nullptr},
    {2, nullptr, m_r_cc_service_req, nullptr, nullptr},
    {3, nullptr, m_r_cc_service_granted, nullptr, nullptr},
    {4, nullptr, m_r_cc_service_denied, nullptr, nullptr},
    {5, nullptr, m_r_cc_service_probe, nullptr, nullptr},
    {6, nullptr, m_r_cc_service_probe_reply, nullptr, nullptr},
};

// The order of the rows matters: the single-protocol set-ups below pick the cloud-computing row by
// index 0 and the advertise row by index 1.
const veso_protocol_table g_cs_tables[] = {
    {VESO_CS_SUBPROTOCOL_CLOUDCOMP, 6, g_cloudcomp_cmd, (int32_t)std::size(g_cloudcomp_cmd)},
    {VESO_CS_SUBPROTOCOL_ADVERTISE, 7, g_advertise_cmd, (int32_t)std::size(g_advertise_cmd)},
};

// Writes the entries behind a gap of 12 bytes, because the count for the body header is known only
// once they are written. Header and entry numbers are then converted, and the message header is
// put in front last.
int buildList(veso_protocol_agent* agent, int* mode, void* context, char* buffer, int* size, const list_kind& k)
{
    cdgs_advertise_context* ctx = (cdgs_advertise_context*)context;
    VESO_REQUIRE(agent != nullptr && mode != nullptr && ctx != nullptr && ctx->service != nullptr &&
                 buffer != nullptr && size != nullptr);
    // The default is written back through the pointer, so the caller learns which mode the message
    // was built in.
    if (*mode == -1)
        *mode = 0;
    // Goes in as the room for entries and comes back as the bytes used. A buffer with no room
    // behind the body header is refused here, even if the list would turn out empty.
    int length = *size - CDGS_ADVERTISE_BODY_HEADER_SIZE;
    if (length <= 0)
        return -1;
    char* entries = buffer + CDGS_ADVERTISE_BODY_HEADER_SIZE;
    // Count and length must agree, since the receiving decoder insists on it: two patients give
    // count 2 and length 264, hence a body of 276 bytes and a message of 288.
    const int count = getCoreServiceAdListInfo(getCDGSAdInfoList(&ctx->service->localInfo, k.kind), k.kind, entries, &length);
    if (count < 0)
        return -1;
    putBodyHeader(buffer, ctx->xbarId, ctx->coreServiceId, count);
    if (protoMsgFourBytesHostToNetwork(buffer, CDGS_ADVERTISE_BODY_HEADER_SIZE, *mode) != 0)
        return -1;
    for (int i = 0; i < count; ++i)
        protoMsgFourBytesHostToNetwork(entries + (size_t)i * k.entrySize, k.leading, *mode);
    return capsulateInCSAdvertiseProtocol(agent, k.code, buffer, CDGS_ADVERTISE_BODY_HEADER_SIZE + length, size,
                                          *mode);
}

// Strips the 8-byte header left in front of the body; the body length, or -1.
int stripToBody(proto_msg_txrxarg* message)
{
    VESO_REQUIRE(message != nullptr && message->buffer != nullptr && message->length >= 0);
    // From here on the message's buffer and length describe the body alone, and the decoders'
    // offsets count from there.
    if (ripProtocolMsgHeader(message) != 0)
        return -1;
    return message->length;
}

// Works in steps because the count can be read only after the body header is converted, and the
// entries may be touched only after the count is proved against the body's length.
int decodeList(proto_msg_txrxarg* message, int mode, const list_kind& k)
{
    const int body = stripToBody(message);
    // A failed strip gives -1, which is below 12 as well, so this one test covers both cases.
    if (body < CDGS_ADVERTISE_BODY_HEADER_SIZE)
        return -1;
    if (protoMsgFourBytesNetworkToHost(message->buffer, CDGS_ADVERTISE_BODY_HEADER_SIZE, mode) != 0)
        return -1;
    const int32_t count = cdgsGetWord(message->buffer + 8);
    // Surplus bytes are refused as well as missing ones. Two simulators need exactly 12 + 2 x 140
    // = 292 bytes; a count of 0 with a body of 12 is a valid, empty list.
    if (count < 0 || (int64_t)CDGS_ADVERTISE_BODY_HEADER_SIZE + (int64_t)count * k.entrySize != body)
        return -1;
    char* entries = message->buffer + CDGS_ADVERTISE_BODY_HEADER_SIZE;
    for (int i = 0; i < count; ++i)
        protoMsgFourBytesNetworkToHost(entries + (size_t)i * k.entrySize, k.leading, mode);
    return body;
}

// A server id of 1 gives 0x00010000 and 32767 gives 0x7FFF0000, both accepted. Zero fails the
// first test, 0x80000000 is negative and fails it too, and 0x00010001 fails for its low half.
bool isServerKey(int32_t id)
{
    return id > 0 && (id & 0xFFFF) == 0;
}

// The cast to unsigned prints a negative id as its bit pattern: -1 becomes 0xFFFFFFFF. The text
// takes 10 characters and a terminator, which the buffer holds.
std::string hexWord(int32_t word)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", (unsigned)word);
    return text;
}

// A message may come without a peer address, so the pointer is tested before use. Address and port
// are kept in network order and are turned round before they are printed.
std::string senderOf(const proto_msg_txrxarg* message)
{
    if (message->peer == nullptr)
        return "an unknown sender";
    return dottedIPv4(ntohl(message->peer->sin_addr.s_addr)) + ":" + std::to_string(ntohs(message->peer->sin_port));
}

// Only the actions come here; a message that fails in a decoder is dropped with a plain -1.
void refuseAnnouncement(const proto_msg_txrxarg* message, const char* what, const std::string& why)
{
    VESO_LOG_PACED(WARNING, "Announcement (" << what << ") from " << senderOf(message) << " refused: " << why);
}

// 0 when the announcer's key is one a server can have, else -1 with the
// refusal written down.
int checkAnnouncer(const proto_msg_txrxarg* message, const char* what, int32_t xbarId, int32_t coreServiceId)
{
    if (isServerKey(xbarId) && isServerKey(coreServiceId))
        return 0;
    refuseAnnouncement(message, what,
                       "cross-bar id " + hexWord(xbarId) + " and core service id " + hexWord(coreServiceId) +
                           " are not both a server id (1 to 32767) shifted left by 16");
    return -1;
}

// Expects a body already converted by decodeList. It reads the body header, passes over the
// server's own announcement, checks the announcer and the count, and hands an aligned copy of the
// entries to the update for the list's kind, whose result it returns.
int takeList(void* context, proto_msg_txrxarg* message, const list_kind& k)
{
    // The actions' context is the service itself, while the builders take a cdgs_advertise_context
    // that points to it. The cast cannot tell the two apart, so the agent must be set up with the
    // service.
    veso_core_general_service* service = (veso_core_general_service*)context;
    VESO_REQUIRE(message != nullptr && message->buffer != nullptr && service != nullptr);
    // Kept in a local because the message's own length is cleared below, before the count is
    // checked against it.
    const int length = message->length;
    if (length < CDGS_ADVERTISE_BODY_HEADER_SIZE)
        return -1;
    const int32_t xbarId = cdgsGetWord(message->buffer);
    const int32_t coreServiceId = cdgsGetWord(message->buffer + 4);
    const int32_t count = cdgsGetWord(message->buffer + 8);
    // No announcement is answered, the sender's own included.
    message->length = 0;
    // Comes before the check of the announcer, so a server hearing itself returns 0 and writes no
    // refusal. Both ids must match.
    if (xbarId == service->xbarId && coreServiceId == service->coreServiceId)
        return 0;
    if (checkAnnouncer(message, k.name, xbarId, coreServiceId) != 0)
        return -1;
    // A negative count is taken as 0 bytes here, since its cast to size_t would give a huge
    // number; the next test then refuses it.
    const size_t bytes = count < 0 ? 0 : (size_t)count * (size_t)k.entrySize;
    // Tests the fit again, on the values this function will use for its copy. Unlike the decoder
    // it sets only an upper bound.
    if (count < 0 || (int64_t)(CDGS_ADVERTISE_BODY_HEADER_SIZE + bytes) > length) {
        refuseAnnouncement(message, k.name,
                           "its " + std::to_string(count) + " entries do not fit its " +
                               std::to_string(length - CDGS_ADVERTISE_BODY_HEADER_SIZE) + " bytes of entries");
        return -1;
    }
    // A copy on word boundaries: the datagram's buffer need not be aligned.
    std::vector<uint32_t> entries((bytes + 3) / 4);
    // With no entries the vector's data pointer may be null, which memcpy must not be given even
    // for a length of 0.
    if (bytes > 0)
        std::memcpy(entries.data(), message->buffer + CDGS_ADVERTISE_BODY_HEADER_SIZE, bytes);
    const void* announced = entries.data();
    // The service list is the default, so a new kind needs its own case or its entries would be
    // read as services.
    switch (k.kind) {
    case CDGS_LIST_PATIENTS:
        return updateCoreServicePatientInfo(service, xbarId, coreServiceId, count,
                                            (const cs_advertise_patinfo*)announced);
    case CDGS_LIST_PROFILES:
        return updateCoreServicePatientProfileInfo(service, xbarId, coreServiceId, count,
                                                   (const cs_advertise_patprofinfo*)announced);
    case CDGS_LIST_SIMULATORS:
        return updateCoreServiceSimulatorInfo(service, xbarId, coreServiceId, count,
                                              (const cs_advertise_siminfo*)announced);
    default:
        return updateCoreServiceServiceInfo(service, xbarId, coreServiceId, count,
                                            (const cs_advertise_serviceinfo*)announced);
    }
}

int acceptCloudComp(proto_msg_txrxarg* message)
{
    VESO_REQUIRE(message != nullptr && message->buffer != nullptr && message->length >= 0);
    return 0;
}

} // namespace

// ---- agent ----

int initVESOCSProtocolAgent(veso_protocol_agent* agent, void* context)
{
    return initVESOProtocolTreeFromTables(agent, VESO_CS_PROTOCOL_ID, 3, 1, g_cs_tables, (int)std::size(g_cs_tables),
                                          context);
}

int initVESOCSCloudCompProtocolAgent(veso_protocol_agent* agent, void* context)
{
    return initVESOProtocolAgentFromTable(agent, &g_cs_tables[0], context);
}

int initVESOCSAdvertiseProtocolAgent(veso_protocol_agent* agent, void* context)
{
    return initVESOProtocolAgentFromTable(agent, &g_cs_tables[1], context);
}

int destroyVESOCSProtocolAgent(veso_protocol_agent* agent)
{
    return destroyVESOProtocolAgent(agent);
}

// With an agent, the advertise sub-protocol's agent writes the header. Without one, the header is
// written here by hand and the mode has no effect.
int capsulateInCSAdvertiseProtocol(veso_protocol_agent* agent, int16_t code, char* buffer, int payloadLength,
                                   int* size, int mode)
{
    VESO_REQUIRE(buffer != nullptr && size != nullptr && *size > 0 && payloadLength >= 0);
    if (agent != nullptr) {
        veso_protocol_agent* advertise = getProtocolAgentSubProtocol(agent, VESO_CS_SUBPROTOCOL_ADVERTISE);
        VESO_REQUIRE(advertise != nullptr && advertise->capsulate != nullptr);
        return advertise->capsulate(advertise, VESO_PROTOCOL_NONE, code, buffer, payloadLength, size, mode);
    }
    // A payload of 100 bytes needs a buffer of at least 112.
    if (*size - payloadLength < CDGS_ADVERTISE_HEADER_SIZE)
        return -1;
    const int total = payloadLength + CDGS_ADVERTISE_HEADER_SIZE;
    // The two ranges overlap, which memmove allows. The move must come before the header bytes are
    // written, as they land where the payload began.
    std::memmove(buffer + CDGS_ADVERTISE_HEADER_SIZE, buffer, (size_t)payloadLength);
    const int16_t none = VESO_PROTOCOL_NO_COMMAND;
    buffer[0] = (char)VESO_CS_PROTOCOL_ID;
    buffer[1] = (char)VESO_CS_SUBPROTOCOL_ADVERTISE;
    std::memcpy(buffer + 2, &none, 2);
    // The total counts the header too: a payload of 276 bytes gives 288.
    cdgsPutWord(buffer + 4, total);
    buffer[8] = 0;
    buffer[9] = (char)VESO_PROTOCOL_NONE;
    std::memcpy(buffer + 10, &code, 2);
    *size = total;
    return total;
}

// ---- builders ----

int m_g_cdgs_selfclaim(veso_protocol_agent* agent, int* mode, void* context, char* buffer, int* size)
{
    cdgs_advertise_context* ctx = (cdgs_advertise_context*)context;
    VESO_REQUIRE(agent != nullptr && mode != nullptr && ctx != nullptr && ctx->service != nullptr &&
                 buffer != nullptr && size != nullptr);
    if (*size < CDGS_ADVERTISE_BODY_HEADER_SIZE)
        return -1;
    if (*mode == -1)
        *mode = 2;
    int length = *size - CDGS_ADVERTISE_BODY_HEADER_SIZE;
    // As in the list builder, the length goes in as the room and comes back as the bytes written,
    // which is where the name will start.
    const int records = getCoreServiceDaemonInfo(ctx->service, buffer + CDGS_ADVERTISE_BODY_HEADER_SIZE, &length);
    if (records < 0)
        return -1;
    putBodyHeader(buffer, ctx->xbarId, ctx->coreServiceId, records);
    int body = CDGS_ADVERTISE_BODY_HEADER_SIZE + length;
    // Done before the name is appended, so that this call covers only the body header and the
    // daemon records.
    if (protoMsgFourBytesHostToNetwork(buffer, body, *mode) != 0)
        return -1;
    const char* name = getCDGSName(ctx->service);
    // The bound cuts a name that has no terminator within its field.
    const int nameLength = (int)strnlen(name, CDGS_NAME_SIZE - 1);
    // Rounds up to whole words: 5 becomes 8, while 8 stays 8. A name that fills its last word
    // carries no terminator, so the receiver takes its length from the body.
    const int padded = (nameLength + 3) & ~3;
    // Keeps 12 bytes free behind the name, because the body still has to move up by the size of
    // the message header.
    if (*size - body - padded < CDGS_ADVERTISE_HEADER_SIZE)
        return -1;
    std::memcpy(buffer + body, name, (size_t)nameLength);
    std::memset(buffer + body + nameLength, 0, (size_t)(padded - nameLength));
    body += padded;
    return capsulateInCSAdvertiseProtocol(agent, CDGS_ADVERTISE_SELFCLAIM, buffer, body, size, *mode);
}

int m_g_cdgs_patientlist(veso_protocol_agent* agent, int* mode, void* context, char* buffer, int* size)
{
    return buildList(agent, mode, context, buffer, size, kPatients);
}

int m_g_cdgs_patientprofilelist(veso_protocol_agent* agent, int* mode, void* context, char* buffer, int* size)
{
    return buildList(agent, mode, context, buffer, size, kProfiles);
}

int m_g_cdgs_simulatorlist(veso_protocol_agent* agent, int* mode, void* context, char* buffer, int* size)
{
    return buildList(agent, mode, context, buffer, size, kSimulators);
}

int m_g_cdgs_servicelist(veso_protocol_agent* agent, int* mode, void* context, char* buffer, int* size)
{
    return buildList(agent, mode, context, buffer, size, kServices);
}

// ---- decoders ----

int m_r_cdgs_selfclaim(veso_protocol_command*, proto_msg_txrxarg* message, int mode)
{
    const int body = stripToBody(message);
    if (body < CDGS_ADVERTISE_BODY_HEADER_SIZE)
        return -1;
    // Converts whole words only: of a body of 30 bytes the first 28 are converted. The name's
    // words are included, because the count that tells where it starts is itself read after the
    // conversion.
    if (protoMsgFourBytesNetworkToHost(message->buffer, body & ~3, mode) != 0)
        return -1;
    const int32_t records = cdgsGetWord(message->buffer + 8);
    // Only an upper bound, since the name follows the records. A body of 68 bytes with 3 records
    // uses 12 + 48 and leaves 8 for the name.
    if (records < 0 || (int64_t)records * CDGS_DAEMON_INFO_SIZE > body - CDGS_ADVERTISE_BODY_HEADER_SIZE)
        return -1;
    return body;
}

int m_r_cdgs_patientlist(veso_protocol_command*, proto_msg_txrxarg* message, int mode)
{
    return decodeList(message, mode, kPatients);
}

int m_r_cdgs_patientprofilelist(veso_protocol_command*, proto_msg_txrxarg* message, int mode)
{
    return decodeList(message, mode, kProfiles);
}

int m_r_cdgs_simulatorlist(veso_protocol_command*, proto_msg_txrxarg* message, int mode)
{
    return decodeList(message, mode, kSimulators);
}

int m_r_cdgs_servicelist(veso_protocol_command*, proto_msg_txrxarg* message, int mode)
{
    return decodeList(message, mode, kServices);
}

// The cloud-computing decoders ignore the mode, as they convert nothing; they leave the body as it
// came and return 0.
int m_r_cc_service_list(veso_protocol_command*, proto_msg_txrxarg* message, int)
{
    return acceptCloudComp(message);
}

int m_r_cc_service_req(veso_protocol_command*, proto_msg_txrxarg* message, int)
{
    return acceptCloudComp(message);
}

int m_r_cc_service_granted(veso_protocol_command*, proto_msg_txrxarg* message, int)
{
    return acceptCloudComp(message);
}

int m_r_cc_service_denied(veso_protocol_command*, proto_msg_txrxarg* message, int)
{
    return acceptCloudComp(message);
}

int m_r_cc_service_probe(veso_protocol_command*, proto_msg_txrxarg* message, int)
{
    return acceptCloudComp(message);
}

int m_r_cc_service_probe_reply(veso_protocol_command*, proto_msg_txrxarg* message, int)
{
    return acceptCloudComp(message);
}

// ---- actions ----

int coreactCoreServiceSelfclaim(veso_protocol_command*, void* context, proto_msg_txrxarg* message)
{
    veso_core_general_service* service = (veso_core_general_service*)context;
    VESO_REQUIRE(message != nullptr && message->buffer != nullptr && service != nullptr);
    const int body = message->length;
    if (body < CDGS_ADVERTISE_BODY_HEADER_SIZE)
        return -1;
    const cs_neighbor_key key = {cdgsGetWord(message->buffer), cdgsGetWord(message->buffer + 4)};
    const int32_t records = cdgsGetWord(message->buffer + 8);
    message->length = 0;
    if (key.xbarId == service->xbarId && key.coreServiceId == service->coreServiceId)
        return 0;
    if (checkAnnouncer(message, "self-claim", key.xbarId, key.coreServiceId) != 0)
        return -1;
    // Comes before the daemon count is looked at, so a claim refused just below has still added
    // its sender or renewed its time to live.
    if (addCoreServiceNeighbor(service, &key) < 0)
        return -1;
    if (records < 1) {
        refuseAnnouncement(message, "self-claim",
                           "it describes " + std::to_string(records) + " daemons; its daemons and name are not kept");
        return -1;
    }
    const char* daemons = message->buffer + CDGS_ADVERTISE_BODY_HEADER_SIZE;
    const int left = updateCoreServiceNeighborDaemonInfo(service, key.xbarId, key.coreServiceId, records, daemons,
                                                         body - CDGS_ADVERTISE_BODY_HEADER_SIZE);
    // With 0 bytes left the claim carried no name and the stored one stays; a negative value is
    // passed on as the failure.
    if (left <= 0)
        return left;
    // The name field keeps its terminator: at most its size less one is copied.
    vsarray* table = &service->neighbours.array;
    // The lock covers both the look-up and the copy, because the pointer leads into the table and
    // another thread could remove or move the record. If the neighbour has gone by now, the name
    // is dropped.
    table->lock(table);
    if (cs_neighbor* neighbor = findCoreServiceNeighbor(service, &key)) {
        const size_t length = (size_t)(left < CS_NEIGHBOR_NAME_SIZE - 1 ? left : CS_NEIGHBOR_NAME_SIZE - 1);
        std::memset(neighbor->name, 0, sizeof(neighbor->name));
        // The name is the tail of the body: with a body of 68 and 8 bytes left it starts at 60,
        // right after the header and three records.
        std::memcpy(neighbor->name, message->buffer + body - left, length);
    }
    table->unlock(table);
    // Gives the bytes the claim carried for the name, not the bytes stored: 140 is returned as 140
    // although 127 were copied.
    return left;
}

int coreactCoreServicePatientInfo(veso_protocol_command*, void* context, proto_msg_txrxarg* message)
{
    return takeList(context, message, kPatients);
}

int coreactCoreServicePatientProfileInfo(veso_protocol_command*, void* context, proto_msg_txrxarg* message)
{
    return takeList(context, message, kProfiles);
}

int coreactCoreServiceSimulatorInfo(veso_protocol_command*, void* context, proto_msg_txrxarg* message)
{
    return takeList(context, message, kSimulators);
}

int coreactCoreServiceServiceInfo(veso_protocol_command*, void* context, proto_msg_txrxarg* message)
{
    return takeList(context, message, kServices);
}
