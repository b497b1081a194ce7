// The patient's scheduler: the runtime scheduler with high priority asked
// for and the two 12 ms timers of a patient, the phase-0 timer of the model
// thread and, 8 ms behind it, the external-data timer of the consumers of
// the live block, both quiet until given out. The other wrappers pass
// straight through.
#include "PatientLifecycle.h"

#include "CSLog.h"

namespace com_zir {
namespace model {

int initPatientScheduler(vesoscheduler* s)
{
    if (s == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (initScheduler(s) != 0)
        return -1;
    s->highPriority = 1;
    schedtimer* phase0 = addTimer(s, VESO_PHASE0_TIMER, "[12ms Phase0 timer]", 0, VESO_PATIENT_TICK_US, 0);
    schedtimer* external = addTimer(s, VESO_EXTERNAL_DATA_TIMER, "[12ms External Data timer]", 0,
                                    VESO_PATIENT_TICK_US, VESO_EXTERNAL_DATA_OFFSET_US);
    if (phase0 == nullptr || external == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    // Neither is given out yet: the model thread waits on the phase-0 timer
    // by its due time, and the external-data timer wakes the thread only
    // once a consumer has subscribed to it.
    quietTimer(s, phase0);
    quietTimer(s, external);
    return 0;
}

int startPatientScheduler(pthread_t* thread, vesoscheduler* s)
{
    if (s == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    if (thread == nullptr)
        return 0;
    return startScheduler(thread, s);
}

int pausePatientScheduler(vesoscheduler* s)
{
    if (s == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return pauseScheduler(s);
}

int resumePatientScheduler(vesoscheduler* s)
{
    if (s == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return resumeScheduler(s);
}

int stopPatientScheduler(vesoscheduler* s)
{
    if (s == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return stopScheduler(s);
}

int deletePatientScheduler(vesoscheduler* s)
{
    if (s == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return deleteScheduler(s);
}

int speedupPatientScheduler(vesoscheduler* s, float factor)
{
    if (s == nullptr) {
        VESO_WARN_INVALID();
        return -1;
    }
    return speedupScheduler(s, factor);
}

float getPatientSchedulerTime(vesoscheduler* s)
{
    if (s == nullptr) {
        VESO_WARN_INVALID();
        return -1.0f;
    }
    return getSchedulerTime(s);
}

float getPatientSchedulerSpeed(vesoscheduler* s)
{
    if (s == nullptr) {
        VESO_WARN_INVALID();
        return -1.0f;
    }
    return getSchedulerSpeed(s);
}

schedtimer* getPatientSchedulerTimerByID(vesoscheduler* s, int id)
{
    if (s == nullptr || id < 0 || id >= VESO_SCHEDULER_SLOTS)
        return nullptr;
    return getTimerByIndex(s, id);
}

} // namespace model
} // namespace com_zir
