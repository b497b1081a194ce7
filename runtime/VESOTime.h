// Microsecond arithmetic on timeval values and absolute deadlines for timed
// waits. All times are of the system real-time clock (gettimeofday), the
// clock condition variables use by default. A null pointer gives -1.
#pragma once

#include <sys/time.h>
#include <ctime>

int timediff(struct timeval* a, struct timeval* b, int* out);
int timediffms(struct timeval* a, struct timeval* b, int* out);
int timediffsec(struct timeval* a, struct timeval* b, int* out);
int timepast(struct timeval* t, int* out);
int timepastms(struct timeval* t, int* out);
int timepastsec(struct timeval* t, int* out);
int timeremain(struct timeval* t, int us, int* out);
int incrtime(struct timeval* t, int us, struct timeval* out);
int futuretime(struct timeval* t, int us);
int futurecondtime(struct timespec* ts, int us);
int timeup(struct timeval* t, int us);
int timeupms(struct timeval* t, int ms);
int timeupsec(struct timeval* t, int sec);

// Helpers shared with the scheduler: the 64-bit difference b - a in
// microseconds clamped to the int32 range, and t + us normalised.
int vesoSaturatedDiff(const struct timeval* a, const struct timeval* b);
void vesoAddMicros(struct timeval* t, long long us);
