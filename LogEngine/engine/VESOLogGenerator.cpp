// The log generator's life cycle, generateLogMessage and its thread.
//
// Queue of host-order copies: a copy is queued only while fewer than 1024
// are waiting (the count is reserved before the put, so two producers
// cannot pass the bound together); others are dropped, which never changes
// the result. The thread takes at most 1024 copies a round and then pauses
// for the interval on its own condition pair, which a stop signals, so a
// stop never waits out the pause.
#include "VESOLogGenerator.h"

#include "CSLog.h"
#include "VESOCommunicationPath.h"
#include "VESOLogEngineRelaxed.h"
#include "VESOTime.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace com_zir::logengine {

namespace {

// Ties a sub-protocol to its builder rows. The rows pointer is not const because sortTables
// reorders the arrays in place.
struct le_loggen_table {
    uint8_t subProtocol;
    le_loggen_row* rows;
    int count;
};

// These are the five sub-protocols that getLogMessageCorePatientReference also accepts. A new one
// must be added in both places: without a case there, generateLogMessage returns -1 before it ever
// looks for a builder here.
const le_loggen_table gTables[] = {
    {VESO_LOG_SUBPROTOCOL_DATA, veso_le_loggen_data_func, VESO_LOGGEN_DATA_ROWS},
    {VESO_LOG_SUBPROTOCOL_PATIENT, veso_le_loggen_pat_func, VESO_LOGGEN_PAT_ROWS},
    {VESO_LOG_SUBPROTOCOL_DRUG, veso_le_loggen_drug_func, VESO_LOGGEN_DRUG_ROWS},
    {VESO_LOG_SUBPROTOCOL_SIME, veso_le_loggen_sim_func, VESO_LOGGEN_SIM_ROWS},
    {VESO_LOG_SUBPROTOCOL_USER, veso_le_loggen_user_func, VESO_LOGGEN_USER_ROWS},
};

// The tables are shared by all generators of the process, so they are sorted by the first init
// alone. Sorting again while another generator searches them would be a data race.
std::once_flag gTablesSorted;

// findBuilder searches the rows with std::lower_bound, which needs them in ascending command
// order. Sorting here means a row listed out of order in the tables is still found.
void sortTables()
{
    for (const le_loggen_table& t : gTables)
        std::sort(t.rows, t.rows + t.count,
                  [](const le_loggen_row& a, const le_loggen_row& b) { return a.command < b.command; });
}

// Scans the few tables in turn, then does a binary search by command within the one that matches.
// Null means that no message is produced for the code, which generateLogMessage treats as nothing
// to send.
le_loggen_builder findBuilder(uint8_t subProtocol, int16_t command)
{
    for (const le_loggen_table& t : gTables) {
        if (t.subProtocol != subProtocol)
            continue;
        const le_loggen_row* begin = t.rows;
        const le_loggen_row* end = t.rows + t.count;
        const le_loggen_row* row = std::lower_bound(
            begin, end, command, [](const le_loggen_row& r, int16_t c) { return r.command < c; });
        // lower_bound gives the first row that is not below the command, so a gap has to be
        // recognised here. Patient command 0xe, for example, lands on the row of 0xf and yields
        // null. The end test must come first, because end cannot be dereferenced.
        return row != end && row->command == command ? row->builder : nullptr;
    }
    return nullptr;
}

// The messages that mean nothing before the patient's clock runs.
bool heldAtTimeZero(int code)
{
    // The whole code is compared, sub-protocol included: top byte 2 with commands 1, 0xF, 0x10 and
    // 0x11.
    return code == 0x2000001 || code == 0x200000F || code == 0x2000010 || code == 0x2000011;
}

// Fills the local calendar time. If the conversion fails, the calendar fields stay as they were
// and the message is still built.
void stampWallClock(log_msg_timestamp* stamp)
{
    std::time_t now = std::time(nullptr);
    std::tm local;
    if (localtime_r(&now, &local) == nullptr) {
        VESO_WARN_INVALID();
        return;
    }
    // The C library counts years from 1900 and months from 0, so March 2024 arrives as 124 and 2.
    stamp->year = (uint16_t)(local.tm_year + 1900);
    stamp->month = (uint8_t)(local.tm_mon + 1);
    stamp->day = (uint8_t)local.tm_mday;
    stamp->hour = (uint8_t)local.tm_hour;
    stamp->minute = (uint8_t)local.tm_min;
    stamp->second = (uint8_t)local.tm_sec;
    stamp->zero = 0;
}

void queueLocalCopy(le_log_gen* gen, char* message, int length)
{
    // The old value decides: a producer that reads 1023 takes the last place, one that reads 1024
    // is over the bound and gives its reservation back.
    if (leFetchAdd(gen->queued, 1) >= VESO_LOGGEN_ROUND) {
        leFetchAdd(gen->queued, -1);
        return;
    }
    vesocompathtxrxarg copy = {nullptr, message, length};
    // A failed put returns its reservation, otherwise the count would creep up until no copy was
    // accepted any more.
    if (gen->tunnel.receive(&gen->tunnel, 0, &copy) < 0)
        leFetchAdd(gen->queued, -1);
}

// Waits out the interval unless a stop comes first.
void pauseRound(le_log_gen* gen)
{
    struct timespec deadline;
    // The interval is scaled by 1000, so 30000 becomes 30000000. The product is an int and
    // overflows for intervals above 2147483. Without a deadline the pause is skipped.
    if (futurecondtime(&deadline, gen->interval * 1000) != 0)
        return;
    lockVESOCondMutexPair(&gen->pause);
    // The flag is tested under the mutex that stopVESOLogGenerator holds while clearing it, so a
    // stop cannot slip in between the test and the wait. A wake-up with the flag still set waits
    // again for the same deadline.
    while (leLoad(gen->running) == 1) {
        if (waitVESOCondTill(&gen->pause, &deadline) != 0)
            break; // the interval is over
    }
    unlockVESOCondMutexPair(&gen->pause);
}

} // namespace

