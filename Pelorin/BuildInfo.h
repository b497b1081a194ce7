// Build stamps of the server program, written by the build into
// BuildInfo.cpp, which changes only with the commit: the date and time are
// the commit's.
#pragma once

#include <string>

const char* getPelorinVersion(); // "5.1.8"
const char* getBuildDate();      // three-letter month, day, year: "Mar 7 2026"
const char* getBuildTime();      // "14:05:09"
const char* getBuildCommit();    // the source revision's 40-digit commit id
// The compiler's name and version joined by one blank.
std::string getCompilerName();
