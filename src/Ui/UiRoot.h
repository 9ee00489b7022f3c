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
//   UiRootMenuProc           its second class: the options window and the exit menu keys
//   UiRootProcs, UiRootSetProcs   what it calls once a frame and for its graphs in subsystems it
//                            does not hold; unfilled entries are the landed calls or do nothing
//
// One root frame at a time. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Frame/Frame.h"
#include "Ui/Ui.h"

// Frame keys bound to the root.
constexpr u32 UI_ROOT_KEY_SCREENSHOT = 174;  // Print Screen, any modifiers
constexpr u32 UI_ROOT_KEY_LANGUAGE   = 187;  // held: the interface in the alternate language
constexpr u32 UI_ROOT_KEY_HIDE_UI    = 72;   // Ctrl+Shift+H
constexpr u32 UI_ROOT_KEY_GRAPHS     = 41;   // Shift+F10
constexpr u32 UI_ROOT_KEY_OPTIONS    = 141;  // F11: the options window (toggle)
constexpr u32 UI_ROOT_KEY_OPTIONS_GAME = 193;  // the options window in the game only
constexpr u32 UI_ROOT_KEY_EXIT_MENU  = 135;  // F12

constexpr u32 UI_ROOT_CHILD_OPTIONS   = 0;  // "Options"
constexpr u32 UI_ROOT_CHILD_EXIT_MENU = 1;
constexpr u32 UI_ROOT_CHILD_MOCK_DEVICE = 3;  // "MockDevice": the bezel of a mock device
constexpr u32 UI_ROOT_CHILD_BTN_EXIT    = 4;  // window buttons of a full-screen or borderless window
constexpr u32 UI_ROOT_CHILD_BTN_RESTORE = 5;
constexpr u32 UI_ROOT_CHILD_BTN_MIN     = 6;
constexpr u32 UI_ROOT_CHILD_RATING      = 7;   // "RatingKorea"
constexpr u32 UI_ROOT_CHILD_RELOG       = 10;  // the return prompt

// UI messages the root answers beside ConstUiMsgIds.h's.
constexpr u32 UI_ROOT_TEXT_RELOG        = 87737;
constexpr u32 UI_ROOT_TEXT_EXIT_TITLE   = 1145;
constexpr u32 UI_ROOT_TEXT_EXIT_RESUME  = 79596;  // exit menu button 1 (notification 7)
constexpr u32 UI_ROOT_TEXT_EXIT_SELECT  = 58772;  // button 2: character select, in the game only (8)
constexpr u32 UI_ROOT_TEXT_EXIT_LOGOUT  = 79595;  // button 3 (9)
constexpr u32 UI_ROOT_TEXT_EXIT_QUIT    = 79594;  // button 4 (10)
constexpr u32 UI_ROOT_TIMER_RATING      = 0;
constexpr u32 UI_ROOT_TEXT_CHAT_LINE    = 1643;  // {coded 1 sender, coded 2 message}
constexpr u32 UI_ROOT_TEXT_CHAT_OBSERVED = 1644; // the same on channel 11 while observing
constexpr u32 UI_ROOT_TEXT_CHAT_TAGGED  = 2067;  // {literal 1 sender, literal 2 tag}
constexpr u32 UI_ROOT_CHAT_CHANNEL_OBSERVED = 11;

constexpr u32 UI_ROOT_CHILD_GAME        = 2;  // "Game": the screens (UiGame.h)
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
constexpr u32 UI_ROOT_TIMER_GRAPHS        = 2;  // one sample a second per graph
constexpr u32 UI_ROOT_FLUSH_DEFAULT_MS    = 16; // server tunable "MsgQueueFlushMs" when absent
constexpr float UI_ROOT_REMINDER_SECONDS  = 300.0f;
constexpr u32 UI_ROOT_REMINDER_MINUTES    = 60;
constexpr u32 UI_ROOT_REMINDER_LONG_MINUTES = 120;

u32 UiRootProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiRootMenuProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiWindowBtnProc(const FrameMsgHdr* hdr, void* p1, void* p2);  // base CtlBtnProc; style picks the picture
u32 UiExitMenuProc(const FrameMsgHdr* hdr, void* p1, void* p2);   // createParam: the UI state
u32 UiRatingProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiMockDeviceProc(const FrameMsgHdr* hdr, void* p1, void* p2);  // createParam: const UiMockDevice*

// Where picture index (0..8) of the mock device's bezel lies in a frame of the given size: scaled
// by frame size / device size and placed at its anchor. {x0, y0, x1, y1}, y up.
void UiMockDeviceArtRect(const UiMockDevice* device, u32 index, f32 frameWidth, f32 frameHeight, f32 rect[4]);

struct UiRootProcs {
    void (*downloadFrameStep)();             // DownloadPump
    void (*textUpdate)(u32 elapsedMs);       // TextCacheUpdate
    void (*netFlush)(u32 intervalMs);        // NetGameClientFlush
    u32 (*flushInterval)();                  // MissionCliGetConfigValue("MsgQueueFlushMs", 16)
    void (*soundUpdate)();                   // SndUpdate
    u32 (*stressTest)(u32 budgetMs);         // OsStressTest: 1 while every check passed
    void (*stressFail)();                    // OsStressFail (never returns)
    // The graphs' figures: bytes a second in and out, latency, the server's load. Unfilled 0.
    void (*netTraffic)(f32* bytesIn, f32* bytesOut);
    void (*netLatency)(f32* current, f32* average);
    void (*netServerLoad)(f32* cpu, f32* tickRate);
    u32 (*isGameMaster)();                   // MissionCliIsGameMaster
    u32 (*accountType)();                    // NetGameClientGetAccountType
    void (*chatLogSetReady)(u32 ready);      // the chat log holds lines back while not ready
    void (*missionCancelConnecting)();       // MissionCliCancelConnect
    FrameProc options;                       // the options window's class; unfilled DlgOptionsProc
    // The chat log and the communication client. Unfilled: ChatStart, ChatClearAll, ChatLogAdd,
    // CommCliClearHistory; a player's name is the character client's (CharCliPlayerGetName), and
    // the line of a player it does not know is dropped.
    void (*commClearCache)();
    void (*chatLogStart)();
    void (*chatClearAll)();
    void (*chatLogAddLine)(u32 channel, const char16_t* codedText);
    const char16_t* (*playerName)(u32 playerId);  // coded text
};
void UiRootSetProcs(const UiRootProcs* procs);  // unfilled entries take their defaults; null: all

// Only absolute http and https addresses (the scheme in any case) with a host and no control
// character or space; anything else is logged and declined.
bool UiRootIsUrlAcceptable(const char* url);

void UiRootSetUrlOpenForTest(u32 (*open)(const char* url));
