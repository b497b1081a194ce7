// A core service's log engine for tests, started as the server starts it,
// with the log messages it delivers kept as the generator hands them to
// delivery (network order), beside the engine's own delivery, which still
// runs. The capture is installed between the engine's init and its start,
// before any thread of the engine reads the generator's host; one capture
// at a time in a test program. A kept message is read back field by field.
#pragma once

#include "VESOLogEngine.h"

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace logenginetest {

using namespace com_zir::logengine;

// One delivered log message in network order.
struct LogMessage {
    std::vector<char> bytes;

    uint32_t word(size_t at) const
    {
        uint32_t w = 0;
        if (at + 4 <= bytes.size())
            std::memcpy(&w, bytes.data() + at, 4);
        return ntohl(w);
    }
    float real(size_t at) const
    {
        const uint32_t w = word(at);
        float f;
        std::memcpy(&f, &w, sizeof f);
        return f;
    }
    size_t stampAt() const { return VESO_LOG_HEADER_SIZE + word(VESO_LOG_HEADER_SIZE); }
    size_t payloadAt() const { return stampAt() + VESO_LOG_TIMESTAMP_SIZE + VESO_LOG_CORE_HEADER_SIZE; }
    float patientTime() const { return real(stampAt() + VESO_LOG_TS_PATIENT_TIME); }
    int32_t code() const { return (int32_t)word(stampAt() + VESO_LOG_TIMESTAMP_SIZE); }
    int32_t patient() const { return (int32_t)word(stampAt() + VESO_LOG_TIMESTAMP_SIZE + 4); }
    // The payload's 32-bit word at index i.
    uint32_t payloadWord(int i) const { return word(payloadAt() + 4 * (size_t)i); }
    // The payload's raw byte at offset i.
    uint8_t payloadByte(size_t i) const
    {
        const size_t at = payloadAt() + i;
        return at < bytes.size() ? (uint8_t)bytes[at] : 0;
    }
    size_t payloadSize() const { return bytes.size() > payloadAt() ? bytes.size() - payloadAt() : 0; }
};

struct LogCapture {
    static inline std::mutex mutex;
    static inline std::condition_variable arrived;
    static inline std::deque<LogMessage> kept;
    static inline const le_loggen_host* real = nullptr;
    static inline le_loggen_host host{};

    static int deliver(veso_log_engine* engine, int patient, uint8_t subProtocol, vesocompathtxrxarg* message,
                       int mode)
    {
        {
            std::lock_guard<std::mutex> hold(mutex);
            kept.push_back({std::vector<char>(message->buffer, message->buffer + message->length)});
        }
        arrived.notify_all();
        return real->deliver(engine, patient, subProtocol, message, mode);
    }

    explicit LogCapture(veso_log_engine* engine)
    {
        std::lock_guard<std::mutex> hold(mutex);
        kept.clear();
        real = engine->generator.host;
        host = {real->identification, real->patientTime, deliver};
        engine->generator.host = &host;
    }

    // The next kept message of that code within the time; the others
    // before it are dropped.
    std::optional<LogMessage> next(int32_t code, double seconds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        std::unique_lock<std::mutex> hold(mutex);
        for (;;) {
            while (!kept.empty()) {
                LogMessage m = std::move(kept.front());
                kept.pop_front();
                if (m.code() == code)
                    return m;
            }
            if (arrived.wait_until(hold, deadline) == std::cv_status::timeout && kept.empty())
                return std::nullopt;
        }
    }
};

// The log engine with its capture, and the patient adds and removals
// that the patient events make, under the manager's mutex.
struct CapturedLogEngine {
    veso_log_engine* engine = nullptr;
    std::unique_ptr<LogCapture> capture;

    // False after a failed step, which leaves nothing running.
    bool start(veso_core_service* core)
    {
        engine = createVESOLogEngine(nullptr);
        if (engine == nullptr)
            return false;
        const int id = getCoreServiceID(core);
        logengine_initarg init = {id, 0, VESO_LOG_ENGINE_SAMPLE_INTERVAL, {id, nullptr, nullptr}};
        if (initVESOLogEngine(engine, &init) != 0) {
            std::free(engine);
            engine = nullptr;
            return false;
        }
        capture = std::make_unique<LogCapture>(engine);
        if (setVESOLogEngineCoreService(engine, core) != 0 || startVESOLogEngine(engine, nullptr) != 0) {
            release();
            return false;
        }
        return true;
    }
    veso_log_engine_patmgr* manager() { return getLogEnginePatientManager(engine); }
    int addPatient(int id)
    {
        lockLEPatientManager(manager());
        const int result = addLEPatientManagerPatient(manager(), id);
        unlockLEPatientManager(manager());
        return result;
    }
    int removePatient(int id)
    {
        lockLEPatientManager(manager());
        const int result = delLEPatientManagerPatient(manager(), id);
        unlockLEPatientManager(manager());
        return result;
    }
    // Removes the patient when it is still there, as its stop does (the
    // engine's own stop withdraws the patient services it holds), then
    // stops and frees the engine: 0 when every step went through.
    int end(int id)
    {
        if (engine == nullptr)
            return 0;
        int rc = 0;
        if (getLogEnginePatient(engine, id) != nullptr)
            rc |= removePatient(id);
        return rc | release();
    }

private:
    int release()
    {
        int rc = stopVESOLogEngine(engine);
        rc |= destroyVESOLogEngine(engine);
        std::free(engine);
        engine = nullptr;
        return rc;
    }
};

} // namespace logenginetest
