// Layer III frame decoding: side information, scale factors, Huffman decoding, requantisation,
// stereo processing, reordering, alias reduction, the hybrid filter bank and the polyphase
// synthesis, as ISO/IEC 11172-3 and 13818-3 lay them out.
#include "Engine/Sound/Mp3/Mp3Decode.h"

#include "Engine/Sound/Mp3/Mp3Kernel.h"
#include "Engine/Sound/Mp3/Mp3Tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A big-endian bit reader over a byte array; bits past the array read as zeros.
struct Bits {
    const u8* data;
    u32       bytes;
    u32       pos;  // in bits

    u32 Peek32() const {
        const u32 byte = pos >> 3;
        if (byte + 8 <= bytes) {
            u64 v;
            memcpy(&v, data + byte, 8);
            return (u32)((__builtin_bswap64(v) << (pos & 7)) >> 32);
        }
        u64 v = 0;
        for (u32 i = 0; i < 8; ++i)
            v = (v << 8) | (byte + i < bytes ? data[byte + i] : 0);
        return (u32)((v << (pos & 7)) >> 32);
    }
    u32 Get(u32 n) {  // n <= 32
        if (!n)
            return 0;
        const u32 v = Peek32() >> (32 - n);
        pos += n;
        return v;
    }
};

// A run of lines sharing one scale factor: a long band, or one window of a short band (in the
// order of the Huffman data, before reordering).
struct Segment {
    u16 start, end;
    u8  scf;  // index into the scale factors
    u8  win;  // 0..2, or 3 for a long band
    u8  sfb;
};
constexpr u32 MAX_SEGMENTS = 22 + 39;

const Mp3Bands& BandsOf(const Mp3Decoder* mp) {
    const u32 version = mp->m_header.mpeg1 ? 0 : mp->m_header.mpeg25 ? 2 : 1;
    return MP3_BANDS[3 * version + mp->m_header.sampleRateIndex];
}

bool IsShort(const Mp3GranuleInfo& gi) {
    return gi.windowSwitching && gi.blockType == 2;
}

u32 BuildSegments(const Mp3Decoder* mp, const Mp3GranuleInfo& gi, Segment* segs) {
    const Mp3Bands& bands = BandsOf(mp);
    u32             count = 0;
    if (IsShort(gi)) {
        u32 longBands = 0, firstShort = 0;
        if (gi.mixed) {
            longBands  = mp->m_header.mpeg1 ? 8 : 6;
            firstShort = 3;
        }
        for (u32 sfb = 0; sfb < longBands; ++sfb)
            segs[count++] = {bands.longStart[sfb], bands.longStart[sfb + 1], (u8)sfb, 3, (u8)sfb};
        for (u32 sfb = firstShort; sfb < 13; ++sfb) {
            const u32 width = bands.shortStart[sfb + 1] - bands.shortStart[sfb];
            for (u32 w = 0; w < 3; ++w) {
                const u32 start = 3 * bands.shortStart[sfb] + w * width;
                segs[count++]   = {(u16)start, (u16)(start + width), (u8)(longBands + 3 * (sfb - firstShort) + w), (u8)w,
                                   (u8)sfb};
            }
        }
    } else {
        for (u32 sfb = 0; sfb < 22; ++sfb)
            segs[count++] = {bands.longStart[sfb], bands.longStart[sfb + 1], (u8)sfb, 3, (u8)sfb};
    }
    return count;
}

void ReadScaleFactorsMpeg1(Mp3Decoder* mp, Bits& bits, u32 gr, u32 ch) {
    const Mp3GranuleInfo& gi    = mp->m_gi[gr][ch];
    u8*                   scf   = mp->m_scf[ch];
    const u32             slen1 = MP3_SLEN[0][gi.scfCompress], slen2 = MP3_SLEN[1][gi.scfCompress];
    if (IsShort(gi)) {
        u32 n = 0;
        if (gi.mixed) {
            for (u32 sfb = 0; sfb < 8; ++sfb)
                scf[n++] = (u8)bits.Get(slen1);
            for (u32 sfb = 3; sfb < 12; ++sfb)
                for (u32 w = 0; w < 3; ++w)
                    scf[n++] = (u8)bits.Get(sfb < 6 ? slen1 : slen2);
        } else {
            for (u32 sfb = 0; sfb < 12; ++sfb)
                for (u32 w = 0; w < 3; ++w)
                    scf[n++] = (u8)bits.Get(sfb < 6 ? slen1 : slen2);
        }
        memset(scf + n, 0, 40 - n);
        return;
    }
    static const u8 groupStart[5] = {0, 6, 11, 16, 21};
    for (u32 g = 0; g < 4; ++g) {
        if (gr == 1 && mp->m_scfsi[ch][g])
            continue;  // kept from the first granule
        for (u32 sfb = groupStart[g]; sfb < groupStart[g + 1]; ++sfb)
            scf[sfb] = (u8)bits.Get(g < 2 ? slen1 : slen2);
    }
    memset(scf + 21, 0, 40 - 21);
}

