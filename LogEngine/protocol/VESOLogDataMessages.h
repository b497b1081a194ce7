// The data sub-protocol (1): the periodic physiology sample, the CTG
// tracings and vital signs and the neck-traction readings that the log
// engine's patient manager produces. Each payload is {count; n; ...; n
// records}; the records come from a varray of the record's own size and
// every one of their 32-bit words is converted with the mode.
#pragma once

#include "VESOLogProtocol.h"
#include "VESOMisc.h"

namespace com_zir::logengine {

struct log_patdata_sample {
    float value;
    int32_t state; // the value's state word in the core service's value arrays
};
static_assert(sizeof(log_patdata_sample) == 8);

struct log_patctg_record {
    int32_t second;
    uint32_t fhr; // four quarter-second samples, the first in the most significant byte
    uint32_t mhr;
    uint32_t ua;
};
static_assert(sizeof(log_patctg_record) == 16);

struct log_patctgvs_record {
    int32_t clock;
    int32_t diastolic;
    int32_t systolic;
    int32_t mean;
    int32_t spo2;
    int32_t pulse;
    int32_t probe;
};
static_assert(sizeof(log_patctgvs_record) == 28);

constexpr int VESO_LOG_NECK_FORCES = 10;
struct log_patnecktraction_record {
    int32_t second;
    uint8_t force[VESO_LOG_NECK_FORCES];
    uint8_t zero[2];
};
static_assert(sizeof(log_patnecktraction_record) == 16);

struct log_patdata_arg {
    log_msg_temp* core;
    uint32_t word; // the patient manager passes 0
    varray* samples; // log_patdata_sample
};
struct log_patctg_arg {
    log_msg_temp* core;
    varray* records; // log_patctg_record
};
struct log_patctgvs_arg {
    log_msg_temp* core;
    varray* records; // log_patctgvs_record
};
struct log_patnecktraction_arg {
    log_msg_temp* core;
    varray* records; // log_patnecktraction_record
};

int m_g_log_patdata(veso_protocol_agent* agent, int* mode, log_patdata_arg* arg, char* buffer, int* size);
int m_g_log_patctgtracings(veso_protocol_agent* agent, int* mode, log_patctg_arg* arg, char* buffer, int* size);
int m_g_log_patctgvitals(veso_protocol_agent* agent, int* mode, log_patctgvs_arg* arg, char* buffer, int* size);
int m_g_log_patnecktraction(veso_protocol_agent* agent, int* mode, log_patnecktraction_arg* arg, char* buffer,
                            int* size);

// A payload {words...; n; n records of elementSize bytes from list}, of
// which the first convertedBytes bytes of each record are 32-bit words
// converted with the mode. The data and set messages share it.
int buildLogListMessage(veso_protocol_agent* agent, uint8_t subProtocol, int command, int* mode,
                        const log_msg_temp* core, char* buffer, int* size, int32_t count, const varray* list,
                        int elementSize, int convertedBytes, const int32_t* after = nullptr, int afterCount = 0);

} // namespace com_zir::logengine
