// The connection and download indicator of the screens' corners: a 16 x 16 frame whose picture
// grades the network latency, with a second picture inside it while archive files arrive in the
// background; its tooltip lists the frame counter, the latency, the game server's address and the
// amount downloaded.
//
//   DnStatProc         frame procedure (layout name "DnStat"); child 0 is the download picture
//   DnStatSetEnabled   switches the download watch of every indicator on or off
//   DNSTAT_*           the texts, art and grades
//
// The indicators share one download-tracking period: the first that sees the downloader busy
// starts it, and it ends when the picture hides again or the indicator is disabled. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Frame/Frame.h"

constexpr u32 DNSTAT_CHILD_DOWNLOAD = 0;  // the download picture (an image control)
constexpr u32 DNSTAT_TIMER          = 0;  // the latency and tooltip refresh, once a second

constexpr u32 DNSTAT_ART_LATENCY  = 277147;  // three 16 x 16 latency pictures in a 64 x 16 image
constexpr u32 DNSTAT_ART_DOWNLOAD = 8976;    // the download picture

constexpr u32 DNSTAT_TEXT_BREAK      = 2;      // appended twice between two lines
constexpr u32 DNSTAT_TEXT_LINE       = 8;      // a line holding one coded text
constexpr u32 DNSTAT_TEXT_KILOBYTES  = 47336;  // {number 1}
constexpr u32 DNSTAT_TEXT_MEGABYTES  = 47337;  // {number 1}.{number 2}
constexpr u32 DNSTAT_TEXT_SERVER     = 47338;  // {literal 1}: the dotted address
constexpr u32 DNSTAT_TEXT_LATENCY    = 47339;  // {number 1} current, {number 2} average ms
constexpr u32 DNSTAT_TEXT_FRAME_RATE = 47357;  // {number 1}

constexpr u32 DNSTAT_GRADE_NONE = 3;  // no latency known: no picture

// Latency grade of a current latency in ms: 0 below 250, 1 below 750, else 2.
u32 DnStatLatencyGrade(u32 latencyMs);

u32  DnStatProc(const FrameMsgHdr* hdr, void* p1, void* p2);
void DnStatSetEnabled(int enabled);

// What the indicator reads of the network client, the mission client and the downloader; the
// default calls them. Tests install their own.
struct DnStatSources {
    void (*getLatency)(u32* current, u32* average);
    void (*getServerAddress)(u8 address[24]);
    bool (*downloadIsActive)();
    void (*trackStart)();
    void (*trackStop)();
    u32 (*getTrackedBytes)();
};
void DnStatSetSourcesForTest(const DnStatSources* sources);  // null: the real ones
bool DnStatIsTrackingForTest();
