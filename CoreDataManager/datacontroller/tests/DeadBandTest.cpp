// The on-change entries at the edges of their dead-band: an entry without
// a dead-band of its unit (it counts as 0.001) and one with its unit's
// (SPO2: 0.05). Each starts afresh, is sent once, stays quiet while its
// value stands, then sees one move. The values are chosen so that the
// distance and the band are the same float exactly.
#include "CorePatientFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

using namespace pdc_test;

namespace {

using Sent = std::vector<std::pair<int, float>>;

int subscribeOnChange(Controller& c, const char* name)
{
    varray requests{}, replies{};
    initVESOArray(&requests, 1, 1, sizeof(patsub_request_row));
    initVESOArray(&replies, 1, 1, sizeof(patsub_reply_row));
    patsub_request_row r{0, 0, {}};
    std::strncpy(r.name, name, sizeof(r.name) - 1);
    requests.add(&requests, -1, &r);
    int id = -1;
    if (x_subscribePatient(c.get(), nullptr, c->patient_id, &requests, &replies) == 1)
        id = static_cast<patsub_reply_row*>(replies.get(&replies, 0))->id;
    deleteVESOArray(&requests);
    deleteVESOArray(&replies);
    return id;
}

// One pass due for both groups (ticks are multiples of ten): the rows
// sent, values and overrides alike.
Sent serve(Controller& c, int tick)
{
    EXPECT_EQ(processDataControllerSubscription(c.get(), tick), 0);
    Sent out;
    for (varray* list : {&c->updates, &c->overrides})
        for (int i = 0; i < list->getSize(list); i++) {
            auto* row = static_cast<patdata_update_row*>(list->get(list, i));
            out.emplace_back(row->id, row->value);
        }
    return out;
}

TEST(DataControllerDeadBand, AnOnChangeEntrySendsOnlyAMoveBeyondItsDeadBand)
{
    constexpr float kUp = std::numeric_limits<float>::infinity();
    // HR: 1000 × 0.001 is 1 as a float; SPO2: 20 × 0.05 is 1 as a float.
    struct Case {
        const char* what;
        const char* name;
        float start;
        float next;
        bool sent;
    };
    const Case cases[] = {
        {"plain, a constant 0", "HR", 0.0f, 0.0f, false},
        {"plain, a constant", "HR", 1000.0f, 1000.0f, false},
        {"plain, up by exactly its band", "HR", 1000.0f, 1001.0f, false},
        {"plain, down by exactly its band", "HR", 1000.0f, 999.0f, false},
        {"plain, just past its band", "HR", 1000.0f, std::nextafter(1001.0f, kUp), true},
        {"plain, just past its band down", "HR", 1000.0f, std::nextafter(999.0f, -kUp), true},
        {"plain, away from 0", "HR", 0.0f, 1e-6f, true},
        {"dead-band, a constant 0", "SPO2", 0.0f, 0.0f, false},
        {"dead-band, a constant", "SPO2", 20.0f, 20.0f, false},
        {"dead-band, up by exactly its band", "SPO2", 20.0f, 21.0f, false},
        {"dead-band, down by exactly its band", "SPO2", 20.0f, 19.0f, false},
        {"dead-band, a negative value by exactly its band", "SPO2", -20.0f, -21.0f, false},
        {"dead-band, just past its band", "SPO2", 20.0f, std::nextafter(21.0f, kUp), true},
        {"dead-band, just past its band down", "SPO2", 20.0f, std::nextafter(19.0f, -kUp), true},
        {"dead-band, away from 0", "SPO2", 0.0f, -0.01f, true},
    };
    CorePatient p;
    int tick = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        p.set(k.name, k.start);
        Controller c(p);
        const int id = subscribeOnChange(c, k.name);
        ASSERT_GE(id, 0);
        // The group row starts with control word 0, the value was written
        // plainly (1): the first pass sends it.
        EXPECT_EQ(serve(c, tick += 10), (Sent{{id, k.start}}));
        for (int period = 0; period < 3; period++)
            EXPECT_EQ(serve(c, tick += 10), Sent{}) << "served period " << period;
        p.set(k.name, k.next);
        const Sent moved = k.sent ? Sent{{id, k.next}} : Sent{};
        EXPECT_EQ(serve(c, tick += 10), moved);
    }
}

} // namespace
