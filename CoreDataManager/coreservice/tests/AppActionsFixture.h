// The fixtures of the action tests: a core service with the recording
// patient manager installed, and an application protocol agent over it
// that dispatches requests made by the builders or by hand.
#pragma once

#include "PatientManagerDouble.h"
#include "VESOCSAppProtoAction.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace coreservicetest {

constexpr int kLocal = 0x10003;   // a patient of this core service (id 0x10000)
constexpr int kForeign = 0x20003; // a patient of another core service
constexpr int kUnknown = 0x10009; // local, but the patient manager does not know it

struct CoreWithDouble : ::testing::Test {
    veso_core_service core{};
    PatientManagerDouble manager;
    cs_action_src source{};

    void SetUp() override
    {
        cs_core_initarg arg{};
        arg.coreServiceId = 1 << 16;
        arg.host = &core;
        ASSERT_EQ(initVESOCoreService(&core, &arg), 0);
        manager.patients = {kLocal, kForeign};
        manager.installIn(&core);
        ASSERT_EQ(setCDGSXBarID(directory(), arg.coreServiceId), 0); // the key of the local lists
        setAppActionSource(&source, 0x03000000, nullptr);
    }
    void TearDown() override { EXPECT_EQ(destroyVESOCoreService(&core), 0); }
    veso_core_general_service* directory() { return getCoreServiceDataGeneralService(&core); }
    void listPatient(const cdgs_patlist_elem& e) { ASSERT_EQ(PatientManagerDouble::listPatient(directory(), e), 0); }
    void listSimulator(const cdgs_simlist_elem& e)
    {
        ASSERT_EQ(PatientManagerDouble::listSimulator(directory(), e), 0);
    }
};

// ---- the application command actions ----

using Bytes = std::vector<char>;

// A request as the builders make it: header in host order (no agent), the
// payload's words in the builder's mode, which is returned alongside.
struct Request {
    Bytes bytes;
    int mode;
};

template <typename Build>
inline Request built(Build build)
{
    Request r{Bytes(VESO_PROTOCOL_MESSAGE_BUFFER), -1};
    int size = (int)r.bytes.size();
    const int length = build(&r.mode, r.bytes.data(), &size);
    EXPECT_GT(length, 0);
    r.bytes.resize(length > 0 ? (size_t)length : 0);
    return r;
}

// A payload made by hand (its words in mode 0) behind a host-order header,
// for the commands without a builder.
inline Request raw(uint8_t subProtocol, int16_t command, const Bytes& payload)
{
    Request r{Bytes(VESO_PROTOCOL_MESSAGE_BUFFER), 0};
    if (!payload.empty())
        std::memcpy(r.bytes.data(), payload.data(), payload.size());
    int size = (int)r.bytes.size();
    EXPECT_GT(addAppProtocolHeader(subProtocol, command, r.bytes.data(), (int)payload.size(), &size), 0);
    r.bytes.resize((size_t)size);
    return r;
}

inline Bytes words(std::initializer_list<int32_t> list, int mode = 0)
{
    Bytes out;
    for (int32_t w : list) {
        protoFourBytesHostToNetwork(&w, mode);
        const char* p = (const char*)&w;
        out.insert(out.end(), p, p + 4);
    }
    return out;
}

struct AppActions : CoreWithDouble {
    veso_protocol_agent app{};
    char buffer[VESO_PROTOCOL_MESSAGE_BUFFER];
    proto_msg_txrxarg message{};

    void SetUp() override
    {
        CoreWithDouble::SetUp();
        ASSERT_EQ(setCoreServiceAppProtocolDefaultActions(), 0);
        ASSERT_EQ(initVESOAppProtocolAgent(&app, &core), 0);
    }
    void TearDown() override
    {
        destroyVESOAppProtocolAgent(&app);
        CoreWithDouble::TearDown();
    }

    // Dispatches the request as an application would have it arrive.
    int dispatch(const Request& r, uint32_t attribute = 0)
    {
        std::memcpy(buffer, r.bytes.data(), r.bytes.size());
        message = {};
        message.buffer = buffer;
        message.length = (int32_t)r.bytes.size();
        message.address = source.address;
        message.attribute = attribute;
        return translateProtocolAgent(&app, &message, r.mode);
    }
    // The reply's command and its payload words, read in the given mode.
    int16_t replyCommand() const
    {
        int16_t command;
        std::memcpy(&command, buffer + 10, sizeof(command));
        return command;
    }
    int32_t replyWord(int index, int mode) const
    {
        int32_t w;
        std::memcpy(&w, buffer + VESO_APP_HEADER_SIZE + 4 * index, sizeof(w));
        protoFourBytesNetworkToHost(&w, mode);
        return w;
    }
};

inline Request startRequest(int patient)
{
    const app_proto_cmd_arg arg = {patient, nullptr, 0};
    return built([&](int* mode, char* b, int* size) {
        *mode = 0;
        return m_g_start_patient(nullptr, mode, &arg, b, size);
    });
}

} // namespace coreservicetest
