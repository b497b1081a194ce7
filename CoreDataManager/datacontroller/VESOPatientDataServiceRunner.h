// The threads that serve the cycles of a patient's application services,
// and those of its engines' gateway services: what the service's start and
// stop call, and the cycle they run. Nothing
// above this floor calls these; a service's record says which runner, if
// any, serves it.
#pragma once

#include "VESOPatientDataService.h"

// Services per runner thread: enough that a tick wakes one or two threads
// in place of one a client, and that few of them write to their clients'
// sockets in the same instant (concurrent writes to loopback readers cost
// each writer up to half as much again on a virtual machine); few enough
// that a runner's last cycle still comes early in the tick. On two cores
// the last cycle comes no later than with more, smaller runners, which
// would share those cores. The thread's known ways of the cross bar
// (DATAXBAR_FC_KNOWN_WAYS) hold as many flows.
#define VESO_PDSAGT_RUNNER_SERVICES 64

// An application or gateway service of a local patient (or a relayed one's
// local clients) with an update pair, a timer and an owner: its cycles may
// be run by the patient's shared runners, each of which serves one kind.
bool patientDataServiceSharesRunner(const veso_patdataservice_agt* service);
// Adds the service to a runner of its patient with room, starting one when
// none has; 0, or -1 when no thread could be started.
int joinPatientDataServiceRunner(veso_patdataservice_agt* service);
// Takes the service off its runner and waits for its cycle when one is
// running; the last service of a runner stops and joins the runner's
// thread.
int leavePatientDataServiceRunner(veso_patdataservice_agt* service);
// One cycle of the service for the tick: the ramps, the due subscriptions,
// the owner's callback and the publications; -1 when a step failed.
int runPatientDataServiceAgentCycle(veso_patdataservice_agt* service, int tick);
