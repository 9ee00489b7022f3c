// The decoder's own rules around the standard's steps: the header search and its limit, the
// format record, frame sizes, a destination too small, frames of another sampling rate, streams
// entered in the middle of the bit reservoir, free-format streams.
#include "Mp3TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class Mp3Stream : public ::testing::Test {
protected:
    void SetUp() override { Mp3Start(); }

    static std::vector<uint8_t> Stream(uint32_t rate, uint32_t channels, uint32_t kbps, double seconds = 0.5,
                                       bool noReservoir = false) {
        Mp3EncodeOptions o;
        o.rate        = rate;
        o.channels    = channels;
        o.mode        = channels == 1 ? MONO : JOINT_STEREO;
        o.kbps        = kbps;
        o.noReservoir = noReservoir;
        return Mp3Encode(o, Mp3MakeSignal(Mp3Signal::Music, rate, channels, seconds));
    }
};

TEST_F(Mp3Stream, HeaderMustBeginWithinTheFirst4094Bytes) {
    const std::vector<uint8_t> clean    = Stream(44100, 2, 128);
    const Mp3Decoded           expected = Mp3DecodeAll(clean);
    const struct {
        size_t garbage;
        bool   opens;
    } cases[] = {{0, true}, {3000, true}, {4093, true}, {4094, false}, {5000, false}};
    for (const auto& c : cases) {
        std::vector<uint8_t> data(c.garbage);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = (uint8_t)(i * 7 % 0x7F);  // never a sync byte
        data.insert(data.end(), clean.begin(), clean.end());
        const Mp3Decoded got = Mp3DecodeAll(data);
        EXPECT_EQ(got.opened, c.opens) << c.garbage;
        if (c.opens) {
            EXPECT_EQ(got.pcm, expected.pcm) << c.garbage;
        }
    }
}

TEST_F(Mp3Stream, FormatAndFrameBytes) {
    const std::vector<uint8_t> data = Stream(24000, 2, 64);
    Mp3Decoder                 mp;
    SndWaveFormat              format;
    ASSERT_TRUE(Mp3Open(&mp, data.data(), (uint32_t)data.size(), &format));
    EXPECT_EQ((uint32_t)format.formatTag, (uint32_t)SND_WAVE_FORMAT_PCM);
    EXPECT_EQ((uint32_t)format.channels, 2u);
    EXPECT_EQ((uint32_t)format.samplesPerSec, 24000u);
    EXPECT_EQ((uint32_t)format.avgBytesPerSec, 96000u);
    EXPECT_EQ((uint32_t)format.blockAlign, 4u);
    EXPECT_EQ((uint32_t)format.bitsPerSample, 16u);
    EXPECT_EQ((uint32_t)format.extraSize, 0u);
    uint8_t  buffer[MP3_FRAME_PCM_BYTES];
    void*    dst  = buffer;
    uint32_t left = sizeof(buffer);
    EXPECT_EQ(Mp3DecodeFrame(&mp, &dst, &left), 1);
    EXPECT_EQ(sizeof(buffer) - left, 2304u);
    EXPECT_EQ((uint8_t*)dst, buffer + 2304);

    const struct {
        uint32_t rate, channels, bytes;
    } sizes[] = {{24000, 2, 2304}, {44100, 2, 4608}, {32000, 1, 2304}, {8000, 1, 1152}, {31999, 2, 2304}};
    for (const auto& s : sizes)
        EXPECT_EQ(Mp3FrameBytes(s.rate, s.channels, 2), s.bytes) << s.rate;
}

TEST_F(Mp3Stream, TooSmallDestinationLosesTheFrame) {
    const std::vector<uint8_t> data     = Stream(44100, 2, 128);
    const Mp3Decoded           expected = Mp3DecodeAll(data);
    Mp3Decoder                 mp;
    ASSERT_TRUE(Mp3Open(&mp, data.data(), (uint32_t)data.size(), nullptr));
    std::vector<uint8_t> buffer(MP3_FRAME_PCM_BYTES);
    void*                dst  = buffer.data();
    uint32_t             left = 1000;
    EXPECT_EQ(Mp3DecodeFrame(&mp, &dst, &left), MP3_DECODE_TOO_SMALL);
    EXPECT_EQ(left, 1000u);
    EXPECT_EQ(dst, (void*)buffer.data());
    left = MP3_FRAME_PCM_BYTES;
    ASSERT_EQ(Mp3DecodeFrame(&mp, &dst, &left), 1);
    // the next call gives the second frame
    EXPECT_EQ(0, memcmp(buffer.data(), expected.pcm.data() + 2304, MP3_FRAME_PCM_BYTES));
}

// A frame of another sampling rate is passed over as bytes that form no acceptable header; one of
// another channel count is read but yields nothing, since its samples would not fit the stream's
// format. Decoding resumes at the next frame either way.
TEST_F(Mp3Stream, FramesOfAnotherRateOrChannelCountAreSkipped) {
    const std::vector<uint8_t>    clean  = Stream(44100, 2, 128, 0.5, true);
    const std::vector<Mp3FrameAt> frames = Mp3Frames(clean);
    const Mp3Decoded              expected = Mp3DecodeAll(clean);
    ASSERT_GT(frames.size(), 10u);
    const struct {
        uint32_t rate, channels, silent;
    } cases[] = {{48000, 2, 0}, {44100, 1, 1}};
    for (const auto& c : cases) {
        const std::vector<uint8_t>    foreign = Stream(c.rate, c.channels, 128, 0.2, true);
        const std::vector<Mp3FrameAt> other   = Mp3Frames(foreign);
        ASSERT_GT(other.size(), 4u);
        std::vector<uint8_t> data(clean.begin(), clean.begin() + frames[6].offset);
        data.insert(data.end(), foreign.begin() + other[3].offset, foreign.begin() + other[3].offset + other[3].bytes);
        data.insert(data.end(), clean.begin() + frames[6].offset, clean.end());
        const Mp3Decoded got = Mp3DecodeAll(data);
        EXPECT_EQ(got.frames, expected.frames) << c.rate << " " << c.channels;
        EXPECT_EQ(got.silent, c.silent) << c.rate << " " << c.channels;
        EXPECT_EQ(got.pcm, expected.pcm) << c.rate << " " << c.channels;
    }
}

TEST_F(Mp3Stream, StreamEnteredInsideTheReservoirSkipsFramesWithoutTheirData) {
    const std::vector<uint8_t>    clean  = Stream(44100, 2, 96, 1.0);
    const std::vector<Mp3FrameAt> frames = Mp3Frames(clean);
    // the first frame after frame 10 whose main data begins in an earlier frame
    size_t cut = 10;
    while (cut < frames.size() && Mp3GetBits(clean.data() + frames[cut].side, 0, 9) == 0)
        ++cut;
    ASSERT_LT(cut + 4, frames.size());
    const std::vector<uint8_t> data(clean.begin() + frames[cut].offset, clean.end());
    const Mp3Decoded           expected = Mp3DecodeAll(clean);
    const Mp3Decoded           got      = Mp3DecodeAll(data);
    EXPECT_GE(got.silent, 1u);
    EXPECT_EQ(got.frames + got.silent, frames.size() - cut);
    // once the reservoir and the filter bank have filled, the samples are the clean stream's
    const size_t frameSamples = 2304, settled = 2 * frameSamples;
    ASSERT_GT(got.pcm.size(), settled);
    const size_t offset = expected.pcm.size() - got.pcm.size();
    EXPECT_TRUE(std::equal(got.pcm.begin() + settled, got.pcm.end(), expected.pcm.begin() + offset + settled));
}

TEST_F(Mp3Stream, FreeFormatFramesYieldNothing) {
    Mp3EncodeOptions o;
    o.freeFormat                    = true;
    o.kbps                          = 200;
    const std::vector<uint8_t> data = Mp3Encode(o, Mp3MakeSignal(Mp3Signal::Tone, 44100, 2, 0.3));
    ASSERT_FALSE(data.empty());
    const Mp3Decoded got = Mp3DecodeAll(data);
    EXPECT_TRUE(got.opened);
    EXPECT_EQ(got.frames, 0u);
    EXPECT_GT(got.silent, 5u);
}

}  // namespace
