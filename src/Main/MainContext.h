// The main event context's handlers: the program's start inside the context, the game start,
// focus and frame rate, the per-frame update and the ordered stop of the game's modules.
//
//   MainOnStart         EVENT_START: registers the handlers below, frame rate, random seed,
//                       texts, models, then the archive update and the game start
//   MainOnQuit          EVENT_QUIT: stops the modules (preferences saved, UI, agents, network,
//                       composite, models, sound)
//   MainOnActivateApp, MainOnFocusGained, MainOnFocusLost, MainSetAppFocus   focus and frame rate
//   MainOnUpdate        EVENT_UPDATE: frame rate and the agents' advance once the game started
//   MainGameStart       starts the game's modules in their order
//   MainDownloadPoll    follows an update started without the splash window (a timer handler)
//   MAIN_*              the values the handlers pass on
//
// Everything here runs on the worker that pumps the main context, with its property context
// current; the state is touched by that thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Event/Event.h"
#include "Main/MainCliLogin.h"

constexpr u32   MAIN_FRAME_RATE_START     = 60;      // the first frame rate of the context
constexpr u32   MAIN_FRAME_RATE_UNFOCUSED = 60;      // UiSetFrameRate without the input focus
constexpr u32   MAIN_FRAME_RATE_FOCUSED   = 0;       // UiSetFrameRate with it: the fastest
constexpr float MAIN_DOWNLOAD_POLL_SECONDS = 0.01f;  // between two download polls

void MainOnStart(const EventInfo* info, const void* payload);
void MainOnQuit(const EventInfo* info, const void* payload);
void MainOnActivateApp(const EventInfo* info, const void* payload);  // payload u32 active; only in device mode 0
void MainOnFocusGained(const EventInfo* info, const void* payload);
void MainOnFocusLost(const EventInfo* info, const void* payload);
void MainOnUpdate(const EventInfo* info, const void* payload);       // payload u32 elapsed ms
void MainSetAppFocus(u32 focused);  // nothing when the focus flag already equals focused != 0
void MainGameStart();               // sets the game-started flag first
void MainDownloadPoll();            // re-arms itself as a one-shot timer while the update downloads
