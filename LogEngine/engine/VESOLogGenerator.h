// The log generator: the one place where a request for a log message (a
// 32-bit code and the builder's argument record) becomes log-protocol
// messages. It stamps the message with the wall clock and the patient's
// clocks, builds it once in host order for its own queue and once in
// network order for delivery to the clients that subscribed to the
// patient's logs of that sub-protocol.
//
// The generator reaches the engine that owns it only through the host
// operations the engine installs: the identification of a data source, the
// patient's clocks, and delivery. Its thread drains the queue of host-order
// copies, at most 1024 a round with a pause between rounds; the queue holds
// at most 1024 copies, further ones are dropped.
#pragma once

#include "VESODataTunnel.h"
#include "VESOLogEngineRegistrationCenter.h"
#include "VESOLogProtocol.h"
#include "VESOThread.h"

#include <pthread.h>
#include <cstdint>

namespace com_zir::logengine {

struct veso_log_engine;

constexpr int VESO_LOGGEN_BUFFER_SIZE = 10004;
constexpr int VESO_LOGGEN_MAX_IDENT = 10003;
constexpr int VESO_LOGGEN_ROUND = 1024;    // copies taken a round, and queued at most
constexpr int VESO_LOGGEN_INTERVAL = 30000; // milliseconds between rounds

// Every builder of the tables, as the generator calls it.
typedef int (*le_loggen_builder)(veso_protocol_agent* agent, int* mode, void* arg, char* buffer, int* size);

struct le_loggen_row {
    int16_t command;
    le_loggen_builder builder;
};

constexpr int VESO_LOGGEN_DATA_ROWS = 4;
constexpr int VESO_LOGGEN_PAT_ROWS = 24;
constexpr int VESO_LOGGEN_SIM_ROWS = 30;
constexpr int VESO_LOGGEN_DRUG_ROWS = 3;
constexpr int VESO_LOGGEN_USER_ROWS = 2;
extern le_loggen_row veso_le_loggen_data_func[VESO_LOGGEN_DATA_ROWS];
extern le_loggen_row veso_le_loggen_pat_func[VESO_LOGGEN_PAT_ROWS];
extern le_loggen_row veso_le_loggen_sim_func[VESO_LOGGEN_SIM_ROWS];
extern le_loggen_row veso_le_loggen_drug_func[VESO_LOGGEN_DRUG_ROWS];
extern le_loggen_row veso_le_loggen_user_func[VESO_LOGGEN_USER_ROWS];

// What the owning engine does for the generator.
struct le_loggen_host {
    // Copies at most capacity bytes of the identification of the data
    // source that the subscriber names into buffer: the block's own length,
    // 0 when there is no such source.
    int (*identification)(veso_log_engine* engine, le_log_subscriber* source, char* buffer, int capacity);
    // Writes the patient's system time and patient time into the stamp: 0
    // or -1.
    int (*patientTime)(veso_log_engine* engine, int patientReference, log_msg_timestamp* stamp);
    // Delivers the network-order message to the patient's subscribers of
    // the sub-protocol: 0 when nobody is to receive it, the delivery
    // result, or -1.
    int (*deliver)(veso_log_engine* engine, int patientReference, uint8_t subProtocol, vesocompathtxrxarg* message,
                   int mode);
};

struct le_log_gen {
    veso_protocol_agent agent; // the log protocol's root, with the generator as context
    veso_data_tunnel tunnel;   // host-order copies
    int32_t interval;          // milliseconds
    pthread_t thread;          // 0 none
    uint8_t running;
    veso_log_engine* engine;
    const le_loggen_host* host;
    int32_t queued;    // copies in the tunnel, at most VESO_LOGGEN_ROUND
    mtxcondpair pause; // the pause between rounds, cut short by a stop
};

int initVESOLogGenerator(le_log_gen* gen, veso_log_engine* engine, const le_loggen_host* host);
int startVESOLogGenerator(le_log_gen* gen, void* arg);
int stopVESOLogGenerator(le_log_gen* gen);
int destroyVESOLogGenerator(le_log_gen* gen);

// 0 when nothing was to be sent, -1 on failure, else the delivery result.
int generateLogMessage(le_log_gen* gen, le_log_subscriber* subscriber, int code, void* arg);
int getLogMessageCorePatientReference(uint8_t subProtocol, int16_t command, VESOLogMessageCoreReferences* refs);

void* runVESOLogGenerator(void* arg);

} // namespace com_zir::logengine
