// Music objects: the current stream first, then queued requests (see SndMusic.h).
#include "Engine/Sound/SndMusic.h"

#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndCategory.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Sound/SndThread.h"
#include "Engine/Sound/SndUtility.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Riff.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr u32 MUSIC_FADE_MS        = 1000;
constexpr u32 ENVELOPE_STEP_MS     = 49;  // the volume envelope moves after more than this
constexpr u32 SCRIPT_CONTAINER     = 8;   // a chunked container of this type is a sound script

// A streamed music passes through these in order. Stop() on a music without a task, such as a
// queued one, goes straight to STATE_FINISHED, and a failed open or load ends through Update()'s
// false result without reaching it.
enum : u32 { STATE_OPENING, STATE_LOADING, STATE_PLAYING, STATE_STOPPING, STATE_FINISHED };

class CMusicHandle;

// One request and what it holds while it streams. The handle object and the music point at each
// other, and whichever goes first clears the other's pointer.
struct CMusic {
    CMusicHandle*    m_handle = nullptr;
    HDecodeTask      m_task   = nullptr;
    SndPlayInfo      m_info{};
    SndDeviceSound*  m_buffer = nullptr;
    u32              m_state  = STATE_OPENING;
    SndWaveFormat    m_format{};
    HFile            m_file      = nullptr;
    const void*      m_data      = nullptr;
    u32              m_dataBytes = 0;
    u32              m_lastEnvelope = 0;
    u32              m_fadeMs       = MUSIC_FADE_MS;
    u32              m_id           = 0;  // names the music to its task's completion callback
    std::u16string   m_name;
};

class CMusicHandle final : public CRefObject {
public:
    ~CMusicHandle() override;
    CMusic* m_music = nullptr;
};

// Only the first entry is updated, so a queued music has no file, task or buffer yet.
// DestroyMusic() both erases and deletes an entry.
std::vector<CMusic*> s_music;  // the current music first, then queued music in order of request
u32                  s_lastId;
u32                  s_state[SND_MUSIC_STATE_WORDS] = {1, 0, 0, 0, 0, 0};

i32 CurrentVolume(const CMusic* music) {
    return SndComputeVolume(music->m_info, SndCategoryFind(music->m_info.category));
}

// Also stores the sum in m_info, so a music without a buffer still keeps a current figure.
void SendVolume(CMusic* music) {
    music->m_info.volume = CurrentVolume(music);
    if (music->m_buffer)
        SndGetDevice()->SetVolume(music->m_buffer, music->m_info.volume);
}

// Replaces OnTaskEnd() for a music being destroyed, so the end of its task changes nothing here.
void NoCallback(void*) {}

// Takes an id instead of a pointer because the music may be deleted before its task ends. If music
// 3 is destroyed while stopping and music 4 is now first, the late call for 3 matches nothing.
void OnTaskEnd(void* arg) {
    const u32 id = (u32)(uintptr_t)arg;
    if (!s_music.empty() && s_music[0]->m_id == id && s_music[0]->m_state == STATE_STOPPING)
        s_music[0]->m_state = STATE_FINISHED;
}

// Gives up the buffer and the task but leaves the music in the list, where SndMusicUpdate()
// removes it once it is finished. A second call does nothing, so a fade under way is not started
// again.
void Stop(CMusic* music) {
    if (music->m_state == STATE_STOPPING || music->m_state == STATE_FINISHED)
        return;
    if (music->m_buffer) {
        // The fade must start before the release below, which gives up this music's hold on the
        // buffer. A buffer that is no longer playing gets no fade.
        if (SndGetDevice()->IsPlaying(music->m_buffer))
            SndFadeStart(music->m_buffer, music->m_fadeMs, CurrentVolume(music));
        SndGetDevice()->ReleaseSound(music->m_buffer);
        music->m_buffer = nullptr;
    }
    if (music->m_task) {
        // The stream runs until its handle is closed; the music ends when the task is gone.
        SndDecodeSetCallback(music->m_task, OnTaskEnd, (void*)(uintptr_t)music->m_id);
        HandleClose(music->m_task);
        music->m_task  = nullptr;
        music->m_state = STATE_STOPPING;
    } else {
        music->m_state = STATE_FINISHED;
    }
}