void ReadScaleFactorsMpeg2(Mp3Decoder* mp, Bits& bits, u32 ch, bool intensityRight) {
    Mp3GranuleInfo& gi  = mp->m_gi[0][ch];
    u8*             scf = mp->m_scf[ch];
    u32             slen[4], table;
    u32             sfc = gi.scfCompress;
    gi.preflag          = 0;
    if (!intensityRight) {
        if (sfc < 400) {
            slen[0] = (sfc >> 4) / 5;
            slen[1] = (sfc >> 4) % 5;
            slen[2] = (sfc & 15) >> 2;
            slen[3] = sfc & 3;
            table   = 0;
        } else if (sfc < 500) {
            sfc -= 400;
            slen[0] = (sfc >> 2) / 5;
            slen[1] = (sfc >> 2) % 5;
            slen[2] = sfc & 3;
            slen[3] = 0;
            table   = 1;
        } else {
            sfc -= 500;
            slen[0]    = sfc / 3;
            slen[1]    = sfc % 3;
            slen[2]    = 0;
            slen[3]    = 0;
            table      = 2;
            gi.preflag = 1;
        }
    } else {
        sfc >>= 1;
        if (sfc < 180) {
            slen[0] = sfc / 36;
            slen[1] = (sfc % 36) / 6;
            slen[2] = (sfc % 36) % 6;
            slen[3] = 0;
            table   = 3;
        } else if (sfc < 244) {
            sfc -= 180;
            slen[0] = (sfc % 64) >> 4;
            slen[1] = (sfc % 16) >> 2;
            slen[2] = sfc % 4;
            slen[3] = 0;
            table   = 4;
        } else {
            sfc -= 244;
            slen[0] = sfc / 3;
            slen[1] = sfc % 3;
            slen[2] = 0;
            slen[3] = 0;
            table   = 5;
        }
    }
    const u32 row = IsShort(gi) ? (gi.mixed ? 2 : 1) : 0;
    u32       n   = 0;
    for (u32 p = 0; p < 4; ++p) {
        const u32 len = std::min<u32>(slen[p], 15);  // a 9-bit compression value gives at most 5 (sfc 511)
        for (u32 i = 0; i < MP3_LSF_PARTS[table][row][p] && n < 40; ++i, ++n) {
            scf[n] = (u8)bits.Get(len);
        }
    }
    memset(scf + n, 0, 40 - n);
}

// Decodes one pair with a code's lookup table and, past 8 bits, its tree; returns the 13 or
// more bits that follow the code, at the top of the word.
inline u32 DecodePair(Bits& bits, const Mp3HuffCode* code, u32* x, u32* y) {
    const u32 peek  = bits.Peek32();
    const u32 entry = code->lut[peek >> 24];
    if (!(entry & MP3_HUFF_LUT_NODE)) {
        const u32 len = entry >> 8;
        bits.pos += len;
        *x = (entry >> 4) & 15;
        *y = entry & 15;
        return peek << len;
    }
    u32 node = entry & (MP3_HUFF_MAX_NODES - 1), used = 8;
    while ((code->tree[node].child[0] || code->tree[node].child[1]) && used < 32) {
        const u32 next = code->tree[node].child[(peek >> (31 - used)) & 1];
        ++used;
        if (!next)
            break;
        node = next;
    }
    bits.pos += used;
    *x = code->tree[node].x;
    *y = code->tree[node].y;
    return used < 32 ? peek << used : 0;
}

