// Builders and decoders of the patient events. Most events are a few
// 32-bit words, all converted; the named events add a counted name, the
// drug events a NUL-terminated one, the attach event a 128-byte simulator
// name; the value, onset and buffered-series events are the lists and
// series of the data messages with a name in every entry.
//
// What arrives is measured as in the other codecs: counts and lengths
// against the payload before they are used, fixed names must end inside
// their field, and a drug name inside the payload, so that a receiver that
// copies it never reads past the message.
#include "VESOAppEventMessages.h"

#include "CSLog.h"

#include <climits>
#include <cstring>

namespace {

// Offsets and lengths below are counted in this unit of 4 bytes, so payload word k starts at k *
// kWord. The fourth word of a message, for example, starts at byte 12.
constexpr int kWord = VESO_APP_WORD_SIZE;
constexpr uint8_t kEvent = VESO_APP_SUBPROTOCOL_EVENT;

// The initialisers go by position: 36-byte rows, at least one row, default mode 0, a three-word
// head, then 4 converted bytes per row and the name at offset 4. With two entries the payload is
// 12 + 2 * 36 = 84 bytes.
constexpr app_list_shape kSet = {kEvent, VESO_APP_EVT_SET_PATIENT, 36, 1, 0, 3, 4, 4};
// An onset row has two words in front of its name, so 8 bytes are converted and the 32 name bytes
// follow, 40 in all. Widening the converted part would reorder characters of the name.
constexpr app_list_shape kOnset = {kEvent, VESO_APP_EVT_ONSET_PATIENT, 40, 1, 0, 3, 8, 8};
// The sizes and offsets above are bare numbers, while the rows are copied straight from the entry
// structs. These checks stop the build when a struct changes and its shape does not.
static_assert(kSet.rowSize == sizeof(app_evt_set_entry) && kSet.nameOffset == offsetof(app_evt_set_entry, name));
static_assert(kOnset.rowSize == sizeof(app_evt_onset_entry) &&
              kOnset.nameOffset == offsetof(app_evt_onset_entry, name));

// Each item begins with its variable name, which is never converted. The fixed size therefore
// counts the name as well as the words in front of the samples.
constexpr app_series_shape kSeries = {kEvent, VESO_APP_EVT_BUFVARS_PATIENT, 0, VESO_APP_VARIABLE_NAME_SIZE,
                                      VESO_APP_EVT_SERIES_FIXED_SIZE};

int buildWords(veso_protocol_agent* agent, int* mode, int16_t code, char* buffer, int* size,
               std::initializer_list<int32_t> words)
{
    // The 0 is the default mode, the same one that the shapes above and the builders with names
    // use.
    return buildAppWordsMessage(agent, mode, 0, kEvent, code, buffer, size, words);
}

// Opened and saved as: {patient id, scenario id, result}.
int buildScenarioEvent(veso_protocol_agent* agent, int* mode, const app_evt_op_pat_arg* arg, char* buffer, int* size,
                       int16_t code)
{
    // These checks must stay ahead of the word list below, which reads through both arg and
    // arg->scenario while it is being formed.
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr);
    VESO_REQUIRE(arg->scenario != nullptr);
    // The scenario id is read from the first four bytes of whatever arg->scenario points to, so
    // that object has to keep its id at the very start.
    return buildWords(agent, mode, code, buffer, size,
                      {arg->patientId, appGetInt32((const char*)arg->scenario), arg->result});
}

// Started, stopped, reset, closed, saved: {patient id, result}.
int buildResultEvent(veso_protocol_agent* agent, int* mode, const app_evt_op_pat_arg* arg, char* buffer, int* size,
                     int16_t code)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr);
    return buildWords(agent, mode, code, buffer, size, {arg->patientId, arg->result});
}

// {patient id, result, L, L name bytes}; bookmark and rewind names are at
// most 127 bytes.
int buildNamedEvent(veso_protocol_agent* agent, int* mode, const app_evt_bookmark_pat_arg* arg, char* buffer,
                    int* size, int16_t code, bool limited)
{
    // arg comes first because the next check already reads its nameLength.
    VESO_REQUIRE(arg != nullptr);
    VESO_REQUIRE(!limited || arg->nameLength <= VESO_APP_EVT_MAX_BOOKMARK_NAME);
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr);
    // The length must be positive before it is cast to size_t below, where a negative value would
    // turn into a huge one.
    VESO_REQUIRE(arg->name != nullptr && arg->nameLength > 0);
    // The length word L is not in the list given here; it comes from the text argument. A
    // five-byte name gives three words and five bytes, a payload of 17.
    return buildAppWordsAndTextMessage(agent, mode, 0, kEvent, code, buffer, size, {arg->patientId, arg->result},
                                       arg->name, (size_t)arg->nameLength);
}