// Removes a music at once, without a fade. A stopping music has already given up its task and
// buffer, so those steps are skipped for it.
void DestroyMusic(CMusic* music) {
    if (music->m_handle)
        music->m_handle->m_music = nullptr;
    // The unlock needs the file handle, so it comes before the file is closed.
    if (music->m_data)
        FileUnlock(music->m_file, music->m_data);
    if (music->m_task) {
        SndDecodeSetCallback(music->m_task, NoCallback, nullptr);
        HandleClose(music->m_task);
    }
    HandleCloseSafe(music->m_file);
    if (music->m_buffer)
        SndGetDevice()->ReleaseSound(music->m_buffer);
    s_music.erase(std::find(s_music.begin(), s_music.end(), music));
    delete music;
}

CMusicHandle::~CMusicHandle() {
    if (m_music) {
        // Cleared first because the music outlives this object while it fades, and DestroyMusic()
        // would otherwise write through a dead pointer.
        m_music->m_handle = nullptr;
        Stop(m_music);
    }
}

// One step of the current music; false when it has finished.
bool Update(CMusic* music) {
    switch (music->m_state) {
        case STATE_OPENING: {
            // When the outside engine gives no stream, control falls through to the file below, so
            // the name still serves as a fallback.
            if (!(music->m_info.flags & SND_FLAG_FILE_MUSIC) && SndArtistryGetState() >= SND_ARTISTRY_READY) {
                if (SndArtistryStream stream = SndArtistryStart(s_state)) {
                    music->m_task              = SndOutsideStreamStart(stream);
                    music->m_info.scriptVolume = SndArtistryGetVolume(stream);
                    music->m_state             = STATE_LOADING;
                    return true;
                }
            }
            // Names come from scripts: an archive file id without an open archive is a failed open.
            u32 error = FILE_RESULT_NO_ARCHIVE;
            if (!ExtractArchiveFileId(music->m_name.c_str(), nullptr) || FileArchiveFlush(nullptr, 0))
                music->m_file = FileOpen(music->m_name.c_str(), FILE_OPEN_READ, &error);
            if (!music->m_file) {
                LogMsgW(LOG_ERROR, u"Music '%s' failed to open (%d)", (const char16_t*)CFileLabel(music->m_name.c_str()),
                        (i32)error);
                return false;
            }
            music->m_state = STATE_LOADING;
            return true;
        }
        // Runs in two stages for a file: without a task it waits for the data and starts decoding,
        // and later calls poll that task. A stream from the outside engine arrives with its task
        // and skips the first stage.
        case STATE_LOADING:
            if (music->m_task) {
                SndDeviceSound* buffer = nullptr;
                u32             bytes  = 0;
                if (!SndDecodePoll(&music->m_task, &buffer, &bytes, &music->m_format))
                    return true;
                // The poll is over but there is no buffer to play, so the music ends and the next
                // request takes over.
                if (!buffer)
                    return false;
                music->m_buffer      = buffer;
                // Play receives m_info, so the volume has to be computed into it first. This also
                // picks up a SndSetMusicVolume() made while loading.
                music->m_info.volume = CurrentVolume(music);
                SndGetDevice()->Play(music->m_info, music->m_format, music->m_buffer);
                // The envelope's time starts with the sound, so time spent opening and loading is
                // not counted.
                music->m_lastEnvelope = SndGetNow();
                music->m_state        = STATE_PLAYING;
                return true;
            }
            if (!FileIsReady(music->m_file))
                return true;
            // The data stays locked while the music exists, also when it is rejected below;
            // DestroyMusic() unlocks it.
            music->m_data = FileLock(music->m_file, &music->m_dataBytes);
            if (!music->m_dataBytes || RiffGetType(music->m_dataBytes, music->m_data) == SCRIPT_CONTAINER)
                return false;
            music->m_task = SndDecodeStart(music->m_file, music->m_data, music->m_dataBytes, music->m_info.flags, nullptr);
            ASSERT_MSG(music->m_task, "m_decodeTask");
            return true;
        case STATE_PLAYING: {
            if (!music->m_buffer)
                return true;
            const u32 now = SndGetNow();
            // Elapsed 49 ms does nothing, while 50 ms steps the envelope by 50. The unsigned
            // difference stays right when the clock wraps: from 0xFFFFFFF6 to 10 is 20.
            if (now - music->m_lastEnvelope > ENVELOPE_STEP_MS && (music->m_info.flags & SND_FLAG_VOLUME_ENV)) {
                const i32 value = music->m_info.volumeEnvelope.Step(now - music->m_lastEnvelope);
                music->m_lastEnvelope = now;
                if (value != music->m_info.scriptVolume) {
                    music->m_info.scriptVolume = value;
                    SendVolume(music);
                }
                // The last value remains in scriptVolume after the envelope is switched off.
                if (music->m_info.volumeEnvelope.IsDone())
                    music->m_info.flags &= ~SND_FLAG_VOLUME_ENV;
            }
            // The sound has ended by itself. With a task the music now waits in STATE_STOPPING for
            // OnTaskEnd(); without one it is finished in this same step.
            if (!SndGetDevice()->IsPlaying(music->m_buffer))
                Stop(music);
            return music->m_state != STATE_FINISHED;
        }
        case STATE_STOPPING: return true;
        case STATE_FINISHED: return false;
        default: ASSERT_MSG(false, "No valid case for switch variable 'm_state'"); return false;
    }
}

