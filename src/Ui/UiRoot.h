// The root frame ("Root", form "SCREEN"): the frame under which the whole interface lives, and the
// hub of the program-wide services that need a frame. What it does in this build: the screenshot
// key (the interface stays in the picture only with Shift), the language key held down, Ctrl+Shift+H
// hiding and showing the interface, web addresses opened on UI_MSG_OPEN_URL with the player's
// confirmation while the warning preference asks for it, the hourly play-time reminder in the
// chat while a game is played, and the download indicator switched on.
//
//   UiRootProc               frame procedure; createParam: the mock device or null
//   UI_ROOT_*                its keys, children, texts and timers
//   UiRootIsUrlAcceptable    whether an address may reach the prompt or the browser
//   UiRootSetUrlOpenForTest  the browser launcher (null: UrlOpen)
//
// One root frame at a time. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Frame/Frame.h"

// Frame keys bound to the root.
constexpr u32 UI_ROOT_KEY_SCREENSHOT = 174;  // Print Screen, any modifiers
constexpr u32 UI_ROOT_KEY_LANGUAGE   = 187;  // held: the interface in the alternate language
constexpr u32 UI_ROOT_KEY_HIDE_UI    = 72;   // Ctrl+Shift+H
constexpr u32 UI_ROOT_KEY_GRAPHS     = 41;   // Shift+F10

constexpr u32 UI_ROOT_CHILD_URL_CONFIRM = 9;  // the address confirmation box

constexpr u32 UI_ROOT_TEXT_URL_QUESTION = 68604;
constexpr u32 UI_ROOT_TEXT_URL_WIKI     = 69099;  // appended after text 7 for wiki addresses
constexpr u32 UI_ROOT_TEXT_URL_SEPARATOR = 7;
constexpr u32 UI_ROOT_TEXT_URL_CHECK    = 68605;
constexpr u32 UI_ROOT_TEXT_OK           = 23;
constexpr u32 UI_ROOT_TEXT_CANCEL       = 24;
constexpr u32 UI_ROOT_TEXT_PLAYED       = 31476;  // {coded 1}: the time played, up to two hours
constexpr u32 UI_ROOT_TEXT_PLAYED_LONG  = 31477;  // the same beyond two hours

constexpr u32 UI_ROOT_TIMER_REMINDER      = 1;
constexpr float UI_ROOT_REMINDER_SECONDS  = 300.0f;
constexpr u32 UI_ROOT_REMINDER_MINUTES    = 60;
constexpr u32 UI_ROOT_REMINDER_LONG_MINUTES = 120;

u32 UiRootProc(const FrameMsgHdr* hdr, void* p1, void* p2);

// Only absolute http and https addresses (the scheme in any case) with a host and no control
// character or space; anything else is logged and declined.
bool UiRootIsUrlAcceptable(const char* url);

void UiRootSetUrlOpenForTest(u32 (*open)(const char* url));
