// Playing a cinematic script: segments become timed events, and the general events run on the
// script clock (fades, texts, sounds, volumes, characters, the environment, post-processing,
// repeats).
#include "Cinematic/Cli/CiCliScript.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Cinematic/Cli/CiCliScriptPriv.h"
#include "Cinematic/Cli/CinematicCliProcs.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Map/Map.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Text/Text.h"

#include <algorithm>

namespace {

constexpr u32 TEXT_SPEAKER_LINE = 754;  // "name: line"
constexpr u32 SOUND_SCRIPTED    = 0x2000;
constexpr u32 SOUND_CHARACTER   = 0x10000;  // a character's sound of neither type 1 nor 3
constexpr u32 FADE_COLOUR_BLACK = 0xFF000000;
constexpr u32 FADE_FLAGS_OPAQUE = 7;
constexpr f32 HEIGHT_ABOVE_EYE  = 80.0f;

// Statement 13's categories, as sound types.
constexpr u32 s_categoryTypes[CINE_SOUND_CATEGORIES] = {SND_TYPE_BACKGROUND, SND_TYPE_EFFECT, SND_TYPE_MUSIC,
                                                        SND_TYPE_DIALOG};

struct Colour {
    u8  red, green, blue, alpha;
    u32 flags;
};
constexpr Colour s_colours[CINE_COLORS] = {
    {0, 0, 0, 255, 7},       {0, 24, 3, 140, 7},     {0, 0, 0, 85, 7},    {40, 140, 255, 35, 4},
    {0, 5, 30, 70, 7},       {255, 85, 0, 20, 4},    {240, 0, 80, 90, 4}, {94, 38, 18, 255, 7},
    {255, 255, 255, 240, 4}, {255, 255, 255, 255, 4},
};

void ScriptBroadcast(u32 msgId, const void* payload) {
    FrameBroadcast(msgId, (void*)payload, nullptr);
}

// A coded text of the script or of a token, which the windows will decode: an empty one passes,
// one that is not a valid coded string is refused.
bool CodedTextOk(const char16_t* text) {
    if (!text)
        return false;
    if (!text[0] || TextValidateCoded(text))
        return true;
    LogMsg(LOG_ERROR, "Cinematic: a script text is no valid coded text; it is not shown");
    return false;
}

// True for the statements a repeat schedules again as they stand.
bool Repeated(u32 opcode) {
    switch (opcode) {
    case 1: case 10: case 11: case 12: case 34: case 40: case 41: case 50: case 51:
    case 54: case 55: case 56: case 57: case 58: case 76: case 89:
        return true;
    default:
        return false;
    }
}

}  // namespace

// ---- Beginning and playing -----------------------------------------------------------------------

void CiCliScript::Begin() {
    m_flags |= CI_SCRIPT_FLAG_BEGUN;
    for (u32 type = 0; type < SND_NUM_TYPES; ++type) {
        m_savedVolumes[type] = SndGetTypeVolume(type);
        SndFadeTypeVolume(type, 1.0f, 0);
    }
    CameraBegin();
}

void CiCliScript::PlaySegment(u32 segment) {
    if (segment >= m_segments.Count())
        return;
    if (segment != 0)
        CameraPrelude(segment);
    const CiCliSegment range = m_segments[segment];
    for (u32 i = range.first; i < range.first + range.count; ++i) {
        const CiCliStatement& st = m_statements[i];
        switch (CiCliStatementList(st.opcode)) {
        case CI_LIST_GENERAL: {
            CiCliGeneralEvent* event = NewGeneralEvent(st.time + m_time, st.opcode, st.group, st.val);
            if (event)
                m_generalEvents.LinkTail(event);
            break;
        }
        case CI_LIST_ANGLE:
        case CI_LIST_FOV:
        case CI_LIST_LOOKAT:
            CameraAddEvent(st);
            break;
        default:
            break;
        }
    }
    if (!m_eventAngle)
        m_eventAngle = m_angleEvents.Head();
    if (!m_eventFov)
        m_eventFov = m_fovEvents.Head();
    if (!m_eventLookAt)
        m_eventLookAt = m_lookAtEvents.Head();
}

CiCliGeneralEvent* CiCliScript::NewGeneralEvent(f32 time, u32 opcode, u32 group, const u32* val) {
    // Repeats within repeats of one group multiply their events; a script holds a bounded number.
    if (m_pendingGeneral >= CINE_PENDING_EVENTS_MAX || (m_capReached && opcode == CI_OP_REPEAT)) {
        if (!m_capReached)
            LogMsg(LOG_ERROR, "Cinematic: %u events pending; the script schedules no more repeats", m_pendingGeneral);
        m_capReached = true;
        return nullptr;
    }
    ++m_pendingGeneral;
    return new CiCliGeneralEvent{{}, time, opcode, group, {val[0], val[1], val[2]}};
}

