// What the sound fuzz targets share: a module clock the target advances itself, a game frame, and
// a short silent MP3 file for sounds to play.
#pragma once

#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndTest.h"

#include "Base/Os/Types.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace sndfuzz {

// The clock handed to SndTestSetClock; targets move it forward between frames.
inline u32 s_now = 1000;
inline u32 Clock() {
    return s_now;
}

// One frame: the clock ms on, the listener at the origin facing +y, a pass of the decode thread's
// queue, the sound system's update.
inline void Frame(u32 ms) {
    const f32 listener[3] = {0, 0, 0}, front[3] = {0, 1, 0};
    s_now += ms;
    SndSetListener(listener, front);
    SndTestRunQueue();
    SndUpdate();
}

// `frames` silent MPEG-1 layer III frames (mono, 128 kbit/s, 44.1 kHz): empty side information.
inline void WriteTone(const std::string& path, int frames) {
    std::vector<uint8_t> frame(417, 0);
    frame[0] = 0xFF, frame[1] = 0xFB, frame[2] = 0x90, frame[3] = 0xC4;
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        abort();
    for (int i = 0; i < frames; ++i)
        fwrite(frame.data(), 1, frame.size(), file);
    fclose(file);
}

}  // namespace sndfuzz
