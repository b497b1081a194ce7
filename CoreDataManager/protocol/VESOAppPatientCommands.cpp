// Builders and decoders of the patient commands and their replies. Every
// payload is a run of 32-bit words, converted by the mode, followed by at
// most one byte string (a name, a text, the load entries' variable names
// or a wrapped message), which is never converted.
//
// Everything that arrives is measured before it is read: a count or a
// length word from the wire is compared with what the payload still holds
// before it is multiplied or used, a name that lands in a 128-byte field
// is at most 127 bytes so that its terminator fits, a load entry's name
// ends inside its 32-byte field, and a drug name inside the payload.
#include "VESOAppPatientCommands.h"

#include "CSLog.h"
#include "VESOAppDataMessages.h"
#include "VESOApplicationProtocol.h"

#include <cstddef>
#include <cstring>

namespace {

// Four bytes, so fixed parts written as 2, 3 or 4 times kWord take 8, 12 and 16 bytes of payload.
constexpr int kWord = VESO_APP_WORD_SIZE;

// {request tag, n} and n load entries, of which the value word turns.
constexpr app_list_shape kLoad = {VESO_APP_SUBPROTOCOL_DATA, VESO_APP_CMD_LOAD_PATIENT, VESO_APP_LOAD_ENTRY_SIZE, 0,
                                  0, 2, VESO_APP_WORD_SIZE, offsetof(app_load_entry, name)};

// The length of a name that must fit a 128-byte field with its NUL; -1
// (with the warning) for a longer one.
int fieldNameLength(const char* name, size_t bound)
{
    // The scan stops at the bound, so a 128-byte array with no NUL yields 128 and is refused
    // without a read past its end. A name of 127 bytes passes and one of 128 does not.
    const size_t n = strnlen(name, bound);
    if (n > (size_t)VESO_APP_MAX_NAME_LENGTH) {
        VESO_WARN_INVALID();
        return -1;
    }
    return (int)n;
}

// Fills the argument records on the stack and hands them to m_g_drug_patient, which copies what it
// needs into the buffer before it returns. The caller passes 0 or a null name for whichever
// identifier the kind does not use, as m_g_drug_patient reads just the one that the kind selects.
int drugByKind(veso_protocol_agent* agent, int* mode, int32_t patientId, int32_t kind, int32_t administration,
               uint32_t drugId, const char* drugName, float amount, char* buffer, int* size)
{
    const app_drug_admin_para para = {kind, administration, amount, drugId, drugName};
    const app_drug_pat_arg arg = {patientId, &para};
    return m_g_drug_patient(agent, mode, &arg, buffer, size);
}

// {fixed bytes of words ending with the name length n, n name bytes}, where
// the name lands in a 128-byte field. Returns 0 as the action reads the
// name from the payload.
int decodeNamed(veso_protocol_command* row, proto_msg_txrxarg* message, int mode, int fixed, bool nameRequired)
{
    // A length equal to the fixed part means that n was 0. With 12 fixed bytes, a five-byte name
    // gives 17 and passes, while 12 itself is refused if a name is required.
    const int length = decodeAppWordsAndText(row, message, mode, fixed, VESO_APP_MAX_NAME_LENGTH);
    if (length < 0 || (nameRequired && length == fixed))
        return -1;
    return 0;
}

// The replies whose decoder takes the payload as words whatever its length.
int decodeAllWords(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    // Has no minimum length: an empty payload gives 0 and a short one its own length, so whoever
    // reads the words must first compare the returned length with the words it needs.
    const int length = stripAppMessageHeader(row, message);
    if (length < 0)
        return -1;
    // Rounds down to whole words, so a stray tail is left unconverted. A payload of 10 bytes has
    // its first 8 converted, but the returned length is still 10.
    convertAppPayloadWords(message, 0, length - length % kWord, mode);
    return length;
}

} // namespace

// ---- requests ----