// {words..., name with its NUL}: the words converted.
int buildDrugEvent(veso_protocol_agent* agent, int* mode, const msg_evt_drugpat_arg* arg, char* buffer, int* size,
                   int16_t code, std::initializer_list<int32_t> words)
{
    const int fixed = (int)words.size() * kWord;
    const size_t n = strlen(arg->drugName);
    // On entry *size is the room in the buffer. The first test keeps the subtraction in the second
    // from going negative and wrapping in the cast. With one word and 10 bytes of room, 10 - 4 - 1
    // leaves 5 characters plus the NUL. A refusal returns before mode or buffer is touched.
    if (*size <= fixed || n > (size_t)(*size - fixed - 1))
        return -1;
    const int used = resolveAppBuilderMode(mode, 0);
    // appPutWords returns the position just behind the words, which is where the name has to
    // start.
    char* p = appPutWords(buffer, words);
    // The extra byte is the NUL. No length is sent with a drug name, so the NUL is the only mark
    // of its end, and decodeDrugEvent refuses a payload without one.
    std::memcpy(p, arg->drugName, n + 1);
    // Two lengths are passed: the whole payload, and the leading part that consists of words. Only
    // the latter may be converted, since the name is plain bytes.
    return finishAppMessage(agent, kEvent, code, buffer, fixed + (int)n + 1, fixed, size, used);
}

// A payload of at least `bytes` bytes of words, converted; the rest is
// left as it came.
int decodeAtLeast(veso_protocol_command* row, proto_msg_txrxarg* message, int mode, int bytes)
{
    const int length = stripAppMessageHeader(row, message);
    // The length is tested before the conversion, which would otherwise run past a short payload.
    // A longer payload is accepted and its full length returned.
    if (length < bytes)
        return -1;
    convertAppPayloadWords(message, 0, bytes, mode);
    return length;
}

// Started, stopped, reset, closed and saved share one body.
int decodeResultEvent(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeAppWordsMessage(row, message, mode, 2 * kWord);
}

// Bookmark set, rewound, imported and exported share one body.
int decodeNamedEvent(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    // The three words are patient id, result and L. INT_MAX suits the import and export names,
    // which are built without the 127-byte limit.
    return decodeAppWordsAndText(row, message, mode, 3 * kWord, INT_MAX);
}

// {patient id, kind, n} and n entries; a kind above 0x10000 is refused.
int decodeValueEvent(veso_protocol_command* row, proto_msg_txrxarg* message, int mode, const app_list_shape& shape)
{
    // The head has to be decoded first: it strips the header and converts the words, and only then
    // can kind be read at offset 4.
    const int length = decodeAppListHead(row, message, mode, shape.headWords);
    // A negative length must end the test before kind is read. The unsigned cast makes a negative
    // kind large, so -1 becomes 0xFFFFFFFF and is refused. This is a range check and not a list of
    // known kinds: 4 passes, and so does 0x10000 itself.
    if (length < 0 || (uint32_t)appGetInt32(message->buffer + kWord) > VESO_APP_UPDATE_DELTA)
        return -1;
    return decodeAppListRows(message, mode, length, shape);
}

// {words, drug name}: more than the words, and the name ends inside the
// payload.
int decodeDrugEvent(veso_protocol_command* row, proto_msg_txrxarg* message, int mode, int words)
{
    const int fixed = words * kWord;
    const int length = stripAppMessageHeader(row, message);
    // The length test comes first so that the search gets a positive count. For the four-word
    // event the shortest accepted payload is 17 bytes, an empty name being just its NUL. Bytes
    // behind the NUL are not refused.
    if (length <= fixed || std::memchr(message->buffer + fixed, '\0', (size_t)(length - fixed)) == nullptr)
        return -1;
    // The conversion waits until both checks have passed, so a refused message keeps its words as
    // they arrived.
    convertAppPayloadWords(message, 0, fixed, mode);
    return length;
}

} // namespace

// ---- builders ----

int m_g_evt_load_patient(veso_protocol_agent*, int*, const app_evt_op_pat_arg*, char*, int*)
{
    // Nothing is built for this event: no argument is read, buffer and size stay as they were, and
    // the result is 0, not the -1 of a refused build.
    return 0;
}

int m_g_evt_open_patient(veso_protocol_agent* agent, int* mode, const app_evt_op_pat_arg* arg, char* buffer,
                         int* size)
{
    return buildScenarioEvent(agent, mode, arg, buffer, size, VESO_APP_EVT_OPEN_PATIENT);
}

