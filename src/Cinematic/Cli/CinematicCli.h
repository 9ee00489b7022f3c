// The cinematic client: the game server's cut-scenes. The server sends a script (or starts an
// empty one), names the characters in it and plays its segments; while a cinematic that has
// begun exists the game camera takes its eye, look-at point and field of view from
// CinematicCliUpdate, and the agent views, the map and the downloader are in cinematic mode. A
// transferred script begins at its resume: until then nothing is in that mode, and a stop or
// reset of it leaves none. The cinematic effects window follows the UI messages broadcast here
// (UI_MSG_CINEMATIC_*).
//
//   State      CinematicCliIsPlaying                  a cinematic exists
//   Messages   CinematicCliSkip (0xfe), CinematicCliSetSkipCount (0xff),
//              CinematicCliPlaySegment (0x100), CinematicCliStart (0x101),
//              CinematicCliAddToken (0x102), CinematicCliResume (0x103),
//              CinematicCliReceiveScript (0x104), CinematicCliRequestEnd (0x105)
//   Windows    CinematicCliRequestSkip                the skip button: message 0x63
//   Camera     CinematicCliUpdate                     the game camera's cinematic frame
//   Life       CinematicCliReset                      the leave-game reset, without the end broadcast
//              CinematicCliLink                       referenced by the program's start
//
// The client's state lives in property slot 12 (PROP_SLOT_CINEMATIC). Messages that act on a
// cinematic arriving without one are logged as errors and ignored, as is a resume of a cinematic
// that has begun. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/MathVec.h"

// Flags of CinematicCliUpdate.
constexpr u32 CINE_CAMERA_FLAG_ENDED  = 0x1;  // the cinematic ended at this frame
constexpr u32 CINE_CAMERA_FLAG_MOVING = 0x2;  // the look-at point is moving

// A script transfer longer than this is dropped whole.
constexpr u32 CINE_TRANSFER_MAX = 1u << 20;

// The payload of UI_MSG_CINEMATIC_SKIP_COUNT.
struct CiCliUiSkipCount {
    u32 count;
    u32 total;
};

u32  CinematicCliIsPlaying();
void CinematicCliRequestSkip();
void CinematicCliSkip();
void CinematicCliSetSkipCount(u32 count, u32 total);
void CinematicCliPlaySegment(u32 segment);
void CinematicCliStart(u32 noSkip);
void CinematicCliAddToken(u32 key, u32 agentId, const char16_t* name);
void CinematicCliResume();
void CinematicCliReceiveScript(u32 count, const u8* bytes);  // count 0 ends the transfer
void CinematicCliRequestEnd();
// One frame of seconds: the script's clock, camera and due events. Fills the camera and the
// CINE_CAMERA_FLAG_* flags; at the frame the cinematic ends the camera is its final one. Without
// a cinematic: an Error line, the last camera again and CINE_CAMERA_FLAG_ENDED.
void CinematicCliUpdate(f32 seconds, Vec3* position, Vec3* lookAt, f32* fov, u32* flags);
void CinematicCliReset();
void CinematicCliLink();