// Picks which of the two references names the patient: the second for SIME, the first for the
// other four sub-protocols. The command plays no part.
int getLogMessageCorePatientReference(uint8_t subProtocol, int16_t, VESOLogMessageCoreReferences* refs)
{
    if (refs == nullptr)
        return VESO_LOG_NO_REFERENCE;
    switch (subProtocol) {
    case VESO_LOG_SUBPROTOCOL_DATA:
    case VESO_LOG_SUBPROTOCOL_PATIENT:
    case VESO_LOG_SUBPROTOCOL_DRUG:
    case VESO_LOG_SUBPROTOCOL_USER:
        return refs->first;
    case VESO_LOG_SUBPROTOCOL_SIME:
        return refs->second;
    default:
        return VESO_LOG_NO_REFERENCE;
    }
}

// On failure, whatever was already made is destroyed again in reverse order, so the caller must
// not call destroyVESOLogGenerator after a -1.
int initVESOLogGenerator(le_log_gen* gen, veso_log_engine* engine, const le_loggen_host* host)
{
    VESO_REQUIRE(gen != nullptr && engine != nullptr);
    std::call_once(gTablesSorted, sortTables);
    gen->running = 0;
    gen->thread = 0;
    gen->interval = VESO_LOGGEN_INTERVAL;
    gen->engine = engine;
    gen->host = host;
    gen->queued = 0;
    veso_data_tunnel_initarg settings = {102400, 51200, 1024, 512, 0, VESO_TUNNEL_WAIT, 1000000, 0};
    if (initCommunicationDataTunnel(&gen->tunnel, &settings) != 0)
        return -1;
    if (initVESOCondMutexPair(&gen->pause) != 0) {
        destroyCommunicationDataTunnel(&gen->tunnel);
        return -1;
    }
    if (initVESOLogProtocolAgent(&gen->agent, gen) != 0) {
        destroyVESOCondMutexPair(&gen->pause);
        destroyCommunicationDataTunnel(&gen->tunnel);
        return -1;
    }
    return 0;
}

int startVESOLogGenerator(le_log_gen* gen, void*)
{
    VESO_REQUIRE(gen != nullptr);
    if (leLoad(gen->running) == 1)
        return 0;
    VESO_LOG(INFO) << "Starting the log generator...";
    // Set before the thread exists, because the thread's loop tests the flag first and would end
    // at once if it still read 0.
    leStore(gen->running, (uint8_t)1);
    return createVESOThread(&gen->thread, runVESOLogGenerator, gen, "log-generator");
}

// Returns only after the thread has ended, so it must not be called from the generator's own
// thread. Calling it on a stopped generator does nothing and gives 0.
int stopVESOLogGenerator(le_log_gen* gen)
{
    VESO_LOG(INFO) << "Stopping the log generator...";
    VESO_REQUIRE(gen != nullptr);
    if (leLoad(gen->running) != 1)
        return 0;
    lockVESOCondMutexPair(&gen->pause);
    leStore(gen->running, (uint8_t)0);
    broadcastVESOCond(&gen->pause.cond);
    unlockVESOCondMutexPair(&gen->pause);
    // The thread may be waiting in either of two places: the broadcast ends a pause, and this ends
    // a wait on the empty tunnel. Without it the join below could block for good.
    int rc = gen->tunnel.wake(&gen->tunnel);
    rc |= joinVESOThread(gen->thread, nullptr);
    gen->thread = 0;
    VESO_LOG(INFO) << "Log generator stopped";
    return rc;
}