int m_g_evt_saveas_patient(veso_protocol_agent* agent, int* mode, const app_evt_op_pat_arg* arg, char* buffer,
                           int* size)
{
    return buildScenarioEvent(agent, mode, arg, buffer, size, VESO_APP_EVT_SAVEAS_PATIENT);
}

int m_g_evt_start_patient(veso_protocol_agent* agent, int* mode, const app_evt_op_pat_arg* arg, char* buffer,
                          int* size)
{
    return buildResultEvent(agent, mode, arg, buffer, size, VESO_APP_EVT_START_PATIENT);
}

int m_g_evt_stop_patient(veso_protocol_agent* agent, int* mode, const app_evt_op_pat_arg* arg, char* buffer,
                         int* size)
{
    return buildResultEvent(agent, mode, arg, buffer, size, VESO_APP_EVT_STOP_PATIENT);
}

int m_g_evt_reset_patient(veso_protocol_agent* agent, int* mode, const app_evt_op_pat_arg* arg, char* buffer,
                          int* size)
{
    return buildResultEvent(agent, mode, arg, buffer, size, VESO_APP_EVT_RESET_PATIENT);
}

int m_g_evt_close_patient(veso_protocol_agent* agent, int* mode, const app_evt_op_pat_arg* arg, char* buffer,
                          int* size)
{
    return buildResultEvent(agent, mode, arg, buffer, size, VESO_APP_EVT_CLOSE_PATIENT);
}

int m_g_evt_save_patient(veso_protocol_agent* agent, int* mode, const app_evt_op_pat_arg* arg, char* buffer,
                         int* size)
{
    return buildResultEvent(agent, mode, arg, buffer, size, VESO_APP_EVT_SAVE_PATIENT);
}

int m_g_evt_pause_patient(veso_protocol_agent* agent, int* mode, const app_evt_pause_pat_arg* arg, char* buffer,
                          int* size)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr);
    return buildWords(agent, mode, VESO_APP_EVT_PAUSE_PATIENT, buffer, size,
                      {arg->patientId, arg->pauseState, arg->result});
}

int m_g_evt_speed_patient(veso_protocol_agent* agent, int* mode, const app_evt_speed_pat_arg* arg, char* buffer,
                          int* size)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr);
    // The speed travels as the bit pattern of the float, so it can be converted like any other
    // word: 1.0 is sent as 0x3F800000. A plain cast to int would lose the fraction and turn 0.5
    // into 0.
    return buildWords(agent, mode, VESO_APP_EVT_SPEED_PATIENT, buffer, size,
                      {arg->patientId, appFloatBits(arg->speed), arg->result});
}

int m_g_evt_bookmark_patient(veso_protocol_agent* agent, int* mode, const app_evt_bookmark_pat_arg* arg, char* buffer,
                             int* size)
{
    // The last argument turns on the 127-byte limit for the name.
    return buildNamedEvent(agent, mode, arg, buffer, size, VESO_APP_EVT_BOOKMARK_PATIENT, true);
}

int m_g_evt_rewind_patient(veso_protocol_agent* agent, int* mode, const app_evt_bookmark_pat_arg* arg, char* buffer,
                           int* size)
{
    return buildNamedEvent(agent, mode, arg, buffer, size, VESO_APP_EVT_REWIND_PATIENT, true);
}

int m_g_evt_import_patient(veso_protocol_agent* agent, int* mode, const app_evt_bookmark_pat_arg* arg, char* buffer,
                           int* size)
{
    // No upper limit is asked for here; the name only has to be present and not empty.
    return buildNamedEvent(agent, mode, arg, buffer, size, VESO_APP_EVT_IMPORT_PATIENT, false);
}

int m_g_evt_export_patient(veso_protocol_agent* agent, int* mode, const app_evt_bookmark_pat_arg* arg, char* buffer,
                           int* size)
{
    return buildNamedEvent(agent, mode, arg, buffer, size, VESO_APP_EVT_EXPORT_PATIENT, false);
}

