// Writer of the own compressed texture format (ImgQtex.h). Other parts of the program and the
// downloader rebuild these files and compare them byte for byte, so every choice below (pass
// costs, ties, the header colour) is fixed.
#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFileBytes.h"
#include "Engine/Gr/Img/ImgQtexPriv.h"

#include <cstring>
#include <vector>

namespace {

constexpr u32 RUN_MAX = 18;

// Fields of n bits go into the free positions of the pending word from the top down; full words
// are stored little-endian; a store past the end is dropped.
class QtexBitWriter {
public:
    QtexBitWriter(u8* at, const u8* end) : m_at(at), m_end(end) {}

    void Put(u32 value, u32 bits) {
        while (bits) {
            const u32 take = bits < m_free ? bits : m_free;
            const u32 field = (value >> (bits - take)) & (take == 32 ? 0xFFFFFFFFu : (1u << take) - 1);
            m_free -= take;
            m_word |= m_free == 32 ? 0 : field << m_free;
            bits -= take;
            if (!m_free)
                Store();
        }
    }
    void Flush() {
        if (m_free != 32)
            Store();
    }
    u8* At() const { return m_at; }

private:
    void Store() {
        if (m_at + 4 <= m_end)
            ImgStore32(m_at, m_word);
        m_at += 4;
        m_word = 0;
        m_free = 32;
    }

    u8*       m_at;
    const u8* m_end;
    u32       m_word = 0;
    u32       m_free = 32;
};

u32 RunCodeBits(u32 run) { return run == 1 ? 1 : run == RUN_MAX ? 2 : 6; }

void PutRunCode(QtexBitWriter& bits, u32 run) {
    if (run == 1)
        bits.Put(1, 1);
    else if (run == RUN_MAX)
        bits.Put(1, 2);
    else
        bits.Put(17 - run, 6);
}

struct QtexLevelBlocks {
    const QtexFormat& fmt;
    const u8*         blocks;
    u32               count;
    std::vector<u8>&  firstMask;  // 1: first half coded or left out
    std::vector<u8>&  colorMask;  // 1: colour half coded or left out

