// Test data shared by the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

// True in a build with the address or thread sanitizer, whose checks slow long loops down tenfold
// or more: a test over a very large input uses a smaller one there, and the optimised build runs
// it at full size.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
#else
inline constexpr bool kSanitizedBuild = false;
#endif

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
