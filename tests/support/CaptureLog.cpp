// Log capture through GoogleTest's descriptor-level capture.
#include "CaptureLog.h"

#include <gtest/gtest.h>

// Captures both streams while f runs and returns what each received, so a test can search a call's
// log records as text.
CapturedLog captureLog(const std::function<void()>& f)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    f();
    CapturedLog log;
    log.out = testing::internal::GetCapturedStdout();
    log.err = testing::internal::GetCapturedStderr();
    return log;
}

size_t countOf(const std::string& text, const std::string& part)
{
    size_t n = 0;
    // The search resumes after each match, so overlaps do not count: "aa" in "aaa" gives 1.
    for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size())
        n++;
    return n;
}
