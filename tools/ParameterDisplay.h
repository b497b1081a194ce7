// Tindle's callback object: prints every state change, value, confirmed
// registration and scenario event the client library reports, one line
// each, on standard output (failures on standard error).
#pragma once

#include "AppClient.h"

class ParameterDisplay : public com_zir::AppClient::Callback {
public:
    using State = com_zir::CSClient::State;
    using Result = com_zir::CSClient::Result;
    using Parameter = com_zir::CSClient::Parameter;
    using InputDef = com_zir::CSClient::InputDef;
    using OutputDef = com_zir::CSClient::OutputDef;

    void connectionStateChanged(State oldState, State newState) override;
    void parametersUpdated(const std::vector<Parameter>& parameters) override;
    void registrationComplete(const std::vector<OutputDef>& outputs) override;
    void registrationComplete(const std::vector<InputDef>& inputs) override;
    void sceStarted(uint32_t simId, uint32_t sceId, uint32_t tag, Result result) override;
    void sceLoaded(uint32_t simId, uint32_t sceId, uint32_t tag) override;
    void sceStopped(uint32_t simId, uint32_t sceId, uint32_t tag, Result result) override;
    void sceReset(uint32_t simId, uint32_t sceId, uint32_t tag, Result result) override;
    void sceModeChanged(uint32_t simId, com_zir::AppClient::SimulationMode mode, Result result) override;
};