// {simulator id, patient id, attach flag, result, name[128]}: the four
// words converted.
int m_g_evt_attachdetach_simulator(veso_protocol_agent* agent, int* mode, const app_evt_attach_sim_arg* arg,
                                   char* buffer, int* size)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr);
    // The field is copied whole, so its NUL must already lie within the 128 bytes. The decoder
    // makes the same test and would refuse the message otherwise.
    VESO_REQUIRE(appFieldTerminated(arg->simulatorName, VESO_APP_EVT_SIMULATOR_NAME_SIZE));
    // The payload has one fixed size, 16 bytes of words and 128 of name, so the room can be
    // checked before anything is written.
    if (*size < VESO_APP_EVT_ATTACH_PAYLOAD_SIZE)
        return -1;
    const int used = resolveAppBuilderMode(mode, 0);
    char* name = appPutWords(buffer, {arg->simulatorId, arg->patientId, arg->attachFlag, arg->result});
    // The full field is sent whatever the name's length, because the decoder accepts only this
    // exact payload size.
    std::memcpy(name, arg->simulatorName, VESO_APP_EVT_SIMULATOR_NAME_SIZE);
    return finishAppMessage(agent, kEvent, VESO_APP_EVT_ATTACHDETACH_SIMULATOR, buffer,
                            VESO_APP_EVT_ATTACH_PAYLOAD_SIZE, 4 * kWord, size, used);
}

int m_g_evt_set_patient(veso_protocol_agent* agent, int* mode, const app_upt_pat_arg* arg, char* buffer, int* size)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr);
    // arg->entries must hold app_evt_set_entry elements. A varray of the data messages' 8-byte
    // app_update_entry does not match the row size of 36 and is refused.
    return buildAppListMessage(agent, mode, kSet, arg->patientId, arg->kind, arg->entries, buffer, size);
}

int m_g_evt_onset_patient(veso_protocol_agent* agent, int* mode, const app_upt_pat_arg* arg, char* buffer, int* size)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr);
    // The elements must be app_evt_onset_entry, which carry a name, and not the 12-byte
    // app_onset_entry of the data message.
    return buildAppListMessage(agent, mode, kOnset, arg->patientId, arg->kind, arg->entries, buffer, size);
}

int m_g_evt_bufvars_patient(veso_protocol_agent* agent, int* mode, const app_bufvar_pat_arg* arg, char* buffer,
                            int* size)
{
    // Nothing is dereferenced here, so arg goes on as it came. Its items must be laid out as
    // kSeries describes, with the name in front.
    return buildAppSeriesMessage(agent, mode, kSeries, arg, buffer, size);
}

int m_g_evt_drug_patient(veso_protocol_agent* agent, int* mode, const msg_evt_drugpat_arg* arg, char* buffer,
                         int* size)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr);
    // buildDrugEvent takes strlen of the name at once, so the pointer has to be checked before the
    // call.
    VESO_REQUIRE(arg->drugName != nullptr);
    // The number of words in this list sets where the name starts, here at offset 16. It must
    // agree with the 4 that m_r_evt_drug_patient passes.
    return buildDrugEvent(agent, mode, arg, buffer, size, VESO_APP_EVT_DRUG_PATIENT,
                          {arg->patientId, arg->kind, arg->administration, appFloatBits(arg->amount)});
}

int m_g_evt_resetdrug_patient(veso_protocol_agent* agent, int* mode, const msg_evt_drugpat_arg* arg, char* buffer,
                              int* size)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr);
    VESO_REQUIRE(arg->drugName != nullptr);
    // Of the argument record only the patient id and the name are used. The name starts at offset
    // 4, matching the single word that m_r_evt_resetdrug_patient expects.
    return buildDrugEvent(agent, mode, arg, buffer, size, VESO_APP_EVT_RESETDRUG_PATIENT, {arg->patientId});
}

int m_g_evt_applycond_patient(veso_protocol_agent* agent, int* mode, const msg_evt_applycond_pat_arg* arg,
                              char* buffer, int* size)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr);
    // Only the one-word form is built here, always 12 bytes; the decoder also takes the form that
    // carries condition data.
    return buildWords(agent, mode, VESO_APP_EVT_APPLYCOND_PATIENT, buffer, size,
                      {arg->patientId, VESO_APP_EVT_APPLYCOND_WORD, arg->condition});
}

int m_g_evt_babydelivered(veso_protocol_agent* agent, int* mode, const app_evt_babydelivered_arg* arg, char* buffer,
                          int* size)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr);
    return buildWords(agent, mode, VESO_APP_EVT_BABYDELIVERED, buffer, size,
                      {arg->patientId, arg->apgar1, arg->apgar5});
}

int m_g_evt_transferpostpartum(veso_protocol_agent* agent, int* mode, const app_evt_transferpostpartum_arg* arg,
                               char* buffer, int* size)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr);
    return buildWords(agent, mode, VESO_APP_EVT_TRANSFERPOSTPARTUM, buffer, size, {arg->patientId});
}

