// The client library as the whole-program tests' instructor application:
// a client with its scenario events and the values it receives, one batch
// at a time with the patient time each came with, waited on with
// deadlines, and what a test reads off those batches.
#pragma once

#include "AppClient.h"
#include "PatientClock.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace libraryclient {

using com_zir::AppClient;
using com_zir::CSClient;

inline constexpr uint16_t kClientPort = 55557;

// The scenario callbacks of the client library, waited on with deadlines.
struct ScenarioEvents : AppClient::Callback {
    struct Event {
        std::string what;
        uint32_t sim, sce, tag;
        CSClient::Result result;
    };
    void sceLoaded(uint32_t sim, uint32_t sce, uint32_t tag) override { add({"loaded", sim, sce, tag, CSClient::SUCCESS}); }
    void sceStarted(uint32_t sim, uint32_t sce, uint32_t tag, CSClient::Result r) override
    {
        add({"started", sim, sce, tag, r});
    }
    void sceStopped(uint32_t sim, uint32_t sce, uint32_t tag, CSClient::Result r) override
    {
        add({"stopped", sim, sce, tag, r});
    }
    void sceModeChanged(uint32_t sim, AppClient::SimulationMode mode, CSClient::Result r) override
    {
        add({"mode " + std::to_string(mode), sim, 0, 0, r});
    }
    void add(const Event& e)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(e);
        changed.notify_all();
    }
    bool waitFor(const std::string& what, Event& found, int seconds = 20)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(seconds), [&] {
            for (const Event& e : events)
                if (e.what == what) {
                    found = e;
                    return true;
                }
            return false;
        });
    }

    // True once n mode changes have been heard, within the time.
    bool waitForModeChanges(size_t n, double seconds = 20)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
            return (size_t)std::count_if(events.begin(), events.end(),
                                         [](const Event& e) { return e.what.rfind("mode ", 0) == 0; }) >= n;
        });
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Event> events;
};

// The values a client receives, one batch at a time, each with the patient
// time (ms) it came with (-1 when none came with it).
struct ValueLog : AppClient::Callback {
    struct Batch {
        float time = -1;
        std::map<std::string, float> values;
    };
    void parametersUpdated(const std::vector<CSClient::Parameter>& parameters) override
    {
        Batch b;
        for (const CSClient::Parameter& p : parameters) {
            const float v = p.type == CSClient::TYPE_INTEGER ? (float)p.value.i : p.value.f;
            if (p.id == "PATIENT_TIME")
                b.time = v;
            else
                b.values[p.id] = v;
        }
        std::lock_guard<std::mutex> lock(mutex);
        batches.push_back(b);
        changed.notify_all();
    }
    // True once the batches received so far satisfy done, within the time.
    template <class Done>
    bool waitUntil(Done done, double seconds = 30)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return done(batches); });
    }
    std::vector<Batch> all()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return batches;
    }
    // The last batch that carried the patient time.
    static const Batch* lastTimed(const std::vector<Batch>& batches)
    {
        for (auto b = batches.rbegin(); b != batches.rend(); ++b)
            if (b->time >= 0)
                return &*b;
        return nullptr;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Batch> batches;
};

// The client library's client, ready, with its scenario events and values.
struct LibraryClient {
    LibraryClient()
    {
        client.addCallbackInterface(&events);
        client.addCallbackInterface(&values);
    }
    ~LibraryClient()
    {
        client.close();
        client.removeCallbackInterface(&values);
        client.removeCallbackInterface(&events);
    }
    // Connected with its flow kept alive, as an instructor application
    // keeps it: a flow that hears nothing for 40 seconds is dropped.
    bool ready(const std::string& address = "127.0.0.1", uint16_t port = kClientPort)
    {
        return client.open(address, port) == CSClient::SUCCESS &&
               client.waitForConnectionState(CSClient::READY, 20) && client.startKeepAlive() == CSClient::SUCCESS;
    }
    // Opens, or starts, the scenario: the patient's id from the event that
    // follows, 0 when the request was refused or no event came.
    uint32_t load(uint32_t scenario, uint32_t tag = 1) { return after(client.loadSce(scenario, tag), "loaded"); }
    uint32_t start(uint32_t scenario, uint32_t tag = 1) { return after(client.startSce(scenario, tag), "started"); }
    // Heart rate, arterial pressure, saturation and the patient time, every
    // 12 ms.
    bool subscribeVitals()
    {
        std::vector<CSClient::InputDef> inputs;
        for (const char* id : {"HR", "BP_SYS", "SAO2", "PATIENT_TIME"})
            inputs.push_back({id, CSClient::TYPE_FLOAT, 1});
        return client.registerInputParameters(inputs) == CSClient::SUCCESS && client.waitForInputsToBeRegistered(10);
    }

