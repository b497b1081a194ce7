// The physical layer of the data cross bar, vesophy: the table of up to 550
// communication paths (each one socket with its transport operations,
// identity, state, send and receive threads, tunnels and lock), the nine
// daemon slots, the supervisor thread that deletes stopped paths, keeps the
// table of the host's IPv4 interfaces and restarts daemons, and the path
// traffic: the receive and send threads, the TCP stream reader and framing.
//
// Lifetime of a path record: a record is used outside the table lock only
// while the user holds it (holdCommunicationPath / releaseCommunicationPath;
// every function below that takes a path id holds the path for its call,
// and each path thread holds it for its life). The supervisor deletes a
// stopped path only once nobody holds it, so a record is never cleared or
// reused under a user's feet.
//
// Lock order: the path-table mutex, then a path's lock, then the pairs of
// the tunnels that lock guards; the path-table mutex before the layer's
// wake pair. Nothing joins a thread while holding a path's lock; a deletion
// joins a path's threads under the table mutex only once they have let go
// of the path, after which they take no lock but the wake pair.
#pragma once

#include "VESOCommunicationPath.h"
#include "VESODataTunnel.h"
#include "VESOMisc.h"
#include "VESOThread.h"

#include <netinet/in.h>
#include <cstdint>

struct dataxbar; // the cross bar that owns a physical layer
struct vesophy;
struct commu_path;

constexpr int VESOPHY_DAEMON_SLOTS = 9; // path ids 0..8 belong to the daemon slots
// Every client connection (255 sub ids) beside the connections of 32 peer
// cross bars, so that the 255th client still finds a path id.
constexpr int VESOPHY_MAX_CLIENT_PATHS = 255;
constexpr int VESOPHY_MAX_PEER_PATHS = 32;
// And a UDP path for each of the 127 own multicast groups and 127 any-cast
// endpoints (groups of other cross bars that are joined share this room).
constexpr int VESOPHY_MAX_ENDPOINT_PATHS = 127 + 127;
constexpr int VESOPHY_MAX_PATHS =
    VESOPHY_DAEMON_SLOTS + VESOPHY_MAX_CLIENT_PATHS + VESOPHY_MAX_PEER_PATHS + VESOPHY_MAX_ENDPOINT_PATHS;
// The stack of each thread that serves one connection (a path's two, a
// tx/rx agent's two): their deepest calls hold a few buffers of
// VESOPHY_BUFFER_SIZE, and the sanitizers' larger frames fit as well.
// Four threads for each of 255 clients then fit a 32-bit address space,
// which stacks of the system's default size do not.
constexpr size_t VESOPHY_CONNECTION_THREAD_STACK = 512 * 1024;
constexpr int VESOPHY_NAME_SIZE = 128;
constexpr int VESOPHY_MAX_INTERFACES = 32;
// The buffers of the path threads, and the longest message the send thread
// takes from its outgoing tunnel.
constexpr int VESOPHY_BUFFER_SIZE = 10240;
constexpr int VESOPHY_MAX_SEND_MESSAGE = 10238;
// Total lengths the TCP stream reader accepts: the in-process form of the
// longest always fits VESOPHY_BUFFER_SIZE.
constexpr int VESOPHY_MIN_TCP_FRAME = 16;
constexpr int VESOPHY_MAX_TCP_FRAME = 10218;

// vesophy_daemon_pathid: the daemon slots the server configures.
typedef int32_t vesophy_daemon_pathid;
constexpr vesophy_daemon_pathid VESOPHY_TCP_DAEMON = 0;        // peer cross bars
constexpr vesophy_daemon_pathid VESOPHY_UDP_DAEMON = 1;
constexpr vesophy_daemon_pathid VESOPHY_UDP_MCAST_DAEMON = 2;  // signalling
constexpr vesophy_daemon_pathid VESOPHY_CLIENT_DAEMON = 4;     // client applications
constexpr vesophy_daemon_pathid VESOPHY_HARDWARE_DAEMON = 7;   // a custom TCP daemon

// Transports and roles of a path identity.
constexpr uint32_t VESO_PATH_TCP = 0;
constexpr uint32_t VESO_PATH_UDP = 1;
constexpr uint32_t VESO_PATH_TRANSPORTS = 3; // rows of the operation tables
constexpr uint32_t VESO_TCP_SERVER = 0;
constexpr uint32_t VESO_TCP_CLIENT = 1;
constexpr uint32_t VESO_UDP_MCAST_MEMBER = 2;
constexpr uint32_t VESO_UDP_SERVER = 3;
constexpr uint32_t VESO_UDP_CLIENT = 4;

