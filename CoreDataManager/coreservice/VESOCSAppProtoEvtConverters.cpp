// The event payload converters. Fixed events are read word by word after
// one length check. Byte strings are checked against the payload before
// they are copied or pointed at; list and row payloads are walked whole
// (every row and every row's name) before the first element is appended,
// so a refused payload leaves the list or queue as it was.
#include "VESOCSAppProtoEvtConverters.h"

#include "CSLog.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

// Payload offsets and sizes below are built as multiples of this, so an offset counts bytes, not
// words.
constexpr int kWord = VESO_APP_WORD_SIZE;

// Does no length check of its own: the caller must first have shown with carries that offset +
// kWord bytes are there.
int32_t word(const char* payload, int64_t offset)
{
    return appGetInt32(payload + offset);
}

// The needed size comes in as 64 bits, so a product of a large count and a row size is compared in
// full and can't wrap to a small number that passes.
bool carries(int length, int64_t bytes)
{
    return bytes <= (int64_t)length;
}

// {w0, w1, w2}: the three words as they came.
template <typename Record>
int threeWords(const char* payload, int length, Record* record)
{
    // The copy below fills the record by position, so it must be exactly 12 bytes. The assert
    // stops a record that gains or loses a field, but it can't see a change in field order, which
    // must stay that of the payload.
    static_assert(sizeof(Record) == 3 * kWord);
    VESO_REQUIRE(payload != nullptr && record != nullptr);
    if (!carries(length, 3 * kWord))
        return -1;
    // The words are copied as raw bits, whatever type the record gives each field.
    std::memcpy(record, payload, sizeof(Record));
    return 0;
}

// {patient, w} gives {patient, CS_EVT_CONV_NO_WORD, w}.
int resultEvent(const char* payload, int length, cs_evt_msgconv_oppat* record)
{
    VESO_REQUIRE(payload != nullptr && record != nullptr);
    if (!carries(length, 2 * kWord))
        return -1;
    record->patientId = word(payload, 0);
    record->second = CS_EVT_CONV_NO_WORD;
    record->third = word(payload, kWord);
    return 0;
}

// n at offset, then n bytes: copied into the record's buffer when it has
// one (n above its capacity refused), else pointed at.
int byteString(char* payload, int length, int64_t offset, int32_t* recordLength, char** data)
{
    // n itself must be present before it is read: with offset 8 this asks for 12 bytes.
    if (!carries(length, offset + kWord))
        return -1;
    const int32_t n = word(payload, offset);
    // A negative n is refused first, since it would pass the length test and then turn into a huge
    // size_t in the copy. With offset 8 and n = 5 the payload must hold 8 + 4 + 5 = 17 bytes.
    if (n < 0 || !carries(length, offset + kWord + n))
        return -1;
    // With no caller buffer the result points into the payload, so it is valid only while the
    // payload is. data is then no longer null: reset it before using the record again, or the next
    // call takes the old payload for a buffer to copy into.
    if (*data == nullptr) {
        *data = payload + offset + kWord;
    } else {
        // On entry *recordLength is the capacity, and on success it becomes n, so a reused record
        // needs its capacity set again: 64 on entry with 10 bytes copied leaves 10. No NUL is
        // added after the bytes.
        if (n > *recordLength)
            return -1;
        std::memcpy(*data, payload + offset + kWord, (size_t)n);
    }
    *recordLength = n;
    return 0;
}

int namedEvent(char* payload, int length, cs_evt_msgconv_bkpat* record)
{
    VESO_REQUIRE(payload != nullptr && record != nullptr);
    if (!carries(length, 2 * kWord))
        return -1;
    record->patientId = word(payload, 0);
    record->word1 = word(payload, kWord);
    // The byte count sits at offset 8 and the bytes start at 12. The two ids are already stored if
    // this refuses.
    return byteString(payload, length, 2 * kWord, &record->length, &record->data);
}

// The search stops after size bytes, so the caller must pass a size that lies within the payload.
bool terminatedWithin(const char* field, size_t size)
{
    return std::memchr(field, '\0', size) != nullptr;
}