int m_g_load_patient(veso_protocol_agent* agent, int* mode, const app_proto_cmd_arg* arg, char* buffer, int* size)
{
    // The request tag, the count and the entries come from the detail record. The patient id in
    // arg is not read, since the reply is what brings it back.
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr);
    const auto* detail = (const app_load_pat_detail*)arg->detail;
    VESO_REQUIRE(detail != nullptr && detail->entries != nullptr && detail->count >= 0);
    // The whole 32-byte name field is copied further down, so the terminator has to lie inside the
    // field. Checking all entries first means that nothing is written for a list with a bad one.
    for (int i = 0; i < detail->count; i++)
        VESO_REQUIRE(appFieldTerminated(detail->entries[i].name, VESO_APP_VARIABLE_NAME_SIZE));
    const int fixed = 2 * kWord;
    // Dividing the room avoids the overflow that multiplying a large count could cause. The test
    // on the fixed part comes first so that the room is not negative. With 36-byte entries and a
    // 100-byte buffer, (100 - 8) / 36 gives 2: two entries need 80 bytes, three would need 116.
    if (*size < fixed || detail->count > (*size - fixed) / VESO_APP_LOAD_ENTRY_SIZE)
        return -1;
    // Resolved after the size check, because this call may write the default back to the caller's
    // mode, and a list refused for its size should leave that mode as it was.
    const int used = resolveAppBuilderMode(mode, 0);
    // The two head words stay in host order here. finishAppMessage is told below that the first 8
    // bytes are words and converts those.
    char* p = appPutWords(buffer, {detail->requestTag, detail->count});
    for (int i = 0; i < detail->count; i++, p += VESO_APP_LOAD_ENTRY_SIZE) {
        // The float travels as its bit pattern in an integer word, so 1.0 is stored as 0x3F800000
        // and not as the integer 1. The byte order can then be turned like that of any other word.
        appPutInt32(p, appFloatBits(detail->entries[i].value));
        // Value words alternate with names, so they cannot be converted as one run with the head.
        // Each is turned in place here, before its name is copied behind it.
        protoMsgFourBytesHostToNetwork(p, kWord, used);
        std::memcpy(p + kWord, detail->entries[i].name, VESO_APP_VARIABLE_NAME_SIZE);
    }
    const int payload = fixed + detail->count * VESO_APP_LOAD_ENTRY_SIZE;
    // Passes the head's 8 bytes as the word length, not the whole payload. A larger figure would
    // turn the first entry's value a second time and then run into its name.
    return finishAppMessage(agent, VESO_APP_SUBPROTOCOL_DATA, VESO_APP_CMD_LOAD_PATIENT, buffer, payload, fixed, size,
                            used);
}

// The 2 passed to the helper is the default mode, used when the caller leaves the choice open. The
// builders here that send text through the text helper default to 0 instead, so a caller that
// reuses one mode variable for several messages should set it again each time.
int m_g_open_patient(veso_protocol_agent* agent, int* mode, const app_open_pat_arg* arg, char* buffer, int* size)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr);
    return buildAppWordsMessage(agent, mode, 2, VESO_APP_SUBPROTOCOL_DATA, VESO_APP_CMD_OPEN_PATIENT, buffer, size,
                                {arg->requestTag, arg->scenarioId});
}

// The text is measured with strlen, so it must end in a NUL. The 127-byte name limit is not
// applied, as this is a body of text and not a name for a fixed field.
int m_g_import_patient(veso_protocol_agent* agent, int* mode, const app_proto_cmd_arg* arg, char* buffer, int* size)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr);
    const auto* detail = (const app_import_pat_detail*)arg->detail;
    VESO_REQUIRE(detail != nullptr && detail->text != nullptr);
    return buildAppWordsAndTextMessage(agent, mode, 0, VESO_APP_SUBPROTOCOL_DATA, VESO_APP_CMD_IMPORT_PATIENT, buffer,
                                       size, {detail->requestTag}, detail->text, strlen(detail->text));
}

// Sends the patient id alone. The other members of the general argument record, the detail pointer
// among them, are not read and need not be set.
int m_g_start_patient(veso_protocol_agent* agent, int* mode, const app_proto_cmd_arg* arg, char* buffer, int* size)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr);
    return buildAppWordsMessage(agent, mode, 2, VESO_APP_SUBPROTOCOL_DATA, VESO_APP_CMD_START_PATIENT, buffer, size,
                                {arg->patientId});
}

// The speed goes out as the bits of a float, so the receiver must read the second word back as a
// float. Taken as an integer, a speed of 1.0 would read as 1065353216.
int m_g_speed_patient(veso_protocol_agent* agent, int* mode, const app_speed_pat_arg* arg, char* buffer, int* size)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr);
    return buildAppWordsMessage(agent, mode, 2, VESO_APP_SUBPROTOCOL_DATA, VESO_APP_CMD_SPEED_PATIENT, buffer, size,
                                {arg->patientId, appFloatBits(arg->speed)});
}