    const u8* First(u32 block) const { return blocks + (u64)block * fmt.blockBytes; }
    const u8* Color(u32 block) const { return blocks + (u64)block * fmt.blockBytes + fmt.colorOffset; }
};

// Decides one pass from the classes of the blocks it visits (0 = raw, 1 or 2 = coded): runs of
// equal class over the visited blocks, at most 18 long; cost is the header plus each run's run
// code and class code, gain 64 bits a coded block. Written and marked only when cost is below
// gain. Returns whether the pass was written.
bool QtexWritePass(QtexBitWriter& bits, std::vector<u8>& visitMask, std::vector<u8>* otherMask,
                   const std::vector<u8>& classes, u32 headerBits, u32 header, bool twoClasses) {
    struct Run {
        u32 length;
        u8  cls;
    };
    std::vector<u32> visited;
    for (u32 b = 0; b < (u32)classes.size(); ++b)
        if (!visitMask[b])
            visited.push_back(b);
    std::vector<Run> runs;
    u64 cost = headerBits;
    u64 gain = 0;
    for (size_t i = 0; i < visited.size();) {
        const u8 cls = classes[visited[i]];
        u32 length = 1;
        while (i + length < visited.size() && length < RUN_MAX && classes[visited[i + length]] == cls)
            ++length;
        runs.push_back({length, cls});
        cost += RunCodeBits(length) + (cls && twoClasses ? 2 : 1);
        if (cls)
            gain += 64ull * length;
        i += length;
    }
    if (cost >= gain)
        return false;
    bits.Put(header, headerBits);
    for (const Run& run : runs) {
        PutRunCode(bits, run.length);
        if (!run.cls)
            bits.Put(0, 1);
        else if (twoClasses)
            bits.Put(run.cls == 1 ? 2 : 3, 2);
        else
            bits.Put(1, 1);
    }
    for (u32 b : visited) {
        if (classes[b]) {
            visitMask[b] = 1;
            if (otherMask)
                (*otherMask)[b] = 1;
        }
    }
    return true;
}

// The most frequent nonzero value; on a tie the one whose count reached the top first.
u32 QtexCommonValue(const std::vector<int>& values, u32 limit) {
    std::vector<u32> counts(limit, 0);
    u32 best = 0, bestCount = 0;
    for (int v : values) {
        if (v <= 0)
            continue;
        if (++counts[(u32)v] > bestCount) {
            bestCount = counts[(u32)v];
            best = (u32)v;
        }
    }
    return best;
}

bool QtexAlphaBlockIsUniform(const u8* half) {
    static constexpr u32 patterns[] = {0x00000000, 0x24924924, 0x49249249, 0x6DB6DB6D,
                                       0x92492492, 0xB6DB6DB6, 0xDB6DB6DB, 0xFFFFFFFF};
    if (half[2] != half[5] || half[3] != half[6])
        return false;
    const u32 word = ImgLoad32(half + 4);
    for (u32 p : patterns)
        if (word == p)
            return true;
    return false;
}

u32 QtexAlphaBlockValue(const u8* half) {
    const u32 a0 = half[0], a1 = half[1];
    const u32 k = half[2] & 7;
    if (k == 0)
        return a0;
    if (k == 1)
        return a1;
    if (a0 > a1)
        return ((8 - k) * a0 + (k - 1) * a1 + 3) / 7;
    if (k <= 5)
        return ((6 - k) * a0 + (k - 1) * a1 + 2) / 5;
    return k == 6 ? 0 : 255;
}

u32 Widen6(u32 v) { return (v << 2) | (v >> 4); }

// The colour the first index of a colour half selects, 0xAARRGGBB by the DXT1 rules.
u32 QtexColorBlockValue(const u8* half) {
    const u32 c0 = ImgLoad16(half), c1 = ImgLoad16(half + 2);
    const u32 k = half[4] & 3;
    const u32 e0[3] = {ImgWiden5(c0 >> 11), Widen6((c0 >> 5) & 63), ImgWiden5(c0 & 31)};
    const u32 e1[3] = {ImgWiden5(c1 >> 11), Widen6((c1 >> 5) & 63), ImgWiden5(c1 & 31)};
    u32 rgb[3];
    u32 alpha = 0xFF;
    for (u32 c = 0; c < 3; ++c) {
        if (k == 0)
            rgb[c] = e0[c];
        else if (k == 1)
            rgb[c] = e1[c];
        else if (c0 > c1)
            rgb[c] = k == 2 ? (2 * e0[c] + e1[c] + 1) / 3 : (e0[c] + 2 * e1[c] + 1) / 3;
        else
            rgb[c] = (e0[c] + e1[c] + 1) / 2;
    }
    if (c0 <= c1 && k == 3)
        alpha = 0;
    return alpha << 24 | rgb[0] << 16 | rgb[1] << 8 | rgb[2];
}

bool QtexIsColorCandidate(const u8* half) {
    const u32 indices = ImgLoad32(half + 4);
    return indices == 0 || indices == 0x55555555 || indices == 0xAAAAAAAA || indices == 0xFFFFFFFF;
}

// Most frequent opaque candidate value: sorted ascending (radix on the low 24 bits), the
// longest run of equal values, the smallest on a tie; 0 when there is none.
u32 QtexCommonColor(const std::vector<u32>& values) {
    std::vector<u32> sorted;
    for (u32 v : values)
        if (v >> 24)
            sorted.push_back(v);
    if (sorted.empty())
        return 0;
    std::vector<u32> scratch(sorted.size());
    for (u32 shift = 0; shift < 24; shift += 8) {
        u32 counts[257] = {};
        for (u32 v : sorted)
            ++counts[((v >> shift) & 0xFF) + 1];
        for (u32 i = 0; i < 256; ++i)
            counts[i + 1] += counts[i];
        for (u32 v : sorted)
            scratch[counts[(v >> shift) & 0xFF]++] = v;
        sorted.swap(scratch);
    }
    u32 best = sorted[0], bestRun = 0;
    for (size_t i = 0; i < sorted.size();) {
        size_t j = i;
        while (j < sorted.size() && sorted[j] == sorted[i])
            ++j;
        if (j - i > bestRun) {
            bestRun = (u32)(j - i);
            best = sorted[i];
        }
        i = j;
    }
    return best;
}

// The header colour: the common colour's solid block, its value, and again until it settles.
u32 QtexExactColor(u32 color, bool threeColor) {
    for (u32 round = 0; round < 8; ++round) {
        u32 block[2];
        ImgDxtSolidColorBlock(block, color, threeColor);
        u8 half[8];
        std::memcpy(half, block, 8);
        const u32 value = QtexColorBlockValue(half);
        if (value == color)
            break;
        color = value;
    }
    return color & 0xFFFFFF;
}

// Runs the passes the format admits; returns the flags of those written.
u32 QtexEncodeLevel(QtexBitWriter& bits, const QtexLevelBlocks& level, u32 format) {
    u32 flags = 0;
    const QtexFormat& fmt = level.fmt;
    const bool hasColor = fmt.colorOffset < fmt.blockBytes;
    std::vector<u8> classes(level.count);

    if (hasColor && !fmt.firstHalf) {  // transparent colour halves (DXT1)
        for (u32 b = 0; b < level.count; ++b) {
            const u8* half = level.Color(b);
            classes[b] = ImgLoad32(half + 4) == 0xFFFFFFFF && ImgLoad16(half) <= ImgLoad16(half + 2);
        }
        if (QtexWritePass(bits, level.colorMask, &level.firstMask, classes, 0, 0, false))
            flags |= QTEX_LEVEL_TRANSPARENT;
    }
    if (fmt.passes & (QTEX_LEVEL_ALPHA4 | QTEX_LEVEL_ALPHA8)) {
        const bool alpha4 = fmt.passes & QTEX_LEVEL_ALPHA4;
        std::vector<int> values(level.count, -1);  // -1: not uniform or not visited
        for (u32 b = 0; b < level.count; ++b) {
            if (level.firstMask[b])
                continue;
            const u8* half = level.First(b);
            if (alpha4) {
                const u32 w0 = ImgLoad32(half), w1 = ImgLoad32(half + 4);
                if (w0 == w1 && w0 == (w0 & 15) * 0x11111111u)
                    values[b] = (int)(w0 & 15);
            } else if (QtexAlphaBlockIsUniform(half)) {
                values[b] = (int)QtexAlphaBlockValue(half);
            }
        }
        const u32 common = QtexCommonValue(values, alpha4 ? 16 : 256);
        ASSERT(!alpha4 || common <= 0x0f);
        for (u32 b = 0; b < level.count; ++b)
            classes[b] = values[b] == 0 ? 1 : (common && values[b] == (int)common) ? 2 : 0;
        if (QtexWritePass(bits, level.firstMask, nullptr, classes, alpha4 ? 4 : 8, common, true))
            flags |= alpha4 ? QTEX_LEVEL_ALPHA4 : QTEX_LEVEL_ALPHA8;
    }
    if (hasColor) {
        std::vector<u32> values;
        std::vector<u32> blockValue(level.count, 0);
        std::vector<u8> candidate(level.count, 0);
        for (u32 b = 0; b < level.count; ++b) {
            if (level.colorMask[b] || !QtexIsColorCandidate(level.Color(b)))
                continue;
            candidate[b] = 1;
            blockValue[b] = QtexColorBlockValue(level.Color(b));
            values.push_back(blockValue[b]);
        }
        const u32 common = QtexCommonColor(values);
        for (u32 b = 0; b < level.count; ++b)
            classes[b] = candidate[b] && blockValue[b] == common;
        if (QtexWritePass(bits, level.colorMask, nullptr, classes, 24,
                          QtexExactColor(common, format == GR_FORMAT_DXT1), false))
            flags |= QTEX_LEVEL_COLOR;
    }
    return flags;
}

}  // namespace

