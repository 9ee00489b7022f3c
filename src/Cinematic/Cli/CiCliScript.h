// A cinematic script: the server's cut-scene as statements grouped by segment, the server's
// character and position tokens and the script's texts; playing a segment turns its statements
// into timed events on three camera tracks (angle, field of view, look-at) and one list of
// general events, which the script runs on its own clock.
//
//   Life        CiCliScript (bytes, count) parses; Begin; AddToken; PlaySegment; Advance;
//               Skip; SetEnding; EndStep; delete (the clean-up: lip sync, sounds, opacity,
//               post-processing, sound type scales)
//   Reads       IsBegun, IsEnding, HasGeneralEvents, FindToken, FindPosition, TokenName
//   Camera      CameraBegin, CameraPrelude, CameraAddEvent, CameraAdvance, CameraSkip,
//               CameraOutput (CinematicCam.cpp)
//
// The bytes are the server's: whatever they hold, parsing keeps the statements read before the
// first one it cannot read, and playing never asserts. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Sound/Snd.h"

#include <bit>
#include <unordered_map>
#include <vector>

// Script flags.
constexpr u32 CI_SCRIPT_FLAG_CAMERA_RESET  = 0x01;  // segment 1 read the game camera again
constexpr u32 CI_SCRIPT_FLAG_LOOKAT_MOVING = 0x02;  // the look-at point is being interpolated
constexpr u32 CI_SCRIPT_FLAG_VOLUMES       = 0x04;  // a sound category volume was changed
constexpr u32 CI_SCRIPT_FLAG_BEGUN         = 0x08;
constexpr u32 CI_SCRIPT_FLAG_ENDING        = 0x10;  // ends at the first frame without general events

constexpr u32 CINE_SOUND_CATEGORIES = 4;  // statement 13's categories: sound types 0, 1, 3, 4
constexpr u32 CINE_COLORS           = 10;
// General events a script holds at most: a repeat beyond it schedules nothing more.
constexpr u32 CINE_PENDING_EVENTS_MAX = 10000;
// Events the three camera tracks hold at most together: a segment played beyond it adds none.
constexpr u32 CINE_PENDING_CAMERA_MAX = 10000;
// Sound handles a script holds at most: at the bound the handles of ended sounds are closed, and
// while most of those held still play, the frame's further plays are refused.
constexpr u32 CINE_SOUNDS_MAX         = 10000;
// Token additions a script takes at most: each keeps its name in the text buffer, so further
// ones are refused.
constexpr u32 CINE_TOKEN_ADDITIONS_MAX = 10000;
constexpr f32 CINE_DEFAULT_FOV        = 1.308997f;  // 75 degrees

constexpr u32 CINE_LINE_MS          = 10000;  // how long a character's line shows

// Payloads of the UI messages the scripts broadcast (the cinematic effects window and the game
// view read them during the broadcast).
struct CiCliUiText {  // UI_MSG_CINEMATIC_TEXT
    const char16_t* text;
    u32             milliseconds;
};
struct CiCliUiLabel {  // UI_MSG_CINEMATIC_LABEL
    const char16_t* text;
    const char16_t* text2;
    u32             milliseconds;
};
struct CiCliUiFadeIn {  // UI_MSG_CINEMATIC_FADE_IN
    f32 seconds;
};
struct CiCliUiFadeTo {  // UI_MSG_CINEMATIC_FADE_TO
    f32 seconds;
    u32 colour;  // ARGB
    u32 flags;
};
struct CiCliUiShake {  // UI_MSG_CAMERA_SHAKE
    f32 amplitude;
    f32 seconds;
};
struct CiCliUiShakeSmooth {  // UI_MSG_CAMERA_SHAKE_SMOOTH
    f32 amplitude;
    f32 period;
    f32 seconds;
};

// Statement numbers that the reader and the camera tell apart.
constexpr u32 CI_OP_POSITION         = 8;   // a position token at parse time
constexpr u32 CI_OP_POSITION_GROUND  = 9;   // the same on the terrain
constexpr u32 CI_OP_ANGLE            = 23;
constexpr u32 CI_OP_ANGLE_END        = 24;
constexpr u32 CI_OP_FOV              = 25;
constexpr u32 CI_OP_FOV_END          = 26;
constexpr u32 CI_OP_LOOK_CHAR        = 29;
constexpr u32 CI_OP_LOOK_POSITION    = 30;
constexpr u32 CI_OP_LOOK_RELATIVE    = 31;
constexpr u32 CI_OP_LOOK_END         = 32;
constexpr u32 CI_OP_LOOK_FOLLOW      = 33;
constexpr u32 CI_OP_REPEAT           = 90;