int m_g_pause_patient(veso_protocol_agent* agent, int* mode, const app_pause_pat_arg* arg, char* buffer, int* size)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr);
    return buildAppWordsMessage(agent, mode, 2, VESO_APP_SUBPROTOCOL_DATA, VESO_APP_CMD_PAUSE_PATIENT, buffer, size,
                                {arg->patientId, arg->pauseFlag});
}

int m_g_stop_patient(veso_protocol_agent* agent, int* mode, const app_proto_cmd_arg* arg, char* buffer, int* size)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr);
    return buildAppWordsMessage(agent, mode, 2, VESO_APP_SUBPROTOCOL_DATA, VESO_APP_CMD_STOP_PATIENT, buffer, size,
                                {arg->patientId});
}

// Carries two words where start and stop carry one: the scenario id from arg follows the patient
// id, and m_r_save_patient decodes the same 8 bytes.
int m_g_save_patient(veso_protocol_agent* agent, int* mode, const app_proto_cmd_arg* arg, char* buffer, int* size)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr);
    return buildAppWordsMessage(agent, mode, 2, VESO_APP_SUBPROTOCOL_DATA, VESO_APP_CMD_SAVE_PATIENT, buffer, size,
                                {arg->patientId, arg->scenarioId});
}

int m_g_saveas_patient(veso_protocol_agent* agent, int* mode, const app_proto_cmd_arg* arg, char* buffer, int* size)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr);
    const auto* detail = (const app_name_pat_detail*)arg->detail;
    VESO_REQUIRE(detail != nullptr && detail->name != nullptr);
    // Bounds the scan at 128 bytes because the detail holds the name by pointer, so the size of
    // the field cannot be taken from the member.
    const int n = fieldNameLength(detail->name, VESO_APP_NAME_FIELD_SIZE);
    if (n < 0)
        return -1;
    // The second word is a plain 0 in the request; the reply puts the result id in that place. The
    // text helper adds the name length as a third word, which is why m_r_saveas_patient expects 12
    // fixed bytes. That decoder also refuses an empty name, so callers have to supply at least one
    // byte.
    return buildAppWordsAndTextMessage(agent, mode, 0, VESO_APP_SUBPROTOCOL_DATA, VESO_APP_CMD_SAVEAS_PATIENT, buffer,
                                       size, {arg->patientId, 0}, detail->name, (size_t)n);
}

// Unlike save as, this does not hold the name to 127 bytes. The buffer's room is the limit, and
// the name must be NUL-terminated for strlen.
int m_g_export_patient(veso_protocol_agent* agent, int* mode, const app_proto_cmd_arg* arg, char* buffer, int* size)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr);
    const auto* detail = (const app_name_pat_detail*)arg->detail;
    VESO_REQUIRE(detail != nullptr && detail->name != nullptr);
    return buildAppWordsAndTextMessage(agent, mode, 0, VESO_APP_SUBPROTOCOL_DATA, VESO_APP_CMD_EXPORT_PATIENT, buffer,
                                       size, {arg->patientId}, detail->name, strlen(detail->name));
}

int m_g_bookmark_patient(veso_protocol_agent* agent, int* mode, const app_bookmark_pat_arg* arg, char* buffer,
                         int* size)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr &&
                     arg->bookmark != nullptr);
    // The bound is the size of the array inside the bookmark record. Were that member changed to a
    // pointer, sizeof would give the pointer's size and names would be cut short.
    const int n = fieldNameLength(arg->bookmark->name, sizeof(arg->bookmark->name));
    if (n < 0)
        return -1;
    // One word is given here and the helper adds the name length, which makes the 8 fixed bytes
    // that m_r_bookmark_patient decodes. The bookmark id is not sent, as it is the reply that
    // carries it.
    return buildAppWordsAndTextMessage(agent, mode, 0, VESO_APP_SUBPROTOCOL_DATA, VESO_APP_CMD_BOOKMARK_PATIENT, buffer,
                                       size, {arg->patientId}, arg->bookmark->name, (size_t)n);
}

