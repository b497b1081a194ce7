// A client's extreme but finite overrides against the real Pelorin: FIN2O
// at 1e38 and TAMPONADE at 1e6 reach the patient held to their client-write
// ranges (one warning each), every value the client subscribed stays
// finite for seconds of patient time, and a save of that patient stores a
// document with only finite values (every model variable is in it). A
// patient loaded with PM at 1e38 is held the same way, and a save as of it
// into a scenario row of the test's own (by the full id) reopens finite.
#include "CaptureLog.h"
#include "ClusterQuery.h"
#include "LibraryClient.h"
#include "RunningServer.h"
#include "WireClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace libraryclient;

constexpr uint32_t kRangeCopy = 0x00010000 | 4; // the demo scenario's copy in tests/data that this test saves

// What the breaking overrides broke first, and what they drive.
constexpr const char* kWatched[] = {"HR",  "BP_SYS", "BP_DIA", "MAP", "CO",   "SAO2",     "SVO2",    "ETCO2",
                                    "PH",  "RR",     "vt",     "CVP_NUM",     "ppO2ap",   "ppCO2ap", "FIN2O",
                                    "TAMPONADE", "PATIENT_TIME"};

constexpr uint32_t kServer = 0x00010000;

struct ClientRange : RunningServer {
    std::string modelData(uint32_t scenario = kRangeCopy)
    {
        std::string error;
        const std::string text =
            queryCluster(cluster, "SELECT model_data FROM sce WHERE id = " + std::to_string(scenario & 0xFFFF), &error);
        EXPECT_FALSE(text.empty()) << error;
        return text;
    }
    // A scenario row of the test's own, a copy of the demo scenario under
    // the name: its full id, or 0.
    uint32_t copyOfTheDemo(const std::string& name)
    {
        std::string error;
        const std::string inserted = queryCluster(cluster,
                                                  "INSERT INTO sce (patient_name, schema_mode, model_data) SELECT '" +
                                                      name + "', schema_mode, model_data FROM sce WHERE id = 1 "
                                                             "RETURNING id",
                                                  &error);
        EXPECT_FALSE(inserted.empty()) << error;
        return inserted.empty() ? 0u : kServer | (uint32_t)std::stoul(inserted);
    }
    // Opens and starts the scenario and subscribes the watched values, and
    // the one named extra when there is one.
    void startWatched(LibraryClient& library, uint32_t scenario, const char* extra = nullptr)
    {
        ASSERT_TRUE(library.ready()) << server.output();
        ASSERT_NE(library.start(scenario), 0u) << server.output();
        std::vector<CSClient::InputDef> inputs;
        for (const char* id : kWatched)
            inputs.push_back({id, CSClient::TYPE_FLOAT, 1});
        if (extra != nullptr)
            inputs.push_back({extra, CSClient::TYPE_FLOAT, 1});
        ASSERT_EQ(library.client.registerInputParameters(inputs), CSClient::SUCCESS);
        ASSERT_TRUE(library.client.waitForInputsToBeRegistered(10)) << server.output();
    }
};

constexpr uint8_t kData = 2;