// The lists a statement's events go to.
enum CiStatementList : u32 {
    CI_LIST_NONE    = 0,  // no definition, or a position token
    CI_LIST_GENERAL = 1,
    CI_LIST_ANGLE   = 2,
    CI_LIST_FOV     = 3,
    CI_LIST_LOOKAT  = 4,
};
CiStatementList CiCliStatementList(u32 opcode);  // any number; CI_LIST_NONE past the table

// A value word holds an integer or the bits of a float, as the statement's definition stores it.
inline f32 CiCliFloat(u32 word) {
    return std::bit_cast<f32>(word);
}
inline u32 CiCliWord(f32 value) {
    return std::bit_cast<u32>(value);
}
// An angle in radians from whole degrees, reduced into -pi .. pi in single precision.
f32 CiCliAngleFromDegrees(i32 degrees);
// fmod by 2 pi, then above pi less 2 pi and below -pi plus 2 pi (single precision).
f32 CiCliWrapAngle(f32 radians);

struct CiCliStatement {
    u32 opcode;
    u32 group;
    u32 segment;
    f32 time;    // seconds from the start of its segment
    u32 val[4];  // val0 .. val3
};

struct CiCliSegment {
    u32 first;
    u32 count;
};

struct CiCliGeneralEvent {
    TLink<CiCliGeneralEvent> link;
    f32 time;  // on the script clock
    u32 opcode;
    u32 group;
    u32 val[3];
};

struct CiCliAngle {
    f32 distance;
    f32 yaw;    // radians
    f32 pitch;  // radians
    u32 raw;    // the flag word of the event it came from (printed only)
};

// Camera event flags.
constexpr u32 CI_CAM_EASE_IN      = 0x01;
constexpr u32 CI_CAM_YAW_DOWN     = 0x02;
constexpr u32 CI_CAM_YAW_UP       = 0x04;
constexpr u32 CI_CAM_EASE_OUT     = 0x08;
constexpr u32 CI_CAM_TRACKING     = 0x10;
constexpr u32 CI_CAM_INTERPOLATE  = 0x20;
constexpr u32 CI_CAM_CHARACTER    = 0x40;
constexpr u32 CI_CAM_RESOLVED     = 0x80;
constexpr u32 CI_CAM_MISSING_SAID = 0x100;  // a look-at's missing token was logged

struct CiCliAngleEvent {
    TLink<CiCliAngleEvent> link;
    f32        time;
    u32        opcode;  // 23 or 24
    u32        flags;
    CiCliAngle angle;
};

struct CiCliFovEvent {
    TLink<CiCliFovEvent> link;
    f32 time;
    u32 opcode;  // 25 or 26
    u32 flags;
    f32 fov;
    u32 raw;
};

struct CiCliLookAtEvent {
    TLink<CiCliLookAtEvent> link;
    f32  time;
    u32  opcode;  // 29 .. 33
    u32  flags;
    u32  key;     // character or position token
    u32  raw;
    u32  relativeKey;  // 31: the character token whose height lowers the point
    Vec3 position;     // resolved
};

struct CiCliToken : THashKeyVal<u32> {
    THashLink<CiCliToken> hashLink;
    u32 agentId;
    u32 nameOffset;  // in the text buffer
};

struct CiCliPosition : THashKeyVal<u32> {
    THashLink<CiCliPosition> hashLink;
    Vec3 position;
};

class CiCliScript {
public:
    // Parses count bytes (null or none: an empty script, with the invalid-script line).
    CiCliScript(const u8* bytes, u32 count);
    // The clean-up: lip sync stopped, sounds stopped and closed, every token's character fully
    // opaque again, post-processing off, sound type scales back to 1. No end step.
    ~CiCliScript();
    CiCliScript(const CiCliScript&)            = delete;
    CiCliScript& operator=(const CiCliScript&) = delete;

    // Saves the sound type volumes, sets the type scales to 1 and begins the camera.
    void Begin();
    // name: up to its terminator; past CINE_TOKEN_ADDITIONS_MAX additions nothing is added.
    void AddToken(u32 key, u32 agentId, const char16_t* name);
    void PlaySegment(u32 segment);  // nothing past the last segment
    void Advance(f32 seconds);      // clock, camera tracks, then the general events now due
    void Skip();                    // ending; lists emptied; the camera at its end values
    void SetEnding() { m_flags |= CI_SCRIPT_FLAG_ENDING; }
    void EndStep();                 // restores the saved type volumes when a category changed

    bool IsBegun() const { return (m_flags & CI_SCRIPT_FLAG_BEGUN) != 0; }
    bool IsEnding() const { return (m_flags & CI_SCRIPT_FLAG_ENDING) != 0; }
    bool HasGeneralEvents() const { return !m_generalEvents.IsEmpty(); }
    u32  PendingGeneralEvents() const { return m_pendingGeneral; }
    u32  PendingCameraEvents() const { return m_pendingCamera; }
    // A test hook: the statements of their groups that the repeats visited.
    u64  RepeatStepsForTest() const { return m_repeatSteps; }

