// The TCP transport: path operations, socket options, the TCP daemon's
// accept loop and outgoing connections.
//
// A listening socket takes address reuse only, never port reuse, so no
// other process can bind the same port and take its connections. The
// accept thread waits for connections with poll and a time-out and looks
// at its running flag after each wait, so a stop reaches it within
// kAcceptWait. A send writes every byte or fails, and one that fails
// part-way shuts the connection down; a close shuts the connection down
// first, which wakes a read or send that another thread has in progress on
// it. The descriptor of a started path is released only once its threads
// have ended (see closeTCPCommunicationPath).
#include "VESOPhy_TCP.h"

#include "CSLog.h"
#include "VESODataXBar.h"
#include "VESODataXBarAdmission.h"
#include "VESOFairShare.h"
#include "VESOPhyState.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

static constexpr int kAcceptWait = 500; // milliseconds
static constexpr int kListenBacklog = 32;

static struct sockaddr_in socketAddress(uint32_t hostOrderAddress, uint16_t port)
{
    struct sockaddr_in a;
    std::memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(hostOrderAddress);
    return a;
}

static int setOption(int fd, int level, int name, const void* value, socklen_t size)
{
    return setsockopt(fd, level, name, value, size) == 0 ? 0 : -1;
}

static int enableOption(int fd, int level, int name)
{
    const int on = 1;
    return setOption(fd, level, name, &on, sizeof(on));
}

int setTCPPathCommonOption(int socket)
{
    if (socket == -1)
        return -1;
    const struct timeval receive = {1, 0};
    const struct timeval send = {30, 0};
    // Linger on with 0 s: a close discards unsent data and resets.
    const struct linger abortive = {1, 0};
    int rc = setOption(socket, SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof(receive));
    rc |= setOption(socket, SOL_SOCKET, SO_SNDTIMEO, &send, sizeof(send));
    rc |= setOption(socket, SOL_SOCKET, SO_LINGER, &abortive, sizeof(abortive));
    if (enableOption(socket, IPPROTO_TCP, TCP_NODELAY) != 0)
        VESO_LOG(ERROR) << "Unable to disable Nagle algorithm for send coalescing";
    return rc;
}

int initTCPPath(vesocommident* ident, void* arg)
{
    return initSocketPathIdent(ident, arg, VESO_PATH_TCP, VESO_TCP_CLIENT);
}

static int openTCPServerPath(vesocommident* ident)
{
    signal(SIGPIPE, SIG_IGN);
    if (ident->transport != VESO_PATH_TCP || ident->role != VESO_TCP_SERVER) {
        VESO_LOG(ERROR) << "Type is neither TCP nor TCP_SERVER";
        return -1;
    }
    if (ident->localPort == 0) {
        VESO_LOG(ERROR) << "Server must have a specified port";
        return -1;
    }
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        VESO_LOG(ERROR) << "Unable to open socket: " << errno;
        return -1;
    }
    if (enableOption(fd, SOL_SOCKET, SO_REUSEADDR) != 0)
        VESO_LOG(ERROR) << "Unable to set SO_REUSEADDR";
    if (enableOption(fd, IPPROTO_IP, IP_FREEBIND) != 0)
        VESO_LOG(WARNING) << "Unable to set IP_FREEBIND";
    if (enableOption(fd, IPPROTO_TCP, TCP_NODELAY) != 0)
        VESO_LOG(ERROR) << "Unable to disable Nagle algorithm for send coalescing";
    const struct linger abortive = {1, 0};
    if (setOption(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof(abortive)) != 0)
        VESO_LOG(ERROR) << "Unable to disable socket LINGER";
    socketOf(ident).store(fd);
    const struct sockaddr_in local = socketAddress(ident->localAddress, ident->localPort);
    if (bind(fd, (const struct sockaddr*)&local, sizeof(local)) != 0) {
        VESO_LOG(ERROR) << "Socket bind failed " << dottedIPv4(ident->localAddress) << ":" << ident->localPort
                        << " Err: " << errno;
        return -1;
    }
    if (listen(fd, kListenBacklog) != 0) {
        VESO_LOG(ERROR) << "Socket listen failed";
        return -1;
    }
    VESO_LOG(INFO) << "TCP server bound to " << dottedIPv4(ident->localAddress) << ":" << ident->localPort;
    return 0;
}

