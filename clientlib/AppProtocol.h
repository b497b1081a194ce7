// The application protocol of the client library, its outgoing side: the
// record of the one active scenario, the client's commands (scenario
// control, childbirth, drugs, bookmarks, signals), the request senders
// through which the parameter tables subscribe, publish and unsubscribe,
// the flow-control messages and the keep-alive thread; and its receiving
// side (AppProtocolReceive.cpp): the handshake that takes a connection to
// ready, and the decoders of the server's replies, events and updates with
// the callbacks they cause.
#pragma once

#include "AppClient.h"
#include "CSClientProtocol.h"

#include <condition_variable>
#include <mutex>

namespace com_zir {

class AppProtocol : public CSClientProtocol {
public:
    typedef AppClient::ActiveSce ActiveSce;

    enum FlowControlType : uint32_t { FC_REQUEST = 0, FC_CONFIRM = 1, FC_REMOVAL = 2, FC_ALIVE = 3 };

    // Which filter word of the event subscription carries the value.
    enum EventMode : uint32_t { EVENT_FIRST = 256, EVENT_SECOND = 512, EVENT_THIRD = 2048 };

    static constexpr PublishMode PUBLISH_SET = 0;
    static constexpr PublishMode PUBLISH_OVERRIDE = 2;
    static constexpr PublishMode PUBLISH_RELEASE = 3;
    static constexpr PublishMode PUBLISH_DELTA = 0x10000;

    // The application header of every command: protocol 1, the
    // sub-protocol at 1, the length at 4 (the framing writes it), the
    // command at 10.
    static constexpr size_t APP_HEADER_SIZE = 12;
    static const unsigned char sHeader[APP_HEADER_SIZE];
    static const unsigned char sEventHeader[APP_HEADER_SIZE];
    static const unsigned char sSubHeader[APP_HEADER_SIZE];
    static const unsigned char sHeaderNoLog[APP_HEADER_SIZE];

    // Subscriptions longer than this go out in halves.
    static constexpr size_t MAX_SUBSCRIPTION = 120;

    explicit AppProtocol(uint32_t options);
    ~AppProtocol() override;

    CSClient::Result eventsSubscribe(uint32_t mode, uint32_t value);
    CSClient::Result refreshActiveSces();
    CSClient::Result loadSce(uint32_t sce, uint32_t tag);
    CSClient::Result startSce(uint32_t sce, uint32_t tag);
    CSClient::Result sendStartSce(uint32_t sim);
    CSClient::Result stopSce();
    CSClient::Result pauseSce(bool pause);
    CSClient::Result changeSpeedSce(float speed);
    CSClient::Result deliverBaby();
    CSClient::Result pauseDelivery(bool pause);
    CSClient::Result transferToPostpartum();
    CSClient::Result administerDrug(const std::string& name, AppClient::DrugAdministrationMode mode, float dose);
    CSClient::Result resetDrugConcentration(const std::string& name);
    CSClient::Result bookmarkPatient(uint32_t number);
    CSClient::Result rewindPatient(uint32_t number);
    CSClient::Result savePatient(uint32_t number);
    CSClient::Result publishSignalParameter(const CSClient::Parameter& parameter, uint32_t duration);
    CSClient::Result requestSimulatorVersion() override;

    CSClient::Result sendInputSubscriptionRequest(const InputEntries& entries) override;
    CSClient::Result sendInputUnsubscriptionRequest(const InputEntries& entries) override;
    CSClient::Result sendOutputSubscriptionRequest(const OutputEntries& entries) override;
    CSClient::Result sendOutputUnsubscriptionRequest(const OutputEntries& entries) override;
    CSClient::Result sendParameterPublishRequest(const OutputEntries& entries, PublishMode mode) override;

    CSClient::Result sendFlowControlMessage(FlowControlType type);
    CSClient::Result sendKeepAlive();
    CSClient::Result startKeepAlive();
    CSClient::Result stopKeepAlive();

    ActiveSce getActiveSce() const;
    CSClient::Result registerAllParameters();
    CSClient::Result setSimulationMode(uint32_t mode);

    // The receiving side, on the main thread.
    void handleConnectionStateChange(CSClient::State oldState, CSClient::State newState) override;
    void handleReceivedMessage(RawMessage& message) override;

protected:
    // The record changes under the parameter lock, which the caller holds;
    // the request senders read its simulation id without it, since the
    // parameter tables call them with and without the lock.
    void setActiveSce(const ActiveSce& record);
    uint32_t activeSimId() const;

private:
    void handleFlowControl(const RawMessage& message);
    void handlePatientListResponse(const RawMessage& message);
    void handleOpenResponse(const RawMessage& message);
    void handleStartResponse(const RawMessage& message);
    void handleRunTrainingCaseResponse(const RawMessage& message);
    void handleSimulatorVersionResponse(const RawMessage& message);
    void handleSubscribeResponse(const RawMessage& message);
    void handlePublishResponse(const RawMessage& message);
    void handlePatientUpdate(const RawMessage& message);
    void handleEventMessage(const RawMessage& message);
    // A paused or speed event: the mode of the active scenario changes on
    // success when the event is about it. The caller holds the parameter
    // lock.
    void setModeOf(bool ok, uint32_t sim, uint32_t mode);
    // Each scenario callback goes to the registered interfaces that are
    // AppClient::Callbacks, in the order of a copy of the set.
    template <typename Call>
    void eachAppCallback(Call call);
    template <typename Call>
    void eachCallback(Call call);

    static void* keepAliveEntry(void* self);
    void keepAliveLoop();
    // The simulation id of the active scenario, read under the parameter
    // lock; false (result 4) when none is active, or when it is only
    // loaded and that is not enough.
    bool activeSimulation(uint32_t& sim, bool loadedIsEnough) const;
    // A request made while the connection is down counts as accepted.
    CSClient::Result sendRequest(const RawMessage& message);

    ActiveSce mActiveSce;

    CSThread mKeepAlive;
    std::mutex mKeepAliveControl; // start and stop
    std::mutex mKeepAliveWait;    // the running flag and the sleep
    std::condition_variable mKeepAliveWake;
    bool mKeepAliveRunning = false;
};

} // namespace com_zir