void CiCliScript::Advance(f32 seconds) {
    m_time += seconds;
    m_soundsFull = false;
    CameraAdvance();
    // A repeat run here inserts its events into this same walk.
    while (CiCliGeneralEvent* event = m_generalEvents.Head()) {
        if (event->time > m_time)
            break;
        Execute(*event);
        m_generalEvents.Unlink(event);
        delete event;
        --m_pendingGeneral;
    }
}

void CiCliScript::Skip() {
    m_flags |= CI_SCRIPT_FLAG_ENDING;
    FreeEvents();
    CameraSkip();
}

// ---- Repeats -------------------------------------------------------------------------------------

void CiCliScript::Repeat(const CiCliGeneralEvent& event) {
    const u32 count = event.val[0];
    if (!count)
        return;
    if (!m_repeatGroupsMade) {
        m_repeatGroupsMade = true;
        for (u32 i = 0; i < m_statements.Count(); ++i) {
            const CiCliStatement& st = m_statements[i];
            if (st.opcode != CI_OP_REPEAT && !Repeated(st.opcode))
                continue;
            RepeatGroup& group = m_repeatGroups[st.group];
            group.all.push_back(i);
            if (st.opcode != CI_OP_REPEAT)
                group.notRepeats.push_back(i);
        }
    }
    const auto found = m_repeatGroups.find(event.group);
    if (found == m_repeatGroups.end())
        return;
    // Each walk of a group costs its length: past the bound the repeats that would schedule
    // nothing are not visited, and a walk ends when no event fits any more, so that a script of
    // many repeats (a transfer's 150,000) runs its repeats in a moment, not for tens of seconds.
    const std::vector<u32>& indexes = m_capReached ? found->second.notRepeats : found->second.all;
    CiCliGeneralEvent* previous = nullptr;
    for (const u32 index : indexes) {
        ++m_repeatSteps;
        const CiCliStatement& st = m_statements[index];
        const u32 nested[3] = {count - 1, 0, 0};
        const u32* val      = st.opcode == CI_OP_REPEAT ? nested : st.val;
        CiCliGeneralEvent* added = NewGeneralEvent(event.time + st.time, st.opcode, event.group, val);
        if (!added) {
            if (m_pendingGeneral >= CINE_PENDING_EVENTS_MAX)
                break;
            continue;
        }
        // After every event due no later, searching on from the one added before it.
        CiCliGeneralEvent* at   = previous ? previous : m_generalEvents.Head();
        CiCliGeneralEvent* last = nullptr;
        while (at && at->time <= added->time) {
            last = at;
            at   = m_generalEvents.Next(at);
        }
        if (last)
            m_generalEvents.Link(added, LIST_LINK_AFTER, last);
        else if (at)
            m_generalEvents.Link(added, LIST_LINK_BEFORE, at);
        else
            m_generalEvents.LinkTail(added);
        previous = added;
    }
}

// ---- Sounds --------------------------------------------------------------------------------------

HSound CiCliScript::PlaySound(u32 flags, u32 fileId, u32 percent, SoundPlace place, u32 key) {
    if (!fileId || fileId > FILE_ID_MAX) {
        if (fileId)
            LogMsg(LOG_ERROR, "Cinematic: sound file id %u is out of range", fileId);
        return nullptr;
    }
    if (!RoomForSound())
        return nullptr;
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(fileId, path);
    const CinematicCliAgentViewProcs& av = CinematicCliAv();

    HSound sound = nullptr;
    switch (place) {
    case SOUND_PLACE_NONE:
        sound = SndPlay(path, flags | SOUND_SCRIPTED);
        break;
    case SOUND_PLACE_POSITION:
        if (const CiCliPosition* token = FindPosition(key)) {
            const f32 at[3] = {token->position.x, token->position.y, token->position.z};
            sound           = SndPlay3d(path, flags | SOUND_SCRIPTED, at, 0.0f);
        } else {
            sound = SndPlay(path, flags | SOUND_SCRIPTED);
        }
        break;
    case SOUND_PLACE_CHARACTER: {
        const u32 f = flags | SOUND_SCRIPTED | (flags & 3 ? 0 : SOUND_CHARACTER);
        const CiCliToken* token = FindToken(key);
        if (token && av.validate(token->agentId)) {
            Vec3 position{};
            av.agentGetPosition(&position, token->agentId);
            const f32 at[3] = {position.x, position.y, position.z};
            sound           = SndPlay3d(path, f, at, 0.0f);
        } else {
            sound = SndPlay(path, f);
        }
        break;
    }
    }
    if (!sound)
        return nullptr;
    if (percent < 100)
        SndSetVolume(sound, (f32)percent * 0.01f);
    m_sounds.Add(sound);
    return sound;
}

// A segment played again and again (each message a few bytes) would otherwise hold a handle for
// every sound it ever started. Sounds end only between frames, so when a closing pass frees less
// than a quarter of the bound, the frame's further plays are refused rather than walking the
// handles again for each.
bool CiCliScript::RoomForSound() {
    if (m_sounds.Count() >= CINE_SOUNDS_MAX && !m_soundsFull) {
        for (u32 i = 0; i < m_sounds.Count();) {
            if (SndIsAlive(m_sounds[i])) {
                ++i;
                continue;
            }
            HandleClose(m_sounds[i]);
            m_sounds.DeleteUnordered(i);
        }
        m_soundsFull = m_sounds.Count() > CINE_SOUNDS_MAX - CINE_SOUNDS_MAX / 4;
    }
    if (!m_soundsFull)
        return true;
    if (!m_soundCapLogged)
        LogMsg(LOG_ERROR, "Cinematic: %u sounds playing; the script starts no more this frame", m_sounds.Count());
    m_soundCapLogged = true;
    return false;
}

// ---- Running a general event ---------------------------------------------------------------------

void CiCliScript::SpeakerLine(u32 key, u32 lineOffset, bool deferred) {
    const CiCliToken* token = FindToken(key);
    if (!token)
        return;
    const char16_t* name = Text(token->nameOffset);
    const char16_t* line = Text(lineOffset);
    if (!CodedTextOk(name) || !CodedTextOk(line) || !name[0] || !line[0])
        return;
    const char16_t* text =
        TextEncodeIdParams(TEXT_SPEAKER_LINE, {{TEXT_PARAM_CODED_1, name}, {TEXT_PARAM_CODED_1 + 1, line}});
    if (deferred) {
        CiCliScriptSetDeferredLine(text);
        return;
    }
    const CiCliUiText payload = {text, CINE_LINE_MS};
    ScriptBroadcast(UI_MSG_CINEMATIC_TEXT, &payload);
}

void CiCliScript::Execute(const CiCliGeneralEvent& event) {
    const CinematicCliAgentViewProcs& av = CinematicCliAv();
    const u32* val = event.val;
    // The character statements act on the token's agent; a key without a token does nothing.
    const CiCliToken* token   = FindToken(val[0]);
    const u32         agentId = token ? token->agentId : 0;

    switch (event.opcode) {
    case 10: {
        const CiCliUiFadeIn payload = {(f32)val[0] / 1000.0f};
        ScriptBroadcast(UI_MSG_CINEMATIC_FADE_IN, &payload);
        break;
    }
    case 11: {
        const CiCliUiFadeTo payload = {(f32)val[0] / 1000.0f, FADE_COLOUR_BLACK, FADE_FLAGS_OPAQUE};
        ScriptBroadcast(UI_MSG_CINEMATIC_FADE_TO, &payload);
        break;
    }
    case 12: {
        CiCliUiFadeTo payload = {(f32)val[0] / 1000.0f, FADE_COLOUR_BLACK, FADE_FLAGS_OPAQUE};
        if (val[1] < CINE_COLORS) {
            const Colour& c = s_colours[val[1]];
            payload.colour  = (u32)c.alpha << 24 | (u32)c.red << 16 | (u32)c.green << 8 | c.blue;
            payload.flags   = c.flags;
        }
        ScriptBroadcast(UI_MSG_CINEMATIC_FADE_TO, &payload);
        break;
    }
    case 13: {
        // Categories past the table change nothing; a percent past 100 is full volume.
        if (val[0] >= CINE_SOUND_CATEGORIES)
            break;
        const u32 percent = val[1] > 100 ? 100 : val[1];
        SndFadeTypeVolume(s_categoryTypes[val[0]], (f32)percent * 0.01f, val[2]);
        m_flags |= CI_SCRIPT_FLAG_VOLUMES;
        break;
    }
    case 14: PlaySound(1, val[0], val[1], SOUND_PLACE_NONE, 0); break;
    case 15: PlaySound(1, val[1], val[2], SOUND_PLACE_CHARACTER, val[0]); break;
    case 16: PlaySound(3, val[0], val[1], SOUND_PLACE_NONE, 0); break;
    case 17: PlaySound(1, val[1], val[2], SOUND_PLACE_POSITION, val[0]); break;
    case 18: PlaySound(4, val[0], val[1], SOUND_PLACE_NONE, 0); break;
    case 19: {
        const HSound sound = PlaySound(4, val[1], val[2], SOUND_PLACE_CHARACTER, val[0]);
        if (sound && token) {
            av.charSetLipSyncSound(agentId, sound);
            // Each character's lip sync is stopped once at the end, however often it was given.
            if (std::find(m_lipSyncAgents.begin(), m_lipSyncAgents.end(), agentId) == m_lipSyncAgents.end())
                m_lipSyncAgents.Add(agentId);
        }
        break;
    }
    case 20:
        if (MapIsCreated())
            MapEnvFade(val[0], val[1], (f32)val[2] / 1000.0f);
        break;
    case 21: {
        const CiCliUiShake payload = {(f32)val[0] * 0.01f * 32.0f, (f32)val[1] / 1000.0f};
        ScriptBroadcast(UI_MSG_CAMERA_SHAKE, &payload);
        break;
    }
    case 22: {
        const CiCliUiShakeSmooth payload = {(f32)val[0], (f32)val[1] * 0.01f, (f32)val[2] / 1000.0f};
        ScriptBroadcast(UI_MSG_CAMERA_SHAKE_SMOOTH, &payload);
        break;
    }
    case 27:
        if (!token)
            break;
        if (av.validate(agentId))
            m_zOffset = av.agentGetHeight(agentId) - HEIGHT_ABOVE_EYE;
        else
            LogMsg(LOG_ERROR, "Character token %d invalid agent", (i32)val[0]);
        break;
    case 28:
        m_zOffset = 0.0f;
        break;
    case 34: {
        const char16_t* text = Text(val[0]);
        if (!CodedTextOk(text))
            break;
        const CiCliUiText payload = {text, val[1] * 1000};
        ScriptBroadcast(UI_MSG_CINEMATIC_TEXT, &payload);
        break;
    }
    case 37:
        if (token)
            av.charFadeTo(agentId, (f32)val[1] / 100.0f, val[2]);
        break;
    case 40:
        SpeakerLine(val[0], val[1], false);
        break;
    case 41:
        SpeakerLine(val[0], val[1], false);
        SpeakerLine(val[0], val[2], true);
        break;
    case 44:
        if (token)
            av.charReequip(agentId, val[1]);
        break;
    case 50:
    case 51:
        if (token)
            av.charPlayEmote(agentId, val[1], event.opcode == 51, 0);
        break;
    case 52:
    case 53:
        if (!token)
            break;
        if (!val[2] && event.opcode == 52)
            LogMsg(LOG_ERROR, "CharacterAnimateOffset will choose a random animation if offset is 0!");
        else if (!val[2])
            LogMsg(LOG_ERROR, "CharacterAnimateLoopBeginOffset will choose a random animation if offset is 0!");
        av.charPlayEmote(agentId, val[1], event.opcode == 53, val[2]);
        break;
    case 54:
        if (token)
            av.charEndEmote(agentId);
        break;
    case 55:
    case 58:
        if (token)
            av.charPlaySequence(agentId, val[1], event.opcode == 58);
        break;
    case 56:
        if (token)
            av.charStopSequence(agentId, val[1]);
        break;
    case 57:
        if (token)
            av.charSetSequenceWeight(agentId, val[1], (f32)val[2] / 100.0f);
        break;
    case 76: {
        const char16_t* text  = Text(val[0]);
        const char16_t* text2 = Text(val[1]);
        if (!CodedTextOk(text) || !CodedTextOk(text2))
            break;
        const CiCliUiLabel payload = {text, text2, val[2]};
        ScriptBroadcast(UI_MSG_CINEMATIC_LABEL, &payload);
        break;
    }
    case 82:
        // The blend's spring cannot step a smoothing time of 0 (its weight would become NaN for
        // good): a fade in over 0 ms takes the shortest it steps, 1 ms, and is in within a frame
        // or two.
        PostProcFadeIn((f32)std::max(val[0], 1u) / 1000.0f);
        break;
    case 83:
        PostProcSetBloomTarget((f32)val[0] / 100.0f);
        break;
    case 84:
        PostProcSetMotionBlur((f32)val[0] / 100.0f, (f32)val[1] / 100.0f);
        break;
    case 85:
        PostProcFadeOut((f32)val[0] / 1000.0f);
        break;
    case 86: {
        u8 colour[4] = {};
        if (val[2] < CINE_COLORS) {
            const Colour& c = s_colours[val[2]];
            colour[0]       = c.blue;
            colour[1]       = c.green;
            colour[2]       = c.red;
            colour[3]       = c.red;
        }
        PostProcSetTint((f32)val[0] / 100.0f, colour, (f32)val[1] / 100.0f);
        break;
    }
    case 89:
        // Terrain option 1 lets the terrain update during the cinematic, 0 holds it.
        if (MapIsCreated())
            MapTerrainEnableUpdates(val[0] != 0);
        break;
    case CI_OP_REPEAT:
        Repeat(event);
        break;
    default:  // statement 1 and anything without an action
        break;
    }
}
