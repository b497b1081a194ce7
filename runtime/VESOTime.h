// Microsecond arithmetic on timeval values and absolute deadlines for timed
// waits. All times are of the system real-time clock (gettimeofday), the
// clock condition variables use by default. A null pointer gives -1.
#pragma once

#include <sys/time.h>
#include <ctime>
#include <string>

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

// Microseconds of the monotonic clock: for ages and paces that a change
// of the wall clock must not move.
long long vesoMonotonicUs();

// Helpers shared with the scheduler: the 64-bit difference b - a in
// microseconds clamped to the int32 range, and t + us normalised.
int vesoSaturatedDiff(const struct timeval* a, const struct timeval* b);
void vesoAddMicros(struct timeval* t, long long us);

// The pace of a warning that may repeat many times a second: at most one
// record a period of the monotonic clock, the ones between counted and
// left out. Zeroed: no record written yet. Its fields go through
// atomic_ref, so one pace may serve a log site that many threads reach (a
// static pace per site) as well as one record's own warnings.
struct vesorecordpace {
    long long lastUs;  // monotonic time of the last record written; 0 none yet
    long long leftOut; // records left out since
};

// The period of a refusal's record that a peer can repeat at will (a bad
// frame, a stalled one, a refused board or announcement): one a second.
constexpr long long VESO_REFUSAL_RECORD_PERIOD_US = 1000000;

// 1 when a record is due now (*leftOut, when given, gets how many were left
// out since the last one, and the count starts again); 0 when this one is
// left out and counted. Of two callers at once at most one gets the turn.
int takeVESORecordTurn(vesorecordpace* pace, long long periodUs, long long* leftOut);
// The same at a given monotonic time in microseconds (above 0), for a
// caller that has the time already and for the tests.
int takeVESORecordTurnAt(vesorecordpace* pace, long long periodUs, long long nowUs, long long* leftOut);
// What the record that got the turn adds to its text: " (n similar records
// left out)", or nothing when none was.
std::string vesoLeftOutNote(long long leftOut);
