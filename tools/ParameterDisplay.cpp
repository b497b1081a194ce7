// What Tindle prints for each report of the client library.
#include "ParameterDisplay.h"

#include <iostream>

using com_zir::AppClient;
using com_zir::CSClient;

namespace {

// Falls back to "unknown" for a value outside the six listed, so the result is never null and can
// go straight to the stream in sceModeChanged.
const char* modeName(uint32_t mode)
{
    switch (mode) {
    case AppClient::MODE_STOPPED: return "stopped";
    case AppClient::MODE_LOADED: return "loaded";
    case AppClient::MODE_PAUSED: return "paused";
    case AppClient::MODE_PLAYING: return "playing";
    case AppClient::MODE_PLAYING_4X: return "fast forward 4x";
    case AppClient::MODE_PLAYING_8X: return "fast forward 8x";
    default: return "unknown";
    }
}

// "<what>, sceId: <sce>, simId: <sim>" on standard output, or with
// `failure` on standard error.
void sceLine(bool ok, const char* what, const char* failure, uint32_t simId, uint32_t sceId)
{
    // One flag picks both the stream and the wording, so a caller that passes true can leave the
    // failure text empty. The ids are printed in the opposite order to the parameters, and both
    // are uint32_t, so swapping them at a call would still compile.
    std::ostream& out = ok ? std::cout : std::cerr;
    out << (ok ? what : failure) << ", sceId: " << sceId << ", simId: " << simId << std::endl;
}

} // namespace

void ParameterDisplay::connectionStateChanged(State, State newState)
{
    // The previous state is ignored. CLOSED and RECONNECT_WAIT both report a disconnection, but
    // only the second announces another attempt; states not listed print nothing.
    switch (newState) {
    case CSClient::CLOSED: std::cout << "Disconnected from Core service." << std::endl; break;
    case CSClient::CONNECTING: std::cout << "Connecting to Core service..." << std::endl; break;
    case CSClient::READY: std::cout << "Connected to Core service." << std::endl; break;
    case CSClient::RECONNECT_WAIT:
        std::cout << "Disconnected from Core service. Retrying connection..." << std::endl;
        break;
    default: break;
    }
}

void ParameterDisplay::parametersUpdated(const std::vector<Parameter>& parameters)
{
    for (const Parameter& p : parameters) {
        // The type decides which member of the value is read. TYPE_INVALID is printed through the
        // float member like TYPE_FLOAT, and a parameter of a type not tested here is skipped
        // without a line.
        if (p.type == CSClient::TYPE_INVALID || p.type == CSClient::TYPE_FLOAT)
            std::cout << "Parameter " << p.id << ": " << p.value.f << std::endl;
        else if (p.type == CSClient::TYPE_INTEGER)
            std::cout << "Parameter " << p.id << ": " << p.value.i << std::endl;
    }
}

void ParameterDisplay::registrationComplete(const std::vector<OutputDef>& outputs)
{
    for (const OutputDef& d : outputs)
        std::cout << "Output registration complete: " << d.id << std::endl;
}

// Differs from the overload above only in the element type of the vector, which is what selects
// between them.
void ParameterDisplay::registrationComplete(const std::vector<InputDef>& inputs)
{
    for (const InputDef& d : inputs)
        std::cout << "Input registration complete: " << d.id << std::endl;
}

void ParameterDisplay::sceStarted(uint32_t simId, uint32_t sceId, uint32_t, Result)
{
    sceLine(true, "SCE started", "", simId, sceId);
}

void ParameterDisplay::sceLoaded(uint32_t simId, uint32_t sceId, uint32_t)
{
    sceLine(true, "SCE loaded", "", simId, sceId);
}

void ParameterDisplay::sceStopped(uint32_t simId, uint32_t sceId, uint32_t, Result result)
{
    // With simId 7 and sceId 3, success prints "SCE stopped, sceId: 3, simId: 7" on standard
    // output; any other result prints "SCE failed to stop, sceId: 3, simId: 7" on standard error.
    sceLine(result == CSClient::SUCCESS, "SCE stopped", "SCE failed to stop", simId, sceId);
}

void ParameterDisplay::sceReset(uint32_t simId, uint32_t sceId, uint32_t, Result result)
{
    sceLine(result == CSClient::SUCCESS, "SCE reset", "SCE failed to reset", simId, sceId);
}

void ParameterDisplay::sceModeChanged(uint32_t simId, AppClient::SimulationMode mode, Result result)
{
    // Builds its own lines because this report carries no sceId, which sceLine needs. The mode is
    // named only on success.
    if (result == CSClient::SUCCESS)
        std::cout << "SCE mode changed, simId: " << simId << ", mode: " << modeName(mode) << std::endl;
    else
        std::cerr << "SCE mode change failed to stop, simId: " << simId << std::endl;
}
