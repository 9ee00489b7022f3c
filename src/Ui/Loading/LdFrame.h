// The loading screen: the full-screen frame shown while the client enters a map. A background
// picture (a shot of the map just made, or its region's picture), a header, the map's name, the
// action bar with two status lines fed by the download tracker, and the game server's address
// once it is known. The "Game" frame makes it and sends the close request when the map is
// ready; it then fades out over 1.5 s.
//
//   LdFrameProc        frame procedure; createParam: const LdFrameCreate*
//   LdFrameCreate      {map id, use a shot of the map, tracking with the counts hidden}
//   LD_FRAME_*         children, texts, the close request
//   LdShotProcs        the map picture camera, the map shot and the agent view's suspension,
//                      which later subsystems fill (docs/stand-ins.md)
//   LdRegionPicture    the archive file of a region's picture
//
// One loading frame at a time (a second asserts). Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Gr.h"

struct LdFrameCreate {
    u32 mapId;
    u32 useShot;      // nonzero: a shot of the map (never for map 855)
    u32 countsHidden; // the tracking period keeps the bar still and hides the remaining count
};
static_assert(sizeof(LdFrameCreate) == 12);

constexpr u32 LD_FRAME_CHILD_HEADER     = 0;
constexpr u32 LD_FRAME_CHILD_SERVER     = 1;  // "ServerIp"
constexpr u32 LD_FRAME_CHILD_BAR        = 2;
constexpr u32 LD_FRAME_CHILD_MAP_NAME   = 3;  // "Mission"
constexpr u32 LD_FRAME_CHILD_STATUS     = 4;
constexpr u32 LD_FRAME_CHILD_STATUS_2   = 5;
constexpr u32 LD_FRAME_CHILD_BACKGROUND = 6;
constexpr u32 LD_FRAME_CHILD_BAND       = 8;

constexpr u32 LD_FRAME_MSG_CLOSE = 85;  // fades the frame out

constexpr u32 LD_FRAME_MAP_NO_SHOT      = 855;
constexpr u32 LD_FRAME_ART_HEADER       = 205453;
constexpr u32 LD_FRAME_ART_DEFAULT      = 134761;
constexpr u32 LD_FRAME_TEXT_SERVER      = 8;     // {literal 1}: the address
constexpr u32 LD_FRAME_TEXT_CONNECTING  = 680;
constexpr u32 LD_FRAME_TEXT_KILOBYTES   = 681;   // {received KiB, rate KiB/s}
constexpr u32 LD_FRAME_TEXT_MEGABYTES   = 682;   // {MiB, tenths, rate KiB/s}
constexpr u32 LD_FRAME_TEXT_EXPANDING   = 683;
constexpr u32 LD_FRAME_TEXT_DONE        = 684;
constexpr u32 LD_FRAME_TEXT_FAILED      = 685;
constexpr u32 LD_FRAME_TEXT_REMAINING   = 686;   // {count}
constexpr u32 LD_FRAME_TEXT_NONE        = 1;
constexpr u32 LD_FRAME_REFRESH_MS       = 100;

u32 LdFrameProc(const FrameMsgHdr* hdr, void* p1, void* p2);

// The picture of a region's number in the map table (1..26); any other number the default.
u32 LdRegionPicture(u32 region);

struct LdShotProcs {
    void (*mapGetShotCamera)(Vec3* eye, Vec3* target);  // MapGetShotCamera
    void (*mapRenderShot)(const Vec3* eye, const Vec3* target, const Vec3* up, HGrTexture target2);  // MapRenderShot
    void (*agentViewResume)();
    void (*agentViewSuspend)();
};
void LdSetShotProcs(const LdShotProcs* procs);  // null empties the table (no shot: the region picture)

// The download tracker's figures the bar and the status lines show.
struct LdTrackStatus {
    u32 figure;     // changes whenever something shown changes
    u32 barValue;   // 0..100
    u32 progress;   // 0 connecting, 2 downloading, 3 expanding, 4 done, 5 failed
    u32 firstSize;  // bytes received
    u32 secondSize; // bytes a second
    u32 seconds;    // the remaining count, -1 (as u32) when none is shown
};
// The tracker's status and the clock the refresh reads; null: the downloader's and the real clock.
void LdSetTrackSourceForTest(void (*status)(LdTrackStatus* out), u32 (*clockMs)());
