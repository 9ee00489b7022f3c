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
