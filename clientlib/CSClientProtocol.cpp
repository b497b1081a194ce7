// The connection protocol: the main thread that connects, reconnects and
// receives, the state changes and their announcement, the framing of sent
// and received messages, and the callback set. The parameter tables are in
// CSClientParameters.cpp.
#include "CSClientProtocol.h"

#include "CSConsole.h"

#include <cerrno>
#include <chrono>
#include <thread>

namespace com_zir {

namespace {

constexpr uint32_t kFrameData = 0;
constexpr uint32_t kFrameFlowControl = 3;

void sleepOneSecond()
{
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

} // namespace

CSClientProtocol::CSClientProtocol(uint32_t options)
    : mServerVersion("UNKNOWN"), mOptions(options),
      mTransport(new CSCommsInterfaceTCP(CSCommsInterfaceTCP::Options{(uint8_t)((options & OPTION_QUIET) != 0), 0, 0}))
{
}

CSClientProtocol::~CSClientProtocol()
{
    stopMainThread();
    unregisterAllLocalParameters();
}

void CSClientProtocol::stopMainThread()
{
    forceCloseConnection();
    mMainThread.waitForThread();
}

bool CSClientProtocol::connectionUp() const
{
    const CSClient::State s = mState.load();
    return s == CSClient::CONNECTED || s == CSClient::READY;
}

CSClient::Result CSClientProtocol::openConnection(uint32_t address, uint16_t port,
                                                  const CSClient::ConnectionOptions* options)
{
    CSMutexGuard guard(mStateLock);
    if (mState.load() != CSClient::CLOSED)
        return CSClient::CONNECTION_FAILED;
    // The main thread of the last connection has set closed as its last
    // step under this lock: it is ending or gone, and is joined here.
    mMainThread.waitForThread();
    mServerAddress.store(address);
    mServerPort.store(port);
    mConnectionOptions = options != nullptr ? *options : CSClient::ConnectionOptions();
    setState(CSClient::CONNECTING);
    if (mMainThread.create(mainThreadEntry, this))
        return CSClient::SUCCESS;
    // No main thread: nothing else would ever end the connection.
    setState(CSClient::CLOSING);
    mServerAddress.store(0);
    mServerPort.store(0);
    setState(CSClient::CLOSED);
    return CSClient::CONNECTION_FAILED;
}

void CSClientProtocol::forceCloseConnection()
{
    CSMutexGuard guard(mStateLock);
    const CSClient::State s = mState.load();
    if (s == CSClient::CLOSED || s == CSClient::CLOSING)
        return;
    setState(CSClient::CLOSING);
    mServerAddress.store(0);
    mServerPort.store(0);
    mTransport->wake();
}

void* CSClientProtocol::mainThreadEntry(void* self)
{
    static_cast<CSClientProtocol*>(self)->mainThread();
    return nullptr;
}

// Lock order: state, then parameter (the change to closed forgets the
// parameter entries while the state lock is held).
void CSClientProtocol::mainThread()
{
    for (;;) {
        const CSClient::State s = mState.load();
        if (s == CSClient::CLOSED || s == CSClient::CLOSING)
            break;
        if (s == CSClient::CONNECTING) {
            startConnection();
        } else if (s == CSClient::RECONNECT_WAIT) {
            sleepOneSecond();
        } else if (mConnectionLost.exchange(false)) {
            closeConnection();
        } else {
            receiveMessage();
        }
    }
    CSMutexGuard guard(mStateLock);
    mTransport->close();
    setState(CSClient::CLOSED);
}

// Lock order: state, then parameter, then the transport's locks (the
// changes to connected and ready re-register the parameter tables). The
// connect itself, which can wait up to the send time-out for a silent
// peer, holds no lock: a close meanwhile wakes the transport, which ends
// it, and the connection is then not taken up.
void CSClientProtocol::startConnection()
{
    uint32_t address = 0;
    uint16_t port = 0;
    bool connecting = false;
    {
        CSMutexGuard guard(mStateLock);
        connecting = mState.load() == CSClient::CONNECTING;
        if (connecting) {
            mConnectionLost.store(false);
            if (CSCommsInterfaceTCP* tcp = dynamic_cast<CSCommsInterfaceTCP*>(mTransport.get()))
                tcp->prepareConnection({0, mConnectionOptions.receiveBufferSize, mConnectionOptions.sendBufferSize});
            address = mServerAddress.load();
            port = (uint16_t)mServerPort.load();
        }
    }
    if (connecting && mTransport->openConnection(address, port) &&
        changeStateFrom(CSClient::CONNECTING, CSClient::CONNECTED))
        return;
    closeConnection();
}

// Lock order: state, then parameter (a reconnection forgets the
// confirmations).
void CSClientProtocol::closeConnection()
{
    if (hasOptions(OPTION_RECONNECT)) {
        bool wait = false;
        {
            CSMutexGuard guard(mStateLock);
            const CSClient::State s = mState.load();
            // The next connection's server gives the parameters their
            // numbers anew: until it does, nothing goes out under an old one.
            if (s == CSClient::READY || s == CSClient::CONNECTED) {
                CSMutexGuard parameters(mParameterLock);
                forgetConfirmations();
            }
            if (s == CSClient::READY) {
                printClientInfo(quiet(), "Attempting to reconnect...");
                setState(CSClient::RECONNECT_WAIT);
                setState(CSClient::CONNECTING);
            } else if (s == CSClient::CONNECTED) {
                setState(CSClient::CONNECTING);
            }
            wait = s != CSClient::CLOSED && s != CSClient::CLOSING;
        }
        if (wait)
            sleepOneSecond();
        return;
    }
    CSMutexGuard guard(mStateLock);
    const CSClient::State s = mState.load();
    if (s == CSClient::CLOSED || s == CSClient::CLOSING)
        return;
    setState(CSClient::CLOSING);
    mServerAddress.store(0);
    mServerPort.store(0);
}

void CSClientProtocol::setState(CSClient::State state)
{
    const CSClient::State old = mState.load();
    if (old == state)
        return;
    mState.store(state);
    std::set<CSClient::CallbackIface*> callbacks;
    getCallbackInterfaces(callbacks);
    for (CSClient::CallbackIface* c : callbacks)
        c->connectionStateChanged(old, state);
    handleConnectionStateChange(old, state);
}

bool CSClientProtocol::changeStateFrom(CSClient::State expected, CSClient::State next)
{
    CSMutexGuard guard(mStateLock);
    if (mState.load() != expected)
        return false;
    setState(next);
    return true;
}

CSClient::Result CSClientProtocol::sendMessage(const RawMessage& message)
{
    const RawMessage::Type type = message.getType();
    if (type != RawMessage::DATA && type != RawMessage::FLOW_CONTROL)
        return CSClient::INVALID_ARGUMENT;
    // The cross bar drops a connection that sends a longer frame.
    if (message.size() > MAX_FRAME_SIZE - FRAME_HEADER_SIZE)
        return CSClient::INVALID_ARGUMENT;
    if (!connectionUp())
        return CSClient::NOT_CONNECTED;
    const bool data = type == RawMessage::DATA;
    const uint32_t total = FRAME_HEADER_SIZE + (uint32_t)message.size();
    RawMessage frame(type);
    frame.reserve(total);
    frame.write(total);
    frame.write(FRAME_HEADER_SIZE);
    frame.write(data ? kFrameData : kFrameFlowControl);
    frame.write(data ? 0u : 2u);
    frame.write(0xFFFFFFFFu);
    frame.write(0xFFFFFFFFu);
    frame.write(0xFFFFFFFFu);
    frame.write(data ? 0xFFFFFFFFu : 0xFFFFFFFEu);
    frame.insert(frame.end(), message.begin(), message.end());
    // The application header's length word always says what is sent.
    if (data)
        frame.writeAt(FRAME_HEADER_SIZE + 4, (unsigned int)message.size());
    const int written = mTransport->writeMessage(frame);
    if (written == (int)frame.size())
        return CSClient::SUCCESS;
    printClientError("Error writing to server (" + std::to_string(errno) + ") ");
    mConnectionLost.store(true);
    mTransport->wake();
    return CSClient::CONNECTION_FAILED;
}

void CSClientProtocol::receiveMessage()
{
    RawMessage header;
    const int n = mTransport->readMessage((int)FRAME_HEADER_SIZE, header);
    if (n == -2)
        return;
    // A read ended by a close of ours, or by the wake after a failed write,
    // is no news from the server.
    const bool news = connectionUp() && !mConnectionLost.load();
    if (n != (int)FRAME_HEADER_SIZE) {
        if (news)
            printClientError(n == 0  ? "Connection closed by server."
                             : n < 0 ? "Read error. Closing connection."
                                     : "Couldn't read a complete header. Closing connection.");
        closeConnection();
        return;
    }
    const uint32_t total = header.getDoubleWord(0);
    if (total <= FRAME_HEADER_SIZE || total > MAX_FRAME_SIZE) {
        printClientError("Invalid message data received (" + std::to_string(total) + "). Closing connection.");
        closeConnection();
        return;
    }
    const uint32_t frameType = header.getDoubleWord(8);
    RawMessage message(frameType == kFrameData          ? RawMessage::DATA
                       : frameType == kFrameFlowControl ? RawMessage::FLOW_CONTROL
                                                        : RawMessage::UNKNOWN);
    const size_t length = total - FRAME_HEADER_SIZE;
    message.reserve(length);
    while (message.size() < length) {
        // A close, or a write that failed meanwhile, ends a body the server
        // may never complete.
        if (!connectionUp() || mConnectionLost.load())
            return;
        const int got = mTransport->readMessage((int)(length - message.size()), message);
        if (got == -2)
            continue;
        if (got <= 0) {
            if (connectionUp() && !mConnectionLost.load()) {
                if (got == 0)
                    printClientInfo(quiet(), "Connection closed by server.");
                else if (!quiet())
                    printClientError("Read error. Closing connection.");
            }
            closeConnection();
            return;
        }
    }
    handleReceivedMessage(message);
}

bool CSClientProtocol::changeCommsInterface(CSCommsInterface* transport)
{
    CSMutexGuard guard(mStateLock);
    if (transport == nullptr || mState.load() != CSClient::CLOSED)
        return false;
    // A main thread that has just set closed may still be on its way out.
    mMainThread.waitForThread();
    mTransport.reset(transport);
    return true;
}

std::string CSClientProtocol::getServerVersion() const
{
    CSMutexGuard guard(mParameterLock);
    return mServerVersion;
}

std::string CSClientProtocol::getServerIPAddress() const
{
    return CSCommsInterfaceTCP::convertIPOctetToAddress(mServerAddress.load());
}

bool CSClientProtocol::addCallbackInterface(CSClient::CallbackIface* callback)
{
    CSMutexGuard guard(mCallbackLock);
    return callback != nullptr && mCallbacks.insert(callback).second;
}

bool CSClientProtocol::removeCallbackInterface(CSClient::CallbackIface* callback)
{
    CSMutexGuard guard(mCallbackLock);
    return mCallbacks.erase(callback) != 0;
}

bool CSClientProtocol::hasCallbackInterface(CSClient::CallbackIface* callback)
{
    CSMutexGuard guard(mCallbackLock);
    return mCallbacks.count(callback) != 0;
}

size_t CSClientProtocol::getNumCallbackInterfaces()
{
    CSMutexGuard guard(mCallbackLock);
    return mCallbacks.size();
}

void CSClientProtocol::getCallbackInterfaces(std::set<CSClient::CallbackIface*>& set)
{
    CSMutexGuard guard(mCallbackLock);
    set = mCallbacks;
}

} // namespace com_zir