int openTCPPath(vesocommident* ident, vesophy_interface_record* iface)
{
    if (ident == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (ident->transport != VESO_PATH_TCP)
        return -1;
    if (ident->role == VESO_TCP_SERVER)
        return openTCPServerPath(ident);
    if (ident->role != VESO_TCP_CLIENT)
        return -1;
    signal(SIGPIPE, SIG_IGN);
    if (ident->remotePort == 0) {
        VESO_LOG(ERROR) << "Client path must have a specified port";
        return -1;
    }
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        VESO_LOG(ERROR) << "Unable to open socket: " << errno;
        return -1;
    }
    setTCPPathCommonOption(fd);
    socketOf(ident).store(fd);
    if (iface != nullptr && iface->address.sin_addr.s_addr != 0) {
        struct sockaddr_in local = socketAddress(0, 0);
        local.sin_addr = iface->address.sin_addr;
        if (bind(fd, (const struct sockaddr*)&local, sizeof(local)) != 0) {
            VESO_LOG(ERROR) << "Socket bind failed " << dottedIPv4(ident->remoteAddress) << " Err: " << errno;
            return -1;
        }
    }
    const struct sockaddr_in remote = socketAddress(ident->remoteAddress, ident->remotePort);
    const int rc = connect(fd, (const struct sockaddr*)&remote, sizeof(remote)) == 0 ? 0 : -1;
    if (rc != 0)
        VESO_LOG(ERROR) << "Socket connect failed " << errno;
    setupPathIPInfo(ident, fd);
    return rc;
}

// A message that stopped part-way leaves the peer inside a frame: whatever
// came next would be read as the rest of it. The connection is shut down,
// so that no later byte goes out on it from any thread and the peer sees
// the stream end, and the failure is reported as a lost peer (EPIPE), which
// leaves the path broken.
static void endTornStream(int fd, int sent, int length)
{
    const int error = errno;
    shutdown(fd, SHUT_RDWR);
    VESO_LOG(WARNING) << "A send stopped after " << sent << " of " << length << " bytes (error " << error
                      << "): the connection is shut down";
    errno = EPIPE;
}

// A send's or a read's argument, and the socket it goes to (-1: none).
static bool ioArgument(vesocommident* ident, vesocompathtxrxarg* arg, int* fd)
{
    if (ident == nullptr || arg == nullptr || arg->buffer == nullptr || arg->length < 1) {
        VESO_WARN_INVALID();
        return false;
    }
    *fd = socketOf(ident).load();
    return true;
}

int sendToTCPPath(vesocommident* ident, vesocompathtxrxarg* arg)
{
    int fd = -1;
    if (!ioArgument(ident, arg, &fd))
        return -1;
    if (fd < 0) {
        VESO_LOG(ERROR) << "Socket is not defined!";
        return -1;
    }
    // A send may write part of the bytes (its time-out passed, a signal
    // came); the rest follows until all are written or a send fails.
    int sent = 0;
    while (sent < arg->length) {
        const ssize_t n = send(fd, arg->buffer + sent, (size_t)(arg->length - sent), 0);
        if (n > 0) {
            sent += (int)n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            if (sent > 0)
                endTornStream(fd, sent, arg->length);
            return -1;
        }
    }
    return sent;
}

