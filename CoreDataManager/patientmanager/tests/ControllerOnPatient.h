// A patient data controller inside an application agent's service over a
// manager's real patient, calling it through the manager's operation table
// as the server does, and one-row requests to it. The owner's core service
// is the one the caller gives (it may be a bare one without a manager).
#pragma once

#include "VESOCoreDataManager.h"
#include "VESOCoreManagerPatient.h"
#include "VESOIds.h"
#include "VESOPatientDataController.h"
#include "VESOPatientDataService.h"

#include <gtest/gtest.h>

namespace cdm_test {

struct ControllerOnPatient {
    ControllerOnPatient(veso_coremanager_patient* p, void* coreService) : core(coreService)
    {
        static const veso_pdsagt_owner_ops owner = {
            [](void* o) -> void* { return static_cast<ControllerOnPatient*>(o)->core; },
            [](void*) { return 0x03000001; }};
        service.kind = VESO_PDSAGT_APPLICATION;
        service.owner = this;
        service.owner_ops = &owner;
        cs_patdata_ctrl_initarg init = {serverOfVESOId(getCoreManagerPatientReference(p)),
                                        12000,
                                        p->timer,
                                        p,
                                        &p->update,
                                        &service,
                                        getVESOCoreManagerPatientOperations()};
        EXPECT_EQ(initPatientDataController(&service.controller, &init), 0);
    }
    ~ControllerOnPatient() { EXPECT_EQ(destroyPatientDataController(&service.controller), 0); }
    ControllerOnPatient(const ControllerOnPatient&) = delete;
    ControllerOnPatient& operator=(const ControllerOnPatient&) = delete;

    app_patdataservice_datacontroller* get() { return &service.controller; }

    // One row through an action taking request rows and reply rows: its
    // result, and the reply row when there is one.
    template <typename Request, typename Reply>
    int request(int (*action)(app_patdataservice_datacontroller*, cs_action_src*, int, varray*, varray*),
                const Request& row, Reply* reply)
    {
        varray requests{}, replies{};
        initVESOArray(&requests, 2, 2, sizeof(Request));
        initVESOArray(&replies, 2, 2, sizeof(Reply));
        requests.add(&requests, -1, &row);
        int rc = action(get(), nullptr, get()->patient_id, &requests, &replies);
        if (replies.getSize(&replies) > 0)
            *reply = *static_cast<Reply*>(replies.get(&replies, 0));
        deleteVESOArray(&requests);
        deleteVESOArray(&replies);
        return rc;
    }

    void* core;
    veso_patdataservice_agt service{};
};

} // namespace cdm_test
