// The application client: the facade that adds the scenario commands to
// CSClient and creates the application protocol, with the modes it sends
// and keeps in its active-scenario record and the callback interface of
// scenario events (AppClient.cpp).
#pragma once

#include "CSClient.h"

namespace com_zir {

class AppProtocol;

class AppClient : public CSClient {
public:
    enum SimulationMode : uint32_t {
        MODE_STOPPED = 0,
        MODE_LOADED = 1,
        MODE_PAUSED = 2,
        MODE_PLAYING = 3,
        MODE_PLAYING_4X = 4,
        MODE_PLAYING_8X = 5,
    };

    // Sent unchanged with the drug command.
    typedef uint32_t DrugAdministrationMode;

    // All zero when no scenario is active; active while simId is not 0.
    struct ActiveSce {
        uint32_t sceId = 0;
        uint32_t simId = 0;
        uint32_t tag = 0;
        uint32_t mode = MODE_STOPPED; // a SimulationMode
    };

    // Scenario events; each does nothing unless overridden. They come on
    // the connection's main thread and the object must live as long as
    // CSClient::CallbackIface says. A load is reported (sceLoaded) only to
    // the client that asked, by the reply to its request; starts, pauses,
    // speed changes and stops come as events to every connected client.
    class Callback : public CSClient::CallbackIface {
    public:
        virtual void sceStarted(uint32_t, uint32_t, uint32_t, Result) {}
        virtual void sceLoaded(uint32_t, uint32_t, uint32_t) {}
        virtual void sceStopped(uint32_t, uint32_t, uint32_t, Result) {}
        virtual void sceReset(uint32_t, uint32_t, uint32_t, Result) {}
        virtual void sceModeChanged(uint32_t, SimulationMode, Result) {}
        virtual void sceActiveRefresh() {}
    };

    // The option word: see CSClient.
    explicit AppClient(uint32_t options);

    // A client must keep its flow alive. The server ends a client's flow
    // that has sent it nothing, neither a request nor an alive message,
    // for 8 of its alive cycles of 5 s (about 40 s after the last message,
    // never less than 35) and closes the connection: the client prints
    // "Connection closed by server." and its requests fail until it
    // connects again. An application that may
    // be silent that long (one that waits for its user, or only listens to
    // events and values) starts the keep-alive after the ready state.
    //
    // Starts the thread that sends an alive message every 3 s while the
    // connection is ready, through reconnections too, until stopKeepAlive;
    // CONNECTION_FAILED when it runs already or cannot be started.
    Result startKeepAlive();
    // Ends the keep-alive thread and waits for it (SUCCESS also when none
    // runs); from then on the server ends the flow about 40 s after the
    // client's last message.
    Result stopKeepAlive();
    // One alive message now, as the thread sends every 3 s: like any other
    // message on the flow, it starts the server's count of 8 cycles anew.
    // NOT_CONNECTED when the connection is not up.
    Result sendKeepAlive();

    // Publication as CSClient::publishParameter, in other modes: an
    // override holds the variable at the value until it is released; a
    // reset releases the override of each output named, and the physiology
    // takes the variable over again; a delta sends the value as a change of
    // the variable (publish mode 0x10000).
    Result publishOverrideParameter(const Parameter& parameter);
    Result publishOverrideParameters(const std::vector<Parameter>& parameters);
    Result publishOverrideParameters(const Parameter* parameters, size_t count);
    Result resetOverrideParameter(const Parameter& parameter);
    Result resetOverrideParameters(const std::vector<Parameter>& parameters);
    Result resetOverrideParameters(const Parameter* parameters, size_t count);
    Result publishDeltaParameter(const Parameter& parameter);
    Result publishDeltaParameters(const std::vector<Parameter>& parameters);
    Result publishDeltaParameters(const Parameter* parameters, size_t count);
    Result sendSignalParameter(const Parameter& parameter, uint32_t duration);

    // Scenario commands. Each gives SUCCESS once sent: the server's reply
    // or event then brings getActiveSce up to date and reaches the
    // callbacks. NO_ACTIVE_SCE and SCE_ACTIVE refuse a command that needs
    // a scenario, or none, without sending anything.
    Result loadSce(uint32_t sce, uint32_t tag);
    Result startSce(uint32_t sce, uint32_t tag);
    Result stopSce();
    Result bookmarkPatient(uint32_t number);
    Result rewindPatient(uint32_t number);
    Result savePatient(uint32_t number);
    Result deliverBaby();
    Result pauseDelivery(bool pause);
    Result transferToPostpartum();
    Result administerDrug(const std::string& name, DrugAdministrationMode mode, float dose);
    Result resetDrugConcentration(const std::string& name);
    // MODE_STOPPED stops, MODE_PAUSED pauses, MODE_PLAYING, _4X and _8X
    // resume and set the speed 1, 4 or 8; MODE_LOADED and any other value
    // give FAILED. The server takes any speed from 0.1 to 60: another than
    // these three is the speed command sent with sendMessage, for instance
    // 2.5 times:
    //     RawMessage m(RawMessage::DATA);   // AppProtocol.h, RawMessage.h
    //     m.write(AppProtocol::sHeader, AppProtocol::APP_HEADER_SIZE);
    //     m.writeAt(1, (unsigned char)2);   // the data sub-protocol
    //     m.writeAt(11, (unsigned char)0x04);  // the speed command
    //     m.write(client.getActiveSce().simId);
    //     m.write(2.5f);
    //     client.sendMessage(m);
    // Its event names a speed no mode does: the library then calls no
    // callback and keeps the mode of its record (and prints "Sce <sim>
    // Event with unknown speed: <speed>" on standard error, not with
    // option 2).
    Result setSimulationMode(SimulationMode mode);
    ActiveSce getActiveSce() const;
    Result refreshActiveSces();

private:
    AppProtocol* app() const;
    Result publishAs(const Parameter* parameters, size_t count, uint32_t mode);
};

} // namespace com_zir
