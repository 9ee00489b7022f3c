// Test data shared by the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

// count bytes of a fixed pseudo-random sequence.
inline std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes)
        b = (uint8_t)rng();
    return bytes;
}

// count bytes of word-like text (short words, spaces and line ends) from a fixed sequence.
inline std::vector<uint8_t> Text(size_t count, uint32_t seed) {
    static const char* const s_words[] = {"the ", "archive ", "stream ", "of ", "a ", "map ", "sword ", "guild ",
                                          "quest ", "\n", "and ", "player ", "42 ", "shield, ", "river. "};
    std::mt19937 rng(seed);
    std::vector<uint8_t> text;
    while (text.size() < count)
        for (const char* w = s_words[rng() % (sizeof(s_words) / sizeof(s_words[0]))]; *w && text.size() < count; ++w)
            text.push_back((uint8_t)*w);
    return text;
}