// Huffman data of one granule and channel into m_quant; false for a table without a code.
bool ReadHuffman(Mp3Decoder* mp, Bits& bits, const Mp3GranuleInfo& gi, u32 ch, u32 end) {
    i16*            q     = mp->m_quant[ch];
    const Mp3Bands& bands = BandsOf(mp);

    const u32 bigEnd = gi.bigValues * 2u;  // at most 576, checked with the side information
    u32       region1, region2;
    if (gi.windowSwitching) {
        // Short blocks: the first three short bands (36 lines), mixed blocks too except in
        // MPEG-2.5, whose mixed blocks and long blocks both end region 0 at long band 8.
        const bool shortRegion = gi.blockType == 2 && (!gi.mixed || !mp->m_header.mpeg25);
        region1                = shortRegion ? 3u * bands.shortStart[3] : bands.longStart[8];
        region2 = 576;
    } else {
        region1 = bands.longStart[std::min<u32>(gi.region0Count + 1u, 22)];
        region2 = bands.longStart[std::min<u32>(gi.region0Count + gi.region1Count + 2u, 22)];
    }
    region1 = std::min(region1, bigEnd);
    region2 = std::max(std::min(region2, bigEnd), region1);

    const u32 limits[3] = {region1, region2, bigEnd};
    u32       i         = 0;
    for (u32 r = 0; r < 3; ++r) {
        const u32 regionEnd = limits[r];
        if (i >= regionEnd)
            continue;
        const Mp3HuffTable& table = g_mp3.huff[gi.tableSelect[r]];
        if (!table.code) {
            if (gi.tableSelect[r] != 0)
                return false;  // tables 4 and 14 do not exist
            memset(q + i, 0, (regionEnd - i) * sizeof(i16));  // table 0: all zero, no bits
            i = regionEnd;
            continue;
        }
        const u32 linbits = table.linbits;
        for (; i < regionEnd; i += 2) {
            if (bits.pos > end) {  // the data ran out: the rest is zero
                memset(q + i, 0, (576 - i) * sizeof(i16));
                mp->m_lines[ch] = i;
                return true;
            }
            u32       x, y;
            const u32 rest = DecodePair(bits, table.code, &x, &y);
            if (!linbits) {  // the signs follow the code
                const u32 sx = x ? rest >> 31 : 0;
                const u32 sy = y ? (rest << (x ? 1 : 0)) >> 31 : 0;
                bits.pos += (x != 0) + (y != 0);
                q[i]     = (i16)(x | (sx << 14));
                q[i + 1] = (i16)(y | (sy << 14));
                continue;
            }
            if (x == 15)
                x += bits.Get(linbits);
            u32 sx = 0, sy = 0;
            if (x)
                sx = bits.Get(1);
            if (y == 15)
                y += bits.Get(linbits);
            if (y)
                sy = bits.Get(1);
            q[i]     = (i16)(x | (sx << 14));
            q[i + 1] = (i16)(y | (sy << 14));
        }
    }

    const Mp3HuffCode* count1 = g_mp3.huff[32 + gi.count1Table].code;
    while (i + 4 <= 576 && bits.pos < end) {
        const u32 entry = count1->lut[bits.Peek32() >> 24];
        bits.pos += entry >> 8;
        const u32 v = (entry >> 4) & 15;
        i16       vals[4];
        for (u32 k = 0; k < 4; ++k) {
            const u32 bit = (v >> (3 - k)) & 1;
            vals[k]       = (i16)(bit ? (1 | (bits.Get(1) << 14)) : 0);
        }
        if (bits.pos > end)
            break;  // a quadruple that runs past the granule's data is not part of it
        memcpy(q + i, vals, sizeof(vals));
        i += 4;
    }
    memset(q + i, 0, (576 - i) * sizeof(i16));
    while (i > 0 && !q[i - 1])
        --i;
    mp->m_lines[ch] = i;
    return true;
}

void Requantise(Mp3Decoder* mp, const Mp3GranuleInfo& gi, u32 ch) {
    f32*       xr = mp->m_xr[ch];
    const i16* q  = mp->m_quant[ch];
    const u8*  scf = mp->m_scf[ch];
    Segment   segs[MAX_SEGMENTS];
    const u32 count = BuildSegments(mp, gi, segs);
    const u32 lines = mp->m_lines[ch];
    const f32 gain  = g_mp3.gainGlobal[gi.globalGain & 255];
    const u32 mult  = gi.scfScale + 1u;
    for (u32 s = 0; s < count && segs[s].start < lines; ++s) {
        const Segment& seg = segs[s];
        f32            g;
        if (seg.win == 3)
            g = gain * g_mp3.gainScf[mult * (scf[seg.scf] + (gi.preflag ? MP3_PRETAB[seg.sfb] : 0u))];
        else
            g = gain * g_mp3.gainSub[gi.subblockGain[seg.win]] * g_mp3.gainScf[mult * scf[seg.scf]];
        const u32 end = std::min<u32>(seg.end, lines);
        for (u32 i = seg.start; i < end; ++i) {
            const u32 v = (u16)q[i];
            const f32 a = g_mp3.pow43[v & 0x3FFF] * g;
            u32       word;
            memcpy(&word, &a, 4);
            word ^= (v & 0x4000) << 17;  // the sign
            memcpy(&xr[i], &word, 4);
        }
    }
    memset(xr + lines, 0, (576 - lines) * sizeof(f32));
}