// A value's bits as the wire's big-endian word carries them.
uint32_t word(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// The first value of the batches that is not finite, as "name value", or "".
std::string notFinite(const Batches& batches)
{
    for (const ValueLog::Batch& b : batches)
        for (const auto& [id, value] : b.values)
            if (!std::isfinite(value))
                return id + " " + std::to_string(value);
    return "";
}

TEST_F(ClientRange, ExtremeOverridesLeaveEveryValueFiniteAndTheSaveStoresOnlyFiniteValues)
{
    const std::string before = modelData();
    LibraryClient library;
    AppClient& client = library.client;
    ValueLog& values = library.values;
    ASSERT_NO_FATAL_FAILURE(startWatched(library, kRangeCopy));
    ASSERT_EQ(client.registerOutputParameters({{"FIN2O", CSClient::TYPE_FLOAT}, {"TAMPONADE", CSClient::TYPE_FLOAT}}),
              CSClient::SUCCESS);
    ASSERT_TRUE(client.waitForOutputsToBeRegistered(10)) << server.output();

    const size_t skip = values.all().size();
    ASSERT_EQ(client.publishOverrideParameter({"FIN2O", {1e38f}, CSClient::TYPE_FLOAT}), CSClient::SUCCESS);
    ASSERT_EQ(client.publishOverrideParameter({"TAMPONADE", {1e6f}, CSClient::TYPE_FLOAT}), CSClient::SUCCESS);
    ASSERT_TRUE(valueArrives(values, skip, "FIN2O", 100.0f)) << server.output();
    ASSERT_TRUE(valueArrives(values, skip, "TAMPONADE", 400.0f)) << server.output();

    // Broken, SAO2 went NaN within three seconds of patient time.
    const Batches held = stretchOverNext(values, 6000.0f);
    ASSERT_FALSE(held.empty()) << server.output();
    EXPECT_EQ(incompleteBatch(held, {"HR", "SAO2", "CO"}), "");
    EXPECT_EQ(notFinite(held), "") << server.output();
    const std::string output = server.output();
    // The client's held values share one record a second: the first is
    // named, the second, sent right after it, is counted by the next.
    EXPECT_EQ(countOf(output, "Client value 1e+38 of FIN2O is beyond its range, 100 is applied"), 1u) << output;
    EXPECT_LE(countOf(output, "Client value 1e+06 of TAMPONADE is beyond its range, 400 is applied"), 1u) << output;

    // Saved: the row changes, holds every model value, none of them NaN or
    // infinite, and the overrides as the held values they were.
    ASSERT_EQ(client.savePatient(kRangeCopy), CSClient::SUCCESS);
    std::string saved;
    for (int i = 0; i < 100 && (saved = modelData()) == before; i++) // 0.1 s apart at the most
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_NE(saved, before) << server.output();
    EXPECT_NE(saved.find("\"FIN2O\": \"#100\""), std::string::npos);
    EXPECT_NE(saved.find("\"TAMPONADE\": \"#400\""), std::string::npos);
    EXPECT_NE(saved.find("\"PCC\""), std::string::npos); // the last model variable
    // A value is written "#"-marked when held, and %.17g writes what is not
    // finite as nan or inf.
    const std::regex brokenValue(R"(": "#?-?(nan|inf))", std::regex::icase);
    EXPECT_FALSE(std::regex_search(saved, brokenValue));
    ASSERT_EQ(client.stopSce(), CSClient::SUCCESS);
}

// One message {tag, 1, f32 1e38, "PM"} gave a patient whose cardiac
// output and saturation were NaN in every update; saved and not started it
// held finite values, so a save as stored it, and every later open of that
// scenario was broken within seconds.
TEST_F(ClientRange, ALoadedPatientPastItsRangeIsHeldAndSavedAsAFinitePatient)
{
    const uint32_t scenario = copyOfTheDemo("Loaded copy");
    ASSERT_NE(scenario, 0u);
    const std::string before = modelData(scenario);

    std::string error;
    WireClient wire;
    ASSERT_TRUE(wire.connect("127.0.0.1", kClientPort, error)) << error;
    ASSERT_GE(wire.requestFlow().size(), 5u) << server.output();
    ASSERT_TRUE(wire.watchAllEvents());
    std::string name(32, '\0');
    name.replace(0, 2, "PM");
    ASSERT_TRUE(wire.send(kData, 0x01, {0x55, 1, word(1e38f)}, name));
    const com_zir::RawMessage loaded = wire.receive(0x101);
    ASSERT_EQ(loaded.size(), 20u) << server.output();
    EXPECT_EQ(loaded.getDoubleWord(12), 0x55u);
    const uint32_t patient = loaded.getDoubleWord(16);
    ASSERT_EQ(patient & 0xFFFF0000u, kServer) << server.output();

    // Saved as, under the full id that open and save use.
    const std::string saveName = "Loaded at 1e38";
    ASSERT_TRUE(wire.send(kData, 0x0B, {patient, scenario, (uint32_t)saveName.size()}, saveName));
    const com_zir::RawMessage savedAs = wire.receive(0x10B);
    ASSERT_GE(savedAs.size(), 20u) << server.output();
    EXPECT_EQ(savedAs.getDoubleWord(12), patient);
    EXPECT_EQ(savedAs.getDoubleWord(16), kServer) << server.output(); // the server's id: saved
    std::string saved;
    for (int i = 0; i < 100 && (saved = modelData(scenario)) == before; i++) // 0.1 s apart at the most
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_NE(saved, before) << server.output();
    const std::regex brokenValue(R"(": "#?-?(nan|inf))", std::regex::icase);
    EXPECT_FALSE(std::regex_search(saved, brokenValue)) << saved;
    EXPECT_EQ(saved.find("e+37"), std::string::npos) << saved;
    EXPECT_EQ(countOf(server.output(), "Stored value 1e+38 of PM in a loaded patient is beyond its range"), 1u)
        << server.output();
    ASSERT_TRUE(wire.send(kData, 0x0E, {patient}));
    ASSERT_FALSE(wire.receive(0x114).empty()) << server.output(); // stopped, answered by an event only

    // Reopened and run: every value the client watches stays finite.
    LibraryClient library;
    AppClient& client = library.client;
    ASSERT_NO_FATAL_FAILURE(startWatched(library, scenario, "PM"));
    const Batches run = stretchOverNext(library.values, 6000.0f);
    ASSERT_FALSE(run.empty()) << server.output();
    EXPECT_EQ(incompleteBatch(run, {"HR", "SAO2", "CO", "PM"}), "");
    EXPECT_EQ(notFinite(run), "") << server.output();
    ASSERT_EQ(client.stopSce(), CSClient::SUCCESS);
}

// The value a document stores for the name in its section ("model" or
// "patient"), as written, or "" when it has none.
std::string storedValue(const std::string& document, const std::string& section, const std::string& name)
{
    const size_t from = document.find("\"" + section + "\": {");
    const size_t at = from == std::string::npos ? from : document.find("\"" + name + "\": \"", from);
    if (at == std::string::npos)
        return "";
    const size_t value = at + name.size() + 5;
    return document.substr(value, document.find('"', value) - value);
}

// The states the models reach lie inside every bound, so a patient saved in
// them is, reopened, the patient that was saved: the adult in the shock of
// a tamponade at its row's edge (400 ml, the mean pressure falling near 30)
// and with the intrauterine pressure of a push (99, past the old bound of a
// contraction's peak) held in its records. Its scenario opens without a
// warning, the stored record is unchanged by the open, and saving the
// reopened patient stores the shock's values again.
TEST_F(ClientRange, AShockSavedAndReopenedIsThePatientThatWasSaved)
{
    const uint32_t scenario = copyOfTheDemo("Shock copy");
    ASSERT_NE(scenario, 0u);
    const std::string before = modelData(scenario);
    std::string error;
    WireClient watcher;
    ASSERT_TRUE(watcher.connect("127.0.0.1", kClientPort, error)) << error;
    ASSERT_GE(watcher.requestFlow().size(), 5u) << server.output();
    ASSERT_TRUE(watcher.watchAllEvents());
    // The outcome word of the next save event: 1 when the record was stored.
    const auto saved = [&] {
        const com_zir::RawMessage m = watcher.receive(0x1A, 30);
        return m.size() >= 20u ? (int64_t)m.getDoubleWord(16) : -1;
    };

    LibraryClient library;
    AppClient& client = library.client;
    ASSERT_NO_FATAL_FAILURE(startWatched(library, scenario, "IUP_F"));
    ASSERT_EQ(client.registerOutputParameters({{"TAMPONADE", CSClient::TYPE_FLOAT}, {"IUP_F", CSClient::TYPE_FLOAT}}),
              CSClient::SUCCESS);
    ASSERT_TRUE(client.waitForOutputsToBeRegistered(10)) << server.output();
    ASSERT_EQ(client.publishOverrideParameter({"TAMPONADE", {400.0f}, CSClient::TYPE_FLOAT}), CSClient::SUCCESS);
    ASSERT_EQ(client.publishOverrideParameter({"IUP_F", {99.0f}, CSClient::TYPE_FLOAT}), CSClient::SUCCESS);
    ASSERT_TRUE(library.values.waitUntil(
        [](const Batches& b) {
            for (const ValueLog::Batch& batch : b)
                if (auto map = batch.values.find("MAP"); map != batch.values.end() && map->second < 35.0f)
                    return true;
            return false;
        },
        60))
        << server.output();
    ASSERT_EQ(client.savePatient(scenario), CSClient::SUCCESS);
    ASSERT_EQ(saved(), 1) << server.output();
    const std::string shock = modelData(scenario);
    ASSERT_NE(shock, before);
    EXPECT_EQ(storedValue(shock, "patient", "TAMPONADE"), "#400") << shock;
    EXPECT_EQ(storedValue(shock, "patient", "IUP_F"), "#99") << shock;
    const std::string map = storedValue(shock, "model", "MAP");
    ASSERT_FALSE(map.empty()) << shock;
    EXPECT_LT(std::stof(map), 35.0f);
    ASSERT_EQ(client.stopSce(), CSClient::SUCCESS);

    const size_t from = server.output().size();
    ASSERT_NE(library.load(scenario, 2), 0u) << server.output();
    const std::string opening = server.output().substr(from);
    EXPECT_EQ(countOf(opening, "|WARNING|"), 0u) << opening;
    EXPECT_EQ(modelData(scenario), shock);

    ASSERT_EQ(client.savePatient(scenario), CSClient::SUCCESS);
    ASSERT_EQ(saved(), 1) << server.output();
    const std::string again = modelData(scenario);
    EXPECT_EQ(storedValue(again, "model", "MAP"), map);
    EXPECT_EQ(storedValue(again, "patient", "TAMPONADE"), "#400");
    EXPECT_EQ(storedValue(again, "patient", "IUP_F"), "#99");
}

} // namespace
