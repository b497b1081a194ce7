// The command payload converters. Fixed payloads are read word by word
// after one length check; list payloads are checked whole (count, every row
// and every row's name against the bytes left, in 64 bits) before the first
// element is appended, so a refused payload leaves the list as it was.
#include "VESOCSAppProtoConverters.h"

#include "CSLog.h"

#include <cstring>

namespace {

// Payload offsets in the converters are counted in these 4-byte words, so word 3 starts at byte
// 12.
constexpr int kWord = VESO_APP_WORD_SIZE;

// The index counts words, not bytes, and nothing is checked here: the caller must have established
// with holds or a row check that the word lies in the payload.
int32_t wordAt(const char* payload, int index)
{
    return appGetInt32(payload + index * kWord);
}

float floatAt(const char* payload, int index)
{
    float value;
    // The bits are copied rather than read through a cast pointer, because the payload is a char
    // buffer with no promise of float alignment and such a cast would break the aliasing rules.
    std::memcpy(&value, payload + index * kWord, sizeof(value));
    return value;
}

// Whether the payload holds at least the given words.
bool holds(const char* payload, int length, int words)
{
    // A null payload fails before the length counts, and a negative length fails for any positive
    // number of words. Three words need 12 bytes, so 11 is refused; surplus bytes are accepted.
    return payload != nullptr && length >= words * kWord;
}

// A NUL-terminated text of at most limit - 1 bytes that starts at offset
// and ends within the payload.
bool textFits(const char* payload, int length, int offset, int limit)
{
    // This test also keeps the subtraction below positive; a negative difference turned into
    // size_t would become a huge room to search.
    if (offset >= length)
        return false;
    // The search covers the smaller of the bytes left and the limit. With length 20, offset 16 and
    // limit 32 the room is 4, so the NUL must be among the last four bytes of the payload.
    const size_t room = (size_t)(length - offset) < (size_t)limit ? (size_t)(length - offset) : (size_t)limit;
    return std::memchr(payload + offset, '\0', room) != nullptr;
}

// The shape of a list payload: head words, the count's word, the row size
// and the offset of the row's 32-byte name (-1: none).
struct list_shape {
    int headWords;
    int countWord;
    int rowSize;
    // Counted in bytes from the start of the row. A negative value switches off the name check in
    // checkedRows, which is how rows without a name are described.
    int nameOffset;
};

// Two head words, with the count in the second, put the first row at byte 8. A row of 36 bytes is
// a 4-byte value followed by the 32-byte name, so row 1 starts at byte 44.
constexpr list_shape kLoadShape = {2, 1, 36, 4};
constexpr list_shape kSubscribeShape = {2, 1, 40, 8};
constexpr list_shape kPublishShape = {2, 1, 36, 4};
// The name follows 16 bytes of other data, and 16 + 32 gives the row size of 48. In each shape
// with a name the name ends exactly at the end of its row.
constexpr list_shape kSubscribeReplyShape = {2, 1, 48, 16};
constexpr list_shape kPublishReplyShape = {2, 1, 44, 12};
constexpr list_shape kUnsubscribeShape = {2, 1, 4, -1};
// Update and onset have a kind word between the patient and the count, so the count is word 2 and
// the rows start at byte 12.
constexpr list_shape kUpdateShape = {3, 2, 8, -1};
constexpr list_shape kOnsetShape = {3, 2, 12, -1};

// The number of rows (0 for a count <= 0), or -1 when they do not lie
// within the payload or a name lacks its NUL.
int checkedRows(const char* payload, int length, const list_shape& shape)
{
    if (!holds(payload, length, shape.headWords))
        return -1;
    // A zero or negative count is an empty list rather than an error, which also keeps negative
    // numbers out of the size calculation below.
    const int32_t count = wordAt(payload, shape.countWord);
    if (count <= 0)
        return 0;
    const int64_t head = (int64_t)shape.headWords * kWord;
    // The product must be formed in 64 bits. A count of 119304648 with rows of 36 bytes is
    // 4294967328, which in 32 bits would wrap to 32 and pass as a short payload. Bytes left over
    // after the last row are allowed.
    if (head + (int64_t)count * shape.rowSize > (int64_t)length)
        return -1;
    for (int32_t i = 0; shape.nameOffset >= 0 && i < count; i++) {
        const char* name = payload + head + (int64_t)i * shape.rowSize + shape.nameOffset;
        // Each name has to end within its own 32 bytes, so later code can treat it as a string.
        // The size check above comes first because it is what guarantees that these bytes exist.
        if (std::memchr(name, '\0', CS_CONV_NAME_SIZE) == nullptr)
            return -1;
    }
    return count;
}

bool listUsable(varray* list)
{
    // A list whose add function is missing cannot take rows. Testing that before the payload's
    // rows are looked at turns it into a warning and a refusal instead of a call through null.
    if (list->add != nullptr)
        return true;
    VESO_WARN_INVALID();
    return false;
}

// Rows appended as elements of the same layout.
int appendRows(const char* payload, int length, const list_shape& shape, varray* list)
{
    // The whole payload is checked before the loop starts, so a fault in the last row cannot leave
    // earlier rows already appended.
    const int rows = checkedRows(payload, length, shape);
    if (rows < 0)
        return -1;
    const char* row = payload + shape.headWords * kWord;
    // The row's bytes are handed over as they lie in the payload, so the list must have been set
    // up with an element size equal to the shape's rowSize.
    for (int i = 0; i < rows; i++, row += shape.rowSize)
        list->add(list, -1, row);
    return 0;
}

// The patient word stored, then the rows of a list without mode.
template <typename Record>
int convertList(const char* payload, int length, Record* record, const list_shape& shape)
{
    VESO_REQUIRE(payload != nullptr && record != nullptr);
    if (!holds(payload, length, 1))
        return -1;
    // The patient is stored before the list is examined, so it may be set even when -1 is returned
    // later. Callers should not take a filled patient field as a sign of success.
    record->patientId = wordAt(payload, 0);
    // A caller that passes no list gets the patient alone, and the payload then needs no more than
    // its first word.
    if (record->list == nullptr)
        return 0;
    if (!listUsable(record->list))
        return -1;
    return appendRows(payload, length, shape, record->list);
}

// Update and onset: the patient, the mode of the kind, then the rows.
template <typename Record>
int convertModeList(const char* payload, int length, Record* record, const list_shape& shape, int (*modeOf)(int32_t))
{
    VESO_REQUIRE(payload != nullptr && record != nullptr);
    if (!holds(payload, length, 1))
        return -1;
    record->patientId = wordAt(payload, 0);
    if (record->list == nullptr)
        return 0;
    if (!listUsable(record->list) || !holds(payload, length, 2))
        return -1;
    // The kind is translated by the function passed in, which is where update and onset differ. A
    // negative answer refuses the payload before the record's mode or the list is changed.
    const int mode = modeOf(wordAt(payload, 1));
    if (mode < 0)
        return -1;
    // Stored before the rows are checked: a payload with a good kind but bad rows returns -1 with
    // the mode set and the list unchanged.
    record->mode = mode;
    return appendRows(payload, length, shape, record->list);
}

// Two words of a fixed payload into a record of two 32-bit fields.
template <typename Record>
int convertTwoWords(const char* payload, int length, Record* record)
{
    // The copy below fills the record in one go, so its two fields must stand in payload order
    // with nothing between or after them. A field added to such a record stops the build here.
    static_assert(sizeof(Record) == 2 * kWord);
    VESO_REQUIRE(payload != nullptr && record != nullptr);
    if (!holds(payload, length, 2))
        return -1;
    std::memcpy(record, payload, sizeof(Record));
    return 0;
}

int convertPatientOnly(const char* payload, int length, int32_t* patientId)
{
    VESO_REQUIRE(payload != nullptr && patientId != nullptr);
    if (!holds(payload, length, 1))
        return -1;
    *patientId = wordAt(payload, 0);
    return 0;
}

// The drug name at offset into the caller's 32-byte buffer.
int copyDrugName(const char* payload, int length, int offset, char* name)
{
    VESO_REQUIRE(name != nullptr);
    // The search is limited to 32 bytes, terminator included, so the text that strcpy copies below
    // fits the buffer. On failure the buffer keeps what it had.
    if (!textFits(payload, length, offset, CS_CONV_NAME_SIZE))
        return -1;
    // Clearing first leaves no remains of an earlier, longer name after the terminator.
    std::memset(name, 0, CS_CONV_NAME_SIZE);
    std::strcpy(name, payload + offset);
    return 0;
}

} // namespace

// Turns the kind word of a payload into the mode stored in the record. An unknown kind gives -1,
// which convertModeList takes as a refusal, so a new kind needs a case here before it is accepted.
int coreconvUpdateMode(int32_t kind)
{
    switch (kind) {
    case CS_CONV_KIND_CHANGE:
        return CS_CONV_MODE_CHANGE;
    case CS_CONV_KIND_OVERRIDE:
        return CS_CONV_MODE_OVERRIDE;
    case CS_CONV_KIND_OVERRIDE_RESET:
        return CS_CONV_MODE_OVERRIDE_RESET;
    case CS_CONV_KIND_DELTA:
        return CS_CONV_MODE_DELTA;
    default:
        return -1;
    }
}

int coreconvOnsetMode(int32_t kind)
{
    // Onset knows the same kinds as update except for the override reset, which is refused here;
    // all others go through the shared translation, so a kind added there becomes valid for onset
    // as well.
    return kind == CS_CONV_KIND_OVERRIDE_RESET ? -1 : coreconvUpdateMode(kind);
}

int coreconvOpenPatient(const char* payload, int length, cs_msgconv_openpat* record)
{
    return convertTwoWords(payload, length, record);
}

int coreconvStartPatient(const char* payload, int length, cs_msgconv_startpat* record)
{
    // A null record is passed on as a null pointer, so that the check in convertPatientOnly sees
    // it. Taking the address of a member of a null record would not be valid.
    return convertPatientOnly(payload, length, record == nullptr ? nullptr : &record->patientId);
}

