// The connection and parameter facade of the client library, with its
// value types nested in it: parameters and their definitions, connection
// options, the connection state, the result of every operation and the
// callback interface through which the library reports state changes and
// data. Every call forwards to the protocol object a derived class creates
// (AppClient); the facade adds only its waiting loops (CSClient.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <set>
#include <vector>

namespace com_zir {

class CSClientProtocol;
class RawMessage;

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

    explicit CSClient(uint32_t options);
    virtual ~CSClient();
    CSClient(const CSClient&) = delete;
    CSClient& operator=(const CSClient&) = delete;

    // The address in network byte order.
    virtual Result open(uint32_t address, uint16_t port, const ConnectionOptions* options = nullptr);
    // A dotted IPv4 address; any other text is refused with 3.
    Result open(const std::string& address, uint16_t port, const ConnectionOptions* options = nullptr);
    // True once closed, checked at once and after each of two 1-second pauses.
    virtual bool close();
    Result sendMessage(const RawMessage& message);

    uint32_t getOptions() const;
    bool hasOptions(uint32_t bits) const;
    State getConnectionState() const;
    std::string getServerVersion() const;
    uint32_t getProtocolVersion() const;
    std::string getServerIPAddress() const;
    uint16_t getServerPort() const;
    // Checks once a second, up to the given number of times, and once more
    // at the end.
    bool waitForConnectionState(State state, unsigned seconds);

    Result registerOutputParameter(const OutputDef& definition);
    Result registerOutputParameters(const OutputDef* definitions, size_t count);
    Result registerOutputParameters(const std::vector<OutputDef>& definitions);
    Result unregisterOutputParameter(const std::string& id);
    Result unregisterOutputParameters(const std::vector<std::string>& ids);
    Result unregisterOutputParameters(const OutputDef* definitions, size_t count);
    Result unregisterAllOutputParameters();
    Result registerInputParameter(const InputDef& definition);
    Result registerInputParameters(const InputDef* definitions, size_t count);
    Result registerInputParameters(const std::vector<InputDef>& definitions);
    Result unregisterInputParameter(const std::string& id);
    Result unregisterInputParameters(const std::vector<std::string>& ids);
    Result unregisterInputParameters(const InputDef* definitions, size_t count);
    Result unregisterAllInputParameters();
    size_t getNumberOfRegisteredOutputParameters() const;
    size_t getNumberOfRegisteredInputParameters() const;
    size_t getNumberOfUnregisteredOutputParameters() const;
    size_t getNumberOfUnregisteredInputParameters() const;
    bool isOutputParameterRegistered(const std::string& id) const;
    bool isInputParameterRegistered(const std::string& id) const;
    // Checks once a second, up to the given number of times, whether no
    // entry waits for confirmation.
    bool waitForOutputsToBeRegistered(unsigned seconds);
    bool waitForInputsToBeRegistered(unsigned seconds);

    Result publishParameter(const Parameter& parameter);
    Result publishParameters(const std::vector<Parameter>& parameters);
    Result publishParameters(const Parameter* parameters, size_t count);
    bool findPublishedParameter(const std::string& id, Parameter& parameter) const;
    void getAllPublishedParameters(std::vector<Parameter>& parameters) const;

    bool addCallbackInterface(CallbackIface* callback);
    bool removeCallbackInterface(CallbackIface* callback);
    bool hasCallbackInterface(CallbackIface* callback) const;
    size_t getNumCallbackInterfaces() const;
    void getCallbackInterfaces(std::set<CallbackIface*>& set) const;

    static std::string getClientVersion();

    // How long the destructor waits for the connection's main thread.
    static constexpr unsigned DESTROY_WAIT_SECONDS = 5;

protected:
    // Takes the protocol object, which the facade owns from then on.
    void setProtocol(CSClientProtocol* protocol) { mProtocol = protocol; }
    CSClientProtocol* protocol() const { return mProtocol; }

private:
    CSClientProtocol* mProtocol = nullptr;
};

} // namespace com_zir
