// Build stamps of the server program. The build writes them into
// BuildInfo.cpp on every build; only that file is compiled again.
#pragma once

#include <string>

const char* getPelorinVersion(); // "5.1.8"
const char* getBuildDate();      // three-letter month, day, year: "Mar 7 2026"
const char* getBuildTime();      // "14:05:09"
const char* getBuildCommit();    // the source revision's 40-digit commit id
// The compiler's name and version joined by one blank.
std::string getCompilerName();
