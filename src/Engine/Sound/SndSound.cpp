/*
 * Keeps the live sound objects and decides which of them hold a device voice. A new sound joins
 * the playing queue at once and waits there until it is started as a voice, parked as a silent
 * looping positioned sound, or turned into a script that leaves for the wake-time queue. Step
 * functions then delete finished sounds, run due scripts, hand voices to the nearest loops and
 * advance envelopes. The queues, lists and counters at the top are shared by all of this, and the
 * sound's destructor is what keeps them in balance.
 */
#include "Engine/Sound/SndSound.h"

#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndCategory.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Sound/SndQuality.h"
#include "Engine/Sound/SndRoomEffect.h"
#include "Engine/Sound/SndUtility.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Spare.h"

#include <algorithm>

namespace {

// The pool first: statics are destroyed in reverse order, and the queues and lists reach their
// nodes when destroyed.
CSpare                             s_soundPool;
// Holds the highest value at the head: class 0 is stored as -1 and class 6 as -7, so Top() is the
// sound to give up first.
TPriQ<CSoundImp, TPriorityI32High> s_playing(LINK_OFFSET(CSoundImp, m_playPriority));
TPriQ<CSoundImp, TPriorityTime>    s_scripts(LINK_OFFSET(CSoundImp, m_wakeTime));
// This list and s_loop3d use the same link, so a sound can be in only one of them: non-looping
// sounds here, looping positioned ones there.
TList<CSoundImp>                   s_checkSnd(LINK_OFFSET(CSoundImp, m_linkCheck));
TList<CSoundImp>                   s_loop3d(LINK_OFFSET(CSoundImp, m_linkCheck));
TList<CSoundImp>                   s_envelope(LINK_OFFSET(CSoundImp, m_linkEnvelope));
TList<CSoundImp>                   s_roomSounds(LINK_OFFSET(CSoundImp, m_linkRoom));
u32                                s_streamingCount;
u32                                s_loop3dCount;  // sounds in s_loop3d
// Raised and lowered by the class's own operator new and delete, so it also covers sounds that are
// in no queue.
u32                                s_liveCount;
bool                               s_scriptStepRunning;  // SndSoundScriptStep is running scripts

ISndDevice* Device() {
    return SndGetDevice();
}

// No square root is taken, so results must be compared with squared limits.
f32 DistanceSq(const f32 a[3], const f32 b[3]) {
    const f32 dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

// The class of the head of the playing queue, from its stored priority value.
u32 ClassOfValue(i32 value) {
    // Undoes the -(class + 1) set in the constructor: -3 gives class 2.
    return (u32)(-value - 1);
}

// A sound already queued keeps its place, so calling this twice does no harm.
void Requeue(CSoundImp* sound) {
    if (!sound->m_playPriority.IsLinked())
        s_playing.Add(sound);
}

void Dequeue(CSoundImp* sound) {
    if (sound->m_playPriority.IsLinked())
        s_playing.Unlink(sound);
}

template <class Fn>
void ForEachQueued(Fn fn) {
    // Walks by index, so fn must not add, remove or delete queued sounds: the positions would
    // shift under the loop.
    for (u32 i = 0; i < s_playing.Count(); ++i)
        fn(s_playing.At(i));
}

void DestroyQueuedAndLoops() {
    // Both loops fetch the head again each time, since one deletion may take other sounds with it.
    // The destructor unlinks the playing queue itself; for the loop list it relies on the link
    // leaving its list when the member is destroyed.
    while (CSoundImp* sound = s_playing.Top())
        delete sound;
    while (CSoundImp* sound = s_loop3d.Head())
        delete sound;
}

}  // namespace

// Looping is tested before the type, so a looping dialog is class 6, not 5. The important flag
// lifts only sounds that are not dialog, music or UI: an important effect is 2, a plain one 1.
u32 SndSoundPriorityClass(u32 flags) {
    if (flags & SND_FLAG_LOOPING)
        return 6;
    switch (flags & SND_FLAG_TYPE_MASK) {
        case SND_TYPE_DIALOG: return 5;
        case SND_TYPE_MUSIC: return 4;
        case SND_TYPE_UI: return 3;
        default: break;
    }
    if (flags & SND_FLAG_IMPORTANT)
        return 2;
    return (flags & SND_FLAG_TYPE_MASK) == SND_TYPE_EFFECT ? 1 : 0;
}

// ---- Handles ------------------------------------------------------------------------------------

CSoundHandle::~CSoundHandle() {
    CSoundImp* sound = m_sound;
    if (!sound)
        return;
    // Both pointers are cut before the delete, so the sound's destructor does not write back into
    // this dying handle.
    sound->m_handle = nullptr;
    m_sound         = nullptr;
    // A one-shot plays on without its handle until SndSoundCheckStep collects it; a loop or script
    // might never end by itself.
    if ((sound->m_info.flags & SND_FLAG_LOOPING) || sound->m_context)
        delete sound;
}

// ---- Sound objects ------------------------------------------------------------------------------

void* CSoundImp::operator new(size_t bytes, const char*, u32) {
    // The pool is asked for exactly this size, so a larger derived class would not fit its blocks.
    ASSERT(bytes == sizeof(CSoundImp));
    ++s_liveCount;
    return s_soundPool.New(sizeof(CSoundImp), "CSoundImp");
}

void CSoundImp::operator delete(void* block) {
    --s_liveCount;
    s_soundPool.Delete(block);
}

// C++ calls this form when a constructor throws after the matching operator new, which keeps the
// live count right.
void CSoundImp::operator delete(void* block, const char*, u32) {
    operator delete(block);
}

// The order matters: defaults and first envelope values must be in place before the volume is
// computed, and the type must be settled before the priority class. The sound is queued here,
// before its data is ready, so the queue also counts sounds still waiting to start.
CSoundImp::CSoundImp(CSndCacheImp* entry, CSoundHandle* handle, const SndPlayInfo& info, u32 flags)
    : m_info(info), m_entry(entry), m_effects(SndSoundEffectsDefaults()) {
    m_info.flags = flags;
    m_handle     = handle;
    if (handle)
        handle->m_sound = this;
    entry->AttachSound(this);

    if (!(m_info.flags & SND_FLAG_CATEGORY)) {
        m_info.category = SND_CATEGORY_DEFAULT;
        m_info.flags |= SND_FLAG_CATEGORY;
    }
    if (!(m_info.flags & SND_FLAG_VOLUME))
        m_info.scriptVolume = 0;

    if (m_info.flags & (SND_FLAG_LEVEL_FILTER | SND_FLAG_ENVELOPE_MASK))
        s_envelope.LinkTail(this);
    // Starting from the first envelope value avoids a burst at the described value before the
    // first envelope step.
    if (m_info.flags & SND_FLAG_VOLUME_ENV)
        m_info.scriptVolume = m_info.volumeEnvelope.First();
    if (m_info.flags & SND_FLAG_PITCH_ENV)
        m_info.pitch = m_info.pitchEnvelope.First();
    if (m_info.flags & SND_FLAG_PAN_ENV)
        m_info.pan = m_info.panEnvelope.First();

    m_category = SndCategoryFind(m_info.category);
    // The category supplies a type only when the description names none.
    if (!(m_info.flags & SND_FLAG_TYPE_MASK))
        m_info.flags |= (u32)m_category->GetSoundType() & SND_FLAG_TYPE_MASK;

    m_info.volume = SndComputeVolume(m_info, m_category);
    m_playPriority.Set(-(i32)(SndSoundPriorityClass(m_info.flags) + 1));
    s_playing.Add(this);
}

CSoundImp::~CSoundImp() {
    if (m_handle) {
        m_handle->m_sound = nullptr;
        m_handle          = nullptr;
    }
    ISndDevice* device = Device();
    // PrepareStream sets the flag when the task starts but counts the stream only once a buffer
    // arrives, so both are tested before the count is lowered.
    if ((m_info.flags & SND_FLAG_STREAMING) && m_buffer) {
        m_entry->ReleaseStreamBytes();
        --s_streamingCount;
    }
    m_entry->DetachSound(this);
    if (m_buffer)
        device->ReleaseSound(m_buffer);
    // Only a sound that passed through the end of Start holds a place in its category's count.
    // Looping positioned sounds never do; the voice pass limits them separately.
    if (m_info.flags & SND_FLAG_COUNTED) {
        ASSERT_MSG(m_category->GetNumPlaying(), "m_category->GetNumPlaying()");
        m_category->RemovePlaying();
    }
    HandleCloseSafe(m_context);
    HandleCloseSafe(m_streamTask);
    Dequeue(this);
    if (m_wakeTime.IsLinked())
        s_scripts.Unlink(this);
    if ((m_info.flags & SND_FLAG_LOOPING) && m_linkCheck.IsLinked())
        --s_loop3dCount;  // only the 3-D loop list links a looping sound here
}

// Unlike destroying the handle, this leaves a looping or scripted sound running.
void CSoundImp::Detach() {
    if (m_handle) {
        m_handle->m_sound = nullptr;
        m_handle          = nullptr;
    }
}

bool CSoundImp::IsAudible() {
    m_distanceSq = DistanceSq(SndGetListenerPosition(), m_info.position);
    f32 cutoff   = SndGetAudibleCutoff();
    // The cutoff is squared, so the distance scale is squared too: a distance of 2 makes the
    // cutoff four times as large. Zero means no scaling.
    if ((m_info.flags & SND_FLAG_DISTANCE) && m_info.distance != 0.0f)
        cutoff *= m_info.distance * m_info.distance;
    return m_distanceSq < cutoff;
}

// An unchanged result sends nothing. With send false the new value is stored, and a later call
// with the same result will not send it either.
void CSoundImp::UpdateVolume(bool send) {
    const i32 volume = SndComputeVolume(m_info, m_category);
    if (volume == m_info.volume)
        return;
    m_info.volume = volume;
    if (send && m_buffer)
        Device()->SetVolume(m_buffer, volume);
}

// Needs a buffer. The volume is computed again because it may have changed since construction, and
// effects go to the device before Play so that the first samples already have them.
void CSoundImp::PlayBuffer() {
    m_info.volume = SndComputeVolume(m_info, m_category);
    if (m_info.flags & SND_FLAG_3D) {
        SndComputeEffects(this);
        Device()->SetEffects(m_buffer, m_effects);
        SndSetListenerDue();
    }
    Device()->Play(m_info, m_entry->GetFormat(), m_buffer);
    m_played = true;
}

// Out of the playing queue, the sound no longer counts towards its limit and misses the passes
// over queued sounds; SndSoundRefreshVolumes visits virtual loops separately.
void CSoundImp::MakeVirtual() {
    m_virtual = 1;
    Dequeue(this);
    if (m_buffer && !(m_info.flags & SND_FLAG_STREAMING)) {
        Device()->ReleaseSound(m_buffer);
        m_buffer = nullptr;
    }
}

void CSoundImp::MakeReal() {
    // A stream keeps its buffer while virtual, and it plays on; one that went virtual at its
    // start holds the buffer its task made and plays now. Other sounds take a buffer.
    bool taken = false;
    if (!m_buffer && !m_entry->IsStreaming()) {
        m_buffer = m_entry->TakeBuffer();
        taken    = m_buffer != nullptr;
    }
    // Without data (a missing file, audio given up, a stream that made no buffer) the sound stays
    // virtual: it takes no place in the playing queue and no voice of its category.
    if (!m_buffer)
        return;
    m_virtual = 0;
    Requeue(this);
    // A sound that gave up its buffer takes another and is played anew. A stream that has already
    // played is still running and must not be played again.
    if (taken || !m_played)
        PlayBuffer();
}

// Returns 1 when the sound plays or is parked as a virtual loop, 0 when it is refused. The
// category count is raised only after the last refusal, so no early return has to undo it.
u32 CSoundImp::Start() {
    ASSERT_MSG(m_category, "m_category");
    const u32 now      = SndGetNow();
    m_startTime        = now;
    m_lastEnvelopeTick = now;
    m_lastFilterTick   = now;

    // Sounds with more than one channel are not positioned. Clearing the flags here sends a stereo
    // loop down the ordinary path below instead of into the 3-D loop list.
    if ((m_info.flags & (SND_FLAG_3D | SND_FLAG_MOVING)) && m_entry->GetFormat().channels > 1)
        m_info.flags &= ~(SND_FLAG_3D | SND_FLAG_MOVING);

    const bool streams = (m_info.flags & SND_FLAG_STREAMING) != 0;
    if (m_info.flags & SND_FLAG_3D) {
        if (m_info.flags & SND_FLAG_LOOPING) {
            if (!m_linkCheck.IsLinked()) {
                // Out of reach these hold no voice, so nothing else bounds them, and sound
                // scripts from the archive may play them without end.
                if (s_loop3dCount >= SND_MAX_LOOPING_3D_SOUNDS) {
                    LogMsgOnceW(LOG_ERROR, __FILE__, __LINE__, u"Sound '%s' not started: %u looping positioned sounds play",
                                (const char16_t*)CFileLabel(m_entry->GetFileName()), SND_MAX_LOOPING_3D_SOUNDS);
                    return 0;
                }
                ++s_loop3dCount;
            }
            s_loop3d.LinkTail(this);
            // Starts silent and holds no voice; the next voice pass that finds it in reach and
            // within its category's allowance makes it real.
            MakeVirtual();
            return 1;
        }
        // Streams are exempt from the distance test.
        if (!streams && !IsAudible())
            return 0;
    }

    // This sound is normally queued itself and so is part of the count. A newcomer must be of a
    // strictly higher class than the head to replace it; on a tie it is refused, which also means
    // a sound that is its own head never deletes itself.
    if (s_playing.Count() >= SND_MAX_QUEUED_SOUNDS) {
        CSoundImp* head = s_playing.Top();
        if (ClassOfValue(head->m_playPriority.Get()) >= SndSoundPriorityClass(m_info.flags))
            return 0;
        delete head;
    }

    if ((i64)m_category->GetNumPlaying() >= (i64)m_category->GetAllowed())
        return 0;

    // A stream's buffer was already set by PrepareStream; any other sound takes one only now.
    if (!m_entry->IsStreaming()) {
        ASSERT_MSG(!m_buffer, "!m_buffer");
        m_buffer = m_entry->TakeBuffer();
    }
    if (!m_buffer)
        return 0;

    m_info.flags |= SND_FLAG_COUNTED;
    m_category->AddPlaying();
    // A loop has no end to check for, so it stays until its handle or a mass removal deletes it.
    if (!(m_info.flags & SND_FLAG_LOOPING))
        s_checkSnd.LinkTail(this);
    PlayBuffer();
    return 1;
}

// Virtual and scripted sounds may have no buffer to ask the device about, so they count as alive.
u32 CSoundImp::IsAlive() {
    if (m_virtual || m_context)
        return 1;
    return m_buffer && Device()->IsPlaying(m_buffer) ? 1 : 0;
}

void CSoundImp::SetPosition(const f32 position[3]) {
    if (!(m_info.flags & SND_FLAG_MOVING))
        return;
    // Small moves are dropped, but the stored position stays put, so slow drift adds up until it
    // passes the threshold.
    if (DistanceSq(position, m_info.position) < SndGetCurrentQualityRow().listenerMoveSq)
        return;
    m_info.position[0] = position[0];
    m_info.position[1] = position[1];
    m_info.position[2] = position[2];
    SndSetListenerDue();
    if (m_buffer)
        Device()->SetPosition(m_buffer, m_info.position);
    if (m_context)
        SndScriptSetPosition(m_context, m_info.position);
}

void CSoundImp::SetVolume(f32 scale) {
    // The offset is kept as an attenuation, while the script context receives the plain scale.
    m_info.volumeOffset = SndVolumeToAttenuation(scale);
    UpdateVolume(true);
    if (m_context)
        SndScriptSetVolume(m_context, scale);
}

void CSoundImp::OnTypeVolume(u32 type) {
    if (GetType() == type)
        UpdateVolume(true);
}

f32 CSoundImp::GetLevel() {
    if (m_context)
        return SndScriptGetLevel(m_context);
    return m_entry->GetLevel();
}

// Called repeatedly: the first call starts the task and returns 0, later calls poll it. A return
// of 1 means decoding has ended, not that it succeeded; without a buffer, Start then refuses the
// sound.
u32 CSoundImp::PrepareStream() {
    if (!m_streamTask) {
        ASSERT_MSG(!(m_info.flags & SND_FLAG_STREAMING), "!(m_info.flags & SND_FLAG_STREAMING)");
        m_streamTask = m_entry->StartStreamTask(m_info.flags);
        m_info.flags |= SND_FLAG_STREAMING;
        return 0;
    }
    SndDeviceSound* buffer = nullptr;
    if (!m_entry->PollDecode(&m_streamTask, &buffer))
        return 0;
    if (!buffer) {
        m_entry->ClearPresent();
        return 1;
    }
    m_buffer = buffer;
    m_entry->AddStreamBytes();
    ++s_streamingCount;
    return 1;
}

// Moves the sound from the playing queue to the script queue, so it stops counting against the
// voice limit. With the clock at 1000, a script started inside the step wakes at 1001, which the
// step sees as 1 ms in the future.
void CSoundImp::StartScript(HSndScriptCode code) {
    ASSERT_MSG(!m_buffer, "!m_buffer");
    ASSERT_MSG(!m_context, "!m_context");
    m_context = SndScriptCreate(code, m_info.position, m_info.distance, m_info.flags);
    Dequeue(this);
    // A script played by a script of the running step (a script file may name itself) first
    // runs at the next step, so that the step ends.
    m_wakeTime.Set(SndGetNow() + (s_scriptStepRunning ? 1 : 0));
    s_scripts.Add(this);
}

void CSoundImp::ResetScript() {
    if (!m_context)
        return;
    SndScriptReset(m_context);
    // The queue is ordered by wake time, so the sound is taken out before the time changes and put
    // back afterwards.
    if (m_wakeTime.IsLinked())
        s_scripts.Unlink(this);
    m_wakeTime.Set(SndGetNow());
    s_scripts.Add(this);
}

// ---- Module -------------------------------------------------------------------------------------

CSoundImp* SndSoundCreate(CSndCacheImp* entry, CSoundHandle* handle, const SndPlayInfo& info, u32 flags) {
    return new CSoundImp(entry, handle, info, flags);
}

// Scripts go first, since closing their contexts closes their children. The live count is asserted
// before the pool is cleared, because any sound left would lose its memory.
void SndSoundDestroyAll() {
    while (CSoundImp* sound = s_scripts.Top())
        delete sound;
    DestroyQueuedAndLoops();
    ASSERT_MSG(!s_liveCount, "!s_liveCount");
    s_soundPool.Clear();
    s_streamingCount = 0;
}

void SndSoundRestartScripts() {
    // A reset closes the script's children, which may be scripted sounds of this queue: the walk
    // starts over after each reset and skips the sounds already reset.
    static u32 s_resetPass;
    const u32  pass = ++s_resetPass;
    for (;;) {
        CSoundImp* next = nullptr;
        for (u32 i = 0; i < s_scripts.Count() && !next; ++i) {
            if (s_scripts.At(i)->m_resetPass != pass)
                next = s_scripts.At(i);
        }
        if (!next)
            break;
        // Marked before the reset, which puts the sound back in the queue; without the mark the
        // search would find it again forever. New sounds carry 0 and passes start at 1, so they
        // count as not yet reset.
        next->m_resetPass = pass;
        next->ResetScript();
    }
    DestroyQueuedAndLoops();
}

void SndSoundFadeAll(u32 fadeMs) {
    ForEachQueued([fadeMs](CSoundImp* sound) {
        if (!sound->m_virtual && sound->m_buffer)
            SndFadeStart(sound->m_buffer, fadeMs, sound->m_info.volume);
    });
}

void SndSoundRefreshVolumes() {
    ForEachQueued([](CSoundImp* sound) { sound->UpdateVolume(true); });
    // Virtual loops are outside the playing queue; the real ones were already updated by the walk
    // above.
    for (CSoundImp* sound = s_loop3d.Head(); sound; sound = s_loop3d.Next(sound)) {
        if (sound->m_virtual)
            sound->UpdateVolume(true);
    }
}

// Each call deletes finished sounds up to the first live one, moves that one to the tail and
// stops. With A finished, B playing and C finished, A goes now and C on the next call, so the cost
// stays small however long the list is.
void SndSoundCheckStep() {
    const u32 now = SndGetNow();
    while (CSoundImp* head = s_checkSnd.Head()) {
        bool alive;
        if (head->m_info.flags & SND_FLAG_TIMED_LOOP)
            alive = (i32)(now - head->m_startTime) < (i32)head->m_info.loopTimeMs;
        else
            alive = head->IsAlive() != 0;
        if (alive) {
            s_checkSnd.Unlink(head);
            s_checkSnd.LinkTail(head);
            return;
        }
        delete head;
    }
}

// Takes the head afresh each time, since a run may add or remove scripts. A script that goes on
// has a delay of at least 1, so its new wake time lies after now and it runs once per step.
void SndSoundScriptStep() {
    const u32 now       = SndGetNow();
    s_scriptStepRunning = true;
    while (CSoundImp* head = s_scripts.Top()) {
        if ((i32)(head->m_wakeTime.Get() - now) > 0)
            break;
        const u32 delay = SndScriptRun(head->m_context);
        // The signal is taken before a finished script is deleted, while its context still exists.
        if (SndScriptTakeSignal(head->m_context))
            SndRoomEffectJoin(head);
        if (!delay) {
            delete head;
            continue;
        }
        s_scripts.Unlink(head);
        // Counted from this step, not from the old wake time: a script due at 1000 but run at 1010
        // with a delay of 50 wakes at 1060.
        head->m_wakeTime.Set(now + delay);
        s_scripts.Add(head);
    }
    s_scriptStepRunning = false;
}

// Shares out voices among looping positioned sounds. Those out of reach go virtual; the rest are
// grouped by category, nearest first, and each category's allowance is spent in that order. With 2
// allowed and squared distances 10, 20 and 30, the first two are real and the third virtual.
void SndSoundVoicePass() {
    TArray<CSoundImp*> candidates;
    for (CSoundImp* sound = s_loop3d.Head(); sound; sound = s_loop3d.Next(sound)) {
        if (sound->IsAudible())
            candidates.Add(sound);
        else if (!sound->m_context && !sound->m_virtual)
            sound->MakeVirtual();
    }
    // The stable sort keeps equally distant sounds in list order, so they do not trade voices from
    // pass to pass.
    std::stable_sort(candidates.begin(), candidates.end(), [](const CSoundImp* a, const CSoundImp* b) {
        if (a->m_info.category != b->m_info.category)
            return a->m_info.category < b->m_info.category;
        return a->m_distanceSq < b->m_distanceSq;
    });
    u32 category = 0;
    i64 n        = 0;
    for (u32 i = 0; i < candidates.Count(); ++i) {
        CSoundImp* sound = candidates[i];
        if (!i || sound->m_info.category != category) {
            category = sound->m_info.category;
            n        = 0;
        }
        // Scripted sounds use up a place but are never switched between real and virtual here.
        if (n < (i64)sound->m_category->GetAllowed()) {
            if (sound->m_virtual && !sound->m_context)
                sound->MakeReal();
            if (!sound->m_virtual || sound->m_context)
                ++n;  // one that stayed virtual for want of data leaves the voice to the next
        } else if (!sound->m_context && !sound->m_virtual) {
            sound->MakeVirtual();
        }
    }
}

void SndSoundEnvelopeStep() {
    const u32  now    = SndGetNow();
    const u32  period = SndGetCurrentQualityRow().envelopeMs;
    CSoundImp* next   = nullptr;
    for (CSoundImp* sound = s_envelope.Head(); sound; sound = next) {
        // Read before the body, which may unlink this sound.
        next          = s_envelope.Next(sound);
        SndPlayInfo& info = sound->m_info;
        // The period limits how often envelopes step, but dt is the time really elapsed, so a slow
        // tick does not slow the envelope. Without a buffer the tick is not advanced, and the
        // whole gap is made up in one step once a buffer is there.
        if ((info.flags & SND_FLAG_ENVELOPE_MASK) && sound->m_buffer && now - sound->m_lastEnvelopeTick >= period) {
            const u32 dt             = now - sound->m_lastEnvelopeTick;
            sound->m_lastEnvelopeTick = now;
            ISndDevice* device       = Device();
            if (info.flags & SND_FLAG_VOLUME_ENV) {
                const i32 volume = info.volumeEnvelope.Step(dt);
                if (volume != info.scriptVolume) {
                    info.scriptVolume = volume;
                    sound->UpdateVolume(true);
                }
                // Clearing the flag after the last step leaves the final value in place and lets
                // the sound leave the list below.
                if (info.volumeEnvelope.IsDone())
                    info.flags &= ~SND_FLAG_VOLUME_ENV;
            }
            if (info.flags & SND_FLAG_PITCH_ENV) {
                const f32 pitch = info.pitchEnvelope.Step(dt);
                if (pitch != info.pitch) {
                    info.pitch = pitch;
                    // Pitch is a ratio to the format's rate: 1.5 at 44100 samples per second sends
                    // 66150.
                    device->SetPitch(sound->m_buffer, (u32)(pitch * (f32)sound->m_entry->GetFormat().samplesPerSec));
                }
                if (info.pitchEnvelope.IsDone())
                    info.flags &= ~SND_FLAG_PITCH_ENV;
            }
            if (info.flags & SND_FLAG_PAN_ENV) {
                const f32 pan = info.panEnvelope.Step(dt);
                if (pan != info.pan) {
                    info.pan = pan;
                    device->SetPan(sound->m_buffer, pan);
                }
                if (info.panEnvelope.IsDone())
                    info.flags &= ~SND_FLAG_PAN_ENV;
            }
        }
        if (!(info.flags & (SND_FLAG_ENVELOPE_MASK | SND_FLAG_LEVEL_FILTER))) {
            s_envelope.Unlink(sound);
            continue;
        }
        if ((info.flags & SND_FLAG_LEVEL_FILTER) && sound->IsAlive()) {
            u32 ms                  = now - sound->m_lastFilterTick;
            sound->m_lastFilterTick = now;
            // Two steps within the same millisecond would give 0, so at least 1 is passed.
            sound->m_entry->FilterStep(ms ? ms : 1);
        }
    }
}

u32 SndSoundPlayingCount() {
    const u32 queued = s_playing.Count();
    // A virtual stream has left the queue but still counts as streaming, so the difference could
    // fall below zero and wrap; 0 is returned instead.
    return queued > s_streamingCount ? queued - s_streamingCount : 0;
}

u32 SndSoundStreamingCount() {
    return s_streamingCount;
}

TList<CSoundImp>& SndSoundRoomList() {
    return s_roomSounds;
}

void SndSoundEffectsStep() {
    // Reaches every queued sound with a buffer, positioned or not; virtual streams are left out
    // because they are not queued.
    ForEachQueued([](CSoundImp* sound) {
        if (!sound->m_buffer)
            return;
        SndComputeEffects(sound);
        Device()->SetEffects(sound->m_buffer, sound->m_effects);
    });
}

u32 SndSoundScriptCount() {
    return s_scripts.Count();
}

u32 SndSoundQueuedCount() {
    // Includes streams and sounds still waiting for their data.
    return s_playing.Count();
}

bool SndSoundCheckListEmpty() {
    return s_checkSnd.IsEmpty();
}
