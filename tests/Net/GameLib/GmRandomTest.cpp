// The random pool hands out the system generator's bytes: every requested byte is replaced,
// with no period of 20 bytes, whatever the caller's buffer held.
#include "Net/GameLib/GmRandom.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

TEST(GmRandom, EveryRequestedByteIsFresh) {
    for (u32 bytes : {1u, 4u, 19u, 20u, 21u, 48u, 300u}) {
        std::vector<u8> zeros(bytes, 0), first(bytes, 0), second(bytes, 0);
        GmRandomBytes(bytes, first.data());
        GmRandomBytes(bytes, second.data());
        if (bytes >= 4) {
            EXPECT_NE(first, second) << bytes;
        } else {  // two single bytes agree once in 256 draws: sixteen of them must not all agree
            std::set<std::vector<u8>> draws{first, second};
            for (int n = 0; n < 14; ++n) {
                GmRandomBytes(bytes, second.data());
                draws.insert(second);
            }
            EXPECT_GT(draws.size(), 1u) << bytes;
        }
        if (bytes >= 16) {
            EXPECT_NE(zeros, first) << bytes;
        }
        if (bytes >= 40) {  // no 20-byte repetition of one digest
            EXPECT_NE(0, std::memcmp(first.data(), first.data() + 20, 20)) << bytes;
        }
    }
}

TEST(GmRandom, WordsDiffer) {
    std::set<u32> words;
    for (int n = 0; n < 64; ++n) {
        u32 word = 0;
        GmRandomWord(&word);
        words.insert(word);
    }
    EXPECT_GT(words.size(), 60u);
}

// 48 bytes of a fixed caller's pattern: the output is not the pattern XOR a repeating digest.
TEST(GmRandom, OutputDoesNotRepeatOverCallerBytes) {
    u8 buffer[48];
    for (u32 n = 0; n < 48; ++n)
        buffer[n] = (u8)n;
    GmRandomBytes(48, buffer);
    u8 key[20];
    for (u32 n = 0; n < 20; ++n)
        key[n] = buffer[n] ^ (u8)n;
    u32 repeats = 0;
    for (u32 n = 20; n < 48; ++n)
        repeats += (buffer[n] ^ (u8)n) == key[n % 20];
    EXPECT_LT(repeats, 10u);
}