int m_g_rewind_patient(veso_protocol_agent* agent, int* mode, const app_bookmark_pat_arg* arg, char* buffer,
                       int* size)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr &&
                     arg->bookmark != nullptr);
    // A bookmark is picked by its id, so the name in the record is neither checked nor sent and
    // may be left unset.
    return buildAppWordsMessage(agent, mode, 2, VESO_APP_SUBPROTOCOL_DATA, VESO_APP_CMD_REWIND_PATIENT, buffer, size,
                      {arg->patientId, arg->bookmark->bookmarkId});
}

int m_g_bookmarklist_patient(veso_protocol_agent* agent, int* mode, const app_proto_cmd_arg* arg, char* buffer,
                             int* size)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr);
    return buildAppWordsMessage(agent, mode, 2, VESO_APP_SUBPROTOCOL_DATA, VESO_APP_CMD_BOOKMARKLIST_PATIENT, buffer,
                                size, {arg->patientId});
}

// Sends the word named second after the patient id as it stands, with no check on its range;
// m_r_reset_patient expects both words.
int m_g_reset_patient(veso_protocol_agent* agent, int* mode, const app_rst_pat_arg* arg, char* buffer, int* size)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr);
    return buildAppWordsMessage(agent, mode, 2, VESO_APP_SUBPROTOCOL_DATA, VESO_APP_CMD_RESET_PATIENT, buffer, size,
                                {arg->patientId, arg->second});
}

// {patient id, kind, administration, amount} and then the drug id (20
// bytes, default mode 2) or the name with its NUL (17 + n bytes, default
// mode 0). The mode used is written back only when the message is built.
int m_g_drug_patient(veso_protocol_agent* agent, int* mode, const app_drug_pat_arg* arg, char* buffer, int* size)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr && arg->para != nullptr);
    const app_drug_admin_para* para = arg->para;
    const int fixed = 4 * kWord;
    int payload;
    int defaultMode;
    size_t nameLength = 0;
    if (para->kind == VESO_APP_DRUG_BY_NAME) {
        VESO_REQUIRE(para->drugName != nullptr);
        nameLength = strlen(para->drugName);
        // The first test keeps the subtraction from going negative, which the cast to size_t would
        // turn into a huge room. A 30-byte buffer leaves 30 - 16 - 1 = 13 bytes for the name, and
        // with its NUL such a name fills the buffer exactly.
        if (*size < fixed + 1 || nameLength > (size_t)(*size - fixed - 1))
            return -1;
        // The NUL is counted because this message has no length word. A three-letter name gives 20
        // bytes, the same as the id form, so a receiver has to go by the kind and not by the
        // length.
        payload = fixed + (int)nameLength + 1;
        defaultMode = 0;
    } else if (para->kind == VESO_APP_DRUG_BY_ID) {
        payload = fixed + kWord;
        if (*size < payload)
            return -1;
        defaultMode = 2;
    } else {
        // An unknown kind is refused before anything is written, so buffer, size and mode keep
        // their values.
        return -1;
    }
    // Worked out locally and not through resolveAppBuilderMode, which may store the default at
    // once. If building fails later, the caller's -1 survives and a second attempt picks the
    // default afresh, perhaps for the other kind.
    const int used = *mode == -1 ? defaultMode : *mode;
    char* p = appPutWords(buffer, {arg->patientId, para->kind, para->administration, appFloatBits(para->amount)});
    // Counts the leading bytes that are words and may be turned: 16 for a named drug, whose name
    // must stay as it is, and 20 when the drug id follows as a fifth word.
    int wordBytes = fixed;
    if (para->kind == VESO_APP_DRUG_BY_ID) {
        // The cast keeps the 32 bits of the id, so ids above 0x7FFFFFFF travel unchanged and are
        // read back whole as unsigned.
        appPutInt32(p, (int32_t)para->drugId);
        wordBytes += kWord;
    } else {
        std::memmove(p, para->drugName, nameLength + 1);
    }
    if (finishAppMessage(agent, VESO_APP_SUBPROTOCOL_DATA, VESO_APP_CMD_DRUG_PATIENT, buffer, payload, wordBytes, size,
                         used) < 0)
        return -1;
    *mode = used;
    // Reads size after finishAppMessage has updated it, so the result is the finished message's
    // size and not the capacity the caller passed in.
    return *size;
}

