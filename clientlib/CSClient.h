// The value types of the client library, nested in CSClient: parameters
// and their definitions, connection options, the connection state, the
// result of every operation and the callback interface through which the
// library reports state changes and data. The facade's own operations are
// built on top of the connection protocol (CSClientProtocol.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace com_zir {

class CSClient {
public:
    enum State : int32_t {
        CLOSED = 0,
        CONNECTING = 1,
        CONNECTED = 2,
        CLOSING = 3,
        READY = 4,
        RECONNECT_WAIT = 5,
    };

    enum Result : int32_t {
        SUCCESS = 0,
        NOT_CONNECTED = 1,
        CONNECTION_FAILED = 2, // also: already open, a thread failed to start
        INVALID_ARGUMENT = 3,  // also: a message of unknown type
        NO_ACTIVE_SCE = 4,     // or the scenario is only loaded
        SCE_ACTIVE = 5,        // or another one is loaded
        FAILED = 6,
    };

    // The type word of a parameter, an input or an output.
    enum ParameterType : int32_t { TYPE_INVALID = 0, TYPE_FLOAT = 1, TYPE_INTEGER = 2 };

    // Four value bytes: a float or a signed integer, as the type says.
    union Value {
        float f;
        int32_t i;
    };

    struct Parameter {
        std::string id;
        Value value = {0.0f};
        int32_t type = TYPE_INVALID;
        uint8_t override = 0;
    };

    // Rate 1: a 12 ms period, 3: a 120 ms period, any other: period 0.
    struct InputDef {
        std::string id;
        int32_t type = TYPE_INVALID;
        int32_t rate = 0;
    };

    struct OutputDef {
        std::string id;
        int32_t type = TYPE_INVALID;
    };

    // 0 keeps the system's buffer size.
    struct ConnectionOptions {
        int32_t receiveBufferSize = 0;
        int32_t sendBufferSize = 0;
    };

    // Registered by the application, which owns it; every call does nothing
    // unless overridden.
    class CallbackIface {
    public:
        virtual ~CallbackIface() = default;
        virtual void connectionStateChanged(State, State) {}
        virtual void parametersUpdated(const std::vector<Parameter>&) {}
        virtual void registrationComplete(const std::vector<OutputDef>&) {}
        virtual void registrationComplete(const std::vector<InputDef>&) {}
    };

    // An id text travels in a 32-byte field padded with zero bytes.
    static constexpr size_t ID_FIELD_SIZE = 32;
    static constexpr size_t MAX_ID_LENGTH = ID_FIELD_SIZE - 1;
};

} // namespace com_zir