void MidSide(f32* l, f32* r, u32 start, u32 end) {
    for (u32 i = start; i < end; ++i) {
        const f32 m = l[i], s = r[i];
        l[i]        = (m + s) * (f32)M_SQRT1_2;
        r[i]        = (m - s) * (f32)M_SQRT1_2;
    }
}

void Stereo(Mp3Decoder* mp, u32 gr) {
    const bool ms = mp->m_header.modeExt & 2, is = mp->m_header.modeExt & 1;
    f32*       l = mp->m_xr[0];
    f32*       r = mp->m_xr[1];
    const u32  lines = std::max(mp->m_lines[0], mp->m_lines[1]);
    if (!is) {
        if (ms)
            MidSide(l, r, 0, lines);
        mp->m_lines[0] = mp->m_lines[1] = lines;
        return;
    }
    const Mp3GranuleInfo& gi = mp->m_gi[gr][1];
    Segment               segs[MAX_SEGMENTS];
    const u32             count = BuildSegments(mp, gi, segs);
    const i16*            q     = mp->m_quant[1];
    // The intensity region begins above the right channel's last nonzero value. Long blocks: a
    // right channel without any nonzero value counts as one whose last value is line 0, as the
    // reference decoder reads it, so band 0 stays out of the region. Short blocks: per window;
    // the long bands of a mixed block only when no short band carries a value.
    u32  rightLast = 0;  // one past the last nonzero line of the right channel
    for (u32 i = mp->m_lines[1]; i > 0; --i)
        if (q[i - 1]) {
            rightLast = i;
            break;
        }
    u32  boundShort[3] = {0, 0, 0};
    bool shortNonzero  = false;
    for (u32 s = 0; s < count; ++s) {
        if (segs[s].win == 3)
            continue;
        for (u32 i = segs[s].start; i < segs[s].end; ++i)
            if (q[i]) {
                boundShort[segs[s].win] = segs[s].sfb + 1u;
                shortNonzero            = true;
                break;
            }
    }
    const u32 boundLong = IsShort(gi) ? rightLast : std::max(rightLast, 1u);
    const u8* scf       = mp->m_scf[1];
    for (u32 s = 0; s < count; ++s) {
        const Segment& seg = segs[s];
        // The last short band has no scale factor and takes band 11's position of its window,
        // in every window whatever the window's bound (as the common decoders do: its right
        // channel values are then replaced).
        bool intensity = seg.win == 3 ? (!shortNonzero && seg.start >= boundLong)
                                      : (seg.sfb >= boundShort[seg.win] || seg.sfb == 12);
        f32  kl = 1.0f, kr = 1.0f;
        if (intensity) {
            // The last long band has no scale factor either and takes band 20's position.
            u32 index = seg.scf;
            if (seg.win == 3 && seg.sfb == 21)
                index = 20;
            else if (seg.win != 3 && seg.sfb == 12)
                index = seg.scf - 3;
            const u32 pos = scf[index];
            if (mp->m_header.mpeg1) {
                // Position 7 is not a direction, nor 9 (whose ratio is infinite); the larger
                // values of 4-bit scale factors are read with the same tangent rule.
                if (pos == 7 || pos == 9)
                    intensity = false;
                else {
                    kl = g_mp3.isRatio1[pos][0];
                    kr = g_mp3.isRatio1[pos][1];
                }
            } else {
                // MPEG-2 positions are all directions: no decoder in use honours the largest
                // value of a band's length as "illegal".
                const u32 scale = gi.scfCompress & 1;
                kl              = g_mp3.isRatio2[scale][pos & 31][0];
                kr              = g_mp3.isRatio2[scale][pos & 31][1];
            }
        }
        if (intensity) {
            // With mid/side stereo the value is the mid value plus the side value, which is zero
            // except in the last short band.
            for (u32 i = seg.start; i < seg.end; ++i) {
                const f32 v = ms ? l[i] + r[i] : l[i];
                l[i]        = v * kl;
                r[i]        = v * kr;
            }
        } else if (ms) {
            MidSide(l, r, seg.start, seg.end);
        }
    }
    mp->m_lines[0] = mp->m_lines[1] = std::max(lines, mp->m_lines[0]);
}

