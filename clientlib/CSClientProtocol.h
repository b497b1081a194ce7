// The connection protocol of the client library: one connection to a
// server's client port, its states and main thread, the cross-bar framing
// of what a client writes and reads, the callback set, and the tables of
// input and output parameters with their confirmations. A subclass fills
// the frames (AppProtocol.h).
//
// Locks, always taken in this order: state, then parameter, then the
// transport's own. The callback lock is never held while anything else is
// taken. A write that fails never closes from the writing thread: it marks
// the connection lost and wakes the main thread, which closes.
#pragma once

#include "CSClient.h"
#include "CSCommsInterface.h"
#include "CSMutex.h"
#include "RawMessage.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace com_zir {

class CSClientProtocol {
public:
    typedef uint32_t PublishMode;

    struct InputParameterEntry {
        std::string id;
        int32_t type;
        int32_t rate;
        uint32_t numericId;
    };

    struct OutputParameterEntry {
        std::string id;
        int32_t type;
        uint32_t numericId;
        uint8_t published;
        CSClient::Value value;
        uint8_t override;
    };

    typedef std::vector<InputParameterEntry*> InputEntries;
    typedef std::vector<OutputParameterEntry*> OutputEntries;

    // Option bits.
    static constexpr uint32_t OPTION_RECONNECT = 1;
    static constexpr uint32_t OPTION_QUIET = 2;
    static constexpr uint32_t OPTION_NO_LOG_UPDATE = 8;

    // The numeric id of an entry the server has not confirmed.
    static constexpr uint32_t UNCONFIRMED = 0xFFFFF;

    // The frame: a 32-byte header, then the message; the cross bar takes
    // no frame longer than its longest, so the client neither sends nor
    // accepts one.
    static constexpr uint32_t FRAME_HEADER_SIZE = 32;
    static constexpr uint32_t MAX_FRAME_SIZE = 10218;

    explicit CSClientProtocol(uint32_t options);
    virtual ~CSClientProtocol();
    CSClientProtocol(const CSClientProtocol&) = delete;
    CSClientProtocol& operator=(const CSClientProtocol&) = delete;

    virtual void handleReceivedMessage(RawMessage& message) = 0;
    virtual void handleConnectionStateChange(CSClient::State oldState, CSClient::State newState);
    virtual CSClient::Result registerInputParameters(const CSClient::InputDef* definitions, size_t count);
    virtual CSClient::Result unregisterInputParameters(const std::vector<std::string>& ids);
    virtual CSClient::Result requestSimulatorVersion() = 0;
    virtual CSClient::Result sendInputSubscriptionRequest(const InputEntries& entries) = 0;
    virtual CSClient::Result sendInputUnsubscriptionRequest(const InputEntries& entries) = 0;
    virtual CSClient::Result sendOutputSubscriptionRequest(const OutputEntries& entries) = 0;
    virtual CSClient::Result sendOutputUnsubscriptionRequest(const OutputEntries& entries) = 0;
    virtual CSClient::Result sendParameterPublishRequest(const OutputEntries& entries, PublishMode mode) = 0;

    // Connection.
    CSClient::Result openConnection(uint32_t address, uint16_t port,
                                    const CSClient::ConnectionOptions* options = nullptr);
    void forceCloseConnection();
    CSClient::Result sendMessage(const RawMessage& message);
    bool changeCommsInterface(CSCommsInterface* transport);

    CSClient::State getState() const { return mState.load(); }
    uint32_t getOptions() const { return mOptions; }
    bool hasOptions(uint32_t bits) const { return (mOptions & bits) == bits; }
    std::string getServerVersion() const;
    uint32_t getProtocolVersion() const { return mProtocolVersion.load(); }
    std::string getServerIPAddress() const;
    uint16_t getServerPort() const { return (uint16_t)mServerPort.load(); }

    // Callbacks.
    bool addCallbackInterface(CSClient::CallbackIface* callback);
    bool removeCallbackInterface(CSClient::CallbackIface* callback);
    bool hasCallbackInterface(CSClient::CallbackIface* callback);
    size_t getNumCallbackInterfaces();
    void getCallbackInterfaces(std::set<CSClient::CallbackIface*>& set);

    // Parameter tables (CSClientParameters.cpp).
    CSClient::Result registerOutputParameters(const CSClient::OutputDef* definitions, size_t count);
    CSClient::Result unregisterOutputParameters(const std::vector<std::string>& ids);
    CSClient::Result unregisterAllInputParameters();
    CSClient::Result unregisterAllOutputParameters();
    void unregisterAllLocalParameters();
    CSClient::Result reregisterAllInputParameters();
    CSClient::Result reregisterAllOutputParameters();
    CSClient::Result publishParameters(const CSClient::Parameter* parameters, size_t count, PublishMode mode);
    bool findPublishedParameter(const std::string& id, CSClient::Parameter& parameter);
    void getAllPublishedParameters(std::vector<CSClient::Parameter>& parameters);
    bool hasInputParameter(const std::string& id, bool confirmedOnly);
    bool hasOutputParameter(const std::string& id, bool confirmedOnly);
    size_t getNumberOfInputParameters(bool confirmed);
    size_t getNumberOfOutputParameters(bool confirmed);
    size_t getNumberOfInputParametersWaitingForConfirmation();
    size_t getNumberOfOutputParametersWaitingForConfirmation();

protected:
    // Called without the state lock only on the main thread.
    void setState(CSClient::State state);
    // Under the state lock, changes the state only while it is the
    // expected one (a close from another thread wins); true when changed.
    bool changeStateFrom(CSClient::State expected, CSClient::State next);
    void closeConnection();
    // One step of the main thread while connected: reads one frame and
    // hands its message on, or closes on a bad or cut one.
    void receiveMessage();
    // Asks the main thread to end and joins it; a subclass whose overrides
    // the main thread calls runs it first in its own destructor.
    void stopMainThread();
    bool quiet() const { return hasOptions(OPTION_QUIET); }
    // Checks an id text, prints the length message when it is too long
    // (unless silenced) and tells whether it fits.
    static bool idFits(const std::string& id, bool print);
    // Every entry waits for confirmation again: both confirmation tables
    // emptied and every numeric id back to UNCONFIRMED, so that no request
    // goes out under a number of an earlier scenario or connection. The
    // caller holds the parameter lock.
    void forgetConfirmations();

    mutable CSMutex mParameterLock;
    std::string mServerVersion; // under the parameter lock
    std::atomic<uint32_t> mProtocolVersion{0};

    // The four tables, under the parameter lock.
    std::map<std::string, std::unique_ptr<InputParameterEntry>> mInputs;
    std::map<uint32_t, std::string> mConfirmedInputs;
    std::map<std::string, std::unique_ptr<OutputParameterEntry>> mOutputs;
    std::map<uint32_t, OutputParameterEntry*> mConfirmedOutputs;

private:
    static void* mainThreadEntry(void* self);
    void mainThread();
    void startConnection();
    bool connectionUp() const;

    std::atomic<uint32_t> mServerAddress{0};
    std::atomic<uint32_t> mServerPort{0};
    const uint32_t mOptions;
    CSClient::ConnectionOptions mConnectionOptions;
    mutable CSMutex mStateLock;
    CSMutex mCallbackLock;
    std::atomic<CSClient::State> mState{CSClient::CLOSED};
    std::atomic<bool> mConnectionLost{false};
    std::unique_ptr<CSCommsInterface> mTransport;
    CSThread mMainThread;
    std::set<CSClient::CallbackIface*> mCallbacks;
};

} // namespace com_zir
