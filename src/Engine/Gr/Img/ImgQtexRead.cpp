// Probe and reader of the own compressed texture format (ImgQtex.h).
#include "Engine/Gr/Img/ImgQtex.h"
#include "Engine/Gr/Img/ImgQtexPriv.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/Img/ImgFileBytes.h"
#include "Engine/Gr/Img/ImgDxt.h"

#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "texture words are read in place");

namespace {

constexpr u32 TRANSPARENT_COLOR0 = 0xFFFE;      // three-colour mode: colour 0 not above colour 1
constexpr u32 TRANSPARENT_COLOR1 = 0xFFFF;

u32 Load32(const u8* p) {
    u32 v;
    memcpy(&v, p, sizeof(v));
    return v;
}

u16 QtexLoad16(const u8* p) {
    u16 v;
    memcpy(&v, p, sizeof(v));
    return v;
}

// The level's whole words from the end of its record; words past them read as zero.
struct QtexWords {
    const u8* base;
    u32       count;

    u32 Word(u64 index) const { return index < count ? Load32(base + index * 4) : 0; }
};

// Stream fields are taken from bit 31 of each word downwards, most significant bit first.
struct QtexBitReader {
    QtexWords words;
    u64       pos = 0;  // bits consumed

    u32 Peek(u32 bits) const {  // 1..32 - 7 bits
        u64 index = pos >> 5;
        u64 window = ((u64)words.Word(index) << 32) | words.Word(index + 1);
        return (u32)((window << (pos & 31)) >> (64 - bits));
    }
    u32 Read(u32 bits) {
        if (!bits)
            return 0;
        u32 value = Peek(bits);
        pos += bits;
        return value;
    }
};

// Run codes by their next six bits: 1xxxxx is 1 block (1 bit), 01xxxx is 18 (2 bits),
// 00vvvv is 17 - v (6 bits).
struct RunCode {
    u8 blocks;
    u8 bits;
};

constexpr auto s_runCodes = [] {
    struct {
        RunCode code[64];
    } table{};
    for (u32 v = 0; v < 64; ++v) {
        if (v & 0x20)
            table.code[v] = {1, 1};
        else if (v & 0x10)
            table.code[v] = {18, 2};
        else
            table.code[v] = {(u8)(17 - (v & 15)), 6};
    }
    return table;
}();

class QtexMask {
public:
    explicit QtexMask(u32 blocks) : m_words((blocks + 31) / 32) {
        m_bits = (u32*)ALLOC(m_words * sizeof(u32));
    }
    ~QtexMask() { FREE(m_bits); }
    QtexMask(const QtexMask&) = delete;
    QtexMask& operator=(const QtexMask&) = delete;

    void Clear(u32 blocks) { memset(m_bits, 0, ((blocks + 31) / 32) * sizeof(u32)); }
    bool Test(u32 block) const { return m_bits[block >> 5] & (1u << (block & 31)); }
    void Set(u32 block) { m_bits[block >> 5] |= 1u << (block & 31); }
    // Calls fn(block) for every clear bit among the first `blocks`, in order; whole words
    // without a set bit go by without a test per block.
    template <class Fn>
    void ForEachClear(u32 blocks, Fn&& fn) const {
        for (u32 base = 0; base < blocks; base += 32) {
            const u32 end = blocks - base < 32 ? blocks - base : 32;
            const u32 bits = m_bits[base >> 5];
            if (!bits) {
                for (u32 i = 0; i < end; ++i)
                    fn(base + i);
                continue;
            }
            for (u32 i = 0; i < end; ++i)
                if (!(bits & (1u << i)))
                    fn(base + i);
        }
    }
    u32 CountClear(u32 blocks) const {  // clear bits among the first `blocks`
        u32 set = 0;
        for (u32 i = 0; i < blocks / 32; ++i)
            set += (u32)std::popcount(m_bits[i]);
        if (blocks & 31)
            set += (u32)std::popcount(m_bits[blocks / 32] & ((1u << (blocks & 31)) - 1));
        return blocks - set;
    }

private:
    u32  m_words;
    u32* m_bits;
};

struct QtexLevelState {
    const QtexFormat& fmt;
    u8*               blocks;      // the level's image memory
    u32               blockCount;
    QtexMask&         firstMask;   // first halves already produced
    QtexMask&         colorMask;   // colour halves already produced

