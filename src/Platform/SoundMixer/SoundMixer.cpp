// The software mixer: voices resampled by linear interpolation into a float mix, then clamped
// into 16-bit stereo.
#include "Platform/SoundMixer/SoundMixer.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// PCM bytes with the layout the mix loop needs. In the mixer's code only data's contents and refs
// change after CreateBuffer; the size and format stay fixed, so the getters read them without the
// lock.
struct SoundMixerBuffer {
    std::vector<u8> data;
    u32 channels = 1;
    u32 bits = 16;
    u32 rate = 0;
    u32 blockAlign = 2;
    u32 frames = 0;
    // Starts at 1 for the creator. Each voice adds one, so ReleaseBuffer by the creator leaves the
    // bytes alive while a voice still uses them.
    u32 refs = 1;
};

// The state of one playback, read by the output thread during Render, so the setters change it
// only under the mixer's lock. The vector owns it, and callers hold a raw pointer that ends with
// DestroyVoice or Close.
struct SoundMixerVoice {
    SoundMixerBuffer* buffer = nullptr;
    u64  pos = 0;          // source frame, 32.32 fixed point
    bool playing = false;
    bool paused = false;
    // Further passes after the current one: 2 gives three passes in all, and -1 is never counted
    // down.
    i32  loops = 0;
    i32  volume = 0;
    // The linear factor that Render uses. volume is the same level in hundredths of a decibel,
    // kept for GetVolume, so SetVolume and SetGain must write both.
    f32  gain = 1.0f;
    f32  pan = 0.0f;
    f32  frequency = 0.0f;
    bool positioned = false;
    f32  position[3] = {0, 0, 0};
    f32  minDistance = 1.0f;
    f32  maxDistance = 1.0e9f;
};

namespace {

constexpr f32 HALF_PI = 1.57079632679f;

f32 Dot(const f32 a[3], const f32 b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Sample reader by format: channel 0 and 1 of frame i as floats in -1..1.
template <u32 BITS>
inline f32 ReadSample(const u8* data, u32 index) {
    // Unsigned 8-bit samples are centred on 128: 0 gives -1, 128 gives 0 and 255 gives about
    // 0.992.
    if constexpr (BITS == 8)
        return (static_cast<f32>(data[index]) - 128.0f) * (1.0f / 128.0f);
    else {
        i16 value;
        // A byte copy reads the sample without asking for i16 alignment or breaking the aliasing
        // rules.
        memcpy(&value, data + index * 2, 2);
        return static_cast<f32>(value) * (1.0f / 32768.0f);
    }
}

// Mixes one voice into mix (stereo floats) for frames output frames; returns false when the voice
// reached its end and stopped.
template <u32 BITS, u32 CHANNELS>
bool MixVoice(SoundMixerVoice& voice, f32* mix, u32 frames, u64 step, f32 gainL, f32 gainR) {
    // The caller holds the lock and has ruled out an empty buffer. Samples are added to mix, not
    // stored, so it must start at zero and voices can pile up in any order.
    const SoundMixerBuffer& buffer = *voice.buffer;
    const u8* data = buffer.data.data();
    const u64 total = buffer.frames;
    u64 pos = voice.pos;
    for (u32 n = 0; n < frames; ++n) {
        u64 index = pos >> 32;
        // The end is handled before reading, since the step of the previous frame may have carried
        // the cursor past the data.
        if (index >= total) {
            if (voice.loops == 0) {
                // Parks the cursor exactly at the end, which Play recognises and rewinds. The rest
                // of the block gets nothing from this voice.
                voice.pos = total << 32;
                return false;
            }
            if (voice.loops > 0)
                --voice.loops;
            // Subtracting the length instead of zeroing the cursor keeps the overshoot and its
            // fraction, so a loop stays in time. With 100 frames, a cursor at 100.25 goes on at
            // 0.25.
            pos -= total << 32;
            index -= total;
            if (index >= total) {  // a step longer than the buffer: start over
                pos &= 0xFFFFFFFFull;
                index = 0;
            }
        }
        u64 next = index + 1;
        bool haveNext = true;
        // The last frame has no successor. A voice with passes left blends towards frame 0, which
        // joins the loop without a click; one on its last pass blends towards silence.
        if (next >= total) {
            next = 0;
            haveNext = voice.loops != 0;
        }
        // The low 32 bits are the way to the next frame: 0x80000000 gives 0.5, so samples 0.2 and
        // 0.6 blend to 0.4.
        const f32 frac = static_cast<f32>(pos & 0xFFFFFFFFull) * (1.0f / 4294967296.0f);
        if constexpr (CHANNELS == 1) {
            const f32 a = ReadSample<BITS>(data, static_cast<u32>(index));
            const f32 b = haveNext ? ReadSample<BITS>(data, static_cast<u32>(next)) : 0.0f;
            const f32 s = a + (b - a) * frac;
            mix[2 * n] += s * gainL;
            mix[2 * n + 1] += s * gainR;
        } else {
            const f32 al = ReadSample<BITS>(data, static_cast<u32>(index * 2));
            const f32 ar = ReadSample<BITS>(data, static_cast<u32>(index * 2 + 1));
            f32 bl = 0.0f, br = 0.0f;
            if (haveNext) {
                bl = ReadSample<BITS>(data, static_cast<u32>(next * 2));
                br = ReadSample<BITS>(data, static_cast<u32>(next * 2 + 1));
            }
            mix[2 * n] += (al + (bl - al) * frac) * gainL;
            mix[2 * n + 1] += (ar + (br - ar) * frac) * gainR;
        }
        pos += step;
    }
    voice.pos = pos;
    // False when the last step of this block reached the end with no passes left, so the voice
    // stops now and IsPlaying doesn't wait for another block.
    return (pos >> 32) < total || voice.loops != 0;
}

using MixFn = bool (*)(SoundMixerVoice&, f32*, u32, u64, f32, f32);

// Chooses the loop once per voice and block, which keeps format tests out of the sample loop. The
// fallbacks to 16 bits and two channels rely on CreateBuffer refusing other formats.
MixFn PickMix(u32 bits, u32 channels) {
    if (bits == 8)
        return channels == 1 ? MixVoice<8, 1> : MixVoice<8, 2>;
    return channels == 1 ? MixVoice<16, 1> : MixVoice<16, 2>;
}

// Runs on SDL's audio thread. len is in bytes and a 16-bit stereo frame takes 4, so 4096 bytes ask
// for 1024 frames.
void SdlCallback(void* user, Uint8* stream, int len) {
    static_cast<CSoundMixer*>(user)->Render(reinterpret_cast<i16*>(stream), static_cast<u32>(len) / 4);
}

}  // namespace

f32 SoundMixerVolumeToGain(i32 volume) {
    if (volume <= -10000)
        return 0.0f;
    if (volume >= 0)
        return 1.0f;
    // -2000 (-20 dB) gives 0.1, and -600 gives about 0.5.
    return std::pow(10.0f, static_cast<f32>(volume) / 2000.0f);
}

CSoundMixer::CSoundMixer() = default;

CSoundMixer::~CSoundMixer() {
    Close();
}

bool CSoundMixer::Open(u32 rate, bool output) {
    // Reopening starts from nothing: voices made before are freed and their pointers must not be
    // used again.
    Close();
    ASSERT(rate > 0);
    m_rate = rate;
    strcpy(m_outputName, "Software mixer");
    if (output) {
        // The subsystem is started only if nobody else has it running, and m_startedAudio records
        // that so Close ends only what was started here.
        if (!SDL_WasInit(SDL_INIT_AUDIO)) {
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
                LogMsg(LOG_ERROR, "Sound mixer: the audio output could not start: %s", SDL_GetError());
                return false;
            }
            m_startedAudio = true;
        }
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(rate);
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 1024;
        want.callback = SdlCallback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // Only the rate may differ from the request. SDL converts the format and channel count if
        // needed, which is what lets the callback count on 4 bytes per frame.
        m_output = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        if (!m_output) {
            LogMsg(LOG_ERROR, "Sound mixer: the audio output could not open: %s", SDL_GetError());
            if (m_startedAudio)
                SDL_QuitSubSystem(SDL_INIT_AUDIO);
            m_startedAudio = false;
            return false;
        }
        // SDL opens a device paused, so the callback can't run yet while the rate and name are
        // being set.
        m_rate = static_cast<u32>(have.freq);
        const char* driver = SDL_GetCurrentAudioDriver();
        const char* name = SDL_GetAudioDeviceName(0, 0);
        snprintf(m_outputName, sizeof(m_outputName), "%s", name ? name : (driver ? driver : "Audio output"));
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_open = true;
    }
    // Unpausing comes last: from here the audio thread may call Render, which needs m_open and the
    // final rate.
    if (m_output)
        SDL_PauseAudioDevice(m_output, 0);
    return true;
}

void CSoundMixer::Close() {
    // The device is closed before the lock is taken. The callback needs that lock inside Render,
    // so holding it while SDL waits for the callback would deadlock.
    if (m_output) {
        SDL_CloseAudioDevice(m_output);  // waits for the callback to return
        m_output = 0;
    }
    if (m_startedAudio) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        m_startedAudio = false;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    // Drops only the voices' references; a buffer whose creator still holds one outlives Close.
    for (auto& voice : m_voices)
        FreeBufferLocked(voice->buffer);
    m_voices.clear();
    m_open = false;
}

bool CSoundMixer::IsOpen() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_open;
}

u32 CSoundMixer::GetRate() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_rate;
}

const char* CSoundMixer::GetOutputName() {
    // Points into the mixer itself, so the text changes with the next Open.
    return m_outputName;
}

bool CSoundMixer::QueryOutput(char* name, u32 chars, u32* channels) {
    // Remembers whether the subsystem was started just for this question, so that it is shut down
    // again and a running output is left alone.
    const bool started = !SDL_WasInit(SDL_INIT_AUDIO);
    if (started && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    // The name belongs to SDL, so it is copied out below before the subsystem may be shut down.
    const char* device = SDL_GetAudioDeviceName(0, 0);
    const char* driver = SDL_GetCurrentAudioDriver();
    SDL_AudioSpec spec{};
    u32 count = 2;
    // Stereo stands when SDL can't tell the device's layout or reports no channels.
    if (SDL_GetAudioDeviceSpec(0, 0, &spec) == 0 && spec.channels)
        count = spec.channels;
    const bool ok = driver != nullptr;
    if (chars)
        snprintf(name, chars, "%s", device ? device : (driver ? driver : ""));
    if (channels)
        *channels = count;
    if (started)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return ok;
}

SoundMixerBuffer* CSoundMixer::CreateBuffer(u32 channels, u32 bits, u32 rate, u32 bytes, const void* data) {
    if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16) || rate == 0)
        return nullptr;
    const u32 blockAlign = channels * bits / 8;
    // 16-bit stereo has a block of 4 bytes: 4096 bytes make 1024 frames, while 10 bytes are
    // refused because a partial frame would be left.
    if (bytes % blockAlign)
        return nullptr;
    auto* buffer = new SoundMixerBuffer;
    buffer->channels = channels;
    buffer->bits = bits;
    buffer->rate = rate;
    buffer->blockAlign = blockAlign;
    buffer->frames = bytes / blockAlign;
    // Silence is the midpoint of the format: 128 for unsigned 8-bit, 0 for signed 16-bit.
    buffer->data.assign(bytes, bits == 8 ? 128 : 0);
    if (data && bytes)
        memcpy(buffer->data.data(), data, bytes);
    return buffer;
}

void CSoundMixer::AddRefBuffer(SoundMixerBuffer* buffer) {
    ASSERT(buffer);
    std::lock_guard<std::mutex> guard(m_lock);
    ++buffer->refs;
}

// Call with m_lock held, because the count is a plain integer. The buffer is deleted when the
// count reaches 0, so the caller must not touch it afterwards.
void CSoundMixer::FreeBufferLocked(SoundMixerBuffer* buffer) {
    ASSERT(buffer->refs > 0);
    if (--buffer->refs == 0)
        delete buffer;
}

void CSoundMixer::ReleaseBuffer(SoundMixerBuffer* buffer) {
    ASSERT(buffer);
    std::lock_guard<std::mutex> guard(m_lock);
    FreeBufferLocked(buffer);
}

u32 CSoundMixer::GetBufferBytes(SoundMixerBuffer* buffer) {
    return static_cast<u32>(buffer->data.size());  // fixed at creation
}

u32 CSoundMixer::GetBufferRate(SoundMixerBuffer* buffer) {
    return buffer->rate;
}

u32 CSoundMixer::GetBufferBlockAlign(SoundMixerBuffer* buffer) {
    return buffer->blockAlign;
}

bool CSoundMixer::WriteBuffer(SoundMixerBuffer* buffer, u32 offset, const void* data, u32 bytes) {
    ASSERT(buffer);
    // The sum is made in 64 bits so that a large offset can't wrap round and pass the test. The
    // size never changes, so this needs no lock.
    if (static_cast<u64>(offset) + bytes > buffer->data.size())
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    if (bytes)
        memcpy(buffer->data.data() + offset, data, bytes);
    return true;
}

bool CSoundMixer::ReadBuffer(SoundMixerBuffer* buffer, u32 offset, void* data, u32 bytes) {
    ASSERT(buffer);
    if (static_cast<u64>(offset) + bytes > buffer->data.size())
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    if (bytes)
        memcpy(data, buffer->data.data() + offset, bytes);
    return true;
}

SoundMixerVoice* CSoundMixer::CreateVoice(SoundMixerBuffer* buffer) {
    ASSERT(buffer);
    auto voice = std::make_unique<SoundMixerVoice>();
    voice->buffer = buffer;
    voice->frequency = static_cast<f32>(buffer->rate);
    // The raw pointer stays good when m_voices grows or is reordered, since only the owning
    // pointers move.
    SoundMixerVoice* result = voice.get();
    std::lock_guard<std::mutex> guard(m_lock);
    ++buffer->refs;
    m_voices.push_back(std::move(voice));
    return result;
}

void CSoundMixer::DestroyVoice(SoundMixerVoice* voice) {
    ASSERT(voice);
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = std::find_if(m_voices.begin(), m_voices.end(), [voice](const auto& v) { return v.get() == voice; });
    ASSERT(found != m_voices.end());
    // Must come before the voice is overwritten below, which deletes it and with it the only way
    // to its buffer.
    FreeBufferLocked(voice->buffer);
    // Order does not matter to the mix: move the last voice into the hole.
    *found = std::move(m_voices.back());
    m_voices.pop_back();
}

SoundMixerBuffer* CSoundMixer::GetVoiceBuffer(SoundMixerVoice* voice) {
    // Needs no lock, as a voice keeps the buffer it was created with. No reference is added for
    // the caller.
    return voice->buffer;
}

void CSoundMixer::Play(SoundMixerVoice* voice) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Only a voice that ran to its end starts over; one halted by Stop goes on from where it was.
    if ((voice->pos >> 32) >= voice->buffer->frames)
        voice->pos = 0;
    voice->playing = true;
    voice->paused = false;
}

void CSoundMixer::Stop(SoundMixerVoice* voice) {
    std::lock_guard<std::mutex> guard(m_lock);
    voice->playing = false;
}

void CSoundMixer::SetPaused(SoundMixerVoice* voice, bool paused) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Leaves playing alone, so a paused voice still counts as playing and Render merely skips it.
    voice->paused = paused;
}

bool CSoundMixer::IsPlaying(SoundMixerVoice* voice) {
    std::lock_guard<std::mutex> guard(m_lock);
    return voice->playing;
}

void CSoundMixer::SetLoopCount(SoundMixerVoice* voice, i32 count) {
    std::lock_guard<std::mutex> guard(m_lock);
    voice->loops = count < 0 ? SOUND_MIXER_LOOP_FOREVER : count;
}

i32 CSoundMixer::GetLoopCount(SoundMixerVoice* voice) {
    std::lock_guard<std::mutex> guard(m_lock);
    return voice->loops;
}

u32 CSoundMixer::GetCursor(SoundMixerVoice* voice) {
    std::lock_guard<std::mutex> guard(m_lock);
    const u64 frame = std::min<u64>(voice->pos >> 32, voice->buffer->frames);
    // With 100 frames of 4 bytes an ended voice answers 396, not 400, so the result stays inside
    // the data.
    if (frame >= voice->buffer->frames)  // ended: the cursor rests on the last frame
        return voice->buffer->frames ? (voice->buffer->frames - 1) * voice->buffer->blockAlign : 0;
    return static_cast<u32>(frame) * voice->buffer->blockAlign;
}

void CSoundMixer::SetCursor(SoundMixerVoice* voice, u32 bytes) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Rounds down to a whole frame: byte 10 with 4-byte frames is frame 2. A place past the end
    // becomes the last frame, so Play still starts there and doesn't rewind.
    u64 frame = bytes / voice->buffer->blockAlign;
    if (frame >= voice->buffer->frames)
        frame = voice->buffer->frames ? voice->buffer->frames - 1 : 0;
    voice->pos = frame << 32;
}

void CSoundMixer::SetVolume(SoundMixerVoice* voice, i32 volume) {
    const f32 gain = SoundMixerVolumeToGain(volume);
    std::lock_guard<std::mutex> guard(m_lock);
    voice->volume = std::clamp(volume, -10000, 0);
    voice->gain = gain;
}

i32 CSoundMixer::GetVolume(SoundMixerVoice* voice) {
    std::lock_guard<std::mutex> guard(m_lock);
    return voice->volume;
}

void CSoundMixer::SetGain(SoundMixerVoice* voice, f32 gain) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Infinity and NaN become silence, since a NaN gain would spread through the shared mix.
    voice->gain = std::isfinite(gain) ? std::clamp(gain, 0.0f, 1.0f) : 0.0f;
    // The inverse of SoundMixerVolumeToGain: 0.5 gives -602. Zero is handled apart because its
    // logarithm is minus infinity, which has no integer value.
    voice->volume = voice->gain > 0.0f ? std::max(-10000, static_cast<i32>(std::lround(2000.0 * std::log10(voice->gain)))) : -10000;
}

void CSoundMixer::SetPan(SoundMixerVoice* voice, f32 pan) {
    std::lock_guard<std::mutex> guard(m_lock);
    voice->pan = std::isfinite(pan) ? std::clamp(pan, -1.0f, 1.0f) : 0.0f;
}

f32 CSoundMixer::GetPan(SoundMixerVoice* voice) {
    std::lock_guard<std::mutex> guard(m_lock);
    return voice->pan;
}

void CSoundMixer::SetFrequency(SoundMixerVoice* voice, f32 hz) {
    std::lock_guard<std::mutex> guard(m_lock);
    // The bound keeps Render's step well within 64 bits. A rate that isn't finite becomes 0, which
    // Render skips.
    voice->frequency = std::isfinite(hz) ? std::clamp(hz, 0.0f, 1.0e6f) : 0.0f;
}

f32 CSoundMixer::GetFrequency(SoundMixerVoice* voice) {
    std::lock_guard<std::mutex> guard(m_lock);
    return voice->frequency;
}

void CSoundMixer::Set3d(SoundMixerVoice* voice, bool positioned) {
    std::lock_guard<std::mutex> guard(m_lock);
    voice->positioned = positioned;
}

void CSoundMixer::SetPosition(SoundMixerVoice* voice, const f32 position[3]) {
    std::lock_guard<std::mutex> guard(m_lock);
    memcpy(voice->position, position, sizeof(voice->position));
}

void CSoundMixer::SetDistances(SoundMixerVoice* voice, f32 minDistance, f32 maxDistance) {
    std::lock_guard<std::mutex> guard(m_lock);
    voice->minDistance = minDistance > 0.0f ? minDistance : 0.0f;
    // The maximum is raised to the minimum if needed, because std::clamp in Render requires
    // ordered bounds.
    voice->maxDistance = std::max(maxDistance, voice->minDistance);
}

void CSoundMixer::SetListener(const f32 position[3], const f32 front[3], const f32 top[3]) {
    // All three vectors change under one lock, so no block is mixed with a new position and an old
    // direction.
    std::lock_guard<std::mutex> guard(m_lock);
    memcpy(m_listenerPos, position, sizeof(m_listenerPos));
    memcpy(m_listenerFront, front, sizeof(m_listenerFront));
    memcpy(m_listenerTop, top, sizeof(m_listenerTop));
}

void CSoundMixer::SetRolloff(f32 rolloff) {
    std::lock_guard<std::mutex> guard(m_lock);
    // A rolloff of 0 turns distance attenuation off, as the gain divisor then equals the minimum
    // distance.
    m_rolloff = std::isfinite(rolloff) && rolloff > 0.0f ? rolloff : 0.0f;
}

u32 CSoundMixer::GetVoiceCount() {
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<u32>(m_voices.size());
}

void CSoundMixer::Render(i16* out, u32 frames) {
    std::lock_guard<std::mutex> guard(m_lock);
    RenderLocked(out, frames);
}

void CSoundMixer::RenderLocked(i16* out, u32 frames) {
    // Voices add to the mix, so it is cleared for each block.
    m_mix.assign(static_cast<size_t>(frames) * 2, 0.0f);
    if (!m_open || m_rate == 0) {
        // A closed mixer still fills the output, because the caller would otherwise play whatever
        // the memory held.
        memset(out, 0, static_cast<size_t>(frames) * 4);
        return;
    }
    // The listener's right hand: top x front.
    const f32* t = m_listenerTop;
    const f32* f = m_listenerFront;
    // Top (0,1,0) and front (0,0,1) give right (1,0,0). Parallel vectors give a zero vector, which
    // is left undivided and puts positioned voices at the centre.
    f32 right[3] = {t[1] * f[2] - t[2] * f[1], t[2] * f[0] - t[0] * f[2], t[0] * f[1] - t[1] * f[0]};
    const f32 rightLength = std::sqrt(Dot(right, right));
    if (rightLength > 0.0f)
        for (f32& c : right)
            c /= rightLength;

    for (auto& owned : m_voices) {
        SoundMixerVoice& voice = *owned;
        // A skipped voice keeps its cursor and loop count, so it later resumes at the same sample.
        if (!voice.playing || voice.paused || voice.frequency <= 0.0f || voice.buffer->frames == 0)
            continue;
        f32 gain = voice.gain;
        f32 pan = voice.pan;
        if (voice.positioned) {
            const f32 d[3] = {voice.position[0] - m_listenerPos[0], voice.position[1] - m_listenerPos[1],
                              voice.position[2] - m_listenerPos[2]};
            const f32 distance = std::sqrt(Dot(d, d));
            // With minimum 2, rolloff 1 and distance 6 the gain is 2 / (2 + 4), a third. Beyond
            // the maximum distance it stops falling but doesn't reach 0.
            const f32 clamped = std::clamp(distance, voice.minDistance, voice.maxDistance);
            // Within the minimum distance the voice is whole; an infinite minimum keeps it so
            // everywhere (infinity over infinity would make the whole mix NaN).
            if (voice.minDistance > 0.0f && clamped > voice.minDistance)
                gain *= voice.minDistance / (voice.minDistance + m_rolloff * (clamped - voice.minDistance));
            // A voice or listener at an infinite place has no direction (infinity over infinity):
            // it stays at the centre rather than making the whole mix NaN.
            const f32 side = distance > 0.0f ? Dot(d, right) / distance : 0.0f;
            pan            = std::isnan(side) ? 0.0f : std::clamp(side, -1.0f, 1.0f);
        }
        // Equal power: a mono voice at the centre gives each side cos(pi/4); a stereo voice keeps
        // both sides whole at the centre and loses the far side towards an edge.
        const f32 angle = (pan + 1.0f) * (HALF_PI / 2.0f);
        f32 gainL = std::cos(angle), gainR = std::sin(angle);
        if (voice.buffer->channels == 2) {
            gainL = std::min(1.0f, gainL * 1.41421356f);
            gainR = std::min(1.0f, gainR * 1.41421356f);
        }
        gainL *= gain;
        gainR *= gain;
        // Source frames per output frame in 32.32 fixed point: 22050 Hz into 44100 Hz gives 0.5,
        // or 2147483648. Double precision matters, as a float's 24 bits would let the pitch drift.
        const u64 step = static_cast<u64>(static_cast<f64>(voice.frequency) / m_rate * 4294967296.0);
        if (!PickMix(voice.buffer->bits, voice.buffer->channels)(voice, m_mix.data(), frames, step, gainL, gainR))
            voice.playing = false;
    }
    for (size_t i = 0; i < m_mix.size(); ++i) {
        // Loud voices can add up beyond full scale, and the clamp makes them flatten instead of
        // wrapping to the opposite sign. Even 1.0 scales to 32768, one above the largest i16.
        const f32 s = std::clamp(m_mix[i] * 32768.0f, -32768.0f, 32767.0f);
        out[i] = static_cast<i16>(std::lrint(s));
    }
}
