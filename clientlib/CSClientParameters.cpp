// The parameter tables of the connection protocol: inputs the client
// subscribes to and outputs it publishes, keyed by id text, with the
// confirmation tables keyed by the numeric ids the server gives them;
// registration, unregistration, re-registration after a new connection,
// publication and reading back. Every table access holds the parameter
// lock; the request senders are the subclass's.
#include "CSClientProtocol.h"

#include "CSConsole.h"

#include <set>

namespace com_zir {

namespace {

// Joins the pieces as one std::string, so the result can be stored in an error text or extended
// with + by the caller.
std::string quoted(const char* before, const std::string& id, const char* after)
{
    return std::string(before) + id + after;
}

// Whether a confirmation names the entry: inputs are confirmed by id text,
// outputs by the entry itself.
bool confirmedAs(const std::string& id, const CSClientProtocol::InputParameterEntry* e)
{
    // The confirmed-inputs table holds the id text, not a pointer, so replacing an input's entry
    // leaves nothing dangling there.
    return id == e->id;
}

// Compares addresses only. The confirmed-outputs table points at entries that mOutputs owns, so a
// confirmation has to leave before its entry is destroyed.
bool confirmedAs(const CSClientProtocol::OutputParameterEntry* confirmed, const CSClientProtocol::OutputParameterEntry* e)
{
    return confirmed == e;
}

} // namespace

// Counts bytes, not characters: 31 pass and 32 are refused, which leaves at least one zero byte in
// the 32-byte field. The print flag only decides whether a refusal is reported; the result is the
// same.
bool CSClientProtocol::idFits(const std::string& id, bool print)
{
    if (id.size() <= CSClient::MAX_ID_LENGTH)
        return true;
    if (print)
        printClientError(quoted("Length of parameter id string '", id, "' exceeds maximum ") +
                         std::to_string(CSClient::ID_FIELD_SIZE));
    return false;
}

// Checks each definition and enters it in the table as unconfirmed, then hands the new entries to
// the subclass's request sender. The parameter lock is held to the end, so no other thread can
// remove an entry while the request is built from pointers to it.
CSClient::Result CSClientProtocol::registerInputParameters(const CSClient::InputDef* definitions, size_t count)
{
    if (count == 0)
        return CSClient::SUCCESS;
    CSMutexGuard guard(mParameterLock);
    InputEntries added;
    // Each accepted definition enters mInputs at once, so a repeat within the call would also be
    // found there. This set is asked first, to tell a repeated id from one registered by an
    // earlier call.
    std::set<std::string> inCall;
    for (size_t i = 0; i < count; i++) {
        const CSClient::InputDef& d = definitions[i];
        std::string error;
        // Only TYPE_INVALID is refused for an input; any other type word passes, and the rate is
        // not checked here. Outputs are held to float or integer.
        if (d.type == CSClient::TYPE_INVALID)
            error = quoted("Subscription type of parameter id string '", d.id, "' is invalid!");
        else if (!idFits(d.id, true))
            return CSClient::INVALID_ARGUMENT;
        else if (inCall.count(d.id) != 0)
            error = quoted("Parameter '", d.id, "' is requested more than once in the same subscription call.");
        else if (mInputs.count(d.id) != 0)
            error = quoted("Parameter '", d.id, "' already registered.");
        if (!error.empty()) {
            printClientError(error);
            return CSClient::INVALID_ARGUMENT;
        }
        auto entry = std::make_unique<InputParameterEntry>(InputParameterEntry{d.id, d.type, d.rate, UNCONFIRMED});
        // The raw pointer stays good after the move below: moving the unique_ptr hands over
        // ownership, while the entry itself keeps its address.
        added.push_back(entry.get());
        inCall.insert(d.id);
        mInputs[d.id] = std::move(entry);
    }
    return sendInputSubscriptionRequest(added);
}

// Works as registerInputParameters does, with a narrower choice of types, and a too long id is
// reported only when the client is not quiet.
CSClient::Result CSClientProtocol::registerOutputParameters(const CSClient::OutputDef* definitions, size_t count)
{
    if (count == 0)
        return CSClient::SUCCESS;
    CSMutexGuard guard(mParameterLock);
    OutputEntries added;
    std::set<std::string> inCall;
    for (size_t i = 0; i < count; i++) {
        const CSClient::OutputDef& d = definitions[i];
        std::string error;
        // A publication writes a value only for floats and integers.
        if (d.type != CSClient::TYPE_FLOAT && d.type != CSClient::TYPE_INTEGER)
            error = quoted("Invalid parameter type for output id string '", d.id, "'!");
        else if (!idFits(d.id, !quiet()))
            return CSClient::INVALID_ARGUMENT;
        else if (inCall.count(d.id) != 0)
            error = quoted("Parameter '", d.id, "' is requested more than once in the same subscription call.");
        else if (mOutputs.count(d.id) != 0)
            error = quoted("Parameter '", d.id, "' already registered.");
        if (!error.empty()) {
            printClientError(error);
            return CSClient::INVALID_ARGUMENT;
        }
        // A new output starts with value 0.0 and no override, and that is what reading it back
        // gives until the first publication.
        auto entry = std::make_unique<OutputParameterEntry>(
            OutputParameterEntry{d.id, d.type, UNCONFIRMED, 0, CSClient::Value{0.0f}, 0});
        added.push_back(entry.get());
        inCall.insert(d.id);
        mOutputs[d.id] = std::move(entry);
    }
    return sendOutputSubscriptionRequest(added);
}

namespace {

// Unregistration of either table: the request for the confirmed entries
// goes out without the lock, so it is built from copies (the main thread
// may forget or confirm entries meanwhile); then each id still in the table
// leaves it and its confirmation.
template <typename Entry, typename Confirmations, typename Send>
CSClient::Result unregisterFrom(CSMutex& lock, std::map<std::string, std::unique_ptr<Entry>>& table,
                                Confirmations& confirmations, const std::vector<std::string>& ids, Send send)
{
    if (ids.empty())
        return CSClient::SUCCESS;
    // Ids that are not in the table are skipped without an error. Those found are remembered by
    // text, because an entry's pointer could go stale once the lock is released.
    std::vector<std::string> found;
    std::vector<Entry> confirmed;
    {
        CSMutexGuard guard(lock);
        for (const std::string& id : ids) {
            auto it = table.find(id);
            if (it == table.end())
                continue;
            found.push_back(id);
            // Only a confirmed entry has a number from the server, so only these are copied for
            // the request. With 3 ids found and 2 confirmed, the request names 2, yet all 3 leave
            // the table below.
            if (it->second->numericId != CSClientProtocol::UNCONFIRMED)
                confirmed.push_back(*it->second);
        }
    }
    if (found.empty())
        return CSClient::SUCCESS;
    // The pointers are taken only once the vector of copies is complete, since a later push_back
    // could move its elements.
    std::vector<Entry*> request;
    for (Entry& e : confirmed)
        request.push_back(&e);
    send(request);
    CSMutexGuard guard(lock);
    // Looks each id up again, because the table may have changed while the lock was free. This
    // also covers an id given twice: the second round no longer finds it.
    for (const std::string& id : found) {
        auto it = table.find(id);
        if (it == table.end())
            continue;
        // The confirmation is erased only if it still names this entry, so one that belongs to
        // another entry under the same number stays. It goes before the entry, to which an output
        // confirmation points.
        auto c = confirmations.find(it->second->numericId);
        if (c != confirmations.end() && confirmedAs(c->second, it->second.get()))
            confirmations.erase(c);
        table.erase(it);
    }
    return CSClient::SUCCESS;
}

} // namespace

CSClient::Result CSClientProtocol::unregisterInputParameters(const std::vector<std::string>& ids)
{
    return unregisterFrom(mParameterLock, mInputs, mConfirmedInputs, ids,
                          [this](const InputEntries& e) { return sendInputUnsubscriptionRequest(e); });
}

CSClient::Result CSClientProtocol::unregisterOutputParameters(const std::vector<std::string>& ids)
{
    return unregisterFrom(mParameterLock, mOutputs, mConfirmedOutputs, ids,
                          [this](const OutputEntries& e) { return sendOutputUnsubscriptionRequest(e); });
}

CSClient::Result CSClientProtocol::unregisterAllInputParameters()
{
    // Copies the ids under the lock and releases it before the call, which takes the lock itself.
    // An entry added after the copy stays registered.
    std::vector<std::string> ids;
    {
        CSMutexGuard guard(mParameterLock);
        for (const auto& [id, entry] : mInputs)
            ids.push_back(id);
    }
    return unregisterInputParameters(ids);
}

CSClient::Result CSClientProtocol::unregisterAllOutputParameters()
{
    std::vector<std::string> ids;
    {
        CSMutexGuard guard(mParameterLock);
        for (const auto& [id, entry] : mOutputs)
            ids.push_back(id);
    }
    return unregisterOutputParameters(ids);
}

// Takes no lock itself: the caller must hold the parameter lock, as closeConnection does. The
// entries stay with their definitions and last values, so the next connection can register them
// again, and values published meanwhile are kept rather than sent.
void CSClientProtocol::forgetConfirmations()
{
    mConfirmedInputs.clear();
    mConfirmedOutputs.clear();
    for (auto& [id, e] : mInputs)
        e->numericId = UNCONFIRMED;
    for (auto& [id, e] : mOutputs)
        e->numericId = UNCONFIRMED;
}

// Drops the definitions too, unlike forgetConfirmations, so after a close the application has to
// register its parameters again. The confirmations go first because those of the outputs point
// into mOutputs.
void CSClientProtocol::unregisterAllLocalParameters()
{
    CSMutexGuard guard(mParameterLock);
    mConfirmedInputs.clear();
    mConfirmedOutputs.clear();
    mInputs.clear();
    mOutputs.clear();
}

// Inputs are registered from scratch: registerInputParameters refuses an id that is already in the
// table, so the definitions are copied out and the table emptied before the call.
CSClient::Result CSClientProtocol::reregisterAllInputParameters()
{
    std::vector<CSClient::InputDef> definitions;
    {
        CSMutexGuard guard(mParameterLock);
        if (mInputs.empty())
            return CSClient::SUCCESS;
        printClientInfo(quiet(), "Registering " + std::to_string(mInputs.size()) + " input parameters with server...");
        for (const auto& [id, e] : mInputs)
            definitions.push_back({e->id, e->type, e->rate});
        mConfirmedInputs.clear();
        mInputs.clear();
    }
    return registerInputParameters(definitions.data(), definitions.size());
}

// Outputs keep their entries, unlike inputs, because an entry also holds the last published value
// and override, which a fresh registration would reset to zero. Only the request is sent again.
CSClient::Result CSClientProtocol::reregisterAllOutputParameters()
{
    CSMutexGuard guard(mParameterLock);
    if (mOutputs.empty())
        return CSClient::SUCCESS;
    printClientInfo(quiet(), "Registering " + std::to_string(mOutputs.size()) + " output parameters with server...");
    OutputEntries all;
    for (auto& [id, e] : mOutputs)
        all.push_back(e.get());
    return sendOutputSubscriptionRequest(all);
}

CSClient::Result CSClientProtocol::publishParameters(const CSClient::Parameter* parameters, size_t count,
                                                     PublishMode mode)
{
    if (count == 0)
        return CSClient::SUCCESS;
    CSMutexGuard guard(mParameterLock);
    // The first pass only checks and collects, the second stores. If the third of three parameters
    // has an unknown id, the call is refused and the first two outputs keep their old values.
    OutputEntries entries;
    for (size_t i = 0; i < count; i++) {
        const CSClient::Parameter& p = parameters[i];
        if (p.type == CSClient::TYPE_INVALID) {
            printClientError(quoted("Subscription type of parameter id string '", p.id, "' is invalid!"));
            return CSClient::INVALID_ARGUMENT;
        }
        if (!idFits(p.id, true))
            return CSClient::INVALID_ARGUMENT;
        auto it = mOutputs.find(p.id);
        if (it == mOutputs.end()) {
            printClientError("Unknown parameter ID: " + p.id);
            return CSClient::INVALID_ARGUMENT;
        }
        entries.push_back(it->second.get());
    }
    // An unconfirmed entry keeps its value, which goes out when the server
    // confirms it: sent now, it would carry no number the server knows.
    OutputEntries confirmed;
    // If an id occurs twice in the call, the later value stands: 1.0 followed by 2.0 leaves 2.0 in
    // the entry.
    for (size_t i = 0; i < count; i++) {
        entries[i]->value = parameters[i].value;
        entries[i]->published = 1;
        entries[i]->override = parameters[i].override;
        if (entries[i]->numericId != UNCONFIRMED)
            confirmed.push_back(entries[i]);
    }
    // Sent with the lock still held, since the list points at entries in the table. The list is
    // empty when none of the outputs is confirmed yet.
    return sendParameterPublishRequest(confirmed, mode);
}

namespace {

// A published value as the application reads it back: integer outputs as
// integers, every other type as a float.
CSClient::Parameter publishedAs(const CSClientProtocol::OutputParameterEntry& e)
{
    CSClient::Parameter p;
    p.id = e.id;
    p.value = e.value;
    p.type = e.type == CSClient::TYPE_INTEGER ? CSClient::TYPE_INTEGER : CSClient::TYPE_FLOAT;
    p.override = e.override;
    return p;
}

} // namespace

// True means that the output is registered, not that a value was published: before the first
// publication the value read is 0. When the id is unknown, the caller's parameter is left
// untouched.
bool CSClientProtocol::findPublishedParameter(const std::string& id, CSClient::Parameter& parameter)
{
    CSMutexGuard guard(mParameterLock);
    auto it = mOutputs.find(id);
    if (it == mOutputs.end())
        return false;
    parameter = publishedAs(*it->second);
    return true;
}

// Appends to the caller's vector without clearing it, so passing the same vector twice gives every
// output twice.
void CSClientProtocol::getAllPublishedParameters(std::vector<CSClient::Parameter>& parameters)
{
    CSMutexGuard guard(mParameterLock);
    for (const auto& [id, e] : mOutputs)
        parameters.push_back(publishedAs(*e));
}

bool CSClientProtocol::hasInputParameter(const std::string& id, bool confirmedOnly)
{
    CSMutexGuard guard(mParameterLock);
    auto it = mInputs.find(id);
    return it != mInputs.end() && (!confirmedOnly || it->second->numericId != UNCONFIRMED);
}

bool CSClientProtocol::hasOutputParameter(const std::string& id, bool confirmedOnly)
{
    CSMutexGuard guard(mParameterLock);
    auto it = mOutputs.find(id);
    return it != mOutputs.end() && (!confirmedOnly || it->second->numericId != UNCONFIRMED);
}

// The confirmed count is the size of the confirmation table, while the other count covers all
// entries, confirmed or not.
size_t CSClientProtocol::getNumberOfInputParameters(bool confirmed)
{
    CSMutexGuard guard(mParameterLock);
    return confirmed ? mConfirmedInputs.size() : mInputs.size();
}

size_t CSClientProtocol::getNumberOfOutputParameters(bool confirmed)
{
    CSMutexGuard guard(mParameterLock);
    return confirmed ? mConfirmedOutputs.size() : mOutputs.size();
}

size_t CSClientProtocol::getNumberOfInputParametersWaitingForConfirmation()
{
    CSMutexGuard guard(mParameterLock);
    // The sizes are unsigned, so a plain difference could wrap to a huge number. 5 entries with 3
    // confirmations give 2; fewer entries than confirmations give 0.
    return mInputs.size() > mConfirmedInputs.size() ? mInputs.size() - mConfirmedInputs.size() : 0;
}

size_t CSClientProtocol::getNumberOfOutputParametersWaitingForConfirmation()
{
    CSMutexGuard guard(mParameterLock);
    return mOutputs.size() > mConfirmedOutputs.size() ? mOutputs.size() - mConfirmedOutputs.size() : 0;
}

// Lock order: state (held by the caller on every change but the subclass's
// change to ready), then parameter.
void CSClientProtocol::handleConnectionStateChange(CSClient::State, CSClient::State newState)
{
    // setState calls this after the callbacks, so they see CONNECTED first and then, from this
    // nested change, READY. The tables are registered only on the second.
    if (newState == CSClient::CONNECTED) {
        setState(CSClient::READY);
    } else if (newState == CSClient::READY) {
        requestSimulatorVersion();
        size_t inputs = 0, outputs = 0;
        {
            // The lock covers just the counting and is released before the calls below, which take
            // it themselves.
            CSMutexGuard guard(mParameterLock);
            inputs = mInputs.size();
            outputs = mOutputs.size();
        }
        if (inputs == 0 && outputs == 0)
            return;
        printClientInfo(quiet(), "Re-registering input/output parameters (" + std::to_string(inputs) + "/" +
                                     std::to_string(outputs) + ")...");
        reregisterAllInputParameters();
        reregisterAllOutputParameters();
    } else if (newState == CSClient::CLOSED) {
        // Only CLOSED empties the tables. RECONNECT_WAIT and CONNECTING pass through here without
        // effect, which is what leaves something to register again at the next READY.
        unregisterAllLocalParameters();
    }
}

} // namespace com_zir
