// Test signals for the sound devices and the mixer: tones written as PCM, and levels measured
// on rendered 16-bit stereo.
#pragma once

#include "Base/Os/Types.h"

#include <cmath>
#include <cstring>
#include <vector>

// A sine of hz at rate, frames long, peak amplitude (0..1) in 16-bit PCM of channels channels
// (every channel alike).
inline std::vector<u8> SoundTone16(f64 hz, u32 rate, u32 frames, f64 amplitude, u32 channels = 1) {
    std::vector<u8> bytes(static_cast<size_t>(frames) * channels * 2);
    for (u32 i = 0; i < frames; ++i) {
        const i16 value = static_cast<i16>(std::lround(amplitude * 32767.0 * std::sin(2.0 * M_PI * hz * i / rate)));
        for (u32 c = 0; c < channels; ++c)
            memcpy(&bytes[(static_cast<size_t>(i) * channels + c) * 2], &value, 2);
    }
    return bytes;
}

// The same in 8-bit unsigned PCM.
inline std::vector<u8> SoundTone8(f64 hz, u32 rate, u32 frames, f64 amplitude, u32 channels = 1) {
    std::vector<u8> bytes(static_cast<size_t>(frames) * channels);
    for (u32 i = 0; i < frames; ++i) {
        const long value = 128 + std::lround(amplitude * 127.0 * std::sin(2.0 * M_PI * hz * i / rate));
        for (u32 c = 0; c < channels; ++c)
            bytes[static_cast<size_t>(i) * channels + c] = static_cast<u8>(value);
    }
    return bytes;
}

// Root mean square of one channel (0 left, 1 right) of interleaved stereo, frames [first, end),
// full scale 1.0.
inline f64 SoundRms(const std::vector<i16>& stereo, u32 channel, size_t first = 0, size_t end = SIZE_MAX) {
    const size_t frames = stereo.size() / 2;
    if (end > frames)
        end = frames;
    f64 sum = 0;
    for (size_t i = first; i < end; ++i) {
        const f64 s = stereo[i * 2 + channel] / 32768.0;
        sum += s * s;
    }
    return end > first ? std::sqrt(sum / static_cast<f64>(end - first)) : 0.0;
}

// Rising zero crossings per second of one channel: the frequency of a clean tone.
inline f64 SoundFrequency(const std::vector<i16>& stereo, u32 channel, u32 rate) {
    const size_t frames = stereo.size() / 2;
    size_t crossings = 0;
    for (size_t i = 1; i < frames; ++i)
        if (stereo[(i - 1) * 2 + channel] < 0 && stereo[i * 2 + channel] >= 0)
            ++crossings;
    return static_cast<f64>(crossings) * rate / static_cast<f64>(frames);
}
