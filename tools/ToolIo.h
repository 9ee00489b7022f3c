// What the file tools share: the log's messages on standard error, ASCII forms of wide text and
// whole files read into memory.
#pragma once

#include "Base/Rtl/Log.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tool {

// Wide text with every character beyond ASCII shown as '?'.
inline std::string Narrow(const char16_t* text) {
    std::string out;
    for (; *text; ++text)
        out.push_back(*text < 128 ? (char)*text : '?');
    return out;
}

// A log sink: "<severity>: <text>" a line on standard error.
inline void Sink(u32 severity, const char16_t* text) {
    std::fprintf(stderr, "%s: %s\n", LogTypeName(severity), Narrow(text).c_str());
}

inline bool ReadFile(const std::string& path, std::vector<u8>* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace tool