// This and the next two differ in the administration word alone. They name the drug by id, so the
// message has a fixed size and falls back to mode 2.
int m_g_drugbolus_patient(veso_protocol_agent* agent, int* mode, int32_t patientId, uint32_t drugId, float amount,
                          char* buffer, int* size)
{
    return drugByKind(agent, mode, patientId, VESO_APP_DRUG_BY_ID, VESO_APP_DRUG_BOLUS, drugId, nullptr, amount,
                      buffer, size);
}

int m_g_drugrate_patient(veso_protocol_agent* agent, int* mode, int32_t patientId, uint32_t drugId, float amount,
                         char* buffer, int* size)
{
    return drugByKind(agent, mode, patientId, VESO_APP_DRUG_BY_ID, VESO_APP_DRUG_RATE, drugId, nullptr, amount, buffer,
                      size);
}

int m_g_drugnormrate_patient(veso_protocol_agent* agent, int* mode, int32_t patientId, uint32_t drugId, float amount,
                             char* buffer, int* size)
{
    return drugByKind(agent, mode, patientId, VESO_APP_DRUG_BY_ID, VESO_APP_DRUG_NORMAL_RATE, drugId, nullptr, amount,
                      buffer, size);
}

// The named forms pass an id of 0, which is not sent. They fall back to mode 0, not 2, and
// drugName must not be null.
int m_g_drugbolus_patient_name(veso_protocol_agent* agent, int* mode, int32_t patientId, const char* drugName,
                               float amount, char* buffer, int* size)
{
    return drugByKind(agent, mode, patientId, VESO_APP_DRUG_BY_NAME, VESO_APP_DRUG_BOLUS, 0, drugName, amount, buffer,
                      size);
}

int m_g_drugrate_patient_name(veso_protocol_agent* agent, int* mode, int32_t patientId, const char* drugName,
                              float amount, char* buffer, int* size)
{
    return drugByKind(agent, mode, patientId, VESO_APP_DRUG_BY_NAME, VESO_APP_DRUG_RATE, 0, drugName, amount, buffer,
                      size);
}

int m_g_drugnormrate_patient_name(veso_protocol_agent* agent, int* mode, int32_t patientId, const char* drugName,
                                  float amount, char* buffer, int* size)
{
    return drugByKind(agent, mode, patientId, VESO_APP_DRUG_BY_NAME, VESO_APP_DRUG_NORMAL_RATE, 0, drugName, amount,
                      buffer, size);
}

// {first, kind, third} and, for kind 1, the wrapped message as it is.
int m_g_applycond_patient(veso_protocol_agent* agent, int* mode, const msg_applycond_pat_arg* arg, char* buffer,
                          int* size)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr);
    const int fixed = 3 * kWord;
    if (*size < fixed)
        return -1;
    // Measures the wrapped message against the room left behind the 12 fixed bytes, before
    // anything is written, so a refusal leaves buffer and mode untouched. A result of 0 stands for
    // the form without a wrapped message.
    const int wrapped = appNestedBlockLength(arg->kind, arg->block, *size - fixed);
    if (wrapped < 0)
        return -1;
    // The default matches m_r_applycond_patient, which accepts nothing but mode 0. A caller that
    // asks for another mode gets a message which that decoder refuses.
    const int used = resolveAppBuilderMode(mode, 0);
    char* p = appPutWords(buffer, {arg->first, arg->kind, arg->third});
    if (wrapped > 0)
        std::memmove(p, arg->block->data, (size_t)wrapped);
    // Just the 12 fixed bytes are given as words. The wrapped message already has its own byte
    // order, and turning it again would spoil it.
    return finishAppMessage(agent, VESO_APP_SUBPROTOCOL_DATA, VESO_APP_CMD_APPLYCOND_PATIENT, buffer, fixed + wrapped,
                            fixed, size, used);
}

// ---- replies ----

int m_g_load_patient_reply(veso_protocol_agent* agent, int* mode, const app_proto_cmd_arg* arg, char* buffer,
                           int* size)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr);
    const auto* detail = (const app_load_pat_detail*)arg->detail;
    // The reply needs the detail for its request tag alone, so the entries may be null here,
    // unlike in the request. The tag comes back first to let the requester match the new patient
    // id to its request.
    VESO_REQUIRE(detail != nullptr);
    return buildAppWordsMessage(agent, mode, 2, VESO_APP_SUBPROTOCOL_DATA,
                                VESO_APP_CMD_LOAD_PATIENT + VESO_APP_CMD_REPLY, buffer, size,
                                {detail->requestTag, arg->patientId});
}

