// The log's lines of severity Error while an instance lives (from any thread), for tests that
// check what a failure reports. One instance at a time.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Log.h"

#include <mutex>
#include <string>
#include <vector>

namespace vytest {

class ErrorLines {
public:
    ErrorLines() {
        std::lock_guard<std::mutex> hold(Lock());
        Store().clear();
        LogSinkRegister(&Sink);
    }
    ~ErrorLines() { LogSinkUnregister(&Sink); }
    ErrorLines(const ErrorLines&)            = delete;
    ErrorLines& operator=(const ErrorLines&) = delete;

    // The lines so far, in the order they were logged.
    std::vector<std::u16string> Lines() const {
        std::lock_guard<std::mutex> hold(Lock());
        return Store();
    }
    // Whether a line contains text.
    bool Has(const std::u16string& text) const { return Count(text) != 0; }
    size_t Count() const { return Lines().size(); }
    // The lines that contain text.
    size_t Count(const std::u16string& text) const {
        size_t count = 0;
        for (const std::u16string& line : Lines())
            count += line.find(text) != std::u16string::npos;
        return count;
    }
    // Every line, each ended by a line break ("" when none).
    std::u16string Text() const {
        std::u16string text;
        for (const std::u16string& line : Lines())
            text += line + u"\n";
        return text;
    }

private:
    static std::mutex& Lock() {
        static std::mutex s_lock;
        return s_lock;
    }
    static std::vector<std::u16string>& Store() {
        static std::vector<std::u16string> s_lines;
        return s_lines;
    }
    static void Sink(u32 severity, const char16_t* text) {
        if (severity != LOG_ERROR)
            return;
        std::lock_guard<std::mutex> hold(Lock());
        Store().push_back(text);
    }
};

}  // namespace vytest