int m_g_evt_laborpaused(veso_protocol_agent* agent, int* mode, const app_evt_laborpaused_arg* arg, char* buffer,
                        int* size)
{
    VESO_REQUIRE(mode != nullptr && buffer != nullptr && size != nullptr && arg != nullptr);
    return buildWords(agent, mode, VESO_APP_EVT_LABORPAUSED, buffer, size, {arg->patientId, arg->pauseFlag});
}

// ---- decoders ----

int m_r_evt_open_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeAppWordsMessage(row, message, mode, 3 * kWord);
}

int m_r_evt_saveas_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    // Both events carry patient id, scenario id and result, so a change to the body of one has to
    // suit the other.
    return m_r_evt_open_patient(row, message, mode);
}

int m_r_evt_start_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeResultEvent(row, message, mode);
}

int m_r_evt_stop_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeResultEvent(row, message, mode);
}

int m_r_evt_reset_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeResultEvent(row, message, mode);
}

int m_r_evt_close_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeResultEvent(row, message, mode);
}

int m_r_evt_save_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeResultEvent(row, message, mode);
}

int m_r_evt_pause_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeAppWordsMessage(row, message, mode, 3 * kWord);
}

int m_r_evt_speed_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeAppWordsMessage(row, message, mode, 3 * kWord);
}

int m_r_evt_bookmark_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeNamedEvent(row, message, mode);
}

int m_r_evt_rewind_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeNamedEvent(row, message, mode);
}

int m_r_evt_import_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeNamedEvent(row, message, mode);
}

int m_r_evt_export_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeNamedEvent(row, message, mode);
}

int m_r_evt_attachdetach_simulator(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    const int length = stripAppMessageHeader(row, message);
    // The size must be settled before the name is examined, since the name test reads 128 bytes
    // from offset 16.
    if (length != VESO_APP_EVT_ATTACH_PAYLOAD_SIZE ||
        !appFieldTerminated(message->buffer + 4 * kWord, VESO_APP_EVT_SIMULATOR_NAME_SIZE))
        return -1;
    // Only the four words in front are converted; the name stays in the order it arrived.
    convertAppPayloadWords(message, 0, 4 * kWord, mode);
    return length;
}

int m_r_evt_set_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeValueEvent(row, message, mode, kSet);
}

int m_r_evt_onset_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeValueEvent(row, message, mode, kOnset);
}

int m_r_evt_bufvars_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeAppSeriesMessage(row, message, mode, kSeries);
}

int m_r_evt_drug_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    // Patient id, kind, administration and amount stand in front of the name. The amount is
    // converted as a word and is still a float's bit pattern afterwards.
    return decodeDrugEvent(row, message, mode, 4);
}

int m_r_evt_resetdrug_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeDrugEvent(row, message, mode, 1);
}

// {patient id, form, ...}: form 0 one condition word, exactly 12 bytes;
// form 1 a length L and L bytes of condition data, exactly 12 + L.
int m_r_evt_applycond_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    const int length = stripAppMessageHeader(row, message);
    // Both forms have at least three words, so this one test covers the reads of the form and of
    // the third word below.
    if (length < 3 * kWord)
        return -1;
    // Only patient id and form are converted at this point, because the form must be readable
    // before the rest can be judged. Each branch then converts the third word once; converting it
    // here as well would swap it twice.
    convertAppPayloadWords(message, 0, 2 * kWord, mode);
    const int32_t form = appGetInt32(message->buffer + kWord);
    if (form == VESO_APP_EVT_APPLYCOND_WORD) {
        if (length != 3 * kWord)
            return -1;
        convertAppPayloadWords(message, 2 * kWord, kWord, mode);
        return length;
    }
    // An unknown form is refused, but its first two words have already been converted by then, so
    // the buffer is no longer as it arrived.
    if (form != VESO_APP_EVT_APPLYCOND_DATA)
        return -1;
    convertAppPayloadWords(message, 2 * kWord, kWord, mode);
    const int32_t n = appGetInt32(message->buffer + 2 * kWord);
    // L is compared with the bytes that remain, not added to 12, so a huge L cannot overflow. A
    // 20-byte payload needs L = 8; 7 or 9 gives -1. The condition data itself is left unconverted.
    return n >= 0 && n == length - 3 * kWord ? length : -1;
}

int m_r_evt_babydelivered(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    // Unlike the events with an exact size, this one and the two below accept a longer payload.
    // Only the words counted here are converted, and anything behind them stays as it came.
    return decodeAtLeast(row, message, mode, 3 * kWord);
}

int m_r_evt_transferpostpartum(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeAtLeast(row, message, mode, kWord);
}

int m_r_evt_laborpaused(veso_protocol_command* row, proto_msg_txrxarg* message, int mode)
{
    return decodeAtLeast(row, message, mode, 2 * kWord);
}
