// Helpers of the MP3 decoder's tests: whole-stream decoding with ours, the comparison against
// libmpg123, and a walk over the frames of a stream for editing their headers and side
// information.
#pragma once

#include "Engine/Sound/Mp3/Mp3Api.h"

#include "Support/Mp3Streams.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

struct Mp3Decoded {
    bool                 opened = false;
    SndWaveFormat        format = {};
    std::vector<int16_t> pcm;
    uint32_t             frames  = 0;  // calls that produced samples
    uint32_t             silent  = 0;  // calls that returned 0 and went on
    uint32_t             tooSmall = 0;
};

// Decodes every frame with 4,608 destination bytes a call, going on past frames that yield
// nothing, until a call neither produces nor moves on.
inline Mp3Decoded Mp3DecodeAll(const std::vector<uint8_t>& data, uint32_t dstBytesPerCall = MP3_FRAME_PCM_BYTES) {
    Mp3Decoded out;
    auto       mp = std::make_unique<Mp3Decoder>();
    out.opened    = Mp3Open(mp.get(), data.data(), (uint32_t)data.size(), &out.format);
    if (!out.opened)
        return out;
    std::vector<uint8_t> buffer(dstBytesPerCall);
    for (uint32_t guard = 0; guard < 1000000; ++guard) {
        const uint32_t before = mp->m_resume;
        void*          dst    = buffer.data();
        uint32_t       left   = dstBytesPerCall;
        const int      r      = Mp3DecodeFrame(mp.get(), &dst, &left);
        if (r == 1) {
            ++out.frames;
            out.pcm.insert(out.pcm.end(), (const int16_t*)buffer.data(),
                           (const int16_t*)(buffer.data() + (dstBytesPerCall - left)));
        } else if (r == MP3_DECODE_TOO_SMALL) {
            ++out.tooSmall;
        } else if (mp->m_resume == before) {
            break;
        } else {
            ++out.silent;
        }
    }
    return out;
}

// libmp3lame's own decoder (a second reference) on the whole stream, channels interleaved.
inline std::vector<int16_t> Mp3DecodeLame(const std::vector<uint8_t>& data, uint32_t channels) {
    std::vector<int16_t> pcm;
    hip_t                hip = hip_decode_init();
    std::vector<short>   l(8192), r(8192);
    for (size_t at = 0; at <= data.size(); at += 512) {
        const size_t len = std::min<size_t>(512, data.size() - at);
        int          n   = hip_decode1(hip, const_cast<uint8_t*>(data.data()) + at, len, l.data(), r.data());
        while (n > 0) {
            for (int i = 0; i < n; ++i) {
                pcm.push_back(l[i]);
                if (channels == 2)
                    pcm.push_back(r[i]);
            }
            n = hip_decode1(hip, const_cast<uint8_t*>(data.data()), 0, l.data(), r.data());
        }
        if (!len)
            break;
    }
    hip_decode_exit(hip);
    return pcm;
}

struct Mp3Diff {
    size_t count     = 0;  // samples compared
    size_t overOne   = 0;  // samples more than one step apart
    int    maxDiff   = 0;
    bool   sameCount = false;
};

inline Mp3Diff Mp3Compare(const std::vector<int16_t>& ours, const std::vector<int16_t>& reference) {
    Mp3Diff d;
    d.sameCount = ours.size() == reference.size();
    d.count     = std::min(ours.size(), reference.size());
    for (size_t i = 0; i < d.count; ++i) {
        const int diff = std::abs((int)ours[i] - (int)reference[i]);
        d.overOne += diff > 1;
        d.maxDiff = std::max(d.maxDiff, diff);
    }
    return d;
}

// The oracle's bound: equal counts, at most one step apart for 99.9 % of the samples, never more
// than two.
inline void Mp3ExpectMatches(const std::vector<int16_t>& ours, const std::vector<int16_t>& reference,
                             const std::string& what) {
    const Mp3Diff d = Mp3Compare(ours, reference);
    EXPECT_TRUE(d.sameCount) << what << ": " << ours.size() << " samples against " << reference.size();
    EXPECT_GT(d.count, 0u) << what;
    EXPECT_LE(d.maxDiff, 2) << what;
    EXPECT_LE(d.overOne * 1000, d.count) << what << ": " << d.overOne << " of " << d.count << " samples over one step";
}

// A frame of a stream: where it starts, its length and where its side information starts.
struct Mp3FrameAt {
    size_t   offset, bytes, side;
    bool     mpeg1;
    uint32_t channels;
};

inline std::vector<Mp3FrameAt> Mp3Frames(const std::vector<uint8_t>& data) {
    static const uint32_t rates1[16]  = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const uint32_t rates2[16]  = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    static const uint32_t srates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
    std::vector<Mp3FrameAt> frames;
    size_t                  at = 0;
    while (at + 4 <= data.size()) {
        const uint8_t* p = data.data() + at;
        if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
            break;
        const bool     mpeg1 = p[1] & 8, mpeg25 = !(p[1] & 16);
        const uint32_t br = (p[2] >> 4) & 15, sr = (p[2] >> 2) & 3, pad = (p[2] >> 1) & 1;
        if (br == 0 || br == 15 || sr == 3)
            break;
        const uint32_t rate  = srates[mpeg1 ? 0 : mpeg25 ? 2 : 1][sr];
        const uint32_t bytes = (mpeg1 ? rates1[br] * 144000 : rates2[br] * 72000) / rate + pad;
        frames.push_back({at, bytes, at + 4 + ((p[1] & 1) ? 0 : 2), mpeg1, ((p[3] >> 6) == 3) ? 1u : 2u});
        at += bytes;
    }
    return frames;
}

inline uint32_t Mp3GetBits(const uint8_t* p, size_t bit, uint32_t n) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i, ++bit)
        v = (v << 1) | ((p[bit >> 3] >> (7 - (bit & 7))) & 1);
    return v;
}

inline void Mp3SetBits(uint8_t* p, size_t bit, uint32_t n, uint32_t value) {
    for (uint32_t i = 0; i < n; ++i, ++bit) {
        const uint8_t mask = (uint8_t)(0x80 >> (bit & 7));
        if ((value >> (n - 1 - i)) & 1)
            p[bit >> 3] |= mask;
        else
            p[bit >> 3] &= (uint8_t)~mask;
    }
}

// Bit offset (within the side information) of the window-switching flag of a granule and channel.
inline size_t Mp3WindowSwitchBit(const Mp3FrameAt& f, uint32_t gr, uint32_t ch) {
    if (f.mpeg1) {
        const size_t head = 9 + (f.channels == 1 ? 5 : 3) + 4 * f.channels;
        return head + (gr * f.channels + ch) * 59 + 33;
    }
    const size_t head = 8 + (f.channels == 1 ? 1 : 2);
    return head + ch * 63 + 38;
}
