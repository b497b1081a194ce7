// The application protocol's commands and active-scenario record: each
// command checks the record, builds its message after the application
// header and sends it; refusals send nothing.
#include "AppProtocol.h"

#include "AppProtocolMessages.h"
#include "CSConsole.h"

#include <atomic>

namespace com_zir {

namespace {

// Turns commands into binary messages: a copy of a 12-byte header comes first, the body words
// follow, and sendMessage takes the result. The shared state is mActiveSce, changed under
// mParameterLock; activeSimId reads it without the lock, which is why its fields are written
// through store. Most simulation commands get their id from activeSimulation, which has released
// the lock again before the message is built, so the scenario may change between check and send.
// Starting differs by state: a loaded simulation is started by its id, otherwise one message names
// scenario and tag.
constexpr uint8_t kControl = 1;
constexpr uint8_t kData = 2;

// Relaxed access prevents a torn or racing read of one word but orders nothing between words, so
// fields that must agree with each other are read under the lock.
uint32_t load(const uint32_t& word)
{
    return std::atomic_ref<const uint32_t>(word).load(std::memory_order_relaxed);
}

void store(uint32_t& word, uint32_t value)
{
    std::atomic_ref<uint32_t>(word).store(value, std::memory_order_relaxed);
}

} // namespace

// The four headers differ only in bytes 1 and 11. This one leaves both at zero for appCommand to
// fill; the others already name their sub-protocol and command and are used as they stand.
const unsigned char AppProtocol::sHeader[APP_HEADER_SIZE] = {1, 0, 0x7F, 0xFF, 0, 0, 0, 0, 0, 0x7F, 0, 0};
const unsigned char AppProtocol::sEventHeader[APP_HEADER_SIZE] = {1, 1, 0x7F, 0xFF, 0, 0, 0, 0, 0, 0x7F, 0, 0x20};
const unsigned char AppProtocol::sSubHeader[APP_HEADER_SIZE] = {1, 2, 0x7F, 0xFF, 0, 0, 0, 0, 0, 0x7F, 0, 0x06};
const unsigned char AppProtocol::sHeaderNoLog[APP_HEADER_SIZE] = {1, 2, 0x7F, 0xFF, 0, 0, 0, 0, 0, 0x7F, 0, 0x38};

RawMessage appMessage(const unsigned char* header)
{
    RawMessage m(RawMessage::DATA);
    // The pointer carries no size, so the caller must pass at least 12 readable bytes.
    m.write(header, AppProtocol::APP_HEADER_SIZE);
    return m;
}

RawMessage appCommand(uint8_t subprotocol, uint16_t command)
{
    RawMessage m = appMessage(AppProtocol::sHeader);
    m.writeAt(1, (unsigned char)subprotocol);
    // The command goes high byte first: 0x50 gives 0x00 at 10 and 0x50 at 11.
    m.writeAt(10, (unsigned char)(command >> 8));
    m.writeAt(11, (unsigned char)command);
    return m;
}

void writeIdField(RawMessage& message, const std::string& id)
{
    unsigned char field[CSClient::ID_FIELD_SIZE] = {};
    // copy() adds no terminator and cuts a longer id silently; the zeroed array supplies the
    // padding. MAX_ID_LENGTH must not exceed ID_FIELD_SIZE, or the copy would overrun the array.
    id.copy((char*)field, CSClient::MAX_ID_LENGTH);
    message.write(field, sizeof(field));
}

AppProtocol::AppProtocol(uint32_t options) : CSClientProtocol(options) {}

AppProtocol::~AppProtocol()
{
    // Both threads are stopped here, while this class's members and overrides still exist; by the
    // time the base destructor runs they are gone.
    stopKeepAlive();
    stopMainThread();
}

// The four stores are separate, so a reader without the lock could see a mix of old and new
// fields; such a reader may rely on one field only.
void AppProtocol::setActiveSce(const ActiveSce& record)
{
    store(mActiveSce.sceId, record.sceId);
    store(mActiveSce.simId, record.simId);
    store(mActiveSce.tag, record.tag);
    store(mActiveSce.mode, record.mode);
}

uint32_t AppProtocol::activeSimId() const
{
    return load(mActiveSce.simId);
}

AppProtocol::ActiveSce AppProtocol::getActiveSce() const
{
    CSMutexGuard guard(mParameterLock);
    // loadSce stores a tag before any simulation exists; returning a fresh record keeps that
    // pending tag from showing.
    if (mActiveSce.simId == 0)
        return ActiveSce();
    return mActiveSce;
}

bool AppProtocol::activeSimulation(uint32_t& sim, bool loadedIsEnough) const
{
    // Id and mode come from one locked copy, so they belong together. With simId 7 and
    // MODE_LOADED, stopSce is accepted but pauseSce is refused; sim is set to 7 in both cases.
    const ActiveSce record = getActiveSce();
    sim = record.simId;
    return sim != 0 && (loadedIsEnough || record.mode != AppClient::MODE_LOADED);
}

CSClient::Result AppProtocol::eventsSubscribe(uint32_t mode, uint32_t value)
{
    RawMessage m = appMessage(sEventHeader);
    m.write(mode);
    // Only these three modes use value; the other two filter words hold 0x7FFFFFFF. Mode 512 with
    // value 9 sends 512, 0x7FFFFFFF, 9, 0x7FFFFFFF. Modes 0, 1, 2 and 4 send all three words as
    // 0x7FFFFFFF, and other modes send no filter words.
    const bool filtered = mode == EVENT_FIRST || mode == EVENT_SECOND || mode == EVENT_THIRD;
    if (filtered || mode == 0 || mode == 1 || mode == 2 || mode == 4) {
        m.write(mode == EVENT_FIRST ? value : 0x7FFFFFFFu);
        m.write(mode == EVENT_SECOND ? value : 0x7FFFFFFFu);
        m.write(mode == EVENT_THIRD ? value : 0x7FFFFFFFu);
    }
    return sendMessage(m);
}

CSClient::Result AppProtocol::refreshActiveSces()
{
    printClientInfo(quiet(), "Refreshing Active Sces...");
    {
        CSMutexGuard guard(mParameterLock);
        // Cleared before the request goes out, since clearing afterwards could wipe a record
        // already filled from the reply. Until then getActiveSce reports no scenario, even if
        // sending fails.
        setActiveSce(ActiveSce());
    }
    return sendMessage(appCommand(kControl, 0x01));
}

CSClient::Result AppProtocol::loadSce(uint32_t sce, uint32_t tag)
{
    {
        CSMutexGuard guard(mParameterLock);
        if (mActiveSce.simId != 0)
            return CSClient::SCE_ACTIVE;
        // The load message carries no tag, so it is kept here; a refused load leaves the old tag
        // alone.
        store(mActiveSce.tag, tag);
    }
    RawMessage m = appCommand(kData, 0x02);
    m.write(0u);
    m.write(sce);
    return sendMessage(m);
}

CSClient::Result AppProtocol::startSce(uint32_t sce, uint32_t tag)
{
    uint32_t sim = 0;
    bool loaded = false;
    {
        CSMutexGuard guard(mParameterLock);
        // The mode and id are copied under the lock because they decide, after its release, which
        // message is sent.
        loaded = mActiveSce.mode == AppClient::MODE_LOADED;
        if (!loaded && mActiveSce.simId != 0)
            return CSClient::SCE_ACTIVE;
        // A loaded scenario is refused only when both scenario and tag differ from the record; a
        // match of either one lets the start go on.
        if (loaded && sce != mActiveSce.sceId && tag != mActiveSce.tag)
            return CSClient::SCE_ACTIVE;
        sim = mActiveSce.simId;
        if (loaded && sim == 0)
            return CSClient::FAILED;
        // Stored after the last refusal, so a refused start leaves the record as it was.
        store(mActiveSce.tag, tag);
    }
    // Start by id carries neither scenario nor tag; the other message carries both.
    if (loaded)
        return sendStartSce(sim);
    RawMessage m = appCommand(kData, 0x50);
    m.write(sce);
    m.write(tag);
    return sendMessage(m);
}

CSClient::Result AppProtocol::sendStartSce(uint32_t sim)
{
    // Checked again because this method is public and can be called without startSce.
    if (sim == 0)
        return CSClient::FAILED;
    RawMessage m = appCommand(kData, 0x03);
    m.write(sim);
    return sendMessage(m);
}

namespace {

// A command on the active simulation: sim, then the given words.
RawMessage simCommand(uint16_t command, uint32_t sim, std::initializer_list<uint32_t> words)
{
    RawMessage m = appCommand(kData, command);
    m.write(sim);
    // An empty list leaves just the simulation id, after which callers append floats or text
    // themselves.
    for (uint32_t w : words)
        m.write(w);
    return m;
}

} // namespace

CSClient::Result AppProtocol::stopSce()
{
    uint32_t sim = 0;
    // A scenario that is loaded but not started can be stopped too.
    if (!activeSimulation(sim, true))
        return CSClient::NO_ACTIVE_SCE;
    return sendMessage(simCommand(0x0E, sim, {}));
}

CSClient::Result AppProtocol::pauseSce(bool pause)
{
    uint32_t sim = 0;
    if (!activeSimulation(sim, false))
        return CSClient::NO_ACTIVE_SCE;
    return sendMessage(simCommand(0x05, sim, {pause ? 1u : 0u}));
}

CSClient::Result AppProtocol::changeSpeedSce(float speed)
{
    uint32_t sim = 0;
    if (!activeSimulation(sim, false))
        return CSClient::NO_ACTIVE_SCE;
    RawMessage m = simCommand(0x04, sim, {});
    // The speed is appended separately because the word list takes only uint32_t.
    m.write(speed);
    return sendMessage(m);
}

CSClient::Result AppProtocol::deliverBaby()
{
    uint32_t sim = 0;
    if (!activeSimulation(sim, false))
        return CSClient::NO_ACTIVE_SCE;
    // Command 0x30 serves three requests, told apart by the first word: 0 delivers, 1 pauses or
    // resumes, 3 transfers. The second word matters here only as the pause flag and is otherwise
    // 0.
    return sendMessage(simCommand(0x30, sim, {0u, 0u}));
}

CSClient::Result AppProtocol::pauseDelivery(bool pause)
{
    uint32_t sim = 0;
    if (!activeSimulation(sim, false))
        return CSClient::NO_ACTIVE_SCE;
    return sendMessage(simCommand(0x30, sim, {1u, pause ? 1u : 0u}));
}

CSClient::Result AppProtocol::transferToPostpartum()
{
    uint32_t sim = 0;
    if (!activeSimulation(sim, false))
        return CSClient::NO_ACTIVE_SCE;
    return sendMessage(simCommand(0x30, sim, {3u, 0u}));
}

CSClient::Result AppProtocol::administerDrug(const std::string& name, AppClient::DrugAdministrationMode mode,
                                             float dose)
{
    uint32_t sim = 0;
    if (!activeSimulation(sim, false))
        return CSClient::NO_ACTIVE_SCE;
    RawMessage m = simCommand(0x13, sim, {0u, mode});
    m.write(dose);
    m.write(name.data(), name.size());
    // The name is written without its terminator and has no length field, so this zero byte marks
    // its end; an empty name sends the zero alone.
    m.write((unsigned char)0);
    return sendMessage(m);
}

CSClient::Result AppProtocol::resetDrugConcentration(const std::string& name)
{
    uint32_t sim = 0;
    if (!activeSimulation(sim, false))
        return CSClient::NO_ACTIVE_SCE;
    RawMessage m = simCommand(0x19, sim, {0u});
    m.write(name.data(), name.size());
    m.write((unsigned char)0);
    return sendMessage(m);
}

CSClient::Result AppProtocol::bookmarkPatient(uint32_t number)
{
    uint32_t sim = 0;
    if (!activeSimulation(sim, true))
        return CSClient::NO_ACTIVE_SCE;
    // The bookmark number travels as decimal text after its length, without a terminator: 42 sends
    // the word 2, then the characters 4 and 2. Rewind and save send the number as a plain word.
    const std::string digits = std::to_string(number);
    RawMessage m = simCommand(0x0F, sim, {(uint32_t)digits.size()});
    m.write(digits.data(), digits.size());
    return sendMessage(m);
}

CSClient::Result AppProtocol::rewindPatient(uint32_t number)
{
    uint32_t sim = 0;
    if (!activeSimulation(sim, true))
        return CSClient::NO_ACTIVE_SCE;
    return sendMessage(simCommand(0x10, sim, {number}));
}

CSClient::Result AppProtocol::savePatient(uint32_t number)
{
    uint32_t sim = 0;
    if (!activeSimulation(sim, true))
        return CSClient::NO_ACTIVE_SCE;
    return sendMessage(simCommand(0x0A, sim, {number}));
}

CSClient::Result AppProtocol::publishSignalParameter(const CSClient::Parameter& parameter, uint32_t duration)
{
    uint32_t numericId = 0;
    {
        // The lock covers the lookup in mOutputs and ends before activeSimulation, which takes the
        // same lock itself.
        CSMutexGuard guard(mParameterLock);
        // Only floats and integers have a value to send.
        if (parameter.type != CSClient::TYPE_FLOAT && parameter.type != CSClient::TYPE_INTEGER) {
            printClientError("Subscription type of parameter id string '" + parameter.id + "' is invalid!");
            return CSClient::INVALID_ARGUMENT;
        }
        if (!idFits(parameter.id, true))
            return CSClient::INVALID_ARGUMENT;
        auto it = mOutputs.find(parameter.id);
        if (it == mOutputs.end()) {
            printClientError("Unknown parameter: " + parameter.id);
            return CSClient::INVALID_ARGUMENT;
        }
        // The output is known but has no confirmed numeric id yet, and the message can name it
        // only by that id.
        if (it->second->numericId == UNCONFIRMED) {
            printClientError("No subscription for: " + parameter.id);
            return CSClient::FAILED;
        }
        // Copied out so that nothing refers to the table entry once the lock is released.
        numericId = it->second->numericId;
    }
    uint32_t sim = 0;
    if (!activeSimulation(sim, true))
        return CSClient::NO_ACTIVE_SCE;
    RawMessage m = simCommand(0x12, sim, {0u, 1u, numericId});
    // The value is sent as a float in both cases; integers beyond 16777216 may be rounded, so
    // 16777217 goes out as 16777216.
    m.write(parameter.type == CSClient::TYPE_INTEGER ? (float)parameter.value.i : parameter.value.f);
    m.write(duration);
    return sendMessage(m);
}

CSClient::Result AppProtocol::requestSimulatorVersion()
{
    printClientInfo(quiet(), "Sending server version request...");
    RawMessage m = appCommand(kData, 0x51);
    m.write(0u);
    return sendMessage(m);
}

CSClient::Result AppProtocol::setSimulationMode(uint32_t mode)
{
    uint32_t sim = 0;
    switch (mode) {
    case AppClient::MODE_STOPPED:
        return stopSce();
    case AppClient::MODE_PAUSED:
        return pauseSce(true);
    case AppClient::MODE_PLAYING:
    case AppClient::MODE_PLAYING_4X:
    case AppClient::MODE_PLAYING_8X: {
        if (!activeSimulation(sim, false))
            return CSClient::NO_ACTIVE_SCE;
        // Resuming and setting the speed are two messages. If the resume cannot be sent, no speed
        // follows; if only the speed fails, the resume has already gone out.
        const CSClient::Result resumed = pauseSce(false);
        if (resumed != CSClient::SUCCESS)
            return resumed;
        const float speed = mode == AppClient::MODE_PLAYING ? 1.0f : mode == AppClient::MODE_PLAYING_4X ? 4.0f : 8.0f;
        return changeSpeedSce(speed);
    }
    // MODE_LOADED ends here as well, since a scenario gets loaded through loadSce.
    default:
        return CSClient::FAILED;
    }
}

CSClient::Result AppProtocol::registerAllParameters()
{
    if (activeSimId() == 0)
        return CSClient::NO_ACTIVE_SCE;
    printClientInfo(quiet(), "Registering input parameters (" +
                                 std::to_string(getNumberOfInputParametersWaitingForConfirmation()) + ")...");
    const CSClient::Result inputs = reregisterAllInputParameters();
    printClientInfo(quiet(), "Registering output parameters (" +
                                 std::to_string(getNumberOfOutputParametersWaitingForConfirmation()) + ")...");
    // Outputs are registered even when the inputs failed; if both fail, the input error is the one
    // returned.
    const CSClient::Result outputs = reregisterAllOutputParameters();
    return inputs != CSClient::SUCCESS ? inputs : outputs;
}

} // namespace com_zir
