// The connection and parameter facade of the client library, with its
// value types nested in it: parameters and their definitions, connection
// options, the connection state, the result of every operation and the
// callback interface through which the library reports state changes and
// data. Every call forwards to the protocol object a derived class creates
// (AppClient); the facade adds only its waiting loops (CSClient.cpp).
//
// Threads. Any call may come from any thread of the application. open()
// starts the connection's main thread, one per client, which connects,
// receives and decodes everything the server sends and runs the callbacks;
// it ends with close() or the destructor. Nothing is received while a
// callback runs: a callback must return promptly and must not wait for
// what the connection has yet to receive (waitForConnectionState, the
// waitFor...Registered calls, a reply). Only the changes that open(),
// close() and the destructor make themselves (to CONNECTING, to CLOSING)
// reach connectionStateChanged on the thread that called them, with the
// connection's state lock held: that callback must not call open() or
// close().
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

    // SUCCESS means sent: the request left on the connection, not that the
    // server took it. What the server made of it comes later, as a reply,
    // an event or a confirmation (the callbacks, AppClient::getActiveSce,
    // the is...Registered calls). A registration gives SUCCESS also when
    // it sent nothing and kept the request for later (no connection, no
    // scenario running: see registerInputParameters), and so does a
    // publication kept for an output not yet confirmed.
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

    // An input is a value the server sends this client. Its rate sets the
    // period asked for: 1 every 12 ms, 3 every 120 ms (or as often as the
    // variable allows); any other rate, 2 for instance, asks for period 0,
    // which the server serves on change: it sends the value when it has
    // changed, looked at on the variable's fastest period (12 ms for the
    // patient's model variables).
    struct InputDef {
        std::string id;
        int32_t type = TYPE_INVALID;
        int32_t rate = 0;
    };

    // An output is a value this client publishes into the patient.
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
    // unless overridden. The calls come on the connection's main thread
    // (see the top of this file). The library keeps the pointer until
    // removeCallbackInterface, and calls each callback on a copy of the set,
    // so a removal does not wait for a call that is under way: the object
    // must live until the client is destroyed (the destructor waits for the
    // main thread), for instance by being declared before the client.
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

    // The option word, bits that may be combined: 1 reconnects by itself
    // when the connection is lost (state RECONNECT_WAIT, then CONNECTING
    // again, every second; the subscriptions and outputs are registered
    // anew); 2 quiet: no informational lines on standard output (warnings
    // still go to standard error); 8 publishes with the update command the
    // server does not log (0x38 in place of 0x08). 0: none of these.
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

    // Outputs: registering one asks the server for the variable's number,
    // which publishing needs. Unregistering tells the server, and forgets
    // the output.
    Result registerOutputParameter(const OutputDef& definition);
    Result registerOutputParameters(const OutputDef* definitions, size_t count);
    Result registerOutputParameters(const std::vector<OutputDef>& definitions);
    Result unregisterOutputParameter(const std::string& id);
    Result unregisterOutputParameters(const std::vector<std::string>& ids);
    Result unregisterOutputParameters(const OutputDef* definitions, size_t count);
    Result unregisterAllOutputParameters();
    // Subscribes: registering an input is the call that makes the server
    // send its values, to parametersUpdated, once it has confirmed it
    // (registrationComplete). Without a running scenario nothing is sent
    // yet and the result is SUCCESS: the library subscribes when a scenario
    // starts, and again after a reconnection. Unregistering unsubscribes
    // (NO_ACTIVE_SCE when no scenario runs; the inputs are forgotten all
    // the same).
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

    // Writes plain values into the patient (AppClient adds overrides and
    // their release). The id must be a registered output: another is
    // refused with INVALID_ARGUMENT. A value of an output the server has
    // not confirmed yet is kept (SUCCESS) and sent once it confirms it;
    // NO_ACTIVE_SCE: no scenario runs, and the value is kept as well.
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