    ScenarioEvents events;
    ValueLog values;
    AppClient client{0};

private:
    uint32_t after(CSClient::Result asked, const char* event)
    {
        ScenarioEvents::Event e;
        return asked == CSClient::SUCCESS && events.waitFor(event, e) ? e.sim : 0;
    }
};

using Batches = std::vector<ValueLog::Batch>;

inline float patientTime(ValueLog& values)
{
    const Batches batches = values.all();
    const ValueLog::Batch* last = ValueLog::lastTimed(batches);
    return last != nullptr ? last->time : -1.0f;
}

// True once a batch after the first skip ones shows the value.
inline bool valueArrives(ValueLog& values, size_t skip, const std::string& id, float value, float within = 0.5f)
{
    return values.waitUntil([&](const Batches& b) {
        for (size_t i = skip; i < b.size(); i++) {
            auto v = b[i].values.find(id);
            if (v != b[i].values.end() && std::fabs(v->second - value) < within)
                return true;
        }
        return false;
    });
}

// The batches of the next span ms of patient time, from the next batch on,
// in the order they came; none when that span has not passed within the
// seconds given.
inline Batches stretchOverNext(ValueLog& values, float span, double seconds = 30)
{
    const float from = patientTime(values) + 24.0f;
    if (!values.waitUntil([&](const Batches& b) {
            const ValueLog::Batch* last = ValueLog::lastTimed(b);
            return last != nullptr && last->time >= from + span;
        }, seconds))
        return {};
    Batches stretch;
    for (const ValueLog::Batch& b : values.all())
        if (b.time >= from && b.time < from + span)
            stretch.push_back(b);
    return stretch;
}

inline size_t batchesOverNext(ValueLog& values, float span, double seconds = 30)
{
    return stretchOverNext(values, span, seconds).size();
}

// The patient times of the batches from the index given on, in the order
// they came; those that came without one are left out.
inline std::vector<float> timesOf(const Batches& batches, size_t from = 0)
{
    std::vector<float> times;
    for (size_t i = from; i < batches.size(); i++)
        if (batches[i].time >= 0)
            times.push_back(batches[i].time);
    return times;
}

// The first batch with a patient time that lacks one of the ids, as text;
// "" when every such batch carries them all: a period's values come
// together or not at all.
inline std::string incompleteBatch(const Batches& batches, const std::vector<std::string>& ids)
{
    for (const ValueLog::Batch& b : batches)
        for (const std::string& id : ids)
            if (b.time >= 0 && b.values.count(id) == 0) {
                std::string had;
                for (const auto& [name, value] : b.values)
                    had += " " + name;
                return "the batch at " + std::to_string(b.time) + " ms has no " + id + ", only" + had;
            }
    return "";
}

// The last value of the id in the batches; NaN when none came.
inline float latestIn(const Batches& batches, const std::string& id)
{
    for (auto b = batches.rbegin(); b != batches.rend(); ++b) {
        auto v = b->values.find(id);
        if (v != b->values.end())
            return v->second;
    }
    return std::nanf("");
}

inline float latest(ValueLog& values, const std::string& id)
{
    return latestIn(values.all(), id);
}

inline uint32_t word(float f)
{
    return std::bit_cast<uint32_t>(f);
}

} // namespace libraryclient