int coreconvStopPatient(const char* payload, int length, cs_msgconv_startpat* record)
{
    return coreconvStartPatient(payload, length, record);
}

int coreconvResetPatient(const char* payload, int length, cs_msgconv_rstpat* record)
{
    return convertTwoWords(payload, length, record);
}

int coreconvSavePatient(const char* payload, int length, cs_msgconv_savepat* record)
{
    return convertTwoWords(payload, length, record);
}

int coreconvRewindPatient(const char* payload, int length, cs_msgconv_rwdpat* record)
{
    return convertTwoWords(payload, length, record);
}

int coreconvSpeedPatient(const char* payload, int length, cs_msgconv_speedpat* record)
{
    VESO_REQUIRE(payload != nullptr && record != nullptr);
    if (!holds(payload, length, 2))
        return -1;
    record->patientId = wordAt(payload, 0);
    // The second word holds the bits of a float, not a whole number: the word 0x40000000 is a
    // speed of 2.0. Reading it with wordAt would give 1073741824.
    record->speed = floatAt(payload, 1);
    return 0;
}

int coreconvPausePatient(const char* payload, int length, cs_msgconv_pauseresumepat* record)
{
    VESO_REQUIRE(payload != nullptr && record != nullptr);
    if (!holds(payload, length, 2))
        return -1;
    record->patientId = wordAt(payload, 0);
    const int32_t paused = wordAt(payload, 1);
    // Other values are refused here because the pause action treats anything but 1 as a resume.
    if (paused != 0 && paused != 1)
        return -1;
    record->paused = paused;
    return 0;
}

int coreconvControlLabor(const char* payload, int length, cs_msgconv_controllabor* record)
{
    VESO_REQUIRE(payload != nullptr && record != nullptr);
    if (!holds(payload, length, 3))
        return -1;
    record->patientId = wordAt(payload, 0);
    record->code = wordAt(payload, 1);
    record->value = wordAt(payload, 2);
    return 0;
}

int coreconvBookmarkListPatient(const char* payload, int length, int32_t* patientId)
{
    return convertPatientOnly(payload, length, patientId);
}

int coreconvBookmarkPatient(const char* payload, int length, cs_msgconv_bkpat* record)
{
    VESO_REQUIRE(payload != nullptr && record != nullptr);
    if (!holds(payload, length, 2))
        return -1;
    record->patientId = wordAt(payload, 0);
    const int32_t n = wordAt(payload, 1);
    // The name is counted, not terminated, in the payload. The count must stay below the field
    // size to leave room for the NUL added below, and the bytes must be present: a name of 5 needs
    // a length of at least 8 + 5 = 13. A count of 0 gives an empty name.
    if (n < 0 || n >= CS_CONV_BOOKMARK_NAME_SIZE || (int64_t)2 * kWord + n > (int64_t)length)
        return -1;
    std::memcpy(record->name, payload + 2 * kWord, (size_t)n);
    record->name[n] = '\0';
    return 0;
}

int coreconvSaveAsPatient(char* payload, int length, cs_msgconv_saveaspat* record)
{
    VESO_REQUIRE(payload != nullptr && record != nullptr);
    // Passing the payload's length as the limit means that only the payload's end bounds the name.
    // At least one byte, the NUL itself, must follow the three words, so a length of exactly 12 is
    // refused.
    if (!holds(payload, length, 3) || !textFits(payload, length, 3 * kWord, length))
        return -1;
    record->patientId = wordAt(payload, 0);
    record->word1 = wordAt(payload, 1);
    record->word2 = wordAt(payload, 2);
    // The record points into the payload instead of holding a copy, so the name is usable only
    // while that buffer is alive and unchanged. Anything that writes a reply into the same buffer
    // would overwrite it.
    record->name = payload + 3 * kWord;
    return 0;
}