void Reorder(Mp3Decoder* mp, const Mp3GranuleInfo& gi, u32 ch) {
    if (!IsShort(gi))
        return;
    const Mp3Bands& bands = BandsOf(mp);
    f32*            xr    = mp->m_xr[ch];
    f32             tmp[576];
    const u32       first = gi.mixed ? 3 : 0;
    const u32       from  = 3u * bands.shortStart[first];
    for (u32 sfb = first; sfb < 13; ++sfb) {
        const u32 width = bands.shortStart[sfb + 1] - bands.shortStart[sfb];
        const u32 base  = 3u * bands.shortStart[sfb];
        for (u32 w = 0; w < 3; ++w)
            for (u32 f = 0; f < width; ++f)
                tmp[base + 3 * f + w] = xr[base + w * width + f];
    }
    memcpy(xr + from, tmp + from, (576 - from) * sizeof(f32));
}

void AliasReduce(f32* xr, const Mp3GranuleInfo& gi, u32 subbands) {
    u32 last;
    if (IsShort(gi)) {
        if (!gi.mixed)
            return;
        last = 1;  // only between the two long subbands of a mixed block
    } else {
        last = subbands - 1;
    }
    for (u32 sb = 1; sb <= last; ++sb) {
        f32* lo = xr + 18 * sb - 1;
        f32* hi = xr + 18 * sb;
        for (u32 i = 0; i < 8; ++i) {
            const f32 a = lo[-(int)i], b = hi[i];
            lo[-(int)i] = a * g_mp3.aliasCs[i] - b * g_mp3.aliasCa[i];
            hi[i]       = b * g_mp3.aliasCs[i] + a * g_mp3.aliasCa[i];
        }
    }
}

void Hybrid(Mp3Decoder* mp, const Mp3GranuleInfo& gi, u32 ch, u32 subbands) {
    const f32*        xr      = mp->m_xr[ch];
    f32*              overlap = mp->m_overlap[ch];
    f32*              out     = mp->m_hybrid[ch];
    const Mp3Kernels* k       = g_mp3Kernels;
    const bool        shortBlocks = IsShort(gi);
    const u32         longType    = gi.windowSwitching && gi.blockType != 2 ? gi.blockType : 0;
    for (u32 sb = 0; sb < 32; ++sb) {
        const f32* in = xr + sb * 18;
        f32*       ov = overlap + sb * 18;
        f32*       o  = out + sb;
        bool       zero = sb >= subbands;
        if (!zero) {
            u32 bitsOr = 0;
            for (u32 i = 0; i < 18; ++i) {
                u32 word;
                memcpy(&word, in + i, 4);
                bitsOr |= word << 1;  // -0.0 counts as zero
            }
            zero = !bitsOr;
        }
        if (zero) {
            for (u32 t = 0; t < 18; ++t) {
                o[t * 32] = ov[t];
                ov[t]     = 0.0f;
            }
        } else if (shortBlocks && !(gi.mixed && sb < 2)) {
            k->imdctShort(in, ov, o);
        } else {
            // A mixed block's two lowest subbands take the normal window whatever the block type,
            // a start or stop block's too.
            const u32 type = gi.mixed && sb < 2 ? 0 : longType;
            k->imdct(in, ov, o, &g_mp3.imdctLong[type][0][0]);
        }
    }
    for (u32 t = 1; t < 18; t += 2)
        for (u32 sb = 1; sb < 32; sb += 2)
            out[t * 32 + sb] = -out[t * 32 + sb];
}

}  // namespace