    u8* First(u32 block) const { return blocks + (u64)block * fmt.blockBytes; }
    u8* Color(u32 block) const { return blocks + (u64)block * fmt.blockBytes + fmt.colorOffset; }
};

// Writes the half of a coded block for one pass and class (1 or 2).
void QtexWriteCoded(const QtexLevelState& level, u32 pass, u32 block, u32 cls, u32 header, bool threeColor) {
    u32 words[2];
    switch (pass) {
    case QTEX_LEVEL_TRANSPARENT:
        words[0] = TRANSPARENT_COLOR0 | (TRANSPARENT_COLOR1 << 16);
        words[1] = 0xFFFFFFFF;
        memcpy(level.Color(block), words, 8);
        level.colorMask.Set(block);
        level.firstMask.Set(block);
        return;
    case QTEX_LEVEL_ALPHA4:
        words[0] = words[1] = cls == 1 ? 0 : header * 0x11111111u;
        memcpy(level.First(block), words, 8);
        level.firstMask.Set(block);
        return;
    case QTEX_LEVEL_ALPHA8:
        words[0] = cls == 1 ? 0 : header | (header << 8);
        words[1] = 0;
        memcpy(level.First(block), words, 8);
        level.firstMask.Set(block);
        return;
    default:  // QTEX_LEVEL_COLOR
        ImgDxtSolidColorBlock(words, header, threeColor);
        memcpy(level.Color(block), words, 8);
        level.colorMask.Set(block);
        return;
    }
}

// Decodes one pass: its header value, then runs of (run code, class code) over the blocks
// whose half for this pass is still uncoded.
void QtexDecodePass(QtexBitReader& bits, const QtexLevelState& level, u32 pass, bool threeColor) {
    static constexpr u32 headerBits[] = {0, 0, 4, 0, 8, 0, 0, 0, 24};
    const QtexMask& visit = (pass == QTEX_LEVEL_ALPHA4 || pass == QTEX_LEVEL_ALPHA8) ? level.firstMask
                                                                                    : level.colorMask;
    const bool twoClasses = pass == QTEX_LEVEL_ALPHA4 || pass == QTEX_LEVEL_ALPHA8;
    const u32 header = bits.Read(headerBits[pass]);

    u32 block = 0;
    do {
        RunCode run = s_runCodes.code[bits.Peek(6)];
        bits.pos += run.bits;
        u32 cls = bits.Read(1);
        if (cls && twoClasses)
            cls = 1 + bits.Read(1);

        for (u32 left = run.blocks; left && block < level.blockCount; ++block) {
            if (visit.Test(block))
                continue;
            if (cls)
                QtexWriteCoded(level, pass, block, cls, header, threeColor);
            --left;
        }
        while (block < level.blockCount && visit.Test(block))
            ++block;
    } while (block < level.blockCount);
}

// Reverses the four 4-bit alpha values of each 16-bit row of an explicit alpha word.
u32 MirrorAlphaColumns(u32 w) {
    w = ((w & 0x0F0F0F0F) << 4) | ((w >> 4) & 0x0F0F0F0F);
    return ((w & 0x00FF00FF) << 8) | ((w >> 8) & 0x00FF00FF);
}

// Reverses the four 2-bit indices of each byte of an index word.
u32 MirrorIndexColumns(u32 w) {
    w = ((w & 0x33333333) << 2) | ((w >> 2) & 0x33333333);
    return ((w & 0x0F0F0F0F) << 4) | ((w >> 4) & 0x0F0F0F0F);
}

// Rebuilds the border blocks of a 64 x 64-block terrain level from the mirrored inner blocks.
void QtexMirrorTerrainBorders(u8* blocks, u32 blocksPerRow) {
    for (u32 y = 0; y < blocksPerRow; ++y) {
        const bool rowBorder = QtexIsBorder(y);
        for (u32 x = 0; x < blocksPerRow; ++x) {
            const bool columnBorder = QtexIsBorder(x);
            if (!rowBorder && !columnBorder)
                continue;
            const u32 xSource = columnBorder ? x ^ 3 : x;
            const u32 ySource = rowBorder ? y ^ 3 : y;
            ASSERT(!(1 << (xSource & 31) & QTEX_TERRAIN_BORDERS));
            ASSERT(!(1 << (ySource & 31) & QTEX_TERRAIN_BORDERS));

            u32 w[4];  // alpha rows 0-1, alpha rows 2-3, endpoints, indices
            memcpy(w, blocks + ((u64)ySource * blocksPerRow + xSource) * 16, 16);
            if (columnBorder) {
                w[0] = MirrorAlphaColumns(w[0]);
                w[1] = MirrorAlphaColumns(w[1]);
                w[3] = MirrorIndexColumns(w[3]);
            }
            if (rowBorder) {
                u32 first = std::rotl(w[1], 16);
                w[1] = std::rotl(w[0], 16);
                w[0] = first;
                w[3] = __builtin_bswap32(w[3]);
            }
            memcpy(blocks + ((u64)y * blocksPerRow + x) * 16, w, 16);
        }
    }
}

// Raw data: the first halves left uncoded, then the endpoint words of the colour halves left,
// then their index words. Words past the level read as zero (the checked road); a level that
// holds all of its raw words takes the unchecked one.
template <bool Checked>
void QtexReadRawHalves(const QtexWords& words, u64 word, u64 colorWords, const QtexLevelState& level) {
    const QtexFormat& fmt = level.fmt;
    auto load = [&](u64 index) { return Checked ? words.Word(index) : Load32(words.base + index * 4); };
    if (fmt.firstHalf) {
        level.firstMask.ForEachClear(level.blockCount, [&](u32 block) {
            u32 half[2] = {load(word), load(word + 1)};
            memcpy(level.First(block), half, 8);
            word += 2;
        });
    }
    if (fmt.colorOffset < fmt.blockBytes) {
        u64 indexWord = word + colorWords;
        level.colorMask.ForEachClear(level.blockCount, [&](u32 block) {
            u32 half[2] = {load(word++), load(indexWord++)};
            memcpy(level.Color(block), half, 8);
        });
    }
}

void QtexReadRaw(const QtexWords& words, u64 word, const QtexLevelState& level) {
    const QtexFormat& fmt = level.fmt;
    const u64 firstWords = fmt.firstHalf ? 2 * level.firstMask.CountClear(level.blockCount) : 0;
    const u64 colorWords = fmt.colorOffset < fmt.blockBytes ? level.colorMask.CountClear(level.blockCount) : 0;
    if (word + firstWords + 2 * colorWords <= words.count)
        QtexReadRawHalves<false>(words, word, colorWords, level);
    else
        QtexReadRawHalves<true>(words, word, colorWords, level);
}

}  // namespace