    const CiCliToken*    FindToken(u32 key) const { return m_tokens.Find(key); }
    const CiCliPosition* FindPosition(u32 key) const { return m_positions.Find(key); }
    const char16_t*      Text(u32 offset) const;  // null past the text buffer

    // ---- Camera (CinematicCam.cpp) -----------------------------------------------------------
    void CameraBegin();                 // end and current values from the game camera
    void CameraPrelude(u32 segment);    // before the statements of a segment other than 0
    void CameraAddEvent(const CiCliStatement& statement);  // a camera statement's event
    void CameraAdvance();               // the three tracks at m_time
    void CameraSkip();                  // current := end values; no current events
    void CameraOutput(Vec3* position, Vec3* lookAt, f32* fov, u32* flags) const;

    // ---- Data --------------------------------------------------------------------------------
    u32 m_flags = 0;
    f32 m_time  = 0;  // script clock, seconds

    TArray<CiCliStatement> m_statements{8};
    TArray<CiCliSegment>   m_segments;
    TArray<u32>            m_tokenKeys;  // one entry per token addition
    TArray<char16_t>       m_text{128};  // every string, each with its terminator
    TArray<u32>            m_lipSyncAgents;
    TArray<HSound>         m_sounds;
    f32                    m_savedVolumes[SND_NUM_TYPES] = {};

    THash<CiCliToken, THashKeyVal<u32>>    m_tokens{LINK_OFFSET(CiCliToken, hashLink)};
    THash<CiCliPosition, THashKeyVal<u32>> m_positions{LINK_OFFSET(CiCliPosition, hashLink)};

    TList<CiCliGeneralEvent> m_generalEvents{LINK_OFFSET(CiCliGeneralEvent, link)};
    u32                      m_pendingGeneral = 0;  // events on m_generalEvents
    bool                     m_capReached     = false;  // no repeat schedules any more
    u64                      m_repeatSteps    = 0;      // RepeatStepsForTest

    // Camera state.
    f32        m_zOffset = 0;  // lowers the eye (statements 27 and 28)
    CiCliAngle m_cameraAngle{};
    CiCliAngle m_endAngle{};
    f32        m_cameraFov = 0;
    f32        m_endFov    = 0;
    Vec3       m_lookAt{};
    Vec3       m_endLookAt{};
    TList<CiCliAngleEvent>  m_angleEvents{LINK_OFFSET(CiCliAngleEvent, link)};
    TList<CiCliFovEvent>    m_fovEvents{LINK_OFFSET(CiCliFovEvent, link)};
    TList<CiCliLookAtEvent> m_lookAtEvents{LINK_OFFSET(CiCliLookAtEvent, link)};
    CiCliAngleEvent*  m_eventAngle  = nullptr;
    CiCliFovEvent*    m_eventFov    = nullptr;
    CiCliLookAtEvent* m_eventLookAt = nullptr;
    u32               m_pendingCamera = 0;  // events on the three camera tracks
    bool              m_cameraCapLogged = false;
    bool              m_soundsFull      = false;  // this frame's plays are refused
    bool              m_soundCapLogged  = false;
    bool              m_tokenCapLogged  = false;

private:
    enum SoundPlace : u32 { SOUND_PLACE_NONE, SOUND_PLACE_POSITION, SOUND_PLACE_CHARACTER };

    // The statements a repeat of a group schedules, as indexes into m_statements in stream order
    // (made at the first repeat; the statements do not change after reading): all of them, and
    // those but the repeats, which are all that a repeat still schedules once the bound of
    // pending events was reached.
    struct RepeatGroup {
        std::vector<u32> all;
        std::vector<u32> notRepeats;
    };
    std::unordered_map<u32, RepeatGroup> m_repeatGroups;
    bool                                 m_repeatGroupsMade = false;

    void Parse(const u8* bytes, u32 count);
    bool ParseStatement(const u8*& at, const u8* end, bool grouped);
    void BuildSegments();
    // A general event, counted as pending; null past the bound of pending events.
    CiCliGeneralEvent* NewGeneralEvent(f32 time, u32 opcode, u32 group, const u32* val);
    void   Execute(const CiCliGeneralEvent& event);
    void   Repeat(const CiCliGeneralEvent& event);
    HSound PlaySound(u32 flags, u32 fileId, u32 percent, SoundPlace place, u32 key);
    bool   RoomForSound();  // at the bound, closes the handles of ended sounds
    void   SpeakerLine(u32 key, u32 lineOffset, bool deferred);
    void   FreeEvents();
};

// The deferred line of statement 41, which the sound key callback shows (one for the module).
void CiCliScriptClearDeferredLine();
