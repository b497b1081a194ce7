// A subscription made straight on a data controller, as a client's
// subscribe would make it: the subscription id, or -1.
#pragma once

#include "VESOPatientDataController.h"

#include <cstring>

inline int subscribeOnController(app_patdataservice_datacontroller* c, int period, int window, const char* name)
{
    varray requests, replies;
    initVESOArray(&requests, 1, 1, sizeof(patsub_request_row));
    initVESOArray(&replies, 1, 1, sizeof(patsub_reply_row));
    patsub_request_row r{};
    r.period = period;
    r.window = window;
    std::strncpy(r.name, name, sizeof(r.name) - 1);
    requests.add(&requests, -1, &r);
    int id = -1;
    if (x_subscribePatient(c, nullptr, c->patient_id, &requests, &replies) == 1)
        id = static_cast<patsub_reply_row*>(replies.get(&replies, 0))->id;
    deleteVESOArray(&requests);
    deleteVESOArray(&replies);
    return id;
}
