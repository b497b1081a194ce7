// The log side of the engine's tests: an engine registered with the core
// service as 0x12 that receives every simulator event the components send
// through the engine's gateway, read back in the order they arrived. The
// engine's own connect event (0x0A) is skipped.
#pragma once

#include "Eventually.h"
#include "TestEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

struct SimulatorEventLog {
    coreservicetest::TestEngine log;
    coreservicetest::EngineRecord record{0x12, 9, 0x7F, &log.tunnel, {1, 3, 4}, "Log Engine"};
    size_t seen = 0; // messages looked at

    // Registers with the core service and starts receiving.
    void attach(veso_core_service* core)
    {
        ASSERT_EQ(engineRegisterWithCoreService(core, &record.arg), 0x12000000);
        log.start();
    }
    void detach(veso_core_service* core)
    {
        EXPECT_EQ(engineUnRegisterWithCoreService(core, &record.arg), 0);
        log.stop();
    }

    // The event code of a simulator event message, -1 for none.
    static int code(const coreservicetest::Message& m) { return m.size() < 40 ? -1 : coreservicetest::big16(m, 38); }

    // The next simulator event of the patient (reference and core-service
    // patient checked), empty when none came within the deadline.
    coreservicetest::Message next(int32_t reference, int32_t patient, double seconds = 3.0)
    {
        using namespace coreservicetest;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        auto left = [&] { return std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count(); };
        while (eventually([&] { return log.count() > seen; }, left())) {
            Message m = log.at(seen++);
            if (m.size() < 52 || m[1] != 4 || m[33] != 3 || code(m) == 0x0A)
                continue;
            EXPECT_EQ(big32(m, 40), reference);
            EXPECT_EQ(big32(m, 44), patient);
            return m;
        }
        return {};
    }
};