int destroyVESOLogGenerator(le_log_gen* gen)
{
    VESO_REQUIRE(gen != nullptr);
    // The thread uses the tunnel and the pause pair, so it has to be joined before they are
    // destroyed.
    if (leLoad(gen->running) == 1)
        stopVESOLogGenerator(gen);
    gen->engine = nullptr;
    gen->host = nullptr;
    gen->running = 0;
    gen->thread = 0;
    gen->interval = VESO_LOGGEN_INTERVAL;
    int rc = destroyCommunicationDataTunnel(&gen->tunnel);
    rc |= destroyVESOCondMutexPair(&gen->pause);
    rc |= destroyVESOProtocolAgent(&gen->agent);
    return rc;
}

// Looks up the identification, patient and clocks, then builds the message twice. The caller's
// core record is filled in place, so two threads must not pass the same one at once.
int generateLogMessage(le_log_gen* gen, le_log_subscriber* subscriber, int code, void* arg)
{
    char ident[VESO_LOGGEN_BUFFER_SIZE] = {};
    char message[VESO_LOGGEN_BUFFER_SIZE] = {};
    VESO_REQUIRE(gen != nullptr && subscriber != nullptr && code >= 0 && arg != nullptr);
    const le_loggen_host* host = gen->host;
    VESO_REQUIRE(gen->engine != nullptr && host != nullptr && host->identification != nullptr &&
                 host->patientTime != nullptr && host->deliver != nullptr);
    log_msg_temp* core;
    // An argument record starts with a pointer to its core part, which lets the core be reached
    // here without knowing the builder's own type.
    std::memcpy(&core, arg, sizeof core);
    VESO_REQUIRE(core != nullptr);
    core->code = code;

    int length;
    if (core->ident == nullptr) {
        length = host->identification(gen->engine, subscriber, ident, VESO_LOGGEN_MAX_IDENT);
        // An unknown source is not an error: there is simply nothing to log.
        if (length <= 0)
            return 0;
        // The host reports the block's own length even when it copied less, so a larger value
        // means a truncated block.
        VESO_REQUIRE(length <= VESO_LOGGEN_MAX_IDENT);
    } else {
        // A block supplied by the caller starts with its length, which counts from the block's
        // first byte, these four included.
        std::memcpy(&length, core->ident, sizeof length);
        VESO_REQUIRE(length >= 0 && length <= VESO_LOGGEN_MAX_IDENT);
        std::memcpy(ident, core->ident, (size_t)length);
    }
    core->ident = ident;

    // Code 0x200000F splits into sub-protocol 2 and command 0xF.
    uint8_t subProtocol = (uint8_t)((uint32_t)code >> 24);
    int patient = getLogMessageCorePatientReference(subProtocol, (int16_t)(code & 0xFFFF), &core->refs);
    if (patient == VESO_LOG_NO_REFERENCE)
        return -1;
    if (host->patientTime(gen->engine, patient, &core->timestamp) != 0)
        return -1;
    if (core->timestamp.patientTime == 0.0f && heldAtTimeZero(code))
        return 0;
    stampWallClock(&core->timestamp);

    le_loggen_builder build = findBuilder(subProtocol, (int16_t)(code & 0xFFFF));
    if (build == nullptr)
        return 0;
    int mode = 4;
    length = VESO_LOGGEN_BUFFER_SIZE;
    // A failed host-order build only costs the local copy; delivery is still attempted.
    if (build(&gen->agent, &mode, arg, message, &length) >= 0)
        queueLocalCopy(gen, message, length);
    // The builder gets both values by pointer and may have changed them, so mode and capacity are
    // set afresh for the network-order build.
    mode = 0;
    length = VESO_LOGGEN_BUFFER_SIZE;
    if (build(&gen->agent, &mode, arg, message, &length) < 0)
        return -1;
    vesocompathtxrxarg delivered = {nullptr, message, length};
    return host->deliver(gen->engine, patient, subProtocol, &delivered, mode);
}

void* runVESOLogGenerator(void* arg)
{
    auto* gen = (le_log_gen*)arg;
    char* buffer = (char*)std::malloc(VESO_LOGGEN_BUFFER_SIZE);
    if (buffer == nullptr) {
        VESO_LOG(ERROR) << "Error while allocating memory";
        return nullptr;
    }
    while (leLoad(gen->running) == 1) {
        // A round ends after 1024 copies or when a stop wakes the empty tunnel. Until then an
        // empty tunnel makes the thread wait for the next copy.
        for (int taken = 0; taken < VESO_LOGGEN_ROUND; taken++) {
            vesocompathtxrxarg copy = {nullptr, buffer, VESO_LOGGEN_BUFFER_SIZE};
            // Only an empty tunnel that has been woken gives no message.
            if (gen->tunnel.send(&gen->tunnel, 0, &copy) < 0)
                break;
            // The place is freed only once the copy has left the tunnel, so the count does not
            // fall below what is really waiting.
            leFetchAdd(gen->queued, -1);
            proto_msg_txrxarg dropped = {};
            commPathArgToMsgTxRxArg(&dropped, &copy);
        }
        pauseRound(gen);
    }
    std::free(buffer);
    return nullptr;
}

} // namespace com_zir::logengine
