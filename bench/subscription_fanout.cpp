// Clients over real loopback sockets, the real cross bar and core service,
// each subscribed to the same 50 variables of a stand-in patient
// (StandInPatient.h: a value store written by a ticker thread of this
// program, no model engine, no patient manager of the server's, no
// Pelorin) at its 12 ms period, for a measured window (PELORIN_FANOUT_SECONDS,
// 60 by default). Reported per case: periods missed and periods late (a
// gap above 1.5 periods) per client, and the server's CPU as a share of
// one core (the process's CPU time less the clients' and the ticker's own
// threads). The application service keeps at most 128 agents, one a
// client, so 128 clients is the most one server can serve. The real
// server's fan-out is server_fanout's.
#include "CoreServiceTestSupport.h"
#include "BenchReport.h"
#include "CpuClock.h"
#include "PatientManagerDouble.h"
#include "StandInPatient.h"
#include "VESOAppDataMessages.h"
#include "VESOCSAppProtoAction.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace {

using namespace coreservicetest;
using namespace pelorin_bench;

constexpr int kPeriodUs = STANDIN_PERIOD_US;
constexpr int kPatient = 0x00010003;

Bytes subscribeFrame()
{
    varray rows;
    if (standInRequests(&rows) != 0)
        return {};
    const app_sub_pat_arg arg = {kPatient, &rows};
    char buffer[4096];
    int mode = 0;
    int size = (int)sizeof(buffer);
    m_g_subscribe_patient(nullptr, &mode, &arg, buffer, &size);
    deleteVESOArray(&rows);
    headerToNetworkProtocolAgent(nullptr, buffer, size, 0);
    return clientFrame(DATAXBAR_FRAME_DATA, 0, Bytes(buffer, buffer + size));
}

struct ClientResult {
    long received = 0;
    long late = 0;
    double firstSeconds = -1; // from the start of the window to the first message
    double activeSeconds = 0; // from the first message to the end of the window
    double cpu = 0;
};

void BM_StandInSubscriptionFanout(benchmark::State& state)
{
    const int clients = (int)state.range(0);
    const char* env = std::getenv("PELORIN_FANOUT_SECONDS");
    const double seconds = env != nullptr ? std::atof(env) : 60.0;

    StandInPatient& patient = standIn();
    patient.init(kPatient);
    setCoreServiceAppProtocolDefaultActions();
    CoreServiceNode cs;
    cs.init(true, true);
    PatientManagerDouble manager;
    manager.patients = {kPatient};
    manager.withRecord = {kPatient};
    manager.patientRecord = &patient.record;
    manager.patientOps = standInOps();
    manager.installIn(&cs.core);

    std::vector<std::unique_ptr<Client>> peers;
    for (int i = 0; i < clients; i++) {
        auto c = std::make_unique<Client>(cs.clientPort);
        c->request();
        Frame confirm = c->nextSkippingAlive();
        if (confirm.word(0) != DATAXBAR_FC_CONFIRM) {
            state.SkipWithError("a client got no flow");
            break;
        }
        c->write(subscribeFrame());
        if (appCommandOf(c->nextSkippingAlive()) != 0x106) {
            state.SkipWithError("a subscribe got no reply");
            break;
        }
        peers.push_back(std::move(c));
    }

    std::atomic<bool> running{true};
    std::atomic<long> ticks{0};
    double tickerCpu = 0;
    std::thread ticker([&] {
        double start = threadCpuSeconds();
        auto next = std::chrono::steady_clock::now();
        while (running) {
            next += std::chrono::microseconds(kPeriodUs);
            std::this_thread::sleep_until(next);
            patient.tick();
            ticks++;
        }
        tickerCpu = threadCpuSeconds() - start;
    });

    std::vector<ClientResult> results(peers.size());
    double cpuStart = processCpuSeconds();
    long ticksStart = ticks.load();
    auto windowStart = std::chrono::steady_clock::now();
    auto deadline = windowStart + std::chrono::duration<double>(seconds);
    std::vector<std::thread> readers;
    for (size_t k = 0; k < peers.size(); k++) {
        readers.emplace_back([&, k] {
            double start = threadCpuSeconds();
            auto last = std::chrono::steady_clock::now();
            auto lastAlive = last;
            bool first = true;
            while (std::chrono::steady_clock::now() < deadline) {
                Frame f = peers[k]->next(0.1);
                auto now = std::chrono::steady_clock::now();
                if (now - lastAlive > std::chrono::milliseconds(100)) {
                    peers[k]->alive();
                    lastAlive = now;
                }
                if (f.type != DATAXBAR_FRAME_DATA || appCommandOf(f) != VESO_APP_CMD_UPDATE_PATIENT)
                    continue;
                if (!first && now - last > std::chrono::microseconds(kPeriodUs * 3 / 2))
                    results[k].late++;
                if (first)
                    results[k].firstSeconds = std::chrono::duration<double>(now - windowStart).count();
                first = false;
                last = now;
                results[k].received++;
            }
            results[k].cpu = threadCpuSeconds() - start;
        });
    }
    for (auto _ : state) {
        for (auto& r : readers)
            r.join();
    }
    long periods = ticks.load() - ticksStart;
    double cpu = processCpuSeconds() - cpuStart;
    running = false;
    ticker.join();

    // Periods are counted from each client's first message: the window
    // opens before every service has run its first cycle.
    double clientCpu = 0;
    double missed = 0, late = 0, worstMissed = 0, worstFirst = 0;
    for (const ClientResult& r : results) {
        clientCpu += r.cpu;
        double active = r.firstSeconds < 0 ? 0.0 : seconds - r.firstSeconds;
        double expected = active * 1e6 / kPeriodUs;
        double m = std::max(0.0, expected - (double)r.received);
        missed += m;
        worstMissed = std::max(worstMissed, m);
        worstFirst = std::max(worstFirst, r.firstSeconds);
        late += (double)r.late;
    }
    double n = results.empty() ? 1.0 : (double)results.size();
    state.SetLabel("stand-in patient, not the real server");
    state.counters["first_message_s_worst"] = worstFirst;
    state.counters["clients"] = (double)results.size();
    state.counters["periods"] = (double)periods;
    state.counters["missed_per_client"] = missed / n;
    state.counters["worst_missed"] = worstMissed;
    state.counters["late_per_client"] = late / n;
    state.counters["standin_server_cpu_percent"] = (cpu - clientCpu - tickerCpu) / seconds * 100.0;

    for (auto& p : peers)
        p->removal();
    peers.clear();
    cs.finish();
    patient.destroy();
}

} // namespace

// The benchmark thread only waits for the clients: the CPU measured is the
// process's.
BENCHMARK(BM_StandInSubscriptionFanout)->Arg(32)->Arg(128)->Iterations(1)->Unit(benchmark::kSecond)->MeasureProcessCPUTime();
PELORIN_BENCHMARK_MAIN()
