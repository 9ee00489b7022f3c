// Text helpers shared by the tests.
#pragma once

#include <string>

// Widens byte text unit by unit (bytes above 0x7F become U+0080..U+00FF).
inline std::u16string Widen(const std::string& s) {
    std::u16string w;
    for (char c : s)
        w += (char16_t)(unsigned char)c;
    return w;
}
