// A client's values on the seeded patient, running on its threads, through
// a real data controller calling the manager's operation table: a value or
// ramp target that is not a number never reaches the patient, which keeps
// its last good value; the client hears of it as of another refused row,
// and each controller logs it once for a variable, however often it comes.
// A value past the patient's catalogue is held as the patient holds it, and
// the events and a ramp take the value held.
#include "CaptureLog.h"
#include "ControllerOnPatient.h"
#include "SeededPatient.h"

#include "VESOAppEventMessages.h"
#include "VESOCoreManagerPatientOnset.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using cdm_test::ControllerOnPatient;

// Two inputs of the circulation with catalogue limits (0.5 to 5 and 0.2
// to 5) that no model writes, so the live block keeps what a client gave.
constexpr const char* kName = "SACOMPLIANCE_FACTOR";
constexpr const char* kAlias = "FCSYSART";
constexpr const char* kOther = "PACOMPLIANCE_FACTOR";
constexpr const char* kOtherAlias = "FCPULART";
constexpr const char* kWarning = "Client value of SACOMPLIANCE_FACTOR is not finite, the last good value is kept";

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// One client: its controller with both variables published, and the
// requests as the core service's data actions make them.
struct Client {
    Client(veso_coremanager_patient* p, void* core) : c(p, core)
    {
        name = publish(kName);
        other = publish(kOther);
    }

    int publish(const char* variable)
    {
        patpub_request_row pub{0, {}};
        std::strncpy(pub.name, variable, sizeof(pub.name) - 1);
        patpub_reply_row reply{};
        EXPECT_EQ(c.request(x_publishPatient, pub, &reply), 1) << variable;
        return reply.id;
    }

    // An update of one row, then the controller's publication step.
    int update(int kind, int id, float value)
    {
        varray rows;
        EXPECT_EQ(initVESOArray(&rows, 1, 1, sizeof(patdata_update_row)), 0);
        patdata_update_row row = {id, value};
        rows.add(&rows, -1, &row);
        const int n = x_updatePatient(c.get(), nullptr, c.get()->patient_id, kind, &rows);
        deleteVESOArray(&rows);
        EXPECT_EQ(processDataControllerPublication(c.get(), ++tick), 0);
        return n;
    }

    int onset(int kind, int id, float target, int durationMs)
    {
        varray rows;
        EXPECT_EQ(initVESOArray(&rows, 1, 1, sizeof(patdata_onset_row)), 0);
        patdata_onset_row row = {id, target, durationMs};
        rows.add(&rows, -1, &row);
        const int n = x_onsetPatient(c.get(), nullptr, c.get()->patient_id, kind, &rows);
        deleteVESOArray(&rows);
        return n;
    }

    ControllerOnPatient c;
    int name = -1, other = -1;
    int tick = 0;
};

struct ClientValues : cdm_test::SeededPatient {
    float live(const char* alias) { return modelValue(alias).first; }

    // The client's variable at 2 in the model, and no event pending.
    void startAtTwo(Client& client)
    {
        ASSERT_EQ(client.update(VESO_UPDATE_KIND_CHANGE, client.name, 2.0f), 1);
        ASSERT_TRUE(eventually([&] { return live(kAlias) == 2.0f; })) << live(kAlias);
        takeEvents();
    }

    // A refused request as an unknown row is: not counted, not in an event,
    // and once a later write of the other variable reached the model (both
    // lie in one period group of the patient's links, so every write before
    // it was passed on by then) the patient and its store still hold 2.
    // What the request logged.
    std::string expectRefused(Client& client, const std::function<int()>& request, float marker)
    {
        int counted = -1;
        std::string logged = captureLog([&] { counted = request(); }).err;
        EXPECT_EQ(counted, 0);
        EXPECT_FALSE(eventNames(takeEvents(), kName));
        EXPECT_EQ(client.update(VESO_UPDATE_KIND_CHANGE, client.other, marker), 1);
        EXPECT_TRUE(eventually([&] { return live(kOtherAlias) == marker; })) << live(kOtherAlias);
        EXPECT_EQ(live(kAlias), 2.0f);
        EXPECT_EQ(cdm_test::stored(record(), kName).value, 2.0f);
        return logged;
    }

