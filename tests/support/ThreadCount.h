// How many threads the test process has now, as the kernel lists them.
#pragma once

int threadsOfProcess();