int sendNowToTCPPath(vesocommident* ident, vesocompathtxrxarg* arg)
{
    // Without a socket the message is queued, and the send thread reports it.
    int fd = -1;
    if (!ioArgument(ident, arg, &fd))
        return -1;
    if (fd < 0)
        return 0;
    for (;;) {
        const ssize_t n = send(fd, arg->buffer, (size_t)arg->length, MSG_DONTWAIT);
        if (n >= 0)
            return (int)n;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

int recvFromTCPPath(vesocommident* ident, vesocompathtxrxarg* arg)
{
    int fd = -1;
    if (!ioArgument(ident, arg, &fd))
        return -1;
    if (fd < 0)
        return 0;
    arg->peer = nullptr;
    const ssize_t n = recv(fd, arg->buffer, (size_t)arg->length, MSG_WAITALL);
    if (n >= 0)
        return (int)n;
    const int error = errno;
    if (error == EPIPE) {
        VESO_LOG_PACED(INFO, "Connection closed by server while reading data on the socket");
        errno = error;
        return 0;
    }
    // Any peer can reset its connections at will.
    if (error != EAGAIN && error != EWOULDBLOCK)
        VESO_LOG_PACED(INFO, "Socket read error " << error);
    errno = error;
    return -1;
}

int closeTCPPath(vesocommident* ident, void*)
{
    if (ident == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // Taken out of the identity first, so that no thread starts another
    // read or send on a descriptor that is being closed.
    const int fd = socketOf(ident).exchange(-1);
    if (fd < 0)
        return -1;
    shutdown(fd, SHUT_RDWR);
    return close(fd) == 0 ? 0 : -1;
}

int shutdownTCPPath(vesocommident* ident)
{
    if (ident == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    const int fd = socketOf(ident).load();
    if (fd < 0)
        return -1;
    // A connection the peer has already reset is down as well.
    shutdown(fd, SHUT_RDWR);
    return 0;
}

int acceptTCPPath(vesocommident* ident)
{
    if (ident == nullptr || ident->transport != VESO_PATH_TCP || ident->role != VESO_TCP_SERVER)
        return -1;
    const int fd = accept(socketOf(ident).load(), nullptr, nullptr);
    if (fd < 0)
        return -1;
    setTCPPathCommonOption(fd);
    return fd;
}

// Accepts only after poll saw a connection, and without waiting should it
// have gone again meanwhile. On Linux an accepted socket does not inherit
// O_NONBLOCK: its receive and send time-outs apply.
int awaitTCPPathConnection(vesocommident* ident)
{
    if (ident == nullptr)
        return -1;
    const int fd = socketOf(ident).load();
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0)
        return -1;
    if ((flags & O_NONBLOCK) == 0)
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    struct pollfd ready = {fd, POLLIN, 0};
    if (poll(&ready, 1, kAcceptWait) <= 0)
        return -1;
    return acceptTCPPath(ident);
}

// ---- the TCP daemon ----

static vesocommident blankTCPServerIdentity()
{
    vesocommident ident;
    std::memset(&ident, 0, sizeof(ident));
    ident.transport = VESO_PATH_TCP;
    ident.role = VESO_TCP_SERVER;
    ident.socket = -1;
    return ident;
}

int setupTCPDaemon(vesophy* phy, int slot, const char* name, uint32_t* address, uint16_t port)
{
    comm_daemon* d = getCommunicationDaemon(phy, slot);
    if (d == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    commu_path listening;
    std::memset(&listening, 0, sizeof(listening));
    listening.identity = blankTCPServerIdentity();
    setPathIPSource(&listening.identity, address, port);
    const int id = addCommunicationPath(phy, slot, &listening);
    if (id < 0)
        return -1;
    commu_path* path = getCommunicationPath(phy, id);
    lockVESOMutex(&phy->daemonsMutex);
    setUpCommunicationDaemon(phy, slot, name, "TCP Daemon Process", path, address);
    d->threadFunction = runTCPDaemon;
    unlockVESOMutex(&phy->daemonsMutex);
    return id;
}

int advertiseTCPDaemon(vesophy* phy, int slot, uint32_t* address)
{
    comm_daemon* d = getCommunicationDaemon(phy, slot);
    if (d == nullptr || d->allAddresses == 0 || d->path == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    const vesocommident& listening = d->path->identity;
    if (listening.transport != VESO_PATH_TCP || listening.role != VESO_TCP_SERVER)
        return -1;
    lockVESOMutex(&phy->daemonsMutex);
    d->advertised = blankTCPServerIdentity();
    const int rc = setPathIPSource(&d->advertised, address, listening.localPort);
    unlockVESOMutex(&phy->daemonsMutex);
    return rc;
}

int startTCPDaemon(comm_daemon* daemon)
{
    if (daemon == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    daemonRunningOf(daemon).store(1);
    // -> runTCPDaemon (this file) on the peer port, runNCDaemon (VESONudeClientService.cpp) on the client port
    if (createVESOThread(&daemon->thread1, daemon->threadFunction, daemon, "tcp-daemon") != 0) {
        daemonRunningOf(daemon).store(0);
        daemon->thread1 = 0;
        return -1;
    }
    daemon->thread0 = daemon->thread1;
    return 0;
}

void* runTCPDaemon(void* daemon)
{
    if (daemon != nullptr) {
        vesotcpdaemonarg pair = {(comm_daemon*)daemon, tcpDaemonTask};
        _runTCPDaemon(&pair);
    }
    return nullptr;
}

// Turns an accepted socket into a new open path: its id, or -1 with the
// socket closed.
static int addAcceptedPath(vesophy* phy, int socket)
{
    int id = addCommunicationPath(phy, -1, nullptr);
    // Connections that come and go faster than the supervisor's passes
    // fill the table with stopped paths: those make room at once.
    if (id < 0) {
        deleteStoppedCommunicationPaths(phy);
        id = addCommunicationPath(phy, -1, nullptr);
    }
    if (id < 0) {
        close(socket);
        return -1;
    }
    vesocompathinitarg init = {VESO_PATH_TCP, VESO_TCP_CLIENT, 1};
    commu_path* p = initCommunicationPath(phy, id, &init) == 0 ? holdCommunicationPath(phy, id) : nullptr;
    if (p == nullptr) {
        close(socket);
        delCommunicationPath(phy, id);
        return -1;
    }
    pathStateOf(p).store(VESO_PATH_OPEN);
    setupPathIPInfo(&p->identity, socket);
    releaseCommunicationPath(p);
    return id;
}

int _runTCPDaemon(vesotcpdaemonarg* pair)
{
    if (pair == nullptr || pair->daemon == nullptr || pair->daemon->path == nullptr)
        return 0;
    comm_daemon* d = pair->daemon;
    commu_path* listening = d->path;
    VESO_LOG(INFO) << "Running TCP Daemon Process....";
    vesophy* phy = listening->owner;
    if (phy == nullptr)
        return 0;
    if (openTCPPath(&listening->identity, nullptr) != 0) {
        VESO_LOG(ERROR) << "Open TCP Daemon path failed ...";
        // Not running any more, so the supervisor starts the daemon again.
        closeTCPPath(&listening->identity, nullptr);
        daemonRunningOf(d).store(0);
        return 0;
    }
    pathStateOf(listening).store(VESO_PATH_OPEN);
    while (daemonRunningOf(d).load() != 0) {
        const int socket = awaitTCPPathConnection(&listening->identity);
        if (socket < 0)
            continue;
        const int id = addAcceptedPath(phy, socket);
        // -> the port's task, where it admits the connection: tcpDaemonTask (this file) on the peer port,
        // ncDaemonTask (VESONudeClientService.cpp) on the client port
        if (id >= 0 && pair->task != nullptr)
            pair->task(d, id, nullptr);
    }
    closeTCPPath(&listening->identity, nullptr);
    return 0;
}

// Each accepted peer connection becomes a premature path of the cross bar's
// connection agent, which identifies the peer, and is started. A path that
// is not entered (no cross bar owns the layer, or its connection agent
// refuses the path) would hold its socket with nobody to read it, so it is
// closed at once.
int tcpDaemonTask(comm_daemon* daemon, int pathId, void*)
{
    if (daemon == nullptr || daemon->path == nullptr || daemon->path->owner == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    vesophy* phy = daemon->path->owner;
    dataxbarprematurepath record = {pathId, 0, VESO_XBAR_TYPE_NONE, DATAXBAR_PREMATURE_ACCEPTED, 0};
    if (phy->xbar != nullptr && !admitDataXBarPeerConnection(phy->xbar, pathId)) {
        delCommunicationPath(phy, pathId);
        return -1;
    }
    if (phy->xbar != nullptr && addDataXBarPrematurePath(phy->xbar, &record) == 0)
        return startCommunicationPath(phy, pathId, nullptr);
    VESO_LOG(WARNING) << "No connection agent to identify the peer on communication path " << pathId
                      << ": connection closed";
    delCommunicationPath(phy, pathId);
    return -1;
}

int setupTCPClient(vesophy* phy, uint32_t* address, uint16_t port)
{
    if (phy == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    const int id = addCommunicationPath(phy, -1, nullptr);
    if (id < 0)
        return -1;
    vesocompathinitarg init = {VESO_PATH_TCP, VESO_TCP_CLIENT, 1};
    commu_path* p = initCommunicationPath(phy, id, &init) == 0 ? holdCommunicationPath(phy, id) : nullptr;
    if (p == nullptr) {
        delCommunicationPath(phy, id);
        return -1;
    }
    setPathIPDestination(&p->identity, address, port);
    releaseCommunicationPath(p);
    vesophy_interface_record iface;
    std::memset(&iface, 0, sizeof(iface));
    if ((phy->policyFlags & 1u) != 0)
        getVESOPhyServicePolicy(phy, VESOPHY_POLICY_SOURCE, &iface.address, (int)sizeof(iface.address));
    if (openCommunicationPath(phy, id, &iface) != 0) {
        delCommunicationPath(phy, id);
        return -1;
    }
    return id;
}
