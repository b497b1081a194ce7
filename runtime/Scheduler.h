// vesoscheduler: the clock of a running simulation. Up to 20 named periodic
// timers with periods and first offsets in microseconds of simulated time,
// and one thread that sleeps until the next timer is due, raises the due
// timers' tick counts and wakes their waiters. A speed factor stretches
// simulated time against the wall clock; short delays are absorbed, longer
// ones skipped and repaid slowly, and a jump of the wall clock by more than
// ten seconds is resynchronised and logged (at most once a second).
//
// A one-shot timer leaves its slot when it fires, but its record is kept on
// the scheduler's list of fired timers until delTimer of its name or
// deleteScheduler releases it: a consumer may still be waiting on its pair,
// or about to wait on it again.
//
// A timer whose pointer nobody was given (made quiet by quietTimer and not
// yet handed out by getTimerByIndex) has no waiter the thread must wake:
// its passes are made, as of their due times, by whoever comes next to the
// scheduler, and the thread sleeps until the next pass of a watched timer.
// waitQuietTimer waits on such a timer by the timer's own due time.
//
// Lock order: the scheduler mutex, then a timer's pair mutex, then the wake
// pair's mutex.
#pragma once

#include "VESOThread.h"
#include "VESOTime.h"

#include <sys/time.h>
#include <cstdint>

#define VESO_SCHEDULER_SLOTS 20
#define VESO_TIMER_NAME_SIZE 128 // at most 127 characters and the terminator

// The speed factors a scheduler takes: from a tenth of real time to one
// simulated minute a wall second. Within them a pass's wall step stays far
// from any integer bound, and the thread wakes at most 5000 times a second
// for a 12 ms timer.
#define VESO_SPEED_MIN 0.1f
#define VESO_SPEED_MAX 60.0f

struct schedtimer {
    char name[VESO_TIMER_NAME_SIZE];
    int32_t tickCount; // raised by one at each expiry and once more at stop
    int32_t oneShot;   // 1: fires once and then leaves its slot
    int32_t offset;
    int32_t period;    // > 0; never changed after creation
    int32_t remaining;
    mtxcondpair pair;  // its mutex guards the tick count
    schedtimer* nextFired; // the next fired one-shot timer; null while in a slot
    int32_t watched;   // 1: its pointer was given out, a consumer may wait on its pair
};

struct vesoscheduler {
    schedtimer* slots[VESO_SCHEDULER_SLOTS];
    schedtimer* fired; // one-shot timers that fired, newest first; none in a slot
    float speed;
    struct timeval reference; // wall time at which the last pass was due
    int32_t interval;         // -1 until the thread has prepared itself
    float elapsed;            // milliseconds of simulated time processed
    pthread_mutex_t mutex;
    mtxcondpair wake;
    int32_t state;            // 0 running, 1 paused, 2 stop
    int32_t highPriority;     // > 0: the thread asks for real-time FIFO priority
    struct timeval deadline;  // wall time at which the pending pass is due
    int32_t bank;             // wall microseconds skipped while lagging, not yet repaid
    int32_t ownsNext;         // 1: the thread makes the pending pass (the first, the one after a pause)
    int32_t wakeQuiet;        // 1: after its next pass the thread wakes the quiet timers' waiters
    int32_t replan;           // under the wake pair: the thread looks again at when to wake
    vesorecordpace lagPace;   // the lateness warning's: at most one record a second
};

int initScheduler(vesoscheduler* s);
schedtimer* addTimer(vesoscheduler* s, int slot, const char* name, int oneShot, int period, int offset);
// The timer in the slot, from then on watched: its expiries wake the thread.
schedtimer* getTimerByIndex(vesoscheduler* s, int slot);
// The timer in the slot without giving it out, for waitQuietTimer.
schedtimer* peekTimerByIndex(vesoscheduler* s, int slot);
// Marks a timer as given to nobody, until getTimerByIndex gives it out; -1
// for a null argument.
int quietTimer(vesoscheduler* s, schedtimer* t);
// Waits, as a consumer does, until t's tick count differs from last or
// keepWaiting(arg) returns 0, each wait at most timeoutUs long, and returns
// the tick count then. The caller is not a watcher: it wakes by itself when
// t is due and makes the passes due by then. Called without t's pair held.
int waitQuietTimer(vesoscheduler* s, schedtimer* t, int last, int timeoutUs, int (*keepWaiting)(void*), void* arg);
int delTimer(vesoscheduler* s, const char* name);
int startScheduler(pthread_t* thread, vesoscheduler* s);
void* runScheduler(void* scheduler);
int pauseScheduler(vesoscheduler* s);
int resumeScheduler(vesoscheduler* s);
int stopScheduler(vesoscheduler* s);
int speedupScheduler(vesoscheduler* s, float factor);
bool vesoSpeedInRange(float factor); // finite and within VESO_SPEED_MIN..VESO_SPEED_MAX
float getSchedulerSpeed(vesoscheduler* s);
float getSchedulerTime(vesoscheduler* s);
int deleteScheduler(vesoscheduler* s);
