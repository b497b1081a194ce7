// The application protocol's request senders, which carry the parameter
// tables' subscriptions, unsubscriptions and publications to the server,
// and its flow control: the flow request, removal and alive messages and
// the keep-alive thread, which sends an alive message every 3 seconds
// while the connection is ready and is ended by a flag and a wake-up.
#include "AppProtocol.h"

#include "AppProtocolMessages.h"
#include "CSConsole.h"

#include <chrono>

namespace com_zir {

namespace {

constexpr uint8_t kData = 2;
// Fills the flow control fields that a message type does not use.
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kApplicationService = 3;
// Every output asks for this same period; only inputs have a rate to choose from.
constexpr uint32_t kOutputPeriod = 1200;
constexpr auto kKeepAlivePeriod = std::chrono::seconds(3);

uint32_t inputPeriod(int32_t rate)
{
    // Rate 1 gives 12000 and rate 3 ten times that; any other rate is sent as 0.
    return rate == 1 ? 12000u : rate == 3 ? 120000u : 0u;
}

// Splits a subscription longer than the largest into halves (each split
// again while too long); the second half goes only when the first did.
template <typename Entries, typename Send>
bool splitSubscription(const Entries& entries, const char* what, bool quiet, CSClient::Result& result, Send send)
{
    // False means nothing was done and the caller must send the list itself; true means the result
    // is final.
    if (entries.size() <= AppProtocol::MAX_SUBSCRIPTION)
        return false;
    printClientInfo(quiet, std::string("Splitting large ") + what + " subscription: " +
                               std::to_string(entries.size()) + " parameters requested");
    // The second half takes the odd entry: 7 entries split into 3 and 4. Each half goes back
    // through the sender, which splits it again if needed.
    const size_t half = entries.size() / 2;
    result = send(Entries(entries.begin(), entries.begin() + (long)half));
    if (result == CSClient::SUCCESS)
        result = send(Entries(entries.begin() + (long)half, entries.end()));
    return true;
}

// sim, count, then the entries' numeric ids.
template <typename Entries>
RawMessage unsubscription(uint16_t command, uint32_t sim, const Entries& entries)
{
    RawMessage m = appCommand(kData, command);
    m.write(sim);
    m.write((uint32_t)entries.size());
    // The server knows the entries here by the numbers from its replies, so the list has to hold
    // confirmed entries.
    for (const auto* e : entries)
        m.write(e->numericId);
    return m;
}

} // namespace

// Being offline does not fail a parameter request, because registerAllParameters runs again at the
// handshake and at each successful start. Flow control messages bypass this method, so their
// callers do see NOT_CONNECTED.
CSClient::Result AppProtocol::sendRequest(const RawMessage& message)
{
    const CSClient::Result r = sendMessage(message);
    return r == CSClient::NOT_CONNECTED ? CSClient::SUCCESS : r;
}

// With no active scenario nothing is sent and the call succeeds; the start event triggers the
// registration later. The reply is matched by the id text written here and returns the number for
// later messages.
CSClient::Result AppProtocol::sendInputSubscriptionRequest(const InputEntries& entries)
{
    const uint32_t sim = activeSimId();
    if (entries.empty() || sim == 0)
        return CSClient::SUCCESS;
    CSClient::Result result = CSClient::SUCCESS;
    if (splitSubscription(entries, "input", quiet(), result,
                          [this](const InputEntries& half) { return sendInputSubscriptionRequest(half); }))
        return result;
    RawMessage m = appMessage(sSubHeader);
    m.write(sim);
    m.write((uint32_t)entries.size());
    for (const InputParameterEntry* e : entries) {
        m.write(inputPeriod(e->rate));
        m.write(0u);
        writeIdField(m, e->id);
    }
    return sendRequest(m);
}

CSClient::Result AppProtocol::sendOutputSubscriptionRequest(const OutputEntries& entries)
{
    const uint32_t sim = activeSimId();
    if (entries.empty() || sim == 0)
        return CSClient::SUCCESS;
    CSClient::Result result = CSClient::SUCCESS;
    if (splitSubscription(entries, "output", quiet(), result,
                          [this](const OutputEntries& half) { return sendOutputSubscriptionRequest(half); }))
        return result;
    RawMessage m = appCommand(kData, 0x07);
    m.write(sim);
    m.write((uint32_t)entries.size());
    // An output record is a period and an id; it lacks the zero word that an input record has
    // between them.
    for (const OutputParameterEntry* e : entries) {
        m.write(kOutputPeriod);
        writeIdField(m, e->id);
    }
    return sendRequest(m);
}

// Unlike its output counterpart, this reports NO_ACTIVE_SCE when entries are given but no scenario
// is active. The empty list is tested first and succeeds either way.
CSClient::Result AppProtocol::sendInputUnsubscriptionRequest(const InputEntries& entries)
{
    if (entries.empty())
        return CSClient::SUCCESS;
    const uint32_t sim = activeSimId();
    if (sim == 0)
        return CSClient::NO_ACTIVE_SCE;
    printClientInfo(quiet(), "Unsubscribing from " + std::to_string(entries.size()) +
                                 " inputs for SIM ID: " + std::to_string(sim));
    return sendRequest(unsubscription(0x14, sim, entries));
}

CSClient::Result AppProtocol::sendOutputUnsubscriptionRequest(const OutputEntries& entries)
{
    const uint32_t sim = activeSimId();
    if (entries.empty() || sim == 0)
        return CSClient::SUCCESS;
    printClientInfo(quiet(), "Unsubscribing from " + std::to_string(entries.size()) +
                                 " outputs for SCE ID: " + std::to_string(sim));
    return sendRequest(unsubscription(0x15, sim, entries));
}

CSClient::Result AppProtocol::sendParameterPublishRequest(const OutputEntries& entries, PublishMode mode)
{
    // Without a scenario a publication is refused even when every entry
    // still waits for its confirmation.
    const uint32_t sim = activeSimId();
    if (sim == 0)
        return CSClient::NO_ACTIVE_SCE;
    if (entries.empty())
        return CSClient::SUCCESS;
    // The option changes only the header; the body that follows is the same in both cases.
    RawMessage m = hasOptions(OPTION_NO_LOG_UPDATE) ? appMessage(sHeaderNoLog) : appCommand(kData, 0x08);
    m.write(sim);
    m.write(mode);
    m.write((uint32_t)entries.size());
    for (const OutputParameterEntry* e : entries) {
        m.write(e->numericId);
        // Both types travel as floats, as in the received updates. Integers beyond 16777216 in
        // size may be rounded: 16777217 goes out as 16777216.
        m.write(e->type == CSClient::TYPE_INTEGER ? (float)e->value.i : e->value.f);
    }
    return sendRequest(m);
}

// Only these three types can be sent; a confirm is something the client receives. Each message is
// five words, and the request alone names a service in the last.
CSClient::Result AppProtocol::sendFlowControlMessage(FlowControlType type)
{
    if (type != FC_REQUEST && type != FC_REMOVAL && type != FC_ALIVE)
        return CSClient::INVALID_ARGUMENT;
    RawMessage m(RawMessage::FLOW_CONTROL);
    m.write((uint32_t)type);
    m.write(kNone);
    m.write(kNone);
    m.write(kNone);
    m.write(type == FC_REQUEST ? kApplicationService : kNone);
    return sendMessage(m);
}

CSClient::Result AppProtocol::sendKeepAlive()
{
    return sendFlowControlMessage(FC_ALIVE);
}

// The control mutex keeps start and stop from overlapping, so there is at most one thread.
// Starting while one is active is refused with CONNECTION_FAILED.
CSClient::Result AppProtocol::startKeepAlive()
{
    std::lock_guard<std::mutex> control(mKeepAliveControl);
    if (mKeepAlive.isActive())
        return CSClient::CONNECTION_FAILED;
    {
        std::lock_guard<std::mutex> wait(mKeepAliveWait);
        // The flag must be set before the thread exists, or its loop could find it false and end
        // at once.
        mKeepAliveRunning = true;
    }
    if (mKeepAlive.create(keepAliveEntry, this))
        return CSClient::SUCCESS;
    std::lock_guard<std::mutex> wait(mKeepAliveWait);
    mKeepAliveRunning = false;
    return CSClient::CONNECTION_FAILED;
}

// Returns once the thread has been waited for, without sitting out the rest of its period.
CSClient::Result AppProtocol::stopKeepAlive()
{
    std::lock_guard<std::mutex> control(mKeepAliveControl);
    {
        std::lock_guard<std::mutex> wait(mKeepAliveWait);
        // Changed under the mutex the loop waits with, so the change cannot fall between the
        // loop's test and its sleep, where the wake-up would be lost.
        mKeepAliveRunning = false;
    }
    mKeepAliveWake.notify_all();
    // The wait mutex is already released here: the loop has to take it again before it can see the
    // flag and leave.
    mKeepAlive.waitForThread();
    return CSClient::SUCCESS;
}

void* AppProtocol::keepAliveEntry(void* self)
{
    // The pointer is the protocol object given to create, which must therefore outlive the thread.
    static_cast<AppProtocol*>(self)->keepAliveLoop();
    return nullptr;
}

void AppProtocol::keepAliveLoop()
{
    std::unique_lock<std::mutex> wait(mKeepAliveWait);
    while (mKeepAliveRunning) {
        // The lock is dropped while sending, so stopKeepAlive can clear the flag even if the send
        // takes long.
        wait.unlock();
        // In other states the loop skips the message but goes on ticking, so it resumes by itself
        // when the connection is ready.
        if (getState() == CSClient::READY)
            sendKeepAlive();
        wait.lock();
        // The condition is tested before sleeping, so a stop requested during the send ends the
        // loop at once, and a spurious wake-up does not shorten the period.
        mKeepAliveWake.wait_for(wait, kKeepAlivePeriod, [this] { return !mKeepAliveRunning; });
    }
}

} // namespace com_zir
