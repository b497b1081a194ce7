// The stream logger: every diagnostic line of the server is one CSLog record,
// built as a temporary, filled through getStream() and written as one line
// when the temporary is destroyed. Records of different threads never mix:
// the output step runs under one process-wide log mutex.
#pragma once

#include "VESOTime.h"

#include <cstdint>
#include <sstream>

namespace com_zir {

namespace utils {
class Mutex;
}

class CSLog {
public:
    // A fixed underlying type: a record may carry a level outside the four
    // (it prints as UNKNOWN), which an enum without one cannot hold.
    enum Type : int32_t { ERROR = 0, WARNING = 1, INFO = 2, TRACE = 3 };

    CSLog(Type type, const char* file, const char* function, int line, uint64_t traceBits);
    virtual ~CSLog();

    CSLog(const CSLog&) = delete;
    CSLog& operator=(const CSLog&) = delete;

    std::ostringstream& getStream() { return mStream; }

    static void setTraceFilter(uint64_t filter) { sTraceFilter = filter; }
    static uint64_t getTraceFilter() { return sTraceFilter; }
    static void showLevel(bool on) { sShowLevel = on; }
    static void showTimestamp(bool on) { sShowTimestamp = on; }
    static void showAdditionalInformation(bool on) { sShowAdditionalInfo = on; }
    static void showFunction(bool on) { sShowFunction = on; }
    // On (the start): ERROR red and WARNING yellow on standard error, TRACE
    // green on standard output, each followed by the reset; INFO never.
    // Off: no escape sequence at all.
    static void useColours(bool on);

    static const char* const DEF_COLOUR_RED;
    static const char* const DEF_COLOUR_YELLOW;
    static const char* const DEF_COLOUR_GREEN;
    static const char* const DEF_COLOUR_RESET;
    static const char* const DEF_COLOUR_NONE;

    static bool sShowTimestamp;
    static bool sShowLevel;
    static bool sShowAdditionalInfo;
    static bool sShowFunction;
    static bool sUseColours;
    static uint64_t sTraceFilter;
    static utils::Mutex* sMutex;
    static const char* COLOUR_RED;
    static const char* COLOUR_YELLOW;
    static const char* COLOUR_GREEN;
    static const char* COLOUR_RESET;

private:
    void addCurrentTime();
    void addLogLevelName();
    void addFilename();
    void addFunction();
    void addThreadId();

    std::ostringstream mStream;
    Type mType;
    const char* mFile;
    const char* mFunction;
    int mLine;
    uint64_t mTraceBits;
};

} // namespace com_zir

// Bit mask that gates LOGprintf; set by main from the command line.
extern uint32_t Debug_Level;

// printf-style TRACE record; written only when every bit of a non-zero mask
// is set in Debug_Level. The text is cut at 511 characters.
void LOGprintf(uint32_t mask, const char* file, uint32_t line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// The call-site pattern: a temporary record whose stream takes the message.
#define VESO_LOG(level) \
    ::com_zir::CSLog(::com_zir::CSLog::level, __FILE__, nullptr, __LINE__, 0).getStream()

// A trace record is built only when its bit is in the filter.
#define VESO_TRACE(bits)                                           \
    if (!(::com_zir::CSLog::getTraceFilter() & (uint64_t)(bits))) { \
    } else                                                         \
        ::com_zir::CSLog(::com_zir::CSLog::TRACE, __FILE__, nullptr, __LINE__, (uint64_t)(bits)).getStream()

// A refusal that a peer can make repeat at will (a bad frame, a silent
// connection, a refused announcement): written at most once a second per
// call site, the record written saying how many were left out since the
// last one. The message is a stream chain: VESO_LOG_PACED(WARNING, "a" << b).
#define VESO_LOG_PACED(level, message)                 \
    do {                                               \
        static vesorecordpace vesoSitePace_{};         \
        VESO_LOG_PACED_ON(&vesoSitePace_, level, message); \
    } while (0)
// The same on a pace that several call sites share, the records of one
// kind of event written from several places (the life of a board's
// connection): at most one of them a second.
#define VESO_LOG_PACED_ON(pace, level, message)                                                 \
    do {                                                                                        \
        long long vesoLeftOut_ = 0;                                                             \
        if (takeVESORecordTurn((pace), VESO_REFUSAL_RECORD_PERIOD_US, &vesoLeftOut_) != 0)      \
            VESO_LOG(level) << message << vesoLeftOutNote(vesoLeftOut_);                        \
    } while (0)

// The standard complaint about a null or out-of-range argument.
#define VESO_WARN_INVALID() VESO_LOG(WARNING) << "Invalid or null argument/variable"
// In a function returning int: the invalid-argument warning and -1 unless
// the condition holds.
#define VESO_REQUIRE(condition)  \
    do {                         \
        if (!(condition)) {      \
            VESO_WARN_INVALID(); \
            return -1;           \
        }                        \
    } while (0)
