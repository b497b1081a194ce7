// A data-subscription agent set up the way a client's data controller sets
// up its own: patient-data groups at the controller's eight periods, 100-byte
// entries, and the core service's group callbacks.
#pragma once

#include "VESOCoreServiceDataSubscription.h"
#include "VESODataSubscription.h"

#include <gtest/gtest.h>

#include <cstring>

inline const int kControllerPeriods[8] = {0, 12000, 120000, 1200000, 6000000, 12000000, 36000000, 72000000};

inline patientdata_subscription_initarg controllerInit(int overrideMode)
{
    return {VESO_GROUP_KIND_PATIENT_DATA, 100, overrideMode, 330, -1, -1, 452, 1,
            initVESOCSDataSubscriptionGroup, destroyVESOCSDataSubscriptionGroup,
            addCSDataSubscriptionToGroup, delCSDataSubscriptionFromGroup};
}

inline veso_datasubscription_idinfo request(const char* alias, int key, const char* name)
{
    veso_datasubscription_idinfo r{};
    std::memcpy(r.alias, alias, strnlen(alias, sizeof(r.alias) - 1));
    r.variable_key = key;
    std::memcpy(r.name, name, strnlen(name, sizeof(r.name) - 1));
    return r;
}

struct ControllerAgent {
    veso_cm_patsub_agent agent{};

    explicit ControllerAgent(int overrideMode)
    {
        patientdata_subscription_initarg init = controllerInit(overrideMode);
        EXPECT_EQ(initVESODataSubscriptionAgent(&agent, &init), 0);
        for (int i = 0; i < 8; i++) {
            patdata_subgrp_idinfo group = {i, kControllerPeriods[i], VESO_GROUP_KIND_PATIENT_DATA};
            EXPECT_EQ(agent.addGroup(&agent, &group), 1);
        }
    }
    ~ControllerAgent() { EXPECT_EQ(destroyVESODataSubscriptionAgent(&agent), 0); }

    int subscribe(veso_datasubscription_idinfo r, int period)
    {
        return agent.addSub(&agent, &period, &r);
    }
    patientdata_sub_grp* group(int period)
    {
        patdata_subgrp_idinfo key = {0, period, 0};
        return static_cast<patientdata_sub_grp*>(agent.getGroup(&agent, &key));
    }
    // The period of the one group that holds the id, -1 when none, -2 when
    // more than one does.
    int groupHolding(int id)
    {
        int found = -1;
        for (int i = 0; i < 8; i++) {
            patientdata_sub_grp* g = group(kControllerPeriods[i]);
            if (g->head.sub_ids.locate(&g->head.sub_ids, &id, nullptr) >= 0)
                found = found == -1 ? kControllerPeriods[i] : -2;
        }
        return found;
    }
    veso_patient_data_subscription_enrty* entry(int id)
    {
        return static_cast<veso_patient_data_subscription_enrty*>(agent.getSubByID(&agent, id));
    }
};
