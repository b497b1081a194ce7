// The seeded demo scenario opened from the test run's PostgreSQL into a
// core service with the real patient manager and started on its threads,
// with the core service's event distribution centre keeping every patient
// event the chain actions send: what the tests of the actions on a running
// patient build on.
#pragma once

#include "CoreServiceWithManager.h"
#include "DataBlockAccess.h"
#include "DatabaseTest.h"
#include "DataIdentifier.h"
#include "VESOCoreServiceActions.h"
#include "VESOThread.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace cdm_test {

// One patient event as the distribution centre received it.
struct SentEvent {
    std::vector<char> bytes;

    int16_t code() const
    {
        int16_t c = 0;
        std::memcpy(&c, bytes.data() + 10, 2); // the header stays in host order
        return c;
    }
    // The payload's 32-bit word at index i, in host order.
    int32_t word(int i) const
    {
        uint32_t w = 0;
        std::memcpy(&w, bytes.data() + 12 + 4 * i, 4);
        return (int32_t)ntohl(w);
    }
    // The NUL-terminated text from word index i on.
    std::string text(int i) const
    {
        const char* p = bytes.data() + 12 + 4 * i;
        return std::string(p, strnlen(p, bytes.size() - 12 - 4 * i));
    }
    // The text whose length is the word at index i, right after it.
    std::string counted(int i) const { return std::string(bytes.data() + 12 + 4 * (i + 1), (size_t)word(i)); }
};

struct SeededPatient : DatabaseTest, CoreServiceWithManager {
    static constexpr int kSeeded = 1; // the demo scenario of db/seed
    static inline std::mutex eventsMutex;
    static inline std::vector<SentEvent> events;

    cs_action_src source{};
    int id = VESO_NO_PATIENT;

    static int keep(veso_cs_evt_center*, cs_action_src*, cs_target_idinfo*, proto_msg_txrxarg* message)
    {
        std::lock_guard<std::mutex> hold(eventsMutex);
        events.push_back({std::vector<char>(message->buffer, message->buffer + message->length)});
        return 0;
    }

    void SetUp() override
    {
        DatabaseTest::SetUp();
        setUp();
        cs_evtcenter_initarg center = {0, 0, keep, core};
        ASSERT_EQ(addCoreServiceEventDistributionCenter(core, &center), 0);
        setAppActionSource(&source, 0x03000001, nullptr);
        id = x_openPatient(core, &source, kCoreServiceId | kSeeded);
        ASSERT_EQ(id, kCoreServiceId);
        ASSERT_EQ(csStartPatient(core, &source, id), 0);
        takeEvents();
    }
    void TearDown() override
    {
        // The manager's own stop, which deletes the patient.
        if (getCoreDataManagerCMPatient(manager, id) != nullptr) {
            EXPECT_EQ(getCoreServiceDataManagerOperations(core)->x_stopPatient(manager, &source, id), 0);
        }
        tearDown();
        DatabaseTest::TearDown();
    }

    // The events sent since the last call.
    static std::vector<SentEvent> takeEvents()
    {
        std::lock_guard<std::mutex> hold(eventsMutex);
        std::vector<SentEvent> out;
        out.swap(events);
        return out;
    }

    patient* model() { return getCoreDataManagerMEPatient(manager, id); }
    veso_coremanager_patient* record() { return getCoreDataManagerCMPatient(manager, id); }

    // A model variable by its alias or, failing that, by its name.
    int indexOf(const char* alias) const
    {
        const _VESOVariableBasicUnit_t* unit = com_zir::model::getMEVariableBasicUnitByAlias(VESO_PATIENT_ADULT, alias);
        return unit != nullptr ? unit->index : com_zir::model::meVariableNameToIndex(alias);
    }
    // Writes a model value into the live block with the flag, as an outside
    // write does; the running models take it at their next tick.
    void setModel(const char* alias, float value, int32_t flag)
    {
        uint32_t reference = com_zir::model::variableIndexToReference(indexOf(alias));
        int32_t mode = flag;
        patient_model_x_arg arg{1, &reference, nullptr, &value, &mode};
        ASSERT_EQ(setPatientModelDataByReferences(model(), &arg), 0);
    }
    // Lets the running models take what was written: true once the
    // patient's time moved on by seconds, within a deadline.
    bool runFor(float seconds)
    {
        const float until = getPatientTime(model()) + seconds;
        for (int i = 0; i < 10000 && getPatientTime(model()) < until; i++)
            vesoUSleep(1000);
        return getPatientTime(model()) >= until;
    }
    // The models' own time in seconds: the ticks they computed. A machine
    // too busy for the speed asked for drops ticks, so the patient's time
    // runs ahead of it.
    float modelTime() { return modelValue("PATIENTTIME").first / 1000.0f; }
    // Lets the models compute seconds of their own time: false if they did
    // not within a minute.
    bool computeFor(float seconds)
    {
        const float until = modelTime() + seconds;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (modelTime() < until && std::chrono::steady_clock::now() < deadline)
            vesoUSleep(1000);
        return modelTime() >= until;
    }
    std::pair<float, int32_t> modelValue(const char* alias)
    {
        const int index = indexOf(alias);
        return {com_zir::model::loadBlockValue(&model()->live, index),
                com_zir::model::blockFlagOf(&model()->indicator, index).load()};
    }
};

} // namespace cdm_test
