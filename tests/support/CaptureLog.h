// What the code under test logs: standard output (INFO, TRACE) and
// standard error (ERROR, WARNING) of one call, and a count of a text in it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

struct CapturedLog {
    std::string out, err;
};

CapturedLog captureLog(const std::function<void()>& f);

// How often part occurs in text.
size_t countOf(const std::string& text, const std::string& part);
