// The receiving side's fixture of the client library's tests: a client
// with two inputs and an output, connected to a scripted loopback server
// with a started scenario that has confirmed them all, and a recorder that
// writes every callback it hears as one line.
#pragma once

#include "AppClient.h"
#include "ClientTestSupport.h"

#include <algorithm>
#include <memory>
#include <sstream>

namespace clienttest {

using com_zir::AppClient;

constexpr uint32_t kSim = 77;
constexpr uint32_t kSce = 11;
constexpr uint32_t kStarted = 5;

// Every report as one line, in the order heard.
struct Recorder : AppClient::Callback {
    std::mutex mutex;
    std::vector<std::string> lines;

    void add(const std::string& line)
    {
        std::lock_guard<std::mutex> g(mutex);
        lines.push_back(line);
    }
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> g(mutex);
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }
    bool heard(const std::string& line)
    {
        std::lock_guard<std::mutex> g(mutex);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    static std::string ids(uint32_t a, uint32_t b, uint32_t c, int r)
    {
        return std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," + std::to_string(r);
    }

    void parametersUpdated(const std::vector<CSClient::Parameter>& parameters) override
    {
        std::ostringstream s;
        s << "values";
        for (const CSClient::Parameter& p : parameters) {
            s << " " << p.id << "=";
            if (p.type == CSClient::TYPE_INTEGER)
                s << "i" << p.value.i;
            else
                s << "f" << p.value.f;
            if (p.override)
                s << "!";
        }
        add(s.str());
    }
    void registrationComplete(const std::vector<CSClient::OutputDef>& outputs) override
    {
        std::string s = "outputs";
        for (const CSClient::OutputDef& d : outputs)
            s += " " + d.id;
        add(s);
    }
    void registrationComplete(const std::vector<CSClient::InputDef>& inputs) override
    {
        std::string s = "inputs";
        for (const CSClient::InputDef& d : inputs)
            s += " " + d.id;
        add(s);
    }
    void sceStarted(uint32_t sim, uint32_t sce, uint32_t tag, CSClient::Result r) override
    {
        add("started " + ids(sim, sce, tag, r));
    }
    void sceLoaded(uint32_t sim, uint32_t sce, uint32_t tag) override { add("loaded " + ids(sim, sce, tag, 0)); }
    void sceStopped(uint32_t sim, uint32_t sce, uint32_t tag, CSClient::Result r) override
    {
        add("stopped " + ids(sim, sce, tag, r));
    }
    // A reset of simulation 999 marks the end of what a test sent.
    void sceReset(uint32_t sim, uint32_t sce, uint32_t tag, CSClient::Result r) override
    {
        add(sim == 999 ? "fence" : "reset " + ids(sim, sce, tag, r));
    }
    void sceModeChanged(uint32_t sim, AppClient::SimulationMode mode, CSClient::Result r) override
    {
        add("mode " + std::to_string(sim) + "," + std::to_string(mode) + "," + std::to_string(r));
    }
    void sceActiveRefresh() override { add("refresh"); }
};

Bytes idField(const std::string& id)
{
    Bytes b = text(id);
    b.resize(32, 0);
    return b;
}

Bytes inputRecord(uint32_t numericId, float value, const std::string& id)
{
    return words({numericId, 0, 0}) + floatWord(value) + idField(id);
}

Bytes outputRecord(uint32_t numericId, const std::string& id)
{
    return words({numericId, 0, 0}) + idField(id);
}

Bytes update(uint32_t mode, const std::vector<std::pair<uint32_t, float>>& values)
{
    Bytes body = words({kSim, mode, (uint32_t)values.size()});
    for (const auto& [id, v] : values)
        body = body + words({id}) + floatWord(v);
    return serverMessage(2, 0x08, body);
}

Bytes event(uint16_t command, const Bytes& body)
{
    return serverMessage(3, command, body);
}

// A client with two inputs (HR a float, N an integer) and one output (OUT),
// connected to a server with a started scenario that has confirmed all
// three: HR as 5, N as 6, OUT as 9.
struct Served : ::testing::Test {
    ScriptedPeer peer;
    Recorder recorder;
    std::unique_ptr<AppClient> client;

    void SetUp() override { start(com_zir::CSClientProtocol::OPTION_QUIET); }
    void start(uint32_t options)
    {
        client = std::make_unique<AppClient>(options);
        ASSERT_TRUE(client->addCallbackInterface(&recorder));
        const std::vector<CSClient::InputDef> inputs = {{"HR", CSClient::TYPE_FLOAT, 2},
                                                        {"N", CSClient::TYPE_INTEGER, 2}};
        ASSERT_EQ(client->registerInputParameters(inputs), CSClient::SUCCESS);
        ASSERT_EQ(client->registerOutputParameter({"OUT", CSClient::TYPE_FLOAT}), CSClient::SUCCESS);
        ASSERT_EQ(client->open(loopbackAddress(), peer.port()), CSClient::SUCCESS);
        ASSERT_TRUE(peer.accept());
        serveHandshake(peer, scenarioList({{kSim, kSce, kStarted, 1.0f}}));
        // The registered parameters are subscribed before ready.
        Frame in = peer.next();
        ASSERT_EQ(in.command(), 0x06u);
        ASSERT_EQ(wordAt(in.body(), 0), kSim);
        ASSERT_EQ(peer.next().command(), 0x07u);
        ASSERT_EQ(peer.next().command(), 0x51u);
        ASSERT_TRUE(waitUntil([&] { return client->getConnectionState() == CSClient::READY; }));
        peer.write(serverMessage(2, 0x106, words({kSim, 2}) + inputRecord(5, 0.0f, "HR") + inputRecord(6, 0.0f, "N")));
        peer.write(serverMessage(2, 0x107, words({kSim, 1}) + outputRecord(9, "OUT")));
        ASSERT_TRUE(waitUntil([&] {
            return client->getNumberOfRegisteredInputParameters() == 2 &&
                   client->getNumberOfRegisteredOutputParameters() == 1;
        }));
        ASSERT_TRUE(waitUntil([&] { return recorder.heard("outputs OUT"); }));
        recorder.take();
    }
    // Everything the client reported for what was sent before: a reset
    // event for simulation 999, which changes nothing, marks the end.
    std::vector<std::string> reportsUpToHere()
    {
        peer.write(event(0x115, words({999, 1})));
        EXPECT_TRUE(waitUntil([&] { return recorder.heard("fence"); }));
        std::vector<std::string> lines = recorder.take();
        if (!lines.empty() && lines.back() == "fence")
            lines.pop_back();
        return lines;
    }
    // Publishes a value of OUT while it waits for its confirmation: the
    // server hears nothing yet.
    void publishWhileUnconfirmed(float value)
    {
        CSClient::Parameter p;
        p.id = "OUT";
        p.type = CSClient::TYPE_FLOAT;
        p.value.f = value;
        EXPECT_EQ(client->publishParameter(p), CSClient::SUCCESS);
        EXPECT_TRUE(peer.silent());
    }
    std::string record() const
    {
        const AppClient::ActiveSce r = client->getActiveSce();
        return Recorder::ids(r.sceId, r.simId, r.tag, (int)r.mode);
    }
};

} // namespace clienttest
