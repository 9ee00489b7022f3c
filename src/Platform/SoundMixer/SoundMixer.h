// The software mixer under the kit and DirectSound layers: voices of PCM data mixed into 16-bit
// stereo, played through an SDL2 audio device or rendered on demand.
//
//   SoundMixerBuffer      PCM data (8-bit unsigned or 16-bit signed, mono or stereo), shared
//                         by the voices made over it; reference counted by the mixer
//   SoundMixerVoice       one playing instance of a buffer: cursor, loops, volume, pan, pitch,
//                         3-D position
//   CSoundMixer           the mixer: Open with or without an output device, buffers, voices,
//                         the listener, Render (the pull entry)
//   SoundMixerVolumeToGain   hundredths of a decibel to a linear gain
//
// Every operation takes the mixer's lock, so the game thread, the decode thread and the output
// device's thread may all use one mixer. Buffer bytes are written and read through the mixer
// (WriteBuffer/ReadBuffer) so that the output thread never sees a half-written region.
#pragma once

#include "Base/Os/Types.h"

#include <memory>
#include <mutex>
#include <vector>

struct SoundMixerBuffer;
struct SoundMixerVoice;

constexpr i32 SOUND_MIXER_LOOP_FOREVER = -1;

// 10^(mB / 2000) for mB in -10000..0; -10000 and below are silence (0), above 0 is 0 dB.
f32 SoundMixerVolumeToGain(i32 volume);

class CSoundMixer {
public:
    CSoundMixer();
    ~CSoundMixer();
    CSoundMixer(const CSoundMixer&) = delete;
    CSoundMixer& operator=(const CSoundMixer&) = delete;

    // Opens the mixer at rate Hz (16-bit stereo). With output, an SDL2 audio device is opened
    // (SDL's audio subsystem is started when needed) and pulls the mix from its own thread; its
    // obtained rate becomes the mixer's rate. Without output only Render produces samples.
    // False when the output device cannot be opened (logged).
    bool        Open(u32 rate, bool output);
    void        Close();                  // stops the output and frees every voice (and so its buffer reference)
    bool        IsOpen();
    u32         GetRate();
    const char* GetOutputName();          // the output device's name ("Software mixer" without one)

    // The name and channel count of the output device Open would use (SDL's audio subsystem is
    // started for the question when it is not running); false when there is no output.
    static bool QueryOutput(char* name, u32 chars, u32* channels);

    // Buffers. Null for channels other than 1 and 2, bits other than 8 and 16, a rate of 0 or
    // a size that is not a whole number of frames; data (may be null: silence) is copied in.
    SoundMixerBuffer* CreateBuffer(u32 channels, u32 bits, u32 rate, u32 bytes, const void* data);
    void              AddRefBuffer(SoundMixerBuffer* buffer);
    void              ReleaseBuffer(SoundMixerBuffer* buffer);  // the last reference frees it
    u32               GetBufferBytes(SoundMixerBuffer* buffer);
    u32               GetBufferRate(SoundMixerBuffer* buffer);
    u32               GetBufferBlockAlign(SoundMixerBuffer* buffer);
    // Copies bytes into / out of the buffer at offset; false when the range leaves the buffer.
    bool              WriteBuffer(SoundMixerBuffer* buffer, u32 offset, const void* data, u32 bytes);
    bool              ReadBuffer(SoundMixerBuffer* buffer, u32 offset, void* data, u32 bytes);

    // Voices: made stopped at cursor 0, volume 0 mB, pan 0, the buffer's rate, 2-D, no loops.
    SoundMixerVoice* CreateVoice(SoundMixerBuffer* buffer);   // holds a buffer reference
    void             DestroyVoice(SoundMixerVoice* voice);
    SoundMixerBuffer* GetVoiceBuffer(SoundMixerVoice* voice);
    void  Play(SoundMixerVoice* voice);               // from the cursor; repeats by the loop count
    void  Stop(SoundMixerVoice* voice);               // stops; the cursor stays
    void  SetPaused(SoundMixerVoice* voice, bool paused);
    bool  IsPlaying(SoundMixerVoice* voice);          // playing (a paused voice counts as playing)
    // Repeats after the end of the buffer: SOUND_MIXER_LOOP_FOREVER, 0 (plays to the end and
    // stops) or a number of further passes.
    void  SetLoopCount(SoundMixerVoice* voice, i32 count);
    i32   GetLoopCount(SoundMixerVoice* voice);
    u32   GetCursor(SoundMixerVoice* voice);          // in bytes, a whole frame
    void  SetCursor(SoundMixerVoice* voice, u32 bytes);  // clamped into the buffer, whole frames
    void  SetVolume(SoundMixerVoice* voice, i32 volume);  // hundredths of a decibel
    i32   GetVolume(SoundMixerVoice* voice);
    void  SetGain(SoundMixerVoice* voice, f32 gain);      // a linear gain in place of the volume
    void  SetPan(SoundMixerVoice* voice, f32 pan);        // -1 left .. +1 right, clamped
    f32   GetPan(SoundMixerVoice* voice);
    void  SetFrequency(SoundMixerVoice* voice, f32 hz);   // playback rate; 0 or less pauses it
    f32   GetFrequency(SoundMixerVoice* voice);
    // 3-D: gain by inverse distance clamped between the minimum and maximum distances with the
    // mixer's rolloff, pan from the listener-relative direction; the voice's own pan is unused.
    void  Set3d(SoundMixerVoice* voice, bool positioned);
    void  SetPosition(SoundMixerVoice* voice, const f32 position[3]);
    void  SetDistances(SoundMixerVoice* voice, f32 minDistance, f32 maxDistance);

    // Listener: position, front and top; right = top x front (left-handed, as the layers' callers
    // pass it).
    void  SetListener(const f32 position[3], const f32 front[3], const f32 top[3]);
    void  SetRolloff(f32 rolloff);
    u32   GetVoiceCount();                            // voices that exist

    // The pull entry: mixes frames stereo frames into out (2 x frames samples), advancing every
    // playing voice. The output device's thread calls it too.
    void  Render(i16* out, u32 frames);

private:
    void  RenderLocked(i16* out, u32 frames);
    void  FreeBufferLocked(SoundMixerBuffer* buffer);

    std::mutex                                    m_lock;
    std::vector<std::unique_ptr<SoundMixerVoice>> m_voices;
    std::vector<f32>                              m_mix;
    u32   m_rate = 0;
    u32   m_output = 0;  // SDL audio device id, 0 without output
    bool  m_open = false;
    bool  m_startedAudio = false;
    char  m_outputName[128] = {};
    f32   m_listenerPos[3] = {0, 0, 0};
    f32   m_listenerFront[3] = {0, 0, 1};
    f32   m_listenerTop[3] = {0, 1, 0};
    f32   m_rolloff = 1.0f;
};
