// The directory's chain action of a simulator attached to or detached from
// a patient: the simulator's entry in the local list gets its new state
// (0x11 attached, 0x19 free) and the patient; for a simulator with bit 0x80
// in its id the model patient is switched and the event sent.
#pragma once

#include "VESOCoreServiceChainActions.h"

// First action word: the attach flag (1 attach, 0 detach); second: the
// simulator id. Without bit 0x80 the list change's result and no event;
// with it the event's result. -1 when refused.
int chainactAttachSimulatorToPatient(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg);

// The chain action in its two halves, for a caller that must check the
// simulator and change it under one hold of the simulator lists' lock:
// the list change, which the caller brackets with that lock (its result
// is the replacement's, 0 when the success flag is not 1), then the
// report, made after the lock is released.
int changeCDGSSimulatorAttachment(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg,
                                  cdgs_simlist_elem* changed);
int reportCDGSSimulatorAttachment(veso_core_general_service* service, int patientId, cdgs_chainacion_arg* arg,
                                  const cdgs_simlist_elem* changed, int changeResult);
