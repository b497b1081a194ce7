// Build stamps of the server program, written by the build into
// BuildInfo.cpp, which changes only with the commit or with whether the
// tree differs from it: the date and time are the commit's.
#pragma once

#include <string>

const char* getPelorinVersion(); // "5.1.8"
const char* getBuildDate();      // three-letter month, day, year: "Mar 7 2026"
const char* getBuildTime();      // "14:05:09"
// The source revision's 40-digit commit id, followed by "-dirty" when a
// tracked file differed from that commit at build time.
const char* getBuildCommit();
// The compiler's name and version joined by one blank.
std::string getCompilerName();
