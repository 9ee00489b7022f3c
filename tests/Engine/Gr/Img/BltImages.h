// Images for the converter tests: every level in its own vector with a guard zone behind it,
// so a kernel that writes past its rectangle is caught.
#pragma once

#include "Engine/Gr/Img/Img.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr u32 BLT_GUARD_BYTES = 64;
constexpr u8 BLT_GUARD = 0xA5;

struct BltImage {
    u32 format;
    Coord2u dims;
    u32 levels;
    std::vector<std::vector<u8>> bits;  // level bytes then the guard
    std::vector<u32> pitches;
    std::vector<u32> palette;           // 256 entries for P8

    BltImage(u32 format_, Coord2u dims_, u32 levels_) : format(format_), dims(dims_), levels(levels_) {
        pitches.resize(levels);
        ImgBltCalcPitches(format, dims.x, levels, pitches.data());
        for (u32 k = 0; k < levels; ++k)
            bits.emplace_back(LevelBytes(k) + BLT_GUARD_BYTES, BLT_GUARD);
        if (ImgFmtClassify(format) & IMG_FMT_PALETTED)
            palette.assign(256, 0);
    }

    u32 LevelBytes(u32 k) const { return ImgCalcFormatLevelSize(format, &dims, k); }
    Coord2u LevelDims(u32 k) const { return {std::max(dims.x >> k, 1u), std::max(dims.y >> k, 1u)}; }

    std::vector<void*> Pointers() {
        std::vector<void*> out;
        for (auto& level : bits)
            out.push_back(level.data());
        return out;
    }
    std::vector<const void*> ConstPointers() const {
        std::vector<const void*> out;
        for (auto& level : bits)
            out.push_back(level.data());
        return out;
    }
    const u32* Palette() const { return palette.empty() ? nullptr : palette.data(); }
    u32* Palette() { return palette.empty() ? nullptr : palette.data(); }

    // Random level bytes (any bytes are valid pixels and blocks here) and palette.
    void Randomise(std::mt19937& rng) {
        for (u32 k = 0; k < levels; ++k)
            for (u32 i = 0; i < LevelBytes(k); ++i)
                bits[k][i] = (u8)rng();
        for (u32& entry : palette)
            entry = rng();
    }
    void Fill(u8 value) {
        for (u32 k = 0; k < levels; ++k)
            std::memset(bits[k].data(), value, LevelBytes(k));
    }

    bool GuardsIntact() const {
        for (u32 k = 0; k < levels; ++k)
            for (u32 i = 0; i < BLT_GUARD_BYTES; ++i)
                if (bits[k][LevelBytes(k) + i] != BLT_GUARD)
                    return false;
        return true;
    }
    bool SameLevels(const BltImage& other) const {
        for (u32 k = 0; k < levels; ++k)
            if (std::memcmp(bits[k].data(), other.bits[k].data(), LevelBytes(k)))
                return false;
        return true;
    }
};

// Converts all levels of source into dest; returns the passes used.
inline u32 BltWhole(BltImage& dest, const BltImage& source, u32 bltFlags = 0) {
    auto d = dest.Pointers();
    auto s = source.ConstPointers();
    u32 passes = 0;
    ImgBltImage(d.data(), dest.Palette(), dest.format, dest.pitches.data(), s.data(), source.Palette(), source.format,
                source.pitches.data(), &source.dims, source.levels, bltFlags, &passes);
    return passes;
}

// Runs one converter's kernel on level 0 of both images.
inline void BltKernel(ImgBltKernel kernel, BltImage& dest, const BltImage& source, const u8* lookup = nullptr) {
    kernel(dest.bits[0].data(), dest.Palette(), lookup, (i32)dest.pitches[0], source.bits[0].data(), source.Palette(),
           (i32)source.pitches[0], &source.dims);
}

inline u32 BltLoad32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace
