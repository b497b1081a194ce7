// The delivery component's notification event: its 16-byte payload and
// address as the engine's gateway receives them, and the failures.
#include "SEPatientFixture.h"
#include "VESOSEControlComponent.h"
#include "VESOYKDDeliveryControl.h"

#include "CaptureLog.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <string>

namespace {

struct Sent {
    std::string bytes;
    interservice_msgaddr address;
    int mode;
    veso_simulation_engine* engine;
};
std::vector<Sent> sent;
int gatewayResult = 0;

// Reads one payload word at any alignment, since memcpy makes no demand on the pointer, and turns
// it from network to host order. The cast to a signed type lets negative arguments come back as
// they were sent: the bytes FF FF FF FE read as -2.
int32_t word(const char* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return int32_t(ntohl(v));
}

// Takes the place of the engine's send hook. It copies the bytes into a string, so the checks do
// not depend on the message buffer outliving the call, and answers with gatewayResult, so a test
// can choose success or failure.
int gateway(veso_simulation_engine* engine, proto_msg_txrxarg* m, int mode)
{
    sent.push_back({std::string(m->buffer, size_t(m->length)), m->address, mode, engine});
    return gatewayResult;
}

class DeliveryEvent : public SEPatientTest {
protected:
    se_ctrl_component component = {};
    void SetUp() override
    {
        SEPatientTest::SetUp();
        // The 7 given here is what the payload test expects in the second word.
        ASSERT_EQ(setSEPatientCoreServicePatient(&patient, 7, 1), 0);
        component.plugin.patient = &patient;
        component.engine = (veso_simulation_engine*)&engineStandIn;
        // The record and the result live at file scope and outlast a test, so they are reset
        // before the hook is installed.
        sent.clear();
        gatewayResult = 0;
        vesoSECoreServiceSend = gateway;
    }
    void TearDown() override
    {
        vesoSECoreServiceSend = nullptr;
        SEPatientTest::TearDown();
    }
};

TEST_F(DeliveryEvent, PayloadAndAddressReachTheGateway)
{
    ASSERT_EQ(generateDeliveryNotificationEvent(&component, 0x12, 3, -2), 0);
    ASSERT_EQ(sent.size(), 1u);
    const Sent& s = sent[0];
    EXPECT_EQ(s.mode, 0);
    EXPECT_EQ(s.engine, component.engine);
    EXPECT_EQ(s.address.src_service, 0x10000000);
    EXPECT_EQ(s.address.dst_service, 0x10000000);
    EXPECT_EQ(s.address.src_link, -1);
    EXPECT_EQ(s.address.dst_token, -1);
    // The payload is located from the end of the message, whatever precedes it. This must be an
    // ASSERT: with fewer than 16 bytes the subtraction below would point before the buffer.
    ASSERT_GE(s.bytes.size(), 16u);
    // Mode 0: the four words in network byte order.
    const char* payload = s.bytes.data() + s.bytes.size() - 16;
    EXPECT_EQ(word(payload), getSEPatientReference(&patient));
    EXPECT_EQ(word(payload + 4), 7);
    EXPECT_EQ(word(payload + 8), 3);
    EXPECT_EQ(word(payload + 12), -2);
}

TEST_F(DeliveryEvent, FailuresAreReported)
{
    // Once the gateway refuses, its -1 has to appear both in the return value and in the logged
    // line.
    gatewayResult = -1;
    CapturedLog log = captureLog([&] { EXPECT_EQ(generateDeliveryNotificationEvent(&component, 0x14, -1, -1), -1); });
    EXPECT_NE(log.err.find("Error sendSimulationEngineCoreServiceData: -1"), std::string::npos) << log.err;
    vesoSECoreServiceSend = nullptr; // no engine gateway installed
    captureLog([&] { EXPECT_EQ(generateDeliveryNotificationEvent(&component, 0x14, -1, -1), -1); });
    EXPECT_EQ(generateDeliveryNotificationEvent(nullptr, 0x14, -1, -1), -1);
}

} // namespace
