// Builders of the patient and drug log messages and the decoders of the
// received drug messages. The patient builders fall into families that
// differ only by command: fixed words, words with a text, the set list,
// the onset with its 32-byte name, and the parameter lists of the
// condition and drug messages.
#include "VESOLogPatientMessages.h"

#include "CSLog.h"
#include "VESOApplicationProtocol.h"
#include "VESOLogDataMessages.h"

#include <cstring>

namespace com_zir::logengine {

namespace {

// Turns argument records into wire messages for two sub-protocols and checks the drug messages
// that come back. The public builders mostly pick a command number and hand their record to a
// family helper, which checks it, lays out a payload that starts with a parameter count, and calls
// the shared build functions that add the headers. All of this happens in the caller's buffer,
// with size as the capacity on entry and the message length on success. The decoders walk a
// payload from front to back, converting its words in place and failing once an announced length
// runs past the end.
constexpr uint8_t kPatient = VESO_LOG_SUBPROTOCOL_PATIENT;
constexpr uint8_t kDrug = VESO_LOG_SUBPROTOCOL_DRUG;

// The words are read through a pointer into the initializer list, whose array lives only until the
// caller's full expression ends. That is long enough for this call, but the pointer must not be
// kept.
int buildWords(veso_protocol_agent* agent, int command, int* mode, const log_msg_temp* core, char* buffer,
               int* size, std::initializer_list<int32_t> words)
{
    return buildLogFixedMessage(agent, kPatient, command, mode, core, buffer, size, words.begin(),
                                (int)words.size());
}

// The payload is 8 bytes: a count of 1 and the value. The record is checked here because its core
// pointer is read before the shared steps run; those steps check the core itself.
int patOps(veso_protocol_agent* agent, int command, int* mode, const log_patops_arg* a, char* buffer, int* size)
{
    VESO_REQUIRE(a != nullptr);
    return buildWords(agent, command, mode, a->core, buffer, size, {1, (int32_t)a->value});
}

int patPair(veso_protocol_agent* agent, int command, int* mode, const log_patspd_arg* a, char* buffer, int* size)
{
    VESO_REQUIRE(a != nullptr);
    return buildWords(agent, command, mode, a->core, buffer, size, {2, (int32_t)a->first, (int32_t)a->second});
}

// An empty text is refused, so a message of this family carries at least one text byte. The text
// goes out without a terminator, its length being given by n.
int patText(veso_protocol_agent* agent, int command, int* mode, const log_patbm_arg* a, char* buffer, int* size)
{
    VESO_REQUIRE(a != nullptr && a->n > 0 && a->bytes != nullptr);
    // The count is 2 although three words follow each other, because n belongs to the text
    // parameter. A 5-byte text gives 12 + 5 = 17 payload bytes.
    const int32_t words[] = {2, (int32_t)a->value, a->n};
    return buildLogFixedMessage(agent, kPatient, command, mode, a->core, buffer, size, words, 3, a->bytes, a->n);
}

int patSet(veso_protocol_agent* agent, int command, int* mode, const log_patset_arg* a, char* buffer, int* size)
{
    VESO_REQUIRE(a != nullptr);
    // The leading count is 2: the value list and its length form one layout shared by the set,
    // override and reset commands. Only the first 4 bytes of each 36-byte entry are converted; the
    // name behind them is text and must keep its byte order.
    return buildLogListMessage(agent, kPatient, command, mode, a->core, buffer, size, 2, a->entries,
                               sizeof(log_patset_entry), sizeof(uint32_t));
}

int patOnset(veso_protocol_agent* agent, int command, int* mode, const log_patonset_arg* a, char* buffer,
             int* size)
{
    VESO_REQUIRE(a != nullptr && a->name != nullptr);
    // The array starts zeroed and at most 31 bytes are copied, so the field is padded and ends in
    // a zero byte whatever the length of the source. A 40-character name is cut to 31 characters.
    // Copying a fixed 32 bytes from the source instead could read past a short string.
    char name[VESO_LOG_NAME_SIZE] = {};
    std::memcpy(name, a->name, strnlen(a->name, VESO_LOG_NAME_SIZE - 1));
    // The duration travels as the bit pattern of the float, so it can be converted like the
    // integer words beside it. With the name the payload is 12 + 32 = 44 bytes.
    const int32_t words[] = {3, (int32_t)a->value, appFloatBits(a->duration)};
    return buildLogFixedMessage(agent, kPatient, command, mode, a->core, buffer, size, words, 3, name,
                                VESO_LOG_NAME_SIZE);
}

// A zero-terminated name as a string parameter with its zero byte.
int nameParameter(const char* name, log_msg_paras_arg* out)
{
    // The terminator counts towards the length: "abc" gives 4 and an empty name gives 1. Only the
    // address is stored, so the string must live until the list has been written.
    VESO_REQUIRE(name != nullptr);
    *out = {(int32_t)std::strlen(name) + 1, 0, name};
    return 0;
}

// The special length marks a bare 4-byte value, which the list writer puts out without a length
// word in front.
log_msg_paras_arg valueParameter(int32_t value)
{
    return {VESO_LOG_PARA_VALUE, value, nullptr};
}

} // namespace

int m_g_log_pat_open(veso_protocol_agent* agent, int* mode, log_patops_arg* a, char* buffer, int* size)
{
    return patOps(agent, VESO_LOG_PAT_OPEN, mode, a, buffer, size);
}

int m_g_log_pat_start(veso_protocol_agent* agent, int* mode, log_patops_arg* a, char* buffer, int* size)
{
    return patOps(agent, VESO_LOG_PAT_START, mode, a, buffer, size);
}

int m_g_log_pat_pause(veso_protocol_agent* agent, int* mode, log_patops_arg* a, char* buffer, int* size)
{
    return patOps(agent, VESO_LOG_PAT_PAUSE, mode, a, buffer, size);
}

int m_g_log_pat_resume(veso_protocol_agent* agent, int* mode, log_patops_arg* a, char* buffer, int* size)
{
    return patOps(agent, VESO_LOG_PAT_RESUME, mode, a, buffer, size);
}

int m_g_log_pat_stop(veso_protocol_agent* agent, int* mode, log_patops_arg* a, char* buffer, int* size)
{
    return patOps(agent, VESO_LOG_PAT_STOP, mode, a, buffer, size);
}

int m_g_log_pat_reset(veso_protocol_agent* agent, int* mode, log_patops_arg* a, char* buffer, int* size)
{
    return patOps(agent, VESO_LOG_PAT_RESET, mode, a, buffer, size);
}

int m_g_log_pat_close(veso_protocol_agent* agent, int* mode, log_patops_arg* a, char* buffer, int* size)
{
    return patOps(agent, VESO_LOG_PAT_CLOSE, mode, a, buffer, size);
}

int m_g_log_pat_speed(veso_protocol_agent* agent, int* mode, log_patspd_arg* a, char* buffer, int* size)
{
    return patPair(agent, VESO_LOG_PAT_SPEED, mode, a, buffer, size);
}

int m_g_log_pat_bookmark(veso_protocol_agent* agent, int* mode, log_patbm_arg* a, char* buffer, int* size)
{
    return patText(agent, VESO_LOG_PAT_BOOKMARK, mode, a, buffer, size);
}

int m_g_log_pat_rewind(veso_protocol_agent* agent, int* mode, log_patbm_arg* a, char* buffer, int* size)
{
    return patText(agent, VESO_LOG_PAT_REWIND, mode, a, buffer, size);
}

int m_g_log_pat_save(veso_protocol_agent* agent, int* mode, log_patops_arg* a, char* buffer, int* size)
{
    return patOps(agent, VESO_LOG_PAT_SAVE, mode, a, buffer, size);
}

int m_g_log_pat_import(veso_protocol_agent* agent, int* mode, log_patbm_arg* a, char* buffer, int* size)
{
    return patText(agent, VESO_LOG_PAT_IMPORT, mode, a, buffer, size);
}

int m_g_log_pat_export(veso_protocol_agent* agent, int* mode, log_patbm_arg* a, char* buffer, int* size)
{
    return patText(agent, VESO_LOG_PAT_EXPORT, mode, a, buffer, size);
}

int m_g_log_pat_set(veso_protocol_agent* agent, int* mode, log_patset_arg* a, char* buffer, int* size)
{
    return patSet(agent, VESO_LOG_PAT_SET, mode, a, buffer, size);
}

int m_g_log_pat_override(veso_protocol_agent* agent, int* mode, log_patset_arg* a, char* buffer, int* size)
{
    return patSet(agent, VESO_LOG_PAT_OVERRIDE, mode, a, buffer, size);
}

int m_g_log_pat_onset(veso_protocol_agent* agent, int* mode, log_patonset_arg* a, char* buffer, int* size)
{
    return patOnset(agent, VESO_LOG_PAT_ONSET, mode, a, buffer, size);
}

int m_g_log_pat_onoverride(veso_protocol_agent* agent, int* mode, log_patonset_arg* a, char* buffer, int* size)
{
    return patOnset(agent, VESO_LOG_PAT_ONOVERRIDE, mode, a, buffer, size);
}

// The text is optional, so the list holds one or two parameters. With a 5-byte text it takes 4 + 4
// + 4 + 5 = 17 bytes; without one it takes 8.
int m_g_log_pat_condapply(veso_protocol_agent* agent, int* mode, log_patcond_arg* a, char* buffer, int* size)
{
    VESO_REQUIRE(a != nullptr);
    log_msg_paras_arg p[2] = {valueParameter((int32_t)a->condition)};
    int count = 1;
    // A missing address counts as no text even when n is positive, and only the condition is sent.
    // The helper rejects negative lengths other than -4.
    if (a->n != 0 && a->bytes != nullptr) {
        if (logBytesParameter(a->n, a->bytes, &p[1]) < 0)
            return -1;
        count = 2;
    } else if (a->n < 0 && a->n != VESO_LOG_PARA_VALUE) {
        // Reached without an address: a negative length that is not -4 is still an error and is
        // not treated as an absent text.
        return -1;
    }
    return buildLogParasMessage(agent, kPatient, VESO_LOG_PAT_CONDAPPLY, mode, a->core, buffer, size, p, count);
}

int m_g_log_pat_ovrreset(veso_protocol_agent* agent, int* mode, log_patset_arg* a, char* buffer, int* size)
{
    return patSet(agent, VESO_LOG_PAT_OVRRESET, mode, a, buffer, size);
}

int m_g_log_pat_onovrreset(veso_protocol_agent* agent, int* mode, log_patonset_arg* a, char* buffer, int* size)
{
    return patOnset(agent, VESO_LOG_PAT_ONOVRRESET, mode, a, buffer, size);
}

int m_g_log_pat_deltaset(veso_protocol_agent* agent, int* mode, log_patset_arg* a, char* buffer, int* size)
{
    return patSet(agent, VESO_LOG_PAT_DELTASET, mode, a, buffer, size);
}

int m_g_log_pat_babydelivered(veso_protocol_agent* agent, int* mode, log_patbabydelivered_arg* a, char* buffer,
                              int* size)
{
    return patPair(agent, VESO_LOG_PAT_BABYDELIVERED, mode, a, buffer, size);
}

int m_g_log_pat_transferpostpartum(veso_protocol_agent* agent, int* mode, log_pattransferpostpartum_arg* a,
                                   char* buffer, int* size)
{
    VESO_REQUIRE(a != nullptr);
    // This event has no parameters, so the payload is the count word 0 alone. The shared steps
    // need a payload longer than zero, which this word provides.
    return buildWords(agent, VESO_LOG_PAT_TRANSFERPOSTPARTUM, mode, a->core, buffer, size, {0});
}

int m_g_log_pat_laborpaused(veso_protocol_agent* agent, int* mode, log_patlaborpaused_arg* a, char* buffer,
                            int* size)
{
    return patOps(agent, VESO_LOG_PAT_LABORPAUSED, mode, a, buffer, size);
}

int m_g_log_pat_ops(veso_protocol_agent* agent, int* mode, log_patops_arg* a, char* buffer, int* size)
{
    // The core is dereferenced on the next line, before the shared steps get to check it, so it
    // has to be tested here as well.
    VESO_REQUIRE(a != nullptr && a->core != nullptr);
    // A code of 0x02000005 yields command 5, the stop command. The cast to 16 bits makes a command
    // with bit 15 set negative, and the core header step then refuses it.
    return patOps(agent, (int16_t)(a->core->code & 0xFFFF), mode, a, buffer, size);
}

// ---- drug ----

int m_g_log_drug(veso_protocol_agent* agent, int* mode, log_drug_arg* a, char* buffer, int* size)
{
    VESO_REQUIRE(a != nullptr);
    // Array elements without an initializer start zeroed; the third is filled below. The order is
    // fixed by the decoder, which expects two bare words and then the name.
    log_msg_paras_arg p[3] = {valueParameter(appFloatBits(a->dose)), valueParameter((int32_t)a->administrationMode)};
    if (nameParameter(a->name, &p[2]) < 0)
        return -1;
    return buildLogParasMessage(agent, kDrug, VESO_LOG_DRUG_ADMINISTERED, mode, a->core, buffer, size, p, 3);
}

int m_g_log_drug_mega(veso_protocol_agent* agent, int* mode, log_drugmega_arg* a, char* buffer, int* size)
{
    VESO_REQUIRE(a != nullptr);
    log_msg_paras_arg p[6] = {valueParameter((int32_t)a->first), valueParameter((int32_t)a->second)};
    // The list order is first, second, name, block 1, third, block 2. The third value sits between
    // the blocks, so it is added only after this call.
    if (nameParameter(a->name, &p[2]) < 0 || logBytesParameter(a->n1, a->block1, &p[3]) < 0)
        return -1;
    p[4] = valueParameter((int32_t)a->third);
    if (logBytesParameter(a->n2, a->block2, &p[5]) < 0)
        return -1;
    return buildLogParasMessage(agent, kDrug, VESO_LOG_DRUG_MEGA, mode, a->core, buffer, size, p, 6);
}

int m_g_log_drug_reset(veso_protocol_agent* agent, int* mode, log_drugreset_arg* a, char* buffer, int* size)
{
    VESO_REQUIRE(a != nullptr);
    log_msg_paras_arg p[1];
    if (nameParameter(a->name, &p[0]) < 0)
        return -1;
    return buildLogParasMessage(agent, kDrug, VESO_LOG_DRUG_RESET, mode, a->core, buffer, size, p, 1);
}

// ---- decoders ----

namespace {

// Steps 1 to 3 of both drug decoders: the reader behind the core header.
bool readDrugFraming(veso_protocol_command* row, proto_msg_txrxarg* message, int mode, log_payload_reader* r)
{
    // The length that remains after stripping, not the one in the received record, bounds
    // everything that follows.
    const int length = stripLogMessageHeader(row, message);
    if (length < 0)
        return false;
    // The result is the offset of the first payload word, where the reader starts. It may equal
    // the length, in which case the first read of the caller fails.
    const int at = decodeLogFraming(message->buffer, length, mode);
    if (at < 0)
        return false;
    *r = {message->buffer, length, at, mode};
    return true;
}

// A length word and the bytes it announces.
bool readBlock(log_payload_reader* r)
{
    // After the length word is converted the position lies just behind it, so offset -4 reads it
    // back. A negative length becomes a huge unsigned number and the skip fails.
    return r->words(4) && r->skip(r->word(-4));
}

} // namespace

int m_r_log_drug_mega(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    log_payload_reader r;
    if (!readDrugFraming(row, message, mode, &r))
        return -1;
    // {count; first; second}, the name, the first block, {third; n2} and the
    // second block.
    if (!r.words(12) || !readBlock(&r) || !readBlock(&r) || !r.words(8) || !r.skip(r.word(-4)))
        return -1;
    // Success reports the whole stripped length, not the position the reader reached.
    return r.length;
}

int m_r_log_drug(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    log_payload_reader r;
    if (!readDrugFraming(row, message, mode, &r))
        return -1;
    // The short-circuit order matters, as each test moves the reader. For a 4-byte name the
    // position advances from the payload start by 4 for the count, 8 for dose and mode, 4 for the
    // length and 4 for the name, 20 in all.
    if (!r.words(4) || r.word(-4) != 3 || !r.words(8) || !readBlock(&r))
        return -1;
    return r.length;
}

} // namespace com_zir::logengine