// The status is a parameter of its own because the general argument record is filled with the ids.
// It goes last, so the payload is 16 bytes: tag, scenario id, patient id, status.
int m_g_open_patient_reply(veso_protocol_agent* agent, int* mode, const app_proto_cmd_arg* arg, char* buffer,
                           int* size, int32_t status)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr);
    const auto* detail = (const app_open_rpy_detail*)arg->detail;
    VESO_REQUIRE(detail != nullptr);
    return buildAppWordsMessage(agent, mode, 2, VESO_APP_SUBPROTOCOL_DATA,
                                VESO_APP_CMD_OPEN_PATIENT + VESO_APP_CMD_REPLY, buffer, size,
                                {detail->requestTag, detail->scenarioId, arg->patientId, status});
}

// The reply number is the request's number plus VESO_APP_CMD_REPLY, as in the other replies here,
// so changing a request's number moves its reply too.
int m_g_start_patient_reply(veso_protocol_agent* agent, int* mode, const app_start_pat_rpy_arg* arg, char* buffer,
                            int* size)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr);
    return buildAppWordsMessage(agent, mode, 2, VESO_APP_SUBPROTOCOL_DATA,
                                VESO_APP_CMD_START_PATIENT + VESO_APP_CMD_REPLY, buffer, size,
                                {arg->patientId, arg->status});
}

int m_g_save_patient_reply(veso_protocol_agent* agent, int* mode, const app_save_pat_rpy_arg* arg, char* buffer,
                           int* size)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr);
    return buildAppWordsMessage(agent, mode, 2, VESO_APP_SUBPROTOCOL_DATA,
                                VESO_APP_CMD_SAVE_PATIENT + VESO_APP_CMD_REPLY, buffer, size,
                                {arg->patientId, arg->status});
}

int m_g_saveas_patient_reply(veso_protocol_agent* agent, int* mode, const app_proto_cmd_arg* arg, char* buffer,
                             int* size)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr);
    const auto* detail = (const app_name_pat_detail*)arg->detail;
    VESO_REQUIRE(detail != nullptr && detail->name != nullptr);
    // Has the layout of the save-as request, with the result id where the request sends 0. The
    // name is measured with strlen and not held to 127 bytes here.
    return buildAppWordsAndTextMessage(agent, mode, 0, VESO_APP_SUBPROTOCOL_DATA,
                                       VESO_APP_CMD_SAVEAS_PATIENT + VESO_APP_CMD_REPLY, buffer, size,
                                       {arg->patientId, detail->resultId}, detail->name, strlen(detail->name));
}

// {request tag, patient id} left in host order and sent in mode 2.
int m_g_import_patient_reply(veso_protocol_agent* agent, int* mode, const app_proto_cmd_arg* arg, char* buffer,
                             int* size)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr);
    const auto* detail = (const app_import_pat_detail*)arg->detail;
    VESO_REQUIRE(detail != nullptr);
    const int payload = 2 * kWord;
    if (*size < payload)
        return -1;
    appPutWords(buffer, {detail->requestTag, arg->patientId});
    // With 0 word bytes nothing is converted, and the mode is the constant 2. The caller's mode is
    // therefore neither read nor written, although the pointer must not be null.
    return finishAppMessage(agent, VESO_APP_SUBPROTOCOL_DATA, VESO_APP_CMD_IMPORT_PATIENT + VESO_APP_CMD_REPLY, buffer,
                            payload, 0, size, 2);
}

int m_g_bookmark_patient_reply(veso_protocol_agent* agent, int* mode, const app_bookmark_pat_arg* arg,
                               char* buffer, int* size)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr &&
                     arg->bookmark != nullptr);
    const app_bookmark_record* b = arg->bookmark;
    const int n = fieldNameLength(b->name, sizeof(b->name));
    if (n < 0)
        return -1;
    // Four words and the added length word put the name at payload offset 20. The two words
    // between id and name are passed on as the record holds them.
    return buildAppWordsAndTextMessage(agent, mode, 0, VESO_APP_SUBPROTOCOL_DATA,
                                       VESO_APP_CMD_BOOKMARK_PATIENT + VESO_APP_CMD_REPLY, buffer, size,
                                       {arg->patientId, b->bookmarkId, b->word1, b->word2}, b->name, (size_t)n);
}

