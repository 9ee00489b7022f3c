// Our decoding of encoded test signals against libmpg123 decoding the same bytes: every version
// and sampling rate, mono, stereo and joint stereo, CRC protection, with and without the bit
// reservoir, short blocks from transients; and, edited into encoded frames, intensity stereo and
// mixed blocks, which the encoder never writes.
#include "Mp3TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

class Mp3Oracle : public ::testing::Test {
protected:
    void SetUp() override { Mp3Start(); }
};

struct OracleCase {
    const char*  name;
    Mp3Signal    signal;
    Mp3EncodeOptions options;
};

const OracleCase CASES[] = {
    {"mpeg1 44.1k joint 128", Mp3Signal::Music, {44100, 2, JOINT_STEREO, 128}},
    {"mpeg1 48k stereo 192 sweep", Mp3Signal::Sweep, {48000, 2, STEREO, 192}},
    {"mpeg1 32k mono 64 tone", Mp3Signal::Tone, {32000, 1, MONO, 64}},
    {"mpeg1 44.1k joint 320 noise", Mp3Signal::Noise, {44100, 2, JOINT_STEREO, 320}},
    {"mpeg1 44.1k joint 32 noise", Mp3Signal::Noise, {44100, 2, JOINT_STEREO, 32}},
    {"mpeg1 44.1k clicks crc", Mp3Signal::Clicks, {44100, 2, JOINT_STEREO, 128, true}},
    {"mpeg1 48k stereo no reservoir", Mp3Signal::Music, {48000, 2, STEREO, 160, false, true}},
    {"mpeg1 44.1k forced mid/side", Mp3Signal::Sweep, {44100, 2, JOINT_STEREO, 112, false, false, true}},
    {"mpeg1 44.1k vbr", Mp3Signal::Music, {44100, 2, JOINT_STEREO, 0, false, false, false, true}},
    {"mpeg2 22.05k joint 64", Mp3Signal::Music, {22050, 2, JOINT_STEREO, 64}},
    {"mpeg2 24k stereo 96 sweep", Mp3Signal::Sweep, {24000, 2, STEREO, 96}},
    {"mpeg2 16k mono 32 clicks", Mp3Signal::Clicks, {16000, 1, MONO, 32}},
    {"mpeg2 22.05k clicks crc", Mp3Signal::Clicks, {22050, 2, JOINT_STEREO, 80, true}},
    {"mpeg2 24k mono no reservoir", Mp3Signal::Noise, {24000, 1, MONO, 48, false, true}},
    {"mpeg2.5 11.025k joint 32", Mp3Signal::Music, {11025, 2, JOINT_STEREO, 32}},
    {"mpeg2.5 12k mono 24 noise", Mp3Signal::Noise, {12000, 1, MONO, 24}},
    {"mpeg2.5 8k stereo 16 clicks", Mp3Signal::Clicks, {8000, 2, STEREO, 16}},
    {"mpeg2.5 8k mono 8 sweep crc", Mp3Signal::Sweep, {8000, 1, MONO, 8, true}},
};

std::vector<uint8_t> Encode(const OracleCase& c, double seconds = 1.5) {
    return Mp3Encode(c.options, Mp3MakeSignal(c.signal, c.options.rate, c.options.channels, seconds));
}

void ExpectSameAsReference(const std::vector<uint8_t>& data, const std::string& what) {
    std::vector<int16_t> reference;
    long                 rate     = 0;
    int                  channels = 0;
    ASSERT_TRUE(Mp3DecodeReference(data, &reference, &rate, &channels)) << what;
    const Mp3Decoded ours = Mp3DecodeAll(data);
    ASSERT_TRUE(ours.opened) << what;
    EXPECT_EQ((long)ours.format.samplesPerSec, rate) << what;
    EXPECT_EQ((int)ours.format.channels, channels) << what;
    EXPECT_EQ(ours.silent, 0u) << what;
    Mp3ExpectMatches(ours.pcm, reference, what);
}

TEST_F(Mp3Oracle, EncodedStreamsDecodeAsTheReferenceDoes) {
    for (const OracleCase& c : CASES) {
        const std::vector<uint8_t> data = Encode(c);
        ASSERT_FALSE(data.empty()) << c.name;
        ExpectSameAsReference(data, c.name);
    }
}

bool HasShortBlocks(const std::vector<uint8_t>& data, const Mp3FrameAt& f) {
    for (uint32_t gr = 0; gr < (f.mpeg1 ? 2u : 1u); ++gr)
        for (uint32_t ch = 0; ch < f.channels; ++ch) {
            const size_t bit = Mp3WindowSwitchBit(f, gr, ch);
            if (Mp3GetBits(data.data() + f.side, bit, 1) && Mp3GetBits(data.data() + f.side, bit + 1, 2) == 2)
                return true;
        }
    return false;
}

// Whether both channels of every granule have the same window switching, block type and mixed
// flag, as intensity stereo needs.
bool ChannelsSplitAlike(const std::vector<uint8_t>& data, const Mp3FrameAt& f) {
    for (uint32_t gr = 0; gr < (f.mpeg1 ? 2u : 1u); ++gr) {
        const uint8_t* side  = data.data() + f.side;
        const size_t   left  = Mp3WindowSwitchBit(f, gr, 0), right = Mp3WindowSwitchBit(f, gr, 1);
        const uint32_t width = Mp3GetBits(side, left, 1) ? 4 : 1;  // the flag, then the type and mixed flag
        if (Mp3GetBits(side, left, width) != Mp3GetBits(side, right, width))
            return false;
    }
    return true;
}

// Kinds of frames an intensity edit reaches.
enum class Blocks { Long, Short, Any };

// Bits of the scale factors of an MPEG-2 or MPEG-2.5 granule (row 0 long, 1 short, 2 mixed
// blocks) as the compression value gives them, read for the right channel of an intensity frame
// when asked.
uint32_t LsfScaleFactorBits(uint32_t sfc, bool intensityRight, uint32_t row) {
    static const uint8_t parts[6][3][4] = {
        {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},       {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
        {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}}, {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
        {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},     {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
    };
    uint32_t slen[4] = {}, table;
    if (!intensityRight) {
        if (sfc < 400) {
            slen[0] = (sfc >> 4) / 5, slen[1] = (sfc >> 4) % 5, slen[2] = (sfc & 15) >> 2, slen[3] = sfc & 3, table = 0;
        } else if (sfc < 500) {
            sfc -= 400;
            slen[0] = (sfc >> 2) / 5, slen[1] = (sfc >> 2) % 5, slen[2] = sfc & 3, table = 1;
        } else {
            sfc -= 500;
            slen[0] = sfc / 3, slen[1] = sfc % 3, table = 2;
        }
    } else {
        sfc >>= 1;
        if (sfc < 180) {
            slen[0] = sfc / 36, slen[1] = (sfc % 36) / 6, slen[2] = sfc % 6, table = 3;
        } else if (sfc < 244) {
            sfc -= 180;
            slen[0] = (sfc % 64) >> 4, slen[1] = (sfc % 16) >> 2, slen[2] = sfc % 4, table = 4;
        } else {
            sfc -= 244;
            slen[0] = sfc / 3, slen[1] = sfc % 3, table = 5;
        }
    }
    uint32_t bits = 0;
    for (uint32_t p = 0; p < 4; ++p)
        bits += parts[table][row][p] * slen[p];
    return bits;
}

// Sets the intensity bit in the mode extension of the joint-stereo frames of the chosen blocks,
// with or without mid/side stereo. In MPEG-2 and 2.5 the right channel's compression value is
// read another way in an intensity frame: it is replaced by one (chosen by the frame's position,
// of either intensity scale) whose scale factors take as many bits, so that the Huffman data
// stays where it was and only the scale factors (the intensity positions) read differently.
// In MPEG-1 the right channel's short-block granules swap their pair of scale-factor lengths for
// another of the same sum (18 scale factors take each length), so that their positions reach the
// values above 7 that 4-bit scale factors allow.
std::vector<uint8_t> WithIntensity(std::vector<uint8_t> data, Blocks blocks, bool withMidSide, uint32_t* edited) {
    *edited = 0;
    for (const Mp3FrameAt& f : Mp3Frames(data)) {
        const uint8_t mode = data[f.offset + 3] >> 6, midSide = (data[f.offset + 3] >> 5) & 1;
        if (mode != 1 || (bool)midSide != withMidSide)
            continue;
        const bool shortBlocks = HasShortBlocks(data, f);
        if ((blocks == Blocks::Long && shortBlocks) || (blocks == Blocks::Short && !shortBlocks) ||
            !ChannelsSplitAlike(data, f))
            continue;
        if (f.mpeg1) {
            static const int8_t sameSum[16] = {-1, -1, 5, 8, -1, 2, 4, 11, 3, 7, 12, 9, 10, 14, 13, -1};
            uint8_t*            side = data.data() + f.side;
            for (uint32_t gr = 0; gr < 2; ++gr) {
                const size_t bit = Mp3WindowSwitchBit(f, gr, 1);
                if (Mp3GetBits(side, bit, 1) && Mp3GetBits(side, bit + 1, 2) == 2 && !Mp3GetBits(side, bit + 3, 1) &&
                    sameSum[Mp3GetBits(side, bit - 4, 4)] >= 0)
                    Mp3SetBits(side, bit - 4, 4, (uint32_t)sameSum[Mp3GetBits(side, bit - 4, 4)]);
            }
        } else {
            uint8_t*       side = data.data() + f.side;
            const size_t   bit  = Mp3WindowSwitchBit(f, 0, 1);
            const uint32_t sfc  = Mp3GetBits(side, bit - 9, 9);
            uint32_t       row  = 0;
            if (Mp3GetBits(side, bit, 1) && Mp3GetBits(side, bit + 1, 2) == 2)
                row = Mp3GetBits(side, bit + 3, 1) ? 2 : 1;
            const uint32_t        bits = LsfScaleFactorBits(sfc, false, row);
            std::vector<uint32_t> same;
            for (uint32_t c = 0; c < 512; ++c)
                if (LsfScaleFactorBits(c, true, row) == bits)
                    same.push_back(c);
            if (same.empty())
                continue;
            Mp3SetBits(side, bit - 9, 9, same[(f.offset / 7) % same.size()]);
        }
        data[f.offset + 3] |= 0x10;
        ++*edited;
    }
    return data;
}

// Sets the mixed-block flag of the short-block granules whose data reads the same either way.
// MPEG-1: the first scale-factor length is 0, so the long bands of the mixed block take no bits.
// MPEG-2 and 2.5: the compression value is replaced by one whose mixed-block scale factors take
// as many bits as the short-block ones did (chosen by the frame's position), so the Huffman data
// stays where it was.
std::vector<uint8_t> WithMixedBlocks(std::vector<uint8_t> data, uint32_t* edited) {
    *edited = 0;
    for (const Mp3FrameAt& f : Mp3Frames(data)) {
        uint8_t*   side   = data.data() + f.side;
        const bool joint  = (data[f.offset + 3] >> 6) == 1;
        const bool mpeg25 = !(data[f.offset + 1] & 0x10);
        for (uint32_t gr = 0; gr < (f.mpeg1 ? 2u : 1u); ++gr) {
            int      compress[2] = {-1, -1};  // the channel's new compression value, -1: not to edit
            uint32_t count       = 0;
            for (uint32_t ch = 0; ch < f.channels; ++ch) {
                const size_t bit = Mp3WindowSwitchBit(f, gr, ch);
                if (!Mp3GetBits(side, bit, 1) || Mp3GetBits(side, bit + 1, 2) != 2)
                    continue;
                if (f.mpeg1) {
                    if (Mp3GetBits(side, bit - 4, 4) < 4)
                        compress[ch] = (int)Mp3GetBits(side, bit - 4, 4);
                } else {
                    // MPEG-2.5 moves the regions' boundary from the third short band to long band 8
                    // in a mixed block: both must use one table.
                    if (mpeg25 && Mp3GetBits(side, bit + 4, 5) != Mp3GetBits(side, bit + 9, 5))
                        continue;
                    const bool intensityRight = ch == 1 && joint && (data[f.offset + 3] & 0x10);
                    const uint32_t bits = LsfScaleFactorBits(Mp3GetBits(side, bit - 9, 9), intensityRight, 1);
                    std::vector<uint32_t> same;
                    for (uint32_t c = 0; c < 512; ++c)
                        if (LsfScaleFactorBits(c, intensityRight, 2) == bits)
                            same.push_back(c);
                    if (!same.empty())
                        compress[ch] = (int)same[(f.offset / 7 + ch) % same.size()];
                }
                count += compress[ch] >= 0;
            }
            // The channels of a joint-stereo frame keep one block split: both become mixed or none.
            if (joint && count < f.channels)
                continue;
            for (uint32_t ch = 0; ch < f.channels; ++ch) {
                if (compress[ch] < 0)
                    continue;
                const size_t bit = Mp3WindowSwitchBit(f, gr, ch);
                if (!f.mpeg1)
                    Mp3SetBits(side, bit - 9, 9, (uint32_t)compress[ch]);
                Mp3SetBits(side, bit + 3, 1, 1);
                ++*edited;
            }
        }
    }
    return data;
}

// Sets the mixed-block flag of the start- and stop-block granules (block types 1 and 3): their
// two lowest subbands then take the normal window. Their scale factors and regions read as
// before, so the Huffman data stays where it was.
std::vector<uint8_t> WithMixedStartStopBlocks(std::vector<uint8_t> data, uint32_t* edited) {
    *edited = 0;
    for (const Mp3FrameAt& f : Mp3Frames(data)) {
        uint8_t* side = data.data() + f.side;
        for (uint32_t gr = 0; gr < (f.mpeg1 ? 2u : 1u); ++gr)
            for (uint32_t ch = 0; ch < f.channels; ++ch) {
                const size_t bit = Mp3WindowSwitchBit(f, gr, ch);
                if (!Mp3GetBits(side, bit, 1) || Mp3GetBits(side, bit + 1, 2) == 2)
                    continue;
                Mp3SetBits(side, bit + 3, 1, 1);
                ++*edited;
            }
    }
    return data;
}

// Signals for intensity stereo: a tone on each side over noise common to both (mid/side coding
// leaves a side channel with nothing above the tones), or noise with a tone on the left and the
// tone alone on the right (the right channel has nothing above it).
enum class Wide { None, CommonNoise, NoiseLeft };

std::vector<int16_t> WideSignal(Wide kind, uint32_t rate, double seconds) {
    const size_t                     frames = (size_t)(seconds * rate);
    std::vector<int16_t>             pcm(frames * 2);
    std::mt19937                     rng(7);
    std::normal_distribution<double> gauss(0.0, 1.0);
    const double                     pi = 3.14159265358979323846;
    for (size_t i = 0; i < frames; ++i) {
        const double t = (double)i / rate, noise = (0.6 + 0.4 * std::sin(2 * pi * 2.0 * t)) * 0.15 * gauss(rng);
        const double l = noise + 0.2 * std::sin(2 * pi * 440 * t);
        const double r = kind == Wide::CommonNoise ? noise + 0.2 * std::sin(2 * pi * 660 * t)
                                                   : 0.3 * std::sin(2 * pi * 440 * t + 1);
        pcm[2 * i]     = (int16_t)std::lrint(std::clamp(l, -1.0, 1.0) * 32000);
        pcm[2 * i + 1] = (int16_t)std::lrint(std::clamp(r, -1.0, 1.0) * 32000);
    }
    return pcm;
}

struct IntensityCase {
    const char*      name;
    Mp3Signal        signal;
    Wide             wide;
    Mp3EncodeOptions options;
    Blocks           blocks;
    bool             midSide;
    uint32_t         minEdited;
    bool             mixed = false;  // short-block granules made mixed first
};

const IntensityCase INTENSITY_CASES[] = {
    {"mpeg1 44.1k long", Mp3Signal::Music, Wide::None, {44100, 2, JOINT_STEREO, 96}, Blocks::Long, false, 10},
    {"mpeg1 48k long", Mp3Signal::Clicks, Wide::None, {48000, 2, JOINT_STEREO, 128}, Blocks::Long, false, 3},
    {"mpeg1 44.1k long, right without highs", Mp3Signal::Music, Wide::NoiseLeft, {44100, 2, JOINT_STEREO, 128},
     Blocks::Long, false, 40},
    {"mpeg1 44.1k short, right without highs", Mp3Signal::Music, Wide::NoiseLeft, {44100, 2, JOINT_STEREO, 128},
     Blocks::Short, false, 2},
    {"mpeg1 48k short", Mp3Signal::Clicks, Wide::None, {48000, 2, JOINT_STEREO, 128}, Blocks::Short, false, 3},
    {"mpeg1 44.1k mid/side mixed blocks", Mp3Signal::Clicks, Wide::None, {44100, 2, JOINT_STEREO, 96}, Blocks::Short,
     true, 8, true},
    {"mpeg1 48k mid/side long", Mp3Signal::Clicks, Wide::None, {48000, 2, JOINT_STEREO, 128}, Blocks::Long, true, 30},
    {"mpeg1 48k mid/side short", Mp3Signal::Clicks, Wide::None, {48000, 2, JOINT_STEREO, 128}, Blocks::Short, true,
     10},
    {"mpeg1 44.1k mid/side", Mp3Signal::Music, Wide::CommonNoise, {44100, 2, JOINT_STEREO, 128, false, false, true},
     Blocks::Any, true, 50},
    {"mpeg2 22.05k long", Mp3Signal::Music, Wide::None, {22050, 2, JOINT_STEREO, 48}, Blocks::Long, false, 20},
    {"mpeg2 24k, right without highs", Mp3Signal::Music, Wide::NoiseLeft, {24000, 2, JOINT_STEREO, 64}, Blocks::Any,
     false, 30},
    {"mpeg2 22.05k mid/side", Mp3Signal::Clicks, Wide::None, {22050, 2, JOINT_STEREO, 64}, Blocks::Any, true, 40},
    {"mpeg2 22.05k mid/side short", Mp3Signal::Clicks, Wide::None, {22050, 2, JOINT_STEREO, 64, false, false, true},
     Blocks::Short, true, 15},
    {"mpeg2 22.05k mid/side mixed blocks", Mp3Signal::Clicks, Wide::None,
     {22050, 2, JOINT_STEREO, 64, false, false, true}, Blocks::Short, true, 8, true},
    {"mpeg2.5 11.025k, right without highs", Mp3Signal::Music, Wide::NoiseLeft, {11025, 2, JOINT_STEREO, 32},
     Blocks::Any, false, 20},
    {"mpeg2.5 8k, right without highs", Mp3Signal::Music, Wide::NoiseLeft, {8000, 2, JOINT_STEREO, 24}, Blocks::Any,
     false, 15},
    {"mpeg2.5 8k short", Mp3Signal::Clicks, Wide::None, {8000, 2, JOINT_STEREO, 24}, Blocks::Short, false, 2},
    {"mpeg2.5 12k mid/side", Mp3Signal::Music, Wide::CommonNoise, {12000, 2, JOINT_STEREO, 32, false, false, true},
     Blocks::Any, true, 30},
};

std::vector<uint8_t> EncodeIntensityCase(const IntensityCase& c) {
    const std::vector<int16_t> pcm = c.wide == Wide::None ? Mp3MakeSignal(c.signal, c.options.rate, 2, 1.5)
                                                          : WideSignal(c.wide, c.options.rate, 1.5);
    std::vector<uint8_t> data = Mp3Encode(c.options, pcm);
    uint32_t             mixed = 0;
    return c.mixed ? WithMixedBlocks(data, &mixed) : data;
}

// Each edit must change the sound (the intensity region is not empty, or silent), and the edited
// stream must decode as libmpg123 decodes it.
TEST_F(Mp3Oracle, EditedIntensityStereoFramesDecodeAsTheReferenceDoes) {
    for (const IntensityCase& c : INTENSITY_CASES) {
        const std::vector<uint8_t> plain = EncodeIntensityCase(c);
        uint32_t                   edited = 0;
        const std::vector<uint8_t> data   = WithIntensity(plain, c.blocks, c.midSide, &edited);
        ASSERT_GE(edited, c.minEdited) << c.name;
        const Mp3Diff change = Mp3Compare(Mp3DecodeAll(data).pcm, Mp3DecodeAll(plain).pcm);
        EXPECT_GT(change.overOne, 500u) << c.name << ": the edit hardly changes the sound";
        ExpectSameAsReference(data, c.name);
    }
}

// Intensity together with mid/side stereo, libmp3lame's decoder as a second reference, on streams
// where it reads intensity stereo as libmpg123 does (elsewhere, a right channel without any value
// for one, it departs from both).
TEST_F(Mp3Oracle, EditedIntensityWithMidSideFramesDecodeAsLameDoes) {
    const OracleCase cases[] = {
        {"mpeg1 44.1k intensity", Mp3Signal::Music, {44100, 2, JOINT_STEREO, 96}},
        {"mpeg1 44.1k intensity, forced mid/side", Mp3Signal::Sweep, {44100, 2, JOINT_STEREO, 112, false, false, true}},
    };
    for (const OracleCase& c : cases) {
        uint32_t                   edited = 0;
        const std::vector<uint8_t> data   = WithIntensity(Encode(c), Blocks::Any, true, &edited);
        ASSERT_GT(edited, 10u) << c.name;
        const Mp3Decoded ours = Mp3DecodeAll(data);
        Mp3ExpectMatches(ours.pcm, Mp3DecodeLame(data, 2), c.name);
    }
}

TEST_F(Mp3Oracle, EditedMixedBlockFramesDecodeAsTheReferenceDoes) {
    const OracleCase cases[] = {
        {"mpeg1 44.1k mixed blocks", Mp3Signal::Clicks, {44100, 2, STEREO, 128}},
        {"mpeg1 32k mono mixed blocks", Mp3Signal::Clicks, {32000, 1, MONO, 48}},
        {"mpeg2 22.05k mixed blocks", Mp3Signal::Clicks, {22050, 2, STEREO, 64}},
        {"mpeg2 24k mono mixed blocks", Mp3Signal::Clicks, {24000, 1, MONO, 48}},
        {"mpeg2 16k mixed blocks", Mp3Signal::Clicks, {16000, 2, STEREO, 48}},
    };
    for (const OracleCase& c : cases) {
        uint32_t                   edited = 0;
        const std::vector<uint8_t> data   = WithMixedBlocks(Encode(c), &edited);
        ASSERT_GT(edited, 2u) << c.name;
        ExpectSameAsReference(data, c.name);
    }
}

// The flag does not depend on the block type: the two lowest subbands of a start or stop block
// with it take the normal window too.
TEST_F(Mp3Oracle, EditedMixedStartAndStopBlockFramesDecodeAsTheReferenceDoes) {
    const OracleCase cases[] = {
        {"mpeg1 44.1k mixed start/stop blocks", Mp3Signal::Clicks, {44100, 2, STEREO, 128}},
        {"mpeg1 32k mono mixed start/stop blocks", Mp3Signal::Clicks, {32000, 1, MONO, 48}},
        {"mpeg2 22.05k mixed start/stop blocks", Mp3Signal::Clicks, {22050, 2, STEREO, 64}},
        {"mpeg2.5 11.025k mixed start/stop blocks", Mp3Signal::Clicks, {11025, 2, STEREO, 32}},
    };
    for (const OracleCase& c : cases) {
        const std::vector<uint8_t> plain  = Encode(c);
        uint32_t                   edited = 0;
        const std::vector<uint8_t> data   = WithMixedStartStopBlocks(plain, &edited);
        ASSERT_GE(edited, 4u) << c.name;
        const Mp3Diff change = Mp3Compare(Mp3DecodeAll(data).pcm, Mp3DecodeAll(plain).pcm);
        EXPECT_GT(change.overOne, 100u) << c.name << ": the edit hardly changes the sound";
        ExpectSameAsReference(data, c.name);
    }
}

}  // namespace
