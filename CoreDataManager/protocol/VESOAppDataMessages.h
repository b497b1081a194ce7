// The variable traffic of a patient in the application protocol's data
// sub-protocol: subscriptions and publications of named patient variables
// with their replies, value updates, onsets (values ramped in over a
// duration), buffered sample series, and the bookmark-list and onset-list
// replies. Each message has its builder (m_g_) and, where the server
// receives it, its decoder (m_r_); the row records below are the elements
// of the varrays the builders copy, laid out as the wire carries them.
//
// The list and series codecs at the end serve the event messages too,
// whose value, onset and buffered-series events have the same shapes.
#pragma once

#include "VESOApplicationProtocol.h"
#include "VESOMisc.h"

#include <cstddef>
#include <cstdint>

constexpr int16_t VESO_APP_CMD_SUBSCRIBE_PATIENT = 0x06;
constexpr int16_t VESO_APP_CMD_PUBLISH_PATIENT = 0x07;
constexpr int16_t VESO_APP_CMD_UPDATE_PATIENT = 0x08;
constexpr int16_t VESO_APP_CMD_UPDATE_PATIENT_NOLOG = 0x38;
constexpr int16_t VESO_APP_CMD_ONSET_PATIENT = 0x12;
constexpr int16_t VESO_APP_CMD_UNSUBSCRIBE_PATIENT = 0x14;
constexpr int16_t VESO_APP_CMD_UNPUBLISH_PATIENT = 0x15;
constexpr int16_t VESO_APP_CMD_BUFVARS_PATIENT = 0x17;
constexpr int16_t VESO_APP_CMD_SUBSCRIBE_PATIENT_REPLY = 0x106;
constexpr int16_t VESO_APP_CMD_PUBLISH_PATIENT_REPLY = 0x107;
constexpr int16_t VESO_APP_CMD_BOOKMARKLIST_PATIENT_REPLY = 0x11A;
constexpr int16_t VESO_APP_CMD_ONSETLIST_PATIENT_REPLY = 0x11C;

// Update kinds; the receiver's action gives them their meaning.
constexpr uint32_t VESO_APP_UPDATE_PLAIN = 0;
constexpr uint32_t VESO_APP_UPDATE_ALL = 1; // the all-values form: one value per entry
constexpr uint32_t VESO_APP_UPDATE_OVERRIDE = 2;
constexpr uint32_t VESO_APP_UPDATE_OVERRIDE_RESET = 3;
constexpr uint32_t VESO_APP_UPDATE_DELTA = 0x10000;

constexpr int VESO_APP_SERIES_FIXED_SIZE = 20; // {id, time, two words, m} in front of m samples
constexpr int VESO_APP_BOOKMARK_LIST_NAME_SIZE = 128;
static_assert(VESO_APP_SERIES_FIXED_SIZE == 5 * VESO_APP_WORD_SIZE);

// ---- rows, as the wire carries them ----

struct app_subscribe_request_row {
    int32_t period; // microseconds; its sign and 0x7FFFFFFF select the delivery mode
    int32_t window; // microseconds
    char name[VESO_APP_VARIABLE_NAME_SIZE]; // NUL-padded variable name
};
static_assert(sizeof(app_subscribe_request_row) == 40);

struct app_publish_request_row {
    int32_t period; // microseconds
    char name[VESO_APP_VARIABLE_NAME_SIZE];
};
static_assert(sizeof(app_publish_request_row) == 36);

struct app_subscribe_reply_row {
    int32_t subscriptionId;
    int32_t period; // granted
    int32_t window;
    float value;    // current
    char name[VESO_APP_VARIABLE_NAME_SIZE];
};
static_assert(sizeof(app_subscribe_reply_row) == 48);

struct app_publish_reply_row {
    int32_t publicationId;
    int32_t period; // granted
    float value;    // current
    char name[VESO_APP_VARIABLE_NAME_SIZE];
};
static_assert(sizeof(app_publish_reply_row) == 44);

// An update entry; an update-all entry is a bare float.
struct app_update_entry {
    int32_t id; // a subscription id from the server, a publication id from a client
    float value;
};
static_assert(sizeof(app_update_entry) == 8);

struct app_onset_entry {
    int32_t publicationId;
    float target;
    int32_t duration; // milliseconds
};
static_assert(sizeof(app_onset_entry) == 12);

struct app_onsetlist_reply_row {
    int32_t publicationId;
    int32_t control; // the ramp's control word
    float target;
    int32_t duration;  // milliseconds
    int32_t remaining; // milliseconds
};
static_assert(sizeof(app_onsetlist_reply_row) == 20);

// A bookmark-list record: four words carried for the patient manager, and
// the bookmark's NUL-terminated name, sent with its length and without NUL.
struct app_bookmarklist_record {
    int32_t words[4];
    char name[VESO_APP_BOOKMARK_LIST_NAME_SIZE];
};