int m_g_run_trainingcase_reply(veso_protocol_agent* agent, int* mode, const msg_run_training_case_reply* arg,
                               char* buffer, int* size)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr);
    // The default is written back before the size is checked.
    resolveAppBuilderMode(mode, 0);
    // The mode has been settled by the call above, so the default given here must stay the same 0.
    // The other replies made of words alone default to 2.
    return buildAppWordsMessage(agent, mode, 0, VESO_APP_SUBPROTOCOL_DATA,
                                VESO_APP_CMD_RUN_TRAINING_CASE + VESO_APP_CMD_REPLY, buffer, size,
                                {arg->trainingCaseId, arg->requestTag, arg->patientId, arg->result});
}

// {version text, 128 bytes; word; status}: 136 bytes, the two words converted.
int m_g_simulator_version_reply(veso_protocol_agent* agent, int* mode, const app_mg_simulator_version_reply* arg,
                                char* buffer, int* size)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr);
    if (*size < VESO_APP_VERSION_REPLY_SIZE)
        return -1;
    const int used = resolveAppBuilderMode(mode, 0);
    // Copies all 128 bytes whatever the text's length, so what follows the terminator in the
    // version field is sent as well.
    std::memmove(buffer, arg->version, VESO_APP_VERSION_TEXT_SIZE);
    // appPutWords returns the position behind the last word written, so stepping back 8 bytes
    // leads to the first of the two, at offset 128.
    char* words = appPutWords(buffer + VESO_APP_VERSION_TEXT_SIZE, {arg->word, arg->status}) - 2 * kWord;
    // Converted by hand because finishAppMessage turns words from the start of the payload, where
    // the text stands. It is therefore given 0 word bytes below, which also keeps these two from
    // being turned twice.
    protoMsgFourBytesHostToNetwork(words, 2 * kWord, used);
    return finishAppMessage(agent, VESO_APP_SUBPROTOCOL_DATA, VESO_APP_CMD_SIMULATOR_VERSION + VESO_APP_CMD_REPLY,
                            buffer, VESO_APP_VERSION_REPLY_SIZE, 0, size, used);
}

// ---- decoders of the requests ----

// {request tag, count n, n entries of {f32 value, char name[32]}}.
int m_r_load_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    // The head has to be decoded first, since the count that the row step relies on is readable
    // only after its conversion. The shape record ties both steps to the layout that
    // m_g_load_patient writes.
    const int length = decodeAppListHead(row, message, mode, kLoad.headWords);
    return length < 0 ? -1 : decodeAppListRows(message, mode, length, kLoad);
}

int m_r_open_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeAppWordsMessage(row, message, mode, 2 * kWord);
}

int m_r_start_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeAppWordsMessage(row, message, mode, kWord);
}

// The second word is turned as raw bits; whoever uses it has to read it as a float.
int m_r_speed_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeAppWordsMessage(row, message, mode, 2 * kWord);
}

int m_r_pause_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeAppWordsMessage(row, message, mode, 2 * kWord);
}

int m_r_stop_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeAppWordsMessage(row, message, mode, kWord);
}

int m_r_save_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeAppWordsMessage(row, message, mode, 2 * kWord);
}

// {patient id, second word, n, n name bytes} with a name of 1 to 127 bytes.
int m_r_saveas_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    // The last argument demands a name: a payload of exactly 12 bytes, meaning a length word of 0,
    // is refused.
    return decodeNamed(row, message, mode, 3 * kWord, true);
}

// {patient id, n, n name bytes} with a name of at most 127 bytes.
int m_r_bookmark_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    // An empty name is accepted here, so a payload of just 8 bytes is valid and the action must
    // cope with a bookmark that has no name.
    return decodeNamed(row, message, mode, 2 * kWord, false);
}

int m_r_rewind_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeAppWordsMessage(row, message, mode, 2 * kWord);
}

int m_r_bookmarklist_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeAppWordsMessage(row, message, mode, kWord);
}

int m_r_reset_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeAppWordsMessage(row, message, mode, 2 * kWord);
}

