// The benchmark corpora of the compressed stream format: a text corpus and a binary corpus of
// records, made the same way in every run.
#pragma once

#include "Base/Os/Types.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t CORPUS_BYTES = 4 << 20;

std::vector<u8> TextCorpus() {
    // Words of a few letters drawn with a skewed distribution, so that matches are frequent
    // but short and literals are common, as in scripts and string tables.
    std::mt19937              rng(1);
    std::vector<std::string>  words;
    for (int i = 0; i < 4000; ++i) {
        std::string w;
        for (u32 len = 2 + rng() % 9; len; --len)
            w += (char)('a' + rng() % 26);
        words.push_back(w);
    }
    std::geometric_distribution<int> pick(0.004);
    std::vector<u8>                  text;
    while (text.size() < CORPUS_BYTES) {
        const std::string& w = words[(size_t)pick(rng) % words.size()];
        text.insert(text.end(), w.begin(), w.end());
        text.push_back(rng() % 12 ? ' ' : '\n');
    }
    text.resize(CORPUS_BYTES);
    return text;
}

std::vector<u8> BinaryCorpus() {
    // Records of a model file: small integers, repeated flags and noisy floats.
    std::mt19937    rng(2);
    std::vector<u8> data;
    while (data.size() < CORPUS_BYTES) {
        u32   id    = (u32)data.size() / 32;
        u16   kind  = (u16)(rng() % 7);
        float x     = (float)(rng() % 1000) * 0.25f;
        u32   noise = rng();
        u8    rec[32] = {};
        std::memcpy(rec, &id, 4);
        std::memcpy(rec + 4, &kind, 2);
        std::memcpy(rec + 8, &x, 4);
        std::memcpy(rec + 12, &noise, rng() % 4);
        rec[20] = 0xFF;
        data.insert(data.end(), rec, rec + 32);
    }
    data.resize(CORPUS_BYTES);
    return data;
}

}  // namespace