// Path states.
constexpr int32_t VESO_PATH_ADDED = 0;
constexpr int32_t VESO_PATH_INITIALISED = 1;
constexpr int32_t VESO_PATH_OPEN = 2;
constexpr int32_t VESO_PATH_ACTIVE = 3;
constexpr int32_t VESO_PATH_BROKEN = 4;
constexpr int32_t VESO_PATH_CLOSED = 6;
constexpr int32_t VESO_PATH_STOPPED = 7;
constexpr int32_t VESO_PATH_DELETED = 8;

// A path's identity; addresses are IPv4 in host byte order.
struct vesocommident {
    uint32_t transport;
    uint32_t role;
    uint32_t localAddress;
    uint32_t remoteAddress;
    uint16_t localPort;
    uint16_t remotePort;
    int32_t socket; // -1: none
};

typedef int (*commu_path_op)(commu_path*, void*);
typedef int (*commu_path_io)(commu_path*, vesocompathtxrxarg*);

struct commu_path {
    commu_path_op init;
    commu_path_op open;
    commu_path_io recv;
    commu_path_io send;
    commu_path_op close;
    commu_path_io recvmsg; // reads one whole frame
    vesocommident identity;
    int32_t pathId; // -1: a free record
    int32_t state;
    pthread_t sendThread;
    pthread_t recvThread;
    veso_data_tunnel* uplink;     // where received frames go; guarded by lock
    veso_data_tunnel* ownRecvTunnel;
    pthread_mutex_t* lock;
    veso_data_tunnel* outgoing;   // the send thread's queue, or null
    uint8_t running;
    vesophy* owner;
    uint8_t linkedForGood; // a final link fixed the uplink
    int32_t users;         // holds on the record; see the top of the file
    uint8_t ownsOutgoing;  // a stand-alone path made its outgoing tunnel itself
    void* context;         // a daemon's listening path: the word its owner handed to the daemon's task
    // A sender's own write (see sendToVESOPhy): what fits in the socket now,
    // without waiting; the bytes written, 0 when none fit, -1 on failure.
    // Null for a transport that always queues.
    commu_path_io sendNow;
    // Held over every write to the stream of a path with sendNow, the send
    // thread's and a sender's own, and over each sender's write to a TCP
    // path without a send thread, so that frames never interleave.
    pthread_mutex_t* writeLock;
    int32_t unsent;   // queued messages its send thread has not written yet; atomic access
    char* tail;       // under writeLock: the unwritten end of a frame a sender began
    int32_t tailLength;
};

// initCommunicationPath's argument.
struct vesocompathinitarg {
    uint32_t transport;
    uint32_t role;
    uint8_t outgoingTunnel; // 1: give the path a send queue and a send thread
};

// linkCommunicationPath's argument.
struct vesocompathlinkarg {
    veso_data_tunnel* uplink;
    uint8_t final; // 1: this uplink is for good
};

struct comm_daemon {
    int32_t id; // the slot number, -1 for a free slot
    char name[VESOPHY_NAME_SIZE];
    commu_path* path; // the listening or multicast path; its id is the slot
    uint8_t running;
    void* (*threadFunction)(void*); // called with the daemon record
    pthread_t thread0; // equals thread1 for a one-thread daemon
    pthread_t thread1;
    veso_data_tunnel* uplink;
    veso_data_tunnel* outgoing;
    uint8_t allAddresses; // listens on address 0, so an advertised address may be set
    vesocommident advertised;
};

// What the routing agent advertises of one daemon: four 32-bit words in
// host byte order.
constexpr int VESOPHY_DAEMON_INFO_SIZE = 16;

// One IPv4 interface of the host.
struct vesophy_netif_entry {
    char name[VESOPHY_NAME_SIZE];
    struct sockaddr_in address; // as the system gives it
    int32_t up; // 1 when up or when its flags are unknown
};

// The open argument of an outgoing TCP path: a non-zero address is the
// local address the socket binds to before it connects.
struct vesophy_interface_record {
    char name[16];
    struct sockaddr_in address;
};
static_assert(sizeof(vesophy_interface_record) == 32);

// The in-process header of a data or flow-control frame, host byte order.
struct dataxbar_txrx_header {
    uint32_t frameType;
    uint32_t groupingMode;
    int32_t pathId;
    uint8_t valid; // received: 1; sent: 0 sends the payload without a frame header
    uint8_t reserved0[3];
    uint32_t sourceNode;
    uint32_t destinationNode;
    uint32_t sourceFlow;
    uint32_t destinationFlow;
    uint8_t sourceAddress; // 1: the sender's address and port follow the header
    uint8_t reserved1[3];
};
static_assert(sizeof(dataxbar_txrx_header) == 36);
// The sender's IPv4 address (u32) and port (u16) in host byte order.
constexpr int DATAXBAR_TXRX_SOURCE_ADDRESS_SIZE = 6;

// The in-process header of a connection-agent or routing frame.
struct dataxbar_txrx_short_header {
    uint32_t frameType;
    uint32_t groupingMode;
    int32_t pathId;
};
static_assert(sizeof(dataxbar_txrx_short_header) == 12);

