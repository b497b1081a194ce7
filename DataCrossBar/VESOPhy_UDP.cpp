// The UDP transport: path operations, UDP client, server and multicast
// member set-up, and the signalling daemon that carries the routing
// announcements on the server group.
//
// Only the multicast member takes port reuse (with address reuse), so that
// the signalling daemons of several servers on one host share the group's
// fixed port and each gets every datagram; UDP servers and clients never
// share a port. The daemon's receive thread is the only reader of its
// socket and its send thread the only writer. When the socket breaks, the
// receive thread waits a growing pause, looking at the running flag all
// along, and gives the same descriptor a fresh socket (see reopenUDPPath),
// so the send thread never writes to a descriptor that meanwhile names
// another file.
#include "VESOPhy_UDP.h"

#include "CSLog.h"
#include "VESODataXBar.h"
#include "VESOFairShare.h"
#include "VESOPhyState.h"
#include "VESOPhy_TCP.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

// Bounds how long the receive thread of a quiet group stays in recvfrom: after 3 s the call fails
// with EAGAIN and the loop looks at the running flag again.
static constexpr int kMCastReceiveTimeout = 3; // seconds
// The pause before a reopen doubles from the first value up to the longest: 0.1, 0.2, 0.4, 0.8,
// 1.6, 3.2, then 5 s.
static constexpr int kReopenFirstPause = 100000; // microseconds
static constexpr int kReopenLongestPause = 5000000;
static constexpr int kPauseSlice = 50000;
// Given as the length of a buffer of VESOPHY_BUFFER_SIZE bytes in sendQueuedAnnouncements, so it
// must not be larger than that size.
static constexpr int kDaemonTakeCapacity = 10236;

namespace {

// Why an open failed: the log text the transport uses for it, the errno,
// and what was being done, for a reason given to a caller.
struct UDPFailure {
    const char* line = nullptr; // null: a failure the transport does not log
    // 0 means that no system call failed, as with a port of 0 or a wrong role; reasonOf then
    // leaves out the errno text.
    int error = 0;
    std::string step;
};

// Relies on the GNU strerror_r, which returns the text's address and may leave the local array
// unused; the returned string is a copy, so it outlives the array.
std::string errnoText(int error)
{
    char text[128];
    return strerror_r(error, text, sizeof(text));
}

std::string reasonOf(const UDPFailure& f)
{
    return f.error != 0 ? f.step + ": " + errnoText(f.error) : f.step;
}

// Identities hold addresses and ports in host order, and the conversion to network order happens
// here: 0x0A000001 becomes the bytes 10, 0, 0, 1. Passing a value that is already converted would
// swap it back on a little-endian host.
struct sockaddr_in socketAddress(uint32_t hostOrderAddress, uint16_t port)
{
    struct sockaddr_in a;
    std::memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(hostOrderAddress);
    return a;
}

int enableOption(int fd, int level, int name)
{
    const int on = 1;
    return setsockopt(fd, level, name, &on, sizeof(on)) == 0 ? 0 : -1;
}

// Takes errno as it stands, so it has to follow the failed call before other system calls can
// change it. The constant -1 lets a caller record the failure and return it in one statement.
int fail(UDPFailure* f, const char* line, std::string step)
{
    f->line = line;
    f->error = errno;
    f->step = std::move(step);
    return -1;
}

int newDatagramSocket(UDPFailure* f)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return fail(f, "Unable to open socket: ", "socket");
    return fd;
}

std::string endText(uint32_t address, uint16_t port)
{
    return dottedIPv4(address) + ":" + std::to_string(port);
}

