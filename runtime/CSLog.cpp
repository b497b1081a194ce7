// Record layout and output of the stream logger. The prefix fields are
// written field by field into the record's own stream; only the final write
// to standard output or standard error is shared and serialised. ERROR,
// WARNING and TRACE records carry their colour wherever they go until
// useColours(false) (-nocolour) turns it off: a program that writes the
// records to a file passes -nocolour.
#include "CSLog.h"

#include "Mutex.h"

#include <pthread.h>
#include <sys/time.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <iostream>

namespace com_zir {

const char* const CSLog::DEF_COLOUR_RED = "\x1b[22;31m";
const char* const CSLog::DEF_COLOUR_YELLOW = "\x1b[22;33m";
const char* const CSLog::DEF_COLOUR_GREEN = "\x1b[22;32m";
const char* const CSLog::DEF_COLOUR_RESET = "\x1b[01;37m";
const char* const CSLog::DEF_COLOUR_NONE = "";

bool CSLog::sShowTimestamp = true;
bool CSLog::sShowLevel = true;
bool CSLog::sShowAdditionalInfo = true;
bool CSLog::sShowFunction = false;
bool CSLog::sUseColours = true;
uint64_t CSLog::sTraceFilter = 0;
// Constructed during static initialisation so that records written before
// main, or from other static constructors of this library, are serialised.
utils::Mutex* CSLog::sMutex = new utils::Mutex();
const char* CSLog::COLOUR_RED = CSLog::DEF_COLOUR_RED;
const char* CSLog::COLOUR_YELLOW = CSLog::DEF_COLOUR_YELLOW;
const char* CSLog::COLOUR_GREEN = CSLog::DEF_COLOUR_GREEN;
const char* CSLog::COLOUR_RESET = CSLog::DEF_COLOUR_RESET;

void CSLog::useColours(bool on)
{
    sUseColours = on;
    COLOUR_RED = on ? DEF_COLOUR_RED : DEF_COLOUR_NONE;
    COLOUR_YELLOW = on ? DEF_COLOUR_YELLOW : DEF_COLOUR_NONE;
    COLOUR_GREEN = on ? DEF_COLOUR_GREEN : DEF_COLOUR_NONE;
    COLOUR_RESET = on ? DEF_COLOUR_RESET : DEF_COLOUR_NONE;
}

CSLog::CSLog(Type type, const char* file, const char* function, int line, uint64_t traceBits)
    : mType(type), mFile(file), mFunction(function), mLine(line), mTraceBits(traceBits)
{
    if (sShowTimestamp) {
        addCurrentTime();
        mStream << "|";
    }
    if (sShowLevel) {
        addLogLevelName();
        mStream << "|";
    }
    if (sShowAdditionalInfo) {
        addFilename();
        mStream << "|";
        if (mFunction != nullptr && sShowFunction) {
            addFunction();
            mStream << "|";
        }
        mStream << std::setw(5) << mLine << "|";
        addThreadId();
        mStream << "|";
    }
    if (mTraceBits != 0) {
        // The mask keeps its leading zeros whatever alignment is in force.
        std::ios_base::fmtflags saved = mStream.flags();
        mStream << "TRACE:0x" << std::right << std::hex << std::setfill('0') << std::setw(16)
                << mTraceBits;
        mStream.flags(saved);
        mStream << "|";
    }
    mStream << std::dec << std::left << std::setfill(' ');
}

void CSLog::addCurrentTime()
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    // The microseconds take six digits, zero-filled, so that the field
    // reads as the decimal fraction it looks like and records sort by
    // their time as text; two blanks keep the field's eight columns. The
    // left alignment stays in force for the rest of the prefix, so later
    // fields are padded on the right.
    mStream << std::right << std::setw(12) << (long long)now.tv_sec << "." << std::setfill('0') << std::setw(6)
            << (long long)now.tv_usec << std::setfill(' ') << std::left << "  ";
}

void CSLog::addLogLevelName()
{
    const char* name;
    switch (mType) {
    case ERROR: name = "ERROR"; break;
    case WARNING: name = "WARNING"; break;
    case INFO: name = "INFO"; break;
    case TRACE: name = "TRACE"; break;
    default: name = "UNKNOWN"; break;
    }
    mStream << std::setw(7) << name;
}

void CSLog::addFilename()
{
    if (mFile == nullptr) {
        mStream << "UNKNOWN";
        return;
    }
    const char* slash = std::strrchr(mFile, '/');
    mStream << std::setw(35) << (slash != nullptr ? slash + 1 : mFile);
}

void CSLog::addFunction()
{
    mStream << std::setw(35) << (mFunction != nullptr ? mFunction : "UNKNOWN");
}

void CSLog::addThreadId()
{
    mStream << (unsigned long)pthread_self();
}

CSLog::~CSLog()
{
    // A failure of the log mutex goes straight to standard error: reporting
    // it through a record would take the same failing lock again.
    int err = 0;
    int locked = sMutex->lockSilently(&err);
    if (locked != 0)
        std::fprintf(stderr, "Log mutex lock failed, ERROR code: %d\n", err);

    const bool toErr = mType == ERROR || mType == WARNING;
    std::ostream& out = toErr ? std::cerr : std::cout;
    const char* before = "";
    const char* after = "";
    // The flag as well as the pointers: it is constant-initialised, so a
    // useColours(false) made before this file's own initialisers holds.
    if (mType != INFO && sUseColours) {
        before = mType == ERROR ? COLOUR_RED : mType == WARNING ? COLOUR_YELLOW : COLOUR_GREEN;
        after = COLOUR_RESET;
    }
    out << before << mStream.str() << after << std::endl;
    out.flush();

    if (locked == 0 && sMutex->unlockSilently(&err) != 0)
        std::fprintf(stderr, "Log mutex unlock failed, ERROR code: %d\n", err);
}

} // namespace com_zir

uint32_t Debug_Level = 0;

void LOGprintf(uint32_t mask, const char* file, uint32_t line, const char* format, ...)
{
    if (mask != 0 && (mask & ~Debug_Level) != 0)
        return;
    char text[512]; // at most 511 characters of formatted text
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    com_zir::CSLog(com_zir::CSLog::TRACE, file, "LOGprintf", (int)line, 0).getStream() << text;
}
