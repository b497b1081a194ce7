// Every variable of the seeded patient that a client may subscribe, through
// a real data controller on the manager's patient: one served period
// brings each once, with the value the patient holds.
#include "ControllerOnPatient.h"
#include "DataIdentifier.h"
#include "SeededPatient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using cdm_test::ControllerOnPatient;

struct EveryValue : cdm_test::SeededPatient {};

TEST_F(EveryValue, OneServedPeriodBringsEverySubscribedVariableOnceWithItsValue)
{
    // Paused, the patient's values stand while the cycle and the test read them.
    ASSERT_EQ(csPausePatient(core, &source, id), 0);
    float before = -1.0f;
    for (int i = 0; i < 100 && getPatientTime(model()) != before; i++) {
        before = getPatientTime(model());
        vesoUSleep(50000);
    }
    ASSERT_EQ(getPatientTime(model()), before) << "the patient's time still moves";

    ControllerOnPatient c(record(), core);
    varray requests{}, replies{};
    ASSERT_EQ(initVESOArray(&requests, 1024, 256, sizeof(patsub_request_row)), 0);
    ASSERT_EQ(initVESOArray(&replies, 1024, 256, sizeof(patsub_reply_row)), 0);
    for (int i = 0; i < com_zir::model::veso_total_modelvariable; i++) {
        patsub_request_row r{12000, 0, {}};
        std::memcpy(r.name, com_zir::model::veso_modelvariable_identifier[i].name, sizeof(r.name) - 1);
        requests.add(&requests, -1, &r);
    }
    const int granted = x_subscribePatient(c.get(), nullptr, c.get()->patient_id, &requests, &replies);
    EXPECT_GT(granted, 300);
    ASSERT_EQ(replies.getSize(&replies), granted);

    // Each subscription's variable, as the controller's entry names it, and
    // its period in ticks: a variable the models compute more slowly is
    // granted its own period.
    std::map<int, int> variableOf, ticksOf;
    int longest = 1;
    for (int i = 0; i < granted; i++) {
        const auto* reply = static_cast<const patsub_reply_row*>(replies.get(&replies, i));
        const veso_pdc_entry* e = pdcEntry(&c.get()->subscriptions, reply->id);
        ASSERT_NE(e, nullptr) << reply->name;
        EXPECT_EQ(variableOf.count(reply->id), 0u) << reply->name << " granted a second id";
        ASSERT_EQ(reply->period % 12000, 0) << reply->name;
        variableOf[reply->id] = e->variable_id;
        ticksOf[reply->id] = reply->period / 12000;
        longest = std::max(longest, reply->period / 12000);
    }
    ASSERT_LE(longest, 100);
    deleteVESOArray(&requests);
    deleteVESOArray(&replies);

    for (int tick = 1; tick <= longest; tick++) {
        SCOPED_TRACE("tick " + std::to_string(tick));
        ASSERT_EQ(processDataControllerSubscription(c.get(), tick), 0);
        std::map<int, int> seen;
        for (varray* rows : {&c.get()->updates, &c.get()->overrides})
        for (int i = 0; i < rows->getSize(rows); i++) {
            const auto* row = static_cast<const patdata_update_row*>(rows->get(rows, i));
            auto it = variableOf.find(row->id);
            ASSERT_NE(it, variableOf.end()) << "a row for id " << row->id << ", which was not granted";
            EXPECT_EQ(seen[row->id]++, 0) << "id " << row->id << " twice";
            int variable = it->second;
            float held = NAN;
            getVESOCoreManagerPatientOperations()->getCoreManagerPatientDataByCMPIDs(record(), 1, &variable, &held,
                                                                                    nullptr, nullptr);
            EXPECT_TRUE(row->value == held || (std::isnan(row->value) && std::isnan(held)))
                << "id " << row->id << ": " << row->value << " where the patient holds " << held;
        }
        int due = 0;
        for (const auto& [subscription, ticks] : ticksOf)
            if (tick % ticks == 0) {
                due++;
                EXPECT_EQ(seen.count(subscription), 1u) << "id " << subscription << " missing";
            }
        EXPECT_EQ((int)seen.size(), due);
    }
}

} // namespace