bool Mp3DecodeSideInfo(Mp3Decoder* mp, const u8* side) {
    Bits       bits = {side, mp->m_sideBytes, 0};
    const bool mpeg1 = mp->m_header.mpeg1;
    const u32  nch   = mp->m_channels;
    bool       ok    = true;
    if (mpeg1) {
        mp->m_mainDataBegin = bits.Get(9);
        bits.Get(nch == 1 ? 5 : 3);
        for (u32 ch = 0; ch < nch; ++ch)
            for (u32 g = 0; g < 4; ++g)
                mp->m_scfsi[ch][g] = (u8)bits.Get(1);
    } else {
        mp->m_mainDataBegin = bits.Get(8);
        bits.Get(nch == 1 ? 1 : 2);
    }
    for (u32 gr = 0; gr < (mpeg1 ? 2u : 1u); ++gr)
        for (u32 ch = 0; ch < nch; ++ch) {
            Mp3GranuleInfo& gi = mp->m_gi[gr][ch];
            gi.part23Length    = (u16)bits.Get(12);
            gi.bigValues       = (u16)bits.Get(9);
            gi.globalGain      = (u16)bits.Get(8);
            gi.scfCompress     = (u16)bits.Get(mpeg1 ? 4 : 9);
            gi.windowSwitching = (u8)bits.Get(1);
            if (gi.windowSwitching) {
                gi.blockType      = (u8)bits.Get(2);
                gi.mixed          = (u8)bits.Get(1);
                gi.tableSelect[0] = (u8)bits.Get(5);
                gi.tableSelect[1] = (u8)bits.Get(5);
                gi.tableSelect[2] = 0;
                for (u32 w = 0; w < 3; ++w)
                    gi.subblockGain[w] = (u8)bits.Get(3);
                gi.region0Count = 0;
                gi.region1Count = 0;
                if (gi.blockType == 0)
                    ok = false;  // a window switch must change the block type
            } else {
                gi.blockType = 0;
                gi.mixed     = 0;
                for (u32 r = 0; r < 3; ++r)
                    gi.tableSelect[r] = (u8)bits.Get(5);
                gi.region0Count = (u8)bits.Get(4);
                gi.region1Count = (u8)bits.Get(3);
                for (u32 w = 0; w < 3; ++w)
                    gi.subblockGain[w] = 0;
            }
            gi.preflag     = mpeg1 ? (u8)bits.Get(1) : 0;
            gi.scfScale    = (u8)bits.Get(1);
            gi.count1Table = (u8)bits.Get(1);
            if (gi.bigValues > 288)
                ok = false;
        }
    return ok;
}

void Mp3DecodeMainData(Mp3Decoder* mp, u32 mainStart) {
    const u32  nch      = mp->m_channels;
    const u32  granules = mp->m_header.mpeg1 ? 2 : 1;
    const bool jointStereo = nch == 2 && mp->m_header.mode == 1;
    mp->m_pcmBytes       = 0;

    Bits bits = {mp->m_reservoir, MP3_RESERVOIR_BYTES + MP3_RESERVOIR_PAD, mainStart * 8};
    for (u32 gr = 0; gr < granules; ++gr) {
        bool anyShort = false;
        for (u32 ch = 0; ch < nch; ++ch) {
            const Mp3GranuleInfo& gi  = mp->m_gi[gr][ch];
            const u32             end = bits.pos + gi.part23Length;
            if (mp->m_header.mpeg1)
                ReadScaleFactorsMpeg1(mp, bits, gr, ch);
            else
                ReadScaleFactorsMpeg2(mp, bits, ch, jointStereo && (mp->m_header.modeExt & 1) && ch == 1);
            if (!ReadHuffman(mp, bits, gi, ch, end))
                return;
            bits.pos = end;
            Requantise(mp, gi, ch);
            anyShort |= IsShort(gi);
        }
        if (jointStereo)
            Stereo(mp, gr);

        u32 subbands = 32;
        if (!anyShort) {
            u32 lines = 0;
            for (u32 ch = 0; ch < nch; ++ch)
                lines = std::max(lines, mp->m_lines[ch]);
            // alias reduction spreads a subband's top 8 lines into the next one
            subbands = lines ? std::min<u32>(32, (lines - 1 + 8) / 18 + 1) : 0;
            subbands = std::max<u32>(subbands, 2);
        }
        for (u32 ch = 0; ch < nch; ++ch) {
            const Mp3GranuleInfo& gi = mp->m_gi[gr][ch];
            Reorder(mp, gi, ch);
            AliasReduce(mp->m_xr[ch], gi, subbands);
            Hybrid(mp, gi, ch, subbands);
        }

        const Mp3Kernels* k   = g_mp3Kernels;
        i16*              pcm = mp->m_pcm + gr * 18 * 32 * nch;
        for (u32 t = 0; t < 18; ++t) {
            mp->m_synthPos = (mp->m_synthPos + 1) & 15;
            for (u32 ch = 0; ch < nch; ++ch) {
                f32* synth = mp->m_synth[ch];
                k->matrix(mp->m_hybrid[ch] + t * 32, synth + mp->m_synthPos * 64);
                k->window(synth, mp->m_synthPos, pcm + t * 32 * nch + ch, nch);
            }
        }
    }
    mp->m_pcmBytes = granules * 18 * 32 * nch * 2;
}