// {patient id, kind, administration, amount} then the drug id (20 bytes in
// all) or the name, whose one NUL is the payload's last byte.
int m_r_drug_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    const int fixed = 4 * kWord;
    const int length = stripAppMessageHeader(row, message);
    if (length < fixed)
        return -1;
    // The kind has to be in host order before it is compared. On a little-endian machine an
    // unturned big-endian 1 would read as 16777216 and match neither form.
    convertAppPayloadWords(message, 0, fixed, mode);
    const int32_t kind = appGetInt32(message->buffer + kWord);
    if (kind == VESO_APP_DRUG_BY_NAME) {
        const char* name = message->buffer + fixed;
        const int room = length - fixed;
        // The first NUL is the last byte.
        if (room < 1 || (int)strnlen(name, (size_t)room) != room - 1)
            return -1;
    } else if (kind == VESO_APP_DRUG_BY_ID) {
        if (length != fixed + kWord)
            return -1;
        // The fifth word is turned only now that the kind is known, because in the other form
        // these bytes belong to the name.
        convertAppPayloadWords(message, fixed, kWord, mode);
    } else {
        return -1;
    }
    return length;
}

// {patient id, kind} and, for kind 0, the drug name, which must end inside
// the payload.
int m_r_resetdrug_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    const int fixed = 2 * kWord;
    const int length = stripAppMessageHeader(row, message);
    if (length < fixed)
        return -1;
    convertAppPayloadWords(message, 0, fixed, mode);
    const int32_t kind = appGetInt32(message->buffer + kWord);
    // Looser than the drug decoder: the NUL may stand anywhere behind the 8 fixed bytes, and bytes
    // after it are let through. With nothing behind them the search covers 0 bytes, finds nothing,
    // and the message is refused. For other kinds the rest is not examined.
    if (kind == VESO_APP_RESETDRUG_NAMED &&
        std::memchr(message->buffer + fixed, '\0', (size_t)(length - fixed)) == nullptr)
        return -1;
    return length;
}

// {first, kind, third, wrapped message}: only kind 1 with a wrapped message,
// and only in mode 0, in which the wrapped message was built.
int m_r_applycond_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    const int fixed = 3 * kWord;
    const int length = stripAppMessageHeader(row, message);
    // A payload of exactly 12 bytes is refused too, as it has no room for a wrapped message; 13
    // bytes is the least that passes this test.
    if (length < 0 || mode != 0 || length <= fixed)
        return -1;
    convertAppPayloadWords(message, 0, fixed, mode);
    // Read after the conversion above, as the kind is one of the three words just turned. The
    // wrapped bytes behind them are left for whoever unpacks them.
    if (appGetInt32(message->buffer + kWord) == VESO_APP_APPLYCOND_PLAIN)
        return -1;
    return length;
}

// Three words, 12 bytes. This decoder checks the form and leaves the meaning and range of the
// words to the action that reads them.
int m_r_control_labor(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeAppWordsMessage(row, message, mode, 3 * kWord);
}

// The request has two words and its reply four, so the two decoders are not interchangeable.
int m_r_run_training_case(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeAppWordsMessage(row, message, mode, 2 * kWord);
}

int m_r_simulator_version(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeAppWordsMessage(row, message, mode, kWord);
}

// ---- decoders of the replies ----

int m_r_load_patient_reply(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    // The builder sends 8 bytes here, the request tag and the patient id, but a shorter payload is
    // not refused.
    return decodeAllWords(row, message, mode);
}

int m_r_open_patient_reply(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeAllWords(row, message, mode);
}

int m_r_start_patient_reply(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeAllWords(row, message, mode);
}

int m_r_run_training_case_reply(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    // The four words follow m_g_run_trainingcase_reply: training case id, request tag, patient id,
    // result. Unlike the three replies above, this one is decoded against a set size.
    return decodeAppWordsMessage(row, message, mode, 4 * kWord);
}

int m_r_simulator_version_reply(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    const int length = stripAppMessageHeader(row, message);
    // The length must match exactly, so the words are known to lie at offsets 128 to 135 and the
    // conversion stays inside the payload.
    if (length != VESO_APP_VERSION_REPLY_SIZE)
        return -1;
    // Starts behind the text, which is a byte string and must not be turned; this mirrors the
    // builder, which converts the same 8 bytes.
    convertAppPayloadWords(message, VESO_APP_VERSION_TEXT_SIZE, 2 * kWord, mode);
    return length;
}
