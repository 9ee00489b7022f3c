// Helpers of the decode thread's tests: sound files made at run time, our decoder's whole output,
// and a play cursor that walks a stream buffer as a device would while the queue refills it.
#pragma once

#include "Engine/Sound/Mp3/Mp3Api.h"
#include "Engine/Sound/SndTest.h"
#include "Engine/Sound/SndThread.h"

#include "Support/Mp3Streams.h"
#include "Support/SndRecordDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

inline std::vector<uint8_t> SndTestFile(uint32_t rate, uint32_t channels, double seconds, uint32_t kbps,
                                        Mp3Signal signal = Mp3Signal::Music) {
    Mp3EncodeOptions o;
    o.rate     = rate;
    o.channels = channels;
    o.mode     = channels == 1 ? MONO : JOINT_STEREO;
    o.kbps     = kbps;
    return Mp3Encode(o, Mp3MakeSignal(signal, rate, channels, seconds));
}

inline std::vector<uint8_t> SndWithAmp(const std::vector<uint8_t>& data, uint32_t leading, uint32_t trailing) {
    std::vector<uint8_t> out = {'A', 'M', 'P'};
    out.resize(SND_AMP_HEADER_BYTES);
    memcpy(out.data() + 3, &leading, 4);
    memcpy(out.data() + 7, &trailing, 4);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Our decoder over the whole file, frame after frame until one yields nothing.
inline std::vector<uint8_t> SndOurPcm(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> pcm;
    auto                 mp = std::make_unique<Mp3Decoder>();
    if (!Mp3Open(mp.get(), data.data(), (uint32_t)data.size(), nullptr))
        return pcm;
    uint8_t frame[MP3_FRAME_PCM_BYTES];
    for (;;) {
        void*    dst  = frame;
        uint32_t left = sizeof(frame);
        if (Mp3DecodeFrame(mp.get(), &dst, &left) != 1)
            break;
        pcm.insert(pcm.end(), frame, frame + sizeof(frame) - left);
    }
    return pcm;
}

// Runs queue passes until the task is done; false when it never is.
inline bool SndTestPollDone(HDecodeTask* task, SndDeviceSound** buffer, uint32_t* bytes, SndWaveFormat* format) {
    for (int pass = 0; pass < 100000; ++pass) {
        if (SndDecodePoll(task, buffer, bytes, format))
            return true;
        SndTestRunQueue();
    }
    return false;
}

struct SndHeard {
    std::vector<uint8_t> bytes;     // in the order the cursor played them
    bool                 stopLoop = false;
    uint32_t             bufferBytes = 0;
};

// Opens the stream, then moves the play cursor by random steps (never onto data not yet
// written), collecting the bytes it passes, one queue pass after each step, until maxBytes were
// heard or the stream called StopLoop (then the buffer plays to its end).
inline SndHeard SndPlayThrough(SndRecordDevice& device, HDecodeTask* task, size_t maxBytes, uint32_t seed) {
    SndHeard        heard;
    SndDeviceSound* buffer = nullptr;
    uint32_t        size   = 0;
    SndWaveFormat   format{};
    SndTestRunQueue();
    if (!SndDecodePoll(task, &buffer, &size, &format) || !buffer) {
        ADD_FAILURE() << "the stream made no buffer";
        return heard;
    }
    EXPECT_NE(*task, nullptr) << "a stream's handle stays open while it plays";
    heard.bufferBytes = size;
    std::mt19937 rng(seed);
    uint32_t     cursor = 0;
    uint64_t     played = 0;
    const size_t id     = device.SoundCount() - 1;
    while (heard.bytes.size() < maxBytes) {
        const SndRecordSound s = device.Snapshot(id);
        if (s.stopLoop) {
            heard.stopLoop = true;
            heard.bytes.insert(heard.bytes.end(), s.bytes.begin() + cursor, s.bytes.end());
            break;
        }
        const uint64_t avail = s.unlockedBytes - played;
        if (avail <= 1) {
            ADD_FAILURE() << "the stream fell behind the cursor";
            break;
        }
        uint32_t step = rng() % (size / 2) + 1;
        if (step > avail - 1)
            step = (uint32_t)(avail - 1);
        for (uint32_t i = 0; i < step; ++i)
            heard.bytes.push_back(s.bytes[(cursor + i) % size]);
        cursor = (cursor + step) % size;
        played += step;
        device.SetCursor(buffer, cursor);
        SndTestRunQueue();
    }
    device.ReleaseSound(buffer);
    return heard;
}
