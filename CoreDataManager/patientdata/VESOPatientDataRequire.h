// The argument check of this library's functions that return a pointer:
// the standard warning with the caller's file and line, then null, as
// VESO_REQUIRE does for the functions that return an int.
#pragma once

#include "CSLog.h"

#define VESO_REQUIRE_OR_NULL(condition) \
    do {                                \
        if (!(condition)) {             \
            VESO_WARN_INVALID();        \
            return nullptr;             \
        }                               \
    } while (0)