struct vesophy {
    vesorcarray paths;
    pthread_mutex_t pathsMutex; // recursive; the table's lock
    comm_daemon daemons[VESOPHY_DAEMON_SLOTS];
    // Guards the daemon records while a set-up or an advertisement writes
    // one and while the routing agent's self-claim reads them: a daemon
    // may be set up after the cross bar runs (the board daemon). Taken
    // after pathsMutex, never before it; only the logger is called under it.
    pthread_mutex_t daemonsMutex;
    uint32_t policyFlags; // bit 0: sourcePolicy is set
    struct sockaddr_in sourcePolicy; // family 0, port 0, address in network order
    vsarray interfaces; // vesophy_netif_entry sorted by address
    pthread_mutex_t interfacesMutex; // recursive
    int (*send)(vesophy*, int id, vesocompathtxrxarg*);
    int (*recv)(vesophy*, int id, vesocompathtxrxarg*);
    int (*run)(vesophy*);
    pthread_t supervisor;
    uint8_t running;
    dataxbar* xbar;
    mtxcondpair wake;    // the supervisor's sleep and the wait for the holds to end
    int32_t pathUsers;   // holds on all paths of the layer, atomic; the last one let go broadcasts wake
    uint8_t supervising; // the supervisor thread has not ended; guarded by wake
};

// ---- the layer ----

int initVESOPhy(vesophy* phy);
int startVESOPhy(vesophy* phy);
// Ends the supervisor, the daemons and every path's threads, then deletes
// the stopped paths; 0 if the layer was not running.
int stopVESOPhy(vesophy* phy);
// Waits until the supervisor thread has ended.
int joinVESOPhy(vesophy* phy);
int destroyVESOPhy(vesophy* phy);
// The supervisor's body: a pass every second until the layer stops.
int runVESOPhy(vesophy* phy);

// ---- paths ----

// id -1 takes a free id (9..VESOPHY_MAX_PATHS - 1). Returns the id or -1.
int addCommunicationPath(vesophy* phy, int id, commu_path* path);
int initCommunicationPath(vesophy* phy, int id, vesocompathinitarg* arg);
int openCommunicationPath(vesophy* phy, int id, void* arg);
int closeCommunicationPath(vesophy* phy, int id, void* arg);
// Refused (-1) while the path is held.
int delCommunicationPath(vesophy* phy, int id);
// Deletes every stopped path that nobody holds, as the supervisor's passes
// do; the caller holds no lock of the layer's or a path's.
void deleteStoppedCommunicationPaths(vesophy* phy);
int linkCommunicationPath(vesophy* phy, int id, vesocompathlinkarg* arg);
// Unlinks every path whose uplink is the tunnel, which is going away: a
// path left without an uplink closes itself at its next frame. The number
// unlinked.
int unlinkCommunicationPathTunnel(vesophy* phy, veso_data_tunnel* tunnel);
int startCommunicationPath(vesophy* phy, int id, void* arg);
int stopCommunicationPath(vesophy* phy, int id, void* arg);
// The record of a valid path; the pointer stays good only under the table
// lock or while the caller holds the path.
commu_path* getCommunicationPath(vesophy* phy, int id);
int hasCommunicationPath(vesophy* phy, int id);
int getCommunicationPathType(vesophy* phy, int id);
// The record of a valid path, held until releaseCommunicationPath; null
// when there is none.
commu_path* holdCommunicationPath(vesophy* phy, int id);
void releaseCommunicationPath(commu_path* path);

// The six operation tables by transport (row 2 has none).
extern const commu_path_op veso_phy_path_init[VESO_PATH_TRANSPORTS];
extern const commu_path_op veso_phy_path_open[VESO_PATH_TRANSPORTS];
extern const commu_path_io veso_phy_path_recv[VESO_PATH_TRANSPORTS];
extern const commu_path_io veso_phy_path_send[VESO_PATH_TRANSPORTS];
extern const commu_path_op veso_phy_path_close[VESO_PATH_TRANSPORTS];
extern const commu_path_io veso_phy_path_recvmsg[VESO_PATH_TRANSPORTS];

int initTCPCommunicationPath(commu_path* path, void* arg);
int openTCPCommunicationPath(commu_path* path, void* arg);
int recvTCPCommunicationPath(commu_path* path, vesocompathtxrxarg* arg);
// Marks the path broken (state 4) when the send fails with a reset.
int sendTCPCommunicationPath(commu_path* path, vesocompathtxrxarg* arg);
int sendNowTCPCommunicationPath(commu_path* path, vesocompathtxrxarg* arg);
int closeTCPCommunicationPath(commu_path* path, void* arg);
int initUDPCommunicationPath(commu_path* path, void* arg);
int openUDPCommunicationPath(commu_path* path, void* arg);
int recvUDPCommunicationPath(commu_path* path, vesocompathtxrxarg* arg);
int sendUDPCommunicationPath(commu_path* path, vesocompathtxrxarg* arg);
int closeUDPCommunicationPath(commu_path* path, void* arg);
// One datagram; an empty one reads as nothing received (-1, EAGAIN), a
// socket shut down for reading as 0.
int recvMsgUDPCommunicationPath(commu_path* path, vesocompathtxrxarg* arg);