// The drug name at offset, NUL included within both the payload and the
// caller's 32-byte buffer.
int drugName(const char* payload, int length, int offset, char* name)
{
    VESO_REQUIRE(name != nullptr);
    // At least one byte must follow the offset, which also keeps length - offset positive for the
    // cast below. A lone NUL passes and gives an empty name.
    if (!carries(length, offset + 1))
        return -1;
    // The NUL must lie within the smaller of the bytes left and the buffer. At offset 16, a length
    // of 21 leaves room 5, and a length of 100 gives 32, not 84.
    const size_t room = std::min((size_t)(length - offset), (size_t)CS_CONV_NAME_SIZE);
    if (!terminatedWithin(payload + offset, room))
        return -1;
    // Clearing the buffer leaves no old bytes after a shorter name. The NUL found within room
    // bounds the strcpy to 31 characters and the NUL.
    std::memset(name, 0, CS_CONV_NAME_SIZE);
    std::strcpy(name, payload + offset);
    return 0;
}

// {patient, kind, count, count rows of rowSize with a 32-byte name at
// nameOffset}.
template <typename Record>
int valueEvent(const char* payload, int length, Record* record, int rowSize, int nameOffset, int (*modeOf)(int32_t))
{
    VESO_REQUIRE(payload != nullptr && record != nullptr);
    if (!carries(length, kWord))
        return -1;
    record->patientId = word(payload, 0);
    // Without a list only the patient id is wanted: the rest of the payload isn't checked and mode
    // keeps its old value.
    if (record->list == nullptr)
        return 0;
    VESO_REQUIRE(record->list->add != nullptr);
    if (!carries(length, 3 * kWord))
        return -1;
    // modeOf maps the payload's kind to a mode. A refused kind leaves record->mode as it was.
    const int mode = modeOf(word(payload, kWord));
    if (mode < 0)
        return -1;
    record->mode = mode;
    // A zero or negative count is a success with the mode set and nothing appended.
    const int32_t count = word(payload, 2 * kWord);
    if (count <= 0)
        return 0;
    const char* rows = payload + 3 * kWord;
    // Two rows of 36 bytes need 12 + 72 = 84 bytes. The cast matters: 120000000 rows of 36 are
    // 4320000000 bytes, which 32 bits can't hold.
    if (!carries(length, 3 * kWord + (int64_t)count * rowSize))
        return -1;
    // Names are checked in a pass of their own, because a bad name in the last row must still
    // leave the list untouched.
    for (int32_t i = 0; i < count; i++)
        if (!terminatedWithin(rows + (int64_t)i * rowSize + nameOffset, CS_CONV_NAME_SIZE))
            return -1;
    // add gets only a pointer to the row, so the list must have been made for elements of rowSize
    // bytes.
    for (int32_t i = 0; i < count; i++)
        record->list->add(record->list, -1, rows + (int64_t)i * rowSize);
    return 0;
}

} // namespace

int coreconvEvtOpenPatient(const char* payload, int length, cs_evt_msgconv_oppat* record)
{
    return threeWords(payload, length, record);
}

int coreconvEvtSaveAsPatient(const char* payload, int length, cs_evt_msgconv_oppat* record)
{
    return threeWords(payload, length, record);
}

int coreconvEvtClosePatient(const char* payload, int length, cs_evt_msgconv_oppat* record)
{
    return resultEvent(payload, length, record);
}

int coreconvEvtStartPatient(const char* payload, int length, cs_evt_msgconv_oppat* record)
{
    return resultEvent(payload, length, record);
}

int coreconvEvtStopPatient(const char* payload, int length, cs_evt_msgconv_oppat* record)
{
    return resultEvent(payload, length, record);
}

int coreconvEvtSavePatient(const char* payload, int length, cs_evt_msgconv_oppat* record)
{
    return resultEvent(payload, length, record);
}

int coreconvEvtResetPatient(const char* payload, int length, cs_evt_msgconv_oppat* record)
{
    return resultEvent(payload, length, record);
}

int coreconvEvtOperatePatient(const char* payload, int length, cs_evt_msgconv_oppat* record)
{
    return resultEvent(payload, length, record);
}

