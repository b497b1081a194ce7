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

    // Scenario events; each does nothing unless overridden.
    class Callback : public CSClient::CallbackIface {
    public:
        virtual void sceStarted(uint32_t, uint32_t, uint32_t, Result) {}
        virtual void sceLoaded(uint32_t, uint32_t, uint32_t) {}
        virtual void sceStopped(uint32_t, uint32_t, uint32_t, Result) {}
        virtual void sceReset(uint32_t, uint32_t, uint32_t, Result) {}
        virtual void sceModeChanged(uint32_t, SimulationMode, Result) {}
        virtual void sceActiveRefresh() {}
    };

    explicit AppClient(uint32_t options);

    Result startKeepAlive();
    Result stopKeepAlive();
    Result sendKeepAlive();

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
    Result setSimulationMode(SimulationMode mode);
    ActiveSce getActiveSce() const;
    Result refreshActiveSces();

private:
    AppProtocol* app() const;
    Result publishAs(const Parameter* parameters, size_t count, uint32_t mode);
};

} // namespace com_zir
