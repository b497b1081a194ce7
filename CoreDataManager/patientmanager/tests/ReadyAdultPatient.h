// A core service with the real manager (which knows its core service) and
// directory, an event distribution centre that counts the patient events
// and keeps the last one, and a ready real adult patient added as the
// manager's first local patient: what the tests of the actions on a
// patient without database build on.
#pragma once

#include "ManagerFixture.h"
#include "RealPatient.h"
#include "VESOCoreService.h"
#include "VESOCoreServiceActions.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <vector>

namespace cdm_test {

struct ReadyAdultPatient : ::testing::Test {
    static inline std::vector<char> lastEvent;
    static inline std::atomic<int> eventCount{0};

    veso_core_service core{};
    const veso_coredatamanager_ops* ops = nullptr;
    veso_coredatamanager* m = nullptr;
    int id = 0;

    static int recordEvent(veso_cs_evt_center*, cs_action_src*, cs_target_idinfo*, proto_msg_txrxarg* message)
    {
        lastEvent.assign(message->buffer, message->buffer + message->length);
        eventCount++;
        return 0;
    }

    void SetUp() override
    {
        real_patient::setUpModelEngine();
        initCoreServiceWithManager(&core, true);
        cs_evtcenter_initarg center = {0, 0, recordEvent, &core};
        ASSERT_EQ(addCoreServiceEventDistributionCenter(&core, &center), 0);
        ops = getCoreServiceDataManagerOperations(&core);
        m = getCoreServiceDataManager(&core);
        patient* model = createPatientWithVESOTemplate(VESO_PATIENT_ADULT);
        ASSERT_NE(model, nullptr);
        ASSERT_EQ(initPatient(model, nullptr), 0);
        id = addCoreDataManagerPatient(m, model);
        ASSERT_EQ(id, kCoreServiceId);
        ASSERT_EQ(setCoreDataManagerPatientState(m, id, 3), 0);
        eventCount = 0;
    }
    void TearDown() override { EXPECT_EQ(destroyVESOCoreService(&core), 0); }

    static int16_t eventCode()
    {
        int16_t code = 0;
        std::memcpy(&code, lastEvent.data() + 10, 2); // the header stays in host order
        return code;
    }
    // The last event's payload word at index i, in host order.
    static int32_t eventWord(int i)
    {
        uint32_t word = 0;
        std::memcpy(&word, lastEvent.data() + 12 + 4 * i, 4);
        return (int32_t)ntohl(word);
    }
    // The last event's last payload word: its success flag.
    static int32_t eventSuccess()
    {
        uint32_t word = 0;
        std::memcpy(&word, lastEvent.data() + lastEvent.size() - 4, 4);
        return (int32_t)ntohl(word);
    }
};

} // namespace cdm_test
