// How many threads the test process has now, as the kernel lists them.
#pragma once

int threadsOfProcess();
// The same for another running process; -1 when it is not there.
int threadsOfProcess(int pid);

// Waits until the process has exactly n threads, or `seconds` have passed;
// the count then. A joined thread can stay listed for a moment while the
// kernel reaps it, so a count right after a join may be one too many.
int threadsOfProcessOnceAt(int n, double seconds = 5.0);
