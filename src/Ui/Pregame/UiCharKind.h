// The character kind page: before a new character is made the player picks role-play or
// player versus player on two picture cards of the card carousel, with "Back" and "Next". A card
// whose kind the account may not make is grey, and a warning shows under it while it is hovered.
//
//   UiCharKindProc         frame procedure (form "CharCreate-PvpPvm"); the pregame's child 2
//   UI_CHAR_KIND_*         its children, cards, texts and notifications
//
// Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Frame/FrameRecords.h"

// Notifications to the parent.
constexpr u32 UI_CHAR_KIND_NOTIFY_BACK   = 7;  // p1 = 0
constexpr u32 UI_CHAR_KIND_NOTIFY_CHOSEN = 8;  // p1 = the selected card (pointer-sized), -1 for none

// The kinds (card indices).
constexpr u32 UI_CHAR_KIND_ROLE_PLAY = 0;
constexpr u32 UI_CHAR_KIND_PVP       = 1;

// Children.
constexpr u32 UI_CHAR_KIND_CHILD_TITLE        = 1;
constexpr u32 UI_CHAR_KIND_CHILD_CARDS        = 2;
constexpr u32 UI_CHAR_KIND_CHILD_BACK         = 3;
constexpr u32 UI_CHAR_KIND_CHILD_NEXT         = 4;
constexpr u32 UI_CHAR_KIND_CHILD_WARN_RP      = 5;  // made when the grey role-play card is first hovered
constexpr u32 UI_CHAR_KIND_CHILD_WARN_PVP     = 6;

constexpr u32 UI_CHAR_KIND_FILE_ROLE_PLAY = 164471;
constexpr u32 UI_CHAR_KIND_FILE_PVP       = 164473;
constexpr u32 UI_CHAR_KIND_SOUND_CLICK    = 175328;

u32 UiCharKindProc(const FrameMsgHdr* hdr, void* p1, void* p2);

// What the page reads of the mission client; tests install their own (null: the real calls).
struct UiCharKindAccess {
    u32 (*rolePlay)();  // MissionCliGetChapterAccess
    u32 (*pvp)();       // MissionCliGetPvpChapterAccess
};
void UiCharKindSetAccessForTest(const UiCharKindAccess* access);
