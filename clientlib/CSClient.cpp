// The connection and parameter facade: every call forwards to the protocol
// object; the facade's own work is its waiting loops, which check once a
// second, and the bounded wait of its destructor for the main thread.
#include "CSClient.h"

#include "CSClientProtocol.h"
#include "CSConsole.h"

#include <arpa/inet.h>

#include <chrono>
#include <thread>

namespace com_zir {

namespace {

void sleepOneSecond()
{
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

// Checks the condition, then up to `times` - 1 more times a second apart;
// with `finalCheck` once more after the last pause.
template <typename Condition>
bool checkEachSecond(unsigned times, bool finalCheck, Condition condition)
{
    // With `times` 2 the condition is tested at 0 and 1 seconds, and with the final check also at
    // 2. Without it the last pause still passes before false is returned.
    for (unsigned i = 0; i < times; i++) {
        if (condition())
            return true;
        sleepOneSecond();
    }
    // With `times` 0 the final check is the only test; without it the result is false even if the
    // condition already holds.
    return finalCheck && condition();
}

std::vector<std::string> idsOf(const auto* definitions, size_t count)
{
    // Works for input and output definitions alike, as only their id member is used.
    std::vector<std::string> ids;
    for (size_t i = 0; i < count; i++)
        ids.push_back(definitions[i].id);
    return ids;
}

} // namespace

// The argument is ignored and no protocol object is made here. The forwarding methods use the
// pointer without a test, so it has to be set before they are called; only the destructor accepts
// null.
CSClient::CSClient(uint32_t) {}

// The client owns the protocol object but may free it only once the state is CLOSED. It can block
// for up to DESTROY_WAIT_SECONDS, and run from a callback it would hold up the very thread it
// waits for.
CSClient::~CSClient()
{
    if (mProtocol == nullptr)
        return;
    mProtocol->forceCloseConnection();
    const bool closed = checkEachSecond(DESTROY_WAIT_SECONDS, true,
                                        [this] { return mProtocol->getState() == CLOSED; });
    if (!closed) {
        // Its main thread still runs on the protocol object: freeing it
        // would pull the memory from under that thread.
        printClientError("Connection thread did not end; the client's connection is left open.");
        return;
    }
    delete mProtocol;
}

// The address is in network byte order, as the text overload passes s_addr on unchanged.
CSClient::Result CSClient::open(uint32_t address, uint16_t port, const ConnectionOptions* options)
{
    return mProtocol->openConnection(address, port, options);
}

CSClient::Result CSClient::open(const std::string& address, uint16_t port, const ConnectionOptions* options)
{
    in_addr a;
    if (inet_pton(AF_INET, address.c_str(), &a) != 1)
        return INVALID_ARGUMENT;
    return open((uint32_t)a.s_addr, port, options);
}

// Looks for CLOSED at 0, 1 and 2 seconds. False means only that closing has not finished by then;
// the request stands, and the protocol object is kept. Called from a callback, it holds up the
// connection's main thread while it waits.
bool CSClient::close()
{
    mProtocol->forceCloseConnection();
    return checkEachSecond(2, true, [this] { return mProtocol->getState() == CLOSED; });
}

// Returns the protocol's result unchanged, so NOT_CONNECTED is not turned into success as it is
// for parameter requests.
CSClient::Result CSClient::sendMessage(const RawMessage& message)
{
    return mProtocol->sendMessage(message);
}

uint32_t CSClient::getOptions() const
{
    return mProtocol->getOptions();
}

bool CSClient::hasOptions(uint32_t bits) const
{
    return mProtocol->hasOptions(bits);
}

CSClient::State CSClient::getConnectionState() const
{
    return mProtocol->getState();
}

// The version is requested only on entering READY and stored when its reply arrives, so reaching
// READY does not yet mean it is known.
std::string CSClient::getServerVersion() const
{
    return mProtocol->getServerVersion();
}

uint32_t CSClient::getProtocolVersion() const
{
    return mProtocol->getProtocolVersion();
}

std::string CSClient::getServerIPAddress() const
{
    return mProtocol->getServerIPAddress();
}

uint16_t CSClient::getServerPort() const
{
    return mProtocol->getServerPort();
}

// Tests for exactly this state, at 0, 1, 2 and 3 seconds when given 3. Waiting for CONNECTED while
// the connection is already READY fails, and a state that lasts less than a second can be missed
// between two checks.
bool CSClient::waitForConnectionState(State state, unsigned seconds)
{
    return checkEachSecond(seconds, true, [&] { return mProtocol->getState() == state; });
}

CSClient::Result CSClient::registerOutputParameter(const OutputDef& definition)
{
    return registerOutputParameters(&definition, 1);
}

// Success does not mean that the server has accepted the outputs: its confirmation comes later,
// through handlePublishResponse, and is announced by registrationComplete.
CSClient::Result CSClient::registerOutputParameters(const OutputDef* definitions, size_t count)
{
    return mProtocol->registerOutputParameters(definitions, count);
}

CSClient::Result CSClient::registerOutputParameters(const std::vector<OutputDef>& definitions)
{
    // An empty vector succeeds here, because its data() may be null and should not reach the
    // pointer overload.
    return definitions.empty() ? SUCCESS : registerOutputParameters(definitions.data(), definitions.size());
}

CSClient::Result CSClient::unregisterOutputParameter(const std::string& id)
{
    return unregisterOutputParameters(std::vector<std::string>{id});
}

CSClient::Result CSClient::unregisterOutputParameters(const std::vector<std::string>& ids)
{
    return mProtocol->unregisterOutputParameters(ids);
}

CSClient::Result CSClient::unregisterOutputParameters(const OutputDef* definitions, size_t count)
{
    // Only the ids are used; a type that differs from the registered one makes no difference.
    return unregisterOutputParameters(idsOf(definitions, count));
}

CSClient::Result CSClient::unregisterAllOutputParameters()
{
    return mProtocol->unregisterAllOutputParameters();
}

CSClient::Result CSClient::registerInputParameter(const InputDef& definition)
{
    return registerInputParameters(&definition, 1);
}

// As with outputs, confirmation comes later, here through handleSubscribeResponse, which also
// delivers the first values.
CSClient::Result CSClient::registerInputParameters(const InputDef* definitions, size_t count)
{
    return mProtocol->registerInputParameters(definitions, count);
}

CSClient::Result CSClient::registerInputParameters(const std::vector<InputDef>& definitions)
{
    return definitions.empty() ? SUCCESS : registerInputParameters(definitions.data(), definitions.size());
}

CSClient::Result CSClient::unregisterInputParameter(const std::string& id)
{
    return unregisterInputParameters(std::vector<std::string>{id});
}

CSClient::Result CSClient::unregisterInputParameters(const std::vector<std::string>& ids)
{
    return mProtocol->unregisterInputParameters(ids);
}

CSClient::Result CSClient::unregisterInputParameters(const InputDef* definitions, size_t count)
{
    return unregisterInputParameters(idsOf(definitions, count));
}

CSClient::Result CSClient::unregisterAllInputParameters()
{
    return mProtocol->unregisterAllInputParameters();
}

size_t CSClient::getNumberOfRegisteredOutputParameters() const
{
    return mProtocol->getNumberOfOutputParameters(true);
}

size_t CSClient::getNumberOfRegisteredInputParameters() const
{
    return mProtocol->getNumberOfInputParameters(true);
}

// Unregistered here means registered locally but still waiting for the server's confirmation, not
// removed.
size_t CSClient::getNumberOfUnregisteredOutputParameters() const
{
    return mProtocol->getNumberOfOutputParametersWaitingForConfirmation();
}

size_t CSClient::getNumberOfUnregisteredInputParameters() const
{
    return mProtocol->getNumberOfInputParametersWaitingForConfirmation();
}

bool CSClient::isOutputParameterRegistered(const std::string& id) const
{
    return mProtocol->hasOutputParameter(id, true);
}

bool CSClient::isInputParameterRegistered(const std::string& id) const
{
    return mProtocol->hasInputParameter(id, true);
}

// Returns true at once when nothing is waiting, even if no output was ever registered. While no
// scenario is active no subscription is sent, so waiting outputs stay unconfirmed and the wait
// runs its full time. Given 2, it tests at 0 and 1 seconds and returns false after 2.
bool CSClient::waitForOutputsToBeRegistered(unsigned seconds)
{
    return checkEachSecond(seconds, false,
                           [this] { return mProtocol->getNumberOfOutputParametersWaitingForConfirmation() == 0; });
}

// Follows the same timing as the outputs, without a check after the last pause; a confirmation
// that arrives during that pause still gives false.
bool CSClient::waitForInputsToBeRegistered(unsigned seconds)
{
    return checkEachSecond(seconds, false,
                           [this] { return mProtocol->getNumberOfInputParametersWaitingForConfirmation() == 0; });
}

CSClient::Result CSClient::publishParameter(const Parameter& parameter)
{
    return publishParameters(&parameter, 1);
}

CSClient::Result CSClient::publishParameters(const std::vector<Parameter>& parameters)
{
    // Publishing an empty list succeeds even without an active scenario, since the call ends here.
    return parameters.empty() ? SUCCESS : publishParameters(parameters.data(), parameters.size());
}

CSClient::Result CSClient::publishParameters(const Parameter* parameters, size_t count)
{
    return mProtocol->publishParameters(parameters, count, 0);
}

bool CSClient::findPublishedParameter(const std::string& id, Parameter& parameter) const
{
    return mProtocol->findPublishedParameter(id, parameter);
}

void CSClient::getAllPublishedParameters(std::vector<Parameter>& parameters) const
{
    mProtocol->getAllPublishedParameters(parameters);
}

// The callback is kept as a bare pointer and called on the connection's main thread, so it must
// stay alive while registered, and slow work in it delays the handling of messages.
bool CSClient::addCallbackInterface(CallbackIface* callback)
{
    return mProtocol->addCallbackInterface(callback);
}

// A round of calls already under way works on its own copy of the set and may still reach this
// callback, so removal alone does not mean it can be destroyed at once.
bool CSClient::removeCallbackInterface(CallbackIface* callback)
{
    return mProtocol->removeCallbackInterface(callback);
}

bool CSClient::hasCallbackInterface(CallbackIface* callback) const
{
    return mProtocol->hasCallbackInterface(callback);
}

size_t CSClient::getNumCallbackInterfaces() const
{
    return mProtocol->getNumCallbackInterfaces();
}

void CSClient::getCallbackInterfaces(std::set<CallbackIface*>& set) const
{
    mProtocol->getCallbackInterfaces(set);
}

std::string CSClient::getClientVersion()
{
    // A fixed text for the client itself, available without a connection and unrelated to the
    // version the server reports.
    return "2-1-37-0";
}

} // namespace com_zir