// ---- argument records ----

// rows: a varray of the message's row type (the unsubscribe and unpublish
// ids are int32_t).
struct app_sub_pat_arg {
    int32_t patientId;
    varray* rows;
};

// entries: app_update_entry (update), float (update-all), app_onset_entry
// (onset), or the value and onset event entries.
struct app_upt_pat_arg {
    int32_t patientId;
    int32_t kind;
    varray* entries;
};

// items: one sample series per item, in the layout of the message's items.
struct app_bufvar_pat_arg {
    int32_t patientId;
    vqueue* items;
};

// ---- builders ----

int m_g_subscribe_patient(veso_protocol_agent* agent, int* mode, const app_sub_pat_arg* arg, char* buffer, int* size);
int m_g_publish_patient(veso_protocol_agent* agent, int* mode, const app_sub_pat_arg* arg, char* buffer, int* size);
int m_g_unsubscribe_patient(veso_protocol_agent* agent, int* mode, const app_sub_pat_arg* arg, char* buffer,
                            int* size);
int m_g_unpublish_patient(veso_protocol_agent* agent, int* mode, const app_sub_pat_arg* arg, char* buffer, int* size);
int m_g_update_patient(veso_protocol_agent* agent, int* mode, const app_upt_pat_arg* arg, char* buffer, int* size);
int m_g_updateall_patient(veso_protocol_agent* agent, int* mode, const app_upt_pat_arg* arg, char* buffer, int* size);
int m_g_onset_patient(veso_protocol_agent* agent, int* mode, const app_upt_pat_arg* arg, char* buffer, int* size);
// The queue is emptied only when the message is built; on any failure it
// keeps every item.
int m_g_bufvars_patient(veso_protocol_agent* agent, int* mode, const app_bufvar_pat_arg* arg, char* buffer,
                        int* size);
int m_g_subscribe_patient_reply(veso_protocol_agent* agent, int* mode, const app_sub_pat_arg* arg, char* buffer,
                                int* size);
int m_g_publish_patient_reply(veso_protocol_agent* agent, int* mode, const app_sub_pat_arg* arg, char* buffer,
                              int* size);
// rows: app_bookmarklist_record.
int m_g_bookmarklist_patient_reply(veso_protocol_agent* agent, int* mode, const app_sub_pat_arg* arg, char* buffer,
                                   int* size);
int m_g_onsetlist_patient_reply(veso_protocol_agent* agent, int* mode, const app_sub_pat_arg* arg, char* buffer,
                                int* size);

// ---- decoders ----

int m_r_subscribe_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_publish_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_unsubscribe_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_unpublish_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
// Commands 0x08 and 0x38.
int m_r_update_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_onset_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_bufvars_patient(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_subscribe_patient_reply(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);
int m_r_publish_patient_reply(veso_protocol_command* row, proto_msg_txrxarg* message, int mode);

// ---- the list and series codecs, shared with the event messages ----

// A message {patient id, [kind,] n, n rows}.
struct app_list_shape {
    uint8_t subProtocol;
    int16_t code;
    int rowSize;
    int minRows; // fewer: the warning and -1
    int defaultMode;
    int headWords;    // 2: {patient id, n}; 3: {patient id, kind, n}
    int rowWordBytes; // the leading bytes of each row that are converted words
    int nameOffset;   // of a row's 32-byte variable name; -1: none
};

// kind is written for a three-word head. Rows from a varray of another
// element size, or with a name that fills its field, are refused with the
// warning.
int buildAppListMessage(veso_protocol_agent* agent, int* mode, const app_list_shape& shape, int32_t patientId,
                        int32_t kind, varray* rows, char* buffer, int* size);
// Strips the header and converts the head. Result: the payload length,
// or -1 when the head does not fit.
int decodeAppListHead(veso_protocol_command* row, proto_msg_txrxarg* message, int mode, int headWords);
// Then requires the length to be exactly that of the head's n rows, each
// name to end in its field, and converts the rows' words. Result: the
// payload length, or -1.
int decodeAppListRows(proto_msg_txrxarg* message, int mode, int length, const app_list_shape& shape);

// A message {patient id, n, n items}, each item a name of nameBytes
// (0: none) that is never converted, then the fixed words whose last is
// the sample count m, then m samples.
struct app_series_shape {
    uint8_t subProtocol;
    int16_t code;
    int defaultMode;
    int nameBytes;
    int fixedBytes; // the name and the words in front of the samples
};

int buildAppSeriesMessage(veso_protocol_agent* agent, int* mode, const app_series_shape& shape,
                          const app_bufvar_pat_arg* arg, char* buffer, int* size);
// Every counted item must lie within the payload; bytes behind the last
// are allowed and left as they are. Result: the payload length, or -1.
int decodeAppSeriesMessage(veso_protocol_command* row, proto_msg_txrxarg* message, int mode,
                           const app_series_shape& shape);