// ---- identities and message arguments ----

int setPathIPSource(vesocommident* ident, uint32_t* address, uint16_t port);
int setPathIPDestination(vesocommident* ident, uint32_t* address, uint16_t port);
// Records socket (when >= 0) and fills missing addresses and ports of a
// connected identity from the socket.
int setupPathIPInfo(vesocommident* ident, int socket);
int setCommPathTxRxArgDestination(vesocompathtxrxarg* arg, uint32_t* address, uint16_t port);

// ---- daemons ----

comm_daemon* getCommunicationDaemon(vesophy* phy, int slot);
commu_path* getCommunicationDaemonPath(comm_daemon* daemon);
int initCommunicationDaemon(vesophy* phy, int slot);
// The outgoing queue of every path and daemon: the first four figures are
// carried, not used; what bounds the queue is its byte limit, 4 MiB a
// direction.
constexpr veso_data_tunnel_initarg VESOPHY_PATH_QUEUE = {10240, 5120, 32, 16, 1, VESO_TUNNEL_WAIT, 0,
                                                         VESO_TUNNEL_DEFAULT_BYTE_LIMIT};

// What every transport's daemon set-up shares, under the layer's daemons
// mutex: the slot cleared, its id, its name (name, or defaultName and the
// slot), its path, the identity it advertises (the path's), and whether
// it serves every address (address names the any-address).
void setUpCommunicationDaemon(vesophy* phy, int slot, const char* name, const char* defaultName, commu_path* path,
                              const uint32_t* address);
int startCommunicationDaemon(vesophy* phy, int slot);
int stopCommunicationDaemon(vesophy* phy, int slot);
int getCommunicationDaemonInfo(comm_daemon* daemon, char* buffer, int size);
// One record per configured slot; *size: capacity in, bytes written out.
// Returns the number of records or -1.
int getVESOPhyDaemonInfo(vesophy* phy, char* buffer, int* size);

// ---- service policy (kind 1: the source address of outgoing TCP paths) ----

constexpr int VESOPHY_POLICY_SOURCE = 1;
int setVESOPhyServicePolicy(vesophy* phy, int kind, const struct sockaddr_in* record);
int getVESOPhyServicePolicy(vesophy* phy, int kind, struct sockaddr_in* out, int size);

// ---- interfaces ----

// Refills the table with the host's IPv4 interfaces: their number, or -1.
int checkVESONetworkInterfaces(vsarray* table);
int sortVESOPhyNetworkInterfaceEntry(const void* key, const void* element);

// ---- path traffic ----

void* runCommunicationPathRecv(void* path);
void* runCommunicationPathSend(void* path);
// Reads one frame from the path and leaves its in-process form in arg:
// its length, 0 when the peer closed or the frame was refused, -1 on an
// error, a dropped frame, or a path not open.
int recvFromCommunicationPath(vesophy* phy, int id, vesocompathtxrxarg* arg);
// The TCP stream reader: one whole frame, still in wire order. Its length,
// 0 when the path closed, the peer closed or the stream was refused, or a
// negative value when the first read failed.
int recvMsgFromCommunicationPath(commu_path* path, vesocompathtxrxarg* arg);
inline constexpr commu_path_io recvMsgTCPCommunicationPath = recvMsgFromCommunicationPath;
// Frames the in-process message in arg and sends it on path id (-1: the
// path the message names). The byte count sent, or -1.
int sendToCommunicationPath(vesophy* phy, int id, vesocompathtxrxarg* arg);
int sendToVESOPhy(vesophy* phy, int id, vesocompathtxrxarg* arg);
int recvFromVESOPhy(vesophy* phy, int id, vesocompathtxrxarg* arg);
// A write batch of the calling thread: between begin and end, the frames it
// would write to a TCP path's socket at once are gathered and written in
// one call at the end (or sooner, before a message for another path or one
// that does not fit). Nested begins count; every begin needs its end, since
// a frame left in the batch holds up its path.
void beginVESOPhyWriteBatch();
void endVESOPhyWriteBatch();
// For the layers above: fn(arg) is called once the calling thread's open
// batch has ended and its frames are written; one such call a batch, the
// last one asked for. -1 when the thread has no batch open.
int atVESOPhyWriteBatchEnd(void (*fn)(void*), void* arg);