    // The value the last of the events of this code gives the variable, NaN
    // when none names it: in a set event's entry the value stands right
    // before the name, in an onset event's the target and the duration.
    static float told(const std::vector<cdm_test::SentEvent>& sent, int16_t code, const char* variable)
    {
        const int before = code == VESO_APP_EVT_ONSET_PATIENT ? 8 : 4;
        const std::string name = std::string(variable) + '\0';
        float value = kNaN;
        for (const cdm_test::SentEvent& e : sent) {
            if (e.code() != code)
                continue;
            const std::string bytes(e.bytes.begin(), e.bytes.end());
            const size_t at = bytes.find(name, 12);
            if (at == std::string::npos || at < 12u + before)
                continue;
            uint32_t word = 0;
            std::memcpy(&word, bytes.data() + at - before, 4);
            word = ntohl(word);
            std::memcpy(&value, &word, 4);
        }
        return value;
    }

    static bool eventNames(const std::vector<cdm_test::SentEvent>& sent, const char* variable)
    {
        for (const cdm_test::SentEvent& e : sent)
            if (std::string(e.bytes.begin(), e.bytes.end()).find(variable) != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(ClientValues, AValueThatIsNoNumberLeavesThePatientItsLastGoodValue)
{
    Client client(record(), core);
    ASSERT_NO_FATAL_FAILURE(startAtTwo(client));
    const struct {
        const char* what;
        int kind;
        float value;
    } cases[] = {
        {"change to NaN", VESO_UPDATE_KIND_CHANGE, kNaN},
        {"change to +infinity", VESO_UPDATE_KIND_CHANGE, kInf},
        {"change to -infinity", VESO_UPDATE_KIND_CHANGE, -kInf},
        {"override with NaN", VESO_UPDATE_KIND_OVERRIDE, kNaN},
        {"override with +infinity", VESO_UPDATE_KIND_OVERRIDE, kInf},
        {"override with -infinity", VESO_UPDATE_KIND_OVERRIDE, -kInf},
    };
    float marker = 1.0f;
    std::string warnings;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        marker += 0.25f;
        warnings += expectRefused(client, [&] { return client.update(c.kind, client.name, c.value); }, marker);
    }
    EXPECT_EQ(countOf(warnings, kWarning), 1u) << warnings;
    EXPECT_EQ(countOf(warnings, "WARNING"), 1u) << warnings;

    // Another client is told once of its own.
    Client second(record(), core);
    int counted[2] = {-1, -1};
    warnings = captureLog([&] {
                   counted[0] = second.update(VESO_UPDATE_KIND_OVERRIDE, second.name, kNaN);
                   counted[1] = second.update(VESO_UPDATE_KIND_CHANGE, second.name, kInf);
               }).err;
    EXPECT_EQ(counted[0] + counted[1], 0);
    EXPECT_EQ(countOf(warnings, kWarning), 1u) << warnings;

    // A good value goes on as before, within the catalogue's limits.
    ASSERT_EQ(client.update(VESO_UPDATE_KIND_CHANGE, client.name, 7.0f), 1);
    EXPECT_TRUE(eventNames(takeEvents(), kName));
    EXPECT_TRUE(eventually([&] { return live(kAlias) == 5.0f; })) << live(kAlias);
}

TEST_F(ClientValues, ARampToATargetThatIsNoNumberIsNotStarted)
{
    Client client(record(), core);
    ASSERT_NO_FATAL_FAILURE(startAtTwo(client));
    const struct {
        const char* what;
        int kind;
        float target;
    } cases[] = {
        {"ramp to NaN", VESO_ONSET_KIND_RAMP, kNaN},
        {"ramp to +infinity", VESO_ONSET_KIND_RAMP, kInf},
        {"override ramp to -infinity", VESO_ONSET_KIND_OVERRIDE, -kInf},
    };
    float marker = 1.0f;
    std::string warnings;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        marker += 0.25f;
        warnings += expectRefused(client,
                                  [&] {
                                      const int n = client.onset(c.kind, client.name, c.target, 120);
                                      // Past the ramp's end, had it started.
                                      EXPECT_TRUE(computeFor(0.3f));
                                      return n;
                                  },
                                  marker);
    }
    EXPECT_EQ(countOf(warnings, kWarning), 1u) << warnings;
    EXPECT_EQ(countOf(warnings, "WARNING"), 1u) << warnings;

    // A finite target ramps as before.
    EXPECT_EQ(client.onset(VESO_ONSET_KIND_RAMP, client.name, 3.0f, 120), 1);
    EXPECT_TRUE(eventNames(takeEvents(), kName));
    EXPECT_TRUE(eventually([&] { return live(kAlias) == 3.0f; })) << live(kAlias);
}

// HR past the adult's catalogue (30 to 220 beats/min) is applied as the
// patient holds it, and the set event tells the value held, not the one
// asked; the same of an override. A ramp toward a target past the
// catalogue heads for the target held, down to a floor or up to HR's 220:
// halfway it is halfway there, and it ends on it.
TEST_F(ClientValues, TheEventsAndARampTakeTheValueThePatientHolds)
{
    Client client(record(), core);
    ASSERT_NO_FATAL_FAILURE(startAtTwo(client));
    const int hr = client.publish("HR");
    ASSERT_GE(hr, 0);
    for (int kind : {VESO_UPDATE_KIND_CHANGE, VESO_UPDATE_KIND_OVERRIDE}) {
        SCOPED_TRACE(kind);
        ASSERT_EQ(client.update(kind, hr, 500.0f), 1);
        EXPECT_EQ(told(takeEvents(), VESO_APP_EVT_SET_PATIENT, "HR"), 220.0f);
        EXPECT_EQ(cdm_test::stored(record(), "HR").value, 220.0f);
    }
    ASSERT_EQ(client.update(VESO_UPDATE_KIND_CHANGE, client.name, 7.0f), 1);
    EXPECT_EQ(told(takeEvents(), VESO_APP_EVT_SET_PATIENT, kName), 5.0f);
    EXPECT_TRUE(eventually([&] { return live(kAlias) == 5.0f; })) << live(kAlias);

    // From 5 down to 0.5, the catalogue's floor, over 2 s of patient time:
    // toward -100 the ramp would pass the floor a fortieth of the way.
    EXPECT_EQ(client.onset(VESO_ONSET_KIND_RAMP, client.name, -100.0f, 2000), 1);
    const float start = modelTime();
    EXPECT_EQ(told(takeEvents(), VESO_APP_EVT_ONSET_PATIENT, kName), 0.5f);
    ASSERT_TRUE(computeFor(1.0f));
    const float halfway = 5.0f - 4.5f * (modelTime() - start) / 2.0f;
    EXPECT_NEAR(live(kAlias), halfway, 0.5f);
    ASSERT_TRUE(computeFor(1.5f));
    EXPECT_EQ(live(kAlias), 0.5f);

    // The heart rate's ramp toward 500 whose steps are overrides, over 4 s:
    // toward 500 it would pass 220 before its halfway; toward 220, as held,
    // it is halfway between its start and 220, and ends on 220.
    ASSERT_EQ(client.update(VESO_UPDATE_KIND_OVERRIDE, hr, 80.0f), 1);
    ASSERT_TRUE(eventually([&] { return live("HR") == 80.0f; })) << live("HR");
    takeEvents();
    const float from = live("HR");
    EXPECT_EQ(client.onset(VESO_ONSET_KIND_OVERRIDE, hr, 500.0f, 4000), 1);
    const float rampStart = modelTime();
    EXPECT_EQ(told(takeEvents(), VESO_APP_EVT_ONSET_PATIENT, "HR"), 220.0f);
    ASSERT_TRUE(computeFor(2.0f));
    EXPECT_NEAR(live("HR"), from + (220.0f - from) * (modelTime() - rampStart) / 4.0f, 10.0f);
    ASSERT_TRUE(computeFor(2.5f));
    EXPECT_EQ(live("HR"), 220.0f);
}

} // namespace
