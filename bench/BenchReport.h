// What the benchmark programs print, and their main. Each case is one line
// with its real time, its CPU time and its iterations, and a second with
// its counters written out in full (Google Benchmark's own table gives 0.0015
// as "1.5m" and 8099 as "8.099k"); a counter whose name ends in "_percent"
// is a share and carries a "%". The CPU column is the benchmark thread's
// own CPU time, or, for a case with "process_time" in its name, the whole
// process's (all its threads): a case whose work runs on threads of its own
// while the benchmark thread sleeps measures the process's. The log records
// of the server's code, of every level, go plain to the file
// PELORIN_BENCH_RECORDS names, when it names one, so that they do not come
// between the results; the benchmark library's own lines (the machine, its
// warnings) stay on standard error. Goal lines end with "met" or "not met"
// (goalVerdict).
#pragma once

#include "CSLog.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

namespace pelorin_bench {

// A figure in full: a whole number, or one of 1000 or more, without
// decimals, any other with four significant digits.
inline std::string plainNumber(double value)
{
    char text[64]; // "%.0f" of a value below 1e15, or "%.4g"
    if (std::isfinite(value) && (value == std::floor(value) || std::fabs(value) >= 1000) && std::fabs(value) < 1e15)
        std::snprintf(text, sizeof(text), "%.0f", value);
    else
        std::snprintf(text, sizeof(text), "%.4g", value);
    return text;
}

inline bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The end of a line that states a goal.
inline const char* goalVerdict(bool met)
{
    return met ? "met" : "not met";
}

class PlainReporter : public benchmark::ConsoleReporter {
public:
    PlainReporter() : benchmark::ConsoleReporter(OO_None) {}

protected:
    void PrintHeader(const Run&) override
    {
        std::ostream& out = GetOutputStream();
        out << "Each case: its real time; its CPU time (the benchmark thread's, or with process_time in its name the"
               " whole process's, all threads); its iterations; then its counters (shares in %).\n";
    }

    void PrintRunData(const Run& run) override
    {
        std::ostream& out = GetOutputStream();
        std::string name = run.benchmark_name();
        if (name.size() < name_field_width_)
            name.resize(name_field_width_, ' ');
        if (run.error_occurred) {
            out << name << "  ERROR: " << run.error_message << "\n";
            return;
        }
        const char* unit = benchmark::GetTimeUnitString(run.time_unit);
        out << name << "  real " << plainNumber(run.GetAdjustedRealTime()) << " " << unit << ", CPU "
            << plainNumber(run.GetAdjustedCPUTime()) << " " << unit << ", " << run.iterations
            << (run.iterations == 1 ? " iteration" : " iterations");
        if (!run.report_label.empty())
            out << " (" << run.report_label << ")";
        out << "\n";
        if (run.counters.empty())
            return;
        out << "   ";
        for (const auto& [counter, value] : run.counters) {
            out << " " << counter << "=" << plainNumber(value.value);
            if (endsWith(counter, "_percent"))
                out << " %";
        }
        out << "\n";
    }
};

// The programs' main: the number of cases run, -1 when the command line
// was not understood. The records' file and the results' stream are never
// destroyed: a thread of the server's code may still write a record while
// the process ends.
inline long runBenchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return -1;
    // The results keep standard output's own buffer, where printf's lines
    // go too, and the library's lines standard error's; the records
    // (std::cout: INFO, TRACE; std::cerr: ERROR, WARNING) are given the
    // file's.
    std::ostream* results = new std::ostream(std::cout.rdbuf());
    std::ostream* libraryLines = new std::ostream(std::cerr.rdbuf());
    const char* file = std::getenv("PELORIN_BENCH_RECORDS");
    if (file != nullptr && *file != '\0') {
        std::ofstream* records = new std::ofstream(file, std::ios::app);
        if (*records) {
            std::cout.rdbuf(records->rdbuf());
            std::cerr.rdbuf(records->rdbuf());
            com_zir::CSLog::useColours(false);
        } else {
            std::cerr << "bench: " << file << " cannot be written: the records stay on standard output\n";
        }
    }
    PlainReporter reporter;
    reporter.SetOutputStream(results);
    reporter.SetErrorStream(libraryLines);
    const size_t ran = benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    results->flush();
    return (long)ran;
}

} // namespace pelorin_bench

// In place of BENCHMARK_MAIN.
#define PELORIN_BENCHMARK_MAIN()                                       \
    int main(int argc, char** argv)                                    \
    {                                                                  \
        return pelorin_bench::runBenchmarks(argc, argv) >= 0 ? 0 : 1;  \
    }
