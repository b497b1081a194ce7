// Service 2 on a core service with the patient manager double and the
// core-manager patient fixture: agents placed in the provider's slots as a
// relay has them before its flow is linked, the binding argument of the
// fixture's patient, and a send that records what an agent sends.
#pragma once

#include "CorePatientFixture.h"
#include "PatientManagerDouble.h"
#include "PlacedCoreAgent.h"
#include "UpdateRows.h"
#include "VESOAppDataMessages.h"
#include "VESOCoreServicePlugin.h"
#include "VESOCoreServicePluginCoreService.h"
#include "XBarTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace servicetwotest {

using coreservicetest::PatientManagerDouble;

constexpr int kLocal = 0x00010002;
constexpr int kRemote = 0x00030002;

struct Sent {
    int32_t patientId;
    int32_t kind;
    int16_t command;
    int32_t rows; // the row count of a list message
    int length;
    std::vector<patdata_update_row> list; // an update message's rows
};
inline std::vector<Sent> sent;

// A built inter-service message in the builder's default mode: 32 header
// bytes, the application root's sub-header, the data sub-protocol's (its
// command in the first two bytes), then the words.
inline int recordSend(veso_corepatdataservice_agt*, int, int, vesocompathtxrxarg* m)
{
    Sent s{};
    std::memcpy(&s.command, m->buffer + 36, 2);
    std::memcpy(&s.patientId, m->buffer + 40, 4);
    std::memcpy(&s.kind, m->buffer + 44, 4);
    std::memcpy(&s.rows, m->buffer + 48, 4);
    s.length = m->length;
    if (s.command == VESO_APP_CMD_UPDATE_PATIENT)
        s.list = updaterows::rowsAt(m->buffer + 52, s.rows);
    sent.push_back(s);
    return m->length;
}

struct ServiceTwo : ::testing::Test {
    pdc_test::CorePatient patient;
    PatientManagerDouble manager;
    veso_core_service core{};
    xbartest::Node node;

    void SetUp() override
    {
        pdc_test::current() = &patient;
        sent.clear();
        cs_core_initarg arg{};
        arg.coreServiceId = 1 << 16;
        arg.host = &core;
        ASSERT_EQ(initVESOCoreService(&core, &arg), 0);
        node.init(1);
        ASSERT_EQ(setCoreServiceDataXBar(&core, &node.xbar), 0);
        manager.patientRecord = &patient.record;
        manager.patientOps = pdc_test::patientOps();
        manager.installIn(&core);
        ASSERT_EQ(addCoreServiceXBarCoreServicePlugin(&core), CS_CORE_SERVICE_ID);
        ASSERT_EQ(startVESOCSXBarService(directory(), &node.xbar), 0);
    }
    void TearDown() override
    {
        for (int slot = 0; slot < CS_XBAR_SERVICE_AGENTS; slot++)
            xbarDeclineCSCoreService(provider(), nullptr, slot, -1);
        EXPECT_EQ(destroyVESOCoreService(&core), 0);
        node.finish();
    }

    veso_core_general_service* directory() { return getCoreServiceDataGeneralService(&core); }
    veso_service_provider* provider() { return getCoreServiceXBarPluginServiceProvider(&core, CS_CORE_SERVICE_ID); }

    // An agent in a slot of the provider, as a relay has it before its flow
    // is linked.
    veso_corepatdataservice_agt* placed(int owner, int patientId, int peer)
    {
        return placeCoreAgent(provider(), owner, patientId, peer);
    }

    // An agent bound to the local patient whose sends are recorded.
    veso_corepatdataservice_agt* recordingLocalAgent()
    {
        veso_corepatdataservice_agt* agent = placed(1 << 16, VESO_NO_PATIENT, 0x30000);
        if (agent == nullptr)
            return nullptr;
        veso_pdsagt_initarg local = binding(kLocal);
        if (setCorePDSAgentPatientData(agent, &local) != 1)
            return nullptr;
        agent->send = recordSend;
        return agent;
    }

    veso_pdsagt_initarg binding(int patientId, int kind = VESO_PDSAGT_RELAY)
    {
        patient.record.reference = patientId;
        veso_pdsagt_initarg init{};
        init.core_service_id = 1 << 16;
        init.kind = kind;
        init.patient_table_slot = 7;
        init.patient_id = patientId;
        init.patient = &patient.record;
        init.ops = pdc_test::patientOps();
        return init;
    }
};

} // namespace servicetwotest
