// Damaged and truncated streams: no fault (the tests run under the address sanitizer), the
// damaged frame yields nothing and decoding goes on at the next good frame.
#include "Mp3TestUtil.h"

#include <gtest/gtest.h>

#include <random>

namespace {

class Mp3Damage : public ::testing::Test {
protected:
    void SetUp() override {
        Mp3Start();
        Mp3EncodeOptions o;
        o.kbps  = 96;
        m_clean = Mp3Encode(o, Mp3MakeSignal(Mp3Signal::Clicks, 44100, 2, 1.0));
        ASSERT_FALSE(m_clean.empty());
        m_frames   = Mp3Frames(m_clean);
        m_expected = Mp3DecodeAll(m_clean);
        ASSERT_EQ(m_expected.frames, m_frames.size());
    }

    // The stream with the side information of frame `index`, granule 0, channel 0 changed; the
    // frame must yield nothing and every frame from two after it must equal the clean decoding.
    void ExpectFrameSkipped(size_t index, size_t bitFromWindowSwitch, uint32_t bits, uint32_t value) {
        std::vector<uint8_t> data = m_clean;
        const Mp3FrameAt&    f    = m_frames[index];
        Mp3SetBits(data.data() + f.side, Mp3WindowSwitchBit(f, 0, 0) + bitFromWindowSwitch, bits, value);
        const Mp3Decoded got = Mp3DecodeAll(data);
        EXPECT_EQ(got.silent, 1u);
        ASSERT_EQ(got.frames, m_frames.size() - 1);
        const size_t frameSamples = 2304;
        EXPECT_TRUE(std::equal(got.pcm.begin() + (index + 1) * frameSamples, got.pcm.end(),
                               m_expected.pcm.begin() + (index + 2) * frameSamples));
    }

    std::vector<uint8_t>    m_clean;
    std::vector<Mp3FrameAt> m_frames;
    Mp3Decoded              m_expected;
};

TEST_F(Mp3Damage, BigValuesOver288SkipTheFrame) {
    // big values lie 21 bits before the window-switching flag
    ExpectFrameSkipped(8, (size_t)-21, 9, 289);
}

TEST_F(Mp3Damage, TableWithoutCodeSkipsTheFrame) {
    size_t index = 5;
    while (index < m_frames.size() &&
           Mp3GetBits(m_clean.data() + m_frames[index].side, Mp3WindowSwitchBit(m_frames[index], 0, 0), 1))
        ++index;
    ASSERT_LT(index + 3, m_frames.size());
    ASSERT_GT(Mp3GetBits(m_clean.data() + m_frames[index].side, Mp3WindowSwitchBit(m_frames[index], 0, 0) - 29, 9), 0u);
    ExpectFrameSkipped(index, 1, 5, 4);  // the first region's table: 4 has no code
}

TEST_F(Mp3Damage, TruncatedStreamsDecodeWhatTheyHold) {
    for (size_t size = 0; size < m_clean.size(); size += 211) {
        const std::vector<uint8_t> data(m_clean.begin(), m_clean.begin() + size);
        const Mp3Decoded           got = Mp3DecodeAll(data);
        EXPECT_LE(got.frames, m_frames.size());
    }
}

TEST_F(Mp3Damage, FlippedHeaderAndSideBitsNeverFault) {
    std::mt19937 rng(7);
    for (uint32_t round = 0; round < 60; ++round) {
        std::vector<uint8_t> data = m_clean;
        for (uint32_t flips = 0; flips < 8; ++flips) {
            const Mp3FrameAt& f   = m_frames[rng() % m_frames.size()];
            const size_t      end = f.side + 32 - f.offset;  // header, CRC and side information
            const size_t      bit = rng() % (end * 8);
            data[f.offset + bit / 8] ^= (uint8_t)(0x80 >> (bit % 8));
        }
        const Mp3Decoded got = Mp3DecodeAll(data);
        // the untouched frames around the damage still decode
        EXPECT_GT(got.frames, m_frames.size() / 2) << round;
    }
}

TEST_F(Mp3Damage, RandomBytesInsideAStreamNeverFault) {
    std::mt19937 rng(11);
    for (uint32_t round = 0; round < 40; ++round) {
        std::vector<uint8_t> data = m_clean;
        const size_t         at = rng() % data.size(), count = std::min<size_t>(rng() % 700, data.size() - at);
        for (size_t i = 0; i < count; ++i)
            data[at + i] = (uint8_t)rng();
        const Mp3Decoded got = Mp3DecodeAll(data);
        EXPECT_GT(got.frames, m_frames.size() / 2) << round;
    }
}

}  // namespace
