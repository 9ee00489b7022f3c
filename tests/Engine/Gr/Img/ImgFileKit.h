// Test helpers of the image file readers: probing a buffer with every probe in the order the
// graphics core uses, reading it into image memory and converting levels to A8R8G8B8.
#pragma once

#include "Base/Os/Mem.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFile.h"
#include "Engine/Gr/Img/ImgQtex.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vytest {

using Bytes = std::vector<uint8_t>;

inline Bytes LoadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A decoded file: its format, dims, levels and the image block (freed with the object).
struct ImgFileRead {
    const char* reader = nullptr;  // "bmp", "dds", ... of the probe that took it; null when none did
    u32 format = GR_FORMATS;
    Coord2u dims{};
    u32 levels = 0;
    void** bits = nullptr;
    u32* palette = nullptr;
    bool readOk = false;

    ImgFileRead() = default;
    ImgFileRead(const ImgFileRead&) = delete;
    ImgFileRead& operator=(const ImgFileRead&) = delete;
    ~ImgFileRead() { MemFree(bits); }

    // Level n as A8R8G8B8 pixels.
    std::vector<u32> Argb(u32 n) const {
        const Coord2u d{dims.x >> n ? dims.x >> n : 1, dims.y >> n ? dims.y >> n : 1};
        std::vector<u32> out((size_t)d.x * d.y);
        void* dest[1] = {out.data()};
        const void* source[1] = {bits[n]};
        ImgBltImage(dest, nullptr, GR_FORMAT_A8R8G8B8, nullptr, source, palette, format, nullptr, &d, 1, 0, nullptr);
        return out;
    }
};

// Probes in the graphics core's order and reads with the first probe that accepts.
inline void ImgFileReadAny(const Bytes& file, ImgFileRead* out) {
    using Probe = bool (*)(const void*, u32, u32*, Coord2u*, u32*);
    using Reader = bool (*)(const void*, u32, u32, const Coord2u*, u32, void* const*, u32*);
    static bool (*const ddsProbe)(const void*, u32, u32*, Coord2u*, u32*) =
        [](const void* d, u32 b, u32* f, Coord2u* s, u32* l) {
            u32 kind;
            return ImgDdsProbe(d, b, f, s, l, &kind);
        };
    struct Entry {
        const char* name;
        Probe probe;
        Reader read;
    };
    static const Entry entries[] = {
        {"dds", ddsProbe, ImgDdsRead}, {"bmp", ImgBmpProbe, ImgBmpRead}, {"dcx", ImgDcxProbe, ImgDcxRead},
        {"pcx", ImgPcxProbe, ImgPcxRead}, {"psd", ImgPsdProbe, ImgPsdRead}, {"tga", ImgTgaProbe, ImgTgaRead},
    };
    const u32 bytes = (u32)file.size();
    for (const Entry& e : entries) {
        if (!e.probe(file.data(), bytes, &out->format, &out->dims, &out->levels))
            continue;
        out->reader = e.name;
        void* palette = nullptr;
        out->bits = ImgMemAlloc(out->format, &out->dims, out->levels, &palette);
        out->palette = (u32*)palette;
        out->readOk = e.read(file.data(), bytes, out->format, &out->dims, out->levels, out->bits,
                             (ImgFmtClassify(out->format) & IMG_FMT_PALETTED) ? out->palette : nullptr);
        return;
    }
}

// Image memory of one format filled from bytes, for the writers.
struct ImgFileImage {
    u32 format;
    Coord2u dims;
    u32 levels;
    void** bits;
    u32* palette = nullptr;

    ImgFileImage(u32 f, Coord2u d, u32 l) : format(f), dims(d), levels(l) {
        void* p = nullptr;
        bits = ImgMemAlloc(f, &d, l, (ImgFmtClassify(f) & IMG_FMT_PALETTED) ? &p : nullptr);
        palette = (u32*)p;
    }
    ImgFileImage(const ImgFileImage&) = delete;
    ImgFileImage& operator=(const ImgFileImage&) = delete;
    ~ImgFileImage() { MemFree(bits); }
    u32 LevelBytes(u32 n) const { return ImgCalcFormatLevelSize(format, &dims, n); }
    u8* Level(u32 n) const { return (u8*)bits[n]; }
};

}  // namespace vytest