int coreconvDrugPatient(const char* payload, int length, cs_msgconv_drugpat* record)
{
    VESO_REQUIRE(payload != nullptr && record != nullptr);
    if (!holds(payload, length, 4))
        return -1;
    record->patientId = wordAt(payload, 0);
    record->word1 = wordAt(payload, 2);
    record->word2 = wordAt(payload, 3);
    const int32_t kind = wordAt(payload, 1);
    if (kind == VESO_APP_DRUG_BY_NAME) {
        // The name starts after four words, at byte 16, where the other kind has its number. The
        // caller must have set the record's name pointer beforehand.
        if (copyDrugName(payload, length, 4 * kWord, record->name) != 0)
            return -1;
    } else if (kind == VESO_APP_DRUG_BY_ID) {
        // The number is a fifth word that the check above did not cover, so 20 bytes are needed.
        // The name buffer is not touched for this kind.
        if (!holds(payload, length, 5))
            return -1;
        record->number = wordAt(payload, 4);
    } else {
        return -1;
    }
    // The kind is stored last, so it changes only for an accepted payload, whereas the patient and
    // the two words may already be set when -1 is returned.
    record->kind = kind;
    return 0;
}

int coreconvResetDrugPatient(const char* payload, int length, cs_msgconv_drugpat* record)
{
    VESO_REQUIRE(payload != nullptr && record != nullptr);
    if (!holds(payload, length, 2))
        return -1;
    record->patientId = wordAt(payload, 0);
    const int32_t kind = wordAt(payload, 1);
    if (kind == VESO_APP_RESETDRUG_NAMED) {
        // With no administration or amount words, the name comes directly after the kind, at byte
        // 8 instead of the 16 used by the drug command.
        if (copyDrugName(payload, length, 2 * kWord, record->name) != 0)
            return -1;
    } else if (kind != VESO_APP_RESETDRUG_NONE) {
        return -1;
    }
    record->kind = kind;
    return 0;
}

int coreconvAttachSimulatorToPatient(const char* payload, int length, app_attach_sim_arg* record)
{
    VESO_REQUIRE(payload != nullptr && record != nullptr);
    if (length < VESO_APP_ATTACH_PAYLOAD_SIZE)
        return -1;
    record->simulatorId = wordAt(payload, 0);
    std::memcpy(record->simulatorName, payload + 3 * kWord, sizeof(record->simulatorName));
    record->patientId = wordAt(payload, 1);
    const int32_t flag = wordAt(payload, 2);
    // The flag is judged after the ids and the name were stored, so a refusal leaves those filled
    // in while attachFlag keeps its former value.
    if (flag != 0 && flag != 1)
        return -1;
    record->attachFlag = flag;
    return 0;
}

int coreconvSubscribeEvents(const char* payload, int length, app_subscribe_evts_arg* record)
{
    VESO_REQUIRE(payload != nullptr && record != nullptr);
    if (!holds(payload, length, 4))
        return -1;
    record->kind = wordAt(payload, 0);
    record->patientId = wordAt(payload, 1);
    record->secondId = wordAt(payload, 2);
    record->thirdId = wordAt(payload, 3);
    return 0;
}

int coreconvSetActivePatientType(const char* payload, int length, CSActivePatientType* record)
{
    VESO_REQUIRE(payload != nullptr && record != nullptr);
    if (!holds(payload, length, 1))
        return -1;
    *record = (CSActivePatientType)wordAt(payload, 0);
    return 0;
}

int coreconvLoadPatient(const char* payload, int length, cs_msgconv_loadpat* record)
{
    VESO_REQUIRE(payload != nullptr && record != nullptr);
    VESO_LOG(INFO) << "Core Service acts on load_patient";
    if (!holds(payload, length, 1))
        return -1;
    record->id = wordAt(payload, 0);
    if (record->list == nullptr)
        return 0;
    if (!listUsable(record->list))
        return -1;
    const int rows = checkedRows(payload, length, kLoadShape);
    if (rows < 0)
        return -1;
    cs_msgconv_load_element element;
    // The element is a struct of its own rather than a raw row, so value and name are copied field
    // by field. Clearing it once keeps any padding defined, and since both fields are fully
    // overwritten each time round, nothing carries over from the previous row.
    std::memset(&element, 0, sizeof(element));
    const char* row = payload + kLoadShape.headWords * kWord;
    for (int i = 0; i < rows; i++, row += kLoadShape.rowSize) {
        std::memcpy(&element.value, row, sizeof(element.value));
        std::memcpy(element.name, row + kLoadShape.nameOffset, CS_CONV_NAME_SIZE);
        record->list->add(record->list, -1, &element);
    }
    return 0;
}

int coreconvSubscribePatient(const char* payload, int length, cs_msgconv_subpat* record)
{
    return convertList(payload, length, record, kSubscribeShape);
}

int coreconvPublishPatient(const char* payload, int length, cs_msgconv_subpat* record)
{
    return convertList(payload, length, record, kPublishShape);
}

int coreconvSubscribePatientReply(const char* payload, int length, cs_msgconv_subpat* record)
{
    return convertList(payload, length, record, kSubscribeReplyShape);
}

int coreconvPublishPatientReply(const char* payload, int length, cs_msgconv_subpat* record)
{
    return convertList(payload, length, record, kPublishReplyShape);
}

int coreconvUnsubscribePatient(const char* payload, int length, cs_msgconv_unsubpat* record)
{
    // These rows are single 4-byte words without a name, so only the count and the payload's size
    // are checked.
    return convertList(payload, length, record, kUnsubscribeShape);
}

int coreconvUnpublishPatient(const char* payload, int length, cs_msgconv_unsubpat* record)
{
    return coreconvUnsubscribePatient(payload, length, record);
}

int coreconvUpdatePatient(const char* payload, int length, cs_msgconv_updatepat* record)
{
    return convertModeList(payload, length, record, kUpdateShape, coreconvUpdateMode);
}

int coreconvOnsetPatient(const char* payload, int length, cs_msgconv_onsetpat* record)
{
    // The same path as update, but with 12-byte rows and the onset translation of the kind, which
    // refuses an override reset.
    return convertModeList(payload, length, record, kOnsetShape, coreconvOnsetMode);
}

int coreconvUpdateBufVarPatient(const char* payload, int length, cs_msgconv_updatepat_bufvar* record)
{
    VESO_REQUIRE(payload != nullptr && record != nullptr);
    if (!holds(payload, length, 1))
        return -1;
    record->patientId = wordAt(payload, 0);
    if (record->queue == nullptr)
        return 0;
    VESO_REQUIRE(record->queue->enque != nullptr);
    if (!holds(payload, length, 2))
        return -1;
    const int32_t count = wordAt(payload, 1);
    // Every row is walked and checked before the first is queued.
    int64_t at = 2 * kWord;
    // A count of 0 or less runs neither loop and returns 0 with nothing queued. Rows differ in
    // length, so the size cannot be computed from the count and each row has to be walked to find
    // the next.
    for (int32_t i = 0; i < count; i++) {
        // The sample count is the last word of the row's head, so the head must be known to lie in
        // the payload before that word is read.
        if (at + CS_CONV_BUFVAR_HEAD_WORDS * kWord > (int64_t)length)
            return -1;
        const int32_t n = wordAt(payload + at, CS_CONV_BUFVAR_HEAD_WORDS - 1);
        // The upper bound matters for more than the protocol: it keeps the row size small enough
        // for the plain int arithmetic of the second loop. A negative count would move the
        // position backwards.
        if (n < 0 || n > CS_CONV_BUFVAR_MAX_SAMPLES)
            return -1;
        // A row is its head plus one word per sample, so 10 samples add 40 bytes to the head.
        at += (int64_t)(n + CS_CONV_BUFVAR_HEAD_WORDS) * kWord;
        if (at > (int64_t)length)
            return -1;
    }
    at = 2 * kWord;
    for (int32_t i = 0; i < count; i++) {
        // The sizes are worked out again from the same words; no test is needed because the first
        // loop has already accepted each of them. The two loops must therefore step in the same
        // way.
        const int rowBytes = (wordAt(payload + at, CS_CONV_BUFVAR_HEAD_WORDS - 1) + CS_CONV_BUFVAR_HEAD_WORDS) * kWord;
        // The queue receives the whole row, head included, so its reader can find the sample count
        // in the row itself.
        record->queue->enque(record->queue, payload + at, rowBytes);
        at += rowBytes;
    }
    return 0;
}

// This and the reply converters below accept anything, null included, and read nothing; the result
// is 0 and the record stays as the caller left it.
int coreconvLoadPatientReply(const char*, int, void*)
{
    return 0;
}

int coreconvOpenPatientReply(const char*, int, void*)
{
    return 0;
}

int coreconvStartPatientReply(const char*, int, void*)
{
    return 0;
}

int coreconvBookmarkPatientReply(const char*, int, void*)
{
    return 0;
}

int coreconvImportPatientReply(const char*, int, void*)
{
    return 0;
}
