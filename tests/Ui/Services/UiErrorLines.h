// Shared by the UI services' tests: the error lines of the log, narrowed unit by unit, while
// ErrorSink is registered.
#pragma once

#include "Base/Rtl/Log.h"

#include <string>
#include <vector>

namespace uisvctest {

inline std::vector<std::string> g_errors;

inline void ErrorSink(u32 severity, const char16_t* text) {
    if (severity != LOG_ERROR)
        return;
    std::string line;
    for (; *text; ++text)
        line += (char)*text;
    g_errors.push_back(line);
}

}  // namespace uisvctest
