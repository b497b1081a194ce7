// The flow-control agent of the cross bar, the layer between the services
// and the tx/rx agents that will own the connections and flows. So far it
// is the record the cross bar initialises, starts, stops and destroys in
// its order, and the send operation through which the tx/rx agents hand it
// what arrives for this cross bar; the flow tables, the control tunnel and
// the agent's threads come with the flows.
#pragma once

#include "VESOCommunicationPath.h"

#include <cstdint>

struct dataxbar;

// initDataXBarFlowControlAgent's record: six 32-bit words.
struct dataxbarflowcontrol_initarg {
    int32_t id;
    int32_t connectionCapacity; // 0 or less: 32
    int32_t connectionGrowStep; // negative: 0
    int32_t connectionMaximum;  // 0 or less: 32
    int32_t flowMaximum;        // 0 or less: 1024
    dataxbar* xbar;
};

struct dataxbarflowcontrol {
    int32_t id;
    int (*send)(dataxbarflowcontrol*, int direction, vesocompathtxrxarg*);
    uint8_t running; // read by other threads: atomic access
    dataxbar* xbar;
};

int initDataXBarFlowControlAgent(dataxbarflowcontrol* fc, void* init);
int startDataXBarFlowControlAgent(dataxbarflowcontrol* fc, void* arg);
// 0 when it was not running.
int stopDataXBarFlowControlAgent(dataxbarflowcontrol* fc, void* arg);
int destroyDataXBarFlowControlAgent(dataxbarflowcontrol* fc);

// Direction 0: a message a tx/rx agent delivers, in dataxbar_flow_header
// form; direction 1: a service's message.
int sendToDataXBarFlowControlAgent(dataxbarflowcontrol* fc, int direction, vesocompathtxrxarg* arg);