// Relies on app_evt_speed_pat_arg having its three fields in payload order.
int coreconvEvtSpeedPatient(const char* payload, int length, app_evt_speed_pat_arg* record)
{
    return threeWords(payload, length, record);
}

int coreconvEvtBabyDelivered(const char* payload, int length, app_evt_babydelivered_arg* record)
{
    return threeWords(payload, length, record);
}

int coreconvEvtPausePatient(const char* payload, int length, app_evt_pause_pat_arg* record)
{
    VESO_REQUIRE(payload != nullptr && record != nullptr);
    if (!carries(length, 3 * kWord))
        return -1;
    record->patientId = word(payload, 0);
    const int32_t paused = word(payload, kWord);
    // The patient id is already stored here, but pauseState and result change only for an accepted
    // value.
    if (paused != 0 && paused != 1)
        return -1;
    record->pauseState = paused;
    record->result = word(payload, 2 * kWord);
    return 0;
}

int coreconvEvtTransferPortpartum(const char* payload, int length, app_evt_transferpostpartum_arg* record)
{
    VESO_REQUIRE(payload != nullptr && record != nullptr);
    if (!carries(length, kWord))
        return -1;
    record->patientId = word(payload, 0);
    return 0;
}

int coreconvEvtLaborPaused(const char* payload, int length, app_evt_laborpaused_arg* record)
{
    VESO_REQUIRE(payload != nullptr && record != nullptr);
    if (!carries(length, 2 * kWord))
        return -1;
    record->patientId = word(payload, 0);
    record->pauseFlag = word(payload, kWord);
    return 0;
}

int coreconvEvtAttachSimulatorToPatient(const char* payload, int length, app_evt_attach_sim_arg* record)
{
    VESO_REQUIRE(payload != nullptr && record != nullptr);
    // The name field follows four words: simulator, patient, flag, result. The pointer is not read
    // through until the length test, which must stay first in the condition below.
    const char* name = payload + 4 * kWord;
    if (!carries(length, VESO_APP_EVT_ATTACH_PAYLOAD_SIZE) ||
        !terminatedWithin(name, VESO_APP_EVT_SIMULATOR_NAME_SIZE))
        return -1;
    record->simulatorId = word(payload, 0);
    // The whole fixed field is copied, including whatever follows the NUL.
    std::memcpy(record->simulatorName, name, VESO_APP_EVT_SIMULATOR_NAME_SIZE);
    record->patientId = word(payload, kWord);
    record->result = word(payload, 3 * kWord);
    // The flag is checked last, so a refusal here leaves the name, both ids and the result already
    // replaced and only attachFlag unchanged.
    const int32_t flag = word(payload, 2 * kWord);
    if (flag != 0 && flag != 1)
        return -1;
    record->attachFlag = flag;
    return 0;
}

int coreconvEvtImportPatient(char* payload, int length, cs_evt_msgconv_bkpat* record)
{
    return namedEvent(payload, length, record);
}

int coreconvEvtBookmarkPatient(char* payload, int length, cs_evt_msgconv_bkpat* record)
{
    return namedEvent(payload, length, record);
}

int coreconvEvtExportPatient(char* payload, int length, cs_evt_msgconv_bkpat* record)
{
    return namedEvent(payload, length, record);
}

int coreconvEvtRewindPatient(char* payload, int length, cs_evt_msgconv_bkpat* record)
{
    return namedEvent(payload, length, record);
}

int coreconvEvtDrugPatient(const char* payload, int length, cs_msgconv_drugpat* record)
{
    VESO_REQUIRE(payload != nullptr && record != nullptr);
    // The length test comes first so that the kind word is read only when present. Only drugs
    // given by name are accepted, so record->number is never set.
    if (!carries(length, 4 * kWord) || word(payload, kWord) != VESO_APP_DRUG_BY_NAME)
        return -1;
    record->patientId = word(payload, 0);
    record->kind = VESO_APP_DRUG_BY_NAME;
    record->word1 = word(payload, 2 * kWord);
    record->word2 = word(payload, 3 * kWord);
    return drugName(payload, length, 4 * kWord, record->name);
}

