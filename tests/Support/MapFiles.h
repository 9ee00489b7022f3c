// Map files for the map core's tests, made by the independent writer tests/Support/peers/map_writer.py,
// and a log collector for the map's messages.
#pragma once

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include "Support/PythonOracle.h"
#include "VyTestPaths.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

using MapFileSet = std::map<std::string, std::vector<u8>>;

// body: Python statements that fill the dict `files` (name -> bytes), with map_writer imported
// as `w`.
inline MapFileSet MapFilesMake(const std::string& body) {
    return PythonWriterFiles(VY_TEST_PEERS_DIR, "map_writer", body);
}

// Collects the Error messages while it lives (as UTF-8).
class MapLogCapture {
public:
    MapLogCapture() {
        Lines().clear();
        LogSinkRegister(Sink);
    }
    ~MapLogCapture() { LogSinkUnregister(Sink); }
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> lock(Mutex());
        std::vector<std::string> out;
        out.swap(Lines());
        return out;
    }
    bool Has(const std::string& text) {
        std::lock_guard<std::mutex> lock(Mutex());
        for (const std::string& line : Lines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> s_lines;
        return s_lines;
    }
    static std::mutex& Mutex() {
        static std::mutex s_mutex;
        return s_mutex;
    }
    static void Sink(u32 severity, const char16_t* text) {
        if (severity != LOG_ERROR && severity != LOG_PERF)
            return;
        std::string line;
        for (const char16_t* c = text; *c; ++c)
            line.push_back(*c < 128 ? (char)*c : '?');
        std::lock_guard<std::mutex> lock(Mutex());
        Lines().push_back(line);
    }
};