// The multicast member's open, in the order its options must come. The
// join and the loop-back do not decide the result; a failed join is
// written to *join.
int openMCastMember(vesocommident* ident, UDPFailure* f, UDPFailure* join)
{
    // Binding to port 0 would make the kernel pick any free port, where no group datagram arrives.
    // The error stays 0 and the line null, so openUDPPath does not log this case.
    if (ident->remotePort == 0) {
        f->step = "the group port is 0";
        return -1;
    }
    const int fd = newDatagramSocket(f);
    if (fd < 0)
        return -1;
    const struct timeval wait = {kMCastReceiveTimeout, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    // The descriptor goes into the identity before the bind, so a later failure leaves it there
    // and not lost; whoever called the open has to close it, as reopenUDPPath and
    // startUDPMCastDaemon do.
    socketOf(ident).store(fd);
    // Both reuse options must be set before the bind. Without them a second member on this host,
    // or the fresh socket of reopenUDPPath while the old one is still bound, would get EADDRINUSE.
    enableOption(fd, SOL_SOCKET, SO_REUSEADDR);
    enableOption(fd, SOL_SOCKET, SO_REUSEPORT);
    // Binding to the group address, not to the interface address, keeps out unicast datagrams that
    // reach the host on the same port.
    const struct sockaddr_in group = socketAddress(ident->remoteAddress, ident->remotePort);
    if (bind(fd, (const struct sockaddr*)&group, sizeof(group)) != 0)
        return fail(f, "Socket bind failed ", "bind to " + endText(ident->remoteAddress, ident->remotePort));
    struct ip_mreq membership;
    membership.imr_multiaddr.s_addr = htonl(ident->remoteAddress);
    // Names the interface by its own address; with 0 the kernel chooses the interface.
    membership.imr_interface.s_addr = htonl(ident->localAddress);
    if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof(membership)) != 0)
        fail(join, nullptr,
             "join " + dottedIPv4(ident->remoteAddress) + " on " + dottedIPv4(ident->localAddress));
    // With loop-back on, members on this same host hear what this socket sends, and so does this
    // socket once it has joined.
    enableOption(fd, IPPROTO_IP, IP_MULTICAST_LOOP);
    struct in_addr outgoing;
    outgoing.s_addr = htonl(ident->localAddress);
    // Unlike the join, this decides the result: a member that cannot choose its outgoing interface
    // counts as not opened. The null line means that only openUDPPathExplained tells the reason.
    if (setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &outgoing, sizeof(outgoing)) != 0)
        return fail(f, nullptr, "send on interface " + dottedIPv4(ident->localAddress));
    return 0;
}

// The common core of openUDPPath and openUDPPathExplained. It only fills *f and *join and logs
// nothing, so each caller decides what becomes of the reasons. After a failed bind the socket
// stays open in the identity.
int openUDPSocket(vesocommident* ident, UDPFailure* f, UDPFailure* join)
{
    if (ident->transport != VESO_PATH_UDP) {
        f->step = "not a UDP path";
        return -1;
    }
    switch (ident->role) {
    case VESO_UDP_CLIENT: {
        // The setting holds for the whole process, not just for this socket: from here on, a write
        // to a closed connection fails with EPIPE and does not end the process.
        signal(SIGPIPE, SIG_IGN);
        const int fd = newDatagramSocket(f);
        if (fd < 0)
            return -1;
        socketOf(ident).store(fd);
        setupPathIPInfo(ident, fd);
        return 0;
    }
    case VESO_UDP_SERVER: {
        signal(SIGPIPE, SIG_IGN);
        // With port 0 the bind would succeed on a port picked by the kernel, which no client could
        // know beforehand.
        if (ident->localPort == 0) {
            f->step = "the local port is 0";
            return -1;
        }
        const int fd = newDatagramSocket(f);
        if (fd < 0)
            return -1;
        socketOf(ident).store(fd);
        const struct sockaddr_in local = socketAddress(ident->localAddress, ident->localPort);
        if (bind(fd, (const struct sockaddr*)&local, sizeof(local)) != 0)
            return fail(f, "Socket bind failed ", "bind to " + endText(ident->localAddress, ident->localPort));
        return 0;
    }
    case VESO_UDP_MCAST_MEMBER:
        return openMCastMember(ident, f, join);
    default:
        f->step = "not a UDP role";
        return -1;
    }
}

} // namespace

