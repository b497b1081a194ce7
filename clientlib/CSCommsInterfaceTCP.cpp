// The TCP transport of the client library: opens its socket with the
// options a client connection needs (a 1-second receive time-out, a
// 30-second send time-out that also bounds the connect, a resetting close,
// no Nagle delay, optional buffer sizes), receives with the wait-all flag
// and writes each message with one call under the write lock. The connect
// starts under the socket lock and is waited for without it: a wake shuts
// the socket down, which ends the wait at once.
#include "CSCommsInterface.h"

#include "CSConsole.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>

namespace com_zir {

namespace {

constexpr long kSendTimeoutSeconds = 30;

// The descriptor changes under the socket and write locks; the one reading
// thread is the one that opens and closes, so it reads it without a lock.
int socketOf(const int& fd)
{
    return std::atomic_ref<const int>(fd).load(std::memory_order_relaxed);
}

bool setTime(int fd, int option, long seconds)
{
    timeval t = {seconds, 0};
    return setsockopt(fd, SOL_SOCKET, option, &t, sizeof(t)) == 0;
}

bool setFlag(int fd, int level, int option, int value)
{
    return setsockopt(fd, level, option, &value, sizeof(value)) == 0;
}

bool setBlocking(int fd, bool blocking)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0)
        return false;
    return fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

// Waits for a started connect to succeed, fail or be shut down, up to the
// send time-out.
bool connectCompleted(int fd)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(kSendTimeoutSeconds);
    pollfd p = {fd, POLLOUT, 0};
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        const int n = poll(&p, 1, (int)left.count());
        if (n > 0)
            break;
        if (n == 0 || errno != EINTR)
            return false;
    }
    int error = 0;
    socklen_t length = sizeof(error);
    if ((p.revents & (POLLERR | POLLHUP)) != 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 ||
        error != 0)
        return false;
    return setBlocking(fd, true);
}

} // namespace

CSCommsInterfaceTCP::~CSCommsInterfaceTCP()
{
    close();
}

void CSCommsInterfaceTCP::setOptions(const Options& options)
{
    CSMutexGuard guard(mSocketLock);
    mOptions = options;
}

// Lock order: socket lock (held by the caller), then write lock, so that no
// write goes to a descriptor that is closed or already reused.
void CSCommsInterfaceTCP::closeSocket()
{
    CSMutexGuard guard(mWriteLock);
    if (mSocket >= 0)
        ::close(mSocket);
    std::atomic_ref<int>(mSocket).store(-1, std::memory_order_relaxed);
}

void CSCommsInterfaceTCP::prepareConnection(const Options& options)
{
    CSMutexGuard guard(mSocketLock);
    mOptions = options;
    mWoken = false;
}

void CSCommsInterfaceTCP::close()
{
    CSMutexGuard guard(mSocketLock);
    closeSocket();
}

void CSCommsInterfaceTCP::wake()
{
    CSMutexGuard guard(mSocketLock);
    mWoken = true;
    if (mSocket >= 0)
        ::shutdown(mSocket, SHUT_RDWR);
}

bool CSCommsInterfaceTCP::openConnection(uint32_t address, uint16_t port)
{
    int fd = -1;
    {
        CSMutexGuard guard(mSocketLock);
        closeSocket();
        if (mWoken) {
            mWoken = false;
            return false;
        }
        fd = openSocket(address, port);
    }
    if (fd < 0)
        return false;
    if (!connectCompleted(fd)) {
        close();
        return false;
    }
    return true;
}

bool CSCommsInterfaceTCP::openConnection(const std::string& address, uint16_t port)
{
    return openConnection(convertIPAddressToOctet(address), port);
}

int CSCommsInterfaceTCP::openSocket(uint32_t address, uint16_t port)
{
    if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR)
        printClientError("Failed to remove signal on broken pipe.");
    const int fd = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (fd < 0) {
        printClientError("Unable to create socket");
        return -1;
    }
    {
        CSMutexGuard guard(mWriteLock);
        std::atomic_ref<int>(mSocket).store(fd, std::memory_order_relaxed);
    }
    if (!setTime(fd, SO_RCVTIMEO, 1)) {
        printClientError("Unable to set socket options");
        closeSocket();
        return -1;
    }
    if (!setTime(fd, SO_SNDTIMEO, kSendTimeoutSeconds)) {
        printClientError("Unable to set socket timeout options");
        closeSocket();
        return -1;
    }
    const linger resetOnClose = {1, 0};
    if (setsockopt(fd, SOL_SOCKET, SO_LINGER, &resetOnClose, sizeof(resetOnClose)) != 0)
        printClientError("Unable to disable socket linger");
    if (!setFlag(fd, SOL_SOCKET, SO_REUSEADDR, 1))
        printClientError("Unable to set socket SO_REUSEADDR");
    if (!setFlag(fd, SOL_SOCKET, SO_REUSEPORT, 1))
        printClientError("Unable to set socket SO_REUSEPORT");
    if (!setFlag(fd, IPPROTO_TCP, TCP_NODELAY, 1))
        printClientError("Unable to disable Nagle algorithm");
    if ((mOptions.sendBufferSize != 0 && !setFlag(fd, SOL_SOCKET, SO_SNDBUF, mOptions.sendBufferSize)) ||
        (mOptions.receiveBufferSize != 0 && !setFlag(fd, SOL_SOCKET, SO_RCVBUF, mOptions.receiveBufferSize))) {
        printClientError("Error setting send buffer size");
        closeSocket();
        return -1;
    }
    sockaddr_in peer = {};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = address;
    if (!setBlocking(fd, false) ||
        (connect(fd, (const sockaddr*)&peer, sizeof(peer)) != 0 && errno != EINPROGRESS)) {
        closeSocket();
        return -1;
    }
    return fd;
}

int CSCommsInterfaceTCP::readMessage(int count, RawMessage& message)
{
    const int fd = socketOf(mSocket);
    if (count <= 0 || fd < 0)
        return -1;
    const size_t before = message.size();
    message.resize(before + (size_t)count);
    const ssize_t n = recv(fd, message.data() + before, (size_t)count, MSG_WAITALL);
    const int error = errno;
    if (n > 0) {
        message.resize(before + (size_t)n);
        return (int)n;
    }
    message.resize(before);
    if (n == 0 || error == ECONNRESET)
        return 0;
    return (error == EAGAIN || error == EWOULDBLOCK) ? -2 : -1;
}

int CSCommsInterfaceTCP::writeMessage(const RawMessage& message)
{
    CSMutexGuard guard(mWriteLock);
    const int fd = socketOf(mSocket);
    if (fd < 0)
        return -1;
    return (int)send(fd, message.data(), message.size(), MSG_NOSIGNAL);
}

uint32_t CSCommsInterfaceTCP::convertIPAddressToOctet(const std::string& text)
{
    return inet_addr(text.c_str());
}

std::string CSCommsInterfaceTCP::convertIPOctetToAddress(uint32_t address)
{
    const unsigned char* b = (const unsigned char*)&address;
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
           std::to_string(b[3]);
}

} // namespace com_zir
