// The round trip of a small request from a client through the cross bar to
// an echo service and back, over real loopback sockets, beside a plain
// loopback TCP echo measured in the same run (the floor); and the data
// frames per second that clients push through the cross bar to the service.
#include "BenchReport.h"
#include "CpuClock.h"
#include "VESODataXBar.h"
#include "VESONudeClientService.h"
#include "VESOPhy_TCP.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
constexpr int kPayload = 32;

sockaddr_in loopbackAddress(uint16_t port)
{
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(kLoopback);
    return a;
}

// Binding to port 0 lets the kernel pick an unused port, and getsockname() reads back which one it
// chose. The socket is closed before the return, so the number is not reserved and the caller has
// to bind it itself.
uint16_t freePort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopbackAddress(0);
    bind(fd, (sockaddr*)&a, sizeof(a));
    socklen_t n = sizeof(a);
    getsockname(fd, (sockaddr*)&a, &n);
    close(fd);
    return ntohs(a.sin_port);
}

// Nagle's algorithm is turned off so that a small request leaves at once instead of waiting for an
// earlier acknowledgement, which would swamp the times measured. On failure the socket is already
// closed; a result of 0 or more belongs to the caller.
int connectTo(uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    sockaddr_in a = loopbackAddress(port);
    if (connect(fd, (sockaddr*)&a, sizeof(a)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// recv() may return part of what was asked for, so the loop goes on until n bytes are in. The 5 s
// limit holds for each wait, not for the whole read. A timeout, an error or a peer that closed
// gives false; n of 0 gives true without touching the socket, which readFrame() relies on for an
// empty payload.
bool readAll(int fd, char* p, size_t n)
{
    while (n > 0) {
        pollfd q = {fd, POLLIN, 0};
        if (poll(&q, 1, 5000) <= 0)
            return false;
        const ssize_t got = recv(fd, p, n, 0);
        if (got <= 0)
            return false;
        p += got;
        n -= (size_t)got;
    }
    return true;
}

bool writeAll(int fd, const char* p, size_t n)
{
    while (n > 0) {
        // With MSG_NOSIGNAL a peer that has gone makes send() fail instead of raising SIGPIPE,
        // which would end the whole benchmark program.
        const ssize_t put = send(fd, p, n, MSG_NOSIGNAL);
        if (put <= 0)
            return false;
        p += put;
        n -= (size_t)put;
    }
    return true;
}

std::vector<char> frame(uint32_t type, int mode, const std::vector<char>& payload)
{
    // The payload goes in at the front with spare room behind it, because the header is attached
    // within this same buffer. The length returned by that call then cuts the vector to the
    // finished frame.
    std::vector<char> b(payload.size() + DATAXBAR_PHY_HEADER_SIZE + 64);
    std::memcpy(b.data(), payload.data(), payload.size());
    b.resize((size_t)_msgAttachPhyHeader(b.data(), (int)b.size(), (int)payload.size(), mode, (int)type));
    return b;
}

// One whole frame: its type, or -1.
int readFrame(int fd, std::vector<char>* payload)
{
    char header[DATAXBAR_PHY_HEADER_SIZE];
    if (!readAll(fd, header, sizeof(header)))
        return -1;
    // The first header word is the length of the whole frame, header included. A smaller value
    // must be refused before the subtraction below, which is unsigned and would wrap to a huge
    // size; the upper limit equals the buffer size in serve().
    const uint32_t total = msgGetBigEndian32(header);
    if (total < sizeof(header) || total > 10240)
        return -1;
    payload->resize(total - sizeof(header));
    if (!readAll(fd, payload->data(), payload->size()))
        return -1;
    return (int)msgGetBigEndian32(header + 8);
}

// The next data frame, flow-control frames (confirms, alive) skipped.
bool readData(int fd, std::vector<char>* payload)
{
    // Each skipped frame overwrites the payload and starts the waits of readAll() afresh, so there
    // is no overall time limit while other frames keep coming.
    for (;;) {
        const int type = readFrame(fd, payload);
        if (type < 0)
            return false;
        if (type == (int)DATAXBAR_FRAME_DATA)
            return true;
    }
}

// The cross bar, its client daemon and an echo service on service 3.
struct Bench {
    dataxbar xbar;
    veso_service_provider provider;
    veso_data_tunnel tunnel;
    uint16_t port = 0;
    std::atomic<bool> running{true};
    std::atomic<long> received{0};
    // Set this before start(): it is a plain bool that the service thread reads without
    // synchronisation.
    bool echo = true;
    std::thread service;

    // A static function, as the provider holds plain function pointers; the Bench is found again
    // through the host pointer set in start(). It links the flow named by the request to the one
    // tunnel that serve() reads, so all clients share that tunnel.
    static int require(veso_service_provider* p, veso_service_applicant*, void* request)
    {
        Bench* b = (Bench*)p->host;
        int32_t words[4];
        std::memcpy(words, request, sizeof(words));
        // Shared by every Bench of the process, so numbering continues from one benchmark to the
        // next. The mask keeps the low 15 bits: 32767 stays as it is, 32768 would become 0.
        static std::atomic<int> slot{1};
        const int s = slot++ & 0x7FFF;
        xbar_flowuplink_arg link = {makeVESOServiceHandle(words[0], s), &b->tunnel};
        linkDataXBarFlowTerminal(&b->xbar, words[2], &link);
        return s;
    }
    static int decline(veso_service_provider*, veso_service_applicant*, void*) { return 0; }

    void serve()
    {
        char buffer[10240];
        // The receive has to come back now and then without data, or a cleared running flag would
        // go unseen and stop() would hang in join(). That is why start() gives the tunnel a timed
        // wait.
        while (running.load()) {
            vesocompathtxrxarg arg = {nullptr, buffer, sizeof(buffer)};
            int flow = -1;
            const int n = recvFromDataXBarAppDataTunnel(&xbar, &tunnel, &flow, nullptr, &arg);
            if (n <= 0)
                continue;
            received++;
            if (echo) {
                // The reply goes out on the flow the receive reported, which brings it back to the
                // client that sent the request.
                vesocompathtxrxarg out = {nullptr, buffer, n};
                sendToDataXBar(&xbar, flow, 0, &out);
            }
        }
    }

    // Call stop() only after this returned true: the thread is started last, so on a failed start
    // there is none to join. The provider and the thread keep pointers to this object, so it must
    // stay in place until stop() is done.
    bool start()
    {
        vesodataxbarinitarg arg;
        std::memset(&arg, 0, sizeof(arg));
        arg.id = 1 << 16;
        arg.type = VESO_XBAR_TYPE_CORE_SERVER;
        std::snprintf(arg.name, sizeof(arg.name), "Bench cross bar");
        arg.ownAddress = kLoopback;
        if (initVESODataXBar(&xbar, &arg) != 0)
            return false;
        port = freePort();
        uint32_t address = kLoopback;
        if (setDataXBarNCDaemon(&xbar, &address, port) != VESOPHY_CLIENT_DAEMON)
            return false;
        veso_service_provider_initarg p;
        std::memset(&p, 0, sizeof(p));
        p.serviceId = DATAXBAR_CLIENT_SERVICE;
        p.secondWord = -1;
        std::snprintf(p.name, sizeof(p.name), "Echo Service");
        p.agentRecordSize = 4;
        p.host = this;
        initServiceProvider(&provider, &p);
        // The callbacks go in after the provider is initialised and before it is registered, so
        // the cross bar never sees it without them.
        provider.require = require;
        provider.decline = decline;
        veso_data_tunnel_initarg t = {0, 0, 0, 0, VESO_TUNNEL_BOTH_DIRECTIONS, VESO_TUNNEL_WAIT_TIMED, 100000, 0};
        initCommunicationDataTunnel(&tunnel, &t);
        registerVESODataXBarService(&xbar, DATAXBAR_CLIENT_SERVICE, &provider);
        if (startVESODataXBar(&xbar) != 0)
            return false;
        service = std::thread([this] { serve(); });
        return true;
    }

    // A connected client whose flow is open: its socket, or -1.
    int client()
    {
        // Up to 50 attempts with 20 ms between them, about one second of pauses plus any time
        // spent waiting for replies. A failed attempt closes its socket before the next one.
        for (int attempt = 0; attempt < 50; attempt++) {
            const int fd = connectTo(port);
            if (fd >= 0) {
                std::vector<char> body(20);
                const int32_t words[5] = {0, -1, -1, -1, 3};
                std::memcpy(body.data(), words, sizeof(words));
                std::vector<char> f = frame(DATAXBAR_FRAME_FLOW_CONTROL, 2, body);
                std::vector<char> reply;
                if (writeAll(fd, f.data(), f.size()) && readFrame(fd, &reply) == (int)DATAXBAR_FRAME_FLOW_CONTROL)
                    return fd;
                close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    // The service thread is joined first because serve() uses both the cross bar and the tunnel,
    // which are destroyed after it.
    void stop()
    {
        running = false;
        service.join();
        stopVESODataXBar(&xbar);
        destroyVESODataXBar(&xbar);
        destroyCommunicationDataTunnel(&tunnel);
        destroyServiceProvider(&provider, nullptr);
    }
};

// Times each round trip of the state's loop: median, 99th percentile and
// worst in microseconds.
template <typename Once>
void timeRoundTrips(benchmark::State& state, Once once, const char* error)
{
    std::vector<double> us;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!once()) {
            state.SkipWithError(error);
            break;
        }
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    if (us.empty())
        return;
    std::sort(us.begin(), us.end());
    // With 2000 sorted samples the median is element 1000 and the 99th percentile element 1980.
    // Both indexes stay in range for a single sample too, where they are 0.
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[(us.size() * 99) / 100];
    state.counters["worst_us"] = us.back();
}

void BM_CrossBarRoundTrip(benchmark::State& state)
{
    Bench b;
    if (!b.start()) {
        state.SkipWithError("cross bar did not start");
        return;
    }
    const int fd = b.client();
    if (fd < 0) {
        b.stop();
        state.SkipWithError("no client flow");
        return;
    }
    // Built once outside the timed loop, so a trip covers only the write, the passage both ways
    // and the reading of the reply.
    const std::vector<char> request = frame(DATAXBAR_FRAME_DATA, 0, std::vector<char>(kPayload, 7));
    std::vector<char> reply;
    timeRoundTrips(
        state, [&] { return writeAll(fd, request.data(), request.size()) && readData(fd, &reply); },
        "lost the reply");
    close(fd);
    b.stop();
}
// The cross bar and the echo service answer on threads of their own: the
// CPU measured is the process's, that of both ends of a trip.
BENCHMARK(BM_CrossBarRoundTrip)->UseRealTime()->MeasureProcessCPUTime()->Iterations(2000);

// The floor: a plain TCP echo on loopback, the same request size.
void BM_LoopbackEchoRoundTrip(benchmark::State& state)
{
    const uint16_t port = freePort();
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in a = loopbackAddress(port);
    bind(listener, (sockaddr*)&a, sizeof(a));
    // Listening starts before the echo thread does, so connectTo() can succeed from the backlog
    // even if accept() has not been reached yet.
    listen(listener, 1);
    std::thread echo([listener] {
        const int fd = accept(listener, nullptr, nullptr);
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        char buffer[4096];
        for (;;) {
            const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
            if (n <= 0 || !writeAll(fd, buffer, (size_t)n))
                break;
        }
        close(fd);
    });
    const int fd = connectTo(port);
    // Payload plus header size, so that the floor carries the header's bytes too; the echo never
    // looks at the content.
    std::vector<char> request(kPayload + DATAXBAR_PHY_HEADER_SIZE, 7), reply(request.size());
    timeRoundTrips(
        state,
        [&] { return writeAll(fd, request.data(), request.size()) && readAll(fd, reply.data(), reply.size()); },
        "lost the echo");
    // Closing the client's end makes the echo thread's recv() return 0 and leave its loop. Joining
    // before this close would wait for ever.
    close(fd);
    echo.join();
    close(listener);
}
BENCHMARK(BM_LoopbackEchoRoundTrip)->UseRealTime()->MeasureProcessCPUTime()->Iterations(2000);

using pelorin_bench::cpuSeconds;

// Data frames from n clients to the service, counted as the service takes
// them; server CPU per frame is the process's CPU time less that of the
// thread that plays the clients (their writes and its waiting), over the
// frames.
void BM_CrossBarThroughput(benchmark::State& state)
{
    Bench b;
    b.echo = false;
    if (!b.start()) {
        state.SkipWithError("cross bar did not start");
        return;
    }
    std::vector<int> clients;
    for (int i = 0; i < state.range(0); i++) {
        const int fd = b.client();
        if (fd < 0)
            break;
        clients.push_back(fd);
    }
    if ((int)clients.size() != state.range(0)) {
        for (int fd : clients)
            close(fd);
        b.stop();
        state.SkipWithError("not every client got a flow");
        return;
    }
    const std::vector<char> data = frame(DATAXBAR_FRAME_DATA, 0, std::vector<char>(kPayload, 9));
    constexpr int kBurst = 64;
    // A running total, as the service's count is not reset between iterations. With 32 clients
    // each pass adds 32 x 64 = 2048 frames, so the second pass waits for 4096.
    long sent = 0;
    const double process0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID), clients0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    for (auto _ : state) {
        for (int fd : clients)
            for (int i = 0; i < kBurst; i++)
                writeAll(fd, data.data(), data.size());
        sent += (long)clients.size() * kBurst;
        // The ten seconds keep a frame that does not arrive from blocking the run; the counters
        // below use the frames received, not those sent.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (b.received.load() < sent && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    }
    // For example, 3 s of process time less 1 s of this thread's leaves 2 s, which over 40960
    // frames is about 48.8 microseconds a frame.
    const double cpu = (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0) - (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - clients0);
    state.counters["frames_per_s"] = benchmark::Counter((double)b.received.load(), benchmark::Counter::kIsRate);
    if (b.received.load() > 0)
        state.counters["cpu_us_per_frame"] = cpu * 1e6 / (double)b.received.load();
    for (int fd : clients)
        close(fd);
    b.stop();
}
// The cross bar and the service take the frames on threads of their own:
// the CPU measured is the process's.
BENCHMARK(BM_CrossBarThroughput)->Arg(1)->Arg(32)->Arg(255)->UseRealTime()->MeasureProcessCPUTime()->Iterations(20);

} // namespace

PELORIN_BENCHMARK_MAIN()