int coreconvEvtResetDrugPatient(const char* payload, int length, cs_msgconv_drugpat* record)
{
    VESO_REQUIRE(payload != nullptr && record != nullptr);
    if (!carries(length, kWord))
        return -1;
    record->patientId = word(payload, 0);
    // This payload carries no kind, so it is filled in here. The name follows the patient id
    // directly, at offset 4, and word1 and word2 are left alone.
    record->kind = VESO_APP_DRUG_BY_NAME;
    return drugName(payload, length, kWord, record->name);
}

int coreconvEvtSetPatient(const char* payload, int length, cs_evt_msgconv_setpat* record)
{
    // Row size and name offset come from the entry type itself, so the row walk follows any change
    // to its layout.
    return valueEvent(payload, length, record, (int)sizeof(app_evt_set_entry), (int)offsetof(app_evt_set_entry, name),
                      coreconvUpdateMode);
}

int coreconvEvtOnsetPatient(const char* payload, int length, cs_evt_msgconv_onsetpat* record)
{
    return valueEvent(payload, length, record, (int)sizeof(app_evt_onset_entry),
                      (int)offsetof(app_evt_onset_entry, name), coreconvOnsetMode);
}

int coreconvEvtApplyCondPatient(char* payload, int length, cs_evt_msgconv_applycond_pat* record)
{
    VESO_REQUIRE(payload != nullptr && record != nullptr);
    if (!carries(length, 2 * kWord))
        return -1;
    record->patientId = word(payload, 0);
    const int32_t kind = word(payload, kWord);
    // The condition comes as a single third word. length is set to 0 to say there is no data,
    // which also overwrites a capacity given on entry, and data is left as it was.
    if (kind == VESO_APP_EVT_APPLYCOND_WORD) {
        if (!carries(length, 3 * kWord))
            return -1;
        record->conditionId = word(payload, 2 * kWord);
        record->length = 0;
        return 0;
    }
    if (kind != VESO_APP_EVT_APPLYCOND_DATA)
        return -1;
    // Marks the condition as given by data. It is stored before the bytes are checked, so it stays
    // even if byteString refuses.
    record->conditionId = CS_EVT_CONV_NO_WORD;
    return byteString(payload, length, 2 * kWord, &record->length, &record->data);
}

int coreconvEvtBufVarsPatient(const char* payload, int length, cs_msgconv_updatepat_bufvar* record)
{
    VESO_REQUIRE(payload != nullptr && record != nullptr);
    if (!carries(length, kWord))
        return -1;
    record->patientId = word(payload, 0);
    // As in valueEvent, a null queue means only the patient id is read.
    if (record->queue == nullptr)
        return 0;
    VESO_REQUIRE(record->queue->enque != nullptr);
    if (!carries(length, 2 * kWord))
        return -1;
    const int32_t count = word(payload, kWord);
    // 12 words, 48 bytes: the name, then time, reserved, period and n. n is the last head word, at
    // byte 44 of the row.
    constexpr int64_t head = CS_EVT_CONV_BUFVAR_HEAD_WORDS * kWord;
    // Every row is walked and checked before the first is queued.
    int64_t at = 2 * kWord;
    // A zero or negative count runs neither loop and returns 0 with nothing queued.
    for (int32_t i = 0; i < count; i++) {
        if (!carries(length, at + head) || !terminatedWithin(payload + at, CS_CONV_NAME_SIZE))
            return -1;
        const int32_t n = word(payload, at + head - kWord);
        // Rows vary in size, so each must be checked before the next can be found. A first row
        // with n = 3 takes 48 + 12 = 60 bytes and puts the next one at 8 + 60 = 68.
        if (n < 0 || !carries(length, at + head + (int64_t)n * kWord))
            return -1;
        at += head + (int64_t)n * kWord;
    }
    at = 2 * kWord;
    for (int32_t i = 0; i < count; i++) {
        // The int arithmetic can't overflow, because the first pass showed that every row fits
        // within length, itself an int.
        const int rowBytes = (int)head + word(payload, at + head - kWord) * kWord;
        // The size goes along with each row, since rows of one payload may differ in length.
        record->queue->enque(record->queue, payload + at, rowBytes);
        at += rowBytes;
    }
    return 0;
}
