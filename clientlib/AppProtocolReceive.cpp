// The application protocol's receiving side, all on the connection's main
// thread: the handshake (flow request, confirm, event subscription, list of
// running scenarios, then ready and the version request), and the decoders
// of the replies, events and value updates. Each decoder changes the
// active-scenario record and the parameter tables under the parameter lock
// and calls the callbacks after releasing it. A field is read only when it
// lies wholly inside the message; a text stops at its first zero byte, at
// the end of its field and at the end of the message.
#include "AppProtocol.h"

#include "CSConsole.h"

#include <cmath>
#include <limits>
#include <sstream>

namespace com_zir {

namespace {

constexpr uint8_t kControl = 1;
constexpr uint8_t kData = 2;
constexpr uint8_t kEvents = 3;
// Only this state makes the list handler look at the speed; any other state value leaves the mode
// at stopped.
constexpr uint32_t kStarted = 5;
constexpr size_t kVersionTextSize = 128;
// The last field read is the speed, four bytes at 28, so 28 + 4 = 32.
constexpr size_t kListEntryEnd = 32;  // the fields of the first entry read
constexpr size_t kRecordsAt = 20;     // of a subscribe or publish reply
// An input record holds its number at 0, its current value at 12 and its id text from 16. An
// output record has no value and starts its text at 12, so it is four bytes shorter; in both, 32
// bytes remain from the text's start to the record's end.
constexpr size_t kInputRecord = 48;
constexpr size_t kOutputRecord = 44;
constexpr size_t kUpdatesAt = 24;
constexpr size_t kUpdateRecord = 8;

// The processor's float-to-integer conversions: NaN gives 0, values out of
// range the nearest bound, and the fraction is dropped.
uint32_t toUnsigned(float f)
{
    // NaN must be caught first: it fails every ordered comparison below and would reach the cast,
    // which is undefined for it.
    if (std::isnan(f) || f <= 0.0f)
        return 0;
    // The bound is 2^32 itself, which a float holds exactly; the largest uint32_t has no exact
    // float, so the test is "at or above" this bound.
    if (f >= 4294967296.0f)
        return std::numeric_limits<uint32_t>::max();
    return (uint32_t)f;
}

int32_t toInteger(float f)
{
    if (std::isnan(f))
        return 0;
    // As above with 2^31, since casting a float beyond the integer's range is undefined.
    if (f >= 2147483648.0f)
        return std::numeric_limits<int32_t>::max();
    if (f <= -2147483648.0f)
        return std::numeric_limits<int32_t>::min();
    return (int32_t)f;
}

std::string number(float f)
{
    // Stream formatting keeps the log text short: 2.0 prints as "2" and 2.5 as "2.5", where
    // std::to_string would add six decimals.
    std::ostringstream s;
    s << f;
    return s.str();
}

std::string textAt(const RawMessage& m, size_t offset, size_t field)
{
    std::string s;
    // The size test must stand before m[i], because && stops at the first false condition and so
    // keeps the read inside the message. An offset beyond the end gives an empty text.
    for (size_t i = offset; i < offset + field && i < m.size() && m[i] != 0; i++)
        s += (char)m[i];
    return s;
}

CSClient::Result resultOf(uint32_t status)
{
    // Only the exact value 1 is success; 0 and every other number count as failure.
    return status == 1 ? CSClient::SUCCESS : CSClient::FAILED;
}

// How many records of the given size, from the given offset, the message
// holds wholly, of the count it announces.
size_t recordsInside(const RawMessage& m, size_t at, size_t recordSize, uint32_t count)
{
    // Comparing sizes before subtracting keeps the unsigned difference from wrapping in a short
    // message. Example: a subscribe reply of 120 bytes that announces 5 records has (120 - 20) /
    // 48 = 2 whole ones, so 2 are read and the 4 left-over bytes are ignored.
    const size_t room = m.size() > at ? (m.size() - at) / recordSize : 0;
    return count < room ? count : room;
}

// The mode a playing speed stands for, or false for another speed.
bool speedMode(uint32_t speed, uint32_t& mode)
{
    // For an unknown speed, 0 included, the mode is left as the caller set it. Callers pass the
    // truncated speed, so 4.7 arrives here as 4 and gives the 4x mode.
    switch (speed) {
    case 1: mode = AppClient::MODE_PLAYING; return true;
    case 4: mode = AppClient::MODE_PLAYING_4X; return true;
    case 8: mode = AppClient::MODE_PLAYING_8X; return true;
    default: return false;
    }
}

// A received value as the input's type makes it: floats, integers
// truncated toward zero, nothing for other types.
bool inputValue(const CSClientProtocol::InputParameterEntry& e, float value, uint8_t override,
                CSClient::Parameter& p)
{
    // The id and override are filled in even when the type is then refused, so a caller may use
    // the parameter only when this returns true.
    p.id = e.id;
    p.override = override;
    if (e.type == CSClient::TYPE_FLOAT) {
        p.type = CSClient::TYPE_FLOAT;
        p.value.f = value;
        return true;
    }
    if (e.type == CSClient::TYPE_INTEGER) {
        p.type = CSClient::TYPE_INTEGER;
        // Values are carried as floats: 2.9 becomes 2, -2.9 becomes -2, and NaN becomes 0.
        p.value.i = toInteger(value);
        return true;
    }
    return false;
}

} // namespace

// Walks a local copy of the callback set, so a callback may add or remove callbacks without
// disturbing the loop; one removed during the round is still called in it. Callbacks that
// implement only the plain interface fail the cast and are skipped.
template <typename Call>
void AppProtocol::eachAppCallback(Call call)
{
    std::set<CSClient::CallbackIface*> callbacks;
    getCallbackInterfaces(callbacks);
    for (CSClient::CallbackIface* c : callbacks)
        if (AppClient::Callback* app = dynamic_cast<AppClient::Callback*>(c))
            call(*app);
}

// The same walk over a local copy, but for every callback, since parameter news belongs to the
// plain interface too. Call it without the parameter lock, as the handlers do.
template <typename Call>
void AppProtocol::eachCallback(Call call)
{
    std::set<CSClient::CallbackIface*> callbacks;
    getCallbackInterfaces(callbacks);
    for (CSClient::CallbackIface* c : callbacks)
        call(*c);
}

// Drives the handshake from the new state alone. Entering CONNECTED sends the flow request, whose
// confirm leads on to the scenario list; entering READY asks for the server version, so the
// version can still be unknown for a while after READY is reached.
void AppProtocol::handleConnectionStateChange(CSClient::State, CSClient::State newState)
{
    if (newState == CSClient::CONNECTED) {
        printClientInfo(quiet(), "Sending flow control request...");
        sendFlowControlMessage(FC_REQUEST);
    } else if (newState == CSClient::READY) {
        requestSimulatorVersion();
    } else if (newState == CSClient::CLOSED) {
        unregisterAllLocalParameters();
    }
}

void AppProtocol::handleReceivedMessage(RawMessage& message)
{
    // Flow control messages are told apart by their type and must be routed before the header
    // check, because they carry no application header and may be shorter than one.
    if (message.getType() == RawMessage::FLOW_CONTROL) {
        handleFlowControl(message);
        return;
    }
    if (message.size() < APP_HEADER_SIZE)
        return;
    // The header has to be whole before its subprotocol and command are read. The same command
    // number can occur under several subprotocols, so both together choose the handler; unknown
    // pairs are dropped silently.
    const uint8_t sub = message.getSubprotocol();
    const uint16_t command = message.getWord(10);
    if (sub == kControl && command == 0x02) {
        handlePatientListResponse(message);
    } else if (sub == kData) {
        switch (command) {
        case 0x08: handlePatientUpdate(message); break;
        case 0x102: handleOpenResponse(message); break;
        case 0x103: handleStartResponse(message); break;
        case 0x106: handleSubscribeResponse(message); break;
        case 0x107: handlePublishResponse(message); break;
        case 0x150: handleRunTrainingCaseResponse(message); break;
        case 0x151: handleSimulatorVersionResponse(message); break;
        default: break;
        }
    } else if (sub == kEvents) {
        handleEventMessage(message);
    }
}

void AppProtocol::handleFlowControl(const RawMessage& message)
{
    // A confirm counts only in the CONNECTED state, so a repeated one after READY does not
    // subscribe to the events or fetch the list a second time.
    if (message.size() < 4 || message.getDoubleWord(0) != FC_CONFIRM || getState() != CSClient::CONNECTED)
        return;
    printClientInfo(quiet(), "Sending subscribe to all events...");
    eventsSubscribe(0, 0);
    // The list's reply is what normally moves the connection to READY. If the request could not be
    // sent no reply will come, so the state is moved here instead of leaving the handshake stuck.
    if (refreshActiveSces() != CSClient::SUCCESS) {
        printClientError("Error refreshing active SCE's. Continuing...");
        changeStateFrom(CSClient::CONNECTED, CSClient::READY);
    }
}

// Serves both the handshake and later refreshes; the connection state tells them apart. Without a
// usable entry the active record stays as it was, and the applications only get a refresh notice.
void AppProtocol::handlePatientListResponse(const RawMessage& message)
{
    const uint32_t count = message.getDoubleWord(12);
    if (count > 1)
        printClientError("Warning, multiple patients in a patient list response: " + std::to_string(count) +
                         ". Handling only the first one!");
    // An entry cut short by the message's end counts as none.
    const bool entry = count != 0 && message.size() >= kListEntryEnd;
    ActiveSce record;
    if (entry) {
        uint32_t mode = AppClient::MODE_STOPPED;
        if (message.getDoubleWord(24) == kStarted) {
            const float speed = message.getFloat(28);
            // Truncation decides the mode: 0.5 becomes 0 and reads as paused, 4.0 gives the 4x
            // mode, and 2.0 matches no mode, so it is logged and reported as 4x.
            const uint32_t s = toUnsigned(speed);
            if (s == 0) {
                mode = AppClient::MODE_PAUSED;
            } else if (!speedMode(s, mode)) {
                printClientError("Patient started but unknown speed " + number(speed) + ". Reporting as 4x");
                mode = AppClient::MODE_PLAYING_4X;
            }
        }
        CSMutexGuard guard(mParameterLock);
        // The list gives the patient at 16 and the scenario at 20, the reverse of the open reply.
        // It carries no tag, so the one already recorded is kept, which is why the record is built
        // under the lock.
        record = {message.getDoubleWord(20), message.getDoubleWord(16), mActiveSce.tag, mode};
        setActiveSce(record);
    }
    const bool handshake = getState() == CSClient::CONNECTED;
    // During the handshake a scenario found already running is announced as a successful start, so
    // applications need no separate path for joining late.
    if (entry && handshake)
        eachAppCallback([&](AppClient::Callback& c) {
            c.sceStarted(record.simId, record.sceId, record.tag, CSClient::SUCCESS);
        });
    else
        eachAppCallback([](AppClient::Callback& c) { c.sceActiveRefresh(); });
    // The state is read again because the callbacks have run in between and the connection may
    // have left CONNECTED.
    if (getState() != CSClient::CONNECTED)
        return;
    // The parameters are requested before the state changes, so a client that waits for READY
    // finds this step already done.
    if (activeSimId() != 0)
        registerAllParameters();
    changeStateFrom(CSClient::CONNECTED, CSClient::READY);
}

// The reply has two lengths: 24 bytes without a result, which counts as success, and 28 bytes with
// a result at 24. So 24 bytes, or 28 with result 1, means loaded, while 28 with result 0 means
// failed. A failure leaves the active record alone and is reported as a failed start.
void AppProtocol::handleOpenResponse(const RawMessage& message)
{
    if (message.size() < 24)
        return;
    const uint32_t sce = message.getDoubleWord(16);
    const uint32_t sim = message.getDoubleWord(20);
    uint32_t tag = 0;
    const bool failed = message.size() == 28 && message.getDoubleWord(24) != 1;
    {
        CSMutexGuard guard(mParameterLock);
        tag = mActiveSce.tag;
        if (!failed)
            setActiveSce({sce, sim, tag, AppClient::MODE_LOADED});
    }
    if (failed)
        eachAppCallback([&](AppClient::Callback& c) { c.sceStarted(sim, sce, tag, CSClient::FAILED); });
    else
        eachAppCallback([&](AppClient::Callback& c) { c.sceLoaded(sim, sce, tag); });
}

// Handles only the refusal, a status of 0. A nonzero status is ignored here because the start
// itself is reported by event 0x112, which also sets the record.
void AppProtocol::handleStartResponse(const RawMessage& message)
{
    if (message.size() < 20 || message.getDoubleWord(16) != 0)
        return;
    const uint32_t sim = message.getDoubleWord(12);
    ActiveSce previous;
    {
        CSMutexGuard guard(mParameterLock);
        // The copy is taken before the record is cleared: the callback runs after the lock is
        // released and still needs the old scenario and tag. Only the mode survives in the record.
        previous = mActiveSce;
        setActiveSce({0, 0, 0, previous.mode});
    }
    eachAppCallback([&](AppClient::Callback& c) { c.sceStarted(sim, previous.sceId, previous.tag, CSClient::FAILED); });
}

// Applies only to the active patient. Success switches the scenario and tag; failure sets the
// patient to 0, which the request senders take as no active scenario. The lock is held from
// reading the record to writing it, so no change in between is lost, and no callback is made.
void AppProtocol::handleRunTrainingCaseResponse(const RawMessage& message)
{
    if (message.size() < 28)
        return;
    CSMutexGuard guard(mParameterLock);
    ActiveSce record = mActiveSce;
    if (message.getDoubleWord(20) != record.simId)
        return;
    if (message.getDoubleWord(24) == 1) {
        record.sceId = message.getDoubleWord(12);
        record.tag = message.getDoubleWord(16);
    } else {
        record.simId = 0;
    }
    setActiveSce(record);
}

void AppProtocol::handleSimulatorVersionResponse(const RawMessage& message)
{
    // The result word follows the version text and is checked first, so a refused request leaves
    // the version and protocol number as they were.
    if (message.getDoubleWord(144) != 1)
        return;
    const std::string version = textAt(message, APP_HEADER_SIZE, kVersionTextSize);
    {
        CSMutexGuard guard(mParameterLock);
        mServerVersion = version;
    }
    printClientInfo(quiet(), "Found server version: " + version);
    // Stored after the text, so the version is already in place when the protocol number becomes
    // 1.
    mProtocolVersion.store(1);
}

// Ties each input to the number the server gave it, matching by id text because the request
// carries no numbers. Replies for a patient other than the active one are dropped. Later value
// updates carry only these numbers, so an input missing here gets none.
void AppProtocol::handleSubscribeResponse(const RawMessage& message)
{
    if (message.size() < kRecordsAt || message.getDoubleWord(12) != activeSimId())
        return;
    const size_t n = recordsInside(message, kRecordsAt, kInputRecord, message.getDoubleWord(16));
    std::vector<CSClient::InputDef> definitions;
    std::vector<CSClient::Parameter> parameters;
    {
        CSMutexGuard guard(mParameterLock);
        for (size_t i = 0; i < n; i++) {
            const size_t at = kRecordsAt + i * kInputRecord;
            const std::string id = textAt(message, at + 16, CSClient::ID_FIELD_SIZE);
            auto it = mInputs.find(id);
            // The input may have been removed from the table since the request went out; its
            // record is then passed over.
            if (it == mInputs.end())
                continue;
            InputParameterEntry& e = *it->second;
            const uint32_t numericId = message.getDoubleWord(at);
            printClientInfo(quiet(), "Successful registration of APP input " + id + " as ID " +
                                         std::to_string(numericId));
            // An entry has one number: a new one replaces its earlier mapping.
            auto old = mConfirmedInputs.find(e.numericId);
            // The old number may already belong to another input, hence the comparison. Example: A
            // had 5, and the reply gives 5 to B and then 7 to A. When A is handled, 5 already maps
            // to B and must not be erased.
            if (old != mConfirmedInputs.end() && old->second == id)
                mConfirmedInputs.erase(old);
            e.numericId = numericId;
            mConfirmedInputs[numericId] = id;
            definitions.push_back({e.id, e.type, e.rate});
            CSClient::Parameter p;
            // The reply also brings the current value, passed on as not overridden. An input of
            // another type is still reported as registered, just without a value.
            if (inputValue(e, message.getFloat(at + 12), 0, p))
                parameters.push_back(p);
        }
    }
    // Registration is announced before the values, so a callback learns of an input before its
    // first value. Both calls are made even when their lists are empty.
    eachCallback([&](CSClient::CallbackIface& c) { c.registrationComplete(definitions); });
    eachCallback([&](CSClient::CallbackIface& c) { c.parametersUpdated(parameters); });
}

// The output counterpart of handleSubscribeResponse. It also sends out values that were published
// before the server had given the output its number, since a publication identifies an output by
// number only.
void AppProtocol::handlePublishResponse(const RawMessage& message)
{
    if (message.size() < kRecordsAt || message.getDoubleWord(12) != activeSimId())
        return;
    const size_t n = recordsInside(message, kRecordsAt, kOutputRecord, message.getDoubleWord(16));
    std::vector<CSClient::OutputDef> definitions;
    std::vector<CSClient::Parameter> plain, overridden;
    {
        CSMutexGuard guard(mParameterLock);
        for (size_t i = 0; i < n; i++) {
            const size_t at = kRecordsAt + i * kOutputRecord;
            const std::string id = textAt(message, at + 12, CSClient::ID_FIELD_SIZE);
            const uint32_t numericId = message.getDoubleWord(at);
            auto it = mOutputs.find(id);
            if (it == mOutputs.end()) {
                printClientError("Parameter not found: " + id + " (" + std::to_string(numericId) + ")");
                continue;
            }
            OutputParameterEntry& e = *it->second;
            printClientInfo(quiet(), "Successful registration of APP output " + id + " as ID " +
                                         std::to_string(numericId));
            auto old = mConfirmedOutputs.find(e.numericId);
            if (old != mConfirmedOutputs.end() && old->second == &e)
                mConfirmedOutputs.erase(old);
            e.numericId = numericId;
            // This table holds pointers to the entries, unlike the input table, which holds ids.
            // An entry must therefore leave it before being destroyed.
            mConfirmedOutputs[numericId] = &e;
            definitions.push_back({e.id, e.type});
            // An output that has no published value yet is confirmed but sends nothing.
            if (!e.published)
                continue;
            CSClient::Parameter p;
            p.id = e.id;
            p.value = e.value;
            p.type = e.type;
            p.override = e.override;
            (e.override ? overridden : plain).push_back(p);
        }
    }
    eachCallback([&](CSClient::CallbackIface& c) { c.registrationComplete(definitions); });
    // A publication has one mode for all its values, so plain and overridden ones go in separate
    // messages, after the lock is released.
    if (!plain.empty())
        publishParameters(plain.data(), plain.size(), PUBLISH_SET);
    if (!overridden.empty())
        publishParameters(overridden.data(), overridden.size(), PUBLISH_OVERRIDE);
}

// Decodes value updates: mode at 16, count at 20, then pairs of number and float, the order in
// which sendParameterPublishRequest writes them. A 48-byte message that announces 5 values yields
// (48 - 24) / 8 = 3.
void AppProtocol::handlePatientUpdate(const RawMessage& message)
{
    const uint32_t mode = message.getDoubleWord(16);
    const uint32_t count = message.getDoubleWord(20);
    if (count == 0 || mode == 1)
        return;
    const size_t n = recordsInside(message, kUpdatesAt, kUpdateRecord, count);
    std::vector<CSClient::Parameter> parameters;
    {
        CSMutexGuard guard(mParameterLock);
        for (size_t i = 0; i < n; i++) {
            const size_t at = kUpdatesAt + i * kUpdateRecord;
            auto id = mConfirmedInputs.find(message.getDoubleWord(at));
            // Two lookups lead from number to id to entry. A number never confirmed, or whose
            // input has since been removed, is skipped without affecting the rest.
            if (id == mConfirmedInputs.end())
                continue;
            auto it = mInputs.find(id->second);
            if (it == mInputs.end())
                continue;
            CSClient::Parameter p;
            if (inputValue(*it->second, message.getFloat(at + 4), mode == PUBLISH_OVERRIDE ? 1 : 0, p))
                parameters.push_back(p);
        }
    }
    if (!parameters.empty())
        eachCallback([&](CSClient::CallbackIface& c) { c.parametersUpdated(parameters); });
}

// The caller must hold the parameter lock, as the record is read and written here without taking
// it. A failed event or one for another patient changes nothing, though the callers still report
// it.
void AppProtocol::setModeOf(bool ok, uint32_t sim, uint32_t mode)
{
    if (!ok || sim != mActiveSce.simId)
        return;
    ActiveSce record = mActiveSce;
    record.mode = mode;
    setActiveSce(record);
}

void AppProtocol::handleEventMessage(const RawMessage& message)
{
    const uint16_t command = message.getWord(10);
    // The loaded, paused and speed events carry a word before their result.
    const bool wordBeforeResult = command == 0x111 || command == 0x113 || command == 0x117;
    if (message.size() < 20 || ((command == 0x113 || command == 0x117) && message.size() < 24))
        return;
    const uint32_t sim = message.getDoubleWord(12);
    // The patient is at 12 in every event; the result is at 20 for the three events with an extra
    // word and at 16 for the others.
    const CSClient::Result result = resultOf(message.getDoubleWord(wordBeforeResult ? 20 : 16));
    const bool ok = result == CSClient::SUCCESS;
    ActiveSce record;
    switch (command) {
    // A successful load is only recorded, as paused and with the old tag kept; the open reply has
    // already announced it. A failure is reported as a failed start.
    case 0x111: {
        const uint32_t sce = message.getDoubleWord(16);
        {
            CSMutexGuard guard(mParameterLock);
            record = mActiveSce;
            if (ok)
                setActiveSce({sce, sim, record.tag, AppClient::MODE_PAUSED});
        }
        if (!ok)
            eachAppCallback([&](AppClient::Callback& c) { c.sceStarted(sim, sce, record.tag, result); });
        break;
    }
    // The message names only the patient, so the scenario and tag in the callback come from the
    // record.
    case 0x112: {
        {
            CSMutexGuard guard(mParameterLock);
            record = mActiveSce;
            if (ok) {
                record.simId = sim;
                record.mode = AppClient::MODE_PLAYING;
                setActiveSce(record);
            }
        }
        // The record must be set first: the subscription senders take the patient from it and send
        // nothing while it is 0.
        if (ok && sim != 0)
            registerAllParameters();
        eachAppCallback([&](AppClient::Callback& c) { c.sceStarted(sim, record.sceId, record.tag, result); });
        break;
    }
    case 0x113: {
        // {patient, pause flag (1 paused, 0 resumed), result}. A resume that
        // went through reports nothing: the speed event that follows it
        // gives the mode. A failed pause or resume comes alike with flag 0,
        // and is reported as a failed pause.
        if (ok && message.getDoubleWord(16) != 1)
            break;
        {
            CSMutexGuard guard(mParameterLock);
            setModeOf(ok, sim, AppClient::MODE_PAUSED);
        }
        eachAppCallback([&](AppClient::Callback& c) { c.sceModeChanged(sim, AppClient::MODE_PAUSED, result); });
        break;
    }
    // The record and the confirmed numbers are cleared under one lock, so no other thread sees the
    // numbers of a scenario that has ended. The copy taken before supplies the scenario and tag
    // for the callback; a failed stop clears nothing.
    case 0x114: {
        {
            CSMutexGuard guard(mParameterLock);
            record = mActiveSce;
            if (ok) {
                setActiveSce(ActiveSce());
                forgetConfirmations();
            }
        }
        eachAppCallback([&](AppClient::Callback& c) { c.sceStopped(sim, record.sceId, record.tag, result); });
        break;
    }
    case 0x115: {
        {
            CSMutexGuard guard(mParameterLock);
            record = mActiveSce;
        }
        eachAppCallback([&](AppClient::Callback& c) { c.sceReset(sim, record.sceId, record.tag, result); });
        break;
    }
    case 0x117: {
        const float speed = message.getFloat(16);
        uint32_t mode = 0;
        // Stricter than the list handler: speed 0 and unknown speeds are dropped here without a
        // callback, not turned into paused or 4x.
        if (!speedMode(toUnsigned(speed), mode)) {
            if (!quiet())
                printClientError("Sce " + std::to_string(sim) + " Event with unknown speed: " + number(speed));
            break;
        }
        {
            CSMutexGuard guard(mParameterLock);
            setModeOf(ok, sim, mode);
        }
        // A failed change is reported too, with the requested mode and the failure, while the
        // record keeps its mode.
        eachAppCallback([&](AppClient::Callback& c) {
            c.sceModeChanged(sim, (AppClient::SimulationMode)mode, result);
        });
        break;
    }
    default:
        break;
    }
}

} // namespace com_zir
