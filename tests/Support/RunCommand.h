// Runs a shell command for a test and gives back what it wrote, standard error included.
#pragma once

#include <cstdio>
#include <string>

namespace vytest {

inline std::string RunCommand(const std::string& command) {
    std::string out;
    FILE*       pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return out;
    char buf[4096];
    while (size_t got = fread(buf, 1, sizeof(buf), pipe))
        out.append(buf, got);
    pclose(pipe);
    return out;
}

}  // namespace vytest