bool ImgQtexEncode(const void* const* levelBits, u32 format, const Coord2u* dims, u32 levels, const char* magic,
                   TArray<u8>* out) {
    if (format >= GR_FORMATS || !(ImgFmtClassify(format) & IMG_FMT_COMPRESSED) || dims->x >= 65536 ||
        dims->y >= 65536 || !dims->x || !dims->y || !levels)
        return false;
    const u32 chain = ImgQtexCalcLevelCount(dims);
    if (levels > chain)  // a level past the file's chain would never be read
        levels = chain;
    const QtexFormat fmt = QtexGetFormat(format);
    const u32 bitCount = ImgFmtGetBitCount(format);
    const Coord2u blockSize{DXT_BLOCK_CX, DXT_BLOCK_CY};
    u64 total = QTEX_HEADER_BYTES;
    for (u32 n = 0; n < levels; ++n)
        total += sizeof(QtexLevel) + ImgCalcLevelSize64(bitCount, &blockSize, dims, n);
    if (total > 0xFFFFFFFFull)
        return false;
    u8* file = ImgFileOutStart(out, total);
    const u8* end = file + total;
    std::memcpy(file, magic, 4);
    std::memcpy(file + 4, QTEX_KINDS[format - GR_FORMAT_DXT1], 4);
    ImgStore16(file + 8, dims->x);
    ImgStore16(file + 10, dims->y);
    const bool terrainFile = !std::memcmp(magic, "QTTX", 4);

    u8* at = file + QTEX_HEADER_BYTES;
    u32 width = dims->x, height = dims->y;
    for (u32 n = 0; n < levels; ++n) {
        const u32 blocksPerRow = (width + 3) / 4;
        const u32 count = blocksPerRow * ((height + 3) / 4);
        ASSERT(count);
        std::vector<u8> firstMask(count, 0), colorMask(count, 0);
        const QtexLevelBlocks level{fmt, (const u8*)levelBits[n], count, firstMask, colorMask};
        u32 flags = 0;
        if (terrainFile && n == 0 && QtexTerrainLevel(format, width, height)) {
            flags |= QTEX_LEVEL_TERRAIN;
            for (u32 b = 0; b < count; ++b)
                if (QtexIsBorder(b % blocksPerRow) || QtexIsBorder(b / blocksPerRow))
                    firstMask[b] = colorMask[b] = 1;
        }
        u8* record = at;
        QtexBitWriter bits(record + sizeof(QtexLevel), end);
        flags |= QtexEncodeLevel(bits, level, format);
        bits.Flush();
        ImgStore32(record + 4, flags);
        at = bits.At();
        // Raw halves: first halves left, then colour endpoint words, then index words.
        auto put = [&](const u8* src) {
            if (at + 4 <= end)
                std::memcpy(at, src, 4);
            at += 4;
        };
        if (fmt.firstHalf)
            for (u32 b = 0; b < count; ++b)
                if (!firstMask[b]) {
                    put(level.First(b));
                    put(level.First(b) + 4);
                }
        if (fmt.colorOffset < fmt.blockBytes) {
            for (u32 b = 0; b < count; ++b)
                if (!colorMask[b])
                    put(level.Color(b));
            for (u32 b = 0; b < count; ++b)
                if (!colorMask[b])
                    put(level.Color(b) + 4);
        }
        const u64 levelBytes = (u64)(at - record);
        ASSERT(levelBytes <= 2 * sizeof(u32) + ImgCalcLevelSize(bitCount, &blockSize, dims, n));
        ImgStore32(record, (u32)levelBytes);
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
    }
    out->Trim((u32)(at - file));
    return true;
}

bool ImgQtexWrite(const void* const* levelBits, const u32* palette, u32 format, const Coord2u* dims, u32 levels,
                  TArray<u8>* out) {
    (void)palette;
    return ImgQtexEncode(levelBits, format, dims, levels, "QTEX", out);
}

bool ImgQtexWriteTerrain(const void* const* levelBits, const u32* palette, u32 format, const Coord2u* dims,
                         u32 levels, TArray<u8>* out) {
    (void)palette;
    return ImgQtexEncode(levelBits, format, dims, levels, "QTTX", out);
}