u32 ImgQtexCalcLevelCount(const Coord2u* dims) {
    return MathHighBitPos(dims->x > dims->y ? dims->x : dims->y) + 1;
}

bool ImgQtexProbe(const void* data, u32 bytes, u32* format, Coord2u* dims, u32* levels) {
    const u8* file = (const u8*)data;
    if (!file || bytes < QTEX_HEADER_BYTES + sizeof(QtexLevel))
        return false;
    if (memcmp(file, "QTEX", 4) && memcmp(file, "QTTX", 4))
        return false;
    u32 kind = 0;
    while (kind < 8 && memcmp(file + 4, QTEX_KINDS[kind], 4))
        ++kind;
    if (kind == 8)
        return false;
    const u32 width = QtexLoad16(file + 8);
    const u32 height = QtexLoad16(file + 10);
    if (!width || !height || width > QTEX_MAX_DIM || height > QTEX_MAX_DIM)
        return false;

    const Coord2u levelZero{width, height};
    const u32 chain = ImgQtexCalcLevelCount(&levelZero);
    u64 offset = QTEX_HEADER_BYTES;
    u32 count = 0;
    for (u32 n = 0; n < chain; ++n) {
        if (offset + sizeof(QtexLevel) > bytes)
            return false;
        u32 levelBytes = Load32(file + offset);
        u32 flags = Load32(file + offset + 4);
        if (levelBytes <= sizeof(QtexLevel) || offset + levelBytes > bytes || flags >= QTEX_LEVEL_FLAGS_LIMIT)
            return false;
        // Each byte of the level holds at most 8 / 3 coded runs of 18 blocks of 16 pixels.
        const u64 levelWidth = (width >> n) ? width >> n : 1, levelHeight = (height >> n) ? height >> n : 1;
        u64 blocks = ((levelWidth + 3) / 4) * ((levelHeight + 3) / 4);
        if ((flags & QTEX_LEVEL_TERRAIN) && QtexTerrainLevel(GR_FORMAT_DXT1 + kind, (u32)levelWidth, (u32)levelHeight))
            blocks = QTEX_TERRAIN_INNER_BLOCKS;  // the border blocks are rebuilt, not stored
        if (!ImgFileRunsCanCover("Texture", blocks * 16, levelBytes - sizeof(QtexLevel) + 1, 1, 48 * 16))
            return false;
        ++count;
        offset += levelBytes;
        if (offset == bytes)
            break;
    }
    *format = GR_FORMAT_DXT1 + kind;
    *dims = {width, height};
    *levels = count;
    return true;
}