// Works from the back so that the current music keeps its place at the front.
void DestroyQueued() {
    while (s_music.size() > 1)
        DestroyMusic(s_music.back());
}

}  // namespace

HMusic SndMusicPlay(const char16_t* name, const SndPlayInfo& info) {
    ASSERT_MSG(!(info.flags & SND_FLAG_NO_HANDLE), "!(info.flags & SND_FLAG_NO_HANDLE)");
    CMusicHandle* handle = new CMusicHandle;
    // The handle is made before the null device test, so the caller gets one either way; without a
    // music behind it SndMusicIsAlive() gives 0.
    HMusic        result = (HMusic)HandleCreate(handle, "HMusic", SND_MUSIC_KEY, nullptr, nullptr);
    if (SndIsNullDevice())
        return result;

    CMusic* music = new CMusic;
    music->m_info = info;
    music->m_id   = ++s_lastId;
    ASSERT_MSG(!music->m_buffer, "!m_buffer");
    music->m_handle = handle;
    handle->m_music = music;
    music->m_name   = name;
    // Set after the copy of info, so these override whatever category the caller gave.
    music->m_info.category = SND_CATEGORY_MUSIC;
    music->m_info.flags |= SND_FLAG_STREAMING | SND_FLAG_CATEGORY;
    // Must come before push_back, while the first entry is still the earlier music. One with
    // SND_FLAG_KEEP_MUSIC plays on and the new request waits behind it.
    if (!s_music.empty() && !(s_music[0]->m_info.flags & SND_FLAG_KEEP_MUSIC))
        Stop(s_music[0]);
    s_music.push_back(music);
    return result;
}

// A music that is fading out still counts as alive until it is destroyed.
u32 SndMusicIsAlive(HMusic music) {
    CMusicHandle* handle = HandleGetObjectAs<CMusicHandle>(music, SND_MUSIC_KEY);
    return handle && handle->m_music ? 1 : 0;
}

void SndSetMusicVolume(HMusic music, f32 scale) {
    CMusicHandle* handle = HandleGetObjectAs<CMusicHandle>(music, SND_MUSIC_KEY);
    ASSERT_MSG(handle, "handle");
    if (!handle->m_music)
        return;
    handle->m_music->m_info.volumeOffset = SndVolumeToAttenuation(scale);
    if (handle->m_music->m_buffer)
        SendVolume(handle->m_music);
}

void SndMusicStopFade(u32 fadeMs) {
    DestroyQueued();
    if (s_music.empty())
        return;
    // A request for 5000 ms becomes 3500. The new time has no effect on a music that is already
    // stopping.
    s_music[0]->m_fadeMs = std::min(fadeMs, SND_MUSIC_MAX_STOP_FADE_MS);
    Stop(s_music[0]);
}

void SndMusicTypeVolume(u32 type) {
    if (type == SND_TYPE_MUSIC && !s_music.empty() && s_music[0]->m_buffer)
        SendVolume(s_music[0]);
}

void SndMusicStopAll() {
    DestroyQueued();
    if (!s_music.empty())
        Stop(s_music[0]);
}

// Nothing fades here: playing music is released directly, unlike in SndMusicStopAll().
void SndMusicDestroyAll() {
    while (!s_music.empty())
        DestroyMusic(s_music.back());
}

void SndMusicUpdate() {
    if (s_music.empty() || Update(s_music[0]))
        return;
    DestroyMusic(s_music[0]);
    // With A, B and C in the list, the end of A also drops B, and C is opened at the next update.
    while (s_music.size() > 1)
        DestroyMusic(s_music[0]);  // only the newest request survives
}

// An index of 6 or more is ignored. A new word counts from the next SndArtistryStart(), which is
// handed the whole record.
void SndMusicSetStateWord(u32 index, u32 value) {
    if (index < SND_MUSIC_STATE_WORDS)
        s_state[index] = value;
}