int initUDPPath(vesocommident* ident, void* arg)
{
    return initSocketPathIdent(ident, arg, VESO_PATH_UDP, VESO_UDP_CLIENT);
}

// Logs the bare errno number after the text, such as "Socket bind failed 98" for EADDRINUSE on
// Linux. Failures without a log text show only in the result. The second argument is not used.
int openUDPPath(vesocommident* ident, void*)
{
    if (ident == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    UDPFailure f, join;
    const int rc = openUDPSocket(ident, &f, &join);
    if (rc != 0 && f.line != nullptr)
        VESO_LOG(ERROR) << f.line << f.error;
    return rc;
}

// Both strings are overwritten on every call with valid pointers and are empty when there is
// nothing to tell. *joinWhy can be filled although the result is 0.
int openUDPPathExplained(vesocommident* ident, std::string* why, std::string* joinWhy)
{
    if (ident == nullptr || why == nullptr || joinWhy == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    UDPFailure f, join;
    const int rc = openUDPSocket(ident, &f, &join);
    *why = rc != 0 ? reasonOf(f) : std::string();
    *joinWhy = join.step.empty() ? std::string() : reasonOf(join);
    return rc;
}

// dup2 puts the fresh socket under the old number in one step: whoever
// loaded the number before meets either the old socket or the new one.
int reopenUDPPath(vesocommident* ident, std::string* why)
{
    if (ident == nullptr || why == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // The open works on a copy, so a failed attempt leaves the identity and its old socket
    // untouched. Starting the copy at -1 makes a descriptor of 0 or more mean that the attempt
    // created a socket, which then has to be closed.
    vesocommident fresh = *ident;
    fresh.socket = -1;
    std::string joinWhy;
    if (openUDPPathExplained(&fresh, why, &joinWhy) != 0) {
        if (fresh.socket >= 0)
            close(fresh.socket);
        return -1;
    }
    // A result of 0 can therefore come with text in *why: the new socket is in place but has not
    // joined the group.
    if (!joinWhy.empty())
        *why = joinWhy;
    const int old = socketOf(ident).load();
    // There is no old number to keep, so the fresh descriptor itself moves into the identity and
    // must not be closed here.
    if (old < 0) {
        socketOf(ident).store(fresh.socket);
        return 0;
    }
    // dup2 also closes the old socket. The binding, the options and the group membership belong to
    // the socket and not to its number, so they carry over to the old number.
    const int rc = dup2(fresh.socket, old) == old ? 0 : -1;
    if (rc != 0)
        *why = "dup2: " + errnoText(errno);
    // After a successful dup2 this drops only the second number of the new socket; after a failed
    // one it discards the new socket, and the old one stays in use.
    close(fresh.socket);
    return rc;
}

// An explicit peer wins over the identity's remote end, which is how a server path answers a
// sender while a client path needs no peer at all.
int sendToUDPPath(vesocommident* ident, vesocompathtxrxarg* arg)
{
    if (ident == nullptr || arg == nullptr || arg->buffer == nullptr || arg->length < 1) {
        VESO_WARN_INVALID();
        return -1;
    }
    const int fd = socketOf(ident).load();
    if (fd < 0)
        return -1;
    ssize_t n;
    if (arg->peer != nullptr) {
        // The peer is in network order, unlike the identity's fields, hence the conversions for
        // printing. The line goes to standard output for each datagram sent to an explicit peer.
        std::printf("UDP send To destination = [%s : %d]\n", dottedIPv4(ntohl(arg->peer->sin_addr.s_addr)).c_str(),
                    ntohs(arg->peer->sin_port));
        n = sendto(fd, arg->buffer, (size_t)arg->length, 0, (const struct sockaddr*)arg->peer, sizeof(*arg->peer));
    } else if (ident->remotePort != 0 && ident->remoteAddress != 0) {
        const struct sockaddr_in to = socketAddress(ident->remoteAddress, ident->remotePort);
        n = sendto(fd, arg->buffer, (size_t)arg->length, 0, (const struct sockaddr*)&to, sizeof(to));
    } else {
        // Neither a peer nor a complete remote end is known. This returns -1 without setting
        // errno, just as a missing socket does.
        return -1;
    }
    return n < 0 ? -1 : (int)n;
}

// An empty datagram gives 0, which is not an error, and one longer than arg's length is cut to
// that length without notice. A missing socket gives -1 with errno untouched, so a caller that
// judges by errno has to clear it first.
int recvFromUDPPath(vesocommident* ident, vesocompathtxrxarg* arg)
{
    if (ident == nullptr || arg == nullptr || arg->buffer == nullptr || arg->length < 1) {
        VESO_WARN_INVALID();
        return -1;
    }
    const int fd = socketOf(ident).load();
    if (fd < 0)
        return -1;
    struct sockaddr_in sender;
    std::memset(&sender, 0, sizeof(sender));
    socklen_t size = sizeof(sender);
    const ssize_t n = recvfrom(fd, arg->buffer, (size_t)arg->length, 0, (struct sockaddr*)&sender, &size);
    if (n < 0)
        return -1;
    // The peer pointer works both ways. On a server path it stays, so the same arg can be sent
    // back and reaches the sender. On other roles it becomes null, and a send with the same arg
    // goes to the identity's remote end.
    if (arg->peer != nullptr) {
        std::memcpy(arg->peer, &sender, sizeof(sender));
        if (ident->role != VESO_UDP_SERVER)
            arg->peer = nullptr;
    }
    return (int)n;
}

// A path without a socket gives -1, so a second close reports failure although nothing is left to
// do.
int closeUDPPath(vesocommident* ident, void*)
{
    if (ident == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    const int fd = socketOf(ident).load();
    if (fd < 0)
        return -1;
    if (ident->role == VESO_UDP_MCAST_MEMBER) {
        // Group and interface must be the same pair as in the join. The result is ignored because
        // closing the socket ends its membership anyway.
        struct ip_mreq membership;
        membership.imr_multiaddr.s_addr = htonl(ident->remoteAddress);
        membership.imr_interface.s_addr = htonl(ident->localAddress);
        setsockopt(fd, IPPROTO_IP, IP_DROP_MEMBERSHIP, &membership, sizeof(membership));
    }
    if (close(fd) != 0)
        return -1;
    // From here on sends, receives and a further close see no socket and return -1, and do not use
    // a number that the system may give to another file.
    socketOf(ident).store(-1);
    return 0;
}

// ---- set-up ----

// Adds and initialises a UDP path of the role, lets `configure` set its
// ends and opens it: the path id, or -1 with the path deleted.
template <typename Configure>
static int setupUDPPath(vesophy* phy, uint32_t role, uint8_t outgoingTunnel, Configure configure)
{
    if (phy == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    const int id = addCommunicationPath(phy, -1, nullptr);
    if (id < 0)
        return -1;
    if (hasCommunicationPath(phy, id) != 1) {
        VESO_WARN_INVALID();
        return -1;
    }
    vesocompathinitarg init = {VESO_PATH_UDP, role, outgoingTunnel};
    // Each step runs only when the one before returned 0: configure needs the initialised
    // identity, and the open needs the ends that configure sets.
    int rc = initCommunicationPath(phy, id, &init);
    if (rc == 0)
        rc = onHeldPath(phy, id, [&](commu_path* held) { return configure(&held->identity); });
    if (rc == 0)
        rc = openCommunicationPath(phy, id, nullptr);
    if (rc != 0) {
        // Removes the half-made path, so a caller that gets -1 has no id to clean up.
        delCommunicationPath(phy, id);
        return -1;
    }
    return id;
}

// The address means different ends: for a client (nonzero) it is where datagrams go, for a server
// it is the local address to bind to.
int _setupUDPEnd(vesophy* phy, int client, uint32_t* address, uint16_t port)
{
    if (client != 0)
        return setupUDPPath(phy, VESO_UDP_CLIENT, 1,
                            [&](vesocommident* ident) { return setPathIPDestination(ident, address, port); });
    return setupUDPPath(phy, VESO_UDP_SERVER, 0,
                        [&](vesocommident* ident) { return setPathIPSource(ident, address, port); });
}

int setupUDPClient(vesophy* phy, uint32_t* address, uint16_t port)
{
    return _setupUDPEnd(phy, 1, address, port);
}

int setupUDPServer(vesophy* phy, uint32_t* address, uint16_t port)
{
    return _setupUDPEnd(phy, 0, address, port);
}

// The interface end first (port 0), then the group end.
static int setMCastEnds(vesocommident* ident, uint32_t* group, uint16_t port, uint32_t* interfaceAddress)
{
    // Both calls run even when the first fails, and the OR keeps any failure: -1 | 0 is -1. The
    // interface port can be 0 because the member's bind uses the group port.
    int rc = setPathIPSource(ident, interfaceAddress, 0);
    rc |= setPathIPDestination(ident, group, port);
    return rc;
}

// This is a full member, not just a sender: opening it joins the group as well, and its sends go
// to the group when no peer is given.
int setupUDPMCastClient(vesophy* phy, uint32_t* group, uint16_t port, uint32_t* interfaceAddress)
{
    return setupUDPPath(phy, VESO_UDP_MCAST_MEMBER, 1, [&](vesocommident* ident) {
        return setMCastEnds(ident, group, port, interfaceAddress);
    });
}

// ---- the signalling daemon ----

int setupUDPMCastDaemon(vesophy* phy, int slot, const char* name, uint32_t* group, uint16_t port,
                        uint32_t* interfaceAddress)
{
    comm_daemon* d = getCommunicationDaemon(phy, slot);
    if (d == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    commu_path multicast;
    std::memset(&multicast, 0, sizeof(multicast));
    multicast.identity.transport = VESO_PATH_UDP;
    multicast.identity.role = VESO_UDP_MCAST_MEMBER;
    // The zeroed struct would otherwise name descriptor 0, which is a real file, and
    // startUDPMCastDaemon closes any descriptor of 0 or more that it finds.
    multicast.identity.socket = -1;
    setMCastEnds(&multicast.identity, group, port, interfaceAddress);
    // The path is only configured here; its socket is first opened by startUDPMCastDaemon.
    const int id = addCommunicationPath(phy, slot, &multicast);
    if (id < 0)
        return -1;
    commu_path* path = getCommunicationPath(phy, id);
    veso_data_tunnel* uplink = registerDataXBarRoutingDaemon(phy->xbar, id);
    veso_data_tunnel_initarg queue = VESOPHY_PATH_QUEUE;
    veso_data_tunnel* outgoing = createCommunicationDataTunnel(&queue);
    // The slot's fields are filled in under the mutex, so another thread that takes it does not
    // see a daemon with a path but without its queues.
    lockVESOMutex(&phy->daemonsMutex);
    setUpCommunicationDaemon(phy, slot, name, "UDP Signalling Daemon Process", path, interfaceAddress);
    d->uplink = uplink;
    d->outgoing = outgoing;
    // Daemon and path share one queue: what is queued on the path is what the daemon's send thread
    // takes out.
    d->path->outgoing = d->outgoing;
    unlockVESOMutex(&phy->daemonsMutex);
    return id;
}

// Opens the path, readies the queue, raises the running flag and only then creates the threads. It
// must not be called while the daemon's threads still run, because it closes the socket they use
// and overwrites their handles.
int startUDPMCastDaemon(comm_daemon* daemon)
{
    if (daemon == nullptr || daemon->path == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    VESO_LOG(INFO) << "Start UDP Multicast Daemon Process....";
    commu_path* p = daemon->path;
    vesophy* phy = p->owner;
    if (phy == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // A start after a failed one finds the socket that open left behind.
    if (socketOf(&p->identity).load() >= 0)
        closeUDPPath(&p->identity, nullptr);
    std::string why, joinWhy;
    // The socket is opened and the state set within one hold of the path, and the state becomes
    // open only after the open succeeded.
    const int opened = onHeldPath(phy, p->pathId, [&](commu_path* held) {
        const int rc = openUDPPathExplained(&held->identity, &why, &joinWhy);
        if (rc == 0)
            pathStateOf(held).store(VESO_PATH_OPEN);
        return rc;
    });
    if (opened != 0) {
        VESO_LOG(ERROR) << "Open UDP Multicast path failed.. " << why;
        return -1;
    }
    // The daemon starts all the same, since the socket can still send announcements to the group.
    if (!joinWhy.empty())
        VESO_LOG(ERROR) << "UDP Multicast Daemon hears no group datagrams: " << joinWhy;
    if (daemon->outgoing != nullptr)
        rearmCommunicationDataTunnel(daemon->outgoing);
    // Must be 1 before the threads exist: both loops test it first, and a thread that found 0
    // would quit at once.
    daemonRunningOf(daemon).store(1);
    // 0 stands for "no thread", which the clean-up below relies on to know whether there is one to
    // join.
    daemon->thread0 = daemon->thread1 = 0;
    int rc = createVESOThread(&daemon->thread0, runUDPMCastDaemonSend, daemon, "udp-send");
    if (rc != 0)
        daemon->thread0 = 0;
    else if ((rc = createVESOThread(&daemon->thread1, runUDPMCastDaemonRecv, daemon, "udp-recv")) != 0)
        daemon->thread1 = 0;
    if (rc != 0) {
        // The order matters. The send thread may be waiting in its queue, so the flag falls first,
        // then the wake lets it see the flag, then the join can end. Joining without the wake
        // could block for good. The receive thread is created last, so it cannot be running here.
        daemonRunningOf(daemon).store(0);
        if (daemon->outgoing != nullptr)
            daemon->outgoing->wake(daemon->outgoing);
        if (daemon->thread0 != 0)
            joinVESOThread(daemon->thread0, nullptr);
        daemon->thread0 = 0;
        VESO_LOG(ERROR) << "Start UDP Multicast Daemon failed....";
        return -1;
    }
    return 0;
}

// Whether the receive that just failed found the socket broken rather
// than the group quiet.
static bool multicastPathBroken(commu_path* p, int error)
{
    // The state and the descriptor are checked as well as errno, because a receive can fail
    // without setting it. A quiet group's EAGAIN after 3 s gives false, EBADF gives true, and an
    // empty datagram on an open path (errno 0) gives false.
    const int32_t state = pathStateOf(p).load();
    if (state != VESO_PATH_OPEN && state != VESO_PATH_ACTIVE)
        return true;
    if (socketOf(&p->identity).load() < 0)
        return true;
    return error != 0 && error != EAGAIN && error != EWOULDBLOCK && error != EINTR;
}

// Sleeps up to `pause` microseconds, in slices, while the daemon runs.
static void pauseWhileRunning(comm_daemon* d, int pause)
{
    // A first pause of 100000 microseconds is two slices of 50000, so a stop is noticed after
    // about one slice even during the 5 s pause.
    for (int slept = 0; slept < pause && daemonRunningOf(d).load() != 0; slept += kPauseSlice)
        vesoUSleep(kPauseSlice);
}

static void receiveGroupDatagrams(comm_daemon* d, vesophy* phy)
{
    commu_path* p = d->path;
    char buffer[VESOPHY_BUFFER_SIZE];
    int pause = kReopenFirstPause;
    while (daemonRunningOf(d).load() != 0) {
        // Clears the last datagram, so that no bytes of a longer one remain behind a shorter one.
        std::memset(buffer, 0, sizeof(buffer));
        vesocompathtxrxarg arg = {nullptr, buffer, VESOPHY_BUFFER_SIZE};
        // An empty datagram or a missing socket leaves errno as it was, and an old value would
        // make multicastPathBroken take a working socket for a broken one.
        errno = 0;
        const int n = recvFromCommunicationPath(phy, p->pathId, &arg);
        if (n > 0) {
            d->uplink->receive(d->uplink, 0, &arg);
            // A datagram proves that the socket works, so the next break starts again from the
            // short pause.
            pause = kReopenFirstPause;
            continue;
        }
        if (!multicastPathBroken(p, errno))
            continue;
        markPathBroken(p);
        pauseWhileRunning(d, pause);
        // The pause may have ended because of a stop; leaving here avoids opening a socket for a
        // daemon that is going down.
        if (daemonRunningOf(d).load() == 0)
            break;
        std::string why;
        if (reopenUDPPath(&p->identity, &why) == 0) {
            // Without this the state test in multicastPathBroken would take the next quiet
            // time-out for another break and reopen the socket again.
            pathStateOf(p).store(VESO_PATH_OPEN);
            VESO_LOG(INFO) << "UDP Multicast Daemon reopened its multicast path";
            pause = kReopenFirstPause;
        } else {
            VESO_LOG(WARNING) << "UDP Multicast Daemon could not reopen its multicast path: " << why;
            // Comparing with half the limit keeps the doubling within it: 1600000 becomes 3200000,
            // which is above 2500000 and so next becomes 5000000.
            pause = pause < kReopenLongestPause / 2 ? pause * 2 : kReopenLongestPause;
        }
    }
}

static void sendQueuedAnnouncements(comm_daemon* d, vesophy* phy)
{
    char buffer[VESOPHY_BUFFER_SIZE];
    while (daemonRunningOf(d).load() != 0) {
        std::memset(buffer, 0, sizeof(buffer));
        // Built anew on every pass, so a length or peer changed by the last message does not limit
        // or redirect the next one.
        vesocompathtxrxarg arg = {nullptr, buffer, kDaemonTakeCapacity};
        // Waits until a message comes or the stop wakes the queue.
        if (d->outgoing->send(d->outgoing, 1, &arg) >= 1)
            sendToCommunicationPath(phy, d->path->pathId, &arg);
    }
}

// The common body of both threads. It checks the queue its direction needs before entering the
// loop, since the loops use it unchecked. A daemon without an outgoing queue still starts: its
// send thread quits here and its receive thread goes on.
int _runUDPMCastDaemon(comm_daemon* daemon, int direction)
{
    if (daemon == nullptr || daemon->path == nullptr || daemon->path->owner == nullptr)
        return 0;
    vesophy* phy = daemon->path->owner;
    if (direction == 0) {
        if (daemon->uplink == nullptr) {
            VESO_LOG(ERROR) << "UDP Multicast Daemon NULL uplink queue. Quitting [ Recv ] Process....";
            return 0;
        }
        receiveGroupDatagrams(daemon, phy);
    } else {
        VESO_LOG(INFO) << "Running UDP Multicast Daemon Process....";
        if (daemon->outgoing == nullptr) {
            VESO_LOG(ERROR) << "UDP Multicast Daemon NULL outgoing queue. Quitting [ Send ] Process....";
            return 0;
        }
        sendQueuedAnnouncements(daemon, phy);
    }
    VESO_LOG(INFO) << "UDP Multicast  Daemon Quits";
    return 0;
}

void* runUDPMCastDaemonRecv(void* daemon)
{
    _runUDPMCastDaemon((comm_daemon*)daemon, 0);
    return nullptr;
}

void* runUDPMCastDaemonSend(void* daemon)
{
    _runUDPMCastDaemon((comm_daemon*)daemon, 1);
    return nullptr;
}

int startUDPDaemon(comm_daemon* daemon)
{
    if (daemon == nullptr || daemon->path == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // The flag is raised before the path starts and taken back when that fails, so it does not
    // stay 1 for a daemon whose path did not start.
    daemonRunningOf(daemon).store(1);
    if (startCommunicationPath(daemon->path->owner, daemon->path->pathId, nullptr) != 0) {
        daemonRunningOf(daemon).store(0);
        return -1;
    }
    return 0;
}