bool ImgQtexRead(const void* data, u32 bytes, u32 format, const Coord2u* dims, u32 levels, void* const* levelBits,
                 const void* palette) {
    ASSERT(!palette);
    ASSERT(dims->x && dims->y && dims->x <= QTEX_MAX_DIM && dims->y <= QTEX_MAX_DIM);
    const QtexFormat fmt = QtexGetFormat(format);
    const u8* file = (const u8*)data;

    u32 width = dims->x;
    u32 height = dims->y;
    QtexMask firstMask(((width + 3) / 4) * ((height + 3) / 4));
    QtexMask colorMask(((width + 3) / 4) * ((height + 3) / 4));

    u64 offset = QTEX_HEADER_BYTES;
    for (u32 n = 0; n < levels; ++n) {
        if (offset + sizeof(QtexLevel) >= bytes)
            return false;
        const u32 levelBytes = Load32(file + offset);
        const u32 flags = Load32(file + offset + 4);
        if (levelBytes <= sizeof(QtexLevel) || offset + levelBytes > bytes)
            return false;

        const u32 blocksPerRow = (width + 3) / 4;
        const QtexLevelState level{fmt, (u8*)levelBits[n], blocksPerRow * ((height + 3) / 4), firstMask,
                                   colorMask};
        firstMask.Clear(level.blockCount);
        colorMask.Clear(level.blockCount);
        const QtexWords words{file + offset + sizeof(QtexLevel), (levelBytes - (u32)sizeof(QtexLevel)) / 4};

        const bool terrain = (flags & QTEX_LEVEL_TERRAIN) && QtexTerrainLevel(format, width, height);
        u64 rawWord = 0;
        if (flags) {
            if (terrain) {
                for (u32 block = 0; block < level.blockCount; ++block) {
                    if (QtexIsBorder(block % blocksPerRow) || QtexIsBorder(block / blocksPerRow)) {
                        firstMask.Set(block);
                        colorMask.Set(block);
                    }
                }
            }
            QtexBitReader bits{words};
            for (u32 pass = QTEX_LEVEL_TRANSPARENT; pass <= QTEX_LEVEL_COLOR; pass <<= 1) {
                if (flags & fmt.passes & pass)
                    QtexDecodePass(bits, level, pass, format == GR_FORMAT_DXT1);
            }
            rawWord = (bits.pos + 31) / 32;
        }
        QtexReadRaw(words, rawWord, level);
        if (terrain)
            QtexMirrorTerrainBorders(level.blocks, blocksPerRow);

        offset += levelBytes;
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
    }
    return true;
}
